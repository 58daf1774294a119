// The billboard library's module: its one factory.
#include "Plakat.h"

#include <PlugIn.h>

namespace
{
PlakatFactory s_Factory;
RtsObjectFactory* s_Factories[] = {&s_Factory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
