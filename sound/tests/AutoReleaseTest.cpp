// Sounds that free themselves from the audio layer's thread while the main thread plays others.
#include "SoundTestFixture.h"

using namespace tonwart_test;

namespace
{
// Supplies two tones of different length: blip for the sounds that are to end during the test,
// loop for those that must still be there later.
class AutoReleaseTest : public OpenSoundManager
{
protected:
    void AddFiles() override
    {
        m_files.Add("snd\\blip.wav", ToneWave(0.01));
        m_files.Add("snd\\loop.wav", ToneWave(0.05));
    }
};

TEST_F(AutoReleaseTest, AThousandSoundsFreeThemselves)
{
    tagFilename blip{};
    std::snprintf(blip.name, sizeof(blip.name), "snd\\blip.wav");
    tagFilename loop{};
    std::snprintf(loop.name, sizeof(loop.name), "snd\\loop.wav");
    CSoundHandle* background = nullptr;
    ASSERT_TRUE(SoundLoad("Test", &loop, SOUNDTYPE_3D, false, false, true, &background, 1));
    const int kTypes[] = {SOUNDTYPE_2D, SOUNDTYPE_3D, SOUNDTYPE_STREAM};
    int made = 0;
    for (int round = 0; round < 40; ++round)
    {
        for (int i = 0; i < 25; ++i, ++made)
        {
            CSoundHandle* h = nullptr;
            // Type, flags, last argument and the stop below repeat with periods of 3, 2, 5, 9 and
            // 7, so that the thousand sounds cover many combinations of them.
            ASSERT_TRUE(SoundLoad("Test", &blip, kTypes[made % 3], i % 2 == 0, false, i % 5 == 0, &h, i % 9))
                << GetError();
            if (i % 7 == 3)
                SoundStop("Test", h); // paused ones end only when resumed
            // h is not used after this call, since the sound may be freed at any time from here
            // on.
            SoundAutoRelease("Test", h);
            // The main thread keeps working on other sounds meanwhile.
            const _CCoordSystem<float> pos;
            SoundPlay("Test", background, &pos);
            SoundSetVolume("Test", background, 0.1f * (i % 10));
            MixerSetVolume(1, 0.5f + 0.02f * i);
        }
        Render(5);
        // Lets the stopped sounds, four in each round, play on to their end. The last of these
        // resumes is in round 36, so the one after the loop is needed for rounds 37 to 39.
        if (round % 4 == 0)
            ResumeAllSounds();
    }
    ResumeAllSounds();
    Render(400);
    EXPECT_EQ(made, 1000);
    EXPECT_EQ(m_files.OpenFiles(), 1) << "only the background sound is left";
    SoundRelease("Test", background);
    EXPECT_TRUE(m_rts.Messages().empty());
}

TEST_F(AutoReleaseTest, SuspendedAutoReleasedSoundSurvivesUntilReleased)
{
    tagFilename loop{};
    std::snprintf(loop.name, sizeof(loop.name), "snd\\loop.wav");
    CSoundHandle* h = nullptr;
    ASSERT_TRUE(SoundLoad("Test", &loop, SOUNDTYPE_2D, false, false, false, &h, 0));
    CSoundHandle* given = h;
    SoundAutoRelease("Test", given);
    // Suspended before the first Render, so the sound has not been played to its end when it is
    // halted.
    ASSERT_TRUE(SuspendAllSounds());
    Render(100);
    EXPECT_EQ(m_files.OpenFiles(), 1) << "a suspended sound does not end by itself";
    // Auto-release does not take a sound out of reach of ReleaseAllSounds, which must free it
    // although it has not ended.
    ReleaseAllSounds();
    EXPECT_EQ(m_files.OpenFiles(), 0);
}

TEST_F(AutoReleaseTest, FinishedSoundGoesAtOnce)
{
    tagFilename blip{};
    std::snprintf(blip.name, sizeof(blip.name), "snd\\blip.wav");
    CSoundHandle* h = nullptr;
    ASSERT_TRUE(SoundLoad("Test", &blip, SOUNDTYPE_3D, false, false, false, &h, 0));
    // The sound ends before its release is requested. No later end can trigger the freeing, so
    // SoundAutoRelease has to do it itself, and the check follows without another Render.
    Render(50);
    SoundAutoRelease("Test", h);
    EXPECT_EQ(m_files.OpenFiles(), 0);
}
} // namespace
