// Every registered plug-in class reads the input as its stored record, as the runtime reads an
// object's record from the database: the runtime (Corvane's own code) loads every plug-in of the
// game's SCOs folder, the first byte picks a registered class and the second what is read: the
// record of a new object of that class (made by the runtime under the world's root) or the
// class's own record that the database keeps for its factory. The rest of the input is the
// stream, held in a memory storage as the runtime holds a record it read.
#include "CRTS.h"
#include "FuzzRts.h"

#include <CClassStorageException.h>
#include <CMemStorage.h>
#include <IGnarlDatabase.h>
#include <IMessageListener.h>
#include <Pixelwerk.h>
#include <RecordKeys.h>
#include <RecordingDevice.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>

#include <plat/Clock.h>
#include <plat/Com.h>
#include <plat/Guid.h>
#include <plat/Module.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
class QuietListener : public IMessageListener
{
public:
    bool verbose = std::getenv("LUDEX_FUZZ_VERBOSE") != nullptr;
    void Reserved0() override {}
    void OnMessage(HANDLE, int level, const char* source, const char* text) override
    {
        if (verbose)
            std::fprintf(stderr, "%d %s: %s\n", level, source ? source : "", text ? text : "");
    }
    void OnClose(HANDLE) override {}
};

CRTS* g_rts = nullptr;
Handle g_root;
std::vector<RtsObjectFactory*> g_factories;
QuietListener g_listener;
aktenhof_test::MemFileManager* g_files = nullptr;
CRecordingDevice* g_device = nullptr;
plat::ManualClock* g_clock = nullptr;

// A fresh name for every object: an object whose deletion waits for its last reference keeps its
// name until it goes.
std::string NextName()
{
    static unsigned s_count = 0;
    return "FuzzObject" + std::to_string(++s_count);
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_record: %s\n", what);
    std::abort();
}

// The runtime's reading of a record: a memory storage over the block, Serialize, and the same
// refusal of a storage fault.
void ReadRecord(ISerialize* target, const std::uint8_t* stream, std::size_t size)
{
    std::vector<std::uint8_t> block(4 + size);
    const std::uint32_t used = std::uint32_t(size);
    std::memcpy(block.data(), &used, 4);
    if (size)
        std::memcpy(block.data() + 4, stream, size);
    CMemStorage storage;
    if (storage.Open(reinterpret_cast<const char*>(block.data()), 1) < 0)
        return;
    try
    {
        target->Serialize(&storage);
    }
    catch (const CClassStorageException&)
    {
    }
    storage.Close();
}
// The stream a target writes, as the runtime stores it.
std::vector<std::uint8_t> WriteRecord(ISerialize* target)
{
    CMemStorage storage;
    if (storage.Open(nullptr, 0) < 0 || !target->Serialize(&storage) || !storage.GetBuffer())
        return {};
    std::uint32_t used = 0;
    std::memcpy(&used, storage.GetBuffer(), 4);
    std::vector<std::uint8_t> stream(storage.GetBuffer() + 4, storage.GetBuffer() + 4 + used);
    storage.Close();
    return stream;
}

