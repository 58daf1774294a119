// Waveforms: the nine shapes, looping and one-shot, letters, and the stored forms.
#include "Waveform.h"

#include "MemoryStorage.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace
{
// Starts from Waveform::Reset so that the fields not passed here hold known defaults; the expected
// values below rely on amplitude 1 and offset 0 among them.
Waveform Wave(std::uint32_t type, float period, float phase, bool loop, const char* letters = "")
{
    Waveform w;
    Waveform::Reset(&w);
    w.type = type;
    w.period = period;
    w.phase = phase;
    w.loop = loop;
    // The bounded print cuts text that is too long for the field and always ends it with a zero.
    std::snprintf(w.letters, sizeof w.letters, "%s", letters);
    return w;
}

TEST(WaveformTest, ShapesByHand)
{
    // Period 1, amplitude 1, offset 0, looping, start 0: the value at each time is s(x) with x the
    // fraction of the period.
    struct Case
    {
        std::uint32_t type;
        float time;
        float value;
    };
    // Looping wraps in both directions: 1.75 and -0.25 both land on x = 0.75. An n-step shape
    // gives floor(n * x) / n, so FourSteps at 0.6 is floor(2.4) / 4 = 0.5 and the top step stays
    // below 1. None and the unknown type 99 both give 0.
    const Case cases[] = {
        {Waveform::Ramp, 0.0f, 0.0f},
        {Waveform::Ramp, 0.25f, 0.25f},
        {Waveform::Ramp, 1.75f, 0.75f},
        {Waveform::Ramp, -0.25f, 0.75f},
        {Waveform::Triangle, 0.25f, 0.5f},
        {Waveform::Triangle, 0.5f, 1.0f},
        {Waveform::Triangle, 0.75f, 0.5f},
        {Waveform::Cosine, 0.0f, 0.0f},
        {Waveform::Cosine, 0.25f, 0.5f},
        {Waveform::Cosine, 0.5f, 1.0f},
        {Waveform::Cosine, 0.75f, 0.5f},
        {Waveform::TwoSteps, 0.49f, 0.0f},
        {Waveform::TwoSteps, 0.5f, 0.5f},
        {Waveform::TwoSteps, 0.99f, 0.5f},
        {Waveform::ThreeSteps, 0.3f, 0.0f},
        {Waveform::ThreeSteps, 0.5f, 1.0f / 3},
        {Waveform::ThreeSteps, 0.9f, 2.0f / 3},
        {Waveform::FourSteps, 0.2f, 0.0f},
        {Waveform::FourSteps, 0.3f, 0.25f},
        {Waveform::FourSteps, 0.6f, 0.5f},
        {Waveform::FourSteps, 0.8f, 0.75f},
        {Waveform::None, 0.3f, 0.0f},
        {99, 0.3f, 0.0f},
    };
    for (const Case& c : cases)
    {
        const Waveform w = Wave(c.type, 1.0f, 0.0f, true);
        bool running = false;
        EXPECT_NEAR(Waveform::Evaluate(&w, 0.0f, c.time, &running), c.value, 1e-5f)
            << "type " << c.type << " at " << c.time;
    }
}

TEST(WaveformTest, LoopOneShotPhaseAmplitudeOffset)
{
    // The expected value is offset + amplitude * ramp((time - start + phase) / 2). The phase is in
    // units of time, not a fraction of the period: time 10.5, start 10 and phase 0.5 give (0.5 +
    // 0.5) / 2 = 0.5. With absolute set, start is ignored, so time 0.5 gives 0.25. A one-shot
    // holds 0 before its start, and at exactly one period (time 12) it already counts as finished,
    // with value 1.
    struct Case
    {
        bool loop;
        float phase, amplitude, offset;
        bool absolute;
        float start, time;
        float value;
        bool running;
    };
    // Ramp of period 2.
    const Case cases[] = {
        {true, 0, 1, 0, false, 10, 10.5f, 0.25f, true},   {true, 0, 1, 0, false, 10, 12.5f, 0.25f, true},
        {false, 0, 1, 0, false, 10, 13.0f, 1.0f, false},  {false, 0, 1, 0, false, 10, 11.0f, 0.5f, true},
        {false, 0, 1, 0, false, 10, 9.0f, 0.0f, true},    {false, 0, 1, 0, false, 10, 12.0f, 1.0f, false},
        {true, 0.5f, 1, 0, false, 10, 10.5f, 0.5f, true}, {true, 0, 4, 1, false, 10, 10.5f, 2.0f, true},
        {true, 0, 1, 0, true, 10, 0.5f, 0.25f, true},     {false, 0, 1, 0, true, 10, 1.0f, 0.5f, true},
    };
    for (const Case& c : cases)
    {
        Waveform w = Wave(Waveform::Ramp, 2.0f, c.phase, c.loop);
        w.amplitude = c.amplitude;
        w.offset = c.offset;
        w.absoluteTime = c.absolute;
        // Starts false, so a true result can only have been set by Evaluate.
        bool running = false;
        EXPECT_NEAR(Waveform::Evaluate(&w, c.start, c.time, &running), c.value, 1e-5f) << c.time;
        EXPECT_EQ(running, c.running) << c.time;
    }
    // Never cleared by the evaluation.
    const Waveform done = Wave(Waveform::Ramp, 2.0f, 0, false);
    bool running = true;
    Waveform::Evaluate(&done, 0, 5, &running);
    EXPECT_TRUE(running);
    // Period 0 (or below epsilon) gives the offset and leaves running alone.
    Waveform flat = Wave(Waveform::Cosine, 0.0f, 0, true);
    flat.offset = 0.7f;
    running = false;
    // Compared exactly, because no shape contributes to the result; only the offset comes back.
    EXPECT_EQ(Waveform::Evaluate(&flat, 0, 3.3f, &running), 0.7f);
    EXPECT_FALSE(running);
}

TEST(WaveformTest, Letters)
{
    // A letter is worth its distance from 'a' divided by 26, so even 'z' stays just below 1.
    const float z = 25.0f / 26;
    struct Case
    {
        const char* letters;
        float x;
        bool interpolate;
        float value;
    };
    // The letter index is floor(x * length). Interpolation blends with the following letter and
    // wraps from the last to the first: "az" at 0.75 is position 1.5, halfway from z back to a,
    // hence z * 0.5. For the same reason x = 1 gives the first letter. Characters other than lower
    // case letters count as 0, as 'B' at index 1 of "aBz" and the byte 0xF0 show.
    const Case cases[] = {
        {"az", 0.0f, false, 0.0f},  {"az", 0.49f, false, 0.0f},     {"az", 0.5f, false, z},
        {"az", 0.99f, false, z},    {"az", 0.75f, true, z * 0.5f},  {"az", 0.25f, true, z * 0.5f},
        {"aBz", 0.5f, false, 0.0f}, {"cz", 1.0f, false, 2.0f / 26}, {"cz", 1.0f, true, 2.0f / 26},
        {"", 0.5f, false, 0.0f},    {"m", 0.3f, true, 12.0f / 26},  {"a1\xF0", 0.9f, false, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Waveform::SampleLetters(c.letters, c.x, c.interpolate), c.value, 1e-5f) << c.letters << " " << c.x;
    // A one-shot string past its end gives its first letter, in both forms.
    for (std::uint32_t type : {std::uint32_t(Waveform::Letters), std::uint32_t(Waveform::LettersInterpolated)})
    {
        const Waveform w = Wave(type, 1.0f, 0, false, "cz");
        bool running = false;
        EXPECT_NEAR(Waveform::Evaluate(&w, 0, 4.0f, &running), 2.0f / 26, 1e-5f);
        EXPECT_FALSE(running);
    }
}

TEST(WaveformTest, StoredForms)
{
    Waveform w = Wave(Waveform::Letters, 2.5f, 0.25f, false, "abc");
    w.amplitude = 3;
    w.offset = -1;
    w.absoluteTime = true;
    MemoryStorage out;
    out.Open(nullptr, 0);
    ASSERT_TRUE(Waveform::Serialize(&w, &out));
    const std::vector<BYTE> bytes = out.Bytes();
    // First word, type, four floats, two flag bytes, text length, then "abc" with its zero: 34
    // bytes. This puts the flags at 24 and 25 and the length at 26, the offsets used below.
    ASSERT_EQ(bytes.size(), 4u + 4 + 16 + 2 + 4 + 4);
    std::uint32_t word;
    std::memcpy(&word, bytes.data(), 4);
    // This first word tells the two stored forms apart, since the old form has the type in its
    // place.
    EXPECT_EQ(word, 10u);
    EXPECT_EQ(bytes[24], 0) << "loop";
    EXPECT_EQ(bytes[25], 1) << "absolute time";
    std::memcpy(&word, bytes.data() + 26, 4);
    EXPECT_EQ(word, 4u) << "the length counts the terminating zero";

    Waveform back;
    Waveform::Reset(&back);
    MemoryStorage in(bytes);
    ASSERT_TRUE(Waveform::Serialize(&back, &in));
    // Compares whole objects, including the bytes of letters behind the terminating zero, so it
    // also needs Reset to leave both objects with the same contents there.
    EXPECT_EQ(std::memcmp(&back, &w, sizeof w), 0);

    std::vector<BYTE> newer = bytes;
    // Changes the low byte of the first word, turning 10 into 11, which the reader must refuse.
    newer[0] = 11;
    MemoryStorage refused(newer);
    EXPECT_FALSE(Waveform::Serialize(&back, &refused));

    // The old form: the type first, four raw floats, then the letters; loop and absolute on.
    std::vector<BYTE> old;
    auto put = [&old](const void* p, std::size_t n)
    { old.insert(old.end(), static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + n); };
    const std::uint32_t type = 2, length = 3;
    const float floats[4] = {4.0f, 0.5f, 2.0f, 0.1f};
    put(&type, 4);
    put(floats, 16);
    put(&length, 4);
    put("xy", 3);
    MemoryStorage oldIn(old);
    Waveform fromOld;
    Waveform::Reset(&fromOld);
    // Switched off beforehand so that the true value checked below must come from reading the old
    // form.
    fromOld.loop = false;
    ASSERT_TRUE(Waveform::Serialize(&fromOld, &oldIn));
    EXPECT_EQ(std::uint32_t(fromOld.type), 2u);
    EXPECT_EQ(float(fromOld.period), 4.0f);
    EXPECT_EQ(float(fromOld.offset), 0.1f);
    EXPECT_STREQ(fromOld.letters, "xy");
    EXPECT_TRUE(bool(fromOld.loop));
    EXPECT_TRUE(bool(fromOld.absoluteTime));

    // A stored text longer than the field keeps 255 characters and the stream stays aligned.
    std::vector<BYTE> longText(bytes.begin(), bytes.begin() + 26);
    // The stored length covers 300 letters and the zero.
    const std::uint32_t n = 301;
    longText.insert(longText.end(), reinterpret_cast<const BYTE*>(&n), reinterpret_cast<const BYTE*>(&n) + 4);
    longText.insert(longText.end(), 300, 'q');
    longText.push_back(0);
    // A marker byte behind the text. It must be the only byte left after reading, which shows that
    // all 301 text bytes were consumed although only 255 were kept.
    longText.push_back(0xAB);
    MemoryStorage longIn(longText);
    ASSERT_TRUE(Waveform::Serialize(&back, &longIn));
    EXPECT_EQ(std::strlen(back.letters), 255u);
    EXPECT_EQ(longIn.Remaining(), 1u);

    // Cut streams fail and leave the waveform as it was.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
    {
        // Ramp differs from the stored Letters type, so a type written before the read failed
        // would show up in the check.
        Waveform kept = Wave(Waveform::Ramp, 1, 0, true);
        MemoryStorage part(std::vector<BYTE>(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)));
        EXPECT_FALSE(Waveform::Serialize(&kept, &part)) << cut;
        EXPECT_EQ(std::uint32_t(kept.type), std::uint32_t(Waveform::Ramp));
    }

    tagColorModifier colour{};
    Waveform::Reset(&colour.all);
    Waveform::Reset(&colour.red);
    Waveform::Reset(&colour.green);
    Waveform::Reset(&colour.blue);
    colour.perChannel = true;
    colour.green.type = Waveform::Triangle;
    MemoryStorage cOut;
    cOut.Open(nullptr, 0);
    ASSERT_TRUE(tagColorModifier::Serialize(&colour, &cOut));
    tagColorModifier cBack{};
    MemoryStorage cIn(cOut.Bytes());
    ASSERT_TRUE(tagColorModifier::Serialize(&cBack, &cIn));
    // Copied to locals first, because the check macros bind their arguments to references, which
    // packed fields do not allow.
    const bool perChannel = cBack.perChannel;
    const std::uint32_t greenType = cBack.green.type;
    EXPECT_TRUE(perChannel);
    EXPECT_EQ(greenType, 2u);
    // A waveform takes 4 + 16 + 2 + 256 = 278 bytes without padding. Red therefore starts at 1 +
    // 278 = 279 and blue two waveforms later, at 279 + 556 = 835.
    EXPECT_EQ(offsetof(tagColorModifier, red), 279u);
    EXPECT_EQ(offsetof(tagColorModifier, blue), 835u);
}
} // namespace
