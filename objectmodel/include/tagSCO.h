// tagSCO: the 16 bytes of an object reference without a virtual table, for plain records
// (script values, stored arrays, level queries).
#pragma once

#include <plat/WinTypes.h>

struct tagSCO : _GUID
{
};
static_assert(sizeof(tagSCO) == 16, "tagSCO is exactly the GUID's 16 bytes");
