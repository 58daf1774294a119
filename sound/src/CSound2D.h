// A 2D sample: plays with a pan, unplaced.
#pragma once

#include "CSound.h"

#include <plat/Audio.h>

class CSound2D : public CSound
{
public:
    CSound2D(IMFile* file, const char* name, bool detail, int channel);
    ~CSound2D() override;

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
    int GetType() override { return 1; }
    DWORD GetStatus() override;

    // The end handler the library calls on its own thread.
    static void OnEndOfSample(plat::audio::Sample* sample);

protected:
    bool RegisterEndHandler() override;

private:
    void FreeHandle();

    plat::audio::Sample* m_pSample = nullptr;
    float m_fVolume = 0.75f;
    float m_fPan = 0.0f;
};
