#include "Attribute.h"

#include "RtsGlobals.h"
#include "RtsObject.h"

#include <IRTS.h>
#include <ISCOFeedback.h>

#include <cstring>

bool GetOwnAttribute(const Attribute* rows, DWORD rowCount, const char* ownClassName, DWORD index, Attribute* out,
                     char* className)
{
    if (className)
    {
        // Class names are shorter than the 128 bytes every caller's buffer holds.
        std::strncpy(className, ownClassName, 127);
        className[127] = '\0';
    }
    if (index >= rowCount || !out)
        return false;
    *out = rows[index];
    return true;
}

bool EndOfAttributes(Attribute* out)
{
    if (out)
        *out = TerminatingAttribute;
    return false;
}

bool AttributeSet(RtsObject* object, const char* attributeName, bool result)
{
    if (object && object->IsFeedbackEnabled() && !object->IsLoading() && g_pRTS)
    {
        if (ISCOFeedback* feedback = g_pRTS->GetFeedback())
            feedback->OnAttributeChanged(object->GetName(), attributeName);
    }
    return result;
}
