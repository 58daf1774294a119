// The keyboard and the mouse as the windows report them: a key comes with the engine's key code
// and its virtual key code, translated once here; the key state answers by either code; a watch
// sees each event as it enters the queue. The tests play a person by pushing SDL's own events.
#include "plat/Keys.h"
#include "plat/Window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace
{
class KeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Held until the process ends, so that what the GL driver keeps to the end is still
        // known by its module when the leak check runs.
        static const bool video = plat::AcquireVideo();
        ASSERT_TRUE(video) << plat::Window::LastError();
        Drain();
    }
    void TearDown() override { Drain(); }
    // Takes events until the queue is empty. It runs before and after each test because the queue
    // belongs to the process, and a leftover event would spoil the exact counts the tests expect.
    static void Drain()
    {
        plat::WindowEvent event;
        while (plat::Window::PollEvent(event))
        {
        }
    }
    // SDL copies the event into its queue, so the local one may go afterwards. The result is 1
    // when it was queued, 0 when a filter dropped it and negative on an error.
    static void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    static void PushKey(SDL_Scancode code, bool down)
    {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = code;
        // The key symbol is looked up from the scancode, so both fields name the same key, as they
        // do in an event from a real keyboard.
        event.key.keysym.sym = SDL_GetKeyFromScancode(code);
        Push(event);
    }
    // Empties the queue and returns its events in the order they were pushed, so a test can check
    // how many there were as well as what they say.
    static std::vector<plat::WindowEvent> Events()
    {
        std::vector<plat::WindowEvent> events;
        plat::WindowEvent event;
        while (plat::Window::PollEvent(event))
            events.push_back(event);
        return events;
    }
};

TEST_F(KeysTest, AKeyComesWithItsKeyCodeAndVirtualKeyAndIsHeldUntilItsKeyUp)
{
    // DirectInput's DIK_ and Windows' VK_ values.
    const struct
    {
        SDL_Scancode scancode;
        std::int32_t key;
        std::int32_t virtualKey;
        const char* name;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01, 0x1B, "Escape"},
        {SDL_SCANCODE_W, 0x11, 'W', "W"},
        {SDL_SCANCODE_0, 0x0B, '0', "0"},
        {SDL_SCANCODE_F12, 0x58, 0x7B, "F12"},
        {SDL_SCANCODE_UP, 0xC8, 0x26, "Up"},
        {SDL_SCANCODE_PAGEDOWN, 0xD1, 0x22, "PageDown"},
        {SDL_SCANCODE_RCTRL, 0x9D, 0x11, "Right Ctrl"},
        {SDL_SCANCODE_KP_ENTER, 0x9C, 0x0D, "Keypad Enter"},
        {SDL_SCANCODE_SPACE, 0x39, 0x20, "Space"},
        {SDL_SCANCODE_KP_4, 0x4B, 0x64, "Keypad 4"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PushKey(c.scancode, true);
        std::vector<plat::WindowEvent> events = Events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, plat::WindowEventType::KeyDown);
        EXPECT_EQ(events[0].a, c.key);
        EXPECT_EQ(events[0].b, c.virtualKey);
        EXPECT_TRUE(plat::Window::IsKeyDown(c.key));
        EXPECT_TRUE(plat::Window::IsVirtualKeyDown(c.virtualKey));
        EXPECT_EQ(plat::VirtualKeyOf(DWORD(c.key)), DWORD(c.virtualKey));
        EXPECT_STREQ(plat::KeyName(DWORD(c.key)), c.name);
        EXPECT_EQ(plat::KeyFromName(c.name), DWORD(c.key));

        // Each key is released before the next one is pressed, so a key that is still held can't
        // make a later row pass.
        PushKey(c.scancode, false);
        events = Events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, plat::WindowEventType::KeyUp);
        EXPECT_EQ(events[0].a, c.key);
        EXPECT_FALSE(plat::Window::IsKeyDown(c.key));
        EXPECT_FALSE(plat::Window::IsVirtualKeyDown(c.virtualKey));
    }
}

