// The lip-sync tool's envelope, read back through the sound manager's own reader: the mouth
// follows the loudness of the speech it was computed from.
#include "Lipsync.h"
#include "SoundTestFixture.h"

using namespace tonwart_test;

namespace
{
// One second: silent to 300 ms, a full tone from 300 to 700 ms, silent after.
std::string Speech()
{
    wavwriter::WaveSpec w;
    w.samples = wavwriter::Sine(441, 1.0, kRate, 1, 0.8);
    for (std::size_t i = 0; i < w.samples.size(); ++i)
        if (i < kRate * 3 / 10 || i >= kRate * 7 / 10)
            w.samples[i] = 0;
    const auto bytes = wavwriter::WaveFile(w);
    return std::string(bytes.begin(), bytes.end());
}

class LipsyncToolTest : public OpenSoundManager
{
};

TEST_F(LipsyncToolTest, TheEnvelopeFollowsTheLoudnessOfTheSpeech)
{
    std::vector<float> values;
    std::string why;
    lipsync::Options options;
    options.interval = 100;
    const std::string speech = Speech();
    ASSERT_TRUE(lipsync::ComputeEnvelope(speech, options, &values, &why)) << why;
    // Written twice: the second run replaces the first envelope.
    const std::string once = lipsync::WithEnvelope(speech, options.interval, values);
    const std::string twice = lipsync::WithEnvelope(once, options.interval, values);
    EXPECT_EQ(once, twice);
    m_files.Add("speech\\line.wav", std::vector<std::uint8_t>(twice.begin(), twice.end()));

    tagFilename f = Name("speech\\line.wav");
    void* e = nullptr;
    ASSERT_TRUE(LipSyncGetData(&f, e));
    // Values at 0, 100, ... 1000 ms: 11 of them, so the envelope lasts 1000 ms.
    EXPECT_EQ(LipSyncGetEnvelopeDuration(e), 1000u);
    // Worked by hand: the window of 300 ms (250..350) and of 700 ms (650..750) is half tone, so
    // their loudness is sqrt(1/2) of the full windows 400..600; the silent windows give 0.
    const struct
    {
        DWORD ms;
        float value;
    } cases[] = {{0, 0.0f},   {100, 0.0f}, {200, 0.0f},    {250, 0.3536f}, {300, 0.7071f}, {350, 0.8536f}, {400, 1.0f},
                 {500, 1.0f}, {600, 1.0f}, {700, 0.7071f}, {800, 0.0f},    {900, 0.0f},    {1000, 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(LipSyncGetEnvelopeValue(e, c.ms), c.value, 0.02) << c.ms << " ms";
    LipSyncRelease(e);

    // The file still plays, for as long as before.
    CSoundHandle* h = nullptr;
    ASSERT_TRUE(SoundLoad("Test", &f, SOUNDTYPE_2D, false, true, false, &h, 0));
    DWORD ms = 0;
    EXPECT_TRUE(SoundDuration("Test", h, &ms));
    EXPECT_EQ(ms, 1000u);
    SoundRelease("Test", h);
}

TEST_F(LipsyncToolTest, FilesThatAreNoSpeechAreRefusedWithAReason)
{
    std::string speech = Speech();
    std::vector<float> values;
    std::string why;
    const struct
    {
        const char* what;
        std::string file;
        std::uint32_t interval;
    } cases[] = {{"not RIFF", "hello", 100},
                 {"cut data", speech.substr(0, speech.size() - 100), 100},
                 {"interval 0", speech, 0}};
    for (const auto& c : cases)
    {
        lipsync::Options options;
        options.interval = c.interval;
        why.clear();
        EXPECT_FALSE(lipsync::ComputeEnvelope(c.file, options, &values, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}
} // namespace