// With FUZZ_WRITE_SEEDS=<folder>: each class's record as a new object writes it and its class
// record, one seed each, named by the class.
void WriteSeeds(const char* folder)
{
    std::filesystem::create_directories(folder);
    for (std::size_t i = 0; i < g_factories.size(); ++i)
    {
        RtsObjectFactory* factory = g_factories[i];
        auto put = [&](int kind, const std::vector<std::uint8_t>& stream, const char* what) {
            std::vector<std::uint8_t> seed{std::uint8_t(i), std::uint8_t(kind)};
            seed.insert(seed.end(), stream.begin(), stream.end());
            const std::string path = std::string(folder) + "/" + factory->GetClassName() + what;
            if (FILE* f = std::fopen(path.c_str(), "wb"))
            {
                std::fwrite(seed.data(), 1, seed.size(), f);
                std::fclose(f);
            }
        };
        put(1, WriteRecord(factory), ".class");
        Handle object;
        g_rts->CreateObject(&object, factory->GetClassName(), NextName().c_str(), g_root);
        void* part = nullptr;
        if (!object.IsNull() && g_rts->QueryInterface(object, ID_ISCO_RtsObject, &part) && part)
        {
            auto* instance = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
            put(0, WriteRecord(instance), ".object");
            g_rts->ReleaseInterface(instance);
        }
        if (!object.IsNull())
            g_rts->DeleteObject(object, false);
        g_rts->UnloadPendingObjects();
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_clock = new plat::ManualClock(5000);
    g_clock->SetStepPerRead(250);
    plat::Clock::SetSource(g_clock);
    plat::com::CoInitialize(nullptr);
    const std::string game = FUZZ_GAME_DIR;
    HMODULE server = plat::Module::Load((game + "/ObjectDB.so").c_str());
    auto reg = server ? plat::Module::Function<plat::com::DllRegisterServerFn>(server, "DllRegisterServer") : nullptr;
    if (!reg || reg() != S_OK)
        Fail("the database server does not register (is LUDEX_REGISTRY_DIR set?)");

    char folder[] = "/tmp/fuzz_record.XXXXXX";
    if (!mkdtemp(folder))
        Fail("no scratch folder");
    const std::string base = folder;

    g_device = new CRecordingDevice;
    g_device->OpenForTest(64, 64);
    ::RE = g_device;
    g_files = new aktenhof_test::MemFileManager;
    g_rts = new CRTS;
    g_rts->SetMessageListener(&g_listener);
    g_rts->SetFileManager(g_files);
    void* inner = nullptr;
    if (plat::com::CoCreateInstance(CLSID_GnarlDatabase, nullptr, 7, IID_IGnarlDatabase, &inner) != S_OK)
        Fail("no database");
    auto* db = static_cast<IGnarlDatabase*>(inner);
    g_rts->SetDatabase(db);
    if (g_rts->Init(base.c_str(), (game + "/SCOs").c_str(), nullptr, nullptr, 0x1234) != S_OK)
        Fail("the runtime does not start on the plug-ins");
    // An empty world to make objects in.
    const std::string save = base + "/Fuzz";
    if (db->Open(save.c_str(), nullptr) != S_OK)
        Fail("the empty world does not open");
    GUID id{};
    plat::CreateGuid(&id);
    const DBRecordKey key{RecordKeys::DatabaseProperty, RecordKeys::DatabaseId};
    db->SetData(&key, &id, sizeof(id));
    db->Close();
    db->Release();
    if (g_rts->LoadDB(nullptr, save.c_str()) != S_OK)
        Fail("the empty world does not load");
    g_rts->CreateObject(&g_root, "SCORoot", "RtsBaseObject", Handle());
    if (g_root.IsNull())
        Fail("no root object");
    for (int i = 0; RtsObjectFactory* f = g_rts->GetFactory(i); ++i)
        g_factories.push_back(f);
    std::fprintf(stderr, "fuzz_record: %zu registered classes:", g_factories.size());
    for (RtsObjectFactory* f : g_factories)
        std::fprintf(stderr, " %s", f->GetClassName());
    std::fprintf(stderr, "\n");
    if (const char* seeds = std::getenv("FUZZ_WRITE_SEEDS"))
    {
        WriteSeeds(seeds);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || g_factories.empty())
        return 0;
    RtsObjectFactory* factory = g_factories[data[0] % g_factories.size()];
    const bool classRecord = (data[1] & 1) != 0;
    if (classRecord)
    {
        ReadRecord(factory, data + 2, size - 2);
        return 0;
    }
    Handle object;
    g_rts->CreateObject(&object, factory->GetClassName(), NextName().c_str(), g_root);
    if (object.IsNull())
        return 0;
    void* part = nullptr;
    if (g_rts->QueryInterface(object, ID_ISCO_RtsObject, &part) && part)
    {
        auto* instance = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
        ReadRecord(instance, data + 2, size - 2);
        g_rts->ReleaseInterface(instance);
    }
    g_rts->DeleteObject(object, false);
    g_rts->UnloadPendingObjects();
    return 0;
}
