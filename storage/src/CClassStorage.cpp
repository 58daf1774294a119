#include "CClassStorage.h"

#include "CClassStorageException.h"
#include "ISerialize.h"
#include "StorageResults.h"

#include <cstring>

void CClassStorage::WriteValue(const void* value, DWORD size, const char* label)
{
    const HRESULT hr = Write(value, size);
    if (hr < 0)
        throw CClassStorageException(0, label, hr);
}

void CClassStorage::ReadValue(void* value, DWORD size, const char* label)
{
    const HRESULT hr = Read(value, size);
    if (hr < 0)
        throw CClassStorageException(1, label, hr);
}

// ---- writers ------------------------------------------------------------------------------------

IClassStorage& CClassStorage::operator<<(ISerialize& object)
{
    if (!object.Serialize(this))
        throw CClassStorageException(0, "ISerialize failed", E_FAIL);
    return *this;
}

IClassStorage& CClassStorage::operator<<(ISerialize* object)
{
    if (!object)
        throw CClassStorageException(0, "ISerialize is NULL", E_FAIL);
    return *this << *object;
}

IClassStorage& CClassStorage::operator<<(double value)
{
    WriteValue(&value, sizeof value, "double-Value");
    return *this;
}

IClassStorage& CClassStorage::operator<<(float value)
{
    WriteValue(&value, sizeof value, "float-Value");
    return *this;
}

IClassStorage& CClassStorage::operator<<(char value)
{
    WriteValue(&value, sizeof value, "char-Value");
    return *this;
}

IClassStorage& CClassStorage::operator<<(bool value)
{
    const BYTE byte = value ? 1 : 0;
    WriteValue(&byte, 1, "bool-Value");
    return *this;
}

IClassStorage& CClassStorage::operator<<(BYTE value)
{
    WriteValue(&value, sizeof value, "BYTE-Value");
    return *this;
}

IClassStorage& CClassStorage::operator<<(DWORD value)
{
    WriteValue(&value, sizeof value, "DWORD-Value");
    return *this;
}

IClassStorage& CClassStorage::operator<<(const char* text)
{
    static const char empty = '\0';
    const char* bytes = text ? text : &empty;
    const DWORD length = static_cast<DWORD>(std::strlen(bytes) + 1);
    WriteValue(&length, sizeof length, "String-Length-Value");
    WriteValue(bytes, length, "String-Value");
    return *this;
}

IClassStorage& CClassStorage::operator<<(char* text)
{
    return *this << static_cast<const char*>(text);
}

IClassStorage& CClassStorage::operator<<(int value)
{
    WriteValue(&value, sizeof value, "int-Value");
    return *this;
}

IClassStorage& CClassStorage::operator<<(const GUID& guid)
{
    WriteValue(&guid, sizeof guid, "GUID-Value");
    return *this;
}

// ---- readers ------------------------------------------------------------------------------------

IClassStorage& CClassStorage::operator>>(ISerialize& object)
{
    if (!object.Serialize(this))
        throw CClassStorageException(1, "ISerialize failed", E_FAIL);
    return *this;
}

IClassStorage& CClassStorage::operator>>(ISerialize* object)
{
    if (!object)
        throw CClassStorageException(1, "ISerialize is NULL", E_FAIL);
    return *this >> *object;
}

IClassStorage& CClassStorage::operator>>(double& value)
{
    ReadValue(&value, sizeof value, "double-Value");
    return *this;
}

IClassStorage& CClassStorage::operator>>(float& value)
{
    ReadValue(&value, sizeof value, "float-Value");
    return *this;
}

IClassStorage& CClassStorage::operator>>(char& value)
{
    ReadValue(&value, sizeof value, "char-Value");
    return *this;
}

IClassStorage& CClassStorage::operator>>(bool& value)
{
    // Read through a byte: a stored byte other than 0 or 1 must not become an invalid bool.
    BYTE byte = value ? 1 : 0;
    ReadValue(&byte, 1, "bool-Value");
    value = byte != 0;
    return *this;
}

IClassStorage& CClassStorage::operator>>(BYTE& value)
{
    ReadValue(&value, sizeof value, "BYTE-Value");
    return *this;
}

IClassStorage& CClassStorage::operator>>(DWORD& value)
{
    ReadValue(&value, sizeof value, "DWORD-Value");
    return *this;
}

IClassStorage& CClassStorage::operator>>(char* text)
{
    return ReadString(text, m_dwStringCapacity);
}

IClassStorage& CClassStorage::operator>>(int& value)
{
    ReadValue(&value, sizeof value, "int-Value");
    return *this;
}

IClassStorage& CClassStorage::operator>>(GUID& guid)
{
    ReadValue(&guid, sizeof guid, "GUID-Value");
    return *this;
}

IClassStorage& CClassStorage::ReadString(char* text, DWORD capacity)
{
    DWORD length = 0;
    ReadValue(&length, sizeof length, "String-Length-Value");
    // Every stored text carries its NUL, so 0 is damage; a length beyond the buffer would
    // overrun it.
    if (length == 0)
        throw CClassStorageException(1, "String-Length-Value", STORAGE_E_BADDATA);
    if (!text || length > capacity)
        throw CClassStorageException(1, "String-Length-Value", STORAGE_E_BUFFERTOOSMALL);
    ReadValue(text, length, "String-Value");
    text[length - 1] = '\0'; // a damaged stream may lack the NUL; the caller's text still ends
    return *this;
}

DWORD CClassStorage::SetStringCapacity(DWORD capacity)
{
    const DWORD old = m_dwStringCapacity;
    m_dwStringCapacity = capacity;
    return old;
}

// ---- two-way operations -------------------------------------------------------------------------

template <typename T> HRESULT CClassStorage::TwoWay(T& value)
{
    try
    {
        if (m_bLoading)
            *this >> value;
        else
            *this << value;
    }
    catch (const CClassStorageException& e)
    {
        m_hLastResult = e.GetResult();
        throw CClassStorageException(e);
    }
    return 0;
}

HRESULT CClassStorage::TwoWayText(char* text)
{
    try
    {
        if (m_bLoading)
            *this >> text;
        else
            *this << static_cast<const char*>(text);
    }
    catch (const CClassStorageException& e)
    {
        m_hLastResult = e.GetResult();
        throw CClassStorageException(e);
    }
    return 0;
}

HRESULT CClassStorage::Serialize(double& value)
{
    return TwoWay(value);
}
HRESULT CClassStorage::Serialize(float& value)
{
    return TwoWay(value);
}
HRESULT CClassStorage::Serialize(char& value)
{
    return TwoWay(value);
}
HRESULT CClassStorage::Serialize(bool& value)
{
    return TwoWay(value);
}
HRESULT CClassStorage::Serialize(BYTE& value)
{
    return TwoWay(value);
}
HRESULT CClassStorage::Serialize(DWORD& value)
{
    return TwoWay(value);
}
HRESULT CClassStorage::Serialize(char* text)
{
    return TwoWayText(text);
}
HRESULT CClassStorage::Serialize(int& value)
{
    return TwoWay(value);
}
HRESULT CClassStorage::Serialize(ISerialize* object)
{
    return TwoWay(object);
}
HRESULT CClassStorage::Serialize(ISerialize& object)
{
    return TwoWay(object);
}
HRESULT CClassStorage::Serialize(GUID& guid)
{
    return TwoWay(guid);
}
