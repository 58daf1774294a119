// Zugor: carries its children along with a reference object. While active it places each child
// at a fixed offset in the reference's frame, optionally gives it the reference's orientation and
// optionally turns it towards the reference. For the level it lends the reference's bounds.
#pragma once

#include <ISCO_AssetInfo.h>
#include <ISCO_BoundingBox.h>
#include <Position.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>

class Zugor : public RtsObject, public ISCO_BoundingBox
{
public:
    static constexpr int Version = 2;
    // The delay of a run without a reference object.
    static constexpr DWORD IdleDelay = 1000;

    Zugor(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD time) override;
    DWORD Run(DWORD now) override;
    void AfterLoad() override;
    bool OnCopyObject(Handle& copy) override;
    bool SetObjectPos(void* value) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    void ReleaseInterface() override;

    // The accessors copy the value to or from the caller's buffer; false for a null buffer.
    virtual bool GetLookAt(void* value);
    virtual bool SetLookAt(void* value);
    virtual bool GetUseTransformationOnTarget(void* value);
    virtual bool SetUseTransformationOnTarget(void* value);
    // The reference object's files, when it reports any; false otherwise.
    virtual bool GetAssetInfo(AssetInfoCallback callback);
    bool GetReferenceObject(void* value);
    bool SetReferenceObject(void* value);
    bool GetOffset(void* value);
    bool SetOffset(void* value);

    // ISCO_BoundingBox: the reference object's; nothing without one.
    void GetBBox(_Point3<float>* min, _Point3<float>* max) override;
    void GetBSphere(_Point3<float>* centre, float* radius) override;
    void PotentiallyVisible() override;

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

private:
    void PlaceChildren();
    void SetDraggedObjectPos(const Handle& child);
    // The reference object's bounding box interface, or null (one reference when given).
    ISCO_BoundingBox* ReferenceBox();

    bool m_bLookAt = false;
    bool m_bUseTransformationOnTarget = false;
    Handle m_hReferenceObject;
    CPosition m_Offset;
};

class ZugorFactory : public RtsObjectFactory
{
public:
    static constexpr int Version = 2;

    ZugorFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {5BBA2B80-615C-11D4-8967-0090275A3195}
constexpr _GUID CLSID_Zugor = {0x5BBA2B80, 0x615C, 0x11D4, {0x89, 0x67, 0x00, 0x90, 0x27, 0x5A, 0x31, 0x95}};
