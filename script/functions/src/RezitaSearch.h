// The nearest and the farthest of five candidates, and the point to flee to from a threat.
#pragma once

#include "RezitaBodies.h"

extern "C"
{
    tagSCO* rz_FindNearest(tagSCO* result, tagSCO reference, tagSCO a, tagSCO b, tagSCO c, tagSCO d, tagSCO e);
    tagSCO* rz_FindFarthest(tagSCO* result, tagSCO reference, tagSCO a, tagSCO b, tagSCO c, tagSCO d, tagSCO e);
    tagSCO* rz_FindBestFleePoint(tagSCO* result, tagSCO fleeing, tagSCO threat, float radius, tagSCO a, tagSCO b,
                                 tagSCO c, tagSCO d, tagSCO e);
}
