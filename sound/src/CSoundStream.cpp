/*
 * Plays one sound through an audio library stream that it owns. Calls go to the stream while there
 * is one, and loop, volume and pan are also kept in the object, so Suspend can close the stream
 * and Restore can open another with the same settings. The status word holds the state bits, which
 * GetStatus merges with what the library reports. Once RegisterEndHandler has run, the end of
 * playback leads to OnEndOfStream, which deletes the sound under the sound list lock.
 */
#include "CSoundStream.h"

#include "SoundLists.h"
#include "SoundState.h"
#include "Tonwart.h"

#include <mutex>

using namespace plat::audio;

CSoundStream::CSoundStream(IMFile* file, const char* name, bool detail, int channel, Stream* stream)
    : CSound(file, name, detail, channel), m_pStream(stream)
{
    if (m_pStream)
    {
        m_dwStatus |= SOUNDSTATUS_LOADED;
        // The mixer applies from the start, not only after the first volume change.
        SetVolume(m_fVolume);
        SetPan(m_fPan);
    }
}

CSoundStream::~CSoundStream()
{
    CSoundStream::Release();
}

bool CSoundStream::AddToList()
{
    return tonwart::AddSound(tonwart::SoundList::Streams, this);
}
bool CSoundStream::RemoveFromList()
{
    return tonwart::RemoveSound(tonwart::SoundList::Streams, this);
}

void CSoundStream::FreeHandle()
{
    if (!m_pStream)
        return;
    // Set before the stream is closed, so an end callback that arrives meanwhile steps aside
    // instead of deleting the sound.
    m_dwStatus |= SOUNDSTATUS_DISCARDING;
    ReleaseStreamHandle(m_pStream);
    m_pStream = nullptr;
    // The loop bit is left alone because Restore reads it to set up the next stream.
    m_dwStatus &= ~(SOUNDSTATUS_PLAYING | SOUNDSTATUS_STOPPED | SOUNDSTATUS_LOADED | SOUNDSTATUS_DISCARDING);
}

void CSoundStream::Release()
{
    FreeHandle();
    CSound::Release();
}

bool CSoundStream::Suspend()
{
    FreeHandle();
    return true;
}

bool CSoundStream::Restore()
{
    if (GetStatus() & SOUNDSTATUS_LOADED)
        return true;
    m_pStream = GetStreamHandle(m_pFile, m_Name.c_str(), m_bDetail);
    if (!m_pStream)
        return false;
    // The new stream is open but not started; FreeHandle cleared the playing and stopped bits, so
    // Start has to be called again.
    m_dwStatus |= SOUNDSTATUS_LOADED;
    SetLoop((m_dwStatus & SOUNDSTATUS_LOOP) != 0);
    SetVolume(m_fVolume);
    SetPan(m_fPan);
    return true;
}

bool CSoundStream::Start()
{
    if (!m_pStream)
        return false;
    StartStream(m_pStream);
    m_dwStatus |= SOUNDSTATUS_PLAYING;
    return true;
}

bool CSoundStream::Stop()
{
    if (!m_pStream)
        return false;
    PauseStream(m_pStream, 1);
    m_dwStatus = (m_dwStatus & ~SOUNDSTATUS_PLAYING) | SOUNDSTATUS_STOPPED;
    return true;
}

bool CSoundStream::Resume()
{
    if (!m_pStream)
        return false;
    PauseStream(m_pStream, 0);
    m_dwStatus = (m_dwStatus & ~SOUNDSTATUS_STOPPED) | SOUNDSTATUS_PLAYING;
    return true;
}

bool CSoundStream::SetLoop(bool loop)
{
    m_dwStatus = loop ? m_dwStatus | SOUNDSTATUS_LOOP : m_dwStatus & ~SOUNDSTATUS_LOOP;
    if (m_pStream)
        SetStreamLoopCount(m_pStream, loop ? 0 : 1);
    return true;
}

bool CSoundStream::SetVolume(float volume)
{
    m_fVolume = volume;
    if (m_pStream)
        SetStreamVolume(m_pStream, LibraryVolume(volume));
    return true;
}

bool CSoundStream::SetPan(float pan)
{
    m_fPan = pan;
    if (m_pStream)
        SetStreamPan(m_pStream, LibraryPan(pan));
    return true;
}

bool CSoundStream::GetPan(float* pan)
{
    if (pan)
        *pan = m_fPan;
    return true;
}

DWORD CSoundStream::GetStatus()
{
    return MergeStatus(m_pStream != nullptr, m_pStream ? StreamStatus(m_pStream) : 0);
}

bool CSoundStream::RegisterEndHandler()
{
    if (!m_pStream)
        return false;
    // Stored as a CSound pointer because the callback casts it back to exactly that type, and
    // stored before registering so that the callback finds it.
    SetStreamUserData(m_pStream, 0, reinterpret_cast<std::uintptr_t>(static_cast<CSound*>(this)));
    RegisterStreamCallback(m_pStream, &CSoundStream::OnEndOfStream);
    return true;
}

void CSoundStream::OnEndOfStream(Stream* stream)
{
    std::lock_guard<plat::CriticalSection> lock(tonwart::SoundListLock());
    auto* sound = reinterpret_cast<CSound*>(StreamUserData(stream, 0));
    if (!sound)
        return;
    // Naming the base class bypasses the override, which would query the stream again.
    if (sound->CSound::GetStatus() & SOUNDSTATUS_DISCARDING)
    {
        RegisterStreamCallback(stream, nullptr);
        return;
    }
    tonwart::DeleteSound(sound);
}
