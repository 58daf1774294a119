// demobuilder: lays the demo game's data out in a base folder.
//
//     demobuilder <demo folder> <base folder> [function declarations] [--data <folder>]...
//
// Writes <base>/Data/1N.df with its compound file, holding every file below <demo>/data and below
// each folder given with --data (the data that the other tools compiled from the demo's sources), the
// error texts <demo>/ErrorMessages.txt (UTF-8, one text a line) as the UTF-16 file
// "Ludex\ErrorMessages.txt" and the textures and sounds that DemoAssets makes; and writes the
// base script: <demo>/BaseScr.pcs followed by the script library's function declarations when
// their file is given. The world database itself is written by the world builder, with the
// runtime's own operations. Any failure ends the tool with status 1.
#include "DemoAssets.h"
#include "PackWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
bool ReadText(const fs::path& path, std::string* out)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    out->assign(std::istreambuf_iterator<char>(file), {});
    return true;
}

// UTF-8 lines to UTF-16 little-endian with its byte order mark, lines ended by CR LF.
std::string ErrorTextFile(const std::string& utf8)
{
    std::string out = "\xFF\xFE";
    const auto put = [&out](char32_t c)
    {
        out += char(c & 0xFF);
        out += char((c >> 8) & 0xFF);
    };
    for (std::size_t i = 0; i < utf8.size();)
    {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t code = c;
        std::size_t length = 1;
        if (c >= 0xE0 && i + 2 < utf8.size())
            code = char32_t(c & 0x0F) << 12 | char32_t(utf8[i + 1] & 0x3F) << 6 | char32_t(utf8[i + 2] & 0x3F),
            length = 3;
        else if (c >= 0xC0 && i + 1 < utf8.size())
            code = char32_t(c & 0x1F) << 6 | char32_t(utf8[i + 1] & 0x3F), length = 2;
        i += length;
        if (code == '\r')
            continue;
        if (code == '\n')
            put('\r');
        put(code);
    }
    return out;
}
} // namespace

constexpr const char* Usage =
    "usage: demobuilder <demo folder> <base folder> [function declarations] [--data <folder>]...\n";

int main(int argc, char** argv)
{
    std::vector<std::string> positional;
    std::vector<fs::path> folders;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            std::printf("%s\nLays the demo game's data out in the base folder: the packed data Data/1N.df with\n"
                        "its compound file (every file below <demo folder>/data and below each --data folder,\n"
                        "the error texts and the generated textures and sounds) and the base script.\n",
                        Usage);
            return 0;
        }
        if (arg == "--data" && i + 1 < argc)
            folders.emplace_back(argv[++i]);
        else if (arg.rfind("--", 0) == 0)
        {
            std::fputs(Usage, stderr);
            return 1;
        }
        else
            positional.push_back(arg);
    }
    if (positional.size() != 2 && positional.size() != 3)
    {
        std::fputs(Usage, stderr);
        return 1;
    }
    const fs::path demo = positional[0];
    const fs::path base = positional[1];
    std::error_code ec;
    fs::create_directories(base / "Data", ec);

    packwriter::CPackWriter pack;
    std::string error;
    folders.insert(folders.begin(), demo / "data");
    for (const fs::path& folder : folders)
    {
        if (fs::exists(folder) && !packwriter::AddFolder(pack, folder.string(), 1, &error))
        {
            std::fprintf(stderr, "demobuilder: %s\n", error.c_str());
            return 1;
        }
    }
    std::string texts;
    if (!ReadText(demo / "ErrorMessages.txt", &texts))
    {
        std::fprintf(stderr, "demobuilder: %s cannot be read\n", (demo / "ErrorMessages.txt").c_str());
        return 1;
    }
    pack.Add("Ludex\\ErrorMessages.txt", ErrorTextFile(texts));
    for (auto& [path, bytes] : demoassets::Generate())
        pack.Add(path, std::move(bytes));
    if (!pack.Write((base / "Data").string(), &error))
    {
        std::fprintf(stderr, "demobuilder: %s\n", error.c_str());
        return 1;
    }
    std::string script, functions;
    if (!ReadText(demo / "BaseScr.pcs", &script) || (positional.size() > 2 && !ReadText(positional[2], &functions)))
    {
        std::fprintf(stderr, "demobuilder: the base script cannot be read\n");
        return 1;
    }
    if (!script.empty() && script.back() != '\n')
        script += '\n';
    std::ofstream out(base / "BaseScr.pcs", std::ios::binary | std::ios::trunc);
    out << script << functions;
    if (!out.flush())
    {
        std::fprintf(stderr, "demobuilder: the base script cannot be written\n");
        return 1;
    }
    return 0;
}
