// Parsing scripts with the shipped grammar: the trees and listings, the grammar's documented
// oddities, the compiler's messages, remembered matches and the nesting bound.
#include "Corpus.h"
#include "ScriptTestSupport.h"

#include <CNode.h>
#include <CNodeBlocks.h>
#include <CNodeTerminal.h>
#include <CParseSession.h>
#include <CPattern.h>
#include <CPatternStruct.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

TEST(Parser, CorpusListingsMatch)
{
    for (const CorpusScript& script : Corpus())
    {
        CCompiler compiler;
        bool compiled = false;
        const std::string listing = CompileListing(compiler, script.source, &compiled);
        EXPECT_TRUE(compiled) << script.source;
        EXPECT_EQ(listing, Listing(script.listing)) << script.source;
    }
}

TEST(Parser, CorpusUsesEveryReferencedRule)
{
    std::set<std::string> used;
    for (const CorpusScript& script : Corpus())
    {
        CParseSession session(script.source);
        const char* end = nullptr;
        CNode* tree = ParseProgram(script.source, &end);
        ASSERT_NE(tree, nullptr) << script.source;
        EXPECT_EQ(*end, '\0') << script.source;
        delete tree;
        for (CPatternType* alternative = TestGrammar()->GetFirstRule(); alternative;
             alternative = alternative->GetNextAlternative())
        {
            if (session.HasMatched(alternative))
                used.insert(alternative->GetName());
        }
    }
    const std::set<std::string> unreferenced = {"Char", "Alpha", "Digit", "DelimiterWithBreak"};
    for (CPatternType* alternative = TestGrammar()->GetFirstRule(); alternative;
         alternative = alternative->GetNextAlternative())
    {
        if (!unreferenced.count(alternative->GetName()))
        {
            EXPECT_TRUE(used.count(alternative->GetName())) << alternative->GetName();
        }
    }
}

TEST(Parser, RememberedMatchesGiveTheSameTrees)
{
    const char* const extra[] = {"x = ((((a+1))*(b)))", "f(g(1,h(2)),(3))", "a = b - c - d - e",
                                 "declare int n,m[4]\nrem step 0\nn = n + 1 * (m[1] - 2)\nif n>=2 then begin\n"
                                 "x = f(n,\"text\",{\"Obj\"}.Pos[2].x)\nend else x = -1.5\nwhile n>0 do n-=1\n"
                                 "{\"Obj\",ISCO_Thing}->Do(n,2)\ny = (a+b)*c/2\nreturn n"};
    std::vector<const char*> sources;
    for (const CorpusScript& script : Corpus())
        sources.push_back(script.source);
    sources.insert(sources.end(), std::begin(extra), std::end(extra));
    for (const char* source : sources)
    {
        const char* plainEnd = nullptr;
        CNode* plain = ParseProgram(source, &plainEnd);
        const char* rememberedEnd = nullptr;
        CNode* remembered = nullptr;
        {
            CParseSession session(source);
            remembered = ParseProgram(source, &rememberedEnd);
        }
        EXPECT_EQ(plainEnd, rememberedEnd) << source;
        EXPECT_EQ(StoredForm(plain), StoredForm(remembered)) << source;
        delete plain;
        delete remembered;
    }
}

