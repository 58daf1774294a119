// tagDialogNodeInfo: what a dialog tells about one of its nodes; all zero for no node.
#pragma once

#include "tagSCO.h"

#include <cstddef>

#include <plat/WinTypes.h>

#pragma pack(push, 1)
struct tagDialogNodeInfo
{
    char name[64]; // zero-terminated
    DWORD type;    // 1 to 7
    DWORD timeOut;
    DWORD thirdParameter;
    DWORD wait;
    BYTE randomText;
    tagSCO speaker;
    tagSCO listener;
};
#pragma pack(pop)
static_assert(sizeof(tagDialogNodeInfo) == 113, "tagDialogNodeInfo is 113 packed bytes");
static_assert(offsetof(tagDialogNodeInfo, speaker) == 81);
