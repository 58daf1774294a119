// One loaded sound behind a CSoundHandle: the file it came from, its sound library handle while
// it has one, the values its caller set, and a status word. The three kinds (2D sample, 3D
// sample, stream) each live in a list of their own, guarded by the sound list lock.
#pragma once

#include <plat/WinTypes.h>

#include <CoordSystem.h>

#include <string>

class IMFile;
struct CRETransform;

enum eSOUNDSTATUS : DWORD
{
    SOUNDSTATUS_PLAYING = 0x01,
    SOUNDSTATUS_STOPPED = 0x02, // paused
    SOUNDSTATUS_LOOP = 0x04,
    SOUNDSTATUS_LOADED = 0x08,     // has a live library handle
    SOUNDSTATUS_DISCARDING = 0x10, // ending its own handle: the end handler must leave it alone
    SOUNDSTATUS_AUTORELEASE = 0x20,
};

class CSound
{
public:
    // Takes over the one reference of the open file, given back by Release.
    CSound(IMFile* file, const char* name, bool detail, int channel);
    virtual ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    virtual bool AddToList() = 0;
    virtual bool RemoveFromList() = 0;
    // Ends playback, frees the handle, gives the file back; status 0.
    virtual void Release();
    virtual bool Suspend() { return true; }
    virtual bool Restore() { return true; }
    virtual void AutoRelease();
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    virtual bool Resume() = 0;
    virtual bool SetLoop(bool loop) = 0;
    virtual bool SetVolume(float volume) = 0;
    virtual float GetVolume() = 0;
    virtual bool SetPan(float pan) = 0;
    virtual bool GetPan(float* pan) = 0;
    virtual bool SetPosition(const _CCoordSystem<float>* pos, const CRETransform* listener) = 0;
    virtual bool GetPosition(_CCoordSystem<float>* pos) = 0;
    virtual bool SetListener(const CRETransform* listener) = 0;
    virtual bool SetMinMaxDistance(float minDistance, float maxDistance) = 0;
    virtual bool GetMinMaxDistance(float* minDistance, float* maxDistance) = 0;
    virtual bool IsNear() = 0;
    virtual int GetChannel() { return m_iChannel; }
    virtual void SetChannel(int channel);
    virtual int GetType() = 0;
    virtual DWORD GetStatus() { return m_dwStatus; }
    virtual bool GetDuration(DWORD* ms);

    const std::string& GetName() const { return m_Name; }
    bool GetDetail() const { return m_bDetail; }
    IMFile* GetFile() const { return m_pFile; }

protected:
    // Merges the library's status (2 done, 4 playing, 8 stopped) into the stored status.
    DWORD MergeStatus(bool haveHandle, DWORD libraryStatus);
    // The library volume 0..127 of a caller volume on this sound's channel.
    int LibraryVolume(float volume) const;
    // Registers the type's end handler; false when the sound has no handle.
    virtual bool RegisterEndHandler() = 0;

    IMFile* m_pFile;
    DWORD m_dwStatus = 0;
    std::string m_Name;
    bool m_bDetail;
    int m_iChannel;
};

// The library pan 0..127 of a caller pan -1..1.
int LibraryPan(float pan);