TEST(Parser, OdditiesOfTheGrammar)
{
    struct Case
    {
        const char* source;
        bool compiles;
        const char* stoppedAt; // the text left over, or "" when it compiles
    };
    const Case cases[] = {
        // Keywords are prefixes: "returnx" is a return of x, "breakx" a break followed by junk.
        {"returnx", true, ""},
        {"breakx", false, "x"},
        // Identifiers that begin with "end" or "begin" are refused.
        {"ending = 1", false, "ending = 1"},
        {"beginner", false, "beginner"},
        {"endless", false, "endless"},
        // "if", "while", "declare" and "rem" need one blank or TAB after them.
        {"if(a) then b", false, "then b"},
        {"declare\tint\ta", true, ""},
        // Comma lists take no blanks.
        {"f(1,2)", true, ""},
        {"f(1, 2)", false, "(1, 2)"},
        // A list item that does not follow its ',' fails the whole list, here the declaration.
        {"declare int a, b", false, "int a, b"},
        {"f(1,)", false, "(1,)"},
        // A comment ends at ':' and takes no backslash.
        {"rem a comment : x", true, ""},
        {"rem back\\slash", false, "\\slash"},
        // Only blanks and line ends may follow the last statement.
        {"x = 1 \r\n\t \n", true, ""},
        {"  \n x", true, ""},
        {"x = 1 :", false, ":"},
    };
    for (const Case& c : cases)
    {
        CCompiler compiler;
        RecordingSink sink;
        compiler.SetErrorSink(&sink);
        EXPECT_EQ(compiler.Compile(c.source, TestGrammar()), c.compiles) << c.source;
        EXPECT_EQ(compiler.GetRoot() != nullptr, c.compiles) << c.source;
        if (c.compiles)
        {
            EXPECT_TRUE(sink.errors.empty()) << c.source;
        }
        else
        {
            ASSERT_EQ(sink.errors.size(), 2u) << c.source;
            EXPECT_EQ(sink.errors[1], std::string("Error: Compiler: Compiler stopped at '") + c.stoppedAt + "...'\n")
                << c.source;
        }
    }
}

TEST(Parser, TextLeftOverGivesBothMessages)
{
    const std::string tail(100, 'z');
    const std::string source = "x = 1\n(" + tail;
    CCompiler compiler;
    RecordingSink sink;
    compiler.SetErrorSink(&sink);
    bool compiled = true;
    const std::string log = CompileListing(compiler, source.c_str(), &compiled);
    EXPECT_FALSE(compiled);
    EXPECT_EQ(compiler.GetRoot(), nullptr);
    const std::string stopped = "Error: Compiler: Compiler stopped at '" + ("\n(" + tail).substr(1, 62) + "...'\n";
    ASSERT_EQ(sink.errors.size(), 2u);
    EXPECT_EQ(sink.errors[0], "Error: Compiler: Code does not evaluate to Program\n");
    EXPECT_EQ(sink.errors[1], stopped);
    ASSERT_EQ(sink.warnings.size(), 1u);
    EXPECT_EQ(sink.warnings[0].rfind("Compile-Time: ", 0), 0u);
    // The trace file gets the same texts, and no listing.
    EXPECT_EQ(log, "Error: Compiler: Code does not evaluate to Program\n" + stopped);
}

TEST(Parser, EmptyTextKeepsTheProgram)
{
    CCompiler compiler;
    ASSERT_TRUE(compiler.Compile("x = 1", TestGrammar()));
    CNode* root = compiler.GetRoot();
    EXPECT_TRUE(compiler.Compile("", TestGrammar()));
    EXPECT_TRUE(compiler.Compile(nullptr, TestGrammar()));
    EXPECT_EQ(compiler.GetRoot(), root);
    EXPECT_FALSE(compiler.Compile("x = ", TestGrammar()));
    EXPECT_EQ(compiler.GetRoot(), nullptr);
}

TEST(Parser, DeepNestingIsACompilerError)
{
    std::string terms = "x = 1";
    for (int i = 0; i < 10000; ++i)
        terms += "+1";
    std::string blocks;
    for (int i = 0; i < 1000; ++i)
        blocks += "if a then begin\n";
    blocks += "x";
    for (int i = 0; i < 1000; ++i)
        blocks += "\nend";
    std::string parentheses = "x = " + std::string(5000, '(') + "1" + std::string(5000, ')');
    for (const std::string* source : {&terms, &blocks, &parentheses})
    {
        CCompiler compiler;
        RecordingSink sink;
        compiler.SetErrorSink(&sink);
        EXPECT_FALSE(compiler.Compile(source->c_str(), TestGrammar()));
        ASSERT_GE(sink.errors.size(), 2u);
        EXPECT_EQ(sink.errors[0], "Error: Compiler: Code does not evaluate to Program\n");
        EXPECT_EQ(sink.errors[1], "Error: Compiler: Script nested deeper than 3000 levels\n");
    }
    // Moderate nesting still compiles.
    std::string moderate = "x = 1";
    for (int i = 0; i < 200; ++i)
        moderate += "+1";
    CCompiler compiler;
    EXPECT_TRUE(compiler.Compile(moderate.c_str(), TestGrammar()));
}

