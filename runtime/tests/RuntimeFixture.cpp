/*
 * Builds a fresh runtime for each test, on a manual clock and in an emptied base folder, with the
 * real database server behind a wrapper that counts writes. SetUp must come before Init, and Init
 * before a world is loaded; WorldTest goes through all of these and adds the root object. The
 * helpers then work on objects by handle, and those that need the object itself borrow an
 * interface and give it back before they return. The runtime keeps the database wrapper alive, so
 * the fixture's pointer to it is good only until TearDown.
 */
#include "RuntimeFixture.h"

#include "RecordKeys.h"

#include "Attribute.h"
#include "RtsObject.h"

#include <plat/Com.h>
#include <plat/Guid.h>
#include <plat/Module.h>
#include <plat/Path.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace
{
// An unset variable gives an empty string, since building a string from a null pointer is
// undefined.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The database server is registered once per process, in the test's own registry.
void RegisterDatabaseServer()
{
    static bool done = false;
    if (done)
        return;
    // Set before the checks, so a failed registration is not tried again by later tests. The
    // library handle is not given back, which keeps the server loaded.
    done = true;
    plat::com::CoInitialize(nullptr);
    HMODULE server = plat::Module::Load((Env("LUDEX_GAME_DIR") + "/ObjectDB.so").c_str());
    ASSERT_NE(server, nullptr) << plat::Module::LastErrorText();
    auto reg = plat::Module::Function<plat::com::DllRegisterServerFn>(server, "DllRegisterServer");
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
}
} // namespace

// Null source or text is stored as an empty string, and the texts are copied, so they outlast the
// call.
void MessageLog::OnMessage(HANDLE logFile, int level, const char* source, const char* text)
{
    m_LastHandle = logFile;
    m_Messages.push_back({level, source ? source : "", text ? text : ""});
}

int MessageLog::Count(const std::string& text, int level) const
{
    int n = 0;
    for (const auto& m : m_Messages)
        n += m.text == text && (level < 0 || m.level == level);
    return n;
}

std::vector<std::string> MessageLog::From(const std::string& source) const
{
    std::vector<std::string> texts;
    for (const auto& m : m_Messages)
    {
        if (m.source == source)
            texts.push_back(m.text);
    }
    return texts;
}

