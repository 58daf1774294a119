/*
 * Creates GUIDs, converts them to and from dashed lower-case hex text, and streams them behind a
 * version number. Printing and scanning share one format string, so FromString accepts what
 * ToString writes. A failure to create or parse gives a default CGUID, not an error.
 */
#include "Guid.h"

#include <IClassStorage.h>

#include <plat/Guid.h>

#include <cstdio>

namespace
{
constexpr const char* kTextFormat = "%08x-%04x-%04x-%02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x";
} // namespace

CGUID CGUID::Create()
{
    GUID guid{};
    if (FAILED(plat::CreateGuid(&guid)))
        return CGUID();
    return CGUID(guid);
}

bool CGUID::ToString(char* buffer, std::size_t capacity) const
{
    if (!buffer || capacity == 0)
        return false;
    // The text is never cut short: a buffer without room for all of it and the NUL gets an empty
    // string.
    if (capacity < TextLength + 1)
    {
        buffer[0] = '\0';
        return false;
    }
    std::snprintf(buffer, capacity, kTextFormat, m_Guid.Data1, m_Guid.Data2, m_Guid.Data3, m_Guid.Data4[0],
                  m_Guid.Data4[1], m_Guid.Data4[2], m_Guid.Data4[3], m_Guid.Data4[4], m_Guid.Data4[5], m_Guid.Data4[6],
                  m_Guid.Data4[7]);
    return true;
}

std::string CGUID::ToString() const
{
    char text[TextLength + 1];
    ToString(text, sizeof(text));
    return text;
}

CGUID CGUID::FromString(const char* text)
{
    if (!text)
        return CGUID();
    // Every field is scanned into a full unsigned int and narrowed afterwards: %02x stores four
    // bytes, which written straight into the one-byte fields would overrun them.
    unsigned int d1 = 0, d2 = 0, d3 = 0, b[8] = {};
    const int fields =
        std::sscanf(text, kTextFormat, &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]);
    if (fields != 11 || d2 > 0xFFFF || d3 > 0xFFFF)
        return CGUID();
    GUID guid{};
    guid.Data1 = d1;
    guid.Data2 = static_cast<WORD>(d2);
    guid.Data3 = static_cast<WORD>(d3);
    for (int i = 0; i < 8; ++i)
    {
        // The field width does not keep values in range, since %x also takes a sign: "-1" fits two
        // characters and scans as 0xFFFFFFFF.
        if (b[i] > 0xFF)
            return CGUID();
        guid.Data4[i] = static_cast<BYTE>(b[i]);
    }
    return CGUID(guid);
}

int CGUID::Serialize(IClassStorage* storage)
{
    if (storage->IsLoading())
    {
        int version = 0;
        *storage >> version;
        if (version != StreamVersion)
            return 0;
        GUID guid{};
        // Read into a local first, so a failed read leaves the old GUID in place.
        if (FAILED(storage->Read(&guid, sizeof(guid))))
            return 0;
        m_Guid = guid;
        return 1;
    }
    *storage << StreamVersion;
    return SUCCEEDED(storage->Write(&m_Guid, sizeof(m_Guid))) ? 1 : 0;
}