TEST(Patterns, RepeatsAndListsTable)
{
    CPatternStruct grammar;
    ASSERT_TRUE(grammar.Parse("Many=0:*Item\r\nList=0:#Item\r\nSemi=0:$Item\r\nOne=0:Item\r\n"
                              "!Item=\"no\"\r\nItem>CNodeTerminal=0:[ab\xB0]\r\n"));
    struct Case
    {
        const char* rule;
        const char* text;
        bool matches;
        int consumed;
    };
    const Case cases[] = {
        {"Many", "ab ", true, 2},   {"Many", " ab", false, 0},  {"Many", "nob", false, 0}, {"List", "a,b,a", true, 5},
        {"List", "a,b,", false, 0}, {"List", "a, b", false, 0}, {"Semi", "a;b", true, 3},  {"Semi", "a,b", true, 1},
        {"One", "a", true, 1},      {"One", "no", false, 0},    {"One", "", false, 0},
    };
    for (const Case& c : cases)
    {
        CPatternType* rule = grammar.FindRule(c.rule);
        char text[16];
        std::snprintf(text, sizeof text, "%s", c.text);
        char* at = text;
        CNode* node = nullptr;
        EXPECT_EQ(rule->Match(&at, rule, &node, nullptr, 0), c.matches) << c.rule << " " << c.text;
        EXPECT_EQ(at - text, c.consumed) << c.rule << " " << c.text;
        EXPECT_EQ(node != nullptr, c.matches) << c.rule << " " << c.text;
        delete node;
    }
}

TEST(Patterns, QuickCheckAndEndOfText)
{
    CPatternStruct grammar;
    // The second alternative would match "x", but its literal ")" is nowhere in the text.
    ASSERT_TRUE(grammar.Parse("Top=1:Id \xA7 \")\"\r\nTop=1:Id \xA7\r\nTop=1:Id\r\nId>CNodeTerminal=0:[x\xB0]\r\n"));
    char text[] = "x";
    char* at = text;
    CNode* node = nullptr;
    CPatternType* first = grammar.FindRule("Top");
    EXPECT_FALSE(first->Match(&at, first, &node, nullptr, 0));
    // Optional blanks at the very end are an element left over: the alternative fails too.
    CPatternType* second = first->GetNextOfRule();
    EXPECT_FALSE(second->Match(&at, second, &node, nullptr, 0));
    CPatternType* third = second->GetNextOfRule();
    ASSERT_TRUE(third->Match(&at, third, &node, nullptr, 0));
    // A single item comes back as itself, not in a list.
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetClassId(), 0);
    ASSERT_EQ(node->GetChildCount(), 1);
    EXPECT_EQ(node->GetChild(0)->GetClassId(), 1);
    delete node;
}

TEST(Parser, RememberedMatchesGiveTheSameTreesForALongScript)
{
    // Every kind of statement, many times over, so that the remembered outcomes of one place
    // are read by many others.
    const char* const lines[] = {
        "rem step %d",
        "n = n + %d * (m[1] - 2)",
        "if n>=%d then begin",
        "x = f(n,\"text\",{\"Obj\"}.Pos[2].x)",
        "end else x = -1.5",
        "while n>0 do n-=1",
        "{\"Obj\",ISCO_Thing}->Do(n,2)",
        "y = (a+b)*c/2 - ((d))",
        "function int F%d(int a,String b[3]) begin",
        "return a %% 3 <> 1 and b == \"x\" or true",
        "end",
        "use {\"Other\"} G,H%d",
        "declare bool q%d,r[2]",
        "if q then break",
        "a = 1 : b = g()",
    };
    std::string source;
    for (int i = 0; i < 45; ++i)
    {
        char line[128];
        std::snprintf(line, sizeof line, lines[i % (sizeof lines / sizeof lines[0])], i);
        source += line;
        source += "\n";
    }
    source += "return n";
    const char* plainEnd = nullptr;
    CNode* plain = ParseProgram(source.c_str(), &plainEnd);
    const char* rememberedEnd = nullptr;
    CNode* remembered = nullptr;
    {
        CParseSession session(source.c_str());
        remembered = ParseProgram(source.c_str(), &rememberedEnd);
    }
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(*plainEnd, '\0');
    EXPECT_EQ(plainEnd, rememberedEnd);
    EXPECT_EQ(StoredForm(plain), StoredForm(remembered));
    delete plain;
    delete remembered;
}

