// The runtime's classes in the module framework: two executable objects that act on the running
// world (create an object; set an attribute) and three debug records, made by CMoxelRTSFactory,
// whose one instance GetMoxelFactory hands out.
#pragma once

#include "DynString.h"
#include "Guid.h"
#include "Moxel.h"
#include "Var.h"

#include <vector>

class IRTS;
class CMoxelBinary;

// The runtime these objects act on (the module's own); NULL without one.
IRTS* MoxelRuntime();

class CMoxelRTSFactory : public CMoxelFactory
{
public:
    CMoxel* CreateObject(const GUID& classGUID) override;
    void RegisterClasses() override;
    ~CMoxelRTSFactory() override = default;
};

CMoxelRTSFactory* TheMoxelRTSFactory();

class CMoxelRTSCreateObject : public CMoxelModuleObject
{
public:
    explicit CMoxelRTSCreateObject(CMoxelFactory* factory) : CMoxelModuleObject(factory, 3) {}
    int Serialize(IClassStorage* storage) override;
    void GetClassGUID(CMoxelGUIDList& out) override;
    GUID GetOwnClassGUID() override { return ClassGUID; }
    int IsStorable() override { return 1; }
    BOOL GetAllowedSlotClasses(DWORD slot, CMoxelGUIDList& out) override;
    HRESULT Execute() override;

    // {D10580A1-5343-11D4-A1E9-008048DB379B}
    static constexpr GUID ClassGUID = {0xD10580A1, 0x5343, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
};

class CMoxelRTSObjectAttribut : public CMoxelModuleObject
{
public:
    explicit CMoxelRTSObjectAttribut(CMoxelFactory* factory) : CMoxelModuleObject(factory, 3) {}
    int Serialize(IClassStorage* storage) override;
    void GetClassGUID(CMoxelGUIDList& out) override;
    GUID GetOwnClassGUID() override { return ClassGUID; }
    int IsStorable() override { return 1; }
    BOOL GetAllowedSlotClasses(DWORD slot, CMoxelGUIDList& out) override;
    HRESULT Execute() override;

    void SetMode(int mode) { m_Mode = mode; }
    int GetMode() const { return m_Mode; }
    DWORD GetElementCount() const { return m_ElementCount; }
    void SetElementCount(DWORD count) { m_ElementCount = count; }

    // {77B46EA1-5CB0-11D4-A1E9-008048DB379B}
    static constexpr GUID ClassGUID = {0x77B46EA1, 0x5CB0, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};

private:
    CVar<int> m_Mode{1};
    CVar<DWORD> m_ElementCount{0};
};

// A debug record: when (game time), which two objects and two texts.
class CMoxelRTSInfo : public CMoxelModuleObject
{
public:
    explicit CMoxelRTSInfo(CMoxelFactory* factory);
    int Serialize(IClassStorage* storage) override;
    void GetClassGUID(CMoxelGUIDList& out) override;
    GUID GetOwnClassGUID() override { return ClassGUID; }
    int IsStorable() override { return 1; }
    char* GetAsText(char* buffer) override;
    LONG DumpText(HANDLE file) override;

    void SetTime(DWORD time) { m_Time = time; }
    DWORD GetTime() const { return m_Time; }
    void SetObjects(const GUID& a, const GUID& b);
    void SetTexts(const char* a, const char* b);

    // {9D90FE21-5983-11D4-A1E9-008048DB379B}
    static constexpr GUID ClassGUID = {0x9D90FE21, 0x5983, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};

protected:
    CVar<DWORD> m_Time;
    CGUID m_GuidA;
    CGUID m_GuidB;
    CDynString m_TextA;
    CDynString m_TextB;
};

class CMoxelRTSInfoUser : public CMoxelRTSInfo
{
public:
    explicit CMoxelRTSInfoUser(CMoxelFactory* factory) : CMoxelRTSInfo(factory) {}
    int Serialize(IClassStorage* storage) override;
    void GetClassGUID(CMoxelGUIDList& out) override;
    GUID GetOwnClassGUID() override { return ClassGUID; }
    char* GetAsText(char* buffer) override;
    void SetUserText(const char* text) { m_TextC = text; }

    // {F27F2F01-5989-11D4-A1E9-008048DB379B}
    static constexpr GUID ClassGUID = {0xF27F2F01, 0x5989, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};

private:
    CDynString m_TextC;
};

class CMoxelRTSInfoActivation : public CMoxelRTSInfo
{
public:
    explicit CMoxelRTSInfoActivation(CMoxelFactory* factory) : CMoxelRTSInfo(factory) {}
    int Serialize(IClassStorage* storage) override;
    void GetClassGUID(CMoxelGUIDList& out) override;
    GUID GetOwnClassGUID() override { return ClassGUID; }
    char* GetAsText(char* buffer) override;
    LONG DumpText(HANDLE file) override;
    void SetTarget(const GUID& c, const GUID& d, const char* textC, const char* textD, bool activates);

    // {FE2D25E1-59A3-11D4-A1E9-008048DB379B}
    static constexpr GUID ClassGUID = {0xFE2D25E1, 0x59A3, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};

private:
    CGUID m_GuidC;
    CGUID m_GuidD;
    CVar<int> m_Activates{0};
    CDynString m_TextC;
    CDynString m_TextD;
};

// A growing byte buffer: starts with room for 1024 bytes and grows by what is appended plus 1024.
class CDynMemory
{
public:
    CDynMemory() { m_Data.reserve(1024); }
    void Append(const void* bytes, size_t n);
    const BYTE* GetData() const { return m_Data.data(); }
    size_t GetUsed() const { return m_Data.size(); }

private:
    std::vector<BYTE> m_Data;
};

// Encodes count values of a datatype from a module value's bytes into the attribute form:
// references come as 256-byte names and become object GUIDs. FALSE for an unknown type or when
// the value holds fewer bytes than its type needs.
BOOL EncodeMoxelValue(const BYTE** cursor, const BYTE* end, DWORD type, DWORD count, CDynMemory& out);
