// The instance plug-in's factory list.
#include "Klonari.h"

#include <PlugIn.h>

namespace
{
KlonariFactory s_KlonariFactory;
RtsObjectFactory* s_Factories[] = {&s_KlonariFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
