// Input recordings: the lines of the file, and the input handler playing one in place of the
// devices and writing one of what was played.
#include "CInputRecording.h"
#include "IEingabor.h"

#include <plat/Clock.h>
#include <plat/Module.h>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// For text that has to be valid: a parse failure fails the calling test and shows the reason.
std::vector<SRecordedEvent> Parsed(const std::string& text, std::string* error = nullptr)
{
    std::vector<SRecordedEvent> events;
    std::string reason;
    EXPECT_TRUE(CInputRecording::Parse(text, "walk.txt", &events, &reason)) << reason;
    if (error)
        *error = reason;
    return events;
}

// The cases cover both letter cases, a key name with a space, trailing blanks, a hexadecimal code
// and negative values. Each event is then formatted and parsed again, to show that the two
// directions agree.
TEST(InputRecordingFile, EachLineIsOneEventWithItsStampDeviceAndValues)
{
    struct
    {
        const char* line;
        SInputEvent event;
    } const cases[] = {
        {"0 key down W", {INPUTKIND_KEY, INPUTSUB_KEYDOWN, 0x11, 0, 0}},
        {"40 key up w", {INPUTKIND_KEY, INPUTSUB_KEYUP, 0x11, 0, 0}},
        {"40 key down Left Shift", {INPUTKIND_KEY, INPUTSUB_KEYDOWN, 0x2A, 0, 0}},
        {"41 KEY DOWN Up   ", {INPUTKIND_KEY, INPUTSUB_KEYDOWN, 0xC8, 0, 0}},
        {"50 key down 0x9d", {INPUTKIND_KEY, INPUTSUB_KEYDOWN, 0x9D, 0, 0}},
        {"60 mouse move -12 7", {INPUTKIND_MOUSE, INPUTSUB_MOVE, DWORD(-12), 7, 0}},
        {"70 mouse left down 320 240", {INPUTKIND_MOUSE, INPUTSUB_LEFTDOWN, 320, 240, 0}},
        {"70 mouse left up 320 240", {INPUTKIND_MOUSE, INPUTSUB_LEFTUP, 320, 240, 0}},
        {"80 mouse right down 1 2", {INPUTKIND_MOUSE, INPUTSUB_RIGHTDOWN, 1, 2, 0}},
        {"80 mouse right up 1 2", {INPUTKIND_MOUSE, INPUTSUB_RIGHTUP, 1, 2, 0}},
        {"90 mouse middle down 5 6", {INPUTKIND_MOUSE, INPUTSUB_MIDDLEDOWN, 5, 6, 0}},
        {"90 mouse middle up 5 6", {INPUTKIND_MOUSE, INPUTSUB_MIDDLEUP, 5, 6, 0}},
        {"100 mouse wheel -1", {INPUTKIND_MOUSE, INPUTSUB_WHEEL, DWORD(-1), 0, 0}},
    };
    // A comment line and a blank line come first, and each case gets a trailing comment and a
    // Windows line end, so all that Parse strips is tested along with the values.
    std::string text = "# a walk\n\n";
    for (const auto& c : cases)
        text += std::string(c.line) + "  # comment\r\n";
    const std::vector<SRecordedEvent> events = Parsed(text);
    ASSERT_EQ(events.size(), std::size(cases));
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE(cases[i].line);
        // stoul reads the number at the start of the line and stops at the blank, so the line
        // itself supplies the expected stamp.
        EXPECT_EQ(events[i].stamp, DWORD(std::stoul(cases[i].line)));
        EXPECT_EQ(events[i].event.kind, cases[i].event.kind);
        EXPECT_EQ(events[i].event.sub, cases[i].event.sub);
        EXPECT_EQ(events[i].event.data1, cases[i].event.data1);
        EXPECT_EQ(events[i].event.data2, cases[i].event.data2);
        // Written back, the line reads as the same event.
        const std::vector<SRecordedEvent> again = Parsed(CInputRecording::Format(events[i]));
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].stamp, events[i].stamp);
        EXPECT_EQ(again[0].event.sub, events[i].event.sub);
        EXPECT_EQ(again[0].event.data1, events[i].event.data1);
        EXPECT_EQ(again[0].event.data2, events[i].event.data2);
    }
    // The round trip alone would not notice a change of spelling, so two lines are compared as
    // text.
    EXPECT_EQ(CInputRecording::Format(events[2]), "40 key down Left Shift");
    EXPECT_EQ(CInputRecording::Format(events[5]), "60 mouse move -12 7");
}

