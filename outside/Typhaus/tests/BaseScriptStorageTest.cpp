/*
 * Writes base scripts to files and compiles them through a CLocalStorage, so that reading and
 * parsing are tested together. The cases share one table, and the checks at the end rely on the
 * later cases leaving the first script's types in place.
 */
#include "CDatatypeCompiler.h"
#include "CDatatypeManager.h"
#include "CLocalStorage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{
std::string WriteScript(const char* name, const std::string& text)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the storage opens it.
    std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
    return name;
}

TEST(BaseScriptStorage, TheCompilerReadsTheWholeScriptFromAStorage)
{
    CTypeTable table;
    CDatatypeManager manager(table);
    CDatatypeCompiler compiler(table);
    // Long enough to need several buffer fills, ending without a newline.
    std::string text = "record Pair\n    int a\n    float b\nend\n";
    for (int i = 0; i < 3000; ++i)
        text +=
            "enum eGen" + std::to_string(i) + "\n    GEN_" + std::to_string(i) + " = " + std::to_string(i) + "\nend\n";
    text += "function int Last(Pair& p)";

    struct Case
    {
        const char* file;
        std::string text;
        int loading;
        int expected;
    };
    const Case cases[] = {
        {"BaseScr.pcs", text, 1, 1},
        {"Empty.pcs", "", 1, 1},
        {"Faulty.pcs", "record\n", 1, 0},
        {"Writing.pcs", "", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        CLocalStorage storage;
        ASSERT_EQ(storage.Open(WriteScript(c.file, c.text).c_str(), c.loading), S_OK);
        EXPECT_EQ(compiler.CompileBaseScript(&storage), c.expected);
        storage.Close();
    }
    // Ids are given in order of declaration, so the last enum lies 2999 above the first only if
    // none was lost.
    EXPECT_EQ(manager.GetTypeId("eGen2999"), manager.GetTypeId("eGen0") + 2999);
    EXPECT_NE(manager.FindFunction("Last"), nullptr);
    DWORD size = 0;
    ASSERT_TRUE(manager.GetTypeInfo(manager.GetTypeId("Pair"), nullptr, &size, nullptr, nullptr));
    EXPECT_EQ(size, 8u);
}
} // namespace
