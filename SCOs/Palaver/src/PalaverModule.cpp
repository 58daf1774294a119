// The dialog plug-in's factory list.
#include "Palaver.h"

#include <PlugIn.h>

namespace
{
PalaverFactory s_PalaverFactory;
RtsObjectFactory* s_Factories[] = {&s_PalaverFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
