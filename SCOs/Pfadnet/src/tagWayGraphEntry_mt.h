// tagWayGraphEntry_mt: one slave's order on the way graph, with its planned waypoints, circle
// radii and progress. The way graph stores its entries byte for byte, so the layout is a format.
#pragma once

#include "Point3.h"
#include "tagSCO.h"

#include <cstddef>
#include <cstdint>

struct tagWayGraphEntry_mt
{
    static constexpr std::uint32_t MaxPoints = 32;

    // Mode bits: the order, release when reached, the gait, and a plan cut at MaxPoints.
    static constexpr std::uint32_t OrderMask = 0x3;
    static constexpr std::uint32_t OrderGoTo = 0;
    static constexpr std::uint32_t OrderFollow = 1;
    static constexpr std::uint32_t OrderFlee = 2;
    static constexpr std::uint32_t Release = 0x4;
    static constexpr std::uint32_t GaitShift = 3;
    static constexpr std::uint32_t GaitMask = 0x18;
    static constexpr std::uint32_t Cut = 0x100;

    tagSCO slave;
    tagSCO previousMaster;
    tagSCO target;
    tagVector destination;
    std::uint32_t pointCount;
    std::uint32_t step;
    std::int32_t destinationNode;
    tagVector waypoints[MaxPoints];
    float radii[MaxPoints];
    std::uint32_t mode;
    float threshold;
    std::uint32_t replanTime;
    tagSCO activator;

    std::uint32_t Order() const { return mode & OrderMask; }
    std::uint32_t Gait() const { return (mode & GaitMask) >> GaitShift; }
};
static_assert(sizeof(tagWayGraphEntry_mt) == 612, "tagWayGraphEntry_mt is 612 bytes");
static_assert(offsetof(tagWayGraphEntry_mt, destination) == 48);
static_assert(offsetof(tagWayGraphEntry_mt, pointCount) == 60);
static_assert(offsetof(tagWayGraphEntry_mt, destinationNode) == 68);
static_assert(offsetof(tagWayGraphEntry_mt, waypoints) == 72);
static_assert(offsetof(tagWayGraphEntry_mt, radii) == 456);
static_assert(offsetof(tagWayGraphEntry_mt, mode) == 584);
static_assert(offsetof(tagWayGraphEntry_mt, threshold) == 588);
static_assert(offsetof(tagWayGraphEntry_mt, replanTime) == 592);
static_assert(offsetof(tagWayGraphEntry_mt, activator) == 596);
