// Klickling: an invisible clickable sphere. The GUI's picking finds it on the camera ray by its
// ISCO_RollOver; while sensitive it names its click script as the object to activate. With a
// reference object it rides along at a fixed position in the reference's frame.
#pragma once

#include <ISCO_BoundingBox.h>
#include <ISCO_RollOver.h>
#include <ISCO_SzenarixFeedback.h>
#include <Position.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>

class Klickling : public RtsObject, public ISCO_BoundingBox, public ISCO_RollOver, public ISCO_SzenarixFeedback
{
public:
    static constexpr int Version = 1;
    static constexpr const char* KeyName = "Klickling";

    Klickling(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    DWORD Run(DWORD now) override;
    void AfterLoad() override;
    void OnBeforeDelete() override;
    bool OnCopyObject(Handle& copy) override;
    bool SetObjectPos(void* value) override;
    bool OnBeforeRemove(Handle child) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    void ReleaseInterface() override;

    // The accessors: a 16-byte object reference, a bool, three floats, a float. False for a
    // null buffer.
    virtual bool GetClickBatch(void* value);
    virtual bool SetClickBatch(void* value);
    virtual bool GetSensitive(void* value);
    virtual bool SetSensitive(void* value);
    virtual bool GetBelongsTo(void* value);
    virtual bool SetBelongsTo(void* value);
    virtual bool GetRelativePos(void* value);
    virtual bool SetRelativePos(void* value);
    virtual bool GetRadius(void* value);
    virtual bool SetRadius(void* value);

    // ISCO_BoundingBox: the sphere of the radius around the own translation.
    void GetBBox(_Point3<float>* min, _Point3<float>* max) override;
    void GetBSphere(_Point3<float>* centre, float* radius) override;
    void PotentiallyVisible() override;

    // ISCO_RollOver
    const char* GetKeyName() override;
    bool SetKeyName(const char* name) override;
    Handle GetObjectToActivate() override;
    bool ReactOnRollover() override;
    bool IsClickable() override;

    // ISCO_SzenarixFeedback: the click script's name and template for the editor.
    void OnOpen() override;
    void OnClose() override;
    void OnConsoleChar(char c, int x, int y) override;
    void OnConsoleLButton(int x, int y) override;
    void OnAttributChanged(char* attribute) override;
    void OnPositionChanged() override;
    const char* GetDefaultScriptName(int index, char* attribute) override;
    const char* GetDefaultScriptCode(int index, char* attribute) override;

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

private:
    // The reference object's frame; false when there is none or it cannot be reached.
    bool ReferenceFrame(_CCoordSystem<float>* frame);
    // The own translation from the reference and the relative position; false without a
    // reference.
    bool FollowReference();
    // The relative position from the own translation; false without a reference.
    bool MeasureFromReference();
    void Changed(const char* attribute);
    void ShapeChanged();
    const char* ObjectName();

    Handle m_hClickBatch;
    bool m_bSensitive = true;
    Handle m_hBelongsTo;
    CPosition m_RelativePos;
    float m_fRadius = 32.0f;
    char m_szDefaultName[64] = {};
};

class KlicklingFactory : public RtsObjectFactory
{
public:
    static constexpr int Version = 1;

    KlicklingFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {0ABAB181-681B-11D4-855F-0090275A3192}
constexpr _GUID CLSID_Klickling = {0x0ABAB181, 0x681B, 0x11D4, {0x85, 0x5F, 0x00, 0x90, 0x27, 0x5A, 0x31, 0x92}};
