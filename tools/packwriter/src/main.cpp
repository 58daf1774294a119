// packwriter <source folder> <output folder> [compound file id]
// Packs every file below the source folder into "1N.df" and one compound file.
#include "PackWriter.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4)
    {
        std::fprintf(stderr, "usage: packwriter <source folder> <output folder> [compound file id]\n");
        return 2;
    }
    const DWORD id = argc == 4 ? static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)) : 1;
    packwriter::CPackWriter writer;
    std::string error;
    if (!packwriter::AddFolder(writer, argv[1], id, &error) || !writer.Write(argv[2], &error))
    {
        std::fprintf(stderr, "packwriter: %s\n", error.c_str());
        return 1;
    }
    std::printf("packwriter: %zu files into %s\n", writer.Members().size(), argv[2]);
    return 0;
}
