/*
 * Serves attribute tables by index: a class's own rows come first, then those of its base, and a
 * terminating row closes the list. WalkAttributes tries GetOwnAttribute and hands the rest of the
 * index to the base walk. AttributeSet passes a setter's result through after telling the
 * feedback.
 */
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
        // Class names are shorter than 128 characters; copy only the name and its NUL, since
        // callers size their buffers for the names they expect.
        const std::size_t n = strnlen(ownClassName, 127);
        std::memcpy(className, ownClassName, n);
        className[n] = '\0';
    }
    if (index >= rowCount || !out)
        return false;
    *out = rows[index];
    return true;
}

bool WalkAttributes(const Attribute* rows, DWORD rowCount, const char* ownClassName, RtsObject* object, DWORD index,
                    Attribute* out, char* className, bool withBases, AttributeWalk base)
{
    if (GetOwnAttribute(rows, rowCount, ownClassName, index, out, className))
        return true;
    // An index inside the own rows gets here only when out is null, so the base is not asked for
    // it.
    if (!withBases || index < rowCount)
        return false;
    if (base)
    {
        // The base counts from its own first row: with 3 rows here, index 4 becomes the base's
        // index 1.
        if (base(object, index - rowCount, out, className, true))
            return true;
    }
    else if (className)
    {
        className[0] = '\0';
    }
    return EndOfAttributes(out);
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
