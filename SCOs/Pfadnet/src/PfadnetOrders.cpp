// The orders of the way graph: taking a slave, planning its walk, re-planning when the target
// moves, the goal test and the release.
#include "Pfadnet.h"

#include <IRTS.h>
#include <ISCO_MotionControl.h>
#include <ISCO_PhysicalObject.h>
#include <ISCO_Slave2.h>
#include <RtsMessage.h>
#include <SCOInterfacePtr.h>

#include <cmath>
#include <cstring>

namespace
{
// 60 degrees in radians.
constexpr float kFootAngle = 3.14159265358979f / 3.0f;

// Compares the whole record byte by byte, so two references are equal when every byte agrees.
bool Same(const tagSCO& a, const tagSCO& b)
{
    return std::memcmp(&a, &b, sizeof(tagSCO)) == 0;
}

// On false, for an object without the interface or without a position, out keeps its old value.
bool PositionOf(Handle object, _Point3<float>& out)
{
    CSCOInterfacePtr<ISCO_RtsObject> rts(object);
    if (!rts || !rts->GetPos())
        return false;
    out = rts->GetPos()->m_Translation;
    return true;
}

// Squared distance with the height left out. Limits compared with it must be squared too: offsets
// of 30 and 40 give 2500, not 50.
float PlaneDist2(const _Point3<float>& a, const _Point3<float>& b)
{
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

// Gait 1 gives bit 8, gait 2 gives bit 16, and any other number sets neither.
DWORD GaitBits(int gait)
{
    return gait == 1 ? 8 : (gait == 2 ? 16 : 0);
}
} // namespace

Pfadnet::Entry* Pfadnet::GetEntry(const tagSCO& slave)
{
    for (Entry& entry : m_Entries)
        if (Same(entry.record.slave, slave))
            return &entry;
    return nullptr;
}

Pfadnet::Entry* Pfadnet::InsertEntry()
{
    // The object must be active while it holds orders. RemoveEntry_AndFree is the counterpart and
    // deactivates it with the last entry.
    if (!g_pRTS->IsActive(m_hSelf))
        g_pRTS->Activate(m_hSelf, m_hSelf, true, true);
    Entry entry{};
    entry.phase = NoPhase;
    // -1 says that the destination has not been located on the graph yet; RefreshEntry then does
    // it.
    entry.record.destinationNode = -1;
    m_Entries.push_back(entry);
    return &m_Entries.back();
}

// Steps 1 and 2 of taking a slave: it must be a slave with physics.
static bool PrepareSlave(Handle slave)
{
    // With a null result pointer this asks just whether the interface exists.
    if (!slave.QueryInterface(ID_ISCO_Slave2, nullptr))
        return false;
    CSCOInterfacePtr<ISCO_PhysicalObject> physics(slave);
    if (!physics)
        return false;
    // A negative foot angle is left alone, and the glue angle with it.
    if (physics->GetFootAngle() >= 0)
    {
        physics->SetGlueAngle(kFootAngle);
        physics->SetFootAngle(kFootAngle);
    }
    return true;
}

bool Pfadnet::TakeSlave(Handle slave, tagSCO& previousMaster, Entry*& entry)
{
    CSCOInterfacePtr<ISCO_Slave2> part(slave);
    if (!part)
        return false;
    previousMaster = part->GetCurrentMaster();
    DebugMsg(slave, "...current controller '%s'", ::GetObjectName(Handle(previousMaster)));
    const tagSCO own = m_hSelf.ToSCO();
    // A slave already held by this object is not locked a second time. If another master's hold
    // cannot be replaced, the order fails before any entry is touched.
    if (!Same(previousMaster, own) && !part->Lock(own))
        return false;
    // An existing entry is reused, so a new order replaces the old one and the slave is not
    // steered twice.
    entry = GetEntry(slave.ToSCO());
    if (!entry)
        entry = InsertEntry();
    return entry != nullptr;
}

bool Pfadnet::GoTo(Handle slave, int gait, tagVector point, Handle activator)
{
    if (!PrepareSlave(slave))
        return false;
    tagSCO previous{};
    Entry* entry = nullptr;
    if (!TakeSlave(slave, previous, entry))
        return false;
    tagWayGraphEntry_mt& e = entry->record;
    // The entry may still hold an earlier order, so each field that describes the order is set
    // anew.
    e.previousMaster = previous;
    e.slave = slave.ToSCO();
    // An empty target makes GoalSolved measure against the fixed destination.
    e.target = tagSCO{};
    e.destinationNode = -1;
    e.destination = point;
    e.activator = activator.ToSCO();
    e.threshold = 0;
    e.mode = tagWayGraphEntry_mt::OrderGoTo | GaitBits(gait);
    // Drops the walk of an earlier order, so its points cannot be followed if planning ends early.
    e.pointCount = 0;
    e.step = 0;
    if (RefreshEntry(*entry))
        return true;
    // An order that cannot be planned is given up at once, so that nobody takes it for done.
    RemoveEntry_AndFree(slave.ToSCO());
    return false;
}

bool Pfadnet::Follow(Handle slave, int gait, Handle target, float distance, bool releaseWhenReached, Handle activator)
{
    DebugMsg(slave, "Follow '%s'...", ::GetObjectName(target));
    if (!PrepareSlave(slave))
        return false;
    _Point3<float> targetPos;
    // Tested before the slave is taken, so a target without a position leaves the slave with its
    // present master and order.
    if (!PositionOf(target, targetPos))
        return false;
    tagSCO previous{};
    Entry* entry = nullptr;
    if (!TakeSlave(slave, previous, entry))
        return false;
    tagWayGraphEntry_mt& e = entry->record;
    e.previousMaster = previous;
    e.slave = slave.ToSCO();
    e.target = target.ToSCO();
    e.destinationNode = -1;
    e.destination = ToVector(targetPos);
    // Scaled and squared once here to match PlaneDist2: a distance of 2 becomes 64 and then 4096.
    // GetCurrentWaygraphCommand reverses this.
    const float units = 32.0f * distance;
    e.threshold = units * units;
    e.activator = activator.ToSCO();
    e.mode =
        tagWayGraphEntry_mt::OrderFollow | (releaseWhenReached ? tagWayGraphEntry_mt::Release : 0) | GaitBits(gait);
    e.pointCount = 0;
    e.step = 0;
    if (RefreshEntry(*entry))
        return true;
    RemoveEntry_AndFree(slave.ToSCO());
    return false;
}

bool Pfadnet::Flee(Handle slave, int, Handle, float, bool, Handle)
{
    _Point3<float> position;
    PositionOf(slave, position);
    return false;
}

// Plans the whole walk from where the slave stands now: locate both ends, find the path through
// the graph, shorten and tighten it, compute the arcs and start moving. It needs the order fields
// filled in and a loaded graph.
bool Pfadnet::RefreshEntry(Entry& entry)
{
    tagWayGraphEntry_mt& e = entry.record;
    const Handle slave(e.slave);
    _Point3<float> s;
    if (!PositionOf(slave, s))
        return false;
    std::uint32_t start = CWGGraph::NoNode;
    _Point3<float> located;
    if (!m_Graph.LocatePoint(s, start, located))
    {
        DebugMsg(slave, "...RefreshEntry failed: slave not on graph.");
        return false;
    }
    // When the node is known, SetDestPos has already placed the destination on the graph and the
    // lookup is skipped.
    if (e.destinationNode == -1)
    {
        std::uint32_t node = CWGGraph::NoNode;
        if (!m_Graph.LocatePoint(ToPoint(e.destination), node, located))
        {
            DebugMsg(slave, "...RefreshEntry failed: target not on graph.");
            return false;
        }
        e.destinationNode = static_cast<std::int32_t>(node);
        // The located point replaces the wished one, so the walk ends on the graph.
        e.destination = ToVector(located);
    }
    const _Point3<float> dest = ToPoint(e.destination);
    const float d2 = PlaneDist2(s, dest);
    // Already close enough to follow or far enough to flee: success without a plan. After a fresh
    // Follow order the point count is then still 0, and Run keeps the slave standing.
    if ((e.Order() == tagWayGraphEntry_mt::OrderFollow && d2 < e.threshold) ||
        (e.Order() == tagWayGraphEntry_mt::OrderFlee && d2 > e.threshold))
    {
        DebugMsg(slave, "...RefreshEntry slave already at target.");
        return true;
    }
    std::uint32_t path[CWGGraph::MaxPath];
    std::uint32_t count = 0;
    float cost = 0;
    if (!m_Graph.FindPath(start, static_cast<std::uint32_t>(e.destinationNode), path, CWGGraph::MaxPath, count, cost))
        return false;
    // A path that fills the buffer is taken as incomplete, and the bit is judged on FindPath's
    // count, ahead of the shortening. MaxPath must not exceed the room for waypoints in the entry.
    if (count == CWGGraph::MaxPath)
        e.mode |= tagWayGraphEntry_mt::Cut;
    else
        e.mode &= ~tagWayGraphEntry_mt::Cut;
    if (!slave.QueryInterface(ID_ISCO_Slave2, nullptr))
        return false;
    CSCOInterfacePtr<ISCO_MotionControl> control(slave);
    if (!control)
        return false;
    m_Graph.ShortenPath(path, count, s.x, s.y, dest.x, dest.y);
    e.replanTime = g_pRTS->GetTime();
    const bool cut = (e.mode & tagWayGraphEntry_mt::Cut) != 0;
    // The walk starts at the slave itself and not at its triangle's centre. For an uncut path of
    // 4, point 0 is the slave, 1 and 2 are triangle centres and 3 is the destination.
    e.waypoints[0] = ToVector(s);
    for (std::uint32_t i = 1; i < count; ++i)
        e.waypoints[i] = ToVector(m_Graph.GetNodeCentre(path[i]));
    // A cut path stops short of the destination, so its last point stays a triangle centre.
    if (!cut && count > 1)
        e.waypoints[count - 1] = e.destination;
    e.pointCount = count;
    e.step = 0;
    // The graph works on _Point3 while the entry stores tagVector, hence the copies before and
    // after tightening.
    _Point3<float> points[CWGGraph::MaxPath];
    for (std::uint32_t i = 0; i < count; ++i)
        points[i] = ToPoint(e.waypoints[i]);
    m_Graph.PullPathTight(points, path, count);
    for (std::uint32_t i = 0; i < count; ++i)
        e.waypoints[i] = ToVector(points[i]);
    // A loop of its own, because each call gets the whole array and must see the tightened points.
    for (std::uint32_t i = 0; i < count; ++i)
        CalcCircleRadius(e.waypoints, e.radii, i, count);
    StartWalking(entry, control, e.mode);
    // The first step is taken at once, so the slave need not wait for the next Run.
    DoNextMovement(entry);
    return true;
}

// Moves the destination of a running order. In the same triangle the end of the walk is simply
// shifted; a new triangle or a missing walk needs a new plan, which is left to the caller.
bool Pfadnet::SetDestPos(Entry& entry, const _Point3<float>& p)
{
    tagWayGraphEntry_mt& e = entry.record;
    std::uint32_t node = CWGGraph::NoNode;
    _Point3<float> located = p;
    m_Graph.LocatePoint(p, node, located);
    // Kept to recognise below whether the last waypoint was the old destination.
    const tagVector previous = e.destination;
    e.destination = ToVector(located);
    const bool changed = static_cast<std::int32_t>(node) != e.destinationNode;
    e.destinationNode = static_cast<std::int32_t>(node);
    if (changed || e.pointCount == 0)
        return true;
    tagVector& last = e.waypoints[e.pointCount - 1];
    // The end point of a cut walk is not the destination and must not be dragged along.
    if (ToPoint(last) == ToPoint(previous))
        last = e.destination;
    _Point3<float> s;
    CSCOInterfacePtr<ISCO_MotionControl> control{Handle(e.slave)};
    if (PositionOf(Handle(e.slave), s) && control)
    {
        // Two steps per leg: at step 2 or 3 the slave is on leg 1 and heads for waypoint 2.
        const std::uint32_t next = (e.step >> 1) + 1;
        if (next < e.pointCount)
            TurnSlaveTo(control, e.waypoints[next].x - s.x, e.waypoints[next].y - s.y);
        StartWalking(entry, control, e.mode);
    }
    return false;
}

// Follow is solved nearer than the threshold, Flee farther away than it, and GoTo when the last
// waypoint is reached. An object without a position leaves the goal unsolved.
bool Pfadnet::GoalSolved(Entry& entry)
{
    tagWayGraphEntry_mt& e = entry.record;
    _Point3<float> s;
    if (!PositionOf(Handle(e.slave), s))
        return false;
    _Point3<float> t = ToPoint(e.destination);
    // With a target, its present position counts and not the destination planned for earlier.
    if (!Handle(e.target).IsNull() && !PositionOf(Handle(e.target), t))
        return false;
    const float d2 = PlaneDist2(s, t);
    switch (e.Order())
    {
    case tagWayGraphEntry_mt::OrderFollow:
        return d2 < e.threshold;
    case tagWayGraphEntry_mt::OrderFlee:
        return d2 > e.threshold;
    case tagWayGraphEntry_mt::OrderGoTo:
        break;
    default:
        return false;
    }
    // With 4 points, step 5 gives 3 < 4 and the slave is still on its way; step 6 gives 4 and it
    // has arrived. An entry without points counts as arrived too.
    if ((e.step >> 1) + 1 < e.pointCount)
        return false;
    // The end of a cut walk is not the goal, so it is not reported as solved.
    if (e.mode & tagWayGraphEntry_mt::Cut)
    {
        if (SetDestPos(entry, t))
            RefreshEntry(entry);
        return false;
    }
    e.pointCount = 0;
    return true;
}

void Pfadnet::RecalcWayIfDestMoved(Entry& entry)
{
    tagWayGraphEntry_mt& e = entry.record;
    if (Handle(e.target).IsNull())
    {
        RemoveEntry_AndFree(e.slave);
        return;
    }
    _Point3<float> t;
    // While the target has no position the old plan stays in force.
    if (!PositionOf(Handle(e.target), t))
        return;
    // 1024 is 32 squared, so smaller shifts cause no work: an offset of 20 and 20 gives 800 and is
    // ignored, 30 and 20 gives 1300 and is acted on. RefreshEntry runs just when SetDestPos asks
    // for it.
    if (PlaneDist2(t, ToPoint(e.destination)) > 1024.0f && SetDestPos(entry, t))
        RefreshEntry(entry);
}

// The order matters: the slave is stopped while this object still controls it, then unlocked, then
// its entry is erased.
bool Pfadnet::RemoveEntry_AndFree(const tagSCO& slave)
{
    // The argument may lie inside the entry erased below, so it is copied into a handle and not
    // read after the erase.
    const Handle handle(slave);
    DebugMsg(handle, "Trying to release...");
    Entry* entry = GetEntry(slave);
    if (!entry)
        return false;
    CSCOInterfacePtr<ISCO_Slave2> part(handle);
    if (!part)
        return false;
    {
        // The inner block gives the motion control back before the slave is unlocked.
        CSCOInterfacePtr<ISCO_MotionControl> control(handle);
        if (control)
            Stop(*entry, control);
    }
    part->Unlock(m_hSelf.ToSCO());
    DebugMsg(handle, "...stopped and released");
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it)
        if (&*it == entry)
        {
            m_Entries.erase(it);
            break;
        }
    // With no orders left there is nothing for Run to do; the next InsertEntry activates the
    // object again.
    if (m_Entries.empty())
        g_pRTS->Deactivate(m_hSelf, m_hSelf, true);
    return true;
}

