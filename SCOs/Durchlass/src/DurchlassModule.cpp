// The portal plug-in's factory list.
#include "Durchlass.h"

#include <PlugIn.h>

namespace
{
DurchlassFactory s_Factory;
RtsObjectFactory* s_Factories[] = {&s_Factory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