TEST(Patterns, ATerminalTakesTheTextsOfItsKeptPieces)
{
    CPatternStruct grammar;
    // A kept literal, blanks, a character that is dropped, a set with the section sign that
    // matches without a character, and a kept run (a bracketed set stands last on its line).
    ASSERT_TRUE(grammar.Parse("Top>CNodeTerminal=0:\"ab\" \xA7 'z' 0:'q\xA7' 0:[cd\xB0"
                              "e]\r\n"));
    for (bool remembered : {false, true})
    {
        char text[] = "ab  zcdee!";
        CParseSession* session = remembered ? new CParseSession(text) : nullptr;
        char* at = text;
        CNode* node = nullptr;
        CPatternType* top = grammar.FindRule("Top");
        ASSERT_TRUE(top->Match(&at, top, &node, nullptr, 0)) << remembered;
        delete session;
        EXPECT_EQ(at - text, 9) << remembered;
        CNodeTerminal* terminal = AsTerminal(node);
        ASSERT_NE(terminal, nullptr) << remembered;
        EXPECT_STREQ(terminal->GetText(), "ab\xA7"
                                          "cdee")
            << remembered;
        EXPECT_EQ(terminal->GetChildCount(), 0) << remembered;
        delete node;
    }
}

TEST(Patterns, RulesAreFoundAgainWhenTheGrammarChanges)
{
    CPatternStruct grammar;
    ASSERT_TRUE(grammar.Parse("A=1:B\r\nB>CNodeTerminal=0:[x\xB0]\r\n"));
    auto matches = [&grammar](const char* source)
    {
        std::string text = source;
        CParseSession session(text.c_str());
        char* at = text.data();
        CNode* node = nullptr;
        CPatternType* rule = grammar.FindRule("A");
        const bool matched = rule->Match(&at, rule, &node, nullptr, 0);
        delete node;
        return matched && !*at;
    };
    EXPECT_TRUE(matches("xx"));
    EXPECT_FALSE(matches("yy"));
    // A load that adds nothing, then one that adds an alternative to the referenced rule.
    EXPECT_FALSE(grammar.Parse("NoEquals\r\n"));
    EXPECT_TRUE(matches("xx"));
    ASSERT_TRUE(grammar.Parse("B>CNodeTerminal=0:[y\xB0]\r\n"));
    EXPECT_TRUE(matches("yy"));
    EXPECT_TRUE(matches("xx"));
}

namespace
{
// Matches the alternative at the start of the source without and with remembered matches,
// expects the same outcome, end and tree of both, and tells whether it matched.
bool MatchesAlikeRemembered(CPatternType* alternative, const char* source)
{
    std::string plainText = source;
    char* plainAt = plainText.data();
    CNode* plain = nullptr;
    const bool plainMatched = alternative->Match(&plainAt, alternative, &plain, nullptr, 0);
    std::string rememberedText = source;
    char* rememberedAt = rememberedText.data();
    CNode* remembered = nullptr;
    bool rememberedMatched = false;
    {
        CParseSession session(rememberedText.c_str());
        rememberedMatched = alternative->Match(&rememberedAt, alternative, &remembered, nullptr, 0);
    }
    EXPECT_EQ(plainMatched, rememberedMatched) << source;
    EXPECT_EQ(plainAt - plainText.data(), rememberedAt - rememberedText.data()) << source;
    EXPECT_EQ(StoredForm(plain), StoredForm(remembered)) << source;
    delete plain;
    delete remembered;
    return plainMatched;
}
} // namespace

