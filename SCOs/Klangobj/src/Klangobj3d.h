// Klangobj3d: the sound object placed in the world. It plays its file as a 3D sample at the
// object's position between a minimum and a maximum distance, and spends no sample of the sound
// library on a sound the listener cannot hear: a looping sound out of range is muted (stopped
// and, unless precached, unloaded) and comes back when the listener approaches; a one-shot sound
// out of range is not played at all. In the editor it shows its distances as translucent spheres
// and its position as a coordinate frame.
#pragma once

#include "Klangobj.h"

#include <ISCO_DrawSelf3D.h>
#include <ISCO_SZDrawSelf.h>

class Klangobj3d : public Klangobj, public ISCO_DrawSelf3D, public ISCO_SZDrawSelf
{
public:
    static constexpr int Version = 3;

    Klangobj3d(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    Klangobj3d(const Klangobj3d& other);
    Klangobj3d& operator=(const Klangobj3d& other);
    ~Klangobj3d() override;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD time) override;
    void Deactivate(Handle deactivator, DWORD time) override;
    DWORD Run(DWORD now) override;
    DWORD OnWakeUp() override;
    DWORD OnFallAsleep() override;
    bool OnCopyObject(Handle& copy) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // Klangobj
    bool RestoreHandle() override;
    void DiscardHandle() override;
    virtual bool GetKlangobj3dRenderAlwaysDebug(void* value);
    virtual bool SetKlangobj3dRenderAlwaysDebug(void* value);

    // ISCO_Sound
    bool IsPlaying() override;
    bool Is3D() override;
    bool Is2D() override;

    // ISCO_DrawSelf3D: the larger distance around the translation.
    void GetBBox(_Point3<float>* min, _Point3<float>* max) override;
    void GetBSphere(_Point3<float>* centre, float* radius) override;
    void PotentiallyVisible() override;
    void Render(const CRECamera& camera) override;
    void RenderTransparent(const CRECamera& camera) override;
    bool IsTransparent() override;

    // ISCO_SZDrawSelf
    void Draw3D(ISZ_DrawSelfParameter* parameter) override;
    void Draw2D(ISZ_DrawSelfParameter* parameter) override;

    bool SetMinDistance(const float* distance);
    bool SetMaxDistance(const float* distance);
    float GetMinDistance() const { return m_fMinDistance; }
    float GetMaxDistance() const { return m_fMaxDistance; }
    bool IsMuted() const { return m_bMuted; }

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    static bool SetMinDistanceX(RtsObject* object, void* value);
    static bool SetMaxDistanceX(RtsObject* object, void* value);

    // The class-wide switch that draws the distance spheres while objects run, stored by the factory.
    static bool sm_bRenderAlwaysDebug;

private:
    bool Near();
    // False when the camera's last rendered position lies beyond the maximum distance.
    bool CameraInRange();
    void Play();
    void DrawSpheres(const CRECamera& camera);

    CVar<float> m_fMinDistance;
    CVar<float> m_fMaxDistance;
    bool m_bMuted = false;
};

class Klangobj3dFactory : public RtsObjectFactory
{
public:
    Klangobj3dFactory();
    // The version, then the class-wide render-always switch (1 byte).
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {4431D803-6314-11D4-AA4C-009027A283D7}
constexpr _GUID CLSID_Klangobj3d = {0x4431D803, 0x6314, 0x11D4, {0xAA, 0x4C, 0x00, 0x90, 0x27, 0xA2, 0x83, 0xD7}};
