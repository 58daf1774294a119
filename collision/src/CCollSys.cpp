/*
 * Advances a frame from contact to contact over all scenes of a system. ProcessCollisions repeats
 * Pass, which gathers the earliest contacts at or after a time, and ReportCollisions, which hands
 * them to the owners, until a pass finds nothing; EndFrame then closes the frame. Scenes and
 * registered objects sit in pooled lists, and handle tables point at their list nodes, so a handle
 * leads straight to the node to unlink. An object is registered once per system and counted for
 * each further registration.
 */
#include "CCollSys.h"

#include "CCollObj.h"
#include "CCollScn.h"
#include "DescBuilder.h"

#include <vector>

namespace CollSys
{

using DescList = COwningList<CCollObjCollDesc>;

CCollSys::CCollSys() = default;

CCollSys::~CCollSys()
{
    // Each scene takes itself out of the list as it goes; a scene's going may take others
    // with it (a brush destroyed as an orphan takes its own scene).
    while (CCollScn* scene = m_scenes.GetFirst())
        delete scene;
    m_pending.Clear();
}

// Returns the handle, or -1 with the list as it was before. The scene is told its system and
// handle only after both list and table have accepted it.
int CCollSys::AddScene(CCollScn* scene, bool atFront)
{
    auto* node = atFront ? m_scenes.PushFront(scene, &m_sceneNodes) : m_scenes.PushBack(scene, &m_sceneNodes);
    if (!node)
        return -1;
    const int h = m_sceneTable.Add(node);
    if (h < 0)
    {
        DataTypes::CPooledList<CCollScn>::Remove(node);
        return -1;
    }
    scene->AttachToSystem(this, h);
    return h;
}

CCollScn* CCollSys::LookupScene(int handle) const
{
    auto* node = m_sceneTable.Get<DataTypes::TCDblNode<CCollScn>>(handle);
    return node ? node->element : nullptr;
}

// Detaches the scene without deleting it, but deletes each member that is left in no scene at all,
// so callers must not keep pointers to such objects.
void CCollSys::RemoveScene(int handle)
{
    auto* node = m_sceneTable.Get<DataTypes::TCDblNode<CCollScn>>(handle);
    if (!node)
        return;
    CCollScn* scene = node->element;
    m_sceneTable.Remove(handle);
    DataTypes::CPooledList<CCollScn>::Remove(node);
    // Objects are collected before they are changed, here and for the members below, so that no
    // list is altered during its own walk.
    std::vector<CCollObj*> registered;
    ForEachRegistered([&](CCollObj* obj) { registered.push_back(obj); });
    for (CCollObj* obj : registered)
        obj->DropScene(scene);
    std::vector<CCollObj*> members;
    scene->ForEachMember([&](CCollObj* obj) { members.push_back(obj); });
    for (CCollObj* obj : members)
    {
        CCollMembership* m = obj->Membership(scene);
        if (!m)
            continue;
        scene->RemoveMember(m->memberHandle, true);
        if (obj->MembershipCount() == 0)
            delete obj;
    }
    scene->MovingList().Clear();
    scene->AttachToSystem(nullptr, -1);
}

bool CCollSys::RegisterObject(CCollObj* obj)
{
    auto* known = m_registrationTable.Get<DataTypes::TCDblNode<CCollObjRegistration>>(obj->m_collisionId);
    // The id alone proves nothing; the record found under it must also name this object before its
    // count is raised.
    if (known && known->element->object == obj)
    {
        ++known->element->membershipCount;
        return true;
    }
    CCollObjRegistration* r = MemoryManagement::PoolNew(&m_registrationRecords, CCollObjRegistration{obj, -1, 1});
    if (!r)
        return false;
    auto* node = m_registrations.PushBack(r, &m_registrationNodes);
    if (!node)
    {
        MemoryManagement::PoolFree(r);
        return false;
    }
    const int id = m_registrationTable.Add(node);
    if (id < 0)
    {
        DataTypes::CPooledList<CCollObjRegistration>::Remove(node);
        MemoryManagement::PoolFree(r);
        return false;
    }
    r->collisionId = id;
    obj->m_collisionId = id;
    obj->m_system = this;
    // An object with a scene of its own brings that scene into the system, unless it already
    // belongs to one.
    if (CCollScn* own = obj->GetCollScn(); own && !own->System())
        AddScene(own, false);
    return true;
}

void CCollSys::UnregisterObject(CCollObj* obj)
{
    auto* node = m_registrationTable.Get<DataTypes::TCDblNode<CCollObjRegistration>>(obj->m_collisionId);
    if (!node || node->element->object != obj)
        return;
    // An object registered twice has a count of 2: the first call leaves 1 and stops here, the
    // second goes on to remove it.
    if (--node->element->membershipCount > 0)
        return;
    // It may still be waiting to move; the pending list must not outlive it.
    for (auto* n = m_pending.GetFirstNode(); n && n->next;)
    {
        // Taken before Remove gives up the current node. The walk continues after a match because
        // AddPending does not reject repeats.
        auto* next = n->next;
        if (n->element == obj)
            DataTypes::CPooledList<CCollObj>::Remove(n);
        n = next;
    }
    CCollObjRegistration* r = node->element;
    m_registrationTable.Remove(obj->m_collisionId);
    DataTypes::CPooledList<CCollObjRegistration>::Remove(node);
    MemoryManagement::PoolFree(r);
    obj->m_collisionId = -1;
    obj->m_system = nullptr;
    obj->m_frameStamp = -1;
}

void CCollSys::AddPending(CCollObj* obj)
{
    m_pending.PushBack(obj, &m_pendingNodes);
}

// Keeps only the contacts that share the earliest time. If three scenes report 0.4, 0.25 and 0.25,
// the second replaces the first and the third is joined to it. Times must be exactly equal to be
// joined.
void CCollSys::Pass(DataTypes::CPooledList<CCollObjCollDesc>& result, float t)
{
    m_scenes.ForEach(
        [&](CCollScn* scene)
        {
            DescList found;
            scene->FindEarliestCollisions(found, t, 0xFFFFFFFFu);
            if (found.IsEmpty())
                return;
            if (result.IsEmpty() || found.GetFirst()->time < result.GetFirst()->time)
            {
                result.Clear();
                result.Splice(found);
            }
            else if (found.GetFirst()->time == result.GetFirst()->time)
            {
                result.Splice(found);
            }
        });
}

void CCollSys::ReportCollisions(DataTypes::CPooledList<CCollObjCollDesc>& result, float tmin)
{
    // All pending owners receive the contact time before the first OnCollision call.
    for (auto* n = m_pending.GetFirstNode(); n && n->next; n = n->next)
    {
        if (!n->element->m_owner)
            return;
        n->element->m_owner->SetSaveTimeCode(tmin);
    }
    for (auto* n = result.GetFirstNode(); n && n->next; n = n->next)
    {
        CCollObj* obj = n->element->object;
        if (!obj || !obj->m_owner)
            return;
        obj->m_owner->OnCollision(n->element);
    }
}

void CCollSys::EndFrame()
{
    m_pending.ForEach(
        [](CCollObj* obj)
        {
            if (obj->m_owner)
                obj->m_owner->SetSaveTimeCode(1.0f);
        });
    m_scenes.ForEach([](CCollScn* scene) { scene->MovingList().Clear(); });
    m_pending.Clear();
}

// A frame runs from time 0 to 1. Each pass starts at the time of the last contacts, not after it,
// so OnCollision must change the situation enough that the same contact is not found again, or the
// loop does not end.
bool CCollSys::ProcessCollisions()
{
    ++m_frameNumber;
    float t = 0;
    bool reported = false;
    for (m_pass = 0;; ++m_pass)
    {
        DescList result;
        Pass(result, t);
        if (result.IsEmpty())
            break;
        const float tmin = result.GetFirst()->time;
        ReportCollisions(result, tmin);
        t = tmin;
        reported = true;
    }
    // The final, empty pass is counted too: contacts at two different times make three passes.
    m_lastFramePasses = m_pass + 1;
    m_pass = 0;
    EndFrame();
    std::vector<CCollObj*> registered;
    ForEachRegistered([&](CCollObj* obj) { registered.push_back(obj); });
    for (CCollObj* obj : registered)
        if (obj->m_system == this)
            obj->CheckReleases();
    return reported;
}

} // namespace CollSys