TEST_F(KeysTest, BothShiftsAreOneVirtualKeyAndAKeyWithoutCodeIsNone)
{
    PushKey(SDL_SCANCODE_RSHIFT, true);
    PushKey(SDL_SCANCODE_AUDIOPLAY, true);
    const std::vector<plat::WindowEvent> events = Events();
    // A key without a code still produces its event; only the codes in it are 0.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].a, 0x36);
    EXPECT_EQ(events[1].a, 0) << "the media keys have no key code";
    EXPECT_EQ(events[1].b, 0);
    EXPECT_TRUE(plat::Window::IsKeyDown(0x36));
    EXPECT_FALSE(plat::Window::IsKeyDown(0x2A)) << "the left shift is not held";
    EXPECT_TRUE(plat::Window::IsVirtualKeyDown(0x10)) << "VK_SHIFT stands for either";
    // Code 0 means no key and must never read as held, even though the media key pressed above was
    // reported with just that code.
    EXPECT_FALSE(plat::Window::IsKeyDown(0));
    EXPECT_FALSE(plat::Window::IsVirtualKeyDown(0));
    PushKey(SDL_SCANCODE_RSHIFT, false);
    Drain();
    // With the right shift up and the left one never pressed, neither is left to hold the shared
    // virtual key.
    EXPECT_FALSE(plat::Window::IsVirtualKeyDown(0x10));
}

TEST_F(KeysTest, NamesAreFoundInAnyLetterCaseAndUnknownOnesNameNoKey)
{
    EXPECT_EQ(plat::KeyFromName("left shift"), 0x2Au);
    EXPECT_EQ(plat::KeyFromName("ESCAPE"), 0x01u);
    EXPECT_EQ(plat::KeyFromName("no such key"), 0u);
    // An empty name and null are answered with 0, the same as an unknown name, so a caller has one
    // value to test for.
    EXPECT_EQ(plat::KeyFromName(""), 0u);
    EXPECT_EQ(plat::KeyFromName(nullptr), 0u);
    EXPECT_EQ(plat::KeyFromName("AudioPlay"), 0u) << "a key of the system without key code";
    // The way back is just as quiet: a code without a key gives an empty string, not null, so the
    // result can be printed as it is.
    EXPECT_STREQ(plat::KeyName(0), "");
    EXPECT_STREQ(plat::KeyName(0x54), "") << "0x54 is no key";
    EXPECT_EQ(plat::VirtualKeyOf(0x54), 0u);
}

// Collects what a watch is shown. The watch is a plain function, so the address of this object
// travels along as its context and is cast back there; the object must therefore outlive the
// registration.
struct SWatched
{
    std::vector<plat::WindowEvent> events;
    static void Watch(void* context, const plat::WindowEvent& event)
    {
        static_cast<SWatched*>(context)->events.push_back(event);
    }
};

TEST_F(KeysTest, AWatchSeesEachEventAsItIsPushedWithTheMouseMotionAndButtonUntilItEnds)
{
    SWatched watched;
    ASSERT_TRUE(plat::Window::AddEventWatch(SWatched::Watch, &watched));
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 40;
    motion.motion.y = 30;
    // The relative motion is independent of the position, and its sign must survive the
    // translation: -3 stays -3.
    motion.motion.xrel = -3;
    motion.motion.yrel = 7;
    Push(motion);
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = SDL_BUTTON_RIGHT;
    button.button.x = 10;
    button.button.y = 20;
    Push(button);
    PushKey(SDL_SCANCODE_A, true);
    ASSERT_EQ(watched.events.size(), 3u) << "the watch sees the events before anyone takes them";
    EXPECT_EQ(watched.events[0].type, plat::WindowEventType::MouseMove);
    EXPECT_EQ(watched.events[0].a, 40);
    EXPECT_EQ(watched.events[0].b, 30);
    EXPECT_EQ(watched.events[0].dx, -3);
    EXPECT_EQ(watched.events[0].dy, 7);
    EXPECT_EQ(watched.events[1].type, plat::WindowEventType::MouseDown);
    EXPECT_EQ(watched.events[1].c, plat::MouseRight);
    EXPECT_EQ(watched.events[1].a, 10);
    EXPECT_EQ(watched.events[1].b, 20);
    EXPECT_EQ(watched.events[2].a, 0x1E);
    // A watch only looks on: the same three events can still be taken from the queue afterwards.
    EXPECT_EQ(Events().size(), 3u) << "the queue still hands them out";

    // Function and context together name the watch, so both are passed as they were when it was
    // added. This has to happen before watched goes out of scope, or a later event would be
    // written to an object that is gone.
    plat::Window::RemoveEventWatch(SWatched::Watch, &watched);
    // The key up also leaves A released for the tests that follow, once TearDown has taken it from
    // the queue.
    PushKey(SDL_SCANCODE_A, false);
    EXPECT_EQ(watched.events.size(), 3u);
}
} // namespace
