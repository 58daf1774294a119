// The script precompiler: a script text compiled with the script system's own compiler and
// grammar into the precompiled "PCSF" stream, which a script object loads without compiling.
#pragma once

#include <string>
#include <vector>

class CPatternStruct;

namespace pcsfwriter
{
// The "PCSF" stream of a script text (holding the text itself); throws authoring::SourceError
// with the line from which the text no longer reads as a program.
std::vector<unsigned char> Precompile(const std::string& source, const std::string& fileName, CPatternStruct* grammar);

// The stream as the block of a script object's "Embedded" attribute: its byte count, then it.
std::vector<unsigned char> EmbeddedBlock(const std::vector<unsigned char>& stream);

// The grammar the script plug-in carries (the resource of the program that links it).
CPatternStruct* BuiltInGrammar();
} // namespace pcsfwriter
