// IClassStorage: the byte stream through which every persistent class writes and reads itself.
// Values go back to back in little-endian order, with no tags and no alignment. Raw Read and
// Write report faults by HRESULT; the typed operators and the two-way Serialize operations throw
// CClassStorageException instead. The order of the operations is the binary interface between
// modules: do not reorder.
#pragma once

#include <plat/WinTypes.h>

#include <cstdint>

class ISerialize;
template <typename T> struct _Point3;

class IClassStorage
{
public:
    // Opens for reading (loading nonzero) or writing; what the name means is the kind's.
    virtual HRESULT Open(const char* name, int loading) = 0;
    virtual void Close() = 0;
    virtual HRESULT Read(void* buffer, DWORD length) = 0;
    virtual HRESULT Write(const void* buffer, DWORD length) = 0;
    // 1 while open for reading, 0 for writing.
    virtual int IsLoading() = 0;
    virtual DWORD GetSize() = 0;
    // The context word is the kind's business: the resource storage takes the module whose
    // resources it reads from it, so it is pointer-sized here; it is never stored.
    virtual std::uintptr_t GetContext() = 0;
    virtual std::uintptr_t SetContext(std::uintptr_t context) = 0;
    virtual HRESULT GetLastResult() = 0;

    // Typed writers; each returns the storage so that writes chain. DWORD and unsigned are one
    // type here, so a single 4-byte writer serves both.
    virtual IClassStorage& operator<<(ISerialize& object) = 0;
    virtual IClassStorage& operator<<(ISerialize* object) = 0;
    virtual IClassStorage& operator<<(double value) = 0;
    virtual IClassStorage& operator<<(float value) = 0;
    virtual IClassStorage& operator<<(char value) = 0;
    virtual IClassStorage& operator<<(bool value) = 0;
    virtual IClassStorage& operator<<(BYTE value) = 0;
    virtual IClassStorage& operator<<(DWORD value) = 0;
    // Length including the NUL (u32), then the text and its NUL; NULL is written as "".
    virtual IClassStorage& operator<<(const char* text) = 0;
    virtual IClassStorage& operator<<(char* text) = 0;
    virtual IClassStorage& operator<<(int value) = 0;
    virtual IClassStorage& operator<<(const GUID& guid) = 0;

    // Typed readers, straight into the caller's variable. The text reader assumes a buffer of
    // the storage's string capacity (SetStringCapacity; 256 bytes unless set) and refuses a
    // longer stored text; ReadString takes the buffer's size itself.
    virtual IClassStorage& operator>>(ISerialize& object) = 0;
    virtual IClassStorage& operator>>(ISerialize* object) = 0;
    virtual IClassStorage& operator>>(double& value) = 0;
    virtual IClassStorage& operator>>(float& value) = 0;
    virtual IClassStorage& operator>>(char& value) = 0;
    virtual IClassStorage& operator>>(bool& value) = 0;
    virtual IClassStorage& operator>>(BYTE& value) = 0;
    virtual IClassStorage& operator>>(DWORD& value) = 0;
    virtual IClassStorage& operator>>(char* text) = 0;
    virtual IClassStorage& operator>>(int& value) = 0;
    virtual IClassStorage& operator>>(GUID& guid) = 0;

    // Two-way operations: read when loading, else write; 0 on success, faults by exception
    // (whose result is also kept as the last result).
    virtual HRESULT Serialize(double& value) = 0;
    virtual HRESULT Serialize(float& value) = 0;
    virtual HRESULT Serialize(char& value) = 0;
    virtual HRESULT Serialize(bool& value) = 0;
    virtual HRESULT Serialize(BYTE& value) = 0;
    virtual HRESULT Serialize(DWORD& value) = 0;
    virtual HRESULT Serialize(char* text) = 0;
    virtual HRESULT Serialize(int& value) = 0;
    virtual HRESULT Serialize(ISerialize* object) = 0;
    virtual HRESULT Serialize(ISerialize& object) = 0;
    virtual HRESULT Serialize(GUID& guid) = 0;

    virtual ~IClassStorage() = default;

    // Reads a text into a buffer of capacity bytes, its NUL included. A stored length beyond
    // the capacity throws (HRESULT 0x8007007A, "String-Length-Value") before any text byte is
    // read, so the buffer is never overrun.
    virtual IClassStorage& ReadString(char* text, DWORD capacity) = 0;
    // Sets the buffer size that operator>>(char*) and Serialize(char*) assume; returns the old one.
    virtual DWORD SetStringCapacity(DWORD capacity) = 0;
    // While reading: the bytes left before the end of the stream, so that a reader can refuse
    // a stored length or count that the stream cannot hold before it allocates anything for it.
    // UnknownSize when the kind cannot tell.
    static constexpr DWORD UnknownSize = 0xFFFFFFFF;
    virtual DWORD GetBytesLeft() = 0;
};

// A point travels as three floats.
template <typename T> IClassStorage& operator<<(IClassStorage& storage, const _Point3<T>& p)
{
    return storage << p.x << p.y << p.z;
}
template <typename T> IClassStorage& operator>>(IClassStorage& storage, _Point3<T>& p)
{
    return storage >> p.x >> p.y >> p.z;
}
