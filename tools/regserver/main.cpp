// regserver [--warn] [-u] <module>
// Loads an in-process server and calls its DllRegisterServer (or DllUnregisterServer with -u),
// so that CoCreateInstance finds its classes through the registry. With --warn a failure is
// reported but not returned, so that a build without a writable registry still succeeds.
#include "plat/Com.h"
#include "plat/Module.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    bool unregister = false;
    bool warnOnly = false;
    int i = 1;
    for (; i < argc - 1; ++i)
    {
        if (std::strcmp(argv[i], "-u") == 0)
            unregister = true;
        else if (std::strcmp(argv[i], "--warn") == 0)
            warnOnly = true;
        else
            break;
    }
    if (i != argc - 1)
    {
        std::fprintf(stderr, "usage: regserver [--warn] [-u] <module>\n");
        return 2;
    }
    const int failure = warnOnly ? 0 : 1;
    const char* path = argv[i];
    HMODULE module = plat::Module::Load(path);
    if (!module)
    {
        std::fprintf(stderr, "regserver: cannot load %s: %s\n", path, plat::Module::LastErrorText());
        return failure;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto function = plat::Module::Function<plat::com::DllRegisterServerFn>(module, entry);
    const HRESULT hr = function ? function() : E_FAIL;
    plat::Module::Free(module);
    if (FAILED(hr))
    {
        std::fprintf(stderr, "regserver: %s of %s failed (0x%08X)\n", entry, path, static_cast<unsigned>(hr));
        return failure;
    }
    return 0;
}
