// guiwriter: compiles a GUI description source into the GUI description file and its text file.
#include "Authoring.h"
#include "GuiSource.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
constexpr const char* Usage = "usage: guiwriter <source> --desc <description out> [--text <text file out>]\n"
                              "       guiwriter --keys\n";
}

// Returns 2 when the arguments are wrong, 1 when reading, compiling or writing fails, and 0 on
// success or after --help and --keys.
int main(int argc, char** argv)
{
    std::string source, desc, text;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            std::printf("%s\nReads a GUI description source ([ObjectGroups], one [name] section per widget,\n"
                        "[@texts] with the UTF-8 texts) and writes the GUI description file (the object's\n"
                        "DescFile) and, when the source has texts, the UTF-16 text file (its TextFile).\n"
                        "A bad line is reported as <file>:<line>: <reason> and nothing is written.\n"
                        "--keys lists the widget keys. See docs/gui-description.md.\n",
                        Usage);
            return 0;
        }
        if (arg == "--keys")
        {
            std::fputs(guiwriter::KeyList().c_str(), stdout);
            return 0;
        }
        // An option needs a value after it: a trailing --desc falls through to the error branch,
        // because its dash also bars it from being the source. The ++i consumes the value, so the
        // loop does not take it for the source. A second plain argument is refused because source
        // is already set.
        if ((arg == "--desc" || arg == "--text") && i + 1 < argc)
            (arg == "--desc" ? desc : text) = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && source.empty())
            source = arg;
        else
        {
            std::fprintf(stderr, "guiwriter: unknown or incomplete argument '%s'\n%s", arg.c_str(), Usage);
            return 2;
        }
    }
    if (source.empty() || desc.empty())
    {
        std::fputs(Usage, stderr);
        return 2;
    }
    std::string input;
    if (!authoring::ReadFile(source, &input))
    {
        std::fprintf(stderr, "%s: cannot be read\n", source.c_str());
        return 1;
    }
    // CompileGui and the check for a missing --text both throw before an output is queued, so a
    // bad source leaves the output paths alone.
    try
    {
        const guiwriter::CompiledGui gui = guiwriter::CompileGui(input, source);
        if (!gui.texts.empty() && text.empty())
            throw authoring::SourceError(source, 0, "the source has [@texts]: name the text file with --text");
        authoring::OutputSet outputs;
        outputs.Add(desc, gui.description);
        // When --text is given, a file is queued even if the source has no texts, so the path does
        // not keep the texts of an earlier run.
        if (!text.empty())
            outputs.Add(text, gui.texts.empty() ? authoring::Utf16Bytes(u"", true) : gui.texts);
        std::string error;
        if (!outputs.Commit(&error))
        {
            std::fprintf(stderr, "guiwriter: %s\n", error.c_str());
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
