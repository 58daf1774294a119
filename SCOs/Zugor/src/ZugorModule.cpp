// The drag-along plug-in's factory list.
#include "Zugor.h"

#include <PlugIn.h>

namespace
{
ZugorFactory s_ZugorFactory;
RtsObjectFactory* s_Factories[] = {&s_ZugorFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
