// Objects of the world moved and turned by scripts: velocities of physical objects, turning one
// object toward another and the radius of an object's bounding sphere.
#pragma once

#include "RezitaBodies.h"

extern "C"
{
    rzInt rz_SetVelocity(tagSCO object, const ScriptVector* velocity);
    ScriptVector* rz_GetVelocity(ScriptVector* result, tagSCO object);
    void rz_TurnTo(tagSCO object, tagSCO target);
    rzInt rz_LookAt3D(tagSCO moved, tagSCO target, float speed);
    float rz_GetRadius(tagSCO object);
}