// Answers only for the database interface and IUnknown, so a caller never gets the inner server
// and cannot write past the counter.
HRESULT CountingDatabase::QueryInterface(REFIID iid, void** out)
{
    if (iid == IID_IGnarlDatabase || iid == plat::com::IID_IUnknown)
    {
        *out = static_cast<IGnarlDatabase*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CountingDatabase::Release()
{
    // The new count is kept in a local variable because the members are gone after the delete,
    // which also releases the inner server.
    const ULONG left = static_cast<ULONG>(--m_lRefs);
    if (left == 0)
        delete this;
    return left;
}

HRESULT CountingDatabase::SetData(const DBRecordKey* key, const void* data, DWORD size)
{
    // Counted before the call is passed on, so a write that the server refuses counts too.
    ++m_Writes[key->property];
    return m_pInner->SetData(key, data, size);
}

int CountingDatabase::Writes(DWORD property) const
{
    // Looked up with find, so that asking about a property never written gives 0 and adds no
    // entry.
    const auto it = m_Writes.find(property);
    return it == m_Writes.end() ? 0 : it->second;
}

void RuntimeTest::SetUp()
{
    RegisterDatabaseServer();
    // Remembered first, because Init changes the current folder.
    m_StartFolder = plat::Path::CurrentFolder();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite and test name together give each test its own folder. Emptying it removes what an
    // earlier run left.
    m_Base = Env("LUDEX_TEST_WORK") + "/worlds/" + info->test_suite_name() + "_" + info->name();
    std::filesystem::remove_all(m_Base);
    std::filesystem::create_directories(m_Base);
    // Every clock reading moves on a little, so that the frame pacing never waits for ever.
    clock.SetStepPerRead(250);
    // The clock is in place before the runtime is built, so the runtime never sees real time.
    plat::Clock::SetSource(&clock);
    rts = std::make_unique<CRTS>();
    rts->SetMessageListener(&log);
    void* inner = nullptr;
    ASSERT_EQ(plat::com::CoCreateInstance(CLSID_GnarlDatabase, nullptr, 7, IID_IGnarlDatabase, &inner), S_OK);
    // The wrapper takes over the reference from CoCreateInstance and releases it in its
    // destructor.
    db = new CountingDatabase(static_cast<IGnarlDatabase*>(inner));
    rts->SetDatabase(db);
    // Gives up the reference the wrapper was born with, leaving the runtime's own.
    db->Release();
}

void RuntimeTest::TearDown()
{
    // The runtime goes first, while its clock and folder are still in place. The clock is a member
    // of the test and must not remain the source after it.
    rts.reset();
    plat::Clock::SetSource(nullptr);
    plat::Path::SetCurrentFolder(m_StartFolder);
}

std::string RuntimeTest::PlugInFolder()
{
    return Env("RUNTIME_TEST_PLUGINS");
}
std::string RuntimeTest::EmptyPlugInFolder()
{
    return Env("RUNTIME_TEST_NOPLUGINS");
}

bool RuntimeTest::FileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

HRESULT RuntimeTest::Init(const std::string& plugInFolder)
{
    // The last argument is the reset message that GetResetMessage later returns.
    return rts->Init(m_Base.c_str(), plugInFolder.c_str(), nullptr, nullptr, 0x1234);
}

void RuntimeTest::WriteEmptySave(const char* save)
{
    const std::string path = m_Base + "/" + save;
    ASSERT_EQ(db->Open(path.c_str(), nullptr), S_OK);
    GUID id{};
    ASSERT_EQ(plat::CreateGuid(&id), S_OK);
    const DBRecordKey key{RecordKeys::DatabaseProperty, RecordKeys::DatabaseId};
    ASSERT_EQ(db->SetData(&key, &id, sizeof(id)), S_OK);
    // Written directly through the server, so it must be closed again before the runtime opens the
    // save. Resetting the counts keeps this write out of a test's figures.
    db->Close();
    db->ResetCounts();
}

HRESULT RuntimeTest::NewWorld(const char* save)
{
    WriteEmptySave(save);
    return rts->LoadDB(nullptr, save);
}

Handle RuntimeTest::Create(const char* className, const char* name, const Handle& parent)
{
    Handle out;
    rts->CreateObject(&out, className, name, parent);
    return out;
}

Handle RuntimeTest::Named(const char* name)
{
    Handle out;
    rts->GetObjectByName(&out, name);
    return out;
}

std::vector<Handle> RuntimeTest::Children(const Handle& container)
{
    // Sized by the child count beforehand, because GetChildren fills a buffer it is given. No
    // children give an empty vector.
    std::vector<GUID> ids(static_cast<size_t>(rts->GetChildCount(container)));
    rts->GetChildren(container, ids.data(), static_cast<int>(ids.size()));
    return {ids.begin(), ids.end()};
}

Handle RuntimeTest::ParentOf(const Handle& object)
{
    Handle parent;
    return *rts->GetParent(&parent, object);
}

std::vector<BYTE> RuntimeTest::AttributeBytes(const Handle& object, const char* name, size_t size)
{
    std::vector<BYTE> value(size);
    void* part = nullptr;
    if (!rts->QueryInterface(object, 0, &part))
        return {};
    // The void pointer refers to the interface part, so it is cast to that type first; the second
    // cast then finds the start of the whole object.
    auto* instance = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    Attribute row{};
    for (DWORD i = 0; instance->GetAttributeInfo(i, &row, nullptr, true); ++i)
    {
        // The getter writes straight into the buffer, so size must be at least the attribute's
        // own. A row without a getter leaves the zeros.
        if (std::strcmp(row.name, name) == 0 && row.get)
            row.get(instance, value.data());
    }
    instance->ReleaseInterface();
    return value;
}

ITestProbe* RuntimeTest::Probe(const Handle& object)
{
    void* probe = nullptr;
    if (!rts->QueryInterface(object, ID_ITestProbe, &probe))
        return nullptr;
    return static_cast<ITestProbe*>(probe);
}

// The probe is given back at once; a reference kept here would hold the object loaded and upset
// the reference counts that tests compare.
void RuntimeTest::Configure(const Handle& object, const TestBehaviour& behaviour)
{
    ITestProbe* probe = Probe(object);
    ASSERT_NE(probe, nullptr);
    probe->SetBehaviour(behaviour);
    Release(probe);
}

int RuntimeTest::Value(const Handle& object)
{
    ITestProbe* probe = Probe(object);
    // An object without a probe reads as -1, which looks the same as a stored value of -1.
    if (!probe)
        return -1;
    const int value = probe->GetValue();
    Release(probe);
    return value;
}

void RuntimeTest::SetValue(const Handle& object, int value)
{
    ITestProbe* probe = Probe(object);
    ASSERT_NE(probe, nullptr);
    probe->SetValue(value);
    Release(probe);
}

void WorldTest::SetUp()
{
    // A failed assertion in the base SetUp returns only from that function, so the steps here
    // check their own results.
    RuntimeTest::SetUp();
    ASSERT_EQ(Init(), S_OK);
    ASSERT_EQ(NewWorld(), S_OK);
    root = Create("SCORoot", "RtsBaseObject");
    ASSERT_FALSE(root.IsNull());
}
