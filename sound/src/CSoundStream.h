// A stream: decoded from its file while it plays, with a pan, unplaced.
#pragma once

#include "CSound.h"

#include <plat/Audio.h>

class CSoundStream : public CSound
{
public:
    // The stream handle is already open; the sound owns it.
    CSoundStream(IMFile* file, const char* name, bool detail, int channel, plat::audio::Stream* stream);
    ~CSoundStream() override;

    bool AddToList() override;
    bool RemoveFromList() override;
    void Release() override;
    bool Suspend() override;
    bool Restore() override;
    bool Start() override;
    bool Stop() override;
    bool Resume() override;
    bool SetLoop(bool loop) override;
    bool SetVolume(float volume) override;
    float GetVolume() override { return m_fVolume; }
    bool SetPan(float pan) override;
    bool GetPan(float* pan) override;
    bool SetPosition(const _CCoordSystem<float>*, const CRETransform*) override { return false; }
    bool GetPosition(_CCoordSystem<float>*) override { return false; }
    bool SetListener(const CRETransform*) override { return false; }
    bool SetMinMaxDistance(float, float) override { return false; }
    bool GetMinMaxDistance(float*, float*) override { return false; }
    bool IsNear() override { return true; }
    int GetType() override { return 3; }
    DWORD GetStatus() override;

    static void OnEndOfStream(plat::audio::Stream* stream);

protected:
    bool RegisterEndHandler() override;

private:
    void FreeHandle();

    plat::audio::Stream* m_pStream;
    float m_fVolume = 0.75f;
    float m_fPan = 0.0f;
};
