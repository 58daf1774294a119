// ISCO_GfxPortal (interface id 46): a portal between indoor levels or rooms, through which the
// level behind it is drawn.
#pragma once

#include "CoordSystem.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "Point3.h"

struct CRECamera;
class ISCO_LevelGfx;

class ISCO_GfxPortal : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_GfxPortal;

    // The portal's own coordinate system.
    virtual _CCoordSystem<float> GetPosition() const = 0;
    // Draws what is seen through the portal into the current frame.
    virtual void RenderDestination(CRECamera& camera) = 0;
    // Draws the portal's own level as seen through it.
    virtual void RenderYourself(CRECamera& camera) = 0;
    // The level, the portal's index in it and its polygon (kept with at least 3 points).
    virtual void SetPortalData(ISCO_LevelGfx* level, int sectionIndex, const _Point3<float>* points, int count) = 0;

protected:
    ~ISCO_GfxPortal() = default;
};
