// The input handler as the host binds it: loaded by name, fed with SDL events, read per frame.
#include "IEingabor.h"

#include <plat/Clock.h>
#include <plat/Module.h>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Each test loads the built library and drives it through the interface alone. Events go in
// through SDL's queue, where the handler's watch picks them up, so no test has to pump an event
// loop.
class EingaborTest : public ::testing::Test
{
protected:
    // The manual clock is installed before the handler starts, so arrival times are exact numbers.
    // LUDEX_GAME_DIR has to name the directory that holds the library.
    void SetUp() override
    {
        plat::Clock::SetSource(&m_clock);
        const std::string path = std::string(std::getenv("LUDEX_GAME_DIR")) + "/Eingabor.dll";
        m_module = plat::Module::Load(path.c_str());
        ASSERT_NE(m_module, nullptr) << plat::Module::LastErrorText();
        const auto get = plat::Module::Function<GetEingaborFn>(m_module, "GetEingabor");
        ASSERT_NE(get, nullptr);
        m_input = get();
        ASSERT_NE(m_input, nullptr);
        ASSERT_GE(m_input->Init(nullptr, nullptr, 1), 0);
    }
    // The clock source is reset last but must not be forgotten: m_clock dies with the fixture, and
    // the pointer to it would dangle.
    void TearDown() override
    {
        if (m_module)
            plat::Module::Free(m_module);
        plat::Clock::SetSource(nullptr);
    }

    // SDL_PushEvent returns 1 for a queued event, 0 for a filtered one and a negative number on
    // failure, so only 1 will do.
    static void PushKey(SDL_Scancode code, bool down)
    {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = code;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    // What a and b mean depends on the type: x and y motion for a move, the pointer's position for
    // a button, and for the wheel a is the turn while b is ignored.
    static void PushMouse(Uint32 type, int a, int b, Uint8 button = 0)
    {
        SDL_Event event{};
        event.type = type;
        if (type == SDL_MOUSEMOTION)
        {
            event.motion.xrel = a;
            event.motion.yrel = b;
        }
        else if (type == SDL_MOUSEWHEEL)
            event.wheel.y = a;
        else
        {
            event.button.button = button;
            event.button.x = a;
            event.button.y = b;
        }
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    // Returns a copy, so a test can keep one frame's events while it asks for the next. The count
    // starts at 99 so that a count left unwritten does not pass for an empty frame.
    std::vector<SInputEvent> Frame(DWORD time)
    {
        DWORD count = 99;
        const SInputEvent* events = m_input->GetEvents(time, &count);
        EXPECT_NE(events, nullptr);
        return std::vector<SInputEvent>(events, events + count);
    }

    plat::ManualClock m_clock{1000};
    HMODULE m_module = nullptr;
    IEingabor* m_input = nullptr;
};

// The times expected are the clock's at the push, not the game time given to GetEvents. The clock
// moves 5 ms before each pair, so the third key (index 2) carries 1005 + 10 = 1015.
TEST_F(EingaborTest, KeyEventsCarryDirectInputCodesAndArrivalTimes)
{
    struct
    {
        SDL_Scancode scancode;
        DWORD dik;
    } const cases[] = {{SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_W, 0x11},        {SDL_SCANCODE_F12, 0x58},
                       {SDL_SCANCODE_UP, 0xC8},     {SDL_SCANCODE_PAGEDOWN, 0xD1}, {SDL_SCANCODE_RCTRL, 0x9D}};
    Frame(1);
    for (const auto& c : cases)
    {
        m_clock.Advance(5);
        PushKey(c.scancode, true);
        PushKey(c.scancode, false);
    }
    const std::vector<SInputEvent> events = Frame(2);
    ASSERT_EQ(events.size(), 2 * std::size(cases));
    // Each key gave a press and a release, so case i sits at 2i and 2i + 1.
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[2 * i].kind, DWORD(INPUTKIND_KEY));
        EXPECT_EQ(events[2 * i].sub, DWORD(INPUTSUB_KEYDOWN));
        EXPECT_EQ(events[2 * i + 1].sub, DWORD(INPUTSUB_KEYUP));
        EXPECT_EQ(events[2 * i].data1, cases[i].dik);
        EXPECT_EQ(events[2 * i].time, DWORD(1005 + 5 * i));
    }
}

