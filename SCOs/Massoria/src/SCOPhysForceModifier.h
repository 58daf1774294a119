// SCOPhysForceModifier: pulls an object toward a centre (its own position or a second object's)
// with a force proportional to the distance. It does nothing per frame; users ask it.
#pragma once

#include "ISCO_PhysForceModifier.h"

#include <RtsObject.h>
#include <RtsObjectFactory.h>

class SCOPhysForceModifier : public RtsObject, public ISCO_PhysForceModifier
{
public:
    // Stored ahead of the attribute values and also reported by the factory. Raising it makes
    // Serialize refuse data saved under the old number.
    static constexpr int Version = 1;

    SCOPhysForceModifier(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);

    int Serialize(IClassStorage* storage) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;

    virtual bool GetType(void* value);
    virtual bool SetType(void* value);
    virtual bool GetStrength(void* value);
    virtual bool SetStrength(void* value);
    virtual bool GetObject(void* value);
    virtual bool SetObject(void* value);
    virtual bool GetExtAttributeInfo(char* buffer);

    // Gives a zero vector, with a message, when the target, the second object or the type cannot
    // be resolved.
    _Point3<float> GetExternalForce(Handle target) override;

    // Static, so it can be passed as a plain function pointer, as this class does with the walker
    // of RtsObject.
    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

private:
    // 0 takes this object's own position as the centre, 1 that of m_hObject; other values give no
    // force.
    int m_iType = 0;
    // Force per unit of distance, so the default of zero means no pull.
    float m_fStrength = 0.0f;
    // Read only for type 1, and may name an object that no longer resolves.
    Handle m_hObject;
};

class SCOPhysForceModifierFactory : public RtsObjectFactory
{
public:
    SCOPhysForceModifierFactory() : RtsObjectFactory("SCOPhysForceModifier") {}
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {5FBE5041-43B0-11D4-A1E9-008048DB379B}
constexpr _GUID CLSID_SCOPhysForceModifier = {
    0x5FBE5041, 0x43B0, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