bool Pfadnet::FreeSlave(Handle slave)
{
    return RemoveEntry_AndFree(slave.ToSCO());
}

// Gives the slave up on any request and agrees even if it held no order here. Taking the slave is
// left to the requester.
bool Pfadnet::AquireControl(Handle, Handle slave)
{
    RemoveEntry_AndFree(slave.ToSCO());
    return true;
}

bool Pfadnet::GetCurrentWaygraphCommand(tagSCO slave, tagWaygraphCommand& out)
{
    const Entry* entry = GetEntry(slave);
    if (!entry)
        return false;
    const tagWayGraphEntry_mt& e = entry->record;
    tagWaygraphCommand order;
    // Command numbers lie one above the order values kept in the mode.
    order.command = e.Order() + 1;
    order.gait = e.Gait();
    order.destination = e.destination;
    // Undoes the scaling in Follow: 4096 gives 64 and then 2.
    order.distance = std::sqrt(e.threshold) / 32.0f;
    order.releaseWhenReached = (e.mode & tagWayGraphEntry_mt::Release) != 0;
    // The command record is packed, so these members are filled as bytes at their offsets, without
    // forming a reference that might be misaligned.
    std::memcpy(reinterpret_cast<char*>(&order) + offsetof(tagWaygraphCommand, target), &e.target, sizeof(tagSCO));
    std::memcpy(reinterpret_cast<char*>(&order) + offsetof(tagWaygraphCommand, activator), &e.activator,
                sizeof(tagSCO));
    std::memcpy(&out, &order, sizeof(order));
    return true;
}

