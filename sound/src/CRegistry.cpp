/*
 * Reads and writes values of one key under the current user, which Open must have created or
 * opened first. Without that, reads leave the caller with the default or an untouched buffer, and
 * writes return false. The destructor flushes the registry if the key was opened.
 */
#include "CRegistry.h"

#include <plat/Registry.h>

#include <cstring>

namespace tonwart
{
using plat::Hive;
using plat::Registry;

CRegistry::~CRegistry()
{
    if (m_open)
        Registry::Flush();
}

bool CRegistry::Open(const char* subKey)
{
    m_key = subKey ? subKey : "";
    m_open = Registry::CreateKey(Hive::CurrentUser, m_key.c_str()) == static_cast<LONG>(ERROR_SUCCESS);
    return m_open;
}

DWORD CRegistry::ReadDWORD(const char* name, DWORD defaultValue) const
{
    plat::ValueType type = plat::ValueType::None;
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (!m_open || Registry::QueryValue(Hive::CurrentUser, m_key.c_str(), name, &type, &value, &size) != 0 ||
        type != plat::ValueType::Dword || size != sizeof(value))
        return defaultValue;
    return value;
}

void CRegistry::ReadString(const char* name, char (&buffer)[260]) const
{
    std::string value;
    plat::ValueType type = plat::ValueType::None;
    DWORD size = 0;
    // A null data pointer asks just for the type, so a value of another type is turned away before
    // its text is fetched.
    if (!m_open || Registry::QueryValue(Hive::CurrentUser, m_key.c_str(), name, &type, nullptr, &size) != 0 ||
        type != plat::ValueType::String)
        return;
    // The terminator counts, so 259 characters fit and 260 do not.
    if (Registry::GetString(Hive::CurrentUser, m_key.c_str(), name, &value) != 0 || value.size() + 1 > sizeof(buffer))
        return;
    std::memcpy(buffer, value.c_str(), value.size() + 1);
}

bool CRegistry::WriteString(const char* name, const char* text)
{
    return m_open && Registry::SetString(Hive::CurrentUser, m_key.c_str(), name, text ? text : "") == 0;
}
} // namespace tonwart
