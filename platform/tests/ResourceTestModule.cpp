// A module that carries resources of its own, to show that each module's table stays its own.
#include "plat/Export.h"

LUDEX_EXPORT_C int ResourceTestModuleMarker()
{
    return 7;
}
