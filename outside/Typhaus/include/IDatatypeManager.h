// IDatatypeManager: the data types of the script system and of attribute tables, by id and by
// name, with their sizes, record members, interfaces, enumerators and the declarations of the
// script library's functions. Callers reach it through IRTS::GetDatatypeManager. The operations
// are known by slot number, so the placeholders keep the numbering; nothing releases the manager.
#pragma once

#include <plat/WinTypes.h>

// Datatype ids shared by attribute tables, script values and the datatype manager. Higher ids
// are class-specific enumerations and records, defined by the manager's tables.
enum DATATYPEID : DWORD
{
    DT_NONE = 0,
    DT_BYTE = 1,
    DT_INT = 2,
    DT_FLOAT = 3,
    DT_HANDLE = 4,
    DT_VECTOR = 5,
    DT_STRING64 = 6,
    DT_BOOL = 8,
    DT_COORDSYSTEM = 10,
    DT_FILENAME = 11,
    DT_DWORD = 12,
    DT_STRING256 = 19,
    DT_STRING = 27,
    DT_SCO = 32,
    DT_UNDEFINED = 0xFFFFFFFFu,
};
static_assert(sizeof(DATATYPEID) == 4, "datatype ids are 32-bit values");

// Opaque handles of the manager's tables; null means none.
struct DTMember__;
struct DTParameter__;
struct DTEnumerator__;
struct DTDeclaration__;
using DTMEMBER = DTMember__*;
using DTPARAMETER = DTParameter__*;
using DTENUMERATOR = DTEnumerator__*;
using DTDECLARATION = DTDeclaration__*;

class IDatatypeManager
{
public:
    // 0: false for an id not defined; memberCount 0 for a plain type. Out pointers may be NULL.
    virtual bool GetTypeInfo(DATATYPEID type, DWORD* memberCount, DWORD* elementSize, const char** name,
                             void* reserved) = 0;
    // 1: the first member of a record, or null.
    virtual DTMEMBER GetFirstMember(DATATYPEID record) = 0;
    // 2: advances *member to the next one and returns it; null at the end.
    virtual DTMEMBER GetNextMember(DTMEMBER* member) = 0;
    // 3: members in declaration order.
    virtual bool GetMemberInfo(DTMEMBER member, DATATYPEID* type, DWORD* count, const char** name) = 0;
    // 4: DT_UNDEFINED (-1) when not defined.
    virtual DATATYPEID GetTypeId(const char* typeName) = 0;
    // 5: the interface id of an interface type, or -1.
    virtual int GetInterfaceId(int interfaceType) = 0;
    // 6: the interface id of a name, or -1.
    virtual int FindInterface(const char* name) = 0;
    // 7: a declaration of an interface by name, or null.
    virtual DTDECLARATION FindInterfaceDeclaration(int interfaceId, const char* name) = 0;
    virtual void Reserved8() = 0;
    virtual void Reserved9() = 0;
    // 10: the enumerator's value.
    virtual bool GetEnumeratorValue(DTENUMERATOR* enumerator, void* reserved, int* value) = 0;
    virtual void Reserved11() = 0;
    virtual void Reserved12() = 0;
    // 13: the enumerator of a name with its type, or null.
    virtual DTENUMERATOR FindEnumerator(const char* name, DATATYPEID* type) = 0;
    virtual void Reserved14() = 0;
    virtual void Reserved15() = 0;
    // 16: the type recorded for an interface (used by pointer values).
    virtual bool GetInterfaceInfo(int interfaceId, int* interfaceType, void* reserved1, void* reserved2) = 0;
    virtual void Reserved17() = 0;
    virtual void Reserved18() = 0;
    // 19: result type and method slot of a declaration.
    virtual bool GetDeclarationInfo(DTDECLARATION declaration, void* reserved1, DATATYPEID* result, DWORD* flags,
                                    void* reserved2, int* methodIndex) = 0;
    // 20, 21: first and last parameter; null when none.
    virtual DTPARAMETER GetFirstParameter(DTDECLARATION declaration) = 0;
    virtual DTPARAMETER GetLastParameter(DTDECLARATION declaration) = 0;
    // 22, 23: advance *parameter and return it; null at the end.
    virtual DTPARAMETER GetNextParameter(DTPARAMETER* parameter) = 0;
    virtual DTPARAMETER GetPrevParameter(DTPARAMETER* parameter) = 0;
    // 24: how an argument is passed.
    virtual bool GetParameterInfo(DTPARAMETER parameter, void* reserved, DATATYPEID* type, DWORD* byReference,
                                  DWORD* count) = 0;
    // 25: the library function of that name, or null.
    virtual DTDECLARATION FindFunction(const char* name) = 0;

protected:
    ~IDatatypeManager() = default;
};
