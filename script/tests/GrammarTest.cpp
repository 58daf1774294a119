// The grammar resource and its notation.
#include "ScriptTestSupport.h"

#include <CNode.h>
#include <CPattern.h>
#include <CPatternStruct.h>
#include <plat/Resource.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
std::string SourceFile(const char* relative)
{
    const char* root = std::getenv("LUDEX_SOURCE_DIR");
    return ReadWholeFile((std::string(root ? root : ".") + "/" + relative).c_str());
}

// "kind:slot:text" for each element, with the repeat mode of references after a '/'.
std::vector<std::string> Describe(const CPatternType* alternative)
{
    std::vector<std::string> words;
    for (const CPattern* element = alternative->GetElements(); element; element = element->GetNext())
    {
        std::string word =
            std::to_string(element->GetKind()) + ":" + std::to_string(element->GetSlot()) + ":" + element->GetText();
        if (element->GetKind() == PATTERN_SUBTYPE)
            word += "/" + std::to_string(element->GetRepeat());
        words.push_back(word);
    }
    return words;
}
} // namespace

TEST(GrammarResource, IsTheShippedTextByteForByte)
{
    const plat::Resource::Block block = plat::Resource::Find(nullptr, "ResourceStorage", plat::MakeIntResource(101));
    ASSERT_NE(block.data, nullptr);
    const std::string resource(reinterpret_cast<const char*>(block.data), block.size);
    EXPECT_EQ(resource, SourceFile("script/grammar/Script.ld"));

    // 142 lines, each ended by CR LF, with the Windows-1252 signs of the notation.
    size_t lines = 0;
    for (size_t at = resource.find("\r\n"); at != std::string::npos; at = resource.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 142u);
    EXPECT_EQ(resource.substr(resource.size() - 2), "\r\n");
    EXPECT_NE(resource.find("Block=\"begin\" \xA7 \"end\"\r\n"), std::string::npos);
    EXPECT_NE(resource.find("VarSel='.' \xA7 1:VarMember \r\n"), std::string::npos);
}

TEST(GrammarResource, LoadsEveryLineAsOneAlternative)
{
    CPatternStruct* grammar = TestGrammar();
    int alternatives = 0;
    for (CPatternType* alternative = grammar->GetFirstRule(); alternative;
         alternative = alternative->GetNextAlternative())
        ++alternatives;
    EXPECT_EQ(alternatives, 110);

    CPatternType* program = grammar->FindRule("Program");
    ASSERT_EQ(program, grammar->GetFirstRule());
    EXPECT_STREQ(program->GetClassName(), "CNodeProgram");
    CPatternType* ident = grammar->FindRule("Ident");
    ASSERT_NE(ident, nullptr);
    EXPECT_TRUE(ident->IsExclusion());
    EXPECT_TRUE(ident->GetNextOfRule()->IsExclusion());
    EXPECT_FALSE(ident->GetNextOfRule()->GetNextOfRule()->IsExclusion());
    EXPECT_EQ(grammar->FindRule("ident"), nullptr);
    EXPECT_EQ(grammar->FindRule("Nothing"), nullptr);

    // The string set holds the escaped characters, the quotes and the signs as plain bytes.
    const CPatternType* string = grammar->FindRule("String");
    ASSERT_NE(string, nullptr);
    const std::string set = string->GetElements()->GetText();
    EXPECT_EQ(set.rfind("[ =\t'^()[]{}!$%&/,,.:;-+*#?<>\xB4`~|", 0), 0u) << set;
    EXPECT_EQ(set.back(), '\xB0');
}

