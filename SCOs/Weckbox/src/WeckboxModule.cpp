// The activation volume plug-in's factory list.
#include "Weckbox.h"

#include <PlugIn.h>

namespace
{
WeckboxFactory s_WeckboxFactory;
RtsObjectFactory* s_Factories[] = {&s_WeckboxFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
