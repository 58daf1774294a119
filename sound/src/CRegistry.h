// The client's settings key in the registry.
#pragma once

#include <plat/WinTypes.h>

#include <string>

namespace tonwart
{
class CRegistry
{
public:
    CRegistry() = default;
    ~CRegistry();
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;

    // Creates or opens the key under the current user.
    bool Open(const char* subKey);
    // The value only when it exists as a DWORD, else the default.
    DWORD ReadDWORD(const char* name, DWORD defaultValue) const;
    // A string value of at most 260 bytes with its terminator; the buffer is unchanged otherwise.
    void ReadString(const char* name, char (&buffer)[260]) const;
    // A null text is written as "".
    bool WriteString(const char* name, const char* text);

private:
    std::string m_key;
    bool m_open = false;
};
} // namespace tonwart
