// VerbanoIntervall: the script object that keeps running. It stays in the run list after each
// run and runs again after its interval (100 ms of game time by default) while it is active. It
// has a place in the world: a point-sized box and a sphere of radius 10 at its position, and a
// cone that marks it in the editor.
#pragma once

#include "Verbano.h"

#include <ISCO_BoundingBox.h>
#include <ISCO_SZDrawSelf.h>

class VerbanoIntervall : public Verbano, public ISCO_BoundingBox, public ISCO_SZDrawSelf
{
public:
    static constexpr int Version = 1;
    static constexpr DWORD DefaultIntervall = 100;
    static constexpr float SphereRadius = 10.0f;

    VerbanoIntervall(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);

    int Serialize(IClassStorage* storage) override;
    bool IsPosValid() override;
    // 1000 while the object is active (asked again then), 0 when it is not.
    DWORD OnFallAsleep() override;
    bool OnCopyObject(Handle& copy) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // ISCO_BoundingBox
    void GetBBox(_Point3<float>* min, _Point3<float>* max) override;
    void GetBSphere(_Point3<float>* centre, float* radius) override;
    void PotentiallyVisible() override;

    // ISCO_SZDrawSelf
    void Draw3D(ISZ_DrawSelfParameter* parameter) override;
    void Draw2D(ISZ_DrawSelfParameter* parameter) override;

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
};

class VerbanoIntervallFactory : public RtsObjectFactory
{
public:
    static constexpr int Version = 1;

    VerbanoIntervallFactory();
    // The version only.
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {B8FEAD81-4B67-11D4-A1E9-008048DB379B}
constexpr _GUID CLSID_VerbanoIntervall = {0xB8FEAD81, 0x4B67, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