TEST(InputRecordingFile, ABadLineIsNamedWithItsNumberAndReason)
{
    struct
    {
        const char* text;
        const char* error;
    } const cases[] = {
        {"0 key down W\nsoon key up W\n", "walk.txt:2: \"soon\" is no time in milliseconds"},
        {"-5 key down W\n", "walk.txt:1: \"-5\" is no time in milliseconds"},
        {"100 key down W\n\n50 key up W\n", "walk.txt:3: the time 50 is earlier than the line before (100)"},
        {"0 key press W\n", "walk.txt:1: a key goes \"down\" or \"up\", not \"press\""},
        {"0 key down\n", "walk.txt:1: the key's name is missing"},
        {"0 key down Hyper\n", "walk.txt:1: \"Hyper\" is no key"},
        {"0 key down 0x1FF\n", "walk.txt:1: \"0x1FF\" is no key"},
        {"0 pad down A\n", "walk.txt:1: \"pad\" is neither \"key\" nor \"mouse\""},
        {"0 mouse move 3\n", "walk.txt:1: a mouse move takes two whole numbers, its x and y motion"},
        {"0 mouse move 3 4.5\n", "walk.txt:1: a mouse move takes two whole numbers, its x and y motion"},
        {"0 mouse wheel\n", "walk.txt:1: a mouse wheel takes one whole number, its turn"},
        {"0 mouse left click 1 2\n",
         "walk.txt:1: a mouse button takes \"down\" or \"up\" and the pointer's x and y: \"mouse left down 320 240\""},
        {"0 mouse left down x 2\n", "walk.txt:1: the pointer's x and y are whole numbers"},
        {"0 mouse fly\n",
         "walk.txt:1: the mouse does \"move\", \"wheel\", \"left\", \"right\" or \"middle\", not \"fly\""},
        {"0\n", "walk.txt:1: an event needs a device and what it did: \"key down W\", \"mouse move 4 -2\""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Starts with one placeholder event: if a failed parse cleared the list or added the good
        // lines before the bad one, the size would no longer be 1.
        std::vector<SRecordedEvent> events{SRecordedEvent{}};
        std::string error;
        EXPECT_FALSE(CInputRecording::Parse(c.text, "walk.txt", &events, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(events.size(), 1u) << "a bad file gives no events";
    }
    std::string error;
    EXPECT_FALSE(CInputRecording::Read("no/such/recording.txt", nullptr, &error));
    // Checks only the beginning of the message, because the system's own error text follows it.
    EXPECT_EQ(error.rfind("no/such/recording.txt: cannot be read", 0), 0u) << error;
}

// The input handler as the host binds it, with a recording to play or to write.
class InputRecordingTest : public ::testing::Test
{
protected:
    // Leaves Init to the tests, because Init reads the environment variables and each test has to
    // set its own first.
    void SetUp() override
    {
        plat::Clock::SetSource(&m_clock);
        const std::string path = std::string(std::getenv("LUDEX_GAME_DIR")) + "/Eingabor.dll";
        m_module = plat::Module::Load(path.c_str());
        ASSERT_NE(m_module, nullptr) << plat::Module::LastErrorText();
        const auto get = plat::Module::Function<GetEingaborFn>(m_module, "GetEingabor");
        ASSERT_NE(get, nullptr);
        m_input = get();
    }
    // The environment belongs to the whole process, so a variable left set would reach the Init of
    // a later test.
    void TearDown() override
    {
        unsetenv("LUDEX_INPUT_PLAY");
        unsetenv("LUDEX_INPUT_RECORD");
        if (m_module)
            plat::Module::Free(m_module);
        plat::Clock::SetSource(nullptr);
    }
    std::vector<SInputEvent> Frame(DWORD time)
    {
        DWORD count = 99;
        const SInputEvent* events = m_input->GetEvents(time, &count);
        return std::vector<SInputEvent>(events, events + count);
    }
    static void PushKey(SDL_Scancode code, bool down)
    {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.scancode = code;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    plat::ManualClock m_clock{5000};
    HMODULE m_module = nullptr;
    IEingabor* m_input = nullptr;
};

// An event is handed out by the first frame whose time since the start has reached its stamp. With
// the start at 1000, the move stamped 30 waits through the frame at 1020 (20) and comes at 1040
// (40).
TEST_F(InputRecordingTest, APlayedRecordingHandsEachEventToTheFrameItsStampFallsIn)
{
    std::ofstream("play.txt")
        << "0 key down W\n30 mouse move 4 -2\n45 key up W\n45 key down Left Shift\n200 mouse wheel 1\n";
    setenv("LUDEX_INPUT_PLAY", "play.txt", 1);
    ASSERT_EQ(m_input->Init(nullptr, nullptr, 0), S_OK);
    // The devices are not read while a recording plays, and losing the focus changes nothing.
    PushKey(SDL_SCANCODE_A, true);
    m_input->SetFocus(false);
    EXPECT_TRUE(m_input->GetInputState());
    // Frames at game times 1000, 1020, 1040, 1060: stamps count from the first frame.
    const std::vector<SInputEvent> first = Frame(1000);
    // Just the recorded W arrives; the A pushed to the devices is missing.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].sub, DWORD(INPUTSUB_KEYDOWN));
    EXPECT_EQ(first[0].data1, 0x11u);
    EXPECT_EQ(first[0].time, 5000u);
    EXPECT_TRUE(Frame(1020).empty());
    // Brings the clock to 5040, level with the 40 ms of game time that the next frame reaches.
    m_clock.Advance(40);
    const std::vector<SInputEvent> third = Frame(1040);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(LONG(third[0].data2), -2);
    // Stamped 30 in the frame at 40: 10 ms before the clock's present.
    EXPECT_EQ(third[0].time, 5030u);
    EXPECT_EQ(Frame(1040).size(), 1u) << "the same frame again gives the same events";
    // 60 ms since the start passes both events stamped 45, and they come in the order of the file.
    const std::vector<SInputEvent> fourth = Frame(1060);
    ASSERT_EQ(fourth.size(), 2u);
    EXPECT_EQ(fourth[0].sub, DWORD(INPUTSUB_KEYUP));
    EXPECT_EQ(fourth[1].data1, 0x2Au);
    // At 180 ms the wheel's stamp of 200 is still ahead. The next frame jumps to 500 and still
    // delivers it: a late event is not dropped.
    EXPECT_TRUE(Frame(1180).empty());
    ASSERT_EQ(Frame(1500).size(), 1u);
    EXPECT_TRUE(Frame(1520).empty()) << "the recording is over";
}

// A recording that cannot be used makes Init fail with a negative result instead of falling back
// to the devices. The reason goes to standard error with file and line, which is why that stream
// is captured.
TEST_F(InputRecordingTest, ABadRecordingFailsTheInitAndSaysWhere)
{
    std::ofstream("bad.txt") << "0 key down W\n10 key sideways W\n";
    setenv("LUDEX_INPUT_PLAY", "bad.txt", 1);
    testing::internal::CaptureStderr();
    EXPECT_LT(m_input->Init(nullptr, nullptr, 0), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("bad.txt:2: a key goes \"down\" or \"up\""),
              std::string::npos);
    // A file that is absent counts as a failure too.
    setenv("LUDEX_INPUT_PLAY", "missing.txt", 1);
    EXPECT_LT(m_input->Init(nullptr, nullptr, 0), 0);
}

// Records two frames, checks the stamps, then plays the file on the same handler. A stamp is the
// frame's time since the start less the event's age: the second pair is 15 ms old in the frame at
// 40, so it gets 25.
TEST_F(InputRecordingTest, WhatIsPlayedIsRecordedAndPlaysBackInTheSameFrames)
{
    // Removes the file of an earlier run, so the text found below can only come from this one.
    std::remove("made.txt");
    setenv("LUDEX_INPUT_RECORD", "made.txt", 1);
    ASSERT_EQ(m_input->Init(nullptr, nullptr, 0), S_OK);
    Frame(700);
    m_clock.Advance(10);
    PushKey(SDL_SCANCODE_W, true);
    m_clock.Advance(30); // arrived 30 ms before the frame at 720: stamped 1 ms after the one before
    // The sum gives 20 - 30 = -10 here, which lies before the first frame. The stamp is raised to
    // 1, just past that frame's 0, or playback would hand the key out one frame early.
    EXPECT_EQ(Frame(720).size(), 1u);
    m_clock.Advance(5);
    PushKey(SDL_SCANCODE_W, false);
    PushKey(SDL_SCANCODE_LSHIFT, true);
    m_clock.Advance(15);
    EXPECT_EQ(Frame(740).size(), 2u);
    {
        // The recorder still has the file open, so this relies on its flush after each frame.
        std::ifstream file("made.txt");
        const std::string text((std::istreambuf_iterator<char>(file)), {});
        EXPECT_NE(text.find("1 key down W\n25 key up W\n25 key down Left Shift\n"), std::string::npos) << text;
    }
    // Without this the second Init would be asked to write made.txt while it is also the file to
    // play.
    unsetenv("LUDEX_INPUT_RECORD");
    setenv("LUDEX_INPUT_PLAY", "made.txt", 1);
    ASSERT_EQ(m_input->Init(nullptr, nullptr, 0), S_OK);
    // Playback starts at another game time, 3000, yet the events fall into the same frames: none
    // at 0, stamp 1 at 20, and both stamped 25 at 40.
    EXPECT_TRUE(Frame(3000).empty());
    EXPECT_EQ(Frame(3020).size(), 1u);
    EXPECT_EQ(Frame(3040).size(), 2u);
}
} // namespace
