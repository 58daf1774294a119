// Without any output device the client still opens, and sounds play and end in real time.
#include "SoundFixtures.h"
#include "TestSupport.h"
#include "Tonwart.h"

#include <plat/Audio.h>

#include <gtest/gtest.h>

#include <chrono>

using namespace tonwart_test;

namespace
{
TEST(NoDeviceTest, SoundsPlayAndEndWithoutACard)
{
    FakeRTS rts;
    MemFileManager files;
    files.Add("snd\\a.wav", ToneWave(0.05));
    SetIRTS(&rts);
    plat::audio::SetLoopback(false);
    ASSERT_EQ(InitSoundManager(nullptr, nullptr, &files), S_OK) << GetError();
    tagFilename f{};
    std::snprintf(f.name, sizeof(f.name), "snd\\a.wav");
    CSoundHandle* h = nullptr;
    ASSERT_TRUE(GuiSoundLoad(&f, &h));
    EXPECT_TRUE(GuiSoundIsPlaying(h));
    DialogSoundAutoRelease(h);
    // The silent device mixes by the clock: wait for the end, passes of the service thread
    // at a time, for at most two seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (files.OpenFiles() > 0 && std::chrono::steady_clock::now() < deadline)
        plat::audio::ServiceSync();
    EXPECT_EQ(files.OpenFiles(), 0);
    CloseSoundManager();
    SetIRTS(nullptr);
    EXPECT_TRUE(rts.Messages().empty());
}
} // namespace
