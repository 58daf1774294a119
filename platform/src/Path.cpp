/*
 * Handles paths written with either slash and in whatever case on a file system that distinguishes
 * case. Native is the centre: it turns the slashes and matches each component against what is on
 * disk, and the functions that touch the file system pass their path through it. The splitting and
 * joining functions work on text alone, and those that return views point into the caller's
 * string, which must outlive them.
 */
#include "plat/Path.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat
{
namespace
{
bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The entry of folder whose name matches name ignoring case, or "" when there is none.
std::string FindNoCase(const std::string& folder, const std::string& name)
{
    // An empty folder means a relative path, so the current folder is searched.
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return {};
    std::string found;
    while (dirent* entry = readdir(dir))
    {
        if (strcasecmp(entry->d_name, name.c_str()) == 0)
        {
            found = entry->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}
} // namespace

std::string Path::Slashes(std::string_view path)
{
    std::string out(path);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::string Path::Native(std::string_view path)
{
    std::string slashed = Slashes(path);
    std::string result;
    std::size_t pos = 0;
    // A leading slash is kept here, because the loop below skips empty components and would lose
    // it.
    if (!slashed.empty() && slashed[0] == '/')
    {
        result.push_back('/');
        pos = 1;
    }
    bool resolving = true;
    while (pos <= slashed.size())
    {
        std::size_t end = slashed.find('/', pos);
        if (end == std::string::npos)
            end = slashed.size();
        std::string component = slashed.substr(pos, end - pos);
        bool last = end == slashed.size();
        // Empty components are dropped, so "a//b" becomes "a/b".
        if (!component.empty())
        {
            if (resolving && component != "." && component != "..")
            {
                std::string candidate = result + component;
                struct stat st;
                // The exact spelling wins, and the folder is only searched when it does not exist.
                // lstat also accepts a link whose target is missing.
                if (lstat(candidate.c_str(), &st) != 0)
                {
                    // With "data/Map.txt" on disk, "DATA\map.TXT" resolves to "data" first and
                    // then finds "Map.txt" inside it. A component without a match ends the
                    // lookups, and the rest is kept as written, which lets new files be named.
                    std::string match = FindNoCase(result, component);
                    if (!match.empty())
                        component = match;
                    else
                        resolving = false;
                }
            }
            result += component;
            if (!last)
                result += '/';
        }
        else if (last && !result.empty() && result.back() != '/')
        {
            result += '/';
        }
        pos = end + 1;
    }
    return result;
}

bool Path::Exists(std::string_view path)
{
    struct stat st;
    return stat(Native(path).c_str(), &st) == 0;
}

bool Path::IsFolder(std::string_view path)
{
    struct stat st;
    return stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string_view Path::Folder(std::string_view path)
{
    // The separator stays with the folder, so Folder and FileName together give the whole path:
    // "a/b.txt" splits into "a/" and "b.txt".
    for (std::size_t i = path.size(); i > 0; --i)
        if (IsSeparator(path[i - 1]))
            return path.substr(0, i);
    return {};
}

std::string_view Path::FileName(std::string_view path)
{
    return path.substr(Folder(path).size());
}

std::string_view Path::Extension(std::string_view path)
{
    // Searching the file name alone keeps a dot in a folder from counting: "v1.2/readme" has no
    // extension.
    std::string_view name = FileName(path);
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

std::string Path::ReplaceExtension(std::string_view path, std::string_view extension)
{
    std::string_view folder = Folder(path);
    std::string_view name = FileName(path);
    std::size_t dot = name.rfind('.');
    std::string out(folder);
    // Without a dot the position is npos and the whole name is kept. Only the last extension goes:
    // "a.b.dll" with "so" gives "a.b.so".
    out += name.substr(0, dot);
    if (!extension.empty())
    {
        if (extension.front() != '.')
            out += '.';
        out += extension;
    }
    return out;
}

std::string Path::Join(std::string_view folder, std::string_view name)
{
    std::string out(folder);
    // Nothing is put before the name for an empty folder, since a slash would make it absolute.
    if (!out.empty() && !IsSeparator(out.back()))
        out += '/';
    out += name;
    return out;
}

bool Path::EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        char x = a[i], y = b[i];
        // Both slashes count as equal, so "A\b" equals "a/B". Only ASCII letters are folded.
        if (IsSeparator(x) && IsSeparator(y))
            continue;
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string Path::CurrentFolder()
{
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size()))
    {
        // ERANGE means the buffer was too small and is worth a retry with twice the size; other
        // errors give an empty result.
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

bool Path::SetCurrentFolder(std::string_view path)
{
    return chdir(Native(path).c_str()) == 0;
}

bool Path::MakeFolders(std::string_view path)
{
    std::string native = Native(path);
    // Starts at 1 so that the leading slash of an absolute path is not taken for an empty folder
    // name. For "a/b" it makes "a", then "a/b".
    for (std::size_t i = 1; i <= native.size(); ++i)
    {
        if (i == native.size() || native[i] == '/')
        {
            std::string part = native.substr(0, i);
            if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
                return false;
        }
    }
    // EEXIST is also reported for a plain file of that name, so the result is checked once more.
    return IsFolder(native);
}
} // namespace plat
