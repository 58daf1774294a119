// The standard phase types of animated objects and how a looping phase picks its variation.
// Both are 32-bit values that scripts and stored attributes carry.
#pragma once

#include <cstdint>

enum ePHASETYPE : std::int32_t
{
    ePT_COMBAT = -2,
    ePT_UNKNOWN = -1,
    ePT_DEFAULT = 0,
    ePT_WALK = 1,
    ePT_WALKBACK = 2,
    ePT_RUN = 3,
    ePT_SNEAK = 4,
    ePT_SNEAKBACK = 5,
    ePT_STEPFORWARD = 6,
    ePT_STEPBACKWARD = 7,
    ePT_STEPLEFT = 8,
    ePT_STEPRIGHT = 9,
    ePT_JUMPUP = 10,
    ePT_JUMPFORWARD = 11,
    ePT_CRAWL = 12,
    ePT_PICKUPLOW = 13,
    ePT_PICKUPMIDDLE = 14,
    ePT_PICKUPHIGH = 15,
    ePT_TURNLEFT = 16,
    ePT_TURNRIGHT = 17,
};
static_assert(sizeof(ePHASETYPE) == 4);

enum ePLAYMODE : std::int32_t
{
    ePM_FIRST = 0,
    ePM_RANDOM = 1,
    ePM_NEXT = 2,
    ePM_PREVIOUS = 3,
};
static_assert(sizeof(ePLAYMODE) == 4);

// Height of a pick-up; other values are refused.
enum ePICKUPMODE : std::int32_t
{
    ePUM_LOW = 0,
    ePUM_MIDDLE = 1,
    ePUM_HIGH = 2,
};
static_assert(sizeof(ePICKUPMODE) == 4);
