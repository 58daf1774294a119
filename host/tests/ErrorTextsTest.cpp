// The built-in error texts and their replacement from the UTF-16 error-text file.
#include "ErrorTexts.h"

#include "CAktenhof.h"
#include "IAktenhof.h"
#include "PackWriter.h"
#include "ServerModule.h"
#include "SharedClock.h"
#include "plat/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace
{
std::u16string U(const char* text)
{
    return CErrorTexts::FromAnsi(text);
}

// The file's bytes: UTF-16 little-endian.
std::string Bytes(const std::u16string& text)
{
    // Each UTF-16 unit goes out low byte first by masking and shifting, so the result doesn't
    // depend on the byte order of the machine running the test: U+FEFF becomes FF FE and 'A'
    // becomes 41 00.
    std::string out;
    for (char16_t c : text)
    {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// The mark is an ordinary character put in front before the conversion, so a file with empty text
// is still two bytes long.
std::string WithMark(const std::u16string& text)
{
    return Bytes(u"\xFEFF" + text);
}

// Reads from a fresh table, so replacements made in a test's own table can't leak into the
// expected value. The text is copied into the returned string before the temporary table dies. The
// code must be 0 to 21: ForCode gives null for others, and a string can't be built from null.
std::u16string BuiltIn(int code)
{
    return CErrorTexts().ForCode(code);
}

struct Case
{
    const char* name;
    // Raw bytes, not text: they hold zero bytes, so only size() tells where the file ends.
    std::string file;
    std::map<int, std::u16string> replaced; // every other code keeps its built-in text
};

class ErrorTextsReplaceTest : public ::testing::TestWithParam<Case>
{
};
} // namespace

TEST(ErrorTextsTest, BuiltInTableAndBoxText)
{
    const CErrorTexts texts;
    EXPECT_EQ(u"TH", std::u16string(texts.Entry(CErrorTexts::kWindowTitle)));
    EXPECT_EQ(u"TH Error", std::u16string(texts.Entry(CErrorTexts::kErrorBoxTitle)));
    EXPECT_EQ(u"Success", std::u16string(texts.ForCode(0)));
    EXPECT_EQ(u"FileManager init failed (directory file not found)", std::u16string(texts.ForCode(4)));
    EXPECT_EQ(u"RenderEngine init failed (invalid mode / not enough video memory)", std::u16string(texts.ForCode(9)));
    EXPECT_EQ(u"Start object not found", std::u16string(texts.ForCode(21)));
    // Two of the 24 entries are titles, which leaves codes 0 to 21: 22 is the first code without a
    // text, and 24 the first index past the table.
    EXPECT_EQ(nullptr, texts.ForCode(22));
    EXPECT_EQ(nullptr, texts.Entry(24));

    std::u16string box;
    ASSERT_TRUE(texts.BoxText(16, &box));
    EXPECT_EQ(u"Error 16: Runtime system load failed", box);
    for (int code : {22, 23, 1000, -1})
        EXPECT_FALSE(texts.BoxText(code, &box)) << code;
    // Byte 0x80 tells the code page apart from plain widening: Windows-1252 makes it the euro sign
    // U+20AC, while 0xE4 keeps its value as U+00E4.
    EXPECT_EQ(u"\u20AC\u00E4", CErrorTexts::FromAnsi("\x80\xE4"));
    // The literal is split because a hex escape takes every hex digit that follows, so an 'a'
    // right after \xAC would become part of the escape.
    EXPECT_EQ("\xE2\x82\xAC"
              "a",
              CErrorTexts::ToUtf8(u"\u20AC"
                                  "a"));
}

TEST_P(ErrorTextsReplaceTest, LinesReplaceCodeTexts)
{
    const Case& c = GetParam();
    CErrorTexts texts;
    texts.Replace(c.file.data(), c.file.size());
    EXPECT_EQ(u"TH", std::u16string(texts.Entry(0))) << "titles are never replaced";
    EXPECT_EQ(u"TH Error", std::u16string(texts.Entry(1)));
    for (int code = 0; code <= CErrorTexts::kLastCode; ++code)
    {
        const auto it = c.replaced.find(code);
        const std::u16string expected = it != c.replaced.end() ? it->second : BuiltIn(code);
        EXPECT_EQ(expected, std::u16string(texts.ForCode(code))) << "code " << code;
    }
}

// In the long line, 300 characters give 255 for code 0, and two more are dropped at the cut, as
// many as a line end has, so code 1 gets 300 - 255 - 2 = 43. A line end at the very start doesn't
// count as an empty line but stays in the first text. The big-endian case turns only the mark
// round (FE FF), so the mark alone must make the file be refused. The NUL is built with an
// explicit length of 2, since a string made from the bare literal would be empty.
INSTANTIATE_TEST_SUITE_P(
    Files, ErrorTextsReplaceTest,
    ::testing::Values(
        Case{"ThreeLines",
             WithMark(u"Erfolg\r\nCOM kaputt\r\nKein Fenster\r\n"),
             {{0, u"Erfolg"}, {1, u"COM kaputt"}, {2, u"Kein Fenster"}}},
        Case{"LastLineWithoutLineEnd", WithMark(u"A\r\nB"), {{0, u"A"}, {1, u"B"}}},
        Case{"EmptyFirstLineJoinsTheSecond", WithMark(u"\r\nSecond\r\nThird\r\n"), {{0, u"\r\nSecond"}, {1, u"Third"}}},
        Case{"LongLineIsCutAndContinues",
             WithMark(std::u16string(300, u'a') + u"\r\nNext\r\n"),
             {{0, std::u16string(255, u'a')}, {1, std::u16string(43, u'a')}, {2, u"Next"}}},
        Case{"OnlyTwentyTwoLinesAreUsed",
             WithMark(
                 []
                 {
                     std::u16string t;
                     for (int i = 0; i < 30; ++i)
                         t += U(("Line " + std::to_string(i) + "\r\n").c_str());
                     return t;
                 }()),
             []
             {
                 std::map<int, std::u16string> m;
                 for (int i = 0; i < 22; ++i)
                     m[i] = U(("Line " + std::to_string(i)).c_str());
                 return m;
             }()},
        Case{"NoByteOrderMark", Bytes(u"Erfolg\r\n"), {}},
        Case{"BigEndianMark",
             Bytes(u"\xFFFE"
                   u"Erfolg\r\n"),
             {}},
        Case{"EmptyFile", "", {}}, Case{"MarkOnly", WithMark(u""), {}}, Case{"OnlyLineEnds", WithMark(u"\r\n\r\n"), {}},
        Case{"OddByteAtTheEndIsIgnored", WithMark(u"Odd") + "X", {{0, u"Odd"}}},
        Case{"TextEndsAtANul",
             WithMark(u"One\r\nTwo") + std::string("\0\0", 2) + Bytes(u"\r\nThree"),
             {{0, u"One"}, {1, u"Two"}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ErrorTextsTest, ReadThroughTheFileManager)
{
    aktenhof::test::SharedClock clock;
    // The clock is in place before the file manager exists, so the manager's whole life runs on
    // the clock that the test moves later.
    plat::Clock::SetSource(&clock);
    const std::string data = std::string(std::getenv("LUDEX_TEST_WORK")) + "/Data/";
    // Starts from an empty directory, so a pack left by an earlier run can't be read instead of
    // this one.
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    packwriter::CPackWriter pack;
    pack.Add("Ludex\\ErrorMessages.txt", WithMark(u"Alles gut\r\nCOM-Fehler\r\n"));
    std::string error;
    ASSERT_TRUE(pack.Write(data, &error)) << error;

    auto* fm = new aktenhof::CAktenhof(aktenhof::Server());
    ASSERT_EQ(S_OK, fm->Init(FMOP_NORMAL, data.c_str(), (data + "1N.df").c_str(), data.c_str()));
    CErrorTexts texts;
    texts.Load(fm);
    EXPECT_EQ(u"Alles gut", std::u16string(texts.ForCode(0)));
    EXPECT_EQ(u"COM-Fehler", std::u16string(texts.ForCode(1)));
    // The packed file has only two lines, so code 2 must keep its built-in text.
    EXPECT_EQ(BuiltIn(2), std::u16string(texts.ForCode(2)));
    std::u16string box;
    ASSERT_TRUE(texts.BoxText(1, &box));
    EXPECT_EQ(u"Error 1: COM-Fehler", box);

    // The file was closed again: nothing holds the compound file, which gives up its view.
    clock.Sleep(6000);
    fm->CollectGarbage(FALSE);
    EXPECT_EQ(1u, fm->CompoundFileCount());
    EXPECT_FALSE(fm->CompoundFileMapped(1));

    // A second table is needed here, because the first already holds the replaced text for code 0.
    CErrorTexts untouched;
    untouched.Load(nullptr);
    EXPECT_EQ(BuiltIn(0), std::u16string(untouched.ForCode(0)));
    fm->Uninit();
    fm->Release();
    // The source is a pointer to a local of this test, so it has to be taken out before the test
    // ends, and only after the manager has been released.
    plat::Clock::SetSource(nullptr);
    std::filesystem::remove_all(data);
}
