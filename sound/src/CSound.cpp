/*
 * Holds what the sound kinds share: ownership of the open file, the status word, and the
 * conversion of caller volume and pan to the library's integers. Derived classes do the handle
 * work, and MergeStatus folds the library's state into the word for them. AutoRelease relies on
 * that state to delete a sound once it has ended.
 */
#include "CSound.h"

#include "CWaveFile.h"
#include "SoundLists.h"
#include "Tonwart.h"

#include <plat/Audio.h>

#include <IMFile.h>

CSound::CSound(IMFile* file, const char* name, bool detail, int channel)
    : m_pFile(file), m_Name(name ? name : ""), m_bDetail(detail), m_iChannel(channel)
{
}

CSound::~CSound()
{
    // The derived part is already gone here, so this gives back the file alone; a handle has to be
    // freed by the derived destructor.
    CSound::Release();
}

void CSound::Release()
{
    if (m_pFile)
        m_pFile->Close();
    m_pFile = nullptr;
    m_dwStatus = 0;
}

void CSound::AutoRelease()
{
    const DWORD status = GetStatus();
    if (!(status & (SOUNDSTATUS_PLAYING | SOUNDSTATUS_STOPPED)))
    {
        tonwart::DeleteSound(this);
        return;
    }
    // A looping sound would not reach its end, and the end handler would not run.
    SetLoop(false);
    m_dwStatus |= SOUNDSTATUS_AUTORELEASE;
    RegisterEndHandler();
    // The sample may have ended between the status read and the registration; then no handler
    // would ever run, so a sound found done now goes at once.
    if (!(GetStatus() & (SOUNDSTATUS_PLAYING | SOUNDSTATUS_STOPPED)))
        tonwart::DeleteSound(this);
}

void CSound::SetChannel(int channel)
{
    m_iChannel = channel < 0 ? 0 : channel > 8 ? 8 : channel;
    // LibraryVolume depends on the channel, so the volume is sent again.
    SetVolume(GetVolume());
}

bool CSound::GetDuration(DWORD* ms)
{
    if (!ms || !m_pFile)
        return false;
    const char* base = nullptr;
    DWORD length = 0;
    if (m_pFile->GetBaseMemPointer(&base) != S_OK || m_pFile->GetLength(&length) != S_OK || !base)
    {
        ::SetError("%s", "Error accessing file.");
        return false;
    }
    return tonwart::CWaveFile(base, length).GetDuration(ms);
}

DWORD CSound::MergeStatus(bool haveHandle, DWORD libraryStatus)
{
    // These three bits are worked out afresh and the rest kept: stored 0x0D (loop, loaded,
    // playing) with a done sample becomes 0x0C.
    DWORD status = m_dwStatus & ~(SOUNDSTATUS_PLAYING | SOUNDSTATUS_STOPPED | SOUNDSTATUS_LOADED);
    if (haveHandle)
    {
        if (libraryStatus == plat::audio::SMP_DONE)
            status |= SOUNDSTATUS_LOADED;
        else if (libraryStatus == plat::audio::SMP_PLAYING || libraryStatus == plat::audio::SMP_PLAYINGBUTRELEASED)
            status |= SOUNDSTATUS_LOADED | SOUNDSTATUS_PLAYING;
        else if (libraryStatus == plat::audio::SMP_STOPPED)
            status |= SOUNDSTATUS_LOADED | SOUNDSTATUS_STOPPED;
    }
    m_dwStatus = status;
    return status;
}

int CSound::LibraryVolume(float volume) const
{
    return static_cast<int>(127.0f * MixerAdjustVolume(volume, m_iChannel));
}

int LibraryPan(float pan)
{
    const float p = pan < -1.0f ? -1.0f : pan > 1.0f ? 1.0f : pan;
    // Truncates: -1 gives 0, 0 gives 63 and 1 gives 127.
    return static_cast<int>((p + 1.0f) * 127.0f * 0.5f);
}
