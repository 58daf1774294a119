// The free-look item handler plug-in's factory list.
#include "Sackblick.h"

#include <PlugIn.h>

namespace
{
SackblickFactory s_Factory;
RtsObjectFactory* s_Factories[] = {&s_Factory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
