// CClassStorage: the common base of every storage kind. It turns the kind's four raw operations
// into the typed writers and readers, the two-way operations, the context word and the last
// result. The kinds supply Open, Close, Read, Write and GetSize.
#pragma once

#include "IClassStorage.h"

#include <functional>

class CClassStorage : public IClassStorage
{
public:
    // The buffer size the unsized text reader assumes: the longest fixed text of the system.
    static constexpr DWORD DefaultStringCapacity = 256;

    CClassStorage() = default;
    CClassStorage(const CClassStorage&) = delete;
    CClassStorage& operator=(const CClassStorage&) = delete;

    int IsLoading() override { return m_bLoading; }
    std::uintptr_t GetContext() override { return m_dwContext; }
    std::uintptr_t SetContext(std::uintptr_t context) override { return m_dwContext = context; }
    HRESULT GetLastResult() override { return m_hLastResult; }
    DWORD GetBytesLeft() override { return UnknownSize; }

    IClassStorage& operator<<(ISerialize& object) override;
    IClassStorage& operator<<(ISerialize* object) override;
    IClassStorage& operator<<(double value) override;
    IClassStorage& operator<<(float value) override;
    IClassStorage& operator<<(char value) override;
    IClassStorage& operator<<(bool value) override;
    IClassStorage& operator<<(BYTE value) override;
    IClassStorage& operator<<(DWORD value) override;
    IClassStorage& operator<<(const char* text) override;
    IClassStorage& operator<<(char* text) override;
    IClassStorage& operator<<(int value) override;
    IClassStorage& operator<<(const GUID& guid) override;

    IClassStorage& operator>>(ISerialize& object) override;
    IClassStorage& operator>>(ISerialize* object) override;
    IClassStorage& operator>>(double& value) override;
    IClassStorage& operator>>(float& value) override;
    IClassStorage& operator>>(char& value) override;
    IClassStorage& operator>>(bool& value) override;
    IClassStorage& operator>>(BYTE& value) override;
    IClassStorage& operator>>(DWORD& value) override;
    IClassStorage& operator>>(char* text) override;
    IClassStorage& operator>>(int& value) override;
    IClassStorage& operator>>(GUID& guid) override;

    HRESULT Serialize(double& value) override;
    HRESULT Serialize(float& value) override;
    HRESULT Serialize(char& value) override;
    HRESULT Serialize(bool& value) override;
    HRESULT Serialize(BYTE& value) override;
    HRESULT Serialize(DWORD& value) override;
    HRESULT Serialize(char* text) override;
    HRESULT Serialize(int& value) override;
    HRESULT Serialize(ISerialize* object) override;
    HRESULT Serialize(ISerialize& object) override;
    HRESULT Serialize(GUID& guid) override;

    IClassStorage& ReadString(char* text, DWORD capacity) override;
    DWORD SetStringCapacity(DWORD capacity) override;

protected:
    // One raw transfer of a value; a negative result throws with the value's label.
    void WriteValue(const void* value, DWORD size, const char* label);
    void ReadValue(void* value, DWORD size, const char* label);
    template <typename T> IClassStorage& Put(const T& value, const char* label)
    {
        WriteValue(&value, sizeof value, label);
        return *this;
    }
    template <typename T> IClassStorage& Get(T& value, const char* label)
    {
        ReadValue(&value, sizeof value, label);
        return *this;
    }

    int m_bLoading = 0;
    std::uintptr_t m_dwContext = 0;
    HRESULT m_hLastResult = 0;
    DWORD m_dwStringCapacity = DefaultStringCapacity;

private:
    // Runs one transfer; a storage fault is kept as the last result and thrown again as a copy.
    HRESULT RunTwoWay(const std::function<void()>& transfer);
    template <typename T> HRESULT TwoWay(T& value);
    HRESULT TwoWayText(char* text);
};
