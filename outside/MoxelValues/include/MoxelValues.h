// The framework's value objects: a text and a typed binary block (datatype id, element count,
// bytes). Executing a value only checks that it holds one.
#pragma once

#include "Moxel.h"

#include <string>
#include <vector>

class LUDEX_EXPORT CMoxelText : public CMoxel
{
public:
    explicit CMoxelText(const char* text = "", CMoxelFactory* factory = nullptr);
    int Serialize(IClassStorage* storage) override;
    void GetClassGUID(CMoxelGUIDList& out) override { out.push_back(ClassGUID); }
    GUID GetOwnClassGUID() override { return ClassGUID; }
    char* GetAsText(char* buffer) override;

    const char* GetText() const { return m_Text.c_str(); }
    void SetText(const char* text) { m_Text = text ? text : ""; }

    // {F8FA43A1-53F9-11D4-A1E9-008048DB379B}
    static const GUID ClassGUID;

private:
    std::string m_Text;
};

class LUDEX_EXPORT CMoxelBinary : public CMoxel
{
public:
    explicit CMoxelBinary(CMoxelFactory* factory = nullptr) : CMoxel(factory) {}
    int Serialize(IClassStorage* storage) override;
    void GetClassGUID(CMoxelGUIDList& out) override { out.push_back(ClassGUID); }
    GUID GetOwnClassGUID() override { return ClassGUID; }
    // Negative while the value holds no bytes.
    HRESULT Execute() override { return m_Data.empty() ? E_FAIL : 0; }

    void SetData(DWORD datatype, DWORD arraySize, const void* data, DWORD size);
    DWORD GetDatatypeID() const { return m_dwDatatype; }
    DWORD GetArraySize() const { return m_dwArraySize; }
    const BYTE* GetData() const { return m_Data.data(); }
    DWORD GetDataSize() const { return static_cast<DWORD>(m_Data.size()); }

    // {FF67DBA1-5CCB-11D4-A1E9-008048DB379B}
    static const GUID ClassGUID;

private:
    DWORD m_dwDatatype = 0;
    DWORD m_dwArraySize = 0;
    std::vector<BYTE> m_Data;
};