TEST(Patterns, TheQuickCheckGivesTheSameWithRememberedMatches)
{
    // Alternatives whose literals are found (or not) in order in the rest of the text, also
    // where the last one found ends the text.
    CPatternStruct grammar;
    ASSERT_TRUE(grammar.Parse("Top=\"(\" 1:Id \")\" \"]\"\r\nTop=1:Id \"(\" 1:Id \")\"\r\nTop=1:Id \xA7 \"]\"\r\n"
                              "Top=1:Id\r\nId>CNodeTerminal=0:[x\xB0]\r\n"));
    const char* const texts[] = {"x", "x]", "x(x)", "x(x", "(x)]", "(x)", "x )]", "x(x)]", "x]]", "(x(x)"};
    for (const char* source : texts)
    {
        for (CPatternType* alternative = grammar.FindRule("Top"); alternative;
             alternative = alternative->GetNextOfRule())
            MatchesAlikeRemembered(alternative, source);
    }
}

TEST(Patterns, ALiteralMatchesOnlyWholeAndMayEndTheText)
{
    CPatternStruct grammar;
    ASSERT_TRUE(
        grammar.Parse("Top=0:\"then\" 0:Id\r\nTop=0:\"then\"\r\nTop=0:\"th\"\r\nId>CNodeTerminal=0:[x\xB0]\r\n"));
    struct Case
    {
        const char* text;
        bool matches;
        int consumed;
    };
    // The text ends inside the literal, right after it, or the literal is the start of a word.
    const Case cases[] = {
        {"thenx", true, 5}, {"then", true, 4}, {"thenthen", true, 4}, {"the", true, 2}, {"th", true, 2},
        {"t", false, 0},    {"tx", false, 0},  {"ahth", false, 0},    {"", false, 0},
    };
    for (bool remembered : {false, true})
    {
        for (const Case& c : cases)
        {
            std::string text = c.text;
            CParseSession* session = remembered ? new CParseSession(text.c_str()) : nullptr;
            char* at = text.data();
            CNode* node = nullptr;
            bool matched = false;
            for (CPatternType* alternative = grammar.FindRule("Top"); alternative && !matched;
                 alternative = alternative->GetNextOfRule())
            {
                at = text.data();
                delete node;
                node = nullptr;
                matched = alternative->Match(&at, alternative, &node, nullptr, 0);
            }
            delete session;
            EXPECT_EQ(matched, c.matches) << c.text << " " << remembered;
            EXPECT_EQ(matched ? at - text.data() : 0, c.consumed) << c.text << " " << remembered;
            delete node;
        }
    }
}

TEST(Patterns, TheQuickCheckGivesTheSameForLiteralsThatOverlapAndRecur)
{
    // Steps tried at every place of the text, whose literals of two characters overlap ("(("
    // in "(((") and recur; the check looks for each after the one before it.
    CPatternStruct grammar;
    ASSERT_TRUE(grammar.Parse("S=0:*Step\r\nStep=1:Id \"((\" 1:Id \"()\"\r\nStep=1:Id \"((\" \"((\"\r\n"
                              "Step=1:Id \"((\"\r\nStep=1:Id\r\nId>CNodeTerminal=0:[x\xB0]\r\n"));
    const char* const texts[] = {"x((x()",     "x(((x()x", "x((x((x()", "x()x((x", "x(((((",
                                 "x((x(()x((", "x((((x((", "x(x((",     "x((x(",   "x()((x()"};
    CPatternType* start = grammar.FindRule("S");
    for (const char* source : texts)
        EXPECT_TRUE(MatchesAlikeRemembered(start, source)) << source;
}

