// The runtime loads the input as a saved world, as the host loads a game: the first byte picks the
// form. Bit 0 clear: the rest is a list of records (u32 property, 16-byte GUID, u32 size, data),
// written into a world database through the database server and loaded with LoadDB: the name
// table, the class records, the descriptors, the run list. Every object below the root (the first
// 256) is then asked for, which reads its own record. Bit 0 set: the rest is an old-format
// database file "<save>.oi" that LoadDB converts; with bit 1 set the file's check word is
// appended here, so that the conversion itself is reached.
#include "DeviceTidy.h"
#include "FuzzRuntime.h"
#include "Parts.h"

#include <RtsObject.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
fuzz::FuzzRuntime* g_world = nullptr;
IGnarlDatabase* g_writer = nullptr;
std::string g_save;

std::uint32_t Fnv1a(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

void RemoveSave()
{
    std::error_code ignored;
    for (const char* extension : {".oi2", ".od2", ".oi"})
        std::filesystem::remove(g_save + extension, ignored);
}

void WriteRecords(const std::uint8_t* data, std::size_t size)
{
    if (g_writer->Open(g_save.c_str(), nullptr) != S_OK)
        return;
    std::size_t at = 0;
    while (size - at >= 24)
    {
        DBRecordKey key{};
        std::memcpy(&key.property, data + at, 4);
        std::memcpy(&key.guid, data + at + 4, 16);
        std::uint32_t length = 0;
        std::memcpy(&length, data + at + 20, 4);
        at += 24;
        length = std::uint32_t(std::min<std::size_t>(length, size - at));
        g_writer->SetData(&key, data + at, length);
        at += length;
    }
    g_writer->Close();
}

void Visit(CRTS* rts, const Handle& object, int& budget)
{
    if (budget-- <= 0)
        return;
    void* part = nullptr;
    if (rts->QueryInterface(object, ID_ISCO_RtsObject, &part) && part)
        rts->ReleaseInterface(static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part)));
    const int count = rts->GetChildCount(object);
    if (count <= 0 || count > 256)
        return;
    std::vector<GUID> children(static_cast<std::size_t>(count));
    rts->GetChildren(object, children.data(), count);
    for (const GUID& child : children)
        Visit(rts, Handle(child), budget);
}

// With FUZZ_WRITE_SEEDS=<folder>: a small world of some of the registered classes, saved by the
// runtime and dumped record by record, is the first seed.
class Dump : public IGnarlObjectIterate2
{
public:
    IGnarlDatabase* db = nullptr;
    std::vector<std::uint8_t> out{0};
    HRESULT QueryInterface(REFIID, void** result) override
    {
        if (result)
            *result = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT OnRecord(const DBRecordKey* key, DBRecordPos position, DWORD size) override
    {
        std::vector<std::uint8_t> data(size);
        if (size && db->ReadData(position, data.data(), size) != S_OK)
            return S_OK;
        const auto* p = reinterpret_cast<const std::uint8_t*>(key);
        out.insert(out.end(), p, p + 20);
        const auto* n = reinterpret_cast<const std::uint8_t*>(&size);
        out.insert(out.end(), n, n + 4);
        out.insert(out.end(), data.begin(), data.end());
        return S_OK;
    }
    HRESULT OnPass(DWORD) override { return S_OK; }
    HRESULT OnDone() override { return S_OK; }
};

void WriteSeeds(const char* folder)
{
    CRTS* rts = g_world->rts;
    std::filesystem::create_directories(folder);
    int made = 0;
    for (RtsObjectFactory* f : g_world->factories)
    {
        const std::string name = f->GetClassName();
        if (made >= 12 || name == "SCORoot" || name == "RtsObject")
            continue;
        Handle object;
        rts->CreateObject(&object, name.c_str(), ("Seed" + name).c_str(), g_world->root);
        made += object.IsNull() ? 0 : 1;
    }
    const std::string save = g_world->base + "/Seeds";
    rts->SaveDB(save.c_str());
    rts->CloseDB();
    IGnarlDatabase* db = fuzz::FuzzRuntime::NewDatabase();
    if (db->Open(save.c_str(), nullptr) != S_OK)
        fuzz::Fail("the saved world does not open");
    Dump dump;
    dump.db = db;
    db->Enumerate(&dump, 0);
    db->Close();
    db->Release();
    if (FILE* file = std::fopen((std::string(folder) + "/runtime-saved-world.records").c_str(), "wb"))
    {
        std::fwrite(dump.out.data(), 1, dump.out.size(), file);
        std::fclose(file);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_world = new fuzz::FuzzRuntime;
    g_world->Start();
    if (const char* seeds = std::getenv("FUZZ_WRITE_SEEDS"))
    {
        WriteSeeds(seeds);
        std::exit(0);
    }
    g_world->rts->CloseDB();
    g_writer = fuzz::FuzzRuntime::NewDatabase();
    g_save = g_world->base + "/Fuzz";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    struct AfterInput
    {
        ~AfterInput() { fuzz::Tidy(g_world->device); }
    } tidy;
    if (size < 1)
        return 0;
    CRTS* rts = g_world->rts;
    RemoveSave();
    if (data[0] & 1)
    {
        std::ofstream old(g_save + ".oi", std::ios::binary | std::ios::trunc);
        old.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
        if (data[0] & 2)
        {
            const std::uint32_t check = Fnv1a(data + 1, size - 1);
            old.write(reinterpret_cast<const char*>(&check), 4);
        }
    }
    else
        WriteRecords(data + 1, size - 1);
    if (rts->LoadDB(nullptr, g_save.c_str()) == S_OK)
    {
        Handle root;
        rts->GetObjectByName(&root, "RtsBaseObject");
        int budget = 256;
        if (!root.IsNull())
            Visit(rts, root, budget);
        rts->CloseDB();
    }
    return 0;
}
