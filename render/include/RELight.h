// The light record the device takes and the software lighting reads.
#pragma once

#include "Point3.h"

#include <cstdint>

// A plain data record for one light, whose defaults make a white point light at the origin with
// unlimited range.
enum eRELIGHTTYPE : std::uint32_t
{
    RELIGHT_POINT = 0,
    RELIGHT_DIRECTIONAL = 1,
    RELIGHT_SPOT = 2,
};

struct CRELight
{
    std::uint32_t type = RELIGHT_POINT;
    float diffuse[4] = {1, 1, 1, 1};
    float specular[4] = {0, 0, 0, 1};
    float ambient[4] = {0, 0, 0, 1};
    _Point3<float> position{0, 0, 0};
    _Point3<float> direction{0, 1, 0};
    float range = -1.0f; // negative: unlimited
    float attenuation0 = 1.0f;
    float attenuation1 = 0;
    float attenuation2 = 0;
    float falloff = 0;
    float theta = 0;
    float phi = 0;
};
// 4 bytes of type, 48 of colours, 24 of vectors and 28 of single floats make 104, leaving no
// padding.
static_assert(sizeof(CRELight) == 104, "CRELight keeps its field order");
