// The video plug-in. The host only loads it and the runtime finds no SetIRTS in it, so it
// registers no classes; playing films is not part of this engine. The version export lets a
// loader tell that the library it holds is this one.
#include <plat/Export.h>
#include <plat/WinTypes.h>

LUDEX_EXPORT_C DWORD FilmorVersion()
{
    return 0x00010000;
}
