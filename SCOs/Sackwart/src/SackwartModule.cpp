// The slot item handler plug-in's factory list.
#include "Sackwart.h"

#include <PlugIn.h>

namespace
{
SackwartFactory s_Factory;
RtsObjectFactory* s_Factories[] = {&s_Factory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
