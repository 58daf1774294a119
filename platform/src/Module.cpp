/*
 * Loads shared libraries under Windows-style names and answers questions about loaded ones. Load
 * turns the name into a native one, tries the program's folder and the current folder, and then
 * leaves the search to the system. Its error code and text are kept per thread; the other
 * functions do not change them.
 */
#include "plat/Module.h"

#include "plat/Path.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace plat
{
namespace
{
thread_local DWORD t_lastError = 0;
thread_local std::string t_lastErrorText;

bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HasFolderPart(const std::string& name)
{
    return name.find('/') != std::string::npos;
}
} // namespace

std::string Module::NativeName(const char* name)
{
    std::string native = Path::Slashes(name ? name : "");
    std::string_view ext = Path::Extension(native);
    // Only a dll extension is exchanged, in any case: "Bin\Game.DLL" becomes "Bin/Game.so", other
    // names just get their slashes turned.
    if (Path::EqualNoCase(ext, "dll"))
        native = Path::ReplaceExtension(native, "so");
    return native;
}

std::string Module::ProgramFolder()
{
    // Keeps the trailing slash, so a file name can be appended directly.
    return std::string(Path::Folder(FileName(nullptr)));
}

HMODULE Module::Load(const char* name)
{
    t_lastError = 0;
    t_lastErrorText.clear();
    std::string native = NativeName(name);
    if (native.empty())
    {
        t_lastError = ERROR_MOD_NOT_FOUND;
        t_lastErrorText = "empty module name";
        return nullptr;
    }

    std::vector<std::string> candidates;
    if (HasFolderPart(native))
    {
        candidates.push_back(Path::Native(native));
    }
    else
    {
        // The program's folder comes first and so wins over a library of the same name in the
        // current folder.
        candidates.push_back(Path::Native(ProgramFolder() + native));
        candidates.push_back(Path::Native("./" + native));
    }

    for (const std::string& path : candidates)
    {
        if (!FileExists(path))
            continue;
        if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
            return static_cast<HMODULE>(handle);
        // The first file that exists decides. If it cannot be loaded the search ends here, so the
        // reason is reported instead of a later "not found".
        const char* why = dlerror();
        t_lastError = ERROR_BAD_EXE_FORMAT;
        t_lastErrorText = why ? why : "dlopen failed";
        return nullptr;
    }

    // Not beside the program: let the system look (libraries of the system itself).
    if (!HasFolderPart(native))
    {
        if (void* handle = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL))
            return static_cast<HMODULE>(handle);
        // Takes the pending message away so that it does not turn up at a later, unrelated dlerror
        // call.
        dlerror();
    }
    t_lastError = ERROR_MOD_NOT_FOUND;
    t_lastErrorText = "module not found: " + native;
    return nullptr;
}

bool Module::Free(HMODULE module)
{
    return module && dlclose(module) == 0;
}

void* Module::Symbol(HMODULE module, const char* name)
{
    if (!module || !name)
        return nullptr;
    return dlsym(module, name);
}

std::string Module::FileName(HMODULE module)
{
    if (!module)
    {
        std::vector<char> buffer(4096);
        // readlink does not terminate its result, so the string is built from the returned length.
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
        return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
    }
    link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return {};
    // The loader lists the main program under an empty name, so its path is asked for separately.
    if (map->l_name[0] == '\0')
        return FileName(nullptr);
    return map->l_name;
}

HMODULE Module::FromAddress(const void* address)
{
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        return nullptr;
    // RTLD_NOLOAD only yields a handle if the library is already loaded; nothing new is brought
    // in.
    void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    dlclose(handle); // RTLD_NOLOAD counted a reference; the module stays loaded by its owner
    return static_cast<HMODULE>(handle);
}

DWORD Module::LastError()
{
    return t_lastError;
}
const char* Module::LastErrorText()
{
    // The pointer is valid only until the next Load on the same thread changes the text.
    return t_lastErrorText.c_str();
}
} // namespace plat
