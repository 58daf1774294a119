/*
 * Answers questions about script types, enumerators, interfaces and functions by looking entries
 * up in a CTypeTable and handing out their addresses as opaque handles. A caller gets a handle
 * from a find or first call, passes it to an info call, and walks members or parameters with the
 * next and previous calls, which use the owner and index stored in the entry. Info calls fill the
 * typed out pointers that are given and ignore the untyped ones. Nothing is cached here, so a
 * handle or name pointer lives only as long as the table entry behind it.
 */
#include "CDatatypeManager.h"

// Handles are the addresses of the table's entries, behind opaque pointer types.
namespace
{
// The const_cast only makes the address fit the opaque type; FromHandle puts const back. A null
// entry becomes a null handle, which the walks use as their end mark.
DTMEMBER ToHandle(const MemberEntry* entry)
{
    return reinterpret_cast<DTMEMBER>(const_cast<MemberEntry*>(entry));
}
const MemberEntry* FromHandle(DTMEMBER handle)
{
    return reinterpret_cast<const MemberEntry*>(handle);
}
DTPARAMETER ToHandle(const ParameterEntry* entry)
{
    return reinterpret_cast<DTPARAMETER>(const_cast<ParameterEntry*>(entry));
}
const ParameterEntry* FromHandle(DTPARAMETER handle)
{
    return reinterpret_cast<const ParameterEntry*>(handle);
}
DTENUMERATOR ToHandle(const EnumeratorEntry* entry)
{
    return reinterpret_cast<DTENUMERATOR>(const_cast<EnumeratorEntry*>(entry));
}
const EnumeratorEntry* FromHandle(DTENUMERATOR handle)
{
    return reinterpret_cast<const EnumeratorEntry*>(handle);
}
DTDECLARATION ToHandle(const DeclarationEntry* entry)
{
    return reinterpret_cast<DTDECLARATION>(const_cast<DeclarationEntry*>(entry));
}
const DeclarationEntry* FromHandle(DTDECLARATION handle)
{
    return reinterpret_cast<const DeclarationEntry*>(handle);
}

// Fills one optional result. T is deduced from both arguments, so the value must have exactly the
// type the pointer leads to; that is why callers cast sizes and flags to DWORD.
template <typename T> void Put(T* out, T value)
{
    if (out)
        *out = value;
}

// Finds the parameter beside this one in its owner's list, or null past either end. With three
// parameters, index 2 has no next because 2 + 1 is not below 3. The index is unsigned, so it is
// tested before 1 is subtracted. The parameter must not be null and must have been linked by
// LinkParameters.
const ParameterEntry* Neighbour(const ParameterEntry* parameter, bool next)
{
    const auto& list = parameter->owner->parameters;
    if (next)
        return parameter->index + 1 < list.size() ? &list[parameter->index + 1] : nullptr;
    return parameter->index > 0 ? &list[parameter->index - 1] : nullptr;
}
} // namespace

// An unknown id gives false and leaves the out values untouched. The name points into the table's
// own string, so the caller must not free it.
bool CDatatypeManager::GetTypeInfo(DATATYPEID type, DWORD* memberCount, DWORD* elementSize, const char** name, void*)
{
    const TypeEntry* entry = m_table.FindType(type);
    if (!entry)
        return false;
    Put(memberCount, static_cast<DWORD>(entry->members.size()));
    Put(elementSize, entry->size);
    Put(name, entry->name.c_str());
    return true;
}

DTMEMBER CDatatypeManager::GetFirstMember(DATATYPEID record)
{
    const TypeEntry* entry = m_table.FindType(record);
    return entry && !entry->members.empty() ? ToHandle(&entry->members.front()) : nullptr;
}

// Moves the caller's handle in place and returns the same value, so a loop can use either. Past
// the last member the handle is null, and a further call just returns null.
DTMEMBER CDatatypeManager::GetNextMember(DTMEMBER* member)
{
    if (!member || !*member)
        return nullptr;
    const MemberEntry* current = FromHandle(*member);
    const auto& list = current->owner->members;
    *member = current->index + 1 < list.size() ? ToHandle(&list[current->index + 1]) : nullptr;
    return *member;
}

bool CDatatypeManager::GetMemberInfo(DTMEMBER member, DATATYPEID* type, DWORD* count, const char** name)
{
    if (!member)
        return false;
    const MemberEntry* entry = FromHandle(member);
    Put(type, entry->type);
    Put(count, entry->count);
    Put(name, entry->name.c_str());
    return true;
}

