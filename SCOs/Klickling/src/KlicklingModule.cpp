// The clickable object plug-in's factory list.
#include "Klickling.h"

#include <PlugIn.h>

namespace
{
KlicklingFactory s_KlicklingFactory;
RtsObjectFactory* s_Factories[] = {&s_KlicklingFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
