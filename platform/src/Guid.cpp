/*
 * Creates random GUIDs and converts them to and from the braced text form. Both directions use the
 * same field order, so text from GuidToRegistryString reads back as the same GUID.
 */
#include "plat/Guid.h"

#include <cstdio>
#include <cstring>
#include <sys/random.h>

namespace plat
{
HRESULT CreateGuid(GUID* out)
{
    if (!out)
        return E_INVALIDARG;
    unsigned char bytes[16];
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked for, so the loop continues behind those already
    // received.
    while (got < sizeof(bytes))
    {
        ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n <= 0)
            return E_FAIL;
        got += static_cast<std::size_t>(n);
    }
    std::memcpy(out, bytes, sizeof(GUID));
    // Marks the GUID as a random one: the top four bits of Data3 become version 4, and the top two
    // bits of Data4[0] the variant 10.
    out->Data3 = static_cast<std::uint16_t>((out->Data3 & 0x0FFF) | 0x4000);
    out->Data4[0] = static_cast<std::uint8_t>((out->Data4[0] & 0x3F) | 0x80);
    return S_OK;
}

std::string GuidToRegistryString(const GUID& g)
{
    char text[40];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

bool GuidFromRegistryString(const char* text, GUID* out)
{
    if (!text || !out)
        return false;
    if (*text == '{')
        ++text;
    unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
    int used = 0;
    // All 11 fields must convert and %n must report 36 characters, so shortened fields are
    // refused: a first group of 7 digits gives 35.
    if (std::sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%n", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3], &b[4],
                    &b[5], &b[6], &b[7], &used) != 11 ||
        used != 36)
        return false;
    const char* rest = text + used;
    if (*rest == '}')
        ++rest;
    if (*rest != '\0')
        return false;
    // Written only after every check has passed, so a failed parse leaves out unchanged.
    out->Data1 = d1;
    out->Data2 = static_cast<std::uint16_t>(d2);
    out->Data3 = static_cast<std::uint16_t>(d3);
    for (int i = 0; i < 8; ++i)
        out->Data4[i] = static_cast<std::uint8_t>(b[i]);
    return true;
}
} // namespace plat
