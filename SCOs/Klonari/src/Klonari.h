// Klonari: an instance of an object group. The group is a container object (the referenced
// object) with everything it owns below it. In the game the instance copies the whole group under
// itself once, when it is first loaded, moved rigidly from the container's place to its own, with
// references inside the group redirected to the copies; the copies are stored with the world, so
// a later load finds them and copies nothing. In the editor it copies nothing and draws the group
// where the copy would stand.
#pragma once

#include "KlonariEntry.h"

#include <CoordSystem.h>
#include <ISCO_AssetInfo.h>
#include <ISCO_DrawSelf3D.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>

#include <string>
#include <unordered_map>
#include <vector>

class CRenderEngine;

// The copies of a group by their sources' handles: hashed on the GUID's first word, equal when
// all 16 bytes are.
struct HandleHash
{
    size_t operator()(const Handle& h) const { return h.Get().Data1; }
};
using KlonariHandleMap = std::unordered_map<Handle, Handle, HandleHash>;

class Klonari : public RtsObject, public ISCO_DrawSelf3D, public ISCO_AssetInfo
{
public:
    static constexpr int Version = 1;

    Klonari(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    ~Klonari() override;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD time) override;
    void Deactivate(Handle deactivator, DWORD time) override;
    DWORD Run(DWORD now) override;
    void AfterLoad() override;
    void SetPos(const _CCoordSystem<float>& pos) override;
    void OnBeforeDelete() override;
    bool OnCopyObject(Handle& other) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // The 16 GUID bytes of the referenced container, to or from the caller's buffer.
    virtual bool GetReferencedObject(void* out);
    virtual bool SetReferencedObject(void* in);

    // ISCO_DrawSelf3D
    void GetBBox(_Point3<float>* min, _Point3<float>* max) override;
    void GetBSphere(_Point3<float>* centre, float* radius) override;
    void PotentiallyVisible() override;
    void Render(const CRECamera& camera) override;
    void RenderTransparent(const CRECamera& camera) override;
    bool IsTransparent() override;

    // ISCO_AssetInfo: the instance uses no file of its own.
    bool GetAssetInfo(AssetInfoCallback callback) override;

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

    // Where a copy of a group member stands: the member's place q in the container's frame f,
    // carried rigidly to the instance's place p (p after f inverted after q).
    static _CCoordSystem<float> PlaceCopy(const _CCoordSystem<float>& p, const _CCoordSystem<float>& f,
                                          const _CCoordSystem<float>& q);
    // The name of the copy of a member: the instance's name, a dot, the member's name.
    static std::string CopyName(const char* instanceName, const char* sourceName);

    // The collected objects, in collection order (for the tests).
    const std::vector<KlonariEntry>& Entries() const { return m_Entries; }
    bool IsInitialised() const { return m_bInitialised; }

private:
    void Init();
    void CollectObjects(const Handle& object);
    void CopyObjectsRemapHandles();
    void CopyObjects(const Handle& source, const Handle& parent, const _CCoordSystem<float>& frame,
                     KlonariHandleMap& map);
    void CopyAttributes(const Handle& source, const Handle& target);
    void RemapHandles(const Handle& object, KlonariHandleMap& map);
    void CalculateBounds();
    bool InEditor() const;
    // True when the instance itself lies in the referenced group: copying it would walk into
    // the copies being made.
    bool IsInsideReferencedGroup() const;
    const char* OwnName();

    Handle m_hReferencedObject;
    _Point3<float> m_BoundsMin;
    _Point3<float> m_BoundsMax;
    _Point3<float> m_SphereCentre;
    float m_fSphereRadius = 0.0f;
    bool m_bInitialised = false;
    std::vector<KlonariEntry> m_Entries;
};

class KlonariFactory : public RtsObjectFactory
{
public:
    static constexpr int Version = 1;

    KlonariFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {3F146D60-CBA6-11D4-8D34-009027A4A0DB}
constexpr _GUID CLSID_Klonari = {0x3F146D60, 0xCBA6, 0x11D4, {0x8D, 0x34, 0x00, 0x90, 0x27, 0xA4, 0xA0, 0xDB}};
