// CGUID: a GUID that serialises itself (version 1, then the 16 bytes in Windows memory order).
#pragma once

#include "ISerialize.h"

#include <plat/WinTypes.h>

#include <cstddef>
#include <cstring>
#include <string>

class CGUID : public ISerialize
{
public:
    // Characters of the text form, without the terminating NUL.
    static constexpr std::size_t TextLength = 42;

    CGUID() : m_Guid{} {}
    CGUID(const _GUID& guid) : m_Guid(guid) {}
    CGUID(const CGUID& other) = default;
    CGUID& operator=(const CGUID& other) = default;
    virtual ~CGUID() = default;

    void Assign(const _GUID& guid) { m_Guid = guid; }
    const _GUID& Get() const { return m_Guid; }
    operator const _GUID&() const { return m_Guid; }

    // Tests against the null literal only: the integer is not looked at.
    bool operator==(int) const { return IsNull(); }
    bool operator!=(int) const { return !IsNull(); }
    bool operator==(const CGUID& other) const { return Get() == other.Get(); }
    bool operator!=(const CGUID& other) const { return !(*this == other); }
    bool operator==(const _GUID& other) const { return Get() == other; }
    bool operator!=(const _GUID& other) const { return !(Get() == other); }
    bool IsNull() const { return Get() == _GUID{}; }
    // A strict order by the 16 bytes, for maps keyed by GUID.
    bool operator<(const CGUID& other) const { return std::memcmp(&m_Guid, &other.m_Guid, sizeof(m_Guid)) < 0; }

    // A new unique GUID from the system's generator; null when the generator fails.
    static CGUID Create();

    // "%08x-%04x-%04x-%02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x", lower case, no braces. Writes at
    // most capacity bytes including the NUL; false (and an empty text when capacity allows) when
    // the buffer cannot hold all 43.
    bool ToString(char* buffer, std::size_t capacity) const;
    std::string ToString() const;
    // Parses the same form; malformed text gives the null GUID.
    static CGUID FromString(const char* text);

    int Serialize(IClassStorage* storage) override;

    // The stream form: the version (int) and then the 16 bytes.
    static constexpr int StreamVersion = 1;
    static constexpr std::size_t StreamSize = sizeof(int) + sizeof(_GUID);
    // Writes the stream form at out and returns the end of it.
    unsigned char* PutStreamForm(unsigned char* out) const
    {
        std::memcpy(out, &StreamVersion, sizeof(int));
        std::memcpy(out + sizeof(int), &m_Guid, sizeof(m_Guid));
        return out + StreamSize;
    }
    // Reads the stream form as Serialize does, from a reader whose Read(buffer, length) cannot
    // fail (a memory block, which copies only what it holds): false for another version.
    template <typename Reader> bool ReadStreamForm(Reader& reader)
    {
        int version = 0;
        reader.Read(&version, sizeof(version));
        if (version != StreamVersion)
            return false;
        _GUID guid{};
        reader.Read(&guid, sizeof(guid));
        m_Guid = guid;
        return true;
    }

protected:
    _GUID m_Guid;
};
