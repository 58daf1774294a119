// IDatatypeManager over a type table. Answers come from the table as it stands; the base script
// compiler replaces the table's contents.
#pragma once

#include "CTypeTable.h"
#include "IDatatypeManager.h"

// Read-only view of a type table for callers that work with ids, names and opaque handles. A
// typical path goes from a name to an id or declaration handle, then to its info call, and on
// through the members or parameters one handle at a time. Lookups that fail answer with false,
// null, -1 or DT_UNDEFINED, depending on the result type.
class CDatatypeManager final : public IDatatypeManager
{
public:
    // The table is not owned and must outlive the manager.
    explicit CDatatypeManager(const CTypeTable& table) : m_table(table) {}

    bool GetTypeInfo(DATATYPEID type, DWORD* memberCount, DWORD* elementSize, const char** name,
                     void* reserved) override;
    DTMEMBER GetFirstMember(DATATYPEID record) override;
    DTMEMBER GetNextMember(DTMEMBER* member) override;
    bool GetMemberInfo(DTMEMBER member, DATATYPEID* type, DWORD* count, const char** name) override;
    DATATYPEID GetTypeId(const char* typeName) override;
    int GetInterfaceId(int interfaceType) override;
    int FindInterface(const char* name) override;
    DTDECLARATION FindInterfaceDeclaration(int interfaceId, const char* name) override;
    void Reserved8() override {}
    void Reserved9() override {}
    bool GetEnumeratorValue(DTENUMERATOR* enumerator, void* reserved, int* value) override;
    void Reserved11() override {}
    void Reserved12() override {}
    DTENUMERATOR FindEnumerator(const char* name, DATATYPEID* type) override;
    void Reserved14() override {}
    void Reserved15() override {}
    bool GetInterfaceInfo(int interfaceId, int* interfaceType, void* reserved1, void* reserved2) override;
    void Reserved17() override {}
    void Reserved18() override {}
    bool GetDeclarationInfo(DTDECLARATION declaration, void* reserved1, DATATYPEID* result, DWORD* flags,
                            void* reserved2, int* methodIndex) override;
    DTPARAMETER GetFirstParameter(DTDECLARATION declaration) override;
    DTPARAMETER GetLastParameter(DTDECLARATION declaration) override;
    DTPARAMETER GetNextParameter(DTPARAMETER* parameter) override;
    DTPARAMETER GetPrevParameter(DTPARAMETER* parameter) override;
    bool GetParameterInfo(DTPARAMETER parameter, void* reserved, DATATYPEID* type, DWORD* byReference,
                          DWORD* count) override;
    DTDECLARATION FindFunction(const char* name) override;

private:
    // A reference and not a copy: the compiler swaps new contents into this same table object, so
    // the manager answers from them at once without being told.
    const CTypeTable& m_table;
};
