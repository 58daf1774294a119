/*
 * Turns typed values into raw transfers through the Read and Write that a storage kind supplies.
 * WriteValue and ReadValue turn a negative HRESULT into a CClassStorageException with a label and
 * the direction. Objects are handed this same storage, so nested objects share one stream
 * position. The Serialize operations sit on top: m_bLoading picks the reading or writing operator,
 * and RunTwoWay keeps the result of a fault before the exception goes on to the caller.
 */
#include "CClassStorage.h"

#include "CClassStorageException.h"
#include "ISerialize.h"
#include "StorageResults.h"

#include <cstring>
#include <functional>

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
    // An object's Serialize returns nonzero for success, the reverse of this class's own
    // Serialize, where 0 is success. The reader makes the same call, so the object itself must
    // tell the directions apart.
    if (!object.Serialize(this))
        throw CClassStorageException(0, "ISerialize failed", E_FAIL);
    return *this;
}

IClassStorage& CClassStorage::operator<<(ISerialize* object)
{
    // A null pointer has no form in the stream: nothing is written for it.
    if (!object)
        throw CClassStorageException(0, "ISerialize is NULL", E_FAIL);
    return *this << *object;
}

IClassStorage& CClassStorage::operator<<(double value)
{
    return Put(value, "double-Value");
}

IClassStorage& CClassStorage::operator<<(float value)
{
    return Put(value, "float-Value");
}

IClassStorage& CClassStorage::operator<<(char value)
{
    return Put(value, "char-Value");
}

IClassStorage& CClassStorage::operator<<(bool value)
{
    const BYTE byte = value ? 1 : 0;
    WriteValue(&byte, 1, "bool-Value");
    return *this;
}

IClassStorage& CClassStorage::operator<<(BYTE value)
{
    return Put(value, "BYTE-Value");
}

IClassStorage& CClassStorage::operator<<(DWORD value)
{
    return Put(value, "DWORD-Value");
}

IClassStorage& CClassStorage::operator<<(const char* text)
{
    static const char empty = '\0';
    const char* bytes = text ? text : &empty;
    const DWORD length = static_cast<DWORD>(std::strlen(bytes) + 1);
    // The length goes first because ReadString checks it against the buffer before it takes the
    // text. "abc" needs 4 + 4 = 8 bytes, with 4 as the length; an empty or NULL text needs 4 + 1 =
    // 5.
    WriteValue(&length, sizeof length, "String-Length-Value");
    WriteValue(bytes, length, "String-Value");
    return *this;
}

IClassStorage& CClassStorage::operator<<(char* text)
{
    // The cast selects the const overload; without it this operator would call itself without end.
    return *this << static_cast<const char*>(text);
}

IClassStorage& CClassStorage::operator<<(int value)
{
    return Put(value, "int-Value");
}

IClassStorage& CClassStorage::operator<<(const GUID& guid)
{
    return Put(guid, "GUID-Value");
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
    return Get(value, "double-Value");
}

IClassStorage& CClassStorage::operator>>(float& value)
{
    return Get(value, "float-Value");
}

IClassStorage& CClassStorage::operator>>(char& value)
{
    return Get(value, "char-Value");
}

IClassStorage& CClassStorage::operator>>(bool& value)
{
    // Read through a byte: a stored byte other than 0 or 1 must not become an invalid bool.
    BYTE byte = value ? 1 : 0;
    // A kind may report success without filling the byte, as the resource stream does past its
    // end. The byte was preset from value, so value then stays as it was.
    ReadValue(&byte, 1, "bool-Value");
    value = byte != 0;
    return *this;
}

IClassStorage& CClassStorage::operator>>(BYTE& value)
{
    return Get(value, "BYTE-Value");
}

IClassStorage& CClassStorage::operator>>(DWORD& value)
{
    return Get(value, "DWORD-Value");
}

IClassStorage& CClassStorage::operator>>(char* text)
{
    return ReadString(text, m_dwStringCapacity);
}

IClassStorage& CClassStorage::operator>>(int& value)
{
    return Get(value, "int-Value");
}

IClassStorage& CClassStorage::operator>>(GUID& guid)
{
    return Get(guid, "GUID-Value");
}

IClassStorage& CClassStorage::ReadString(char* text, DWORD capacity)
{
    // Starting from 0 makes a length that the stream did not deliver count as damage below.
    DWORD length = 0;
    ReadValue(&length, sizeof length, "String-Length-Value");
    // Every stored text carries its NUL, so 0 is damage; a length beyond the buffer would
    // overrun it.
    if (length == 0)
        throw CClassStorageException(1, "String-Length-Value", STORAGE_E_BADDATA);
    // With a capacity of 256, a text of 255 characters is stored with length 256 and fits; one of
    // 256 characters has length 257 and is refused. The length is already consumed by then.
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

HRESULT CClassStorage::RunTwoWay(const std::function<void()>& transfer)
{
    // Only CClassStorageException is recorded; another exception passes through and leaves the
    // last result alone. Success does not touch it here either.
    try
    {
        transfer();
    }
    catch (const CClassStorageException& e)
    {
        m_hLastResult = e.GetResult();
        throw CClassStorageException(e);
    }
    return 0;
}

template <typename T> HRESULT CClassStorage::TwoWay(T& value)
{
    // The type of value selects the overload, so a bool goes through the byte conversion and an
    // ISerialize pointer through the null check.
    return RunTwoWay(
        [&]
        {
            if (m_bLoading)
                *this >> value;
            else
                *this << value;
        });
}

HRESULT CClassStorage::TwoWayText(char* text)
{
    // Read into the caller's buffer; written as a constant text.
    return RunTwoWay(
        [&]
        {
            // Reading relies on the capacity from SetStringCapacity, since the pointer carries no
            // size.
            if (m_bLoading)
                *this >> text;
            else
                *this << static_cast<const char*>(text);
        });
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
