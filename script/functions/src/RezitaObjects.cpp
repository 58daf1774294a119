// Every activation made here names the current script object as the one who activates.
#include "RezitaObjects.h"

#include "RezitaFrame.h"
#include "RezitaText.h"

#include <IRTS.h>

#include <cstring>
#include <vector>

namespace
{
// Finds script objects by name, activates or deactivates them, reports whether they are active,
// and handles null references. The name functions share one path: the text is checked against a
// length limit, a failed check is reported with the fault text of that operation, and only a
// checked name is looked up. The resulting handle then goes to the same helpers that serve direct
// object references. Without a runtime, activating and deactivating do nothing and the active test
// gives 0.
const char* const LookupFault = "GetObjectByName, invalid string";
const char* const ActivateFault = "Activate by Name, invalid string";
const char* const DeactivateFault = "DeActivate by Name, invalid string";
const char* const IsActiveFault = "IsActive by Name, invalid string";

// A buffer's name must keep its NUL inside the buffer, so its limit is one below the size.
int BufferLimit(int limit, DWORD size)
{
    return limit < static_cast<int>(size) ? limit : static_cast<int>(size) - 1;
}

// Null is passed on rather than replaced by an empty text, so the name check fails and the fault
// is reported.
const char* TextOf(const ScriptStringValue* value)
{
    return value ? value->text : nullptr;
}

// The object a checked name stands for; false (after the report) for a name that fails the check.
bool Named(const char* name, int limit, const char* fault, Handle* object)
{
    if (!IsValidScriptText(name, limit))
    {
        ReportScriptError(fault);
        return false;
    }
    *object = FindObjectByScriptName(name);
    return true;
}

tagSCO* Lookup(tagSCO* result, const char* name, int limit)
{
    Handle object;
    // The answer is ignored on purpose of the result: after a failed check the default-constructed
    // handle is converted, so the caller's slot is written in both cases.
    Named(name, limit, LookupFault, &object);
    *result = object.ToSCO();
    return result;
}

void Activate(const Handle& object)
{
    if (IRTS* rts = RezitaRuntime())
        rts->Activate(CurrentScriptObject(), object, true, true);
}

void Deactivate(const Handle& object)
{
    if (IRTS* rts = RezitaRuntime())
        rts->Deactivate(CurrentScriptObject(), object, true);
}

rzInt IsActive(const Handle& object)
{
    IRTS* rts = RezitaRuntime();
    return rts && rts->IsActive(object) ? 1 : 0;
}

void ActivateNamed(const char* name, int limit)
{
    Handle object;
    if (Named(name, limit, ActivateFault, &object))
        Activate(object);
}

void DeactivateNamed(const char* name, int limit)
{
    Handle object;
    if (Named(name, limit, DeactivateFault, &object))
        Deactivate(object);
}

rzInt IsActiveNamed(const char* name, int limit)
{
    Handle object;
    return Named(name, limit, IsActiveFault, &object) ? IsActive(object) : 0;
}

// Compares the raw bytes with a zeroed reference; nothing is resolved, so a reference that no
// longer leads to an object still counts as not null.
bool IsZero(const tagSCO& object)
{
    static const tagSCO zero{};
    return std::memcmp(&object, &zero, sizeof object) == 0;
}

// Children first, then the parent; children that only link into root stay as they are.
void DeactivateTree(IRTS* rts, const Handle& root)
{
    const int count = rts->GetChildCount(root);
    if (count > 0)
    {
        // The children are copied into a list of their own before any is deactivated, so the loop
        // does not depend on what deactivation does to the links.
        std::vector<GUID> children(static_cast<size_t>(count));
        rts->GetChildren(root, children.data(), count);
        for (const GUID& child : children)
            if (!rts->HasOtherParent(root, Handle(child)))
                DeactivateTree(rts, Handle(child));
    }
    // Reached for a leaf directly and for a parent once its own subtrees are done.
    rts->Deactivate(CurrentScriptObject(), root, true);
}
} // namespace

