// The player plug-in: one class.
#include "Heldor.h"

#include <PlugIn.h>

namespace
{
HeldorFactory s_HeldorFactory;
RtsObjectFactory* s_Factories[] = {&s_HeldorFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
