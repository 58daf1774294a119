// Damaged sound files are refused with a report and never read outside the file.
#include "SoundTestFixture.h"

using namespace tonwart_test;

namespace
{
std::vector<std::uint8_t> Tone()
{
    return ToneWave(0.1);
}

// Offsets in a file made by WaveFile with only 'fmt ' and 'data': fmt data at 20, data size at 40.
std::vector<std::uint8_t> LyingDataSize()
{
    auto f = Tone();
    // Claims 16 bytes less than 2 GiB of samples, far more than the file holds, yet still positive
    // as a signed 32-bit number.
    wavwriter::PutU32(f, 40, 0x7FFFFFF0u);
    return f;
}

std::vector<std::uint8_t> ZeroRate()
{
    auto f = Tone();
    // The sample rate comes 4 bytes into the fmt data, 20 + 4 = 24; the other fields keep their
    // good values.
    wavwriter::PutU32(f, 24, 0);
    return f;
}

std::vector<std::uint8_t> ZeroAlign()
{
    auto f = Tone();
    // The block align comes 12 bytes into the fmt data, 20 + 12 = 32.
    wavwriter::PutU16(f, 32, 0);
    return f;
}

std::vector<std::uint8_t> TruncatedMp3()
{
    auto f = ToneMp3(0.2);
    // An empty result, which means no encoder, must stay empty: resized to 100 it would be a file
    // of zero bytes, and the test would run instead of being skipped.
    f.resize(f.empty() ? 0 : 100); // inside the first frame
    return f;
}

std::vector<std::uint8_t> LenvPastTheEnd()
{
    wavwriter::WaveSpec w;
    w.samples = wavwriter::Sine(440, 0.05, kRate, 1);
    wavwriter::LipsyncSpec l;
    l.values = {0.3f, 1.0f, 0.5f, 0.8f};
    auto f = wavwriter::Riff({wavwriter::FormatChunk(w), wavwriter::DataChunk(w), wavwriter::LipsyncChunk(l)});
    // The size field is the 4 bytes before the chunk's data. Type, interval and four floats make
    // the 24 bytes, so the offset holds only while 'lenv' is the last chunk and has four values.
    wavwriter::PutU32(f, f.size() - 24 - 4, 4096); // the 'lenv' size, 24 data bytes from the end
    return f;
}

// One damaged file and the way to load it. make is a function, so the bytes are built when the
// case runs and not when the suite is registered. type is not read when lipsync is set.
struct BadCase
{
    const char* what;
    std::vector<std::uint8_t> (*make)();
    int type;
    bool lipsync;
};

class BadInputTest : public OpenSoundManager, public ::testing::WithParamInterface<BadCase>
{
};

TEST_P(BadInputTest, RefusedWithAReport)
{
    const BadCase& c = GetParam();
    std::vector<std::uint8_t> data = c.make();
    if (data.empty())
        GTEST_SKIP() << "no MP3 encoder library (libmp3lame0) on this machine";
    // Each case uses this one name, the MP3 data included, because the expected report text below
    // contains it.
    m_files.Add("snd\\bad.wav", data);
    tagFilename f{};
    std::snprintf(f.name, sizeof(f.name), "snd\\bad.wav");
    std::string prefix;
    if (c.lipsync)
    {
        void* envelope = nullptr;
        EXPECT_FALSE(LipSyncGetData(&f, envelope));
        // A refused load must leave the caller's pointer null.
        EXPECT_EQ(envelope, nullptr);
        prefix = "LipSync[LipSyncGetData]: ";
    }
    else
    {
        CSoundHandle* h = nullptr;
        EXPECT_FALSE(SoundLoad("Test", &f, c.type, false, false, false, &h, 0)) << c.what;
        EXPECT_EQ(h, nullptr);
        prefix = "Test[SoundLoad: 'snd\\bad.wav']: ";
    }
    const auto messages = m_rts.Messages();
    // ASSERT rather than EXPECT, since the lines below read messages[0]. Exactly one is wanted: a
    // refusal must not be reported by several layers.
    ASSERT_EQ(messages.size(), 1u) << c.what;
    EXPECT_EQ(messages[0].level, 2);
    EXPECT_EQ(messages[0].source, "SoundManager");
    // rfind with position 0 can match at the very start only, so this tests that the text begins
    // with the prefix.
    EXPECT_EQ(messages[0].text.rfind(prefix, 0), 0u) << messages[0].text;
    EXPECT_GT(messages[0].text.size(), prefix.size()) << "a reason is given";
}

// Each kind of damage to the sound data is loaded as two of the three sound types, as these may
// check it in different places. The 'lenv' case goes through LipSyncGetData instead, so its type
// is a mere 0.
INSTANTIATE_TEST_SUITE_P(Files, BadInputTest,
                         ::testing::Values(BadCase{"lying data size, 2D", LyingDataSize, SOUNDTYPE_2D, false},
                                           BadCase{"lying data size, 3D", LyingDataSize, SOUNDTYPE_3D, false},
                                           BadCase{"zero rate, 2D", ZeroRate, SOUNDTYPE_2D, false},
                                           BadCase{"zero rate, stream", ZeroRate, SOUNDTYPE_STREAM, false},
                                           BadCase{"zero block align, 3D", ZeroAlign, SOUNDTYPE_3D, false},
                                           BadCase{"zero block align, stream", ZeroAlign, SOUNDTYPE_STREAM, false},
                                           BadCase{"truncated MP3, 2D", TruncatedMp3, SOUNDTYPE_2D, false},
                                           BadCase{"truncated MP3, stream", TruncatedMp3, SOUNDTYPE_STREAM, false},
                                           BadCase{"lenv longer than the file", LenvPastTheEnd, 0, true}));
} // namespace