// Translates a command record into the matching order call. An unknown command is reported and
// leaves the slave's present order alone.
void Pfadnet::SetCurrentWaygraphCommand(tagSCO slave, const tagWaygraphCommand& order)
{
    // The record is packed and may come from a script's bytes: its fields are copied out, and
    // the flag is read as a byte.
    const char* raw = reinterpret_cast<const char*>(&order);
    DWORD command = 0, gait = 0;
    tagVector destination{};
    tagSCO target{}, activator{};
    float distance = 0;
    std::uint8_t release = 0;
    std::memcpy(&command, raw + offsetof(tagWaygraphCommand, command), 4);
    std::memcpy(&gait, raw + offsetof(tagWaygraphCommand, gait), 4);
    std::memcpy(&destination, raw + offsetof(tagWaygraphCommand, destination), sizeof(destination));
    std::memcpy(&target, raw + offsetof(tagWaygraphCommand, target), sizeof(target));
    std::memcpy(&distance, raw + offsetof(tagWaygraphCommand, distance), 4);
    std::memcpy(&release, raw + offsetof(tagWaygraphCommand, releaseWhenReached), 1);
    std::memcpy(&activator, raw + offsetof(tagWaygraphCommand, activator), sizeof(activator));
    switch (command)
    {
    case eWGC_GOTO:
        GoTo(Handle(slave), static_cast<int>(gait), destination, Handle(activator));
        break;
    case eWGC_FOLLOW:
        Follow(Handle(slave), static_cast<int>(gait), Handle(target), distance, release != 0, Handle(activator));
        break;
    case eWGC_FLEE:
        Flee(Handle(slave), static_cast<int>(gait), Handle(target), distance, release != 0, Handle(activator));
        break;
    default:
        RtsMessage(2, "Pfadnet::SetCurrentWaygraphCommand", "Unknown command: %d", static_cast<int>(command));
        break;
    }
}

// Shared by the motion callbacks below: warns when a slave without an entry reports here. It
// changes no order, and a missing name is replaced before it reaches the format string.
static void ReportNoSlave(Pfadnet* graph, Handle slave, const char* source)
{
    if (!graph->GetEntry(slave.ToSCO()))
    {
        const char* name = g_pRTS->GetName(slave);
        RtsMessage(2, source, "'%s' is no controled Slave", name ? name : "unknown");
    }
}

void Pfadnet::OnMotionStopped(Handle slave)
{
    ReportNoSlave(this, slave, "Pfadnet::OnMotionStopped");
}

bool Pfadnet::OnMotionLooped(Handle slave)
{
    ReportNoSlave(this, slave, "Pfadnet::OnMotionLooped");
    // The answer depends on the entry alone, so the warning above has no influence on it.
    return GetEntry(slave.ToSCO()) != nullptr;
}

void Pfadnet::OnMotionCollision(Handle slave, Handle)
{
    ReportNoSlave(this, slave, "Pfadnet::OnMotionCollision");
}

void Pfadnet::OnMotionError(Handle slave, int)
{
    ReportNoSlave(this, slave, "Pfadnet::OnMotionError");
}
