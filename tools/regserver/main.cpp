// regserver [-u] <module>
// Loads an in-process server and calls its DllRegisterServer (or DllUnregisterServer with -u),
// so that CoCreateInstance finds its classes through the registry.
#include "plat/Com.h"
#include "plat/Module.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const bool unregister = argc == 3 && std::strcmp(argv[1], "-u") == 0;
    if (argc != 2 && !unregister)
    {
        std::fprintf(stderr, "usage: regserver [-u] <module>\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    HMODULE module = plat::Module::Load(path);
    if (!module)
    {
        std::fprintf(stderr, "regserver: cannot load %s: %s\n", path, plat::Module::LastErrorText());
        return 1;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto function = plat::Module::Function<plat::com::DllRegisterServerFn>(module, entry);
    const HRESULT hr = function ? function() : E_FAIL;
    plat::Module::Free(module);
    if (FAILED(hr))
    {
        std::fprintf(stderr, "regserver: %s of %s failed (0x%08X)\n", entry, path, static_cast<unsigned>(hr));
        return 1;
    }
    return 0;
}
