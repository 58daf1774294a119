// The timer plug-in's factory list.
#include "Tickel.h"

#include <PlugIn.h>

namespace
{
TickelFactory s_TickelFactory;
RtsObjectFactory* s_Factories[] = {&s_TickelFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
