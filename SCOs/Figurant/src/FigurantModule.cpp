// The character plug-in.
#include "Figurant.h"

#include <PlugIn.h>

namespace
{
// Hands the plug-in host a null-terminated list holding the character's single factory.
FigurantFactory s_FigurantFactory;
RtsObjectFactory* s_Factories[] = {&s_FigurantFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
