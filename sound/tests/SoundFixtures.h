// Sound fixtures made in the test: WAVE files from the format's rules and MP3 files encoded with
// the system's LAME library when it is installed.
#pragma once

#include "WaveWriter.h"

#include <plat/Audio.h>

#include <cmath>
#include <cstdint>
#include <dlfcn.h>
#include <vector>

namespace tonwart_test
{
// Makes sound files as byte vectors and measures what the mixer renders from them. A test puts the
// bytes from ToneWave or ToneMp3 into its file manager, loads and plays them, then calls Render,
// which pulls the next stretch of output from the current driver into a Rendered. Rms and
// AudibleMs turn those samples into the loudness and length that the tests compare. Tones and
// measurements share kRate, so milliseconds and frames convert the same way on both sides.
// Loopback must be on and a driver open before Render is called.
constexpr std::uint32_t kRate = 22050;

inline std::vector<std::uint8_t> ToneWave(double seconds, std::uint16_t channels = 1, double frequency = 440.0)
{
    wavwriter::WaveSpec w;
    w.channels = channels;
    w.rate = kRate;
    w.samples = wavwriter::Sine(frequency, seconds, kRate, channels);
    return wavwriter::WaveFile(w);
}

// An MP3 of a mono tone, or empty when no encoder library is available.
inline std::vector<std::uint8_t> ToneMp3(double seconds, double frequency = 440.0)
{
    // Loaded at run time, so the tests build and start on a machine without the library. The
    // caller gets an empty vector then and decides whether to skip.
    void* lib = dlopen("libmp3lame.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return {};
    using Init = void* (*)();
    using SetInt = int (*)(void*, int);
    using Params = int (*)(void*);
    using Encode = int (*)(void*, const short*, const short*, int, unsigned char*, int);
    using Flush = int (*)(void*, unsigned char*, int);
    auto init = reinterpret_cast<Init>(dlsym(lib, "lame_init"));
    auto inRate = reinterpret_cast<SetInt>(dlsym(lib, "lame_set_in_samplerate"));
    auto outRate = reinterpret_cast<SetInt>(dlsym(lib, "lame_set_out_samplerate"));
    auto channels = reinterpret_cast<SetInt>(dlsym(lib, "lame_set_num_channels"));
    auto mode = reinterpret_cast<SetInt>(dlsym(lib, "lame_set_mode"));
    auto rate = reinterpret_cast<SetInt>(dlsym(lib, "lame_set_brate"));
    auto vbrTag = reinterpret_cast<SetInt>(dlsym(lib, "lame_set_bWriteVbrTag"));
    auto params = reinterpret_cast<Params>(dlsym(lib, "lame_init_params"));
    auto encode = reinterpret_cast<Encode>(dlsym(lib, "lame_encode_buffer"));
    auto flush = reinterpret_cast<Flush>(dlsym(lib, "lame_encode_flush"));
    auto close = reinterpret_cast<Params>(dlsym(lib, "lame_close"));
    std::vector<std::uint8_t> out;
    // A single missing symbol skips the encoding and leaves the result empty, just as if the
    // library were absent.
    if (init && inRate && outRate && channels && mode && rate && vbrTag && params && encode && flush && close)
    {
        void* lame = init();
        inRate(lame, kRate);
        outRate(lame, kRate);
        channels(lame, 1);
        mode(lame, 3); // mono
        rate(lame, 64);
        vbrTag(lame, 0);
        if (params(lame) >= 0)
        {
            const std::vector<std::int16_t> pcm = wavwriter::Sine(frequency, seconds, kRate, 1);
            // Room for the encoder's worst case with some to spare: 6615 samples give 8268 + 7200
            // + 16384 = 31852 bytes.
            std::vector<unsigned char> buffer(pcm.size() * 5 / 4 + 7200 + 16384);
            int n = encode(lame, pcm.data(), pcm.data(), static_cast<int>(pcm.size()), buffer.data(),
                           static_cast<int>(buffer.size()));
            if (n >= 0)
            {
                // Copied out before the flush, which writes to the same buffer from its start
                // again.
                out.assign(buffer.begin(), buffer.begin() + n);
                // The encoder holds back its last samples. Without the flush the end of the tone
                // would be missing from the file.
                n = flush(lame, buffer.data(), static_cast<int>(buffer.size()));
                if (n >= 0)
                    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
            }
        }
        close(lame);
    }
    // Unloaded last, because close and the other pointers lead into the library's code.
    dlclose(lib);
    return out;
}

// Output rendered into memory: interleaved 16-bit stereo at the driver's rate.
struct Rendered
{
    // Two entries per frame, left at even and right at odd indices.
    std::vector<std::int16_t> frames;

    std::size_t FrameCount() const { return frames.size() / 2; }
    // Root mean square of one side; channel must be 0 for left or 1 for right, since it is the
    // index of the first sample. No frames give 0.
    double Rms(int channel) const
    {
        double sum = 0;
        for (std::size_t i = channel; i < frames.size(); i += 2)
            sum += static_cast<double>(frames[i]) * frames[i];
        return FrameCount() ? std::sqrt(sum / FrameCount()) : 0.0;
    }
    // Milliseconds from the first to the last frame louder than the threshold on either side.
    double AudibleMs(int threshold = 200) const
    {
        // Starts past the end, so output that never exceeds the threshold leaves first greater
        // than last and counts as 0 ms.
        std::size_t first = FrameCount(), last = 0;
        for (std::size_t f = 0; f < FrameCount(); ++f)
        {
            if (std::abs(frames[f * 2]) > threshold || std::abs(frames[f * 2 + 1]) > threshold)
            {
                first = std::min(first, f);
                last = f;
            }
        }
        // Both end frames count: loud from frame 0 to 6614 is 6615 frames, or 300 ms. Silent gaps
        // in between are included.
        return first > last ? 0.0 : (last - first + 1) * 1000.0 / kRate;
    }
};

inline Rendered Render(double ms)
{
    Rendered r;
    // A part of a frame is cut off: 50 ms is 1102.5 frames and renders 1102.
    const DWORD frames = static_cast<DWORD>(ms * kRate / 1000.0);
    r.frames.resize(static_cast<std::size_t>(frames) * 2);
    plat::audio::RenderLoopback(plat::audio::CurrentDriver(), r.frames.data(), frames);
    // Every end rendered so far has had its end handler.
    plat::audio::ServiceSync();
    return r;
}
} // namespace tonwart_test
