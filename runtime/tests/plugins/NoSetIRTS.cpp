// A library that offers factories but does not take the runtime pointer: no plug-in.
#include "RtsObjectFactory.h"

#include <plat/Export.h>

namespace
{
RtsObjectFactory s_Factory("NeverRegistered");
RtsObjectFactory* s_Factories[] = {&s_Factory, nullptr};
} // namespace

LUDEX_EXPORT_C RtsObjectFactory** GetObjectFactories()
{
    return s_Factories;
}
