// ISCO_IGfxCtrlAnim (interface id 51): a piece of indoor geometry moved along keyframes. One
// pointer of this interface also reaches the object's collision callbacks and its after-load
// queue. Positions are keyframe numbers, the fraction being the way to the next keyframe.
#pragma once

#include "CollTypes.h"
#include "CoordSystem.h"
#include "Handle.h"
#include "IQueueForAfterLoad.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "Point3.h"

class CAnimationInfo;
class CIndoorScene;

class ISCO_IGfxCtrlAnim : public ISCO_Unknown,
                          public CollSys::IQueryCollScn,
                          public IQueueForAfterLoad,
                          public CollSys::IQueryCollObj
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_IGfxCtrlAnim;

    // "" while no animation is bound.
    virtual const char* GetAnimationName() const = 0;
    virtual unsigned int GetNumKeyframes() const = 0;
    virtual void SetCurrentPosition(float position) = 0;
    virtual float GetCurrentPosition() const = 0;
    // The pose of the coming frame, the one before the latest position change and the one at
    // the latest collision time.
    virtual const _CCoordSystem<float>& GetNextUsedCoordsystem() const = 0;
    virtual const _CCoordSystem<float>& GetLastUsedCoordsystem() const = 0;
    virtual const _CCoordSystem<float>& GetLastCollCoordsystem() const = 0;
    virtual void GetVelocity(const _Point3<float>& point, _Point3<float>* linear, _Point3<float>* angular) const = 0;
    // Remembers the player and hands out the bound record and scene.
    virtual void GetInternalPointers(const Handle& player, const CAnimationInfo** record,
                                     const CIndoorScene** scene) = 0;
    virtual void SetAnimationIndex(int index) = 0;
    // Asks the remembered player to bring the position up to date.
    virtual void UpdatePosition() = 0;

protected:
    ~ISCO_IGfxCtrlAnim() = default;
};
