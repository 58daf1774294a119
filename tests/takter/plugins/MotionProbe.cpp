// The motion master tests' plug-in: "MotionProbe", a slave whose every motion lasts a few of its
// own runs before it reports the stop to its master.
#include "MotionSlave.h"

#include <PlugIn.h>
#include <RtsObjectFactory.h>

#include <new>

namespace
{
constexpr _GUID CLSID_MotionProbe = {0x7E570101, 0x3333, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x65}};

class MotionProbeFactory : public RtsObjectFactory
{
public:
    MotionProbeFactory() : RtsObjectFactory("MotionProbe") {}
    RtsObject* New(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor) override
    {
        return new (std::nothrow) MotionSlave(object, classGUID, descriptor);
    }
    _GUID GetClassGUID() override { return CLSID_MotionProbe; }
};

MotionProbeFactory s_Factory;
RtsObjectFactory* s_Factories[] = {&s_Factory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
