// Samples, 3D samples, streams and durations read WAVE files with one reader: each file of the
// table is taken or refused by all four alike, and the 14-byte 'fmt ' chunk (bits from the block
// align) is taken.
#include "SoundTestFixture.h"

using namespace tonwart_test;

namespace
{
// 22050 Hz mono 16-bit, 11025 frames: 22050 data bytes at 44100 bytes a second, 500 ms.
wavwriter::WaveSpec HalfSecond()
{
    wavwriter::WaveSpec w;
    w.rate = 22050;
    w.samples = wavwriter::Sine(440, 0.5, 22050, 1);
    return w;
}

// A 'fmt ' chunk cut to its first 14 bytes (no bits field), as older writers made it.
std::vector<std::uint8_t> ShortFormat()
{
    const wavwriter::WaveSpec w = HalfSecond();
    wavwriter::Chunk fmt = wavwriter::FormatChunk(w);
    fmt.data.resize(14);
    return wavwriter::Riff({fmt, wavwriter::DataChunk(w)});
}

std::vector<std::uint8_t> Plain()
{
    return wavwriter::WaveFile(HalfSecond());
}

// The data chunk claims 400 bytes more than the file holds.
std::vector<std::uint8_t> CutData()
{
    auto f = Plain();
    f.erase(f.end() - 400, f.end());
    return f;
}

// A 20-byte 'fmt ' chunk: neither 14, 16 nor 18 bytes.
std::vector<std::uint8_t> WideFormat()
{
    const wavwriter::WaveSpec w = HalfSecond();
    wavwriter::Chunk fmt = wavwriter::FormatChunk(w);
    fmt.data.resize(20, 0);
    return wavwriter::Riff({fmt, wavwriter::DataChunk(w)});
}

// The bits field (16) disagrees with block align × 8 / channels (2 × 8 / 1 = 16 -> make it 8).
std::vector<std::uint8_t> BitsDisagree()
{
    auto f = Plain();
    wavwriter::PutU16(f, 34, 8);
    return f;
}

// A chunk before 'fmt ' that runs past the end hides everything after it.
std::vector<std::uint8_t> CutChunkFirst()
{
    const wavwriter::WaveSpec w = HalfSecond();
    auto f = wavwriter::Riff(
        {{"LIST", std::vector<std::uint8_t>(8, 0)}, wavwriter::FormatChunk(w), wavwriter::DataChunk(w)});
    wavwriter::PutU32(f, 16, 0x00100000u);
    return f;
}

struct FormCase
{
    const char* what;
    std::vector<std::uint8_t> (*make)();
    bool taken;
    DWORD ms; // duration when taken
};

class WaveFormsTest : public OpenSoundManager, public ::testing::WithParamInterface<FormCase>
{
};

TEST_P(WaveFormsTest, SamplesStreamsAndDurationsAgree)
{
    const FormCase& c = GetParam();
    m_files.Add("snd\\form.wav", c.make());
    tagFilename f = Name("snd\\form.wav");
    for (int type : {SOUNDTYPE_2D, SOUNDTYPE_3D, SOUNDTYPE_STREAM})
    {
        CSoundHandle* h = nullptr;
        EXPECT_EQ(SoundLoad("Test", &f, type, false, true, false, &h, 0), c.taken) << c.what << ", type " << type;
        if (!h)
            continue;
        DWORD ms = 0;
        // A stream's duration is read from the same file: taken files give it, for every type.
        EXPECT_TRUE(SoundDuration("Test", h, &ms)) << c.what << ", type " << type;
        EXPECT_EQ(ms, c.ms) << c.what << ", type " << type;
        SoundRelease("Test", h);
    }
    if (!c.taken)
    {
        // Every refusal is one report of SoundLoad, with a reason.
        const auto messages = m_rts.Messages();
        ASSERT_EQ(messages.size(), 3u) << c.what;
        for (const auto& m : messages)
            EXPECT_EQ(m.text.rfind("Test[SoundLoad: 'snd\\form.wav']: ", 0), 0u) << m.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, WaveFormsTest,
                         ::testing::Values(FormCase{"16-byte fmt", Plain, true, 500},
                                           FormCase{"14-byte fmt", ShortFormat, true, 500},
                                           FormCase{"data chunk cut short", CutData, false, 0},
                                           FormCase{"20-byte fmt", WideFormat, false, 0},
                                           FormCase{"bits disagree with the block align", BitsDisagree, false, 0},
                                           FormCase{"a cut chunk before fmt", CutChunkFirst, false, 0}));

TEST_F(OpenSoundManager, TheReasonOfACutDataChunkSaysSo)
{
    m_files.Add("snd\\cut.wav", CutData());
    tagFilename f = Name("snd\\cut.wav");
    for (int type : {SOUNDTYPE_2D, SOUNDTYPE_STREAM})
    {
        CSoundHandle* h = nullptr;
        EXPECT_FALSE(SoundLoad("Test", &f, type, false, true, false, &h, 0));
    }
    const auto messages = m_rts.Messages();
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& m : messages)
        EXPECT_NE(m.text.find("cut short"), std::string::npos) << m.text;
}
} // namespace
