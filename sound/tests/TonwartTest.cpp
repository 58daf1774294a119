// The sound manager client on the real audio layer, rendering into memory instead of a card.
#include "Tonwart.h"
#include "SoundFixtures.h"
#include "TestSupport.h"

#include <plat/Audio.h>
#include <plat/Registry.h>

#include <ISCO_Camera.h>
#include <RETransform.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace tonwart_test;

namespace
{
// Drives the sound manager's client functions from loading to release and checks what comes out:
// rendered loudness and length, return values and reported errors. TonwartTest gives each test a
// clean registry key, loopback output and the built-in providers, and afterwards closes the
// manager and checks that no file is still open. A test first adds its files and any provider or
// registry settings, then calls Open, because the providers are chosen at the start. Sounds mostly
// come from Load, and failures are read back through Reports from the messages that FakeRTS
// recorded.
const char kKey[] = "Software\\Grauwolk\\Tonwart";

tagFilename Name(const char* name)
{
    tagFilename f{};
    std::snprintf(f.name, sizeof(f.name), "%s", name);
    return f;
}

// Sets the translation alone; the axes stay as the default constructor leaves them.
_CCoordSystem<float> At(float x, float y, float z)
{
    _CCoordSystem<float> c;
    c.m_Translation = _Point3<float>(x, y, z);
    return c;
}

class TonwartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ProviderTest stores settings under this key and does not remove them, so they would
        // steer the provider choice of the next test.
        plat::Registry::DeleteKey(plat::Hive::CurrentUser, kKey);
        plat::audio::SetLoopback(true);
        plat::audio::SetProviderTable({});
        // Set before the manager opens, so that reports made during the start are recorded too.
        SetIRTS(&m_rts);
    }

    void TearDown() override
    {
        // Must come before the count, since loaded sounds can hold their files open. It also runs
        // when the test never opened the manager or has closed it already.
        CloseSoundManager();
        EXPECT_EQ(m_files.OpenFiles(), 0) << "every file is given back";
        // Detached while m_rts still exists; the fixture's members are destroyed after this
        // method.
        SetIRTS(nullptr);
        // The table outlives the fixture, so an altered one would reach later tests in the same
        // process.
        plat::audio::SetProviderTable({});
    }

    // A failed ASSERT leaves this helper but not the test that called it, which then runs on with
    // the failure recorded.
    void Open()
    {
        ASSERT_EQ(InitSoundManager(nullptr, nullptr, &m_files), S_OK) << GetError();
        ASSERT_TRUE(SoundManagerAvailable());
    }

    // The reports of the sound manager, as "caller[function]: reason".
    std::vector<std::string> Reports()
    {
        // Messages from other sources are dropped and the order is kept, so tests can check both
        // the number and the position of the reports.
        std::vector<std::string> out;
        for (const auto& m : m_rts.Messages())
            if (m.source == "SoundManager")
                out.push_back(m.text);
        return out;
    }

    // With start false the sound is loaded but does not play. A failed load is recorded without
    // ending the test, so callers check the returned handle before they use it.
    CSoundHandle* Load(const char* name, int type, bool start = true, bool loop = false, int channel = 0)
    {
        tagFilename f = Name(name);
        CSoundHandle* h = nullptr;
        EXPECT_TRUE(SoundLoad("Test", &f, type, false, !start, loop, &h, channel)) << name;
        return h;
    }

    FakeRTS m_rts;
    MemFileManager m_files;
};

// ---------------------------------------------------------------------------------------------
// Playback through the file manager: WAVE and MP3, as 2D, 3D and stream.

struct PlayCase
{
    const char* file;
    int type;
};

class PlaybackTest : public TonwartTest, public ::testing::WithParamInterface<PlayCase>
{
};

