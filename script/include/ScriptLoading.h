// Loading a compiler's program from the two places a script object keeps it: a script file
// (precompiled "PCSF" stream or text) and the embedded block of its "Embedded" attribute, and
// building that block.
#pragma once

#include <plat/WinTypes.h>

#include <string>
#include <vector>

class CCompiler;
class CPatternStruct;

// A file that reads as a precompiled stream is taken as it is; any other (also one that begins
// with "PCSF" but does not read) is compiled as text. True when the compiler holds a program.
bool LoadScriptFile(CCompiler& compiler, const BYTE* data, DWORD size, CPatternStruct* grammar);

// The embedded block: a 32-bit count n, then n stream bytes. A block whose count does not fit
// it, or whose stream does not read, leaves the compiler empty and gives
// "Error loading embedded script in '<object>'" in *message.
bool LoadEmbeddedScript(CCompiler& compiler, const BYTE* block, DWORD blockSize, const char* objectName,
                        std::string* message);

// The compiler's program as an embedded block (n + 4 bytes); empty when it cannot be written.
std::vector<BYTE> MakeEmbeddedBlock(CCompiler& compiler);
