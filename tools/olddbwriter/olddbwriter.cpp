// olddbwriter --out NAME DESCRIPTION: writes the old-format database NAME.oi from a description
// (see OldDBDescription.h). Exit code 0 on success, 1 with the reason on stderr otherwise.
#include "OldDBDescription.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4 || std::strcmp(argv[1], "--out") != 0)
    {
        std::fprintf(stderr, "usage: olddbwriter --out NAME DESCRIPTION\n");
        return 1;
    }
    std::ifstream in(argv[3]);
    if (!in)
    {
        std::fprintf(stderr, "olddbwriter: '%s' cannot be read\n", argv[3]);
        return 1;
    }
    const std::string description((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    if (!OldDBDescription::Write(description, argv[2], &error))
    {
        std::fprintf(stderr, "olddbwriter: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
