// One asset an object reports through ISCO_AssetInfo.
#pragma once

#include <plat/WinTypes.h>

enum eASSETKIND : DWORD
{
    ASSETKIND_GROUPBEGIN = 1,
    ASSETKIND_GROUPEND = 2,
    ASSETKIND_FILE = 6,
};

struct tagASSETINFO
{
    DWORD dwKind;
    // 0 for a plain file.
    DWORD dwFlag;
    // A file or object name, at most 255 characters and its NUL.
    char szName[256];
};
static_assert(sizeof(tagASSETINFO) == 264, "tagASSETINFO keeps its record layout");
