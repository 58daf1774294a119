// The camera plug-in's factory list.
#include "Linsor.h"

#include <PlugIn.h>

namespace
{
LinsorFactory s_Factory;
RtsObjectFactory* s_Factories[] = {&s_Factory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
