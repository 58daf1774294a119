// The audio layer on its own: data checks, MP3 decoding, and end callbacks on its own thread.
#include "SoundFixtures.h"

#include <plat/Audio.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pa = plat::audio;
using namespace tonwart_test;

namespace
{
// Exercises the audio layer through its public calls. The AudioDataTest cases check and decode
// byte images without starting the layer; the fixture gives the others a started layer and an open
// loopback driver. Playback there advances only when a test renders, so status and audible length
// can be checked against the length of the tone. Results of the end callback come back from the
// service thread through atomics.
class AudioLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must precede WaveOutOpen, which picks the kind of output when the driver opens.
        pa::SetLoopback(true);
        ASSERT_TRUE(pa::Startup());
        m_driver = pa::WaveOutOpen(nullptr, pa::WaveFormat{});
        ASSERT_NE(m_driver, nullptr) << pa::LastError();
    }
    void TearDown() override
    {
        pa::WaveOutClose(m_driver);
        pa::Shutdown();
    }
    // Null until opened: GoogleTest runs TearDown even when an assertion in SetUp fails, so the
    // pointer needs a defined value.
    pa::Driver* m_driver = nullptr;
};

TEST(AudioDataTest, FileTypes)
{
    const std::vector<std::uint8_t> wave = ToneWave(0.01);
    const std::uint8_t id3[] = {'I', 'D', '3', 4, 0};
    const std::uint8_t sync[] = {0xFF, 0xFB, 0x90, 0x64};
    // The layer bits of the second byte differ: 0xFB carries 01 (Layer III), 0xFD carries 10
    // (Layer II).
    const std::uint8_t layer2[] = {0xFF, 0xFD, 0x90, 0x64};
    const std::uint8_t junk[] = {'J', 'U', 'N', 'K', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    EXPECT_EQ(pa::FileType(wave.data(), static_cast<DWORD>(wave.size())), pa::FILETYPE_WAVE);
    EXPECT_EQ(pa::FileType(id3, sizeof(id3)), pa::FILETYPE_MP3);
    EXPECT_EQ(pa::FileType(sync, sizeof(sync)), pa::FILETYPE_MP3);
    EXPECT_EQ(pa::FileType(layer2, sizeof(layer2)), pa::FILETYPE_UNKNOWN);
    EXPECT_EQ(pa::FileType(junk, sizeof(junk)), pa::FILETYPE_UNKNOWN);
    // An MPEG frame header takes four bytes, so three are too few to judge.
    EXPECT_EQ(pa::FileType(sync, 3), pa::FILETYPE_UNKNOWN);
    EXPECT_EQ(pa::FileType(nullptr, 100), pa::FILETYPE_UNKNOWN);
}

TEST(AudioDataTest, Mp3BecomesAWaveImage)
{
    const std::vector<std::uint8_t> mp3 = ToneMp3(0.2);
    if (mp3.empty())
        GTEST_SKIP() << "no MP3 encoder library (libmp3lame0) on this machine";
    void* image = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(pa::DecompressMp3(mp3.data(), static_cast<DWORD>(mp3.size()), &image, &size));
    const auto* b = static_cast<const std::uint8_t*>(image);
    EXPECT_EQ(pa::FileType(image, size), pa::FILETYPE_WAVE);
    EXPECT_EQ(b[22], 1) << "mono";
    EXPECT_EQ(b[24] | b[25] << 8, 22050);
    // The cast comes before the shift by 24 because a top byte of 128 or more would overflow a
    // signed int.
    const DWORD dataBytes = b[40] | b[41] << 8 | b[42] << 16 | static_cast<DWORD>(b[43]) << 24;
    EXPECT_EQ(dataBytes + 44, size);
    // Mono 16-bit takes 2 bytes a sample, so 0.2 s is 4410 samples or 8820 bytes. The tolerance is
    // wide because MP3 adds encoder delay and whole-frame padding.
    EXPECT_NEAR(dataBytes / 2.0 / 22050.0, 0.2, 0.12);
    pa::MemFree(image);

    // Cut inside the first frame, or no MP3 at all: nothing decodes.
    for (std::size_t cut : {std::size_t(4), std::size_t(100)})
    {
        // A marker that is neither null nor a real block shows that a failed call leaves the
        // output pointer alone; it must never be freed.
        image = reinterpret_cast<void*>(0x1);
        EXPECT_FALSE(pa::DecompressMp3(mp3.data(), static_cast<DWORD>(cut), &image, &size)) << cut;
        EXPECT_EQ(image, reinterpret_cast<void*>(0x1));
        EXPECT_EQ(pa::LastError(), "The MP3 data does not decode");
    }
}

TEST_F(AudioLayerTest, DamagedWavesAreRefused)
{
    const std::vector<std::uint8_t> good = ToneWave(0.05);
    // Each case overwrites one header field at byte offset `at`. The fmt size is close to the
    // signed limit: adding the chunk's start, 20, gives 0x80000004, which wraps in signed 32-bit
    // arithmetic.
    struct Case
    {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        int width;
    } cases[] = {{"lying data size", 40, 0x10000000u, 4},
                 {"lying fmt size", 16, 0x7FFFFFF0u, 4},
                 {"zero rate", 24, 0, 4},
                 {"zero block align", 32, 0, 2},
                 {"not PCM", 20, 3, 2},
                 {"24 bits", 34, 24, 2},
                 {"three channels", 22, 3, 2}};
    pa::Sample* s = pa::AllocateSample(m_driver);
    ASSERT_NE(s, nullptr);
    // The unmodified image must load first, so that each later refusal is due to the one changed
    // field.
    EXPECT_TRUE(pa::SetSampleFile(s, good.data(), static_cast<DWORD>(good.size())));
    for (const Case& c : cases)
    {
        std::vector<std::uint8_t> bad = good;
        if (c.width == 4)
            wavwriter::PutU32(bad, c.at, c.value);
        else
            wavwriter::PutU16(bad, c.at, static_cast<std::uint16_t>(c.value));
        // The error text is shared by the process, so a message from an earlier case would
        // otherwise satisfy the check below.
        pa::SetError("");
        EXPECT_FALSE(pa::SetSampleFile(s, bad.data(), static_cast<DWORD>(bad.size()))) << c.what;
        EXPECT_FALSE(pa::LastError().empty()) << c.what;
    }
    EXPECT_FALSE(pa::SetSampleFile(s, good.data(), 30)) << "cut inside the header";
    pa::ReleaseSample(s);
}

std::atomic<std::thread::id> g_callbackThread;
std::atomic<std::uintptr_t> g_seenUserData{0};
// Starts at 1 so that the expected 0 can only come from OnEnd.
std::atomic<std::uintptr_t> g_afterRelease{1};

void OnEnd(pa::Sample* s)
{
    g_callbackThread = std::this_thread::get_id();
    // Read before the release, which clears the user data.
    g_seenUserData = pa::SampleUserData(s, 0);
    pa::ReleaseSample(s); // from inside its own callback
    g_afterRelease = pa::SampleUserData(s, 0);
}

TEST_F(AudioLayerTest, EndCallbackRunsOnTheServiceThread)
{
    const std::vector<std::uint8_t> wave = ToneWave(0.02);
    pa::Sample* s = pa::AllocateSample(m_driver);
    ASSERT_TRUE(pa::SetSampleFile(s, wave.data(), static_cast<DWORD>(wave.size())));
    pa::SetSampleUserData(s, 0, 0x1234);
    pa::RegisterSampleCallback(s, OnEnd);
    pa::StartSample(s);
    EXPECT_EQ(pa::SampleStatus(s), pa::SMP_PLAYING);
    Render(100);
    EXPECT_NE(g_callbackThread.load(), std::this_thread::get_id());
    // This also proves that the callback ran, since the variable starts at 0 and only OnEnd writes
    // it.
    EXPECT_EQ(g_seenUserData.load(), 0x1234u);
    EXPECT_EQ(g_afterRelease.load(), 0u) << "a released handle has no user data";
}

TEST_F(AudioLayerTest, LoopCountsAndPause)
{
    const std::vector<std::uint8_t> wave = ToneWave(0.02);
    pa::Sample* s = pa::AllocateSample(m_driver);
    ASSERT_TRUE(pa::SetSampleFile(s, wave.data(), static_cast<DWORD>(wave.size())));
    pa::SetSampleLoopCount(s, 3);
    pa::StartSample(s);
    // Three plays of 20 ms make 60 ms; the tolerance of 12 rules out two plays (40) and four (80).
    EXPECT_NEAR(Render(200).AudibleMs(), 60.0, 12.0);
    EXPECT_EQ(pa::SampleStatus(s), pa::SMP_DONE);
    // Endless looping keeps the 20 ms tone alive through the render, so there is still something
    // to pause.
    pa::SetSampleLoopCount(s, 0);
    pa::StartSample(s);
    Render(100);
    pa::StopSample(s);
    EXPECT_EQ(pa::SampleStatus(s), pa::SMP_STOPPED);
    pa::ResumeSample(s);
    EXPECT_EQ(pa::SampleStatus(s), pa::SMP_PLAYING);
    EXPECT_GT(Render(100).AudibleMs(), 95.0);
    pa::ReleaseSample(s);
}

TEST_F(AudioLayerTest, ProvidersAndRoomTypes)
{
    std::uintptr_t next = 0;
    pa::Provider p = 0;
    const char* name = nullptr;
    int count = 0;
    while (pa::EnumerateProviders(&next, &p, &name))
        ++count;
    EXPECT_EQ(count, 4);
    EXPECT_EQ(pa::OpenProvider(p), 0);
    int samples = 0;
    EXPECT_TRUE(pa::ProviderAttribute(p, "Maximum supported samples", &samples));
    // The failed query must leave `samples` unchanged, as it is the expected limit further down.
    EXPECT_FALSE(pa::ProviderAttribute(p, "Something else", &samples));
    // -3 lies outside the room types 0 to 26, yet it must read back as given, not clamped.
    for (int room : {0, 5, 25, 26, -3})
    {
        pa::SetRoomType(p, room);
        EXPECT_EQ(pa::RoomType(p), room);
    }
    EXPECT_STREQ(pa::RoomTypeName(0), "Generic");
    EXPECT_EQ(pa::RoomTypeName(pa::RoomTypeCount()), nullptr);
    std::vector<pa::Sample3D*> held;
    // Ends only when the provider refuses another sample, so the number held is its real limit.
    while (pa::Sample3D* s = pa::Allocate3DSample(p))
        held.push_back(s);
    EXPECT_EQ(static_cast<int>(held.size()), samples) << "no more than the provider offers";
    // Freeing every sample first means that the null after CloseProvider comes from the closing,
    // not from a full provider.
    for (pa::Sample3D* s : held)
        pa::Release3DSample(s);
    pa::CloseProvider(p);
    EXPECT_EQ(pa::Allocate3DSample(p), nullptr);
    EXPECT_EQ(pa::OpenProvider(9999), -1);
}
} // namespace
