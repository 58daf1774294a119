// The indoor-room connection plug-in's factory list.
#include "Schwellen.h"

#include <PlugIn.h>

namespace
{
SchwellenFactory s_Factory;
RtsObjectFactory* s_Factories[] = {&s_Factory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
