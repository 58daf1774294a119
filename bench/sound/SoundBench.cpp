// 64 sounds (3D, 2D and streams, all looping) play for 10 seconds of output on OpenAL Soft's
// null device while a 50 Hz frame loop does what the camera and the sound objects do each frame:
// move the listener, place the 3D sounds, set the room type, ask for nearness and status.
// Reported: the CPU time of the frame loop and of the audio layer's service thread (what the
// client itself costs, without OpenAL's mixing) as a share of one core.
#include "SoundFixtures.h"
#include "TestSupport.h"
#include "Tonwart.h"

#include <plat/Audio.h>

#include <benchmark/benchmark.h>

#include <RETransform.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::uint64_t CpuMicroseconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

void BM_SixtyFourSoundsTenSeconds(benchmark::State& state)
{
    using namespace tonwart_test;
    plat::audio::SetLoopback(false);
    FakeRTS rts;
    MemFileManager files;
    files.Add("snd\\mono.wav", ToneWave(1.0, 1, 330.0));
    files.Add("snd\\stereo.wav", ToneWave(1.0, 2, 550.0));
    SetIRTS(&rts);
    if (InitSoundManager(nullptr, nullptr, &files) != S_OK)
    {
        state.SkipWithError(GetError());
        return;
    }
    std::vector<CSoundHandle*> sounds3D, others;
    tagFilename mono{}, stereo{};
    std::snprintf(mono.name, sizeof(mono.name), "snd\\mono.wav");
    std::snprintf(stereo.name, sizeof(stereo.name), "snd\\stereo.wav");
    for (int i = 0; i < 64; ++i)
    {
        CSoundHandle* h = nullptr;
        const int type = i < 40 ? SOUNDTYPE_3D : i < 56 ? SOUNDTYPE_2D : SOUNDTYPE_STREAM;
        if (!SoundLoad("Bench", type == SOUNDTYPE_2D ? &stereo : &mono, type, i % 2 == 0, false, true, &h, i % 9))
        {
            state.SkipWithError(GetError());
            CloseSoundManager();
            return;
        }
        (type == SOUNDTYPE_3D ? sounds3D : others).push_back(h);
    }

    constexpr int kFrames = 500; // 10 s at 20 ms a frame
    double clientShare = 0;
    double processShare = 0;
    for (auto _ : state)
    {
        const auto wallStart = std::chrono::steady_clock::now();
        const std::uint64_t serviceStart = plat::audio::ServiceCpuMicroseconds();
        const std::uint64_t processStart = CpuMicroseconds(CLOCK_PROCESS_CPUTIME_ID);
        std::uint64_t frameCpu = 0;
        for (int frame = 0; frame < kFrames; ++frame)
        {
            const std::uint64_t cpuStart = CpuMicroseconds(CLOCK_THREAD_CPUTIME_ID);
            const float a = frame * 0.01f;
            CRETransform listener;
            listener.matrix.Set(std::cos(a), std::sin(a), 0, -frame * 0.5f, -std::sin(a), std::cos(a), 0, 0, 0, 0, 1, 0,
                                0, 0, 0, 1);
            SoundSetListenerPosition("Linsor", &listener);
            SoundSetRoomType("Linsor", (frame / 100) % 4);
            for (std::size_t i = 0; i < sounds3D.size(); ++i)
            {
                _CCoordSystem<float> pos;
                pos.m_Translation = _Point3<float>(64.0f * std::cos(a + i), 64.0f * std::sin(a + i), 0);
                SoundSetPosition("Klangobj3d", sounds3D[i], &pos);
                benchmark::DoNotOptimize(SoundIsNearCamera("Klangobj3d", sounds3D[i]));
                benchmark::DoNotOptimize(SoundIsPlaying("Klangobj3d", sounds3D[i]));
            }
            for (CSoundHandle* h : others)
                benchmark::DoNotOptimize(SoundIsPlaying("Klangobj", h));
            frameCpu += CpuMicroseconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
            std::this_thread::sleep_until(wallStart + std::chrono::milliseconds(20 * (frame + 1)));
        }
        const double wallUs =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wallStart).count();
        const double serviceUs = static_cast<double>(plat::audio::ServiceCpuMicroseconds() - serviceStart);
        clientShare = 100.0 * (frameCpu + serviceUs) / wallUs;
        processShare = 100.0 * (CpuMicroseconds(CLOCK_PROCESS_CPUTIME_ID) - processStart) / wallUs;
        state.counters["frame_loop_cpu_ms"] = frameCpu / 1000.0;
        state.counters["service_cpu_ms"] = serviceUs / 1000.0;
    }
    state.counters["client_cpu_percent"] = clientShare;
    state.counters["process_cpu_percent"] = processShare;
    state.counters["sounds"] = static_cast<double>(sounds3D.size() + others.size());
    bool allPlaying = true;
    for (CSoundHandle* h : sounds3D)
        allPlaying = allPlaying && SoundIsPlaying("Bench", h);
    for (CSoundHandle* h : others)
        allPlaying = allPlaying && SoundIsPlaying("Bench", h);
    if (!allPlaying)
        state.SkipWithError("a sound stopped playing");
    ReleaseAllSounds();
    CloseSoundManager();
    SetIRTS(nullptr);
}
BENCHMARK(BM_SixtyFourSoundsTenSeconds)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    // Output goes nowhere, and the settings stay out of the user's own registry.
    setenv("ALSOFT_DRIVERS", "null", 0);
    const std::string registry =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/ludex-sound-bench";
    setenv("LUDEX_REGISTRY_DIR", registry.c_str(), 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
