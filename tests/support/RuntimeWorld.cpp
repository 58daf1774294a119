/*
 * Keeps the loaded libraries, the runtime pointer and the built template world in statics that a
 * suite's tests share, while each test works on its own copy under m_base. The expected order is
 * StartRuntime, then per test Open, LoadAndStart and TearDown, and StopRuntime at the end. Records
 * and Replace bypass the runtime and open a save through the database server, so the runtime must
 * have closed that save first.
 */
#include "RuntimeWorld.h"

#include "DBRecordKey.h"
#include "IDatatypeCompiler.h"
#include "RtsGlobals.h"

#include <plat/Com.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace rtworld
{
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

DWORD U32(const Bytes& b, size_t at)
{
    // The copy avoids an unaligned read, as a field may start at an odd offset; the caller keeps
    // at + 4 within b.size().
    DWORD v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

float F32(const Bytes& b, size_t at)
{
    float v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

void Messages::OnMessage(HANDLE, int level, const char* source, const char* text)
{
    // A null source or text counts as empty, since building a string from null is undefined. Level
    // 2 from "RTS" is kept as "2 RTS: ...", the form the tests search for.
    list.push_back(std::to_string(level) + " " + (source ? source : "") + ": " + (text ? text : ""));
}

bool Messages::Has(const std::string& part) const
{
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& m) { return m.find(part) != std::string::npos; });
}

std::string Messages::All() const
{
    std::string text;
    for (const std::string& m : list)
        text += m + "\n";
    return text;
}

// An ASSERT leaves only this function. A failure before Corvane is loaded leaves s_rts null, which
// Open reports and TearDown takes as nothing to undo.
void RuntimeWorld::StartRuntime(const char* world, const char* plugins, bool withTypes)
{
    const std::string game = Env("LUDEX_GAME_DIR");
    s_work = Env("LUDEX_TEST_WORK");
    s_plugins = Env(plugins);
    for (const char* server : {"/Aktenhof.dll", "/ObjectDB.dll"})
    {
        HMODULE module = plat::Module::Load((game + server).c_str());
        ASSERT_NE(module, nullptr) << plat::Module::LastErrorText();
        const auto reg = plat::Module::Function<plat::com::DllRegisterServerFn>(module, "DllRegisterServer");
        ASSERT_TRUE(reg && reg() == S_OK) << server;
        plat::Module::Free(module);
    }
    plat::com::CoInitialize(nullptr);
    fs::create_directories(s_work + "/template");
    const std::string description = s_work + "/template/world.txt";
    // The unnamed stream is closed at the end of this statement, so the description is complete on
    // disk before the builder reads it.
    std::ofstream(description) << world;
    const std::string command = Env("WORLDBUILDER") + " --game " + game + " --plugins " + s_plugins + " --out " +
                                s_work + "/template/world " + description + " 2>" + s_work + "/template/builder.txt";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    s_runtime = plat::Module::Load((game + "/Corvane.so").c_str());
    ASSERT_NE(s_runtime, nullptr) << plat::Module::LastErrorText();
    s_rts = plat::Module::Function<IRTS* (*)()>(s_runtime, "GetIRTS")();
    g_pRTS = s_rts;
    if (!withTypes)
        return;
    s_types = plat::Module::Load((game + "/Typhaus.so").c_str());
    ASSERT_NE(s_types, nullptr) << plat::Module::LastErrorText();
    s_rts->SetDatatypeManager(plat::Module::Function<GetIDatatypeManagerFn>(s_types, "GetIDatatypeManager")());
}

void RuntimeWorld::StopRuntime()
{
    // The manager is withdrawn while both libraries are still loaded: the call runs in Corvane and
    // the manager comes from Typhaus.
    if (s_rts && s_types)
        s_rts->SetDatatypeManager(nullptr);
    plat::Module::Free(s_runtime);
    plat::Module::Free(s_types);
    s_runtime = nullptr;
    s_types = nullptr;
    s_rts = nullptr;
    g_pRTS = nullptr;
    plat::Clock::SetSource(nullptr);
    plat::com::CoUninitialize();
}

void RuntimeWorld::Open(const std::string& plugins)
{
    ASSERT_NE(s_rts, nullptr);
    // Moved only by the test, the file manager's start-up wait passes at once.
    if (m_clockMode == ClockMode::StepsPerRead)
        m_clock.SetStepPerRead(1000);
    plat::Clock::SetSource(&m_clock);
    m_base = s_work + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Leftovers of an earlier run must go, because copy_file fails when its target exists.
    fs::remove_all(m_base);
    fs::create_directories(m_base + "/Data");
    // The template's world.od2 becomes Data/TH.od2, so Save("TH"), which has no extension, names
    // the pair.
    for (const char* ext : {".od2", ".oi2"})
        fs::copy_file(s_work + "/template/world" + ext, m_base + "/Data/TH" + ext);
    packwriter::CPackWriter pack;
    pack.Add("Ludex\\ErrorMessages.txt", "none");
    AddData(pack);
    std::string error;
    ASSERT_TRUE(pack.Write(m_base + "/Data", &error)) << error;

    void* object = nullptr;
    ASSERT_EQ(plat::com::CoCreateInstance(CLSID_Aktenhof, nullptr, 7, IID_IAktenhof, &object), S_OK);
    m_files = static_cast<IAktenhof*>(object);
    const std::string data = m_base + "/Data/";
    ASSERT_EQ(m_files->Init(FMOP_NORMAL, data.c_str(), (data + "1N.df").c_str(), data.c_str()), S_OK);
    s_rts->SetFileManager(m_files);
    BeforeInit();
    // Set before Init so that start-up messages are collected too.
    s_rts->SetMessageListener(&m_messages);
    ASSERT_EQ(s_rts->Init(m_base.c_str(), plugins.c_str(), nullptr, nullptr, 0), S_OK);
}

// Also runs after a failed SetUp, so m_files may still be null. A test that closed its save itself
// makes Stop and CloseDB run a second time here.
void RuntimeWorld::TearDown()
{
    if (!s_rts)
        return;
    s_rts->Stop();
    s_rts->CloseDB();
    BeforeUninit();
    s_rts->Uninit();
    s_rts->SetMessageListener(nullptr);
    s_rts->SetFileManager(nullptr);
    if (m_files)
    {
        m_files->Uninit();
        // Drops every remaining reference, whoever took it, so the runtime has to give up its
        // pointer first.
        while (m_files->Release() != 0)
        {
        }
        m_files = nullptr;
    }
}

void RuntimeWorld::LoadAndStart(const char* name)
{
    // S_OK does not mean that each object loaded: a damaged record is reported through m_messages
    // while LoadDB still succeeds.
    ASSERT_EQ(s_rts->LoadDB(nullptr, Save(name).c_str()), S_OK) << m_messages.All();
    ASSERT_TRUE(s_rts->Start());
}

void RuntimeWorld::SaveAndClose(const char* name)
{
    s_rts->Stop();
    // If saving fails, the database stays open until TearDown closes it.
    ASSERT_EQ(s_rts->SaveDB(Save(name).c_str()), S_OK) << m_messages.All();
    s_rts->CloseDB();
}

Handle RuntimeWorld::Object(const char* name)
{
    Handle object;
    s_rts->GetObjectByName(&object, name);
    EXPECT_FALSE(object.IsNull()) << name;
    return object;
}

std::vector<Bytes> RuntimeWorld::Records(const char* save, const std::vector<CGUID>& objects)
{
    std::vector<Bytes> out;
    IGnarlDatabase* database = OpenDatabase(save);
    if (!database)
        return out;
    // Results follow the order of the objects, one for each, so an index in one list fits the
    // other.
    for (const CGUID& object : objects)
    {
        const DBRecordKey key{0, object.Get()};
        DWORD size = 0;
        DBRecordPos position{};
        Bytes record;
        if (database->FindData(&key, &size, &position) == S_OK)
        {
            record.resize(size);
            EXPECT_EQ(database->GetData(&key, record.data(), size), S_OK);
        }
        out.push_back(record);
    }
    database->Close();
    database->Release();
    return out;
}

// The bytes are stored as given. The caller must correct the leading count when the length
// changes: a record cut to 12 bytes needs a count of 8.
void RuntimeWorld::Replace(const char* save, const CGUID& object, const Bytes& record)
{
    IGnarlDatabase* database = OpenDatabase(save);
    ASSERT_NE(database, nullptr);
    const DBRecordKey key{0, object.Get()};
    EXPECT_EQ(database->SetData(&key, record.data(), static_cast<DWORD>(record.size())), S_OK);
    EXPECT_EQ(database->Close(), S_OK);
    database->Release();
}

// The caller owns the returned reference and ends with Close and Release. A save that does not
// open is released here and gives null, with the test failure already recorded.
IGnarlDatabase* RuntimeWorld::OpenDatabase(const char* save)
{
    void* object = nullptr;
    EXPECT_EQ(plat::com::CoCreateInstance(CLSID_GnarlDatabase, nullptr, 7, IID_IGnarlDatabase, &object), S_OK);
    auto* database = static_cast<IGnarlDatabase*>(object);
    if (database && database->Open(Save(save).c_str(), nullptr) != S_OK)
    {
        ADD_FAILURE() << "cannot open " << save;
        database->Release();
        return nullptr;
    }
    return database;
}
} // namespace rtworld
