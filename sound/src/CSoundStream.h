// A stream: decoded from its file while it plays, with a pan, unplaced.
#pragma once

#include "CSoundFlat.h"
#include "Tonwart.h"

#include <plat/Audio.h>

struct TStreamCalls
{
    using Handle = plat::audio::Stream;
    static constexpr tonwart::SoundList kList = tonwart::SoundList::Streams;
    static Handle* Acquire(IMFile* file, const char* name, bool detail) { return GetStreamHandle(file, name, detail); }
    static void Start(Handle* h) { plat::audio::StartStream(h); }
    static void Stop(Handle* h) { plat::audio::PauseStream(h, 1); }
    static void Resume(Handle* h) { plat::audio::PauseStream(h, 0); }
    static void End(Handle*) {} // closing the stream ends it
    static void Free(Handle* h) { ReleaseStreamHandle(h); }
    static void SetLoopCount(Handle* h, int n) { plat::audio::SetStreamLoopCount(h, n); }
    static void SetVolume(Handle* h, int v) { plat::audio::SetStreamVolume(h, v); }
    static void SetPan(Handle* h, int p) { plat::audio::SetStreamPan(h, p); }
    static DWORD Status(Handle* h) { return plat::audio::StreamStatus(h); }
    static std::uintptr_t UserData(Handle* h, int i) { return plat::audio::StreamUserData(h, i); }
    static void SetUserData(Handle* h, int i, std::uintptr_t v) { plat::audio::SetStreamUserData(h, i, v); }
    static void Register(Handle* h, void (*f)(Handle*)) { plat::audio::RegisterStreamCallback(h, f); }
};

class CSoundStream : public CSoundFlat<TStreamCalls>
{
public:
    // The stream is already open; the sound owns it. The stream starts at the volume of a 2D
    // sample, with the mixer applied from the start.
    CSoundStream(IMFile* file, const char* name, bool detail, int channel, plat::audio::Stream* stream)
        : CSoundFlat(file, name, detail, channel, 0.75f)
    {
        m_pHandle = stream;
        if (m_pHandle)
            ApplyStored();
    }
    int GetType() override { return 3; }
};
