// Every registered plug-in class reads the input as its stored record, as the runtime reads an
// object's record from the database: the runtime (Corvane's own code) loads every plug-in of the
// game's SCOs folder, the first byte picks a registered class and the second what is read: the
// record of a new object of that class (made by the runtime under the world's root) or the
// class's own record that the database keeps for its factory. The rest of the input is the
// stream, held in a memory storage as the runtime holds a record it read.
#include "DeviceTidy.h"
#include "FuzzRuntime.h"

#include <CClassStorageException.h>
#include <CMemStorage.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
fuzz::FuzzRuntime* g_world = nullptr;
CRTS* g_rts = nullptr;
Handle g_root;
std::vector<RtsObjectFactory*> g_factories;

// A fresh name for every object: an object whose deletion waits for its last reference keeps its
// name until it goes.
std::string NextName()
{
    static unsigned s_count = 0;
    return "FuzzObject" + std::to_string(++s_count);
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
        auto put = [&](int kind, const std::vector<std::uint8_t>& stream, const char* what)
        {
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
    g_world = new fuzz::FuzzRuntime;
    // Objects are made and deleted by the million: their records go to memory, not to files.
    g_world->Start(true);
    g_rts = g_world->rts;
    g_root = g_world->root;
    g_factories = g_world->factories;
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
    struct AfterInput
    {
        ~AfterInput() { fuzz::Tidy(g_world->device); }
    } tidy;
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
