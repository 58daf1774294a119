// Schwellen: an indoor room placed inside the level that holds this object, typically an outdoor
// level. Drawn like any level object, it has the room draw the room's own level with the camera
// carried into this object's coordinates; its box comes from the room's level.
#pragma once

#include <ISCO_DrawSelf3D.h>
#include <ISCO_LevelConnection.h>
#include <ISCO_SZDrawSelf.h>
#include <Position.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>

class Schwellen : public RtsObject, public ISCO_DrawSelf3D, public ISCO_SZDrawSelf, public ISCO_LevelConnection
{
public:
    static constexpr int Version = 1;

    Schwellen(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    void AfterLoad() override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // The attribute accessors: 3 floats each, the room as its 16 GUID bytes; false for a null
    // buffer.
    virtual bool GetMinExt(void* value);
    virtual bool SetMinExt(void* value);
    virtual bool GetMaxExt(void* value);
    virtual bool SetMaxExt(void* value);
    virtual bool GetIGfxRoom(void* value);
    virtual bool SetIGfxRoom(void* value);

    // ISCO_DrawSelf3D
    void GetBBox(_Point3<float>* min, _Point3<float>* max) override;
    void GetBSphere(_Point3<float>* centre, float* radius) override;
    void PotentiallyVisible() override {}
    void Render(const CRECamera& camera) override;
    void RenderTransparent(const CRECamera&) override {}
    bool IsTransparent() override { return false; }

    // ISCO_LevelConnection, as a level that contains connections calls it on them.
    void GetOwnLevelBoundingBox(_Point3<float>* min, _Point3<float>* max) override;
    void RenderOwnLevelBeforeIndoor(CRECamera& camera, const _CCoordSystem<float>& frame) override;
    void RenderOwnLevel(CRECamera& camera) override;
    void RenderOwnLevelAfterIndoor(CRECamera& camera, const _CCoordSystem<float>& frame) override;
    void ExchangeHandles(tagSCO) override {}

    // ISCO_SZDrawSelf: the box in the editor.
    void Draw3D(ISZ_DrawSelfParameter* parameter) override;
    void Draw2D(ISZ_DrawSelfParameter*) override {}

    // Takes the box from the room's level and tells the room which object connects it.
    void UpdateConnection();

    const _Point3<float>& MinExt() const { return m_MinExt; }
    const _Point3<float>& MaxExt() const { return m_MaxExt; }
    const Handle& IGfxRoom() const { return m_hIGfxRoom; }
    bool IsRendering() const { return m_bRendering; }

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

private:
    ISCO_LevelConnection* QueryRoom();

    CPosition m_MinExt{-1000.0f, -1000.0f, -1000.0f};
    CPosition m_MaxExt{1000.0f, 1000.0f, 1000.0f};
    Handle m_hIGfxRoom;
    bool m_bLoaded = false;
    bool m_bRendering = false;
};

class SchwellenFactory : public RtsObjectFactory
{
public:
    static constexpr int Version = 1;

    SchwellenFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {B21A70A0-670D-11D4-A85B-009027A2843C}
constexpr _GUID CLSID_Schwellen = {0xB21A70A0, 0x670D, 0x11D4, {0xA8, 0x5B, 0x00, 0x90, 0x27, 0xA2, 0x84, 0x3C}};
