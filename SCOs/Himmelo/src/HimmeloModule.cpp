// The sky plug-in's factory list.
#include "Himmelo.h"

#include <PlugIn.h>

namespace
{
HimmeloFactory s_HimmeloFactory;
RtsObjectFactory* s_Factories[] = {&s_HimmeloFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
