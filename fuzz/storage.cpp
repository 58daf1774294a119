// The storage kinds read the input as a stream of typed values: the first byte picks the kind, as
// its users open it: 0 the registry value "RTS-SystemValues" (CRegistryStorage), as the runtime
// reads its system values at start-up; 1 a file of the local disk (CLocalStorage); 2 a file of the
// data folder through the file manager (CCompoundStorage). What is read is the runtime's table of
// system values (version, count, then each value's GUID and its stream).
#include "CSystemValueMap.h"
#include "FuzzRts.h"

#include <CClassStorageException.h>
#include <CCompoundStorage.h>
#include <CLocalStorage.h>
#include <CRegistryStorage.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
fuzz::FuzzRts* g_rts = nullptr;
std::string g_file;

void Read(IClassStorage& storage, const char* name)
{
    if (storage.Open(name, 1) < 0)
        return;
    CSystemValueMap values;
    try
    {
        values.Serialize(&storage);
    }
    catch (const CClassStorageException&)
    {
    }
    storage.Close();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!std::getenv("LUDEX_REGISTRY_DIR"))
    {
        std::fprintf(stderr, "fuzz_storage writes the registry: set LUDEX_REGISTRY_DIR\n");
        std::abort();
    }
    g_rts = new fuzz::FuzzRts;
    g_rts->SetAsRuntime();
    char folder[] = "/tmp/fuzz_storage.XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    g_file = std::string(folder) + "/values.bin";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t* stream = data + 1;
    const DWORD length = static_cast<DWORD>(size - 1);
    switch (data[0] % 3)
    {
    case 0:
    {
        CRegistryStorage writer;
        if (writer.Open("RTS-SystemValues", 0) < 0)
            return 0;
        if (length)
            writer.Write(stream, length);
        writer.Close();
        CRegistryStorage reader;
        Read(reader, "RTS-SystemValues");
        break;
    }
    case 1:
    {
        {
            std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(stream), length);
        }
        CLocalStorage reader;
        Read(reader, g_file.c_str());
        break;
    }
    default:
    {
        g_rts->Hold("Data\\values.bin", stream, length);
        CCompoundStorage reader(&g_rts->files);
        Read(reader, "Data\\values.bin");
        break;
    }
    }
    return 0;
}
