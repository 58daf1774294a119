// The input dispatcher plug-in's factory list.
#include "Tastwerk.h"

#include <PlugIn.h>

namespace
{
TastwerkFactory s_TastwerkFactory;
RtsObjectFactory* s_Factories[] = {&s_TastwerkFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
