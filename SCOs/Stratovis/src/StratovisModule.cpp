// The level base plug-in's factory list.
#include "Stratovis.h"

#include <PlugIn.h>

namespace
{
StratovisFactory s_StratovisFactory;
RtsObjectFactory* s_Factories[] = {&s_StratovisFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
