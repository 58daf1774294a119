// The script precompiler's stream loads through the script object's own loading as a program
// that was not compiled again, with the text of its source; a script that does not compile names
// the line from which it does not read.
#include "PcsfWriter.h"

#include "Authoring.h"

#include <CByteStorage.h>
#include <CCompiler.h>
#include <ScriptLoading.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
const char* const Script = "rem The lever's script\n"
                           "declare int count\n"
                           "function void OnMouseUp(String Name,bool bRight)\n"
                           "begin\n"
                           "    count = count + 1\n"
                           "    if count > 2 then\n"
                           "        count = 0\n"
                           "end\n";

std::vector<BYTE> Stream(CCompiler& compiler)
{
    CByteStorage storage;
    storage.OpenWrite();
    EXPECT_TRUE(compiler.Serialize(&storage));
    return storage.GetBytes();
}

TEST(PcsfWriter, TheStreamLoadsWithoutCompilingAndHoldsTheSameProgram)
{
    const std::vector<unsigned char> stream = pcsfwriter::Precompile(Script, "lever.scr", pcsfwriter::BuiltInGrammar());
    ASSERT_GE(stream.size(), 4u);
    EXPECT_EQ(std::memcmp(stream.data(), "PCSF", 4), 0);
    // Without a grammar only a precompiled stream can load.
    CCompiler loaded;
    ASSERT_TRUE(LoadScriptFile(loaded, stream.data(), static_cast<DWORD>(stream.size()), nullptr));
    ASSERT_NE(loaded.GetRoot(), nullptr);
    EXPECT_STREQ(loaded.GetSource(), Script);
    // The same tree as the text compiled here.
    CCompiler compiled;
    compiled.SetSource(Script);
    ASSERT_TRUE(compiled.Compile(Script, pcsfwriter::BuiltInGrammar()));
    EXPECT_EQ(Stream(loaded), Stream(compiled));
    // The embedded block: the count, then the stream.
    const std::vector<unsigned char> block = pcsfwriter::EmbeddedBlock(stream);
    ASSERT_EQ(block.size(), stream.size() + 4);
    CCompiler embedded;
    std::string message;
    EXPECT_TRUE(LoadEmbeddedScript(embedded, block.data(), static_cast<DWORD>(block.size()), "lever", &message));
    EXPECT_STREQ(embedded.GetSource(), Script);
}

TEST(PcsfWriter, AScriptThatDoesNotCompileNamesItsLine)
{
    const struct
    {
        const char* what;
        const char* text;
        int line;
    } cases[] = {
        {"an unfinished condition",
         "declare int a\nfunction void F()\nbegin\n  a = 1\nend\n\nfunction void G()\nbegin\n  if a ==\nend\n", 7},
        {"a stray word on the first line", "begin begin\n", 1},
        {"a function without its end", "declare int a\n\nfunction void F()\nbegin\n  a = 2\n", 3},
    };
    for (const auto& c : cases)
    {
        try
        {
            pcsfwriter::Precompile(c.text, "bad.scr", pcsfwriter::BuiltInGrammar());
            ADD_FAILURE() << c.what << ": compiled";
        }
        catch (const authoring::SourceError& e)
        {
            EXPECT_EQ(e.line, c.line) << c.what << ": " << e.what();
        }
    }
}
} // namespace
