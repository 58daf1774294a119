// pcsfwriter: precompiles a script text into the "PCSF" stream that script objects load
// without compiling.
#include "Authoring.h"
#include "PcsfWriter.h"

#include <cstdio>
#include <string>

namespace
{
constexpr const char* Usage = "usage: pcsfwriter <script> --out <precompiled out> [--embedded]\n";
}

// Returns 0 on success or after the help text, 1 when the script cannot be read, compiled or
// written out, and 2 for a bad command line.
int main(int argc, char** argv)
{
    std::string in, out;
    bool embedded = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            std::printf("%s\nCompiles a script text with the script system's compiler and writes the precompiled\n"
                        "stream (\"PCSF\", the text and its syntax tree). A script object whose ScriptFile names\n"
                        "it loads it without compiling; --embedded writes the block of the object's Embedded\n"
                        "attribute instead (the stream's byte count, then the stream). A script that does not\n"
                        "compile is reported as <file>:<line>: <reason> and nothing is written.\n"
                        "See docs/script-language.md.\n",
                        Usage);
            return 0;
        }
        // When --out is the last argument it has no value and falls through to the error branch,
        // since a leading '-' keeps it from being taken as the script. A second script name ends
        // there too, because in is already set.
        if (arg == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (arg == "--embedded")
            embedded = true;
        else if (!arg.empty() && arg[0] != '-' && in.empty())
            in = arg;
        else
        {
            std::fprintf(stderr, "pcsfwriter: unknown or incomplete argument '%s'\n%s", arg.c_str(), Usage);
            return 2;
        }
    }
    if (in.empty() || out.empty())
    {
        std::fputs(Usage, stderr);
        return 2;
    }
    std::string text;
    if (!authoring::ReadFile(in, &text))
    {
        std::fprintf(stderr, "%s: cannot be read\n", in.c_str());
        return 1;
    }
    try
    {
        // A null grammar needs no check here: Precompile throws for it, and the handler below
        // prints the reason. Nothing is added to the output set until compiling has succeeded, so
        // a rejected script never reaches Commit.
        std::vector<unsigned char> stream = pcsfwriter::Precompile(text, in, pcsfwriter::BuiltInGrammar());
        if (embedded)
            stream = pcsfwriter::EmbeddedBlock(stream);
        authoring::OutputSet outputs;
        // The string is built from iterators, not from a C string, so zero bytes in the stream are
        // kept.
        outputs.Add(out, std::string(stream.begin(), stream.end()));
        std::string error;
        if (!outputs.Commit(&error))
        {
            std::fprintf(stderr, "pcsfwriter: %s\n", error.c_str());
            return 1;
        }
    }
    catch (const authoring::SourceError& e)
    {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
