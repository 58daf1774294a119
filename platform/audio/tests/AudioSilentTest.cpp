// The silent fallback: no output device opens (the environment names a backend that cannot
// open one), so the layer mixes on a loopback device of its own in real time.
#include "SoundFixtures.h"

#include <plat/Audio.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace pa = plat::audio;
using namespace tonwart_test;

namespace
{
// 3D sounds moved every frame from the main thread, rooms changed and sounds restarted, while
// the service thread mixes the silent device.
TEST(AudioSilentTest, MovingSoundsMixWithoutADevice)
{
    ASSERT_TRUE(pa::Startup());
    pa::Driver* driver = pa::WaveOutOpen(nullptr, pa::WaveFormat{});
    ASSERT_NE(driver, nullptr) << pa::LastError();
    const pa::Provider provider = 1;
    ASSERT_EQ(pa::OpenProvider(provider), 0) << pa::LastError();

    const std::vector<std::uint8_t> mono = ToneWave(0.05);
    const std::vector<std::uint8_t> stereo = ToneWave(0.05, 2);
    std::vector<pa::Sample3D*> sounds;
    for (int i = 0; i < 8; ++i)
    {
        pa::Sample3D* s = pa::Allocate3DSample(provider);
        ASSERT_NE(s, nullptr) << pa::LastError();
        const std::vector<std::uint8_t>& image = i % 2 ? stereo : mono;
        ASSERT_TRUE(pa::Set3DSampleFile(s, image.data(), static_cast<DWORD>(image.size()))) << pa::LastError();
        pa::Set3DSampleLoopCount(s, i % 3 == 0 ? 0 : 1);
        pa::Start3DSample(s);
        sounds.push_back(s);
    }

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    for (int frame = 0; std::chrono::steady_clock::now() < end; ++frame)
    {
        const float a = static_cast<float>(frame) * 0.05f;
        for (std::size_t i = 0; i < sounds.size(); ++i)
        {
            pa::Set3DPosition(sounds[i], 5.0f * std::cos(a + static_cast<float>(i)), 5.0f * std::sin(a), 1.0f);
            if (pa::Sample3DStatus(sounds[i]) == pa::SMP_DONE)
                pa::Start3DSample(sounds[i]);
        }
        if (frame % 50 == 0)
            pa::SetRoomType(provider, frame / 50 % pa::RoomTypeCount());
    }
    // Still mixing: a one-shot sound started now plays and ends on the clock.
    pa::Sample3D* last = sounds[1];
    pa::Stop3DSample(last);
    pa::Start3DSample(last);
    EXPECT_EQ(pa::Sample3DStatus(last), pa::SMP_PLAYING);
    for (int i = 0; i < 100 && pa::Sample3DStatus(last) != pa::SMP_DONE; ++i)
        pa::ServiceSync();
    EXPECT_EQ(pa::Sample3DStatus(last), pa::SMP_DONE);

    for (pa::Sample3D* s : sounds)
        pa::Release3DSample(s);
    pa::CloseProvider(provider);
    pa::WaveOutClose(driver);
    pa::Shutdown();
}
} // namespace
