// dgivwriter: compiles a dialog description into the dialog file, its text file, the speaker
// table entries and the speech files named after their nodes.
#include "Authoring.h"
#include "DialogSource.h"

#include <cstdio>
#include <string>

namespace
{
constexpr const char* Usage =
    "usage: dgivwriter <source> --dialog <dialog out> [--speakers <DialogSpeakers.ini out>] [--speech <folder>]\n";

// Looks at the form only: the tag in bytes 0 to 3 and the kind in bytes 8 to 11. The chunk size
// between them is not compared. The length test has to come first, because compare throws when its
// start lies behind the end of the string.
bool IsWave(const std::string& bytes)
{
    return bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WAVE") == 0;
}
} // namespace

int main(int argc, char** argv)
{
    std::string source, dialog, speakers, speech;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            std::printf("%s\nReads a dialog description (speakers, then nodes with their type, speaker and\n"
                        "listener, texts, speech and successors) and writes the dialog file, its UTF-16\n"
                        "text file beside it (the dialog file's name with \"txt\" for its last three\n"
                        "letters), with --speakers the speaker table lines name=object, and with --speech\n"
                        "each node's speech WAVE as <folder>/<node>.wav. A bad line is reported as\n"
                        "<file>:<line>: <reason> and nothing is written. See docs/dialog-description.md.\n",
                        Usage);
            return 0;
        }
        // An option that stands last has no value, fails this test and, as it begins with '-',
        // ends in the error branch. So does a second source name. An option given twice keeps its
        // later value.
        if ((arg == "--dialog" || arg == "--speakers" || arg == "--speech") && i + 1 < argc)
            (arg == "--dialog" ? dialog : arg == "--speakers" ? speakers : speech) = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && source.empty())
            source = arg;
        else
        {
            std::fprintf(stderr, "dgivwriter: unknown or incomplete argument '%s'\n%s", arg.c_str(), Usage);
            return 2;
        }
    }
    if (source.empty() || dialog.empty())
    {
        std::fputs(Usage, stderr);
        return 2;
    }
    // "talk.dlg" has 8 characters and its dot at 4, which leaves the required 4 for the dot and
    // three letters. The search for '/' refuses "a.b/c", where the last dot belongs to a folder.
    const std::size_t dot = dialog.rfind('.');
    if (dot == std::string::npos || dialog.size() - dot != 4 || dialog.compare(dot + 1, 3, "txt") == 0 ||
        dialog.find('/', dot) != std::string::npos)
    {
        std::fprintf(stderr, "dgivwriter: the dialog file needs a three-letter extension other than txt (its text "
                             "file takes \"txt\")\n");
        return 2;
    }
    std::string input;
    if (!authoring::ReadFile(source, &input))
    {
        std::fprintf(stderr, "%s: cannot be read\n", source.c_str());
        return 1;
    }
    try
    {
        const dgivwriter::CompiledDialog compiled = dgivwriter::CompileDialog(input, source);
        // Outputs are only gathered here. Commit comes after every speech file has been read and
        // checked, so an exception thrown before it skips the commit.
        authoring::OutputSet outputs;
        const std::vector<std::uint8_t> bytes = dgivwriter::WriteDialog(compiled.dialog);
        outputs.Add(dialog, std::string(bytes.begin(), bytes.end()));
        // The substring keeps the dot: "talk.dlg" gives "talk.txt".
        outputs.Add(dialog.substr(0, dot + 1) + "txt", compiled.texts);
        if (!speakers.empty())
            outputs.Add(speakers, compiled.speakerEntries);
        if (!compiled.speech.empty() && speech.empty())
            throw authoring::SourceError(source, 0, "the dialog has speech: name its folder with --speech");
        for (const auto& [node, wave] : compiled.speech)
        {
            // The path is taken from the description's folder, not from the working directory.
            const std::string path = authoring::Join(authoring::FolderOf(source), wave);
            std::string data;
            if (!authoring::ReadFile(path, &data))
                throw authoring::SourceError(source, 0,
                                             "the speech of node \"" + node + "\", " + path + ", cannot be read");
            if (!IsWave(data))
                throw authoring::SourceError(source, 0,
                                             "the speech of node \"" + node + "\", " + path + ", is no RIFF WAVE file");
            // The file is named after the node, whatever the source WAVE was called.
            outputs.Add(authoring::Join(speech, node + ".wav"), data);
        }
        std::string error;
        if (!outputs.Commit(&error))
        {
            std::fprintf(stderr, "dgivwriter: %s\n", error.c_str());
            return 1;
        }
    }
    catch (const authoring::SourceError& e)
    {
        // Exit code 1 stands for a failed source or output, 2 for a wrong command line.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
