// The indoor level plug-in's factory list.
#include "Kamvis.h"

#include <PlugIn.h>

namespace
{
KamvisFactory s_KamvisFactory;
RtsObjectFactory* s_Factories[] = {&s_KamvisFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
