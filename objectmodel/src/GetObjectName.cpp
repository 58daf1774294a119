/*
 * Fetches an object's name through its ISCO_RtsObject interface, with "unknown" as the fallback.
 */
#include "ISCO_RtsObject.h"
#include "SCOInterfacePtr.h"

const char* GetObjectName(Handle object)
{
    const char* name = nullptr;
    {
        CSCOInterfacePtr<ISCO_RtsObject> rts(object);
        if (rts)
            name = rts->GetName();
    }
    return name ? name : "unknown";
}
