// Lip-sync envelopes from the 'lenv' chunk and the built-in mouth curve.
#include "SoundTestFixture.h"

using namespace tonwart_test;

namespace
{
class LipsyncTest : public OpenSoundManager
{
protected:
    // Writes a short tone with the given 'lenv' chunk and loads the envelope from it. The caller
    // owns the result and gives it back with LipSyncRelease.
    void* Envelope(std::uint32_t type, std::uint32_t interval, std::vector<float> values)
    {
        wavwriter::WaveSpec w;
        w.samples = wavwriter::Sine(440, 0.05, kRate, 1);
        wavwriter::LipsyncSpec l{type, interval, std::move(values)};
        m_files.Add("speech\\line.wav", wavwriter::WaveFile(w, &l));
        tagFilename f{};
        std::snprintf(f.name, sizeof(f.name), "speech\\line.wav");
        void* envelope = nullptr;
        EXPECT_TRUE(LipSyncGetData(&f, envelope));
        return envelope;
    }
};

TEST_F(LipsyncTest, ValueListInterpolatesWithClosedEnds)
{
    void* e = Envelope(1, 100, {0.3f, 1.0f, 0.5f, 0.8f});
    ASSERT_NE(e, nullptr);
    // Four values 100 ms apart span three intervals, hence 300 and not 400.
    EXPECT_EQ(LipSyncGetEnvelopeDuration(e), 300u);
    const struct
    {
        DWORD ms;
        float value;
    } cases[] = {{0, 0.0f}, {50, 0.5f}, {100, 1.0f}, {150, 0.75f}, {250, 0.25f}, {300, 0.0f}, {5000, 0.0f}};
    // The first and last values count as 0, so the curve runs 0, 1, 0.5, 0. At 150 ms it is
    // halfway from 1 to 0.5, which gives 0.75; at 250 ms halfway from 0.5 to 0, which gives 0.25.
    // From 300 ms on it stays 0.
    for (const auto& c : cases)
        EXPECT_NEAR(LipSyncGetEnvelopeValue(e, c.ms), c.value, 1e-5) << c.ms << " ms";
    LipSyncRelease(e);
    // LipSyncRelease also clears the caller's pointer, which makes the second call one with null.
    EXPECT_EQ(e, nullptr);
    LipSyncRelease(e); // a null pointer: nothing happens
}

TEST_F(LipsyncTest, TwoValuesAreSilentForOneInterval)
{
    void* e = Envelope(1, 40, {0.9f, 0.9f});
    EXPECT_EQ(LipSyncGetEnvelopeDuration(e), 40u);
    // Both values are ends and count as 0, so the 0.9 is heard nowhere, neither between them nor
    // at the edges.
    for (DWORD ms : {0u, 20u, 39u, 40u})
        EXPECT_EQ(LipSyncGetEnvelopeValue(e, ms), 0.0f);
    LipSyncRelease(e);
}

TEST_F(LipsyncTest, DefaultCurveForNullAndOtherTypes)
{
    // Type 7 is not the value list of type 1, so the envelope loads but its values are not used:
    // it must answer just as a null envelope does.
    void* other = Envelope(7, 100, {0.3f, 0.4f});
    EXPECT_EQ(LipSyncGetEnvelopeDuration(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(LipSyncGetEnvelopeDuration(other), 0xFFFFFFFFu);
    const struct
    {
        DWORD ms;
        float value;
    } cases[] = {{0, 0.0f}, {333, 0.0f}, {999, 0.0f}, {83, 0.498f}, {166, 0.997f}, {416, 0.498f}};
    // The expected values repeat every 333 ms: 416 - 333 = 83 gives the same 0.498 as 83, and 999
    // = 3 * 333 is back at 0. They fit a straight rise to 1 at 166.5 ms, as 83 / 166.5 is about
    // 0.498 and 166 / 166.5 about 0.997.
    for (const auto& c : cases)
    {
        EXPECT_NEAR(LipSyncGetEnvelopeValue(nullptr, c.ms), c.value, 1e-3) << c.ms;
        EXPECT_NEAR(LipSyncGetEnvelopeValue(other, c.ms), c.value, 1e-3) << c.ms;
    }
    LipSyncRelease(other);
}

TEST_F(LipsyncTest, RefusedChunksAreReported)
{
    const struct
    {
        const char* what;
        std::uint32_t interval;
        std::vector<float> values;
    } cases[] = {{"interval 0", 0, {0.1f, 0.2f}}, {"one value", 100, {0.5f}}};
    for (const auto& c : cases)
    {
        // Drops the report of the case before, so that the count of one below holds for each case.
        m_rts.Clear();
        wavwriter::WaveSpec w;
        w.samples = wavwriter::Sine(440, 0.01, kRate, 1);
        wavwriter::LipsyncSpec l{1, c.interval, c.values};
        m_files.Add("speech\\bad.wav", wavwriter::WaveFile(w, &l));
        tagFilename f{};
        std::snprintf(f.name, sizeof(f.name), "speech\\bad.wav");
        // A marker that is compared but not followed; a null here could not show whether the
        // failed call wrote to the pointer.
        void* envelope = reinterpret_cast<void*>(0x1);
        EXPECT_FALSE(LipSyncGetData(&f, envelope)) << c.what;
        EXPECT_EQ(envelope, reinterpret_cast<void*>(0x1)) << "the pointer keeps its value";
        const auto m = m_rts.Messages();
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].text, "LipSync[LipSyncGetData]: Invalid 'lenv' chunk in file.");
    }
    tagFilename none{};
    std::snprintf(none.name, sizeof(none.name), "speech\\none.wav");
    // A good sound without a 'lenv' chunk also gives false; whether that is reported is not
    // checked here.
    m_files.Add("speech\\none.wav", ToneWave(0.01));
    void* envelope = nullptr;
    EXPECT_FALSE(LipSyncGetData(&none, envelope));
}

// A plain TEST, since the OpenSoundManager fixture would have the manager open.
TEST(LipsyncClosedTest, NothingWhileTheManagerIsClosed)
{
    tagFilename f{};
    void* envelope = nullptr;
    EXPECT_FALSE(SoundManagerAvailable());
    EXPECT_FALSE(LipSyncGetData(&f, envelope));
}
} // namespace
