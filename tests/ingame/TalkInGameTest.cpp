// The demo's dialog in the real host, played from a recorded input file with a fixed frame
// clock and heard through OpenAL Soft's wave output: the gate keeper speaks his line through the
// wanderer (its tone is in the output, louder on the side where he stands, and his figure's mouth
// follows the line's lip-sync envelope), the replies appear in turn on the
// conversation's screen, and a click on the reply shown leads to the node the description names.
#include "HostFixture.h"
#include "InGameFixture.h"
#include "PlatformServices.h"

#include "GUIWidgets.h"
#include "IMessageListener.h"
#include "IRTS.h"
#include "ISCO_ATT.h"
#include "ISCO_Dialog.h"
#include "ISCO_GUI.h"
#include "ISCO_RezitaCallback.h"
#include "RtsObject.h"
#include "Tonwart.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{
using ingame::Messages;
using Output = ingame::WaveOutput;

class TalkInGameTest : public ingame::InGameTest
{
protected:
    void SetUp() override
    {
        InGameTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // OpenAL Soft plays into a file: its wave output, read back after the run.
        std::ofstream(Base("alsoft.conf")) << "[wave]\nfile = " << Base("heard.wav") << "\n";
        setenv("ALSOFT_CONF", Base("alsoft.conf").c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
    }
    CLudex& Start(const std::string& recording)
    {
        std::ofstream(Base("input.txt")) << recording;
        setenv("LUDEX_INPUT_PLAY", Base("input.txt").c_str(), 1);
        setenv("LUDEX_FRAME_MS", "100", 1);
        CLudex& host = MakeHost();
        UsePlatformWindow(host);
        EXPECT_TRUE(host.StartUp()) << host.ErrorCode();
        if (host.Runtime())
            host.Runtime()->SetMessageListener(&m_messages);
        return host;
    }
    std::string ActiveNode(IRTS* rts)
    {
        auto* dialog = Part<ISCO_Dialog>(rts, "gateTalk", ID_ISCO_Dialog);
        if (!dialog)
            return "no dialog";
        const tagDialogNodeInfo info = dialog->GetActiveNodeInfo();
        dialog->ReleaseInterface();
        return info.name;
    }
    // The text the conversation's screen shows in a widget.
    std::u16string Shown(IRTS* rts, const char* widget)
    {
        auto* gui = Part<ISCO_GUI>(rts, "talkGUI", ID_ISCO_GUI);
        if (!gui)
            return u"no GUI";
        tagString64 name{};
        std::strcpy(name.text, widget);
        IGUI_Text* text = gui->GetText(&name);
        std::u16string shown = text ? std::u16string(static_cast<CGUIText*>(text)->GetTextW()) : u"no text widget";
        gui->ReleaseInterface();
        return shown;
    }
    // Where the wanderer's figure is in its phase: the cell shown plus the way to the next.
    struct Mouth
    {
        DWORD time;
        std::string phase;
        float opening;
    };
    Mouth MouthOf(IRTS* rts)
    {
        Mouth mouth{rts->GetTime(), "?", -1.0f};
        auto* att = Part<ISCO_ATT>(rts, "Wanderer", ID_ISCO_ATT);
        if (!att)
            return mouth;
        _CCoordSystem<float> pos;
        int cell = 0, next = 0;
        float t = 0;
        if (att->GetData(pos, cell, next, t))
            mouth.opening = float(cell) + (float(next) - float(cell)) * t;
        const char* phase = att->GetActPhaseName();
        mouth.phase = phase ? phase : "";
        att->ReleaseInterface();
        return mouth;
    }
    // Frames until the game time has reached ms, the wanderer's mouth after each.
    void Watch(CLudex& host, DWORD ms, std::vector<Mouth>* mouths)
    {
        for (int guard = 0; host.Runtime() && host.Runtime()->GetTime() < ms && guard < 10000; ++guard)
        {
            host.Tick();
            mouths->push_back(MouthOf(host.Runtime()));
        }
    }
    // Puts an object at a place, turned about the vertical by heading (radians, counterclockwise).
    void Place(IRTS* rts, const char* name, float x, float y, float z, double heading)
    {
        _CCoordSystem<float> pos;
        pos.m_Translation = _Point3<float>(x, y, z);
        pos.RotateZ(heading);
        if (auto* part = Part<ISCO_RtsObject>(rts, name, ID_ISCO_RtsObject))
        {
            static_cast<RtsObject*>(part)->SetPos(pos);
            part->ReleaseInterface();
        }
    }
};

// The dialog starts half a minute in: the keeper's line lasts as long as its speech (1.2 s), then
// the first reply shows for six seconds and the second from then on. The cursor goes down from
// the middle of the window onto the reply line while the keeper speaks (74 mouse steps at the
// GUI's speed 2 are 148 pixels of the 480: GUI row 620 of 768); the click comes while the second
// reply is shown. Frames are 100 ms long.
const char* const kChooseTheSecondReply = "30600 mouse move 0 74\n"
                                          "39000 mouse left down 320 388\n"
                                          "39100 mouse left up 320 388\n";

TEST_F(TalkInGameTest, TheKeeperSpeaksAndTheClickedReplyLeadsToItsNode)
{
    CLudex& host = Start(kChooseTheSecondReply);
    IRTS* rts = host.Runtime();
    ASSERT_NE(rts, nullptr);
    const auto wall = std::chrono::steady_clock::now();
    // The player stands in the hall looking south: the wanderer, who speaks for the keeper in
    // the pool room to the west, is on his right.
    Place(rts, "Hero", 0, -440, 12, M_PI);

    // Before the timer fires no talk runs and its screen is off.
    RunTo(host, 29500);
    Handle screen;
    rts->GetObjectByName(&screen, "talkGUI");
    ASSERT_FALSE(screen.IsNull());
    EXPECT_FALSE(rts->IsActive(screen));
    EXPECT_EQ(String(rts, "talkScript", "path"), "");

    // The keeper greets: the script saw the node, turned the screen on, and the line shows.
    std::vector<Mouth> mouths;
    Watch(host, 30600, &mouths);
    EXPECT_EQ(ActiveNode(rts), "Greeting") << m_messages.all;
    EXPECT_TRUE(rts->IsActive(screen));
    EXPECT_EQ(String(rts, "talkScript", "path"), "Greeting ");
    EXPECT_EQ(Shown(rts, "TalkNPC"), u"Good evening. The gate is shut for the night.");
    // His speech plays in real time: let OpenAL Soft write it out.
    const auto spoken = std::chrono::steady_clock::now() - wall;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    // The envelope of the line he speaks, as the game reads it from the packed speech file: the
    // mouth opens on the tone's loud syllables (300 and 800 ms), nearly closes between them (200,
    // 450 and 700 ms) and is shut at the start and the end (1200 ms).
    tagFilename speech{};
    std::strcpy(speech.name, "talk\\Dialog\\Gate\\wav\\Greeting.wav");
    void* envelope = nullptr;
    ASSERT_TRUE(LipSyncGetData(&speech, envelope)) << m_messages.all;
    EXPECT_EQ(LipSyncGetEnvelopeDuration(envelope), 1200u);
    for (DWORD ms : {300u, 800u})
        EXPECT_GT(LipSyncGetEnvelopeValue(envelope, ms), 0.85f) << ms << " ms";
    for (DWORD ms : {200u, 450u, 700u})
        EXPECT_LT(LipSyncGetEnvelopeValue(envelope, ms), 0.5f) << ms << " ms";
    for (DWORD ms : {0u, 1200u})
        EXPECT_EQ(LipSyncGetEnvelopeValue(envelope, ms), 0.0f) << ms << " ms";

    // The wanderer's mouth while he speaks: his line starts in the frame after the timer fired
    // (30100 ms); t ms into it the figure shows its face's three cells (closed, half open, wide
    // open) at 2 x the envelope's value at t: wide open on the syllables at 300 and 800 ms, less
    // than half open at 200 and 700 ms, and from the envelope's end on its cells play on.
    Watch(host, 32000, &mouths);
    const DWORD line = 30100;
    int speaking = 0;
    for (const Mouth& m : mouths)
    {
        if (m.time <= line - 100)
        {
            EXPECT_EQ(m.phase, "Idle") << m.time;
        }
        else if (m.time > line && m.time < line + 1200)
        {
            ++speaking;
            EXPECT_EQ(m.phase, "Speak") << m.time;
            EXPECT_NEAR(m.opening, 2 * LipSyncGetEnvelopeValue(envelope, m.time - line), 0.01f) << m.time;
            if (m.time == line + 300 || m.time == line + 800)
            {
                EXPECT_GT(m.opening, 1.7f) << m.time;
            }
            if (m.time == line + 200 || m.time == line + 700)
            {
                EXPECT_LT(m.opening, 1.0f) << m.time;
            }
        }
        else if (m.time >= line + 1200)
        {
            EXPECT_GE(m.opening, 0.0f) << m.time;
            EXPECT_LE(m.opening, 2.0f) << m.time;
        }
    }
    EXPECT_EQ(speaking, 11) << m_messages.all;
    LipSyncRelease(envelope);

    // The replies appear in turn, the keeper's line still current.
    RunTo(host, 33000);
    EXPECT_EQ(Shown(rts, "TalkThought"), u"Why is it shut?");
    RunTo(host, 38500);
    EXPECT_EQ(Shown(rts, "TalkThought"), u"Then I will wait until morning.");
    EXPECT_EQ(ActiveNode(rts), "Greeting");

    // The click on the second reply leads to its successor, "Goodbye", not to "Because".
    RunTo(host, 39300);
    EXPECT_EQ(String(rts, "talkScript", "path"), "Greeting Goodbye ") << m_messages.all;
    EXPECT_EQ(String(rts, "talkScript", "lastNode"), "Goodbye");
    EXPECT_EQ(ActiveNode(rts), "Goodbye");
    EXPECT_EQ(Shown(rts, "TalkNPC"), u"Good night, then.");
    EXPECT_EQ(Shown(rts, "TalkThought"), u"");

    // The goodbye ends the talk: the dialog goes off and its script turns the screen off.
    RunTo(host, 41000);
    Handle talk;
    rts->GetObjectByName(&talk, "gateTalk");
    EXPECT_FALSE(rts->IsActive(talk));
    EXPECT_EQ(ActiveNode(rts), "");
    EXPECT_EQ(Variable(rts, "talkScript", "ended"), std::string("\1\0\0\0", 4));
    EXPECT_FALSE(rts->IsActive(screen));
    EXPECT_EQ(m_messages.all, "");

    // What OpenAL Soft played: the keeper's 660 Hz tone, which nothing else in the demo holds,
    // from the moment he spoke; the start-up before it has none of it. He stands right of the
    // player, through whose eyes the camera sees, so the right channel carries more of it.
    m_host->Runtime()->SetMessageListener(nullptr);
    m_host->Quit();
    m_host.reset();
    const Output heard(Base("heard.wav"));
    ASSERT_EQ(heard.channels, 2) << "no wave output";
    ASSERT_GT(heard.Frames(), std::size_t(heard.rate));
    const std::size_t window = heard.rate / 50;
    const double quiet = heard.Power(0, 660, 0, window) + heard.Power(1, 660, 0, window);
    double left = 0, right = 0;
    const std::size_t from = std::size_t(std::chrono::duration<double>(spoken).count() * heard.rate * 0.5);
    for (std::size_t at = from; at + window < heard.Frames(); at += window)
    {
        const double l = heard.Power(0, 660, at, window), r = heard.Power(1, 660, at, window);
        if (l + r > left + right)
            left = l, right = r;
    }
    EXPECT_GT(left + right, 1e-4) << "the speech is in the output";
    EXPECT_GT(left + right, 100 * (quiet + 1e-9));
    EXPECT_GT(right, left);
}
} // namespace
