// What the three kinds of sound share: one sound library handle and the calls made on it. The
// traits name the library's calls for the kind (2D sample, 3D sample, stream).
#pragma once

#include "CSound.h"
#include "SoundLists.h"
#include "SoundState.h"

#include <cstdint>
#include <mutex>

template <typename Traits> class CSoundTyped : public CSound
{
public:
    using Handle = typename Traits::Handle;

    CSoundTyped(IMFile* file, const char* name, bool detail, int channel, float volume)
        : CSound(file, name, detail, channel), m_fVolume(volume)
    {
    }
    ~CSoundTyped() override { CSoundTyped::Release(); }

    bool AddToList() override { return tonwart::AddSound(Traits::kList, this); }
    bool RemoveFromList() override { return tonwart::RemoveSound(Traits::kList, this); }

    void Release() override
    {
        FreeHandle();
        CSound::Release();
    }

    bool Start() override
    {
        if (!m_pHandle)
            return false;
        Traits::Start(m_pHandle);
        m_dwStatus |= SOUNDSTATUS_PLAYING;
        return true;
    }

    bool Stop() override
    {
        if (!m_pHandle)
            return false;
        Traits::Stop(m_pHandle);
        m_dwStatus = (m_dwStatus & ~SOUNDSTATUS_PLAYING) | SOUNDSTATUS_STOPPED;
        return true;
    }

    bool Resume() override
    {
        if (!m_pHandle)
            return false;
        Traits::Resume(m_pHandle);
        m_dwStatus = (m_dwStatus & ~SOUNDSTATUS_STOPPED) | SOUNDSTATUS_PLAYING;
        return true;
    }

    bool SetLoop(bool loop) override
    {
        m_dwStatus = loop ? m_dwStatus | SOUNDSTATUS_LOOP : m_dwStatus & ~SOUNDSTATUS_LOOP;
        if (m_pHandle)
            Traits::SetLoopCount(m_pHandle, loop ? 0 : 1);
        return true;
    }

    // Stored unclamped; the library gets the mixer's factor applied.
    bool SetVolume(float volume) override
    {
        m_fVolume = volume;
        if (m_pHandle)
            Traits::SetVolume(m_pHandle, LibraryVolume(volume));
        return true;
    }
    float GetVolume() override { return m_fVolume; }

    DWORD GetStatus() override { return MergeStatus(m_pHandle != nullptr, m_pHandle ? Traits::Status(m_pHandle) : 0); }

    // The library calls this on its own thread when the handle's playback ends.
    static void OnEnd(Handle* handle)
    {
        std::lock_guard<plat::CriticalSection> lock(tonwart::SoundListLock());
        auto* sound = reinterpret_cast<CSound*>(Traits::UserData(handle, 0));
        if (!sound)
            return;
        // A sound ending its own handle deletes itself; the handler only steps aside.
        if (sound->CSound::GetStatus() & SOUNDSTATUS_DISCARDING)
        {
            Traits::Register(handle, nullptr);
            return;
        }
        tonwart::DeleteSound(sound);
    }

protected:
    bool RegisterEndHandler() override
    {
        if (!m_pHandle)
            return false;
        Traits::SetUserData(m_pHandle, 0, reinterpret_cast<std::uintptr_t>(static_cast<CSound*>(this)));
        Traits::Register(m_pHandle, &CSoundTyped::OnEnd);
        return true;
    }

    void FreeHandle()
    {
        if (!m_pHandle)
            return;
        m_dwStatus |= SOUNDSTATUS_DISCARDING;
        Traits::End(m_pHandle);
        Traits::Free(m_pHandle);
        m_pHandle = nullptr;
        m_dwStatus &= ~(SOUNDSTATUS_PLAYING | SOUNDSTATUS_STOPPED | SOUNDSTATUS_LOADED | SOUNDSTATUS_DISCARDING);
    }

    Handle* m_pHandle = nullptr;
    float m_fVolume;
};
