/*
 * Drives one 2D sample whose library handle may come and go while the caller's loop, volume and
 * pan stay stored. Suspend frees the handle, and Restore fetches a new one and applies the stored
 * values to it. The setters therefore succeed without a handle, while Start, Stop and Resume
 * return false. Once RegisterEndHandler has run, the end of the sample deletes the object through
 * OnEndOfSample.
 */
#include "CSound2D.h"

#include "SoundLists.h"
#include "SoundState.h"
#include "Tonwart.h"

#include <mutex>

using namespace plat::audio;

CSound2D::CSound2D(IMFile* file, const char* name, bool detail, int channel) : CSound(file, name, detail, channel) {}

CSound2D::~CSound2D()
{
    CSound2D::Release();
}

bool CSound2D::AddToList()
{
    return tonwart::AddSound(tonwart::SoundList::Samples2D, this);
}
bool CSound2D::RemoveFromList()
{
    return tonwart::RemoveSound(tonwart::SoundList::Samples2D, this);
}

void CSound2D::FreeHandle()
{
    if (!m_pSample)
        return;
    // Set before EndSample so that an end handler running now sees the flag and does not delete
    // the sound in the middle of this call.
    m_dwStatus |= SOUNDSTATUS_DISCARDING;
    EndSample(m_pSample);
    Release2DHandle(m_pSample);
    m_pSample = nullptr;
    m_dwStatus &= ~(SOUNDSTATUS_PLAYING | SOUNDSTATUS_STOPPED | SOUNDSTATUS_LOADED | SOUNDSTATUS_DISCARDING);
}

void CSound2D::Release()
{
    FreeHandle();
    CSound::Release();
}

bool CSound2D::Suspend()
{
    FreeHandle();
    return true;
}

bool CSound2D::Restore()
{
    // GetStatus asks the library first, so a live handle is kept and not replaced.
    if (GetStatus() & SOUNDSTATUS_LOADED)
        return true;
    m_pSample = Get2DHandle(m_pFile, m_Name.c_str(), m_bDetail);
    if (!m_pSample)
        return false;
    m_dwStatus |= SOUNDSTATUS_LOADED;
    SetLoop((m_dwStatus & SOUNDSTATUS_LOOP) != 0);
    SetVolume(m_fVolume);
    SetPan(m_fPan);
    return true;
}

bool CSound2D::Start()
{
    if (!m_pSample)
        return false;
    StartSample(m_pSample);
    m_dwStatus |= SOUNDSTATUS_PLAYING;
    return true;
}

bool CSound2D::Stop()
{
    if (!m_pSample)
        return false;
    StopSample(m_pSample);
    // The stopped bit marks a pause, which keeps AutoRelease from deleting the sound at once.
    m_dwStatus = (m_dwStatus & ~SOUNDSTATUS_PLAYING) | SOUNDSTATUS_STOPPED;
    return true;
}

bool CSound2D::Resume()
{
    if (!m_pSample)
        return false;
    ResumeSample(m_pSample);
    m_dwStatus = (m_dwStatus & ~SOUNDSTATUS_STOPPED) | SOUNDSTATUS_PLAYING;
    return true;
}

bool CSound2D::SetLoop(bool loop)
{
    m_dwStatus = loop ? m_dwStatus | SOUNDSTATUS_LOOP : m_dwStatus & ~SOUNDSTATUS_LOOP;
    // Loop count 0 repeats without end, 1 plays once.
    if (m_pSample)
        SetSampleLoopCount(m_pSample, loop ? 0 : 1);
    return true;
}

bool CSound2D::SetVolume(float volume)
{
    m_fVolume = volume;
    if (m_pSample)
        SetSampleVolume(m_pSample, LibraryVolume(volume));
    return true;
}

bool CSound2D::SetPan(float pan)
{
    m_fPan = pan;
    if (m_pSample)
        SetSamplePan(m_pSample, LibraryPan(pan));
    return true;
}

bool CSound2D::GetPan(float* pan)
{
    if (pan)
        *pan = m_fPan;
    return true;
}

DWORD CSound2D::GetStatus()
{
    return MergeStatus(m_pSample != nullptr, m_pSample ? SampleStatus(m_pSample) : 0);
}

bool CSound2D::RegisterEndHandler()
{
    if (!m_pSample)
        return false;
    // Stored as a CSound pointer because OnEndOfSample casts the number back to exactly that type.
    SetSampleUserData(m_pSample, 0, reinterpret_cast<std::uintptr_t>(static_cast<CSound*>(this)));
    RegisterSampleCallback(m_pSample, &CSound2D::OnEndOfSample);
    return true;
}

void CSound2D::OnEndOfSample(Sample* sample)
{
    std::lock_guard<plat::CriticalSection> lock(tonwart::SoundListLock());
    auto* sound = reinterpret_cast<CSound*>(SampleUserData(sample, 0));
    if (!sound)
        return;
    // The qualified call reads the stored word without asking the library.
    if (sound->CSound::GetStatus() & SOUNDSTATUS_DISCARDING)
    {
        RegisterSampleCallback(sample, nullptr);
        return;
    }
    tonwart::DeleteSound(sound);
}
