// The standard output of a program with a window. Such a program has no console on Windows, so
// what the engine prints there (the grammar listing of the script system, for one) is seen by
// nobody; here it goes to the file kConsoleFileName in the current folder (a game's base
// folder), made anew by the first print of each run, and never to the terminal.
#pragma once

#include "plat/Export.h"

#include <cstdio>

namespace plat
{
inline constexpr const char* kConsoleFileName = "Console.log";

// The stream to print to; never null (a stream that drops everything when the file cannot be
// made).
PLAT_API std::FILE* ConsoleOutput();
} // namespace plat
