// A plug-in built twice for the tests (TestPlugInA, TestPlugInB): one class with its factory,
// exported through objectmodel_plugin, plus a probe of its two runtime pointer copies.
#include "PlugIn.h"
#include "RtsGlobals.h"
#include "RtsObject.h"
#include "RtsObjectFactory.h"

#include <plat/Export.h>

#include <new>

namespace
{
// {5E0A1C01-0000-4000-8000-00000000A001}
constexpr _GUID kTestLampClass = {0x5E0A1C01, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x01}};

class SCOTestLamp : public RtsObject
{
public:
    using RtsObject::RtsObject;
    DWORD Run(DWORD) override { return 40; }
};

class SCOTestLampFactory : public RtsObjectFactory
{
public:
    SCOTestLampFactory() : RtsObjectFactory("SCOTestLamp") {}
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override
    {
        return new (std::nothrow) SCOTestLamp(objectGUID, classGUID, descriptor);
    }
    _GUID GetClassGUID() override { return kTestLampClass; }
    CSCOVersion GetSCOVersion() override { return CSCOVersion(3); }
    const char* GetSCOGroup(DWORD i) override
    {
        static const char* const groups[] = {"Objects", "Effects", nullptr};
        return GroupAt(groups, i);
    }
};

SCOTestLampFactory s_LampFactory;
RtsObjectFactory* s_Factories[] = {&s_LampFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}

LUDEX_EXPORT_C void TestPlugInRuntimePointers(IRTS** base, IRTS** own)
{
    *base = g_pRTS;
    *own = g_pPlugInRTS;
}
