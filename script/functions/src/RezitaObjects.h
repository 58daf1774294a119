// Objects found by name, activated and deactivated in the current script object's name, and the
// null values of object references and pointers.
#pragma once

#include "RezitaBodies.h"

// Declares the C-linkage bodies behind the script functions for objects. The function table
// derives each argument and result description from the type of the body, so a changed signature
// here changes what the table tells about that function, and must stay in step with the result and
// params texts in the export list.
extern "C"
{
    // The number in a name is the size of the caller's buffer, its closing NUL included.
    tagSCO* rz_ObjectByName32(tagSCO* result, const char* name);
    tagSCO* rz_ObjectByName64(tagSCO* result, const char* name);
    tagSCO* rz_ObjectByName256(tagSCO* result, const char* name);
    tagSCO* rz_ObjectByString(tagSCO* result, const ScriptStringValue* name);
    void rz_ActivateSCO(tagSCO object);
    void rz_Activate64(const char* name);
    void rz_Activate256(const char* name);
    void rz_ActivateString(const ScriptStringValue* name);
    void rz_DeactivateSCO(tagSCO object);
    void rz_Deactivate64(const char* name);
    void rz_Deactivate256(const char* name);
    void rz_DeactivateString(const ScriptStringValue* name);
    rzInt rz_IsActiveSCO(tagSCO object);
    rzInt rz_IsActive64(const char* name);
    rzInt rz_IsActive256(const char* name);
    rzInt rz_IsActiveString(const ScriptStringValue* name);
    void rz_DeactivateTree(tagSCO root);
    rzInt rz_IsNullSCO(tagSCO object);
    rzInt rz_IsNotNullSCO(tagSCO object);
    rzInt rz_IsNullHandle(const Handle* object);
    rzInt rz_IsNotNullHandle(const Handle* object);
    rzInt rz_IsNullPtr(void* pointer);
    void rz_SetNullSCO(tagSCO* object);
    void rz_SetNullHandle(Handle* object);
    void rz_SetNullPtr(void** pointer);
}
