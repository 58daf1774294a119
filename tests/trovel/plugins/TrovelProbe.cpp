// The item runtime tests' plug-in: "TrovelProbeLevel" and "TrovelProbeScript".
#include "TrovelProbe.h"

#include <PlugIn.h>
#include <RtsObjectFactory.h>

#include <new>

namespace
{
// One template serves each plug-in class, so T only needs a constructor taking the object GUID,
// the class GUID and the descriptor.
template <class T> class ProbeFactory : public RtsObjectFactory
{
public:
    ProbeFactory(const char* name, const _GUID& guid) : RtsObjectFactory(name), m_Guid(guid) {}
    RtsObject* New(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor) override
    {
        // With nothrow, running out of memory gives the caller a null pointer instead of an
        // exception.
        return new (std::nothrow) T(object, classGUID, descriptor);
    }
    _GUID GetClassGUID() override { return m_Guid; }

private:
    _GUID m_Guid;
};

ProbeFactory<ProbeLevel> s_Level("TrovelProbeLevel",
                                 {0x7E570301, 0x3333, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x11}});
ProbeFactory<ProbeScript> s_Script("TrovelProbeScript",
                                   {0x7E570302, 0x3333, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x12}});
// The closing nullptr marks the end, because PlugInFactories hands out a bare pointer with no
// length.
RtsObjectFactory* s_Factories[] = {&s_Level, &s_Script, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
