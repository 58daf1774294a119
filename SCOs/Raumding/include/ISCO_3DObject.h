// ISCO_3DObject (interface id 35): a usable 3D object. Items give UseWith its meaning; a plain
// usable object refuses every use.
#pragma once

#include "Handle.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"

#include <cstdint>

enum eUSEMODE : std::int32_t
{
    eUM_GIVE = 0,           // give the item in the hand to the target character
    eUM_COMBINE_OBJECT = 1, // combine the item in the hand with an object of the level
    eUM_COMBINE_SLOT = 2,   // combine the item in the hand with an item in an inventory slot
    eUM_RIGHTHAND = 3,      // take the item into the user's right hand
};
static_assert(sizeof(eUSEMODE) == 4);

class ISCO_3DObject : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_3DObject;

    // newItem receives an item that the use made, where the use makes one.
    virtual bool UseWith(Handle user, Handle target, eUSEMODE mode, Handle* newItem) = 0;

protected:
    ~ISCO_3DObject() = default;
};
