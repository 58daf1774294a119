// demobuilder: lays the demo game's data out in a base folder.
//
//     demobuilder <demo folder> <base folder> [function declarations]
//
// Writes <base>/Data/1N.df with its compound file, holding every file below <demo>/data, the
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
    const auto put = [&out](char32_t c) {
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

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4)
    {
        std::fprintf(stderr, "usage: demobuilder <demo folder> <base folder> [function declarations]\n");
        return 1;
    }
    const fs::path demo = argv[1];
    const fs::path base = argv[2];
    std::error_code ec;
    fs::create_directories(base / "Data", ec);

    packwriter::CPackWriter pack;
    std::string error;
    if (fs::exists(demo / "data") && !packwriter::AddFolder(pack, (demo / "data").string(), 1, &error))
    {
        std::fprintf(stderr, "demobuilder: %s\n", error.c_str());
        return 1;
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
    if (!ReadText(demo / "BaseScr.pcs", &script) || (argc > 3 && !ReadText(argv[3], &functions)))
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
