// The input handler's one export.
#include "CEingabor.h"

#include <plat/Export.h>

LUDEX_EXPORT_C IEingabor* GetEingabor()
{
    static CEingabor eingabor;
    return &eingabor;
}
