// The physical object plug-in: the physical object and the force modifier.
#include "Massoria.h"
#include "SCOPhysForceModifier.h"

#include <PlugIn.h>

namespace
{
MassoriaFactory s_MassoriaFactory;
SCOPhysForceModifierFactory s_ForceModifierFactory;
RtsObjectFactory* s_Factories[] = {&s_MassoriaFactory, &s_ForceModifierFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
