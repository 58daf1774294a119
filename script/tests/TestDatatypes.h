// A small datatype manager for the value-cell tests: plain types, one record and one interface.
#pragma once

#include <FakeDatatypeManager.h>

#include <cstring>
#include <string>
#include <vector>

// Answers datatype queries from two small fixed tables, one of types and one of the members of the
// single record, both filled in the constructor. Members are walked through opaque handles:
// GetFirstMember starts the walk, GetNextMember advances it until it gives null, and GetMemberInfo
// reads the row a handle stands for. The one interface has no row and is answered straight from
// constants.
class TestDatatypes : public FakeDatatypeManager
{
public:
    static constexpr DATATYPEID Record = static_cast<DATATYPEID>(100);
    static constexpr DATATYPEID Pointer = static_cast<DATATYPEID>(50);
    static constexpr int Interface = 7;
    static constexpr int InterfaceType = 77;

    struct Type
    {
        DATATYPEID id;
        const char* name;
        // In bytes, without padding: the record's 18 is 4 for a, 3 * 4 for b and 2 * 1 for c.
        DWORD size;
    };
    struct Member
    {
        DATATYPEID type;
        DWORD count;
        const char* name;
    };

    // The record: int a; float b[3]; char c[2].
    TestDatatypes()
        : m_types{{DT_BYTE, "char", 1},
                  {DT_INT, "int", 4},
                  {DT_FLOAT, "float", 4},
                  {DT_BOOL, "bool", 1},
                  {DT_STRING, "String", sizeof(char*)},
                  {Pointer, "PTR", sizeof(void*)},
                  {Record, "Rec", 18}},
          m_members{{DT_INT, 1, "a"}, {DT_FLOAT, 3, "b"}, {DT_BYTE, 2, "c"}}
    {
    }

    bool GetTypeInfo(DATATYPEID type, DWORD* memberCount, DWORD* elementSize, const char** name, void*) override
    {
        for (const Type& t : m_types)
        {
            if (t.id != type)
                continue;
            // A caller may pass null for any of these three outputs it does not want. Only the
            // record reports members, 3 here.
            if (memberCount)
                *memberCount = type == Record ? static_cast<DWORD>(m_members.size()) : 0;
            if (elementSize)
                *elementSize = t.size;
            if (name)
                *name = t.name;
            return true;
        }
        return false;
    }
    DTMEMBER GetFirstMember(DATATYPEID record) override { return record == Record ? ToHandle(0) : nullptr; }
    DTMEMBER GetNextMember(DTMEMBER* member) override
    {
        // From c, the handle 3 gives index 2, so next is 3, past the last row, and the walk ends
        // with null.
        const size_t next = FromHandle(*member) + 1;
        *member = next < m_members.size() ? ToHandle(next) : nullptr;
        return *member;
    }
    bool GetMemberInfo(DTMEMBER member, DATATYPEID* type, DWORD* count, const char** name) override
    {
        // Needs a non-null handle from the member walk, since null stands for no row.
        const Member& m = m_members[FromHandle(member)];
        *type = m.type;
        *count = m.count;
        *name = m.name;
        return true;
    }
    DATATYPEID GetTypeId(const char* typeName) override
    {
        for (const Type& t : m_types)
        {
            if (std::strcmp(t.name, typeName) == 0)
                return t.id;
        }
        return DT_UNDEFINED;
    }
    int GetInterfaceId(int interfaceType) override { return interfaceType == InterfaceType ? Interface : -1; }
    int FindInterface(const char* name) override { return std::strcmp(name, "IThing") == 0 ? Interface : -1; }
    bool GetInterfaceInfo(int interfaceId, int* interfaceType, void*, void*) override
    {
        if (interfaceId != Interface)
            return false;
        *interfaceType = InterfaceType;
        return true;
    }

private:
    // Shifted by one so that index 0 does not become a null handle, which marks the end of the
    // walk.
    static DTMEMBER ToHandle(size_t index) { return reinterpret_cast<DTMEMBER>(index + 1); }
    static size_t FromHandle(DTMEMBER member) { return reinterpret_cast<size_t>(member) - 1; }

    std::vector<Type> m_types;
    std::vector<Member> m_members;
};
