// ISCO_WayGraph (interface id 56): a level's navigation graph, which walks its slaves to points
// or after other objects. Gaits are 0, 1 or 2; distances are in metres.
#pragma once

#include "Handle.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "Point3.h"
#include "tagSCO.h"
#include "tagWaygraphCommand.h"

class ISCO_WayGraph : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_WayGraph;

    // Loads the graph file of that name with its extension replaced by ".grd".
    virtual bool LoadWayGraph(const char* name) = 0;
    virtual bool GoTo(Handle slave, int gait, tagVector point, Handle activator) = 0;
    virtual bool Follow(Handle slave, int gait, Handle target, float distance, bool releaseWhenReached,
                        Handle activator) = 0;
    virtual bool Flee(Handle slave, int gait, Handle target, float distance, bool releaseWhenReached,
                      Handle activator) = 0;
    // A free point of the named area for an object of that radius; false for an unknown area.
    virtual bool FindFreePosition(const char* areaName, float radius, tagVector& out) = 0;
    virtual bool FreeSlave(Handle slave) = 0;
    virtual bool GetCurrentWaygraphCommand(tagSCO slave, tagWaygraphCommand& out) = 0;
    virtual void SetCurrentWaygraphCommand(tagSCO slave, const tagWaygraphCommand& order) = 0;

protected:
    ~ISCO_WayGraph() = default;
};
