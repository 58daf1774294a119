// The motion object plug-in.
#include "Kinetra.h"

#include <PlugIn.h>

namespace
{
KinetraFactory s_KinetraFactory;
RtsObjectFactory* s_Factories[] = {&s_KinetraFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
