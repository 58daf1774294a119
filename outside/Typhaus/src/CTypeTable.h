// The datatype manager's tables: types with their record members, enumerators, interfaces and
// function declarations. The handles the manager gives out are addresses of entries here; they
// stay valid until the table is replaced by a successful compile.
#pragma once

#include "ScriptTypes.h"

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

struct TypeEntry;
struct DeclarationEntry;

struct MemberEntry
{
    std::string name;
    DATATYPEID type;
    DWORD count;
    const TypeEntry* owner;
    size_t index;
};

struct TypeEntry
{
    DATATYPEID id;
    std::string name;
    DWORD size;
    ScriptTypeKind kind;
    std::vector<MemberEntry> members;
};

struct EnumeratorEntry
{
    std::string name;
    DATATYPEID type;
    int value;
};

struct ParameterEntry
{
    std::string name;
    DATATYPEID type;
    bool byReference;
    DWORD count;
    const DeclarationEntry* owner;
    size_t index;
};

struct DeclarationEntry
{
    std::string name;
    DATATYPEID result;
    int methodIndex; // slot in its interface; -1 for a library function
    std::vector<ParameterEntry> parameters;
};

struct InterfaceEntry
{
    std::string name;
    int id;
    std::deque<DeclarationEntry> methods;
};

class CTypeTable
{
public:
    // A table of the built-in types only.
    CTypeTable();
    CTypeTable(const CTypeTable& other);
    CTypeTable& operator=(const CTypeTable&) = delete;

    const TypeEntry* FindType(DATATYPEID id) const;
    const TypeEntry* FindType(const std::string& name) const;
    TypeEntry* FindType(const std::string& name);
    const EnumeratorEntry* FindEnumerator(const std::string& name) const;
    const InterfaceEntry* FindInterface(int id) const;
    const InterfaceEntry* FindInterface(const std::string& name) const;
    const DeclarationEntry* FindFunction(const std::string& name) const;

    TypeEntry& AddType(const std::string& name, DWORD size, ScriptTypeKind kind);
    void AddEnumerator(const std::string& name, DATATYPEID type, int value);
    InterfaceEntry& AddInterface(const std::string& name, int id);
    DeclarationEntry& AddFunction(DeclarationEntry declaration);
    // Gives members and parameters their owners and positions once their lists are complete.
    static void LinkMembers(TypeEntry& type);
    static void LinkParameters(DeclarationEntry& declaration);

    void Swap(CTypeTable& other);

private:
    void LinkAll();
    void RebuildIndex();

    std::deque<TypeEntry> m_types;
    std::deque<EnumeratorEntry> m_enumerators;
    std::deque<InterfaceEntry> m_interfaces;
    std::deque<DeclarationEntry> m_functions;
    DWORD m_nextId = DT_FIRST_SCRIPT_TYPE;
    // Value cells ask for types by id and name at every step of a script, so those lookups and
    // the ones by function and enumerator name are hashed.
    std::unordered_map<DWORD, TypeEntry*> m_typeById;
    std::unordered_map<std::string, TypeEntry*> m_typeByName;
    std::unordered_map<std::string, const EnumeratorEntry*> m_enumeratorByName;
    std::unordered_map<std::string, const DeclarationEntry*> m_functionByName;
};
