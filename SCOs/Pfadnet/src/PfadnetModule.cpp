// The way graph plug-in's one class.
#include "Pfadnet.h"

#include <PlugIn.h>

namespace
{
PfadnetFactory s_PfadnetFactory;
RtsObjectFactory* s_Factories[] = {&s_PfadnetFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
