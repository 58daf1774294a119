// The usable 3D object plug-in.
#include "Raumding.h"

#include <PlugIn.h>

namespace
{
RaumdingFactory s_RaumdingFactory;
RtsObjectFactory* s_Factories[] = {&s_RaumdingFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
