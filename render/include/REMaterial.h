// The material record for lit drawing. Ambient comes first; the device reorders for its API.
#pragma once

struct CREMaterial
{
    float ambient[4] = {0, 0, 0, 1};
    float diffuse[4] = {1, 1, 1, 1};
    float specular[4] = {0, 0, 0, 1};
    float emissive[4] = {0, 0, 0, 1};
    float power = 0;
};
static_assert(sizeof(CREMaterial) == 68, "CREMaterial keeps its field order");
