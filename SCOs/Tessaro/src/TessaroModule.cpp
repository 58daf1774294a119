// The animated textured object plug-in.
#include "Tessaro.h"

#include <PlugIn.h>

namespace
{
TessaroFactory s_TessaroFactory;
RtsObjectFactory* s_Factories[] = {&s_TessaroFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
