// A datatype manager that knows the element sizes of a few plain ids and nothing else.
#pragma once

#include <IDatatypeManager.h>

#include <map>

// Only GetTypeInfo looks anything up. The other queries give fixed answers such as null, false, -1
// or DT_UNDEFINED, so code that asks for members, interfaces or functions finds none. FakeRts
// hands out its own instance until another manager is set.
class FakeDatatypeManager : public IDatatypeManager
{
public:
    // Sizes in bytes: 48 is the twelve floats of a coordinate system and 16 the GUID behind a
    // DT_SCO value. The map is public, so a test can add or drop ids.
    std::map<DWORD, DWORD> sizes = {{DT_BYTE, 1}, {DT_INT, 4},          {DT_FLOAT, 4}, {DT_VECTOR, 12},
                                    {DT_BOOL, 1}, {DT_COORDSYSTEM, 48}, {DT_DWORD, 4}, {DT_SCO, 16}};
    int typeQueries = 0;

    bool GetTypeInfo(DATATYPEID type, DWORD* memberCount, DWORD* elementSize, const char** name, void*) override
    {
        // Counted before the lookup, so queries for unknown ids are included.
        ++typeQueries;
        const auto it = sizes.find(type);
        // An unknown id leaves the outputs untouched, so callers must check the result before they
        // use them.
        if (it == sizes.end())
            return false;
        // Each output may be null. The member count is 0 for known ids too, in line with
        // GetFirstMember, which has none to give.
        if (memberCount)
            *memberCount = 0;
        if (elementSize)
            *elementSize = it->second;
        if (name)
            *name = "";
        return true;
    }
    DTMEMBER GetFirstMember(DATATYPEID) override { return nullptr; }
    DTMEMBER GetNextMember(DTMEMBER*) override { return nullptr; }
    bool GetMemberInfo(DTMEMBER, DATATYPEID*, DWORD*, const char**) override { return false; }
    DATATYPEID GetTypeId(const char*) override { return DT_UNDEFINED; }
    int GetInterfaceId(int) override { return -1; }
    int FindInterface(const char*) override { return -1; }
    DTDECLARATION FindInterfaceDeclaration(int, const char*) override { return nullptr; }
    void Reserved8() override {}
    void Reserved9() override {}
    bool GetEnumeratorValue(DTENUMERATOR*, void*, int*) override { return false; }
    void Reserved11() override {}
    void Reserved12() override {}
    DTENUMERATOR FindEnumerator(const char*, DATATYPEID*) override { return nullptr; }
    void Reserved14() override {}
    void Reserved15() override {}
    bool GetInterfaceInfo(int, int*, void*, void*) override { return false; }
    void Reserved17() override {}
    void Reserved18() override {}
    bool GetDeclarationInfo(DTDECLARATION, void*, DATATYPEID*, DWORD*, void*, int*) override { return false; }
    DTPARAMETER GetFirstParameter(DTDECLARATION) override { return nullptr; }
    DTPARAMETER GetLastParameter(DTDECLARATION) override { return nullptr; }
    DTPARAMETER GetNextParameter(DTPARAMETER*) override { return nullptr; }
    DTPARAMETER GetPrevParameter(DTPARAMETER*) override { return nullptr; }
    bool GetParameterInfo(DTPARAMETER, void*, DATATYPEID*, DWORD*, DWORD*) override { return false; }
    DTDECLARATION FindFunction(const char*) override { return nullptr; }
};
