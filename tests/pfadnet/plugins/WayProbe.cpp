// The way graph tests' plug-in: "WayProbe", a slave that walks itself along its heading each
// frame while a walking phase is set.
#include "WalkingSlave.h"

#include <PlugIn.h>
#include <RtsObjectFactory.h>

#include <new>

namespace
{
constexpr _GUID CLSID_WayProbe = {0x7E570101, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x31}};

class WayProbeFactory : public RtsObjectFactory
{
public:
    WayProbeFactory() : RtsObjectFactory("WayProbe") {}
    RtsObject* New(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor) override
    {
        return new (std::nothrow) WalkingSlave(object, classGUID, descriptor);
    }
    _GUID GetClassGUID() override { return CLSID_WayProbe; }
};

WayProbeFactory s_Factory;
RtsObjectFactory* s_Factories[] = {&s_Factory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
