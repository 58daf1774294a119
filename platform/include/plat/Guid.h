// GUIDs: the generator in place of CoCreateGuid, and the registry text form "{XXXXXXXX-...}".
#pragma once

#include "plat/Export.h"
#include "plat/WinTypes.h"

#include <string>

namespace plat
{
// A new random (version 4) GUID; S_OK, or E_FAIL when the system's random source fails.
PLAT_API HRESULT CreateGuid(GUID* out);
// "{D0598920-2A86-11D4-A1E8-008048DB379B}": upper-case, braces, the registry's form.
PLAT_API std::string GuidToRegistryString(const GUID& guid);
// Parses the registry form, braces optional, any case; false when malformed.
PLAT_API bool GuidFromRegistryString(const char* text, GUID* out);
} // namespace plat
