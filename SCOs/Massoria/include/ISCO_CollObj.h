// ISCO_CollObj (interface id 17): a physical object as the owner of a collision-system object.
// The collision system calls the owner's slots; the level inserts and removes the object.
#pragma once

#include "CollTypes.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"

class ISCO_CollObj : public CollSys::IQueryCollObj, public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_CollObj;

    // The collision radius in engine units; heirs answer their own.
    virtual float GetRadius() = 0;
    virtual CollSys::CCollObj* GetCollObj() const = 0;
    // Called by the level when the object joins or leaves a collision scene.
    virtual void InsertInScene(CollSys::CCollScn* scene) = 0;
    virtual void RemoveFromScene(CollSys::CCollScn* scene) = 0;

protected:
    ~ISCO_CollObj() = default;
};
