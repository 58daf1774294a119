// Loads every module of a base folder (its *.so files and those of SCOs/) and reports the entry
// points that each offers. Run from the base folder; exits non-zero when a module fails to load.
#include "plat/Module.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Entry points are reported in this order; a module need not offer any of them to count as loaded.
const char* const kEntryPoints[] = {
    "GetObjectFactories",
    "SetIRTS",
    "GetIRTS",
    "GetMoxelFactory",
    "GetGUID",
    "InitRezita",
    "RESelectDevice",
    "CreateRenderDevice",
    "Query",
    "GetEingabor",
    "GetIDatatypeManager",
    "GetIDatatypeCompiler",
    "DllGetClassObject",
    "NewCollSys",
};

// Lists the modules directly in the folder, without descending into subfolders. Names that begin
// with "lib" are left out.
std::vector<fs::path> ModulesIn(const fs::path& folder)
{
    std::vector<fs::path> found;
    std::error_code ec;
    // The error code makes a folder that cannot be opened, such as a missing SCOs, give an empty
    // list instead of an exception.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".so" &&
            entry.path().filename().string().rfind("lib", 0) != 0)
            found.push_back(entry.path());
    // Directory order is unspecified; sorting keeps reports comparable between runs.
    std::sort(found.begin(), found.end());
    return found;
}
} // namespace

int main()
{
    int failures = 0;
    int loaded = 0;
    for (const fs::path& folder : {fs::path("."), fs::path("SCOs")})
    {
        for (const fs::path& file : ModulesIn(folder))
        {
            // Normalising turns "./X.so" into "X.so", so the loader gets a bare name for the base
            // folder and "SCOs/X.so" for the other.
            std::string name = file.lexically_normal().string();
            HMODULE m = plat::Module::Load(name.c_str());
            if (!m)
            {
                // The error is read right after the failed load, before another load can replace
                // it; the loop then goes on, so one run reports every failure.
                std::printf("%-28s FAILED (Error:%u) %s\n", name.c_str(), plat::Module::LastError(),
                            plat::Module::LastErrorText());
                ++failures;
                continue;
            }
            // Modules stay loaded until the program ends, so later ones are loaded with the
            // earlier ones still present.
            ++loaded;
            std::string exports;
            for (const char* entry : kEntryPoints)
                if (plat::Module::Symbol(m, entry))
                    exports += std::string(exports.empty() ? "" : ", ") + entry;
            std::printf("%-28s loaded%s%s\n", name.c_str(), exports.empty() ? "" : ": ", exports.c_str());
        }
    }
    std::printf("%d module(s) loaded, %d failed\n", loaded, failures);
    return failures == 0 ? 0 : 1;
}
