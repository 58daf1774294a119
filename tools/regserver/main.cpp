// regserver [--warn] [-u] <module>
// regserver --table <folder> <module>...
//
// The first form loads an in-process server and calls its DllRegisterServer (or
// DllUnregisterServer with -u), so that CoCreateInstance finds its classes through the registry.
// With --warn a failure is reported but not returned.
//
// The second form writes the class table of a game folder (plat::com::kClassTableName): the
// classes that the modules register, each with its module's name relative to the folder. The
// modules register into a scratch registry that is thrown away, so the user's registry is never
// touched, and a folder with its table finds its own modules wherever it is copied.
#include "plat/Com.h"
#include "plat/Guid.h"
#include "plat/Module.h"
#include "plat/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
int Usage()
{
    std::fprintf(stderr, "usage: regserver [--warn] [-u] <module>\n"
                         "       regserver --table <folder> <module>...\n"
                         "Registers an in-process server in the registry, or writes the class table\n"
                         "of a game folder from the classes its modules register.\n");
    return 2;
}

bool CallEntry(const char* path, const char* entry)
{
    HMODULE module = plat::Module::Load(path);
    if (!module)
    {
        std::fprintf(stderr, "regserver: cannot load %s: %s\n", path, plat::Module::LastErrorText());
        return false;
    }
    auto function = plat::Module::Function<plat::com::DllRegisterServerFn>(module, entry);
    const HRESULT hr = function ? function() : E_FAIL;
    plat::Module::Free(module);
    if (FAILED(hr))
    {
        std::fprintf(stderr, "regserver: %s of %s failed (0x%08X)\n", entry, path, static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

int WriteTable(const std::string& folder, int count, char** modules)
{
    std::error_code error;
    const fs::path base = fs::weakly_canonical(folder, error);
    char scratch[] = "/tmp/regserver.XXXXXX";
    if (!mkdtemp(scratch))
    {
        std::fprintf(stderr, "regserver: no scratch folder: %s\n", std::strerror(errno));
        return 1;
    }
    setenv("LUDEX_REGISTRY_DIR", scratch, 1);
    bool ok = true;
    for (int i = 0; i < count && ok; ++i)
        ok = CallEntry(modules[i], "DllRegisterServer");
    std::map<std::string, std::string> classes;
    for (const std::string& id : plat::Registry::SubKeys(plat::Hive::ClassesRoot, "CLSID"))
    {
        std::string path;
        const std::string key = "CLSID\\" + id + "\\InprocServer32";
        if (plat::Registry::GetString(plat::Hive::ClassesRoot, key.c_str(), "", &path) != 0)
            continue;
        const fs::path module = fs::weakly_canonical(path, error);
        if (module.parent_path() != base)
        {
            std::fprintf(stderr, "regserver: %s is not in %s: not in its table\n", path.c_str(), folder.c_str());
            ok = false;
            continue;
        }
        classes[id] = module.filename().string();
    }
    fs::remove_all(scratch, error);
    if (!ok)
        return 1;
    const fs::path table = base / plat::com::kClassTableName;
    const fs::path temp = base / (std::string(plat::com::kClassTableName) + ".new");
    {
        std::ofstream out(temp, std::ios::trunc);
        out << "# The classes of this game folder and their modules, written by regserver.\n";
        for (const auto& [id, module] : classes)
            out << id << ' ' << module << '\n';
        if (!out.flush())
        {
            std::fprintf(stderr, "regserver: cannot write %s\n", temp.c_str());
            fs::remove(temp, error);
            return 1;
        }
    }
    fs::rename(temp, table, error);
    if (error)
    {
        std::fprintf(stderr, "regserver: cannot write %s: %s\n", table.c_str(), error.message().c_str());
        fs::remove(temp, error);
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    {
        Usage();
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "--table") == 0)
        return WriteTable(argv[2], argc - 3, argv + 3);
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
        return Usage();
    const bool ok = CallEntry(argv[i], unregister ? "DllUnregisterServer" : "DllRegisterServer");
    return ok || warnOnly ? 0 : 1;
}
