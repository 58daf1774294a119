// ISCO_Motion (interface id 30): the motion commands of an animated object. A bool loop repeats
// the phase until another command comes; every command answers whether it was taken.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "PhaseType.h"
#include "Point3.h"
#include "tagSCO.h"
#include "tagString32.h"
#include "tagWaygraphCommand.h"

#include <plat/WinTypes.h>

class ISCO_Motion : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_Motion;

    virtual bool Sneak(bool loop) = 0;
    virtual bool SneakBack(bool loop) = 0;
    virtual bool Walk(bool loop) = 0;
    virtual bool WalkBack(bool loop) = 0;
    virtual bool Run(bool loop) = 0;
    virtual bool Jump(bool loop, float angle, float impulse) = 0;
    virtual bool JumpTo(const tagVector& target, float impulse) = 0;
    virtual bool JumpUp(bool loop) = 0;
    // Turns to the heading (radians) within the time.
    virtual bool Turn(float heading, DWORD timeMs) = 0;
    virtual bool TurnLeft(bool loop) = 0;
    virtual bool TurnRight(bool loop) = 0;
    // A null target stops looking.
    virtual bool LookAt(tagSCO target) = 0;
    virtual bool PickUp(ePICKUPMODE mode) = 0;
    virtual bool Default(bool loop) = 0;
    virtual bool StrafeLeft(bool loop) = 0;
    virtual bool StrafeRight(bool loop) = 0;
    virtual bool StepForward(bool loop) = 0;
    virtual bool StepBackward(bool loop) = 0;
    virtual bool Crawl(bool loop) = 0;
    virtual void StopLoop() = 0;
    virtual bool CombatAction(int combatIndex) = 0;
    // The previous play mode.
    virtual ePLAYMODE SetPlayMode(ePLAYMODE mode) = 0;
    virtual bool SetPhase(char* phaseName, bool loop) = 0;
    // endActivator is activated when the phase ends.
    virtual bool SetPhaseAct(char* phaseName, bool loop, tagSCO endActivator) = 0;
    virtual bool SetPhaseCat(char* phaseName, char* category, bool loop) = 0;
    virtual void SetPause(bool pause) = 0;
    virtual ePHASETYPE GetCurrentState() = 0;
    virtual DWORD GetCurrentPhase() = 0;
    virtual bool SupportState(ePHASETYPE state) = 0;

    // Orders through the level's way graph.
    virtual bool GoToPoint(int mode, const tagVector& point, tagSCO activator) = 0;
    virtual bool GoToLocation(int mode, char* placeName, tagSCO activator) = 0;
    virtual bool GoToLocation32(int mode, tagString32 placeName, tagSCO activator) = 0;
    virtual bool Follow(int mode, tagSCO target, float distance, bool flag, tagSCO activator) = 0;
    virtual bool Flee(int mode, tagSCO target, float distance, bool flag, tagSCO activator) = 0;
    virtual bool FreeFromWGMaster() = 0;
    virtual bool GetCurrentWaygraphCommand(tagWaygraphCommand& out) = 0;
    virtual bool SetCurrentWaygraphCommand(const tagWaygraphCommand& order) = 0;

protected:
    ~ISCO_Motion() = default;
};
