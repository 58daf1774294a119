// A byte-vector storage for tests: raw transfers report faults by HRESULT, typed ones throw
// TestStorageFault. Reading never goes past the end of the bytes it was given.
#pragma once

#include "ISerialize.h"

#include <IClassStorage.h>

#include <cstdint>
#include <cstring>
#include <vector>

// Carries the HRESULT of the failed transfer, and loading tells a failed read (true) from a failed
// write (false).
struct TestStorageFault
{
    HRESULT result;
    bool loading;
};

// The typed operators and the Serialize overloads end in Put or Get, which pass through the raw
// Write and Read, and Check turns a failed HRESULT into an exception. Writing appends to m_Bytes
// and leaves m_Pos alone; reading moves m_Pos and leaves the bytes alone. A test can therefore
// write to one storage and build a second one on its Bytes().
class MemoryStorage : public IClassStorage
{
public:
    static constexpr HRESULT ReadFault = static_cast<HRESULT>(0x8007001Eu);

    MemoryStorage() = default;
    // Opened for reading on the given bytes.
    explicit MemoryStorage(std::vector<BYTE> bytes) : m_Bytes(std::move(bytes)), m_iLoading(1) {}

    const std::vector<BYTE>& Bytes() const { return m_Bytes; }
    std::size_t Position() const { return m_Pos; }
    // Cannot wrap below zero: Read refuses to move m_Pos past the end, and Open sets it to 0
    // before clearing the bytes.
    std::size_t Remaining() const { return m_Bytes.size() - m_Pos; }

    // Opening for reading keeps the bytes and rewinds, so one object can read back what it wrote.
    // Opening for writing empties it. Context, last result and string capacity survive both.
    HRESULT Open(const char*, int loading) override
    {
        m_iLoading = loading ? 1 : 0;
        m_Pos = 0;
        if (!loading)
            m_Bytes.clear();
        return S_OK;
    }
    void Close() override {}
    HRESULT Read(void* buffer, DWORD length) override
    {
        // A read is all or nothing. With 2 bytes left, a request for 4 copies nothing and leaves
        // m_Pos in place, which is why a typed field keeps its old value after a fault.
        if (length > Remaining())
            return ReadFault;
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (length)
            std::memcpy(buffer, m_Bytes.data() + m_Pos, length);
        m_Pos += length;
        return S_OK;
    }
    HRESULT Write(const void* buffer, DWORD length) override
    {
        const BYTE* p = static_cast<const BYTE*>(buffer);
        m_Bytes.insert(m_Bytes.end(), p, p + length);
        return S_OK;
    }
    int IsLoading() override { return m_iLoading; }
    // The bytes left are known just for reading; a storage being written has no end to count
    // towards.
    DWORD GetBytesLeft() override { return m_iLoading ? static_cast<DWORD>(Remaining()) : UnknownSize; }
    DWORD GetSize() override { return static_cast<DWORD>(m_Bytes.size()); }
    std::uintptr_t GetContext() override { return m_Context; }
    std::uintptr_t SetContext(std::uintptr_t context) override { return m_Context = context; }
    HRESULT GetLastResult() override { return m_LastResult; }

    IClassStorage& operator<<(ISerialize& object) override { return Put(object); }
    // The pointer is dereferenced at once, so it must not be null. The bytes are the same as for
    // the reference form.
    IClassStorage& operator<<(ISerialize* object) override { return Put(*object); }
    IClassStorage& operator<<(double value) override { return Put(value); }
    IClassStorage& operator<<(float value) override { return Put(value); }
    IClassStorage& operator<<(char value) override { return Put(value); }
    IClassStorage& operator<<(bool value) override { return Put(value); }
    IClassStorage& operator<<(BYTE value) override { return Put(value); }
    IClassStorage& operator<<(DWORD value) override { return Put(value); }
    IClassStorage& operator<<(const char* text) override { return PutText(text); }
    IClassStorage& operator<<(char* text) override { return PutText(text); }
    IClassStorage& operator<<(int value) override { return Put(value); }
    IClassStorage& operator<<(const GUID& guid) override { return Put(guid); }

