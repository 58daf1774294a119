// A 3D sample: placed in the world and heard relative to the listener (the camera).
#pragma once

#include "CSound.h"

#include <plat/Audio.h>

#include <RETransform.h>

class CSound3D : public CSound
{
public:
    CSound3D(IMFile* file, const char* name, bool detail, int channel);
    ~CSound3D() override;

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
    bool SetPan(float) override { return false; }
    bool GetPan(float*) override { return false; }
    bool SetPosition(const _CCoordSystem<float>* pos, const CRETransform* listener) override;
    bool GetPosition(_CCoordSystem<float>* pos) override;
    bool SetListener(const CRETransform* listener) override;
    bool SetMinMaxDistance(float minDistance, float maxDistance) override;
    bool GetMinMaxDistance(float* minDistance, float* maxDistance) override;
    bool IsNear() override;
    int GetType() override { return 2; }
    DWORD GetStatus() override;

    static void OnEndOfSample(plat::audio::Sample3D* sample);

protected:
    bool RegisterEndHandler() override;

private:
    void FreeHandle();
    // Sends the position relative to the listener when it moved enough to be heard.
    void Update();
    _Point3<float> ListenerSpace() const;

    plat::audio::Sample3D* m_pSample = nullptr;
    CRETransform m_Listener;
    bool m_bListenerKnown = false;
    _CCoordSystem<float> m_Pos;
    float m_fVolume = 1.0f;
    float m_fMinDistance = 32.0f;
    float m_fMaxDistance = 32000.0f;
    float m_afLastPosition[3] = {0, 0, 0};
    bool m_bPositionPending = true;
};
