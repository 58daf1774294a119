// ISCO_Character2 (interface id 44): a non-player character: its hands, sight tests, item
// hand-overs and the noise and user events it reacts to in its next run.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "Point3.h"
#include "tagSCO.h"

class ISCO_Character2 : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_Character2;

    virtual tagSCO GetLeftHand() = 0;
    virtual tagSCO GetRightHand() = 0;
    // Refuses an object that is not an item; the hand becomes null then.
    virtual bool SetLeftHand(tagSCO item) = 0;
    // dropOld moves the object held so far into the character's level.
    virtual bool SetRightHand(tagSCO item, bool dropOld) = 0;
    virtual bool SetRightHand(tagSCO item) = 0;
    virtual bool Throw(const tagVector& target) = 0;
    virtual bool IsObjectVisible(tagSCO object) = 0;
    virtual bool IsObjectVisibleInCone(tagSCO object, bool lineTest) = 0;
    virtual bool DropItem(tagSCO item) = 0;
    virtual bool TakeItem(tagSCO item, bool intoRightHand) = 0;
    virtual bool GiveItemToTarget(tagSCO item, tagSCO target, bool intoTargetsRightHand) = 0;
    // Both events are only recorded while the character is active; a later one replaces an
    // earlier one.
    virtual void OnNoiseEvent(tagSCO source) = 0;
    virtual void OnUserEvent(tagSCO trigger, int value, tagSCO object) = 0;

protected:
    ~ISCO_Character2() = default;
};
