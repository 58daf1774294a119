// The motion command master plug-in's one class.
#include "Takter.h"

#include <PlugIn.h>

namespace
{
TakterFactory s_TakterFactory;
RtsObjectFactory* s_Factories[] = {&s_TakterFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
