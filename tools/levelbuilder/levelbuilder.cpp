// levelbuilder: makes an indoor level from its text description.
//
//     levelbuilder [--materials <list>] [--world <file>] --out <folder> <description>
//
// Writes the level file (IGP version 8) named by the description's "level" line, its textures
// and lightmap pages into the folder, and with --world the world-builder lines that create the
// level object and set up the objects the level makes of its file. With --materials, every
// material a texture names must be in that material list. A fault of the description is
// reported as "<file>:<line>: <reason>" and leaves no file behind; the files are written under
// temporary names and renamed only when all are complete.
#include "LevelCompiler.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace
{
const char* const Usage = "usage: levelbuilder [--materials <list>] [--world <file>] --out <folder> <description>\n";

bool ReadBytes(const fs::path& path, std::vector<std::uint8_t>* bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

bool ReadBeside(const std::string& name, std::vector<std::uint8_t>* bytes, void* context)
{
    return ReadBytes(*static_cast<const fs::path*>(context) / name, bytes);
}

// Files written under temporary names, renamed together at the end or removed.
class Output
{
public:
    ~Output()
    {
        std::error_code ignored;
        for (const auto& [temporary, final] : m_Files)
            fs::remove(temporary, ignored);
    }
    bool Add(const fs::path& path, const void* data, std::size_t size)
    {
        fs::path temporary = path;
        temporary += ".part";
        m_Files.emplace_back(temporary, path);
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), std::streamsize(size));
        out.close();
        return bool(out);
    }
    bool Commit(std::string* failed)
    {
        for (const auto& [temporary, final] : m_Files)
        {
            std::error_code e;
            fs::rename(temporary, final, e);
            if (e)
            {
                *failed = final.string();
                return false;
            }
        }
        m_Files.clear();
        return true;
    }

private:
    std::vector<std::pair<fs::path, fs::path>> m_Files;
};
} // namespace

int main(int argc, char** argv)
{
    std::string materialsPath, worldPath, outFolder, description;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            std::printf("%s\nMakes an indoor level from its text description (see docs/level-description.md): the\n"
                        "level file, its textures and lightmaps in the output folder and, with --world, the\n"
                        "world-builder lines of the level's objects. --materials checks the texture materials\n"
                        "against the game's material list.\n",
                        Usage);
            return 0;
        }
        auto value = [&](std::string* target)
        {
            if (i + 1 >= argc)
                return false;
            *target = argv[++i];
            return true;
        };
        if ((arg == "--materials" && value(&materialsPath)) || (arg == "--world" && value(&worldPath)) ||
            (arg == "--out" && value(&outFolder)))
            continue;
        if (arg.rfind("--", 0) == 0 || !description.empty())
        {
            std::fputs(Usage, stderr);
            return 2;
        }
        description = arg;
    }
    if (description.empty() || outFolder.empty())
    {
        std::fputs(Usage, stderr);
        return 2;
    }
    std::vector<std::uint8_t> text;
    if (!ReadBytes(description, &text))
    {
        std::fprintf(stderr, "levelbuilder: %s: can't read the description\n", description.c_str());
        return 1;
    }
    std::set<std::string> materials;
    if (!materialsPath.empty())
    {
        std::vector<std::uint8_t> list;
        if (!ReadBytes(materialsPath, &list))
        {
            std::fprintf(stderr, "levelbuilder: %s: can't read the material list\n", materialsPath.c_str());
            return 1;
        }
        std::string word;
        for (std::uint8_t c : list)
            if (std::isspace(c) || c == 0)
            {
                if (!word.empty())
                    materials.insert(word);
                word.clear();
            }
            else
                word += char(c);
        if (!word.empty())
            materials.insert(word);
    }
    levels::LevelDef def;
    std::string error;
    const std::string source(text.begin(), text.end());
    if (!levels::ParseLevel(source, description, &def, &error))
    {
        std::fprintf(stderr, "levelbuilder: %s\n", error.c_str());
        return 1;
    }
    fs::path folder = fs::path(description).parent_path();
    if (folder.empty())
        folder = ".";
    levels::CompiledLevel level;
    if (!levels::CompileLevel(def, materialsPath.empty() ? nullptr : &materials, ReadBeside, &folder,
                              fs::path(description).filename().string(), &level, &error))
    {
        std::fprintf(stderr, "levelbuilder: %s\n", error.c_str());
        return 1;
    }
    std::error_code e;
    fs::create_directories(outFolder, e);
    Output output;
    const std::vector<std::uint8_t> igp = igp::Write(level.level);
    bool written = output.Add(fs::path(outFolder) / level.levelFileName, igp.data(), igp.size());
    for (const levels::OutputFile& f : level.files)
        written = written && output.Add(fs::path(outFolder) / f.name, f.bytes.data(), f.bytes.size());
    if (!worldPath.empty())
        written = written && output.Add(worldPath, level.worldLines.data(), level.worldLines.size());
    std::string failed;
    if (!written || !output.Commit(&failed))
    {
        std::fprintf(stderr, "levelbuilder: can't write %s\n",
                     failed.empty() ? ("the level into '" + outFolder + "'").c_str() : ("'" + failed + "'").c_str());
        return 1;
    }
    return 0;
}
