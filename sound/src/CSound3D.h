// A 3D sample: placed in the world and heard relative to the listener (the camera).
#pragma once

#include "CSoundTyped.h"
#include "Tonwart.h"

#include <plat/Audio.h>

#include <RETransform.h>

// Binds CSoundTyped to the library's 3D sample calls. It has no Acquire and no SetPan, since
// CSound3D fetches its handle in its own Restore and refuses a pan.
struct TSample3DCalls
{
    using Handle = plat::audio::Sample3D;
    static constexpr tonwart::SoundList kList = tonwart::SoundList::Samples3D;
    static void Start(Handle* h) { plat::audio::Start3DSample(h); }
    static void Stop(Handle* h) { plat::audio::Stop3DSample(h); }
    static void Resume(Handle* h) { plat::audio::Resume3DSample(h); }
    static void End(Handle* h) { plat::audio::End3DSample(h); }
    static void Free(Handle* h) { Release3DHandle(h); }
    static void SetLoopCount(Handle* h, int n) { plat::audio::Set3DSampleLoopCount(h, n); }
    static void SetVolume(Handle* h, int v) { plat::audio::Set3DSampleVolume(h, v); }
    static DWORD Status(Handle* h) { return plat::audio::Sample3DStatus(h); }
    static std::uintptr_t UserData(Handle* h, int i) { return plat::audio::Get3DUserData(h, i); }
    static void SetUserData(Handle* h, int i, std::uintptr_t v) { plat::audio::Set3DUserData(h, i, v); }
    static void Register(Handle* h, void (*f)(Handle*)) { plat::audio::Register3DSampleCallback(h, f); }
};

class CSound3D : public CSoundTyped<TSample3DCalls>
{
public:
    CSound3D(IMFile* file, const char* name, bool detail, int channel);

    bool Suspend() override;
    bool Restore() override;
    bool SetPan(float) override { return false; }
    bool GetPan(float*) override { return false; }
    // Takes the listener only while none is known; later ones must come through SetListener.
    bool SetPosition(const _CCoordSystem<float>* pos, const CRETransform* listener) override;
    bool GetPosition(_CCoordSystem<float>* pos) override;
    bool SetListener(const CRETransform* listener) override;
    bool SetMinMaxDistance(float minDistance, float maxDistance) override;
    bool GetMinMaxDistance(float* minDistance, float* maxDistance) override;
    // False while a position is still unsent; otherwise compares squared world distances, which
    // spares a root.
    bool IsNear() override;
    int GetType() override { return 2; }

private:
    // Sends the position relative to the listener when it moved enough to be heard.
    void Update();
    _Point3<float> ListenerSpace() const;

    CRETransform m_Listener;
    bool m_bListenerKnown = false;
    _CCoordSystem<float> m_Pos;
    // In world units: the two defaults reach the library as 1 and 1000.
    float m_fMinDistance = 32.0f;
    float m_fMaxDistance = 32000.0f;
    float m_afLastPosition[3] = {0, 0, 0};
    // Set by Suspend and Restore so that a new handle gets its position even if nothing moved.
    bool m_bPositionPending = true;
};
