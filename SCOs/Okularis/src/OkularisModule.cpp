// The camera path plug-in's factory list.
#include "SCOOkularisIterator.h"
#include "SCOOkularisPath.h"
#include "SCOOkularisWaypoint.h"

#include <PlugIn.h>

namespace
{
SCOOkularisPathFactory s_PathFactory;
SCOOkularisIteratorFactory s_IteratorFactory;
SCOOkularisWaypointFactory s_WaypointFactory;
// The null entry ends the list. The factories are static objects, so callers must not delete what
// they get here.
RtsObjectFactory* s_Factories[] = {&s_PathFactory, &s_IteratorFactory, &s_WaypointFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
