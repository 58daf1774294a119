// ISCO_IGfxPlayAnim (interface id 52): a player that moves an indoor animation over time.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "tagSCO.h"

class ISCO_IGfxPlayAnim : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_IGfxPlayAnim;

    // Binds the controlled animation.
    virtual void SetCtrlAnim(tagSCO ctrlAnim) = 0;
    virtual tagSCO GetCtrlAnim() const = 0;
    // The controlled animation's keyframe count, 0 while none is bound.
    virtual unsigned int GetNumKeyframes() const = 0;
    // Plays on to endPos in the given direction.
    virtual void Play(float endPos, bool directionForward) = 0;
    // Steps the position for the current game time.
    virtual void UpdatePosition() = 0;

protected:
    ~ISCO_IGfxPlayAnim() = default;
};
