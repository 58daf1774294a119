// The item plug-in.
#include "Trovel.h"

#include <PlugIn.h>

namespace
{
TrovelFactory s_TrovelFactory;
// The null entry ends the list, as no count is returned.
RtsObjectFactory* s_Factories[] = {&s_TrovelFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
