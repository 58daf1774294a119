// SCORoot: the class of the world's root object "RtsBaseObject". It behaves exactly like
// RtsObject; it exists so that the root has a class of its own.
#pragma once

#include "RtsObject.h"
#include "RtsObjectFactory.h"

// {20575461-2A88-11D4-A1E8-008048DB379B}
constexpr _GUID CLSID_SCORoot = {0x20575461, 0x2A88, 0x11D4, {0xA1, 0xE8, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};

class SCORoot : public RtsObject
{
public:
    using RtsObject::RtsObject;
    ~SCORoot() override = default;
};

class SCORootFactory : public RtsObjectFactory
{
public:
    SCORootFactory();
    ~SCORootFactory() override = default;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override { return CLSID_SCORoot; }
    CSCOVersion GetSCOVersion() override { return CSCOVersion(1); }
    const char* GetSCOGroup(DWORD i) override;
};

// The runtime's own factories, RtsObject and SCORoot, ended by NULL.
RtsObjectFactory** CorvaneOwnFactories();
