// ISCO_CSWayPoint (interface id 26): one waypoint of a camera path, holding the spline
// coefficients of the stretch to the next waypoint.
#pragma once

#include "COrientation.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"

#include <plat/WinTypes.h>

class ISCO_CSWayPoint : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_CSWayPoint;

    virtual DWORD GetTime2Next() = 0;
    // The waypoint's path distance after the last rebuild.
    virtual float GetDistanceSum() = 0;
    virtual float GetDistance2Next() = 0;
    virtual void SetDistance2Next(float distance) = 0;
    virtual DWORD GetPauseTime() = 0;
    virtual bool IsOn() = 0;
    virtual void GetEaseInOut(bool& easeIn, bool& easeOut) = 0;
    // The pose at u, the path distance beyond this waypoint's own distance value.
    virtual void CalcOrientationAtDistance(float u, COrientation& out) = 0;
    // The path distance at u milliseconds beyond this waypoint's start time.
    virtual float CalcDistanceAtTime(float u) = 0;
    // The cubic coefficients of the stretch: ((a u + b) u + c) u + d.
    virtual void SetData(COrientation a, COrientation b, COrientation c, COrientation d) = 0;
    // Parameter index: 0-2 position, 3-5 pointing vector, 6 roll, 7 field of view.
    virtual float GetPara(int index) = 0;
    // Aims the waypoint at the object it points to.
    virtual void Refresh() = 0;

protected:
    ~ISCO_CSWayPoint() = default;
};
