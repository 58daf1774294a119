/*
 * Owns the script type entries and finds them by id or name. Entries sit in deques, where
 * appending does not move the existing ones, so the hash maps, the owner links and the handles can
 * all be plain addresses. Adding an entry also indexes it, except for interfaces, which are found
 * by a scan. A compile works on a copy of the table and swaps it in when it succeeds.
 */
#include "CTypeTable.h"

#include <utility>

CTypeTable::CTypeTable()
{
    for (const ScriptTypeInfo& info : kScriptTypes)
        m_types.push_back({info.id, info.name, info.size, info.kind, {}});
    for (const ScriptEnumeratorInfo& info : kScriptEnumerators)
        m_enumerators.push_back({info.name, info.type, info.value});
    RebuildIndex();
}

// Members and parameters point at their owners, so a copy links its own.
CTypeTable::CTypeTable(const CTypeTable& other)
    : m_types(other.m_types), m_enumerators(other.m_enumerators), m_interfaces(other.m_interfaces),
      m_functions(other.m_functions), m_nextId(other.m_nextId)
{
    // The copied owner pointers still lead into the other table, and the maps were not copied
    // because theirs would too. Both steps must run before the copy is used.
    LinkAll();
    RebuildIndex();
}

// emplace keeps the first entry for a key, so if two entries share a name the earlier one is
// found.
void CTypeTable::RebuildIndex()
{
    m_typeById.clear();
    m_typeByName.clear();
    m_enumeratorByName.clear();
    m_functionByName.clear();
    for (TypeEntry& type : m_types)
    {
        m_typeById.emplace(type.id, &type);
        m_typeByName.emplace(type.name, &type);
    }
    for (const EnumeratorEntry& entry : m_enumerators)
        m_enumeratorByName.emplace(entry.name, &entry);
    for (const DeclarationEntry& entry : m_functions)
        m_functionByName.emplace(entry.name, &entry);
}

void CTypeTable::LinkAll()
{
    for (TypeEntry& type : m_types)
        LinkMembers(type);
    for (InterfaceEntry& entry : m_interfaces)
        for (DeclarationEntry& method : entry.methods)
            LinkParameters(method);
    for (DeclarationEntry& function : m_functions)
        LinkParameters(function);
}

// Records the address the type has now, so it must already sit in its final place. Members added
// later need another call.
void CTypeTable::LinkMembers(TypeEntry& type)
{
    for (size_t i = 0; i < type.members.size(); ++i)
    {
        type.members[i].owner = &type;
        type.members[i].index = i;
    }
}

void CTypeTable::LinkParameters(DeclarationEntry& declaration)
{
    for (size_t i = 0; i < declaration.parameters.size(); ++i)
    {
        declaration.parameters[i].owner = &declaration;
        declaration.parameters[i].index = i;
    }
}

const TypeEntry* CTypeTable::FindType(DATATYPEID id) const
{
    const auto it = m_typeById.find(id);
    return it == m_typeById.end() ? nullptr : it->second;
}

const TypeEntry* CTypeTable::FindType(const std::string& name) const
{
    const auto it = m_typeByName.find(name);
    return it == m_typeByName.end() ? nullptr : it->second;
}

// Reuses the const lookup. This overload is chosen for a non-const table, whose entries are not
// const either, so casting the const away is valid.
TypeEntry* CTypeTable::FindType(const std::string& name)
{
    return const_cast<TypeEntry*>(std::as_const(*this).FindType(name));
}

const EnumeratorEntry* CTypeTable::FindEnumerator(const std::string& name) const
{
    const auto it = m_enumeratorByName.find(name);
    return it == m_enumeratorByName.end() ? nullptr : it->second;
}

const InterfaceEntry* CTypeTable::FindInterface(int id) const
{
    for (const InterfaceEntry& entry : m_interfaces)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

const InterfaceEntry* CTypeTable::FindInterface(const std::string& name) const
{
    for (const InterfaceEntry& entry : m_interfaces)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

const DeclarationEntry* CTypeTable::FindFunction(const std::string& name) const
{
    const auto it = m_functionByName.find(name);
    return it == m_functionByName.end() ? nullptr : it->second;
}

// Ids follow the order of the calls. The name is not checked against existing ones, and the entry
// starts without members; a caller that adds some must call LinkMembers afterwards.
TypeEntry& CTypeTable::AddType(const std::string& name, DWORD size, ScriptTypeKind kind)
{
    m_types.push_back({static_cast<DATATYPEID>(m_nextId++), name, size, kind, {}});
    TypeEntry& added = m_types.back();
    m_typeById.emplace(added.id, &added);
    m_typeByName.emplace(added.name, &added);
    return added;
}

void CTypeTable::AddEnumerator(const std::string& name, DATATYPEID type, int value)
{
    m_enumerators.push_back({name, type, value});
    m_enumeratorByName.emplace(name, &m_enumerators.back());
}

InterfaceEntry& CTypeTable::AddInterface(const std::string& name, int id)
{
    m_interfaces.push_back({name, id, {}});
    return m_interfaces.back();
}

// Links after the move, because the owner must be the address in the deque and not that of the
// argument.
DeclarationEntry& CTypeTable::AddFunction(DeclarationEntry declaration)
{
    m_functions.push_back(std::move(declaration));
    DeclarationEntry& added = m_functions.back();
    LinkParameters(added);
    m_functionByName.emplace(added.name, &added);
    return added;
}

// Exchanges lists, maps and id counter together: the maps point into the lists, and the counter
// must stay beyond the ids already used in them.
void CTypeTable::Swap(CTypeTable& other)
{
    // Swapping deques keeps every element where it is, so the links stay right.
    m_types.swap(other.m_types);
    m_enumerators.swap(other.m_enumerators);
    m_interfaces.swap(other.m_interfaces);
    m_functions.swap(other.m_functions);
    std::swap(m_nextId, other.m_nextId);
    m_typeById.swap(other.m_typeById);
    m_typeByName.swap(other.m_typeByName);
    m_enumeratorByName.swap(other.m_enumeratorByName);
    m_functionByName.swap(other.m_functionByName);
}