TEST(GrammarNotation, WordsBecomeElements)
{
    struct Case
    {
        const char* line;
        const char* name;
        const char* className;
        bool exclusion;
        std::vector<std::string> elements;
    };
    const Case cases[] = {
        {"A>CNodeX=1:B \xA7 0:*C #D $E", "A", "CNodeX", false, {"2:1:B/0", "5:-1:", "2:0:C/1", "2:-1:D/2", "2:-1:E/3"}},
        {"!A=\"end\"", "A", "", true, {"4:-1:end"}},
        {"A=0:'+-' '\\22' \"\\5b x\"", "A", "", false, {"3:0:+-", "3:-1:\"", "4:-1:[ x"}},
        // Inside brackets blanks and quotes are plain, an escaped ']' does not end the word.
        {"A=0:[a'\" b\\5d\xB0\\09]", "A", "", false, {"6:0:[a'\" b]\xB0\t"}},
        // Quotes protect the blank and the '='; "\\" is one backslash.
        {"A=\"a b\" '=\\\\'", "A", "", false, {"4:-1:a b", "3:-1:=\\"}},
        // A trailing blank adds nothing; a word of no kind is a pattern that matches nothing.
        {"A\tB=12:X ?y ", "A B", "", false, {"2:12:X/0", "0:-1:?y"}},
    };
    for (const Case& c : cases)
    {
        CPatternStruct grammar;
        ASSERT_TRUE(grammar.Parse(c.line)) << c.line;
        const CPatternType* alternative = grammar.GetFirstRule();
        ASSERT_NE(alternative, nullptr);
        EXPECT_STREQ(alternative->GetName(), c.name) << c.line;
        EXPECT_STREQ(alternative->GetClassName(), c.className) << c.line;
        EXPECT_EQ(alternative->IsExclusion(), c.exclusion) << c.line;
        EXPECT_EQ(Describe(alternative), c.elements) << c.line;
    }
}

TEST(GrammarNotation, RunSetsSplitAtTheDegreeSign)
{
    CPatternStruct grammar;
    ASSERT_TRUE(grammar.Parse("Id>CNodeTerminal=0:[ab\xB0"
                              "09]"));
    char text[] = "ba0a8-";
    char* at = text;
    CNode* node = nullptr;
    EXPECT_TRUE(grammar.GetFirstRule()->Match(&at, nullptr, &node, nullptr, 0));
    EXPECT_EQ(at, text + 4); // '8' is in neither set
    delete node;
    char digitFirst[] = "0a";
    at = digitFirst;
    EXPECT_FALSE(grammar.GetFirstRule()->Match(&at, nullptr, &node, nullptr, 0));
    EXPECT_EQ(at, digitFirst);
    EXPECT_EQ(node, nullptr);
}

TEST(GrammarNotation, BadLinesStopTheLoadAndKeepWhatWasBuilt)
{
    const char* const bad[] = {"A=\"x\"\r\nNoEquals\r\n", "A=\"x\"\r\nB=\r\n", "A=\"x\"\r\n=\"y\"\r\n",
                               "A=\"x\"\r\nB=\"\\5d\xB0"
                               "\"\r\nC=1:" /* ok so far */};
    for (int i = 0; i < 3; ++i)
    {
        CPatternStruct grammar;
        EXPECT_FALSE(grammar.Parse(bad[i])) << i;
        ASSERT_NE(grammar.FindRule("A"), nullptr) << i;
        EXPECT_EQ(grammar.GetFirstRule()->GetNextAlternative(), nullptr) << i;
    }
    // Blank lines give nothing; only a text that begins with a line end gives one empty line.
    CPatternStruct grammar;
    ASSERT_TRUE(grammar.Parse("\r\n\r\nA=\"x\"\r\n\r\n\r\nB=\"y\""));
    CPatternType* first = grammar.GetFirstRule();
    EXPECT_STREQ(first->GetName(), "");
    EXPECT_EQ(first->GetElements(), nullptr);
    EXPECT_STREQ(first->GetNextAlternative()->GetName(), "A");
    EXPECT_STREQ(first->GetNextAlternative()->GetNextAlternative()->GetName(), "B");
    // A line longer than the loader's buffer is refused rather than cut.
    CPatternStruct longLine;
    EXPECT_FALSE(longLine.Parse(("A=\"" + std::string(600, 'x') + "\"").c_str()));
}
