// Module loading in place of LoadLibrary, GetProcAddress, FreeLibrary and GetModuleFileName.
//
// Names may be written as on Windows: "Corvane.DLL", "SCOs\\Filmor.dll". A ".dll" ending (any
// case) maps to ".so". A bare name is looked for in the program's folder, then in the current
// folder; a name with a folder part is resolved case-insensitively against the file system.
#pragma once

#include "plat/Export.h"
#include "plat/WinTypes.h"

#include <string>

namespace plat
{
class PLAT_API Module
{
public:
    // Loads a module; nullptr on failure, with the reason in LastError()/LastErrorText().
    // Loading the same file twice returns the same handle and counts one more reference.
    static HMODULE Load(const char* name);
    // Drops one reference; the module unloads at zero. False for a null handle.
    static bool Free(HMODULE module);
    // Address of an exported symbol, or nullptr.
    static void* Symbol(HMODULE module, const char* name);
    // The full native path of a loaded module; the program's own path for nullptr.
    static std::string FileName(HMODULE module);
    // The module that contains an address (a function or variable of that module); nullptr when
    // the address belongs to no loaded file.
    static HMODULE FromAddress(const void* address);
    // Win32 error code of the last failed Load in this thread: ERROR_MOD_NOT_FOUND when no file
    // was found, ERROR_BAD_EXE_FORMAT when a file was found but could not be loaded.
    static DWORD LastError();
    static const char* LastErrorText();
    // The native file name that Load would try for a Windows-style name.
    static std::string NativeName(const char* name);
    // The folder of the running program, with a trailing '/'.
    static std::string ProgramFolder();

    template <typename F> static F Function(HMODULE module, const char* name)
    {
        return reinterpret_cast<F>(Symbol(module, name));
    }
};
} // namespace plat
