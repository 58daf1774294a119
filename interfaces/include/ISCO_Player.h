// ISCO_Player (interface id 42): the user-controlled player.
#pragma once

#include "Handle.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "tagCInputElement.h"
#include "tagSCO.h"

#include <plat/WinTypes.h>

class ISCO_Player : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_Player;

    // The frame's input records, stepped in the player's next run; the caller keeps them alive
    // until then.
    virtual void SetInputData(tagCInputElement* records, DWORD count) = 0;
    // Throws an item already put into the player's level.
    virtual bool ThrowItem(Handle item, float power) = 0;
    // The character the player plays.
    virtual Handle GetCharacter2() = 0;
    virtual bool LookAt(tagSCO target) = 0;
    virtual float GetClickRange() = 0;
    virtual float GetRollOverRange() = 0;
    virtual void SetFirstPersonCamera(bool firstPerson) = 0;
    virtual bool GetFirstPersonCamera() = 0;
    virtual float GetMaxSpeed() = 0;

protected:
    ~ISCO_Player() = default;
};
