/*
 * Normalises a relative name part by part and appends it to a folder, refusing names that would
 * leave that folder.
 */
#include "LoosePath.h"

#include <vector>

namespace aktenhof
{
// When the result is false, joined keeps its old value.
bool JoinInside(std::string_view folder, std::string_view relative, std::string* joined)
{
    if (relative.empty() || relative.find(':') != std::string_view::npos)
        return false;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= relative.size())
    {
        std::size_t end = relative.find_first_of("\\/", start);
        if (end == std::string_view::npos)
            end = relative.size();
        const std::string_view part = relative.substr(start, end - start);
        if (part == "..")
        {
            // Nothing is left to take back: "a\..\..\b" is refused here, while "a\..\b" becomes
            // "b".
            if (parts.empty())
                return false;
            parts.pop_back();
        }
        else if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    // Names such as "." or "a\.." come down to the folder itself and name no file.
    if (parts.empty())
        return false;
    std::string result(folder);
    if (!result.empty() && result.back() != '\\' && result.back() != '/')
        result += '\\';
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        if (i != 0)
            result += '\\';
        result += parts[i];
    }
    *joined = std::move(result);
    return true;
}
} // namespace aktenhof
