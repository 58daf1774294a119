// ISCO_CSPath (interface id 24): a camera path through its waypoints.
#pragma once

#include "COrientation.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"

class ISCO_CSPath : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_CSPath;

    // Rebuilds the distances, splines and the bounding box from the waypoints.
    virtual void RefreshCubicData() = 0;
    virtual COrientation CalcOrientationAtDistanceSum(float distance) = 0;
    // The pose at that time along the path, in milliseconds.
    virtual COrientation CalcPosAtTimeSum(float time) = 0;

protected:
    ~ISCO_CSPath() = default;
};