TEST_P(PlaybackTest, PlaysAudiblyForTheLengthOfTheFile)
{
    const PlayCase c = GetParam();
    // Both files are added whatever the case; the parameter picks which one is loaded.
    m_files.Add("snd\\tone.wav", ToneWave(0.3));
    std::vector<std::uint8_t> mp3 = ToneMp3(0.3);
    // Only the MP3 cases need the encoder. The WAVE cases carry on when the library is missing.
    if (std::strstr(c.file, ".mp3") && mp3.empty())
        GTEST_SKIP() << "no MP3 encoder library (libmp3lame0) on this machine";
    m_files.Add("snd\\tone.mp3", mp3);
    Open();

    CSoundHandle* h = Load(c.file, c.type);
    ASSERT_NE(h, nullptr) << GetError();
    EXPECT_TRUE(SoundIsPlaying("Test", h));
    // Twice the length of the tone, so its end is rendered as well. Render also waits for the end
    // handlers, without which the sound might still count as playing below.
    const Rendered out = Render(600);
    // Both channels are added, so the check does not depend on how a type spreads the sound over
    // the two sides.
    EXPECT_GT(out.Rms(0) + out.Rms(1), 1000.0);
    // MP3 carries the encoder's delay and padding: about two frames at this rate.
    const double slack = std::strstr(c.file, ".mp3") ? 110.0 : 15.0;
    EXPECT_NEAR(out.AudibleMs(), 300.0, slack);
    EXPECT_FALSE(SoundIsPlaying("Test", h));
    EXPECT_TRUE(SoundRelease("Test", h));
    // The release takes the pointer by reference and clears it.
    EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(Reports().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlaybackTest,
    ::testing::Values(PlayCase{"snd\\tone.wav", SOUNDTYPE_2D}, PlayCase{"snd\\tone.wav", SOUNDTYPE_3D},
                      PlayCase{"snd\\tone.wav", SOUNDTYPE_STREAM}, PlayCase{"snd\\tone.mp3", SOUNDTYPE_2D},
                      PlayCase{"snd\\tone.mp3", SOUNDTYPE_3D}, PlayCase{"snd\\tone.mp3", SOUNDTYPE_STREAM}));

TEST_F(TonwartTest, LoopingStreamKeepsPlayingAndStops)
{
    m_files.Add("snd\\short.wav", ToneWave(0.05));
    Open();
    CSoundHandle* h = Load("snd\\short.wav", SOUNDTYPE_STREAM, true, true);
    ASSERT_NE(h, nullptr);
    const Rendered out = Render(400);
    // One round of the file lasts 50 ms, so the span passes 380 ms only if the loop still sounds
    // in its eighth round.
    EXPECT_GT(out.AudibleMs(), 380.0);
    EXPECT_TRUE(SoundIsPlaying("Test", h));
    EXPECT_TRUE(SoundStop("Test", h));
    // What the mixer had taken in before the pause still comes out.
    EXPECT_LT(Render(100).AudibleMs(), 20.0);
    SoundRelease("Test", h);
}

// Position, pan and listener decide which channel is louder.
struct SideCase
{
    const char* what;
    int type;
    float x;           // world position (3D) or pan (2D)
    bool turnListener; // listener rotated half a turn about the vertical axis
    bool rightLouder;
};

class SideTest : public TonwartTest, public ::testing::WithParamInterface<SideCase>
{
};

TEST_P(SideTest, LouderOnTheExpectedSide)
{
    const SideCase c = GetParam();
    m_files.Add("snd\\loop.wav", ToneWave(0.2));
    Open();
    if (c.turnListener)
    {
        CRETransform listener;
        // Half a turn about z: a sound at (64, 0, 0) comes to (-64, 0, 0) for the listener, from
        // the right to the left.
        listener.matrix.Set(-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
        // Half a turn undoes itself, so the matrix is its own inverse.
        listener.inverse = listener.matrix;
        ASSERT_TRUE(SoundSetListenerPosition("Test", &listener));
    }
    // Loaded without starting, so that the first sound heard already has its position or pan.
    CSoundHandle* h = Load("snd\\loop.wav", c.type, false, true);
    ASSERT_NE(h, nullptr);
    if (c.type == SOUNDTYPE_3D)
    {
        // The type selects the overload: a 3D sound takes a place in the world, the others take x
        // as a pan from -1 to 1.
        const _CCoordSystem<float> pos = At(c.x, 0, 0);
        ASSERT_TRUE(SoundPlay("Test", h, &pos));
    }
    else
        ASSERT_TRUE(SoundPlay("Test", h, c.x));
    const Rendered out = Render(200);
    const double left = out.Rms(0), right = out.Rms(1);
    // The factor of 1.5 makes equal channels fail in both branches, so a sound that ignores its
    // position cannot pass.
    if (c.rightLouder)
        EXPECT_GT(right, left * 1.5) << c.what;
    else
        EXPECT_GT(left, right * 1.5) << c.what;
    SoundRelease("Test", h);
}

INSTANTIATE_TEST_SUITE_P(Cases, SideTest,
                         ::testing::Values(SideCase{"3D to the right", SOUNDTYPE_3D, 64, false, true},
                                           SideCase{"3D to the left", SOUNDTYPE_3D, -64, false, false},
                                           SideCase{"3D right, listener turned", SOUNDTYPE_3D, 64, true, false},
                                           SideCase{"2D pan right", SOUNDTYPE_2D, 1, false, true},
                                           SideCase{"2D pan left", SOUNDTYPE_2D, -1, false, false},
                                           SideCase{"stream pan right", SOUNDTYPE_STREAM, 1, false, true}));

// A camera that answers ISCO_Camera with a fixed model-view transform.
class TurnedCamera : public ISCO_Camera
{
public:
    TurnedCamera()
    {
        // The same half turn as in SideTest, but held by the camera instead of the listener.
        m_camera.modelView.matrix.Set(-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
        m_camera.modelView.inverse = m_camera.modelView.matrix;
    }
    bool QueryInterface(DWORD, void**) override { return false; }
    bool GetAttributeInfo(DWORD, Attribute*, char*, bool) override { return false; }
    // Counted so that the test can prove the camera part was given back.
    void ReleaseInterface() override { ++released; }
    void Render() override {}
    void SetFov(float) override {}
    float GetFov() const override { return 0; }
    void SetClippingPlanes(float, float) override {}
    float GetNearPlane() const override { return 0; }
    float GetFarPlane() const override { return 0; }
    _Point3<float> GetDirectionFromScreen(int, int) const override { return {}; }
    CRECamera GetRECamera() const override { return m_camera; }
    _CCoordSystem<float> GetLastRenderPos() override { return {}; }
    void LookAt(tagVector) override {}
    int released = 0;

private:
    CRECamera m_camera;
};

TEST_F(TonwartTest, PlacedSoundsHearThroughTheCurrentCamera)
{
    // The camera is turned half a turn, the handed-over listener is not: a sound to the world's
    // right is then on the camera's left.
    TurnedCamera cameraObject;
    GUID id{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    m_rts.camera = Handle(id);
    // Converted to ISCO_Camera before it becomes a void pointer, because the receiver takes it as
    // exactly that type.
    m_rts.cameraPart = static_cast<ISCO_Camera*>(&cameraObject);
    m_files.Add("snd\\loop.wav", ToneWave(0.2));
    Open();
    CSoundHandle* h = Load("snd\\loop.wav", SOUNDTYPE_3D, false, true);
    ASSERT_NE(h, nullptr);
    const _CCoordSystem<float> pos = At(64, 0, 0);
    ASSERT_TRUE(SoundPlay("Test", h, &pos));
    const Rendered out = Render(200);
    // In the camera's space (64, 0, 0) is (-64, 0, 0), so the left channel must win. No listener
    // was set, so the turn can come from the camera alone.
    EXPECT_GT(out.Rms(0), out.Rms(1) * 1.5);
    // Placing one sound takes the camera part once and gives it back once; a second, unreleased
    // query would go unnoticed by the sound itself.
    EXPECT_EQ(cameraObject.released, 1);
    SoundRelease("Test", h);
    // cameraObject ends with this function, but TearDown closes the manager later. Clearing the
    // pointer keeps that close from reaching a dead object.
    m_rts.cameraPart = nullptr;
}

TEST_F(TonwartTest, MixerChangesReachPlayingSounds)
{
    m_files.Add("snd\\loop.wav", ToneWave(0.2));
    Open();
    CSoundHandle* h = Load("snd\\loop.wav", SOUNDTYPE_2D, true, true, 3);
    ASSERT_NE(h, nullptr);
    // Levels are compared as ratios to the full volume, so the loudness of the tone itself drops
    // out. 200 ms is one whole round of the loop.
    const double initial = Render(200).Rms(0);
    ASSERT_TRUE(SoundSetVolume("Test", h, 1.0f));
    const double full = Render(200).Rms(0);
    // The expected ratio counts in steps of 127: 0.75 * 127 is 95.25, cut to 95, and 95 / 127 is
    // 0.748.
    EXPECT_NEAR(initial / full, 95.0 / 127.0, 0.02) << "a new 2D sample plays at 0.75";
    ASSERT_TRUE(MixerSetVolume(3, 0.5f));
    EXPECT_NEAR(Render(200).Rms(0) / full, 0.5, 0.05);
    ASSERT_TRUE(MixerSetVolume(0, 0.5f)); // the master multiplies every other channel
    // Channel 3 and the master multiply: 0.5 * 0.5 = 0.25 of the full level.
    EXPECT_NEAR(Render(200).Rms(0) / full, 0.25, 0.05);
    SoundSetChannel("Test", h, 0);
    // On channel 0 the master counts once and the 0.5 of channel 3 no longer applies, so the level
    // rises to 0.5 instead of staying at 0.25.
    EXPECT_NEAR(Render(200).Rms(0) / full, 0.5, 0.05);
    SoundRelease("Test", h);
}

// ---------------------------------------------------------------------------------------------
// Provider choice by technology and quality.

struct ProviderCase
{
    const char* what;
    std::vector<plat::audio::ProviderSpec> providers; // empty: the built-in four
    int technology;                                   // -1: not stored
    int quality;
    const char* primary;
    const char* fallback;
};

class ProviderTest : public TonwartTest, public ::testing::WithParamInterface<ProviderCase>
{
};

TEST_P(ProviderTest, ChoosesPrimaryAndFallback)
{
    const ProviderCase& c = GetParam();
    // Replaces the empty table from SetUp and must come before Open, which makes the choice.
    plat::audio::SetProviderTable(c.providers);
    plat::Registry::CreateKey(plat::Hive::CurrentUser, kKey);
    // A negative technology writes the value as text. The \"3\" must not be read as the number 3;
    // the case expects the same choice as technology 1.
    if (c.technology >= 0)
        plat::Registry::SetDword(plat::Hive::CurrentUser, kKey, "Technology", static_cast<DWORD>(c.technology));
    else
        plat::Registry::SetString(plat::Hive::CurrentUser, kKey, "Technology", "3");
    plat::Registry::SetDword(plat::Hive::CurrentUser, kKey, "Quality", static_cast<DWORD>(c.quality));
    Open();
    EXPECT_STREQ(GetPrimaryProviderName(), c.primary) << c.what;
    EXPECT_STREQ(GetFallbackProviderName(), c.fallback) << c.what;
    // The chosen names are also written back to the registry. Without a fallback the stored name
    // is empty, as in the last case.
    std::string mru;
    plat::Registry::GetString(plat::Hive::CurrentUser, kKey, "MRU Primary", &mru);
    EXPECT_EQ(mru, c.primary);
    plat::Registry::GetString(plat::Hive::CurrentUser, kKey, "MRU Fallback", &mru);
    EXPECT_EQ(mru, c.fallback);
}

// Compared as text, both in the provider tables and in the expected results, so they must match
// the built-in names letter for letter.
const char kLight[] = "DirectSound3D 7+ Software - Light HRTF";
const char kFull[] = "DirectSound3D 7+ Software - Full HRTF";
const char kFast2D[] = "Miles Fast 2D Positional Audio";
const char kPanVol[] = "DirectSound3D 7+ Software - Pan and Volume";
const char kHardware[] = "DirectSound3D Hardware Support";

// The number after a name is its sample count. Hardware with 16 samples wins over the light HRTF,
// while with 0 samples it is passed over. When a preferred provider fails to open, the next
// suitable one is taken. A provider is not used as its own fallback, so a table with one entry
// leaves the fallback empty.
INSTANTIATE_TEST_SUITE_P(
    Settings, ProviderTest,
    ::testing::Values(
        ProviderCase{"defaults", {}, 1, 1, kLight, kFast2D},
        ProviderCase{"technology as a string counts as 1", {}, -1, 1, kLight, kFast2D},
        ProviderCase{"technology 0, quality 0", {}, 0, 0, kFast2D, kPanVol},
        ProviderCase{"quality 2 without RSX", {}, 1, 2, kFull, kFast2D},
        ProviderCase{
            "hardware with samples", {{kHardware, 16}, {kLight}, {kFast2D}, {kPanVol}}, 1, 1, kHardware, kFast2D},
        ProviderCase{
            "hardware without samples", {{kHardware, 0}, {kLight}, {kFast2D}, {kPanVol}}, 1, 1, kLight, kFast2D},
        ProviderCase{"EAX 2 fails to open",
                     {{"Creative Labs EAX 2 (TM)", 32, 1}, {"Creative Labs EAX (TM)", 32}, {kFast2D}},
                     3,
                     0,
                     "Creative Labs EAX (TM)",
                     kFast2D},
        ProviderCase{"only pan and volume", {{kPanVol}}, 1, 1, kPanVol, ""}));

TEST_F(TonwartTest, NoProviderFailsTheStart)
{
    // Neither entry can be opened, so there is nothing left to start with.
    plat::audio::SetProviderTable({{kLight, 64, 0}, {kFast2D, 64, 0}});
    EXPECT_EQ(InitSoundManager(nullptr, nullptr, &m_files), E_FAIL);
    EXPECT_FALSE(SoundManagerAvailable());
    EXPECT_STREQ(GetError(), "Unable to open primary provider !");
    // The one reference is the test's own. BindingObject shows the count at 2 while the manager is
    // open.
    EXPECT_EQ(m_files.Refs(), 1) << "the file manager is not held after a failed start";
}

TEST_F(TonwartTest, DetailSoundsUseThePrimaryWithoutFallback)
{
    // Two samples and no second provider: a third 3D sound has nowhere to go.
    plat::audio::SetProviderTable({{kLight, 2}});
    m_files.Add("snd\\a.wav", ToneWave(0.05));
    Open();
    EXPECT_STREQ(GetFallbackProviderName(), "");
    tagFilename f = Name("snd\\a.wav");
    CSoundHandle* a = nullptr;
    CSoundHandle* b = nullptr;
    CSoundHandle* c = nullptr;
    EXPECT_TRUE(StepSoundLoad(&f, &a, 1, 100));
    EXPECT_TRUE(NPCSoundLoad(&f, &b, 1, 100));
    // The categories draw on one pool. The step sound has taken the first sample and the NPC sound
    // the second.
    EXPECT_FALSE(ItemSoundLoad(&f, &c, 1, 100)) << "the provider offers two samples";
    ASSERT_EQ(Reports().size(), 1u);
    // The category function appears as the caller, followed by the inner function with the file's
    // path.
    EXPECT_EQ(Reports()[0], "ItemSoundLoad[SoundLoad: 'snd\\a.wav']: No free 3D sample handle");
    StepSoundRelease(a);
    EXPECT_TRUE(ItemSoundLoad(&f, &c, 1, 100)) << "a released sample is free again";
    NPCSoundRelease(b);
    ItemSoundRelease(c);
}

TEST_F(TonwartTest, SecondOpenChangesNothing)
{
    Open();
    // Succeeds on an open manager without choosing again, so the provider from the first start
    // stays.
    EXPECT_TRUE(OpenMiles(nullptr, &m_files, nullptr, 0, 0));
    EXPECT_STREQ(GetPrimaryProviderName(), kLight);
}

// ---------------------------------------------------------------------------------------------
// Mixer tables.

TEST_F(TonwartTest, MixerVolumesAndMappings)
{
    Open();
    for (int c = 0; c < 9; ++c)
        EXPECT_EQ(MixerGetVolume(c), 1.0f);
    // Channels run from 0 to 8. Reading outside gives the full volume, while the next line shows
    // that writing outside is refused.
    EXPECT_EQ(MixerGetVolume(9), 1.0f);
    EXPECT_FALSE(MixerSetVolume(9, 0.5f));
    EXPECT_TRUE(MixerSetVolume(8, 2.0f));
    EXPECT_EQ(MixerGetVolume(8), 1.0f) << "clamped";

    const float v[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    // 0.9 does not occur in v, so a write of v[7] = 0.8 to channel 8 would show.
    MixerSetVolume(8, 0.9f);
    ASSERT_TRUE(MixerSetVolumeEx(1, 8, v));
    // Channel 1 takes v[0], up to channel 7 with v[6]. The values are stored unchanged, so they
    // are compared exactly.
    for (int c = 1; c <= 7; ++c)
        EXPECT_EQ(MixerGetVolume(c), v[c - 1]);
    EXPECT_EQ(MixerGetVolume(8), 0.9f) << "channel 8 is out of reach";
    // Channel 8 is past the range that this call can write, so nothing is left to set and it
    // fails.
    EXPECT_FALSE(MixerSetVolumeEx(8, 1, v));
    ASSERT_TRUE(MixerSetVolumeEx(-2, 3, v)); // skips two leading values
    // The three values stand for channels -2, -1 and 0, so v[2] = 0.3 lands on channel 0.
    EXPECT_EQ(MixerGetVolume(0), 0.3f);

    float out[4];
    ASSERT_TRUE(MixerGetVolumeEx(-2, 4, out));
    // Places for channels -2 and -1 are filled with 1.0 instead of being skipped, so the caller's
    // array has no unset entries at its start.
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[2], MixerGetVolume(0));
    EXPECT_EQ(out[3], MixerGetVolume(1));
    EXPECT_FALSE(MixerGetVolumeEx(8, 2, out));
    EXPECT_EQ(out[0], 1.0f);

    // Systems run from 0 to 5 and channels from 0 to 8: 6 and -1 are refused as systems, 9 as a
    // channel.
    struct
    {
        int system, channel;
        bool ok;
    } maps[] = {{0, 8, true}, {5, 3, true}, {6, 1, false}, {-1, 1, false}, {2, 9, false}};
    for (const auto& m : maps)
        EXPECT_EQ(MixerMapSystemChannel(m.system, m.channel), m.ok) << m.system << "->" << m.channel;
    EXPECT_EQ(MixerGetSystemChannel(0), 8);
    EXPECT_EQ(MixerGetSystemChannel(5), 3);
    // An unknown system reads as channel 0, the master, and not as an error.
    EXPECT_EQ(MixerGetSystemChannel(6), 0);
}

TEST_F(TonwartTest, MixerAdjustVolume)
{
    Open();
    MixerSetVolume(3, 0.5f);
    MixerSetVolume(0, 0.8f);
    // The volume is clamped to 0..1, then multiplied by its channel and the master: 0.5 * 0.5 *
    // 0.8 = 0.2. On channel 0 the master counts once, so 2.0 gives 0.8. Channels outside the
    // table, 12 and -4, get the master alone.
    struct
    {
        float v;
        int channel;
        float expected;
    } cases[] = {{0.5f, 3, 0.2f}, {2.0f, 0, 0.8f}, {-1.0f, 3, 0.0f}, {1.0f, 12, 0.8f}, {1.0f, -4, 0.8f}};
    for (const auto& c : cases)
        EXPECT_NEAR(MixerAdjustVolume(c.v, c.channel), c.expected, 1e-6) << c.v << " on " << c.channel;
    EXPECT_TRUE(MixerSetFXLevel(3.0f));
    EXPECT_EQ(MixerGetFXLevel(), 1.0f);
}

TEST_F(TonwartTest, CategoryLoadsUseTheMappedChannel)
{
    m_files.Add("snd\\a.wav", ToneWave(0.05));
    Open();
    // System 2 belongs to the item sounds. It is mapped before the load, because the channel is
    // picked at that moment.
    MixerMapSystemChannel(2, 6);
    tagFilename f = Name("snd\\a.wav");
    CSoundHandle* item = nullptr;
    ASSERT_TRUE(ItemSoundLoad(&f, &item, 10, 100));
    EXPECT_EQ(SoundGetChannel("Test", item), 6);
    EXPECT_FALSE(ItemSoundIsPlaying(item)) << "item sounds wait for their play";
    MixerMapSystemChannel(2, 1);
    // The handle keeps the channel it got when it was loaded; a new mapping counts for later
    // loads.
    EXPECT_EQ(SoundGetChannel("Test", item), 6) << "a later mapping does not move it";
    CSoundHandle* gui = nullptr;
    ASSERT_TRUE(GuiSoundLoad(&f, &gui));
    EXPECT_TRUE(GuiSoundIsPlaying(gui)) << "GUI sounds start at once";
    ItemSoundRelease(item);
    GuiSoundRelease(gui);
    EXPECT_EQ(item, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Room types.

TEST_F(TonwartTest, RoomTypesFollowTheEnableMask)
{
    Open();
    DWORD primary = 0;
    ASSERT_TRUE(GetProviderHandle(GetPrimaryProviderName(), primary));
    EXPECT_TRUE(SoundSetRoomType("Test", 5));
    EXPECT_EQ(plat::audio::RoomType(primary), 5);

    // The same type again leaves the provider alone.
    plat::audio::SetRoomType(primary, 7);
    EXPECT_TRUE(SoundSetRoomType("Test", 5));
    EXPECT_EQ(plat::audio::RoomType(primary), 7);

    // The mask 3 selects bits 0 and 1, and the value 2 clears bit 0 and sets bit 1. From all bits
    // set this gives 0xFFFFFFFE.
    EXPECT_EQ(SoundEnableSetRoomType("Test", 3, 2), 0xFFFFFFFEu);
    EXPECT_EQ(SoundEnableSetRoomType("Test", 0, 0), 0xFFFFFFFEu) << "a zero mask only reads";
    // A source that is switched off is no error: the call returns true and the provider keeps its
    // type.
    EXPECT_TRUE(SoundSetRoomType("Test", 9)) << "the camera's source is off";
    EXPECT_EQ(plat::audio::RoomType(primary), 7);
    // Sources wrap at 32, so 33 uses bit 1, which is still on, and the type goes through.
    EXPECT_TRUE(SoundSetRoomTypeEx("Test", 9, 33)) << "source 33 is bit 1";
    EXPECT_EQ(plat::audio::RoomType(primary), 9);
    // Takes effect although bit 0 is still off, so this call does not pass through the camera's
    // switch.
    EXPECT_TRUE(SetSoundRoomType(0));
    EXPECT_EQ(plat::audio::RoomType(primary), 0);
    EXPECT_TRUE(Reports().empty());
}

// ---------------------------------------------------------------------------------------------
// Listener and 3D position.

struct NearCase
{
    const char* what;
    float listenerX; // listener translation (m3)
    bool turned;     // listener rotated a quarter turn about z
    float soundX, soundY;
    float maxDistance;
    bool near;
};

class NearTest : public TonwartTest, public ::testing::WithParamInterface<NearCase>
{
};

TEST_P(NearTest, NearWithinTheMaximumDistanceOfTheListener)
{
    const NearCase& c = GetParam();
    m_files.Add("snd\\a.wav", ToneWave(0.05));
    Open();
    CSoundHandle* h = Load("snd\\a.wav", SOUNDTYPE_3D, false);
    ASSERT_NE(h, nullptr);
    CRETransform listener;
    // The last number of the first row is the translation along x. A sound at (0, 30) comes to x =
    // 30 + listenerX, y = 0.
    if (c.turned)
        listener.matrix.Set(0, 1, 0, c.listenerX, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    else
        listener.matrix.Set(1, 0, 0, c.listenerX, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    ASSERT_TRUE(SetSoundListenerPosition(&listener));
    // The near check compares against this maximum, so it has to be set before the question is
    // asked.
    ASSERT_TRUE(SoundSetMinMaxDistance("Test", h, 1, c.maxDistance));
    const _CCoordSystem<float> pos = At(c.soundX, c.soundY, 0);
    ASSERT_TRUE(SoundSetPosition("Test", h, &pos));
    EXPECT_EQ(SoundIsNearCamera("Test", h), c.near) << c.what;
    SoundRelease("Test", h);
}

// Distances after the listener's transform: 64 against 100 is near and against 50 is not, while
// exactly 64 against 64 still counts. Moved by -64 the sound lies at 0. Turned alone it lies at
// 30, within 40; turned and moved it lies at 80, outside 40.
INSTANTIATE_TEST_SUITE_P(Cases, NearTest,
                         ::testing::Values(NearCase{"inside", 0, false, 64, 0, 100, true},
                                           NearCase{"outside", 0, false, 64, 0, 50, false},
                                           NearCase{"on the edge", 0, false, 64, 0, 64, true},
                                           NearCase{"listener moved onto it", -64, false, 64, 0, 1, true},
                                           NearCase{"listener turned", 0, true, 0, 30, 40, true},
                                           NearCase{"listener turned and moved", 50, true, 0, 30, 40, false}));

TEST_F(TonwartTest, PositionOnlyOnTwoAndThreeD)
{
    m_files.Add("snd\\a.wav", ToneWave(0.05));
    Open();
    CSoundHandle* s2 = Load("snd\\a.wav", SOUNDTYPE_2D, false);
    CSoundHandle* s3 = Load("snd\\a.wav", SOUNDTYPE_3D, false);
    const _CCoordSystem<float> pos = At(1, 2, 3);
    EXPECT_FALSE(SoundSetPosition("Test", s2, &pos));
    EXPECT_TRUE(SoundSetPosition("Test", s3, &pos));
    // A pan beyond 1 is accepted without a report.
    EXPECT_TRUE(SoundSetPosition("Test", s2, 5.0f));
    EXPECT_FALSE(SoundSetPosition("Test", s3, 0.5f));
    EXPECT_FALSE(SoundSetMinMaxDistance("Test", s2, 1, 2));
    // A 2D sound has no place in the world and counts as near.
    EXPECT_TRUE(SoundIsNearCamera("Test", s2));
    const std::vector<std::string> r = Reports();
    // One report for each of the three refused calls; the accepted ones and the near check add
    // none.
    ASSERT_EQ(r.size(), 3u);
    // rfind with position 0 tests for a prefix, so the caller and function are fixed while the
    // wording of the reason stays open.
    EXPECT_EQ(r[0].rfind("Test[SoundSetPosition (3D)]: ", 0), 0u) << r[0];
    EXPECT_EQ(r[1].rfind("Test[SoundSetPosition (2D)]: ", 0), 0u) << r[1];
    EXPECT_EQ(r[2].rfind("Test[SoundSetMinMaxDistance]: ", 0), 0u) << r[2];
    SoundRelease("Test", s2);
    SoundRelease("Test", s3);
}

// ---------------------------------------------------------------------------------------------
// Handles, errors and life cycle.

TEST_F(TonwartTest, NullHandlesAreReported)
{
    Open();
    CSoundHandle* none = nullptr;
    EXPECT_FALSE(SoundPlay("Caller", none));
    EXPECT_FALSE(SoundStop("Caller", none));
    EXPECT_EQ(SoundGetChannel("Caller", none), 0);
    EXPECT_FALSE(SoundIsNearCamera("Caller", none));
    // Releasing nothing counts as done: both release calls return true and report nothing, so six
    // calls leave four messages.
    EXPECT_TRUE(SoundRelease("Caller", none));
    EXPECT_TRUE(SoundAutoRelease("Caller", none));
    // Read from the runtime directly, because Reports drops the level.
    const auto messages = m_rts.Messages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].level, 2);
    EXPECT_EQ(messages[0].text, "Caller[SoundPlay]: Invalid Arg");
    EXPECT_EQ(messages[1].level, 1) << "a null stop is only a warning";
    EXPECT_EQ(messages[1].text, "Caller[SoundStop]: Invalid Arg");
}

TEST_F(TonwartTest, LoadReplacesAndFailsCleanly)
{
    m_files.Add("snd\\a.wav", ToneWave(0.05));
    Open();
    CSoundHandle* h = Load("snd\\a.wav", SOUNDTYPE_2D);
    ASSERT_NE(h, nullptr);
    tagFilename missing = Name("snd\\missing.wav");
    // h still holds a live sound here. It is released before the new file is opened, so the failed
    // load leaves null and not the old sound.
    EXPECT_FALSE(SoundLoad("Test", &missing, SOUNDTYPE_2D, false, false, false, &h, 0));
    EXPECT_EQ(h, nullptr) << "the old sound is gone";
    tagFilename good = Name("snd\\a.wav");
    EXPECT_FALSE(SoundLoad("Test", &good, 3, false, false, false, &h, 0));
    const std::vector<std::string> r = Reports();
    ASSERT_EQ(r.size(), 2u);
    // The bracket holds the full path, while the reason names the bare file.
    EXPECT_EQ(r[0], "Test[SoundLoad: 'snd\\missing.wav']: Unable to open file missing.wav.");
    EXPECT_EQ(r[1], "Test[SoundLoad: 'snd\\a.wav']: Unknown sound type 3");
}

TEST_F(TonwartTest, PlayAndStopKeepTheirState)
{
    m_files.Add("snd\\a.wav", ToneWave(0.2));
    Open();
    // Looped, so the sound cannot end by itself between the checks.
    CSoundHandle* h = Load("snd\\a.wav", SOUNDTYPE_2D, true, true);
    Render(50);
    EXPECT_TRUE(SoundPlay("Test", h)) << "already playing: not restarted";
    EXPECT_TRUE(SoundStop("Test", h));
    EXPECT_FALSE(SoundIsPlaying("Test", h));
    EXPECT_TRUE(SoundStop("Test", h)) << "stopping a stopped sound does nothing";
    // Also restarts a sound that was halted by SoundStop.
    EXPECT_TRUE(ResumeAllSounds());
    EXPECT_TRUE(SoundIsPlaying("Test", h));
    SoundRelease("Test", h);
}

TEST_F(TonwartTest, SuspendedSoundsKeepTheirValuesUntilRestored)
{
    m_files.Add("snd\\a.wav", ToneWave(0.2));
    Open();
    CSoundHandle* h = Load("snd\\a.wav", SOUNDTYPE_3D, true, true);
    CSoundHandle* s = Load("snd\\a.wav", SOUNDTYPE_STREAM, true, true);
    EXPECT_TRUE(SoundIsNearCamera("Test", h));
    // Takes the library handles away but keeps the CSoundHandle objects, so h and s remain valid
    // and can be asked and changed.
    ASSERT_TRUE(SuspendAllSounds());
    EXPECT_FALSE(SoundIsPlaying("Test", h));
    EXPECT_FALSE(SoundIsNearCamera("Test", h)) << "a position not applied to a handle is not near";
    EXPECT_FALSE(SoundPlay("Test", h)) << "no library handle: no start";
    // Succeeds without a library handle, since the value is kept in the object for the restore.
    EXPECT_TRUE(SoundSetVolume("Test", h, 0.5f));
    EXPECT_LT(Render(50).Rms(0), 1.0);
    ASSERT_TRUE(RestoreAllSounds());
    EXPECT_TRUE(SoundIsNearCamera("Test", h));
    // The restore brings the handles back; the play call makes sure both sounds are running before
    // the output is measured.
    EXPECT_TRUE(SoundPlay("Test", h));
    EXPECT_TRUE(SoundPlay("Test", s));
    EXPECT_GT(Render(100).Rms(0), 1000.0);
    StopAllSound();
    EXPECT_FALSE(SoundIsPlaying("Test", h));
    EXPECT_FALSE(SoundIsPlaying("Test", s));
    // The one report is from the refused play during the suspension; the other calls in that state
    // report nothing.
    ASSERT_EQ(Reports().size(), 1u);
    // Leaves h and s in this function pointing at released sounds, so they must not be used after
    // it.
    ReleaseAllSounds();
}

TEST_F(TonwartTest, DurationFromTheWaveHeader)
{
    wavwriter::WaveSpec w;
    w.channels = 2;
    w.rate = 22050;
    // 44100 samples of two bytes are 88200 bytes. Two channels at 22050 Hz use 88200 bytes a
    // second, so the file lasts 1000 ms; ignoring the second channel would give 2000.
    w.samples.assign(88200 / 2, 0);
    m_files.Add("snd\\second.wav", wavwriter::WaveFile(w));
    const std::vector<std::uint8_t> mp3 = ToneMp3(0.2);
    m_files.Add("snd\\tone.mp3", mp3);
    Open();
    CSoundHandle* h = Load("snd\\second.wav", SOUNDTYPE_2D, false);
    DWORD ms = 0;
    ASSERT_TRUE(SoundDuration("Test", h, &ms));
    EXPECT_EQ(ms, 1000u);
    EXPECT_FALSE(SoundDuration("Test", h, nullptr));
    SoundRelease("Test", h);
    // Without the encoder the MP3 file is empty, so this part is left out while the WAVE checks
    // above still count.
    if (!mp3.empty())
    {
        CSoundHandle* m = Load("snd\\tone.mp3", SOUNDTYPE_2D, false);
        EXPECT_FALSE(SoundDuration("Test", m, &ms)) << "an MP3 has no wave header";
        SoundRelease("Test", m);
    }
}

TEST_F(TonwartTest, ErrorTextFunctions)
{
    SetError("code %d", 7);
    EXPECT_STREQ(GetError(), "code 7");
    // As a format, this text would read arguments that do not exist and %n would write to memory.
    // It has to come back unchanged.
    PrependError("%s%n: ");
    EXPECT_STREQ(GetError(), "%s%n: code 7") << "prepended text is never a format";
    PrependError(nullptr);
    EXPECT_STREQ(GetError(), "%s%n: code 7");
    EXPECT_STREQ(GetFilenameFromPath("a\\b\\c.wav"), "c.wav");
    // Without a backslash the result is empty and not the name itself.
    EXPECT_STREQ(GetFilenameFromPath("c.wav"), "");
    EXPECT_STREQ(GetFilenameFromPath(nullptr), "");
}

TEST_F(TonwartTest, BindingObject)
{
    void* out = nullptr;
    EXPECT_EQ(Query(&out), 0);
    ASSERT_NE(out, nullptr);
    auto* dll = static_cast<DllBase*>(out);
    // A preset value shows that the call reports success yet leaves the variable alone.
    DWORD version = 0xABCD;
    EXPECT_EQ(dll->GetSoundManagerVersion(&version), S_OK);
    EXPECT_EQ(version, 0xABCDu);
    ISoundManager* manager = nullptr;
    // Before the start there is no manager to hand out, so the same call that succeeds below fails
    // here.
    EXPECT_EQ(dll->GetSoundManager(&manager), E_FAIL);
    ASSERT_EQ(dll->InitSoundManager(nullptr, nullptr, &m_files), S_OK);
    EXPECT_EQ(dll->GetSoundManager(&manager), S_OK);
    EXPECT_NE(manager, nullptr);
    EXPECT_EQ(m_files.Refs(), 2) << "one reference held while open";
    dll->CloseSoundManager();
    EXPECT_FALSE(SoundManagerAvailable());
    EXPECT_EQ(m_files.Refs(), 1);
}

TEST_F(TonwartTest, SoundCardsStartWithTheDefaultDevice)
{
    ASSERT_GE(GetSoundcardCount(), 1);
    bool sawDefault = false;
    for (int i = 0; i < GetSoundcardCount(); ++i)
    {
        const char* description = nullptr;
        // Preset to a value that is neither null nor a real address, so a null afterwards proves
        // that the call wrote it.
        GUID* guid = reinterpret_cast<GUID*>(1);
        ASSERT_TRUE(GetSoundcardInfo(i, &description, nullptr, &guid));
        EXPECT_TRUE(HaveSoundcard(description));
        // The addresses are compared, not the contents: both functions must hand out the same GUID
        // object, or null for the default device.
        EXPECT_EQ(GetSoundcardGUID(description), guid);
        sawDefault = sawDefault || guid == nullptr;
    }
    EXPECT_TRUE(sawDefault);
    EXPECT_FALSE(GetSoundcardInfo(GetSoundcardCount(), nullptr, nullptr, nullptr));
    // An unknown card gives null just like the default device; HaveSoundcard tells the two apart.
    EXPECT_EQ(GetSoundcardGUID("no such card"), nullptr);
    EXPECT_TRUE(InitProviderInfo(nullptr));
    // The built-in four, as SetUp left the table empty. The providers can be listed without
    // opening the manager.
    EXPECT_EQ(GetProviderCount(), 4);
    int samples = 0;
    EXPECT_TRUE(GetProviderSampleCount(kLight, samples));
    EXPECT_GT(samples, 0);
    EXPECT_FALSE(HaveEAX());
    EXPECT_FALSE(HaveA3D());
    EXPECT_TRUE(HaveDolby());
}
} // namespace
