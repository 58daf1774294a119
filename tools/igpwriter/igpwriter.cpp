// igpwriter <file> [version]: writes the sample box room as an indoor level file.
#include "IgpWriter.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: igpwriter <file> [version 3-8]\n");
        return 2;
    }
    const unsigned version = argc > 2 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : 8;
    if (version < 3)
    {
        std::fprintf(stderr, "igpwriter: versions below 3 are not written\n");
        return 2;
    }
    if (!igp::WriteFile(igp::SampleRoom(version), argv[1]))
    {
        std::fprintf(stderr, "igpwriter: can't write '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
