// The authoring programs as a game maker runs them: --help, good sources written, bad ones
// reported as <file>:<line>: <reason> with nothing written and an older output left as it was.
#include "Authoring.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace
{
// Joins the directory in LUDEX_TOOLS, or the working directory when it is unset, with the
// program's name. An empty name gives just the directory and its slash, ready to be put before a
// whole command line.
std::string Tool(const char* name)
{
    const char* dir = std::getenv("LUDEX_TOOLS");
    return std::string(dir ? dir : ".") + "/" + name;
}

// The exit status and what the program wrote to either stream.
int RunTool(const std::string& command, std::string* output)
{
    output->clear();
    // popen hands back standard output only, so the redirection folds the error stream into it and
    // the reports can be checked too.
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    char buffer[512];
    // A line longer than 511 characters arrives in pieces, which the appending joins again.
    while (std::fgets(buffer, sizeof buffer, p))
        *output += buffer;
    const int status = ::pclose(p);
    // A program ended by a signal gives -1, like one that could not be started, so it matches
    // neither the 0 nor the 1 that the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Write(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // tool is run on it.
    std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const std::string& path)
{
    std::string s;
    authoring::ReadFile(path, &s);
    return s;
}

TEST(AuthoringTools, EachAnswersHelp)
{
    for (const char* tool : {"guiwriter", "dgivwriter", "lipsync", "pcsfwriter", "wavwriter"})
    {
        std::string out;
        EXPECT_EQ(RunTool(Tool(tool) + " --help", &out), 0) << tool;
        EXPECT_NE(out.find("usage: "), std::string::npos) << tool << ": " << out;
    }
}

TEST(AuthoringTools, ABadSourceIsReportedByLineAndWritesNothing)
{
    struct Case
    {
        const char* what;
        const char* source;
        std::string text;
        std::string command; // {src} and {out} are replaced
        std::string expect;  // the start of the report
        std::vector<std::string> outputs;
    };
    // The dialog's fourth line leads to a node that is not declared. Its talk.txt is not in the
    // command, as the program names it after the --dialog file. The wave file's report has no line
    // number.
    const Case cases[] = {
        {"gui",
         "bad.gui",
         "[A]\ntype = text\nrect = 1,2\n",
         "guiwriter {src} --desc gui.ini --text gui.txt",
         "bad.gui:3: ",
         {"gui.ini", "gui.txt"}},
        {"dialog",
         "bad.dialog",
         "speaker veyra\nnode A\n type npc\n next Nowhere\n",
         "dgivwriter {src} --dialog talk.dlg --speakers speakers.ini",
         "bad.dialog:4: ",
         {"talk.dlg", "talk.txt", "speakers.ini"}},
        {"script",
         "bad.scr",
         "declare int a\nbegin begin\n",
         "pcsfwriter {src} --out bad.pcs",
         "bad.scr:2: ",
         {"bad.pcs"}},
        {"lip sync",
         "bad.wav",
         "RIFF\x04\x00\x00\x00WAVE",
         "lipsync {src} --out speech.wav",
         "bad.wav: ",
         {"speech.wav"}},
    };
    for (const Case& c : cases)
    {
        Write(c.source, c.text);
        // Filling the outputs beforehand lets one comparison show both that nothing was written
        // and that an older file survives.
        for (const std::string& o : c.outputs)
            Write(o, "older");
        std::string command = c.command;
        // The 5 is the length of {src}, which each command must contain: replace throws when find
        // returns npos.
        command.replace(command.find("{src}"), 5, c.source);
        std::string out;
        EXPECT_EQ(RunTool(Tool("") + command, &out), 1) << c.what << ": " << out;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(out.rfind(c.expect, 0), 0u) << c.what << ": " << out;
        for (const std::string& o : c.outputs)
            EXPECT_EQ(Read(o), "older") << c.what << ": " << o;
    }
}

TEST(AuthoringTools, GoodSourcesAreWrittenAndSpeechGetsItsEnvelope)
{
    std::string out;
    ASSERT_EQ(RunTool(Tool("wavwriter") + " voice.wav --seconds 0.6 --shape 0:0,0.2:1,0.4:1,0.6:0", &out), 0) << out;
    // Without --out the result goes into voice.wav itself, which the dialog below then uses as its
    // speech.
    ASSERT_EQ(RunTool(Tool("lipsync") + " voice.wav --interval 50", &out), 0) << out;
    EXPECT_NE(Read("voice.wav").find("lenv"), std::string::npos);
    Write("good.dialog", "speaker veyra\nspeaker Anna = gloAnnaCH\nnode Hello\n type npc\n speaker Anna\n"
                         " listener veyra\n text Hello.\n speech voice.wav\n");
    ASSERT_EQ(RunTool(Tool("dgivwriter") + " good.dialog --dialog hello.dlg --speakers hello.ini --speech .", &out), 0)
        << out;
    EXPECT_EQ(Read("hello.dlg").substr(0, 4), "DGIV");
    // These two bytes are the byte order mark of little-endian UTF-16.
    EXPECT_EQ(Read("hello.txt").substr(0, 2), "\xFF\xFE");
    // Only Anna, declared with a value, gets a line; veyra has none.
    EXPECT_EQ(Read("hello.ini"), "Anna=gloAnnaCH\n");
    // The speech is copied under the name of its node, Hello, envelope included.
    EXPECT_EQ(Read("Hello.wav"), Read("voice.wav"));
    Write("good.gui", "[Hi]\ntype = text\ntextkey = HI\n[@texts]\nHI = Hi\n");
    ASSERT_EQ(RunTool(Tool("guiwriter") + " good.gui --desc good.ini --text good.txt", &out), 0) << out;
    // The spaces around the equals signs are gone, and the [@texts] section stays out of the
    // description.
    EXPECT_EQ(Read("good.ini"), "[Hi]\ntype=text\ntextkey=HI\n\n");
    Write("good.scr", "declare int a\na = 1\n");
    ASSERT_EQ(RunTool(Tool("pcsfwriter") + " good.scr --out good.pcs", &out), 0) << out;
    EXPECT_EQ(Read("good.pcs").substr(0, 4), "PCSF");
}
} // namespace
