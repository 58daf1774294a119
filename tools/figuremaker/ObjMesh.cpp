/*
 * Reads a mesh in one pass over its lines, splitting each into a keyword and its words. Vertex
 * data goes into the lists of a local mesh, and faces refer to those lists by index, so what a
 * face uses has to stand above it. The material last named is carried along and copied into each
 * triangle. The first bad line ends the reading with an error, and the caller's mesh is replaced
 * only after the whole text has passed.
 */
#include "ObjMesh.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace figuremaker
{
namespace
{
bool Float(const std::string& word, float* value)
{
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(word.c_str(), &end);
    // An empty word needs its own test, because strtof then stops at the closing null just as it
    // does after a full number. A value unequal to itself is NaN; errno catches numbers out of
    // range.
    if (word.empty() || *end != '\0' || errno != 0 || v != v)
        return false;
    *value = v;
    return true;
}

// An OBJ index: 1-based, or negative counting back from the last one read; -1 when bad.
int Index(const std::string& word, std::size_t count)
{
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end != '\0' || errno != 0 || v == 0)
        return -1;
    // With 6 positions read, 6 and -1 both give index 5, while 7 and -7 fall outside and give -1.
    const long index = v > 0 ? v - 1 : long(count) + v;
    return index >= 0 && index < long(count) ? int(index) : -1;
}
} // namespace

bool ParseObj(const std::string& text, const std::string& name, ObjMesh* mesh, std::string* error)
{
    ObjMesh read;
    std::istringstream lines(text);
    std::string line, material;
    int number = 0;
    auto fail = [&](const std::string& reason)
    {
        if (error)
            *error = name + ":" + std::to_string(number) + ": " + reason;
        return false;
    };
    while (std::getline(lines, line))
    {
        // Counted before blank and comment lines are skipped, so errors name the line as an editor
        // shows it.
        ++number;
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream in(line);
        std::string keyword;
        if (!(in >> keyword))
            continue;
        std::vector<std::string> words;
        for (std::string word; in >> word;)
            words.push_back(word);
        if (keyword == "v" || keyword == "vn")
        {
            std::array<float, 3> v{};
            // A position may carry a fourth value (w) or a colour; only x, y and z are used.
            if (words.size() < 3 || !Float(words[0], &v[0]) || !Float(words[1], &v[1]) || !Float(words[2], &v[2]))
                return fail("\"" + keyword + "\" needs three numbers");
            (keyword == "v" ? read.positions : read.normals).push_back(v);
        }
        else if (keyword == "vt")
        {
            std::array<float, 2> t{};
            if (words.empty() || !Float(words[0], &t[0]) || (words.size() > 1 && !Float(words[1], &t[1])))
                return fail("\"vt\" needs one or two numbers");
            read.uvs.push_back(t);
        }
        else if (keyword == "f")
        {
            if (words.size() < 3)
                return fail("a face needs at least three corners");
            std::vector<ObjCorner> corners;
            for (const std::string& word : words)
            {
                ObjCorner c;
                const auto slash1 = word.find('/');
                const std::string p = word.substr(0, slash1);
                c.position = Index(p, read.positions.size());
                // The test uses the count so far, so a face cannot refer to a position further
                // down.
                if (c.position < 0)
                    return fail("\"" + word + "\" names no position read before it");
                if (slash1 != std::string::npos)
                {
                    const auto slash2 = word.find('/', slash1 + 1);
                    const std::string t =
                        word.substr(slash1 + 1, slash2 == std::string::npos ? std::string::npos : slash2 - slash1 - 1);
                    // An empty middle part, as in 1//3, is allowed and leaves uv at -1. A second
                    // slash, however, must be followed by a valid normal.
                    if (!t.empty() && (c.uv = Index(t, read.uvs.size())) < 0)
                        return fail("\"" + word + "\" names no texture coordinate read before it");
                    if (slash2 != std::string::npos &&
                        (c.normal = Index(word.substr(slash2 + 1), read.normals.size())) < 0)
                        return fail("\"" + word + "\" names no normal read before it");
                }
                corners.push_back(c);
            }
            // The corners 1 2 5 4 become the triangles 1 2 5 and 1 5 4. Such a fan around the
            // first corner keeps the winding and suits convex polygons.
            for (std::size_t i = 1; i + 1 < corners.size(); ++i)
                read.triangles.push_back(ObjTriangle{{corners[0], corners[i], corners[i + 1]}, material});
        }
        else if (keyword == "usemtl")
        {
            if (words.size() != 1)
                return fail("\"usemtl\" needs one name (the texture of the faces that follow)");
            material = words[0];
        }
        else if (keyword == "o" || keyword == "g" || keyword == "s" || keyword == "mtllib" || keyword == "l" ||
                 keyword == "p")
            continue;
        else
            return fail("\"" + keyword + "\" is no statement of an OBJ mesh");
    }
    // This error carries no line number, since the lack concerns the file as a whole.
    if (read.triangles.empty())
    {
        number = 0;
        if (error)
            *error = name + ": the mesh has no faces";
        return false;
    }
    *mesh = std::move(read);
    return true;
}
} // namespace figuremaker
