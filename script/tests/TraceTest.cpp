// The trace file stays within its limit in a long run: when it grows past the limit it is kept as
// the older file and a new one goes on, with every line whole and unchanged.
#include "CScriptTrace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace
{
std::string Contents(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct TraceLimit
{
    explicit TraceLimit(long bytes) { CScriptTrace::SetLimit(bytes); }
    ~TraceLimit()
    {
        CScriptTrace::Close();
        CScriptTrace::SetLimit(CScriptTrace::DefaultLimit);
    }
};
} // namespace

TEST(ScriptTrace, AFullFileIsTurnedOverAndTheLinesGoOnInANewOne)
{
    fs::remove("Trace.log");
    fs::remove("Trace.log.1");
    TraceLimit limit(100);
    ASSERT_TRUE(CScriptTrace::Open("Trace.log"));
    // 24 bytes a line: the fifth line passes 100 bytes, which turns the file over after it.
    for (int i = 0; i < 4; ++i)
        CScriptTrace::Printf("RUN: CNodeStatement %03d\n", i);
    CScriptTrace::Flush();
    EXPECT_EQ(fs::file_size("Trace.log"), 96u);
    EXPECT_FALSE(fs::exists("Trace.log.1"));
    CScriptTrace::Write("RUN: CNodeStatement 004\n");
    EXPECT_EQ(fs::file_size("Trace.log.1"), 120u);
    CScriptTrace::Printf("%s%s", CScriptTrace::Indent(2), "RUN: CNodeSCO\n");
    CScriptTrace::Flush();
    EXPECT_EQ(Contents("Trace.log"), "\t\tRUN: CNodeSCO\n");
    // Six more lines: the file turns over once more, the oldest lines go.
    for (int i = 5; i < 11; ++i)
        CScriptTrace::Printf("RUN: CNodeStatement %03d\n", i);
    CScriptTrace::Flush();
    std::string older;
    for (int i = 5; i < 9; ++i)
        older += "RUN: CNodeStatement 00" + std::to_string(i) + "\n";
    EXPECT_EQ(Contents("Trace.log.1"), "\t\tRUN: CNodeSCO\n" + older);
    EXPECT_EQ(Contents("Trace.log"), "RUN: CNodeStatement 009\nRUN: CNodeStatement 010\n");
}

TEST(ScriptTrace, WithoutALimitTheFileGrows)
{
    fs::remove("Trace.log");
    fs::remove("Trace.log.1");
    TraceLimit limit(0);
    ASSERT_TRUE(CScriptTrace::Open("Trace.log"));
    for (int i = 0; i < 100; ++i)
        CScriptTrace::Write("RUN: CNodeStatement 000\n");
    CScriptTrace::Flush();
    EXPECT_EQ(fs::file_size("Trace.log"), 2400u);
    EXPECT_FALSE(fs::exists("Trace.log.1"));
}
