// A 2D sample: plays with a pan, unplaced.
#pragma once

#include "CSoundFlat.h"
#include "Tonwart.h"

#include <plat/Audio.h>

// Maps the operations a sound class needs onto the library's 2D sample calls. CSoundFlat takes it
// as a template parameter, so the calls are bound at compile time and the handle type stays exact.
struct TSample2DCalls
{
    using Handle = plat::audio::Sample;
    static constexpr tonwart::SoundList kList = tonwart::SoundList::Samples2D;
    // Restore calls this for a fresh handle and treats null as failure.
    static Handle* Acquire(IMFile* file, const char* name, bool detail) { return Get2DHandle(file, name, detail); }
    static void Start(Handle* h) { plat::audio::StartSample(h); }
    static void Stop(Handle* h) { plat::audio::StopSample(h); }
    static void Resume(Handle* h) { plat::audio::ResumeSample(h); }
    static void End(Handle* h) { plat::audio::EndSample(h); }
    static void Free(Handle* h) { Release2DHandle(h); }
    static void SetLoopCount(Handle* h, int n) { plat::audio::SetSampleLoopCount(h, n); }
    static void SetVolume(Handle* h, int v) { plat::audio::SetSampleVolume(h, v); }
    static void SetPan(Handle* h, int p) { plat::audio::SetSamplePan(h, p); }
    static DWORD Status(Handle* h) { return plat::audio::SampleStatus(h); }
    static std::uintptr_t UserData(Handle* h, int i) { return plat::audio::SampleUserData(h, i); }
    static void SetUserData(Handle* h, int i, std::uintptr_t v) { plat::audio::SetSampleUserData(h, i, v); }
    static void Register(Handle* h, void (*f)(Handle*)) { plat::audio::RegisterSampleCallback(h, f); }
};

// Adds just its type number and a starting volume of 0.75 to CSoundFlat, whose Restore sends that
// volume to a new handle unless the caller has set another.
class CSound2D : public CSoundFlat<TSample2DCalls>
{
public:
    CSound2D(IMFile* file, const char* name, bool detail, int channel) : CSoundFlat(file, name, detail, channel, 0.75f)
    {
    }
    int GetType() override { return 1; }
};
