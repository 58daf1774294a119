// The GUI plug-in's factory list.
#include "Panelor.h"

#include <PlugIn.h>

namespace
{
PanelorFactory s_PanelorFactory;
RtsObjectFactory* s_Factories[] = {&s_PanelorFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