TEST_F(EingaborTest, MouseEventsGiveDeltasButtonsAndWheel)
{
    Frame(1);
    PushMouse(SDL_MOUSEMOTION, -3, 7);
    PushMouse(SDL_MOUSEBUTTONDOWN, 10, 20, SDL_BUTTON_LEFT);
    PushMouse(SDL_MOUSEBUTTONUP, 10, 20, SDL_BUTTON_LEFT);
    // The right button's press and the middle button's release have no partner here: each half has
    // to come through by itself.
    PushMouse(SDL_MOUSEBUTTONDOWN, 1, 2, SDL_BUTTON_RIGHT);
    PushMouse(SDL_MOUSEBUTTONUP, 1, 2, SDL_BUTTON_MIDDLE);
    PushMouse(SDL_MOUSEWHEEL, -1, 0);
    const std::vector<SInputEvent> events = Frame(2);
    ASSERT_EQ(events.size(), 6u);
    const DWORD subs[] = {INPUTSUB_MOVE,      INPUTSUB_LEFTDOWN, INPUTSUB_LEFTUP,
                          INPUTSUB_RIGHTDOWN, INPUTSUB_MIDDLEUP, INPUTSUB_WHEEL};
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(events[i].kind, DWORD(INPUTKIND_MOUSE));
        EXPECT_EQ(events[i].sub, subs[i]);
    }
    // The data fields are unsigned, so negative motion and turns are compared after a cast to
    // signed.
    EXPECT_EQ(LONG(events[0].data1), -3);
    EXPECT_EQ(LONG(events[0].data2), 7);
    EXPECT_EQ(events[1].data1, 10u);
    EXPECT_EQ(LONG(events[5].data1), -1);
}

// Without BeginFrame a change of the time is what starts a new frame: 20 asked twice gives the
// press twice, and 40 gives nothing more.
TEST_F(EingaborTest, EveryCallerOfOneFrameSeesTheSameEventsAndTheNextFrameOnlyNewOnes)
{
    Frame(10);
    PushKey(SDL_SCANCODE_A, true);
    EXPECT_EQ(Frame(20).size(), 1u);
    EXPECT_EQ(Frame(20).size(), 1u); // a second reader of the same frame
    EXPECT_TRUE(Frame(40).empty());
    PushKey(SDL_SCANCODE_A, false);
    const std::vector<SInputEvent> next = Frame(60);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].sub, DWORD(INPUTSUB_KEYUP));
}

TEST_F(EingaborTest, ABegunFrameWithTheSameGameTimeGetsOnlyItsOwnEvents)
{
    // A paused game keeps its time from frame to frame; the runtime begins each frame anew.
    Frame(100);
    const SDL_Scancode keys[] = {SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D};
    const DWORD codes[] = {30, 31, 32};
    for (int i = 0; i < 3; ++i)
    {
        // The time stays at 100, so only this call separates one paused frame from the next;
        // without it the new key would not be expected in the following read.
        m_input->BeginFrame();
        PushKey(keys[i], true);
        const std::vector<SInputEvent> frame = Frame(100);
        ASSERT_EQ(frame.size(), 1u) << "paused frame " << i;
        EXPECT_EQ(frame[0].data1, codes[i]) << "paused frame " << i;
        EXPECT_EQ(Frame(100).size(), 1u) << "a second reader of paused frame " << i;
    }
    m_input->BeginFrame();
    EXPECT_TRUE(Frame(100).empty()) << "nothing is handed out twice";
}

// The handler has to make up a release for the held key, or the game would see it pressed forever.
// The B pressed without focus is dropped, which leaves two events: the press of Left and its
// release, code 0xCB.
TEST_F(EingaborTest, LosingTheFocusReleasesHeldKeysAndStopsCollecting)
{
    Frame(1);
    PushKey(SDL_SCANCODE_LEFT, true);
    EXPECT_TRUE(m_input->GetInputState());
    m_input->SetFocus(false);
    EXPECT_FALSE(m_input->GetInputState());
    PushKey(SDL_SCANCODE_B, true);
    const std::vector<SInputEvent> events = Frame(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].sub, DWORD(INPUTSUB_KEYUP));
    EXPECT_EQ(events[1].data1, 0xCBu);
    m_input->SetFocus(true);
    // Only this second press of B counts, as input is collected again once the focus is back.
    PushKey(SDL_SCANCODE_B, true);
    EXPECT_EQ(Frame(3).size(), 1u);
}

// The audio key has no DirectInput code and the user event is no input, so neither may show up,
// not even as an event with code 0.
TEST_F(EingaborTest, KeysWithoutCodeAndOtherEventsAreLeftOut)
{
    Frame(1);
    PushKey(SDL_SCANCODE_AUDIOPLAY, true);
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    SDL_PushEvent(&user);
    EXPECT_TRUE(Frame(2).empty());
}
} // namespace
