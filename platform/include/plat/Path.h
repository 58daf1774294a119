// Paths. Game data names come with backslashes and in any letter case, as they were authored on
// Windows. Native() turns such a name into a path of this system: separators become '/', and each
// component that exists on disk under another case is replaced by the name found there, so data
// authored on Windows loads. Components that do not exist are kept as written (for files about
// to be created).
#pragma once

#include "plat/Export.h"

#include <string>
#include <string_view>

namespace plat
{
class PLAT_API Path
{
public:
    static std::string Native(std::string_view path);
    // Backslashes to slashes, nothing else.
    static std::string Slashes(std::string_view path);
    static bool Exists(std::string_view path);
    static bool IsFolder(std::string_view path);
    // Folder part including the trailing separator ("" when there is none).
    static std::string_view Folder(std::string_view path);
    // Name after the last separator of either kind.
    static std::string_view FileName(std::string_view path);
    // Extension without the dot ("" when there is none).
    static std::string_view Extension(std::string_view path);
    static std::string ReplaceExtension(std::string_view path, std::string_view extension);
    static std::string Join(std::string_view folder, std::string_view name);
    static bool EqualNoCase(std::string_view a, std::string_view b);
    static std::string CurrentFolder();
    static bool SetCurrentFolder(std::string_view path);
    static bool MakeFolders(std::string_view path);
};
} // namespace plat