DATATYPEID CDatatypeManager::GetTypeId(const char* typeName)
{
    const TypeEntry* entry = typeName ? m_table.FindType(std::string(typeName)) : nullptr;
    return entry ? entry->id : DT_UNDEFINED;
}

// Type and id are the same number here, so this amounts to a check that the interface exists.
int CDatatypeManager::GetInterfaceId(int interfaceType)
{
    const InterfaceEntry* entry = m_table.FindInterface(interfaceType);
    return entry ? entry->id : -1;
}

int CDatatypeManager::FindInterface(const char* name)
{
    const InterfaceEntry* entry = name ? m_table.FindInterface(std::string(name)) : nullptr;
    return entry ? entry->id : -1;
}

DTDECLARATION CDatatypeManager::FindInterfaceDeclaration(int interfaceId, const char* name)
{
    const InterfaceEntry* entry = m_table.FindInterface(interfaceId);
    if (!entry || !name)
        return nullptr;
    for (const DeclarationEntry& method : entry->methods)
        if (method.name == name)
            return ToHandle(&method);
    return nullptr;
}

// Takes the handle by pointer as the walking calls do, but does not move it.
bool CDatatypeManager::GetEnumeratorValue(DTENUMERATOR* enumerator, void*, int* value)
{
    if (!enumerator || !*enumerator)
        return false;
    Put(value, FromHandle(*enumerator)->value);
    return true;
}

DTENUMERATOR CDatatypeManager::FindEnumerator(const char* name, DATATYPEID* type)
{
    const EnumeratorEntry* entry = name ? m_table.FindEnumerator(std::string(name)) : nullptr;
    if (!entry)
        return nullptr;
    Put(type, entry->type);
    return ToHandle(entry);
}

// The interface type a pointer value records is the interface's own number.
bool CDatatypeManager::GetInterfaceInfo(int interfaceId, int* interfaceType, void*, void*)
{
    if (!m_table.FindInterface(interfaceId))
        return false;
    Put(interfaceType, interfaceId);
    return true;
}

bool CDatatypeManager::GetDeclarationInfo(DTDECLARATION declaration, void*, DATATYPEID* result, DWORD* flags, void*,
                                          int* methodIndex)
{
    if (!declaration)
        return false;
    const DeclarationEntry* entry = FromHandle(declaration);
    Put(result, entry->result);
    Put(flags, DWORD{0});
    Put(methodIndex, entry->methodIndex);
    return true;
}

// Null stands both for a null declaration and for one without parameters, so the result of a
// failed lookup can be passed straight in.
DTPARAMETER CDatatypeManager::GetFirstParameter(DTDECLARATION declaration)
{
    const DeclarationEntry* entry = FromHandle(declaration);
    return entry && !entry->parameters.empty() ? ToHandle(&entry->parameters.front()) : nullptr;
}

DTPARAMETER CDatatypeManager::GetLastParameter(DTDECLARATION declaration)
{
    const DeclarationEntry* entry = FromHandle(declaration);
    return entry && !entry->parameters.empty() ? ToHandle(&entry->parameters.back()) : nullptr;
}

DTPARAMETER CDatatypeManager::GetNextParameter(DTPARAMETER* parameter)
{
    if (!parameter || !*parameter)
        return nullptr;
    *parameter = ToHandle(Neighbour(FromHandle(*parameter), true));
    return *parameter;
}

// Stepping back from the first parameter leaves a null handle, so a walk that has run off an end
// cannot be turned round.
DTPARAMETER CDatatypeManager::GetPrevParameter(DTPARAMETER* parameter)
{
    if (!parameter || !*parameter)
        return nullptr;
    *parameter = ToHandle(Neighbour(FromHandle(*parameter), false));
    return *parameter;
}

bool CDatatypeManager::GetParameterInfo(DTPARAMETER parameter, void*, DATATYPEID* type, DWORD* byReference,
                                        DWORD* count)
{
    if (!parameter)
        return false;
    const ParameterEntry* entry = FromHandle(parameter);
    Put(type, entry->type);
    Put(byReference, DWORD{entry->byReference ? 1u : 0u});
    Put(count, entry->count);
    return true;
}

DTDECLARATION CDatatypeManager::FindFunction(const char* name)
{
    return name ? ToHandle(m_table.FindFunction(std::string(name))) : nullptr;
}