TEST(Patterns, AlternativesThatBeginAlikeGiveTheSameWithRememberedMatches)
{
    // The first three alternatives of Top begin with the same elements, and the third refers to
    // Top itself; each text is matched by the alternative named beside it. The literals that an
    // alternative fails at stand later in the text, so that the walk is what fails.
    CPatternStruct grammar;
    ASSERT_TRUE(grammar.Parse("S=1:Top\r\nTop=1:Item \",\" 1:Item \"!\"\r\nTop=1:Item \",\" 1:Item \"?\"\r\n"
                              "Top=1:Item \",\" 1:Top\r\nTop=1:Item\r\nItem>CNodeTerminal=0:[ab\xB0]\r\n"));
    struct Case
    {
        const char* text;
        bool matches;
        int consumed;
    };
    const Case cases[] = {
        {"a,b!", true, 4},   // the first
        {"a,b?!", true, 4},  // the second, after the first failed at its last element
        {"a,b", true, 3},    // the third, with the fourth inside
        {"a,b,a!", true, 6}, // the third, with the first inside
        {"a;b,!?", true, 1}, // the fourth, after all three failed at ','
        {"a,c!?", true, 1},  // the fourth, after all three failed at the second item
        {"c", false, 0},
    };
    CPatternType* start = grammar.FindRule("S");
    for (const Case& c : cases)
    {
        std::string plainText = c.text;
        char* plainAt = plainText.data();
        CNode* plain = nullptr;
        EXPECT_EQ(start->Match(&plainAt, start, &plain, nullptr, 0), c.matches) << c.text;
        EXPECT_EQ(plainAt - plainText.data(), c.consumed) << c.text;
        std::string rememberedText = c.text;
        char* rememberedAt = rememberedText.data();
        CNode* remembered = nullptr;
        {
            CParseSession session(rememberedText.c_str());
            EXPECT_EQ(start->Match(&rememberedAt, start, &remembered, nullptr, 0), c.matches) << c.text;
        }
        EXPECT_EQ(rememberedAt - rememberedText.data(), c.consumed) << c.text;
        EXPECT_EQ(StoredForm(plain), StoredForm(remembered)) << c.text;
        delete plain;
        delete remembered;
    }
}

TEST(NodeBlocks, BlocksAreKeptApartReusedAndCarvedAgain)
{
    CNodeBlocks blocks;
    // Sizes of each step, the largest pooled one and one beyond it.
    const std::size_t sizes[] = {1, 16, 17, 40, 100, 255, 256, 511, 512, 513, 4096};
    std::vector<std::pair<char*, std::size_t>> taken;
    for (int round = 0; round < 50; ++round)
    {
        for (std::size_t size : sizes)
        {
            char* block = static_cast<char*>(blocks.Take(size));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % CNodeBlocks::Grain, 0u) << size;
            std::memset(block, static_cast<int>(size), size);
            taken.emplace_back(block, size);
        }
    }
    EXPECT_EQ(blocks.GetLive(), taken.size() - 100); // the 100 large ones are the heap's
    // No block overlaps another: each still holds its own bytes.
    for (const auto& [block, size] : taken)
        EXPECT_EQ(static_cast<unsigned char>(block[size - 1]), static_cast<unsigned char>(size)) << size;
    // A block given back is the next of its size.
    char* again = static_cast<char*>(blocks.Take(40));
    blocks.Give(again, 40);
    EXPECT_EQ(blocks.Take(33), again);
    blocks.Give(again, 33);
    const std::size_t chunks = blocks.GetChunks();
    EXPECT_GT(chunks, 1u);
    for (const auto& [block, size] : taken)
        blocks.Give(block, size);
    EXPECT_EQ(blocks.GetLive(), 0u);
    // With none in use the chunks are kept and carved again from their beginnings.
    char* first = static_cast<char*>(blocks.Take(16));
    char* second = static_cast<char*>(blocks.Take(16));
    EXPECT_EQ(second, first + 16);
    blocks.Give(first, 16);
    blocks.Give(second, 16);
    EXPECT_EQ(blocks.GetChunks(), chunks);
}

TEST(NodeBlocks, AHoldKeepsTheBlocksToItsThread)
{
    CNodeBlocks blocks;
    std::atomic<bool> taken{false};
    std::thread other;
    void* mine = nullptr;
    {
        CNodeBlocks::Hold hold(blocks);
        // Holds nest, and the holder takes and gives as before.
        {
            CNodeBlocks::Hold again(blocks);
            mine = blocks.Take(32);
            ASSERT_NE(mine, nullptr);
        }
        other = std::thread(
            [&]
            {
                void* block = blocks.Take(32);
                taken = true;
                blocks.Give(block, 32);
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The other thread waits until the hold ends.
        EXPECT_FALSE(taken.load());
        EXPECT_EQ(blocks.GetLive(), 1u);
    }
    other.join();
    EXPECT_TRUE(taken.load());
    blocks.Give(mine, 32);
    EXPECT_EQ(blocks.GetLive(), 0u);
}