    IClassStorage& operator>>(ISerialize& object) override { return Get(object); }
    IClassStorage& operator>>(ISerialize* object) override { return Get(*object); }
    IClassStorage& operator>>(double& value) override { return Get(value); }
    IClassStorage& operator>>(float& value) override { return Get(value); }
    IClassStorage& operator>>(char& value) override { return Get(value); }
    IClassStorage& operator>>(bool& value) override { return Get(value); }
    IClassStorage& operator>>(BYTE& value) override { return Get(value); }
    IClassStorage& operator>>(DWORD& value) override { return Get(value); }
    // A bare char pointer tells nothing of its size, so the limit comes from SetStringCapacity,
    // 256 bytes unless changed. The caller's buffer must hold at least that many.
    IClassStorage& operator>>(char* text) override { return ReadString(text, m_StringCapacity); }
    IClassStorage& operator>>(int& value) override { return Get(value); }
    IClassStorage& operator>>(GUID& guid) override { return Get(guid); }

    HRESULT Serialize(double& value) override { return Both(value); }
    HRESULT Serialize(float& value) override { return Both(value); }
    HRESULT Serialize(char& value) override { return Both(value); }
    HRESULT Serialize(bool& value) override { return Both(value); }
    HRESULT Serialize(BYTE& value) override { return Both(value); }
    HRESULT Serialize(DWORD& value) override { return Both(value); }
    HRESULT Serialize(char* text) override
    {
        if (m_iLoading)
            *this >> text;
        else
            PutText(text);
        return S_OK;
    }
    HRESULT Serialize(int& value) override { return Both(value); }
    HRESULT Serialize(ISerialize* object) override { return Both(*object); }
    HRESULT Serialize(ISerialize& object) override { return Both(object); }
    HRESULT Serialize(GUID& guid) override { return Both(guid); }

    // The stored length includes the terminator: "abc" is a DWORD 4 followed by 4 bytes. The
    // length is checked before any text is copied, so text that is too long throws with the buffer
    // untouched but the length already consumed.
    IClassStorage& ReadString(char* text, DWORD capacity) override
    {
        DWORD length = 0;
        Get(length);
        if (length > capacity)
            throw TestStorageFault{static_cast<HRESULT>(0x8007007Au), true};
        Check(Read(text, length), true);
        return *this;
    }
    // Returns the old limit so that a caller can put it back afterwards.
    DWORD SetStringCapacity(DWORD capacity) override
    {
        const DWORD old = m_StringCapacity;
        m_StringCapacity = capacity;
        return old;
    }

private:
    void Check(HRESULT hr, bool loading)
    {
        if (FAILED(hr))
        {
            // Recorded before the throw, so GetLastResult still tells the reason once the
            // exception has been caught.
            m_LastResult = hr;
            throw TestStorageFault{hr, loading};
        }
    }
    // Stores the value's bytes as they lie in memory, so size and byte order are those of the
    // machine running the tests.
    template <typename T> IClassStorage& Put(const T& value)
    {
        Check(Write(&value, sizeof(T)), false);
        return *this;
    }
    // Overload resolution prefers this to the template for an ISerialize reference, so the object
    // writes its own fields instead of having its memory copied. A false from it becomes E_FAIL.
    IClassStorage& Put(ISerialize& object)
    {
        if (!object.Serialize(this))
            throw TestStorageFault{E_FAIL, false};
        return *this;
    }
    template <typename T> IClassStorage& Get(T& value)
    {
        Check(Read(&value, sizeof(T)), true);
        return *this;
    }
    IClassStorage& Get(ISerialize& object)
    {
        if (!object.Serialize(this))
            throw TestStorageFault{E_FAIL, true};
        return *this;
    }
    IClassStorage& PutText(const char* text)
    {
        // Null text is stored like empty text: length 1 and a single zero byte.
        const char* t = text ? text : "";
        const DWORD length = static_cast<DWORD>(std::strlen(t) + 1);
        Put(length);
        Check(Write(t, length), false);
        return *this;
    }
    // One call serves both directions, chosen by m_iLoading. Failure leaves as an exception, so a
    // return from here means success.
    template <typename T> HRESULT Both(T& value)
    {
        if (m_iLoading)
            Get(value);
        else
            Put(value);
        return S_OK;
    }

    std::vector<BYTE> m_Bytes;
    std::size_t m_Pos = 0;
    int m_iLoading = 0;
    std::uintptr_t m_Context = 0;
    HRESULT m_LastResult = S_OK;
    DWORD m_StringCapacity = 256;
};
