// A camera path with its children in the fake runtime: waypoints, plain objects between them and
// a camera that masters can lock, for the tests of the path and the iterator.
#pragma once

#include "SCOOkularisIterator.h"
#include "SCOOkularisPath.h"
#include "SCOOkularisWaypoint.h"
#include "TestRts.h"

#include "FakeDescriptor.h"
#include "TestObjects.h"

#include <CSlave.h>

#include <deque>
#include <memory>
#include <string>

// The camera's slave part, as the camera object will carry it.
class TestCamera : public RtsObject, public CSlave
{
public:
    // Each camera gets guids of its own, so several of them can live in one fake runtime.
    TestCamera() : RtsObject(NewGuid(), NewGuid(), nullptr) {}
    bool QueryInterface(DWORD id, void** out) override
    {
        // The cast picks the ISCO_Slave2 part before the pointer is handed on; with two bases its
        // address can differ from that of the object.
        if (id == ID_ISCO_Slave2)
            return OfferInterface(static_cast<ISCO_Slave2*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    // Goes to the same base class that answers QueryInterface, so taking and releasing an
    // interface stay together.
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    Handle GetSlaveHandle() override { return m_hSelf; }
};

class PathWorld
{
public:
    // The fake runtime is installed first, so the path is already built against it.
    PathWorld()
    {
        rts.SetAsRuntime();
        path = std::make_unique<SCOOkularisPath>(NewGuid(), CLSID_SCOOkularisPath, &pathChildren);
        path->SetLoading(false);
        rts.Track(path.get(), "path");
    }

    SCOOkularisWaypoint* Waypoint(const std::string& name, float x, float y, float z, DWORD time2Next = 1000,
                                  DWORD pause = 0, bool on = true)
    {
        // A deque never moves its elements when it grows at the end, so the address given to the
        // waypoint stays good as more are added.
        FakeDescriptor& d = m_Descriptors.emplace_back();
        d.parent = path->GetHandle();
        auto* w = new SCOOkularisWaypoint(NewGuid(), CLSID_SCOOkularisWaypoint, &d);
        // The world owns the waypoint; callers get a borrowed pointer that must not outlive the
        // world.
        m_Waypoints.emplace_back(w);
        w->SetLoading(false);
        _CCoordSystem<float> pos;
        pos.m_Translation = _Point3<float>(x, y, z);
        w->SetPos(pos);
        w->SetTime2Next(&time2Next);
        w->SetPauseTime(&pause);
        w->SetIsOn(&on);
        Append(w, name);
        return w;
    }
    PlainObject* Object(const std::string& name)
    {
        auto* o = new PlainObject();
        m_Objects.emplace_back(o);
        Append(o, name);
        return o;
    }

    // Members die in reverse order: objects and waypoints go first, while their descriptors, the
    // path and the runtime still exist. Keep this order when adding members.
    TestRts rts;
    FakeDescriptor pathChildren;
    std::unique_ptr<SCOOkularisPath> path;

private:
    void Append(RtsObject* object, const std::string& name)
    {
        // The runtime gets a pointer into the stored string, so the string must neither move nor
        // change afterwards.
        m_Names.push_back(name);
        rts.Track(object, m_Names.back().c_str());
        SCOPOSITION pos = nullptr;
        pathChildren.InsertChildAfter(&pos, nullptr, nullptr, object->GetHandle());
    }

    std::deque<FakeDescriptor> m_Descriptors;
    std::deque<std::string> m_Names;
    std::deque<std::unique_ptr<SCOOkularisWaypoint>> m_Waypoints;
    std::deque<std::unique_ptr<PlainObject>> m_Objects;
};
