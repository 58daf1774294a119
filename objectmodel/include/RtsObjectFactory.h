// RtsObjectFactory: the per-class factory a plug-in hands the runtime. The runtime registers it
// by its class name (read straight from the 128-byte buffer) and class GUID, and asks it for new
// instances. A class's factory derives from it and overrides New, GetClassGUID, GetSCOVersion,
// GetSCOGroup, and Serialize and OnAfterInit where it keeps class-wide values.
#pragma once

#include "Guid.h"
#include "ISerialize.h"
#include "SCOVersion.h"

#include <plat/WinTypes.h>

class RtsObject;
class ISCODescriptor;

class RtsObjectFactory : public ISerialize
{
public:
    static constexpr unsigned ClassNameSize = 128;

    // The name is cut to 127 characters.
    explicit RtsObjectFactory(const char* className = "RtsObject");
    RtsObjectFactory(const RtsObjectFactory&) = delete;
    RtsObjectFactory& operator=(const RtsObjectFactory&) = delete;

    // Class-wide values stored with the database: the version, then the base's two floats.
    int Serialize(IClassStorage* storage) override;
    virtual ~RtsObjectFactory();
    // A new instance; NULL when memory runs out. The runtime owns it.
    virtual RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    // Called once after every plug-in was loaded.
    virtual void OnAfterInit();
    virtual _GUID GetClassGUID();
    virtual CSCOVersion GetSCOVersion();
    // The i-th group the class belongs to; NULL ends the list (and answers any index past it).
    virtual const char* GetSCOGroup(DWORD i);

    const char* GetClassName() const { return m_pszClassName; }

    // Entry i of a NULL-terminated group list, NULL past its end.
    static const char* GroupAt(const char* const* groups, DWORD i);

    // The class name, read directly by the runtime.
    char* m_pszClassName;

protected:
    void SetClassName(const char* className);
};

// {D0598920-2A86-11D4-A1E8-008048DB379B}
constexpr _GUID CLSID_RtsObject = {0xD0598920, 0x2A86, 0x11D4, {0xA1, 0xE8, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
