// Writes the sample record as a stream file, the fixture that the resource storage's tests
// embed into their program.
#include "CLocalStorage.h"
#include "TestRecord.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    CLocalStorage storage;
    if (storage.Open(argv[1], 0) != 0)
    {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    TestRecord record = TestRecord::Sample();
    storage << record;
    storage.Close();
    return storage.GetLastResult() < 0 ? 1 : 0;
}
