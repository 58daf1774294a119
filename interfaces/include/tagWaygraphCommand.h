// tagWaygraphCommand: the way graph's record of one slave's current order. Motion objects and
// scripts only pass it through; its layout is fixed at 57 packed bytes.
#pragma once

#include "Point3.h"
#include "tagSCO.h"

#include <plat/WinTypes.h>

#include <cstddef>

enum eWAYGRAPHCOMMAND : DWORD
{
    eWGC_NONE = 0,
    eWGC_GOTO = 1,
    eWGC_FOLLOW = 2,
    eWGC_FLEE = 3,
};

#pragma pack(push, 1)
struct tagWaygraphCommand
{
    DWORD command; // eWAYGRAPHCOMMAND
    DWORD gait;    // 0, 1 or 2
    tagVector destination;
    tagSCO target;
    float distance; // metres
    bool releaseWhenReached;
    tagSCO activator;
};
#pragma pack(pop)
static_assert(sizeof(tagWaygraphCommand) == 57, "tagWaygraphCommand is 57 packed bytes");
static_assert(offsetof(tagWaygraphCommand, target) == 20);
static_assert(offsetof(tagWaygraphCommand, releaseWhenReached) == 40);
static_assert(offsetof(tagWaygraphCommand, activator) == 41);
