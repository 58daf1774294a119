// The item handler runtime tests' plug-in: "SackProbeGUI", "SackProbeItem", "SackProbeScript".
#include "SackProbe.h"

#include <PlugIn.h>
#include <RtsObjectFactory.h>

#include <new>

namespace
{
// Keeps one static factory for each probe class and hands them out as a table; a factory creates
// its object on request and reports the class GUID it was built with.
template <class T> class ProbeFactory : public RtsObjectFactory
{
public:
    ProbeFactory(const char* name, const _GUID& guid) : RtsObjectFactory(name), m_Guid(guid) {}
    RtsObject* New(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor) override
    {
        // A failed allocation gives null instead of an exception; what a constructor throws still
        // passes through.
        return new (std::nothrow) T(object, classGUID, descriptor);
    }
    _GUID GetClassGUID() override { return m_Guid; }

private:
    _GUID m_Guid;
};

ProbeFactory<ProbeGUI> s_GUI("SackProbeGUI",
                             {0x7E570201, 0x3333, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x01}});
ProbeFactory<ProbeItem> s_Item("SackProbeItem",
                               {0x7E570202, 0x3333, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x02}});
ProbeFactory<ProbeScript> s_Script("SackProbeScript",
                                   {0x7E570203, 0x3333, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x03}});
// New factories go before the null entry: the returned pointer carries no count.
RtsObjectFactory* s_Factories[] = {&s_GUI, &s_Item, &s_Script, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
