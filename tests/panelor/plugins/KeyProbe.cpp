// The GUI runtime tests' plug-in: "PanelorKeyProbe".
#include "KeyProbe.h"

#include <PlugIn.h>
#include <RtsObjectFactory.h>

#include <new>

namespace
{
// Creates the KeyProbe objects under the name that the test world's "object PanelorKeyProbe keys"
// line uses, and hands the factory to the runtime through PlugInFactories.
class KeyProbeFactory : public RtsObjectFactory
{
public:
    KeyProbeFactory() : RtsObjectFactory("PanelorKeyProbe") {}
    RtsObject* New(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor) override
    {
        return new (std::nothrow) KeyProbe(object, classGUID, descriptor);
    }
    _GUID GetClassGUID() override
    {
        return {0x7E570A01, 0x3333, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x7A, 0x01}};
    }
};

KeyProbeFactory s_KeyProbe;
// The null entry ends the list.
RtsObjectFactory* s_Factories[] = {&s_KeyProbe, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
