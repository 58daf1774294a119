// The registry in place of the Win32 one: hives HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and
// HKEY_CLASSES_ROOT with keys (backslash-separated paths, any case) holding typed values.
//
// Each hive is one text file under $LUDEX_REGISTRY_DIR when that is set (tests point it at
// their own folder), otherwise under $XDG_CONFIG_HOME/Ludex/registry (~/.config when unset).
// A hive file is rewritten whole, through a temporary file that replaces it by rename, so a
// crash while writing never leaves a half-written file. Values are written through to the file
// when a key is closed or flushed. A hive file that cannot be read in part is reported on
// stderr; the values read before the damage stay readable.
//
// All operations are thread-safe.
#pragma once

#include "plat/Export.h"
#include "plat/WinTypes.h"

#include <string>
#include <vector>

namespace plat
{
enum class Hive
{
    CurrentUser,
    LocalMachine,
    ClassesRoot,
};

enum class ValueType : DWORD
{
    None = 0,
    String = 1, // REG_SZ
    Binary = 3, // REG_BINARY
    Dword = 4,  // REG_DWORD
};

class PLAT_API Registry
{
public:
    // Win32-style results: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (no such key or value),
    // ERROR_MORE_DATA (buffer too small; *size holds the size needed).
    static LONG CreateKey(Hive hive, const char* path);
    static bool KeyExists(Hive hive, const char* path);
    static LONG DeleteKey(Hive hive, const char* path); // with its subkeys
    static LONG DeleteValue(Hive hive, const char* path, const char* name);

    static LONG SetString(Hive hive, const char* path, const char* name, const char* value);
    static LONG SetDword(Hive hive, const char* path, const char* name, DWORD value);
    static LONG SetBinary(Hive hive, const char* path, const char* name, const void* data, DWORD size);

    static LONG GetString(Hive hive, const char* path, const char* name, std::string* out);
    static LONG GetDword(Hive hive, const char* path, const char* name, DWORD* out);
    static LONG GetBinary(Hive hive, const char* path, const char* name, std::vector<BYTE>* out);
    // RegQueryValueEx form: type and size out; data may be null to ask for the size only.
    static LONG QueryValue(Hive hive, const char* path, const char* name, ValueType* type, void* data, DWORD* size);

    static std::vector<std::string> SubKeys(Hive hive, const char* path);
    static std::vector<std::string> ValueNames(Hive hive, const char* path);

    // Writes every changed hive to its file.
    static bool Flush();
    // Forgets what is held in memory and reads the hive files again (tests use it to act as a
    // restarted process).
    static void Reload();
    // The folder that holds the hive files.
    static std::string Folder();
};
} // namespace plat
