// The sound manager loads the input through the file manager as a sound file, as a sound object
// does: the first byte picks the kind (2D sample, 3D sample or stream) and the name (".wav" or
// ".mp3", which mpg123 decodes); the sound is played for a few rendered frames on the loopback
// device. The same file is then read for its lip-sync envelope, as a dialog's speech file is.
#include "FuzzRts.h"

#include <Tonwart.h>
#include <plat/Audio.h>

#include <CoordSystem.h>

#include <cstdio>
#include <vector>

namespace
{
fuzz::FuzzRts* g_rts = nullptr;
volatile float g_sink = 0;

tagFilename Name(const char* name)
{
    tagFilename f{};
    std::snprintf(f.name, sizeof(f.name), "%s", name);
    return f;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_rts = new fuzz::FuzzRts;
    g_rts->SetAsRuntime();
    plat::audio::SetLoopback(true);
    SetIRTS(g_rts);
    if (InitSoundManager(nullptr, nullptr, &g_rts->files) != S_OK)
    {
        std::fprintf(stderr, "the sound manager does not open\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int kind = data[0] % 3;
    const bool mp3 = (data[0] & 0x80) != 0;
    const char* path = mp3 ? "Data\\Sound\\Fuzz.mp3" : "Data\\Sound\\Fuzz.wav";
    g_rts->Hold(path, data + 1, size - 1);
    tagFilename file = Name(path);

    CSoundHandle* sound = nullptr;
    if (SoundLoad("Fuzz", &file, kind, false, true, false, &sound, 0) && sound)
    {
        DWORD ms = 0;
        SoundDuration("Fuzz", sound, &ms);
        _CCoordSystem<float> at;
        if (kind == SOUNDTYPE_3D)
            SoundPlay("Fuzz", sound, &at);
        else
            SoundPlay("Fuzz", sound, 0.0f);
        std::vector<std::int16_t> frames(2 * 512);
        plat::audio::RenderLoopback(plat::audio::CurrentDriver(), frames.data(), 512);
        SoundIsPlaying("Fuzz", sound);
        SoundStop("Fuzz", sound);
        SoundRelease("Fuzz", sound);
    }

    void* envelope = nullptr;
    if (LipSyncGetData(&file, envelope) && envelope)
    {
        const DWORD length = LipSyncGetEnvelopeDuration(envelope);
        for (DWORD ms = 0; ms <= length && ms < 100000; ms += 1 + length / 16)
            g_sink = g_sink + LipSyncGetEnvelopeValue(envelope, ms);
        g_sink = g_sink + LipSyncGetEnvelopeValue(envelope, length + 1000);
        LipSyncRelease(envelope);
    }
    return 0;
}
