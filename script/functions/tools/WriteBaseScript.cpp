// Writes the library's function declarations as the base script text to the file named first.
#include "RezitaTable.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file)
    {
        std::perror(argv[1]);
        return 1;
    }
    const std::string text = RezitaBaseScript();
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}
