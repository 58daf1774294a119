// ISCO_LevelConnection (interface id 63): an object that connects another level into the one
// that holds it, as indoor rooms inside outdoor levels do.
#pragma once

#include "CoordSystem.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "Point3.h"
#include "tagSCO.h"

struct CRECamera;

class ISCO_LevelConnection : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_LevelConnection;

    // The connected level's box; an empty box without one.
    virtual void GetOwnLevelBoundingBox(_Point3<float>* min, _Point3<float>* max) = 0;
    virtual void RenderOwnLevelBeforeIndoor(CRECamera& camera, const _CCoordSystem<float>& frame) = 0;
    virtual void RenderOwnLevel(CRECamera& camera) = 0;
    virtual void RenderOwnLevelAfterIndoor(CRECamera& camera, const _CCoordSystem<float>& frame) = 0;
    // Takes the handle of the connecting object, when copied objects get new handles.
    virtual void ExchangeHandles(tagSCO connection) = 0;

protected:
    ~ISCO_LevelConnection() = default;
};
