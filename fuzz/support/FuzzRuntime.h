// The runtime of the fuzz programs that read stored records: Corvane's own CRTS with the database
// servers registered in the run's registry (LUDEX_REGISTRY_DIR), a file manager in memory, the
// recording render device, every plug-in of the game's SCOs folder loaded, and an empty world
// with its root object. FUZZ_GAME_DIR names the base folder of the build.
#pragma once

#include "CRTS.h"
#include "MemDatabase.h"
#include "MemFileManager.h"

#include <IGnarlDatabase.h>
#include <IMessageListener.h>
#include <Pixelwerk.h>
#include <RecordKeys.h>
#include <RecordingDevice.h>
#include <RtsObjectFactory.h>

#include <plat/Clock.h>
#include <plat/Com.h>
#include <plat/Guid.h>
#include <plat/Module.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz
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

[[noreturn]] inline void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

struct FuzzRuntime
{
    CRTS* rts = nullptr;
    IGnarlDatabase* database = nullptr; // the runtime's
    Handle root;
    std::string base; // the runtime's base folder, a scratch folder of the run
    std::vector<RtsObjectFactory*> factories;
    QuietListener listener;
    aktenhof_test::MemFileManager files;
    CRecordingDevice device;
    plat::ManualClock clock{5000};
    MemDatabase memory;

    static void Register(const std::string& module)
    {
        HMODULE server = plat::Module::Load((std::string(FUZZ_GAME_DIR) + "/" + module).c_str());
        auto reg =
            server ? plat::Module::Function<plat::com::DllRegisterServerFn>(server, "DllRegisterServer") : nullptr;
        if (!reg || reg() != S_OK)
            Fail("a database server does not register (is LUDEX_REGISTRY_DIR set?)");
    }

    static IGnarlDatabase* NewDatabase()
    {
        void* inner = nullptr;
        if (plat::com::CoCreateInstance(CLSID_GnarlDatabase, nullptr, 7, IID_IGnarlDatabase, &inner) != S_OK)
            Fail("no database");
        return static_cast<IGnarlDatabase*>(inner);
    }

    // An empty world database "<path>" (its pair of files) holding its id alone.
    static void WriteEmptyWorld(IGnarlDatabase* db, const std::string& path)
    {
        if (db->Open(path.c_str(), nullptr) != S_OK)
            Fail("the empty world does not open");
        GUID id{};
        plat::CreateGuid(&id);
        const DBRecordKey key{RecordKeys::DatabaseProperty, RecordKeys::DatabaseId};
        db->SetData(&key, &id, sizeof(id));
        db->Close();
    }

    // memoryDatabase: the world lives in a MemDatabase instead of the database server's files.
    void Start(bool memoryDatabase = false)
    {
        clock.SetStepPerRead(250);
        plat::Clock::SetSource(&clock);
        plat::com::CoInitialize(nullptr);
        Register("ObjectDB.so");
        Register("OldObjectDB.so");
        char folder[] = "/tmp/fuzz_runtime.XXXXXX";
        if (!mkdtemp(folder))
            Fail("no scratch folder");
        base = folder;
        device.OpenForTest(64, 64);
        ::RE = &device;
        rts = new CRTS;
        rts->SetMessageListener(&listener);
        rts->SetFileManager(&files);
        database = memoryDatabase ? static_cast<IGnarlDatabase*>(&memory) : NewDatabase();
        rts->SetDatabase(database);
        if (rts->Init(base.c_str(), (std::string(FUZZ_GAME_DIR) + "/SCOs").c_str(), nullptr, nullptr, 0x1234) != S_OK)
            Fail("the runtime does not start on the plug-ins");
        const std::string save = base + "/Empty";
        WriteEmptyWorld(database, save);
        if (rts->LoadDB(nullptr, save.c_str()) != S_OK)
            Fail("the empty world does not load");
        rts->CreateObject(&root, "SCORoot", "RtsBaseObject", Handle());
        if (root.IsNull())
            Fail("no root object");
        for (int i = 0; RtsObjectFactory* f = rts->GetFactory(i); ++i)
            factories.push_back(f);
    }
};
} // namespace fuzz
