/*
 * Exports a counter that keeps its value between calls while loaded.
 */
#include "plat/Export.h"

static int s_counter = 0;

LUDEX_EXPORT_C int PlatTestIncrement()
{
    return ++s_counter;
}