extern "C"
{
    tagSCO* rz_ObjectByName32(tagSCO* result, const char* name)
    {
        return Lookup(result, name, BufferLimit(32, 32));
    }
    tagSCO* rz_ObjectByName64(tagSCO* result, const char* name)
    {
        return Lookup(result, name, BufferLimit(64, 64));
    }
    tagSCO* rz_ObjectByName256(tagSCO* result, const char* name)
    {
        return Lookup(result, name, BufferLimit(256, 256));
    }
    // A string value is not a fixed buffer, so its limit is not lowered: 32 characters pass here,
    // but only 31 in rz_ObjectByName32.
    tagSCO* rz_ObjectByString(tagSCO* result, const ScriptStringValue* name)
    {
        return Lookup(result, TextOf(name), 32);
    }

    void rz_ActivateSCO(tagSCO object)
    {
        Activate(Handle(object));
    }
    void rz_Activate64(const char* name)
    {
        ActivateNamed(name, BufferLimit(64, 64));
    }
    void rz_Activate256(const char* name)
    {
        ActivateNamed(name, BufferLimit(256, 256));
    }
    void rz_ActivateString(const ScriptStringValue* name)
    {
        ActivateNamed(TextOf(name), 64);
    }

    void rz_DeactivateSCO(tagSCO object)
    {
        Deactivate(Handle(object));
    }
    void rz_Deactivate64(const char* name)
    {
        DeactivateNamed(name, BufferLimit(64, 64));
    }
    void rz_Deactivate256(const char* name)
    {
        DeactivateNamed(name, BufferLimit(256, 256));
    }
    void rz_DeactivateString(const ScriptStringValue* name)
    {
        DeactivateNamed(TextOf(name), 64);
    }

    rzInt rz_IsActiveSCO(tagSCO object)
    {
        return IsActive(Handle(object));
    }
    rzInt rz_IsActive64(const char* name)
    {
        return IsActiveNamed(name, BufferLimit(64, 64));
    }
    rzInt rz_IsActive256(const char* name)
    {
        return IsActiveNamed(name, BufferLimit(256, 256));
    }
    rzInt rz_IsActiveString(const ScriptStringValue* name)
    {
        return IsActiveNamed(TextOf(name), 64);
    }

    void rz_DeactivateTree(tagSCO root)
    {
        if (IRTS* rts = RezitaRuntime())
            DeactivateTree(rts, Handle(root));
    }

    rzInt rz_IsNullSCO(tagSCO object)
    {
        return IsZero(object) ? 1 : 0;
    }
    rzInt rz_IsNotNullSCO(tagSCO object)
    {
        return IsZero(object) ? 0 : 1;
    }
    // A missing handle counts as null too, so callers need no separate pointer test.
    rzInt rz_IsNullHandle(const Handle* object)
    {
        return !object || object->IsNull() ? 1 : 0;
    }
    rzInt rz_IsNotNullHandle(const Handle* object)
    {
        return rz_IsNullHandle(object) ? 0 : 1;
    }
    rzInt rz_IsNullPtr(void* pointer)
    {
        return pointer ? 0 : 1;
    }

    // Stores the all-zero value that rz_IsNullSCO recognizes; a missing reference is skipped
    // without a report.
    void rz_SetNullSCO(tagSCO* object)
    {
        if (object)
            *object = tagSCO{};
    }
    // Only the GUID changes: the handle object itself stays as it is.
    void rz_SetNullHandle(Handle* object)
    {
        if (object)
            object->Assign(GUID{});
    }
    void rz_SetNullPtr(void** pointer)
    {
        if (pointer)
            *pointer = nullptr;
    }
}

#define REZITA_FUNCTION(name, body, result, params) REZITA_ALIAS(name, body)
#include "ObjectExports.def"
