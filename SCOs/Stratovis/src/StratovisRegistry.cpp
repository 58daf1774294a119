// The level's object registry: one record per object that stands in the level, ordered by the
// object's GUID bytes, caching the interfaces and the sphere the level works with.
#include "Stratovis.h"

#include <IClassStorage.h>
#include <IRTS.h>
#include <ISCOFeedback.h>
#include <ISCO_BoundingBox.h>
#include <ISCO_CollObj.h>
#include <ISCO_DrawSelf3D.h>
#include <ISCO_DynamicShadow.h>
#include <ISCO_PassiveContact.h>
#include <ISCO_PrecacheData.h>
#include <ISCO_PrepareFiles.h>
#include <RtsMessage.h>
#include <SCOVersion.h>

namespace
{
// Gives null both when the query fails and when it succeeds without a pointer. With keepReference
// the caller owns a reference and must call ReleaseInterface; without it the reference is given
// back at once, so the pointer is only borrowed and keeps nothing alive. The cast from void relies
// on id being the one that belongs to T.
template <typename T> T* Ask(const Handle& object, DWORD id, bool keepReference)
{
    void* part = nullptr;
    if (!object.QueryInterface(id, &part) || !part)
        return nullptr;
    T* result = static_cast<T*>(part);
    if (!keepReference)
        result->ReleaseInterface();
    return result;
}

// The result carries a reference, so each caller releases it after its scene call.
ISCO_CollObj* CollObjOf(const Handle& object)
{
    return Ask<ISCO_CollObj>(object, ID_ISCO_CollObj, true);
}
} // namespace

// ---- the record ------------------------------------------------------------------------------

Stratovis::CObjectData::CObjectData(const Handle& object)
{
    InitInterfaces(object);
}

// Delegates to the assignment, which releases the old pointers first, so the pointer members must
// already be null when the body runs.
Stratovis::CObjectData::CObjectData(const CObjectData& other) : ISerialize()
{
    *this = other;
}

Stratovis::CObjectData& Stratovis::CObjectData::operator=(const CObjectData& other)
{
    // Without this exit, ReleaseInterfaces would clear the pointers of the very record being
    // copied from, and the test on other.m_pBox below would then fail.
    if (this == &other)
        return *this;
    ReleaseInterfaces();
    m_Handle = Handle(other.m_Handle.Get());
    m_Centre = other.m_Centre;
    m_fRadius = other.m_fRadius;
    m_fDistance = other.m_fDistance;
    // The mask is copied even when no pointers are, so the copy's getters still know what they may
    // fetch on demand.
    m_dwInterfaces = other.m_dwInterfaces;
    // Pointers are never copied across: the copy queries its own, so each record holds its own
    // references to release. A source without a box gives a copy with just handle, sphere,
    // distance and mask.
    if (other.m_pBox)
        InitInterfaces(m_Handle);
    return *this;
}

Stratovis::CObjectData::~CObjectData()
{
    ReleaseInterfaces();
}

void Stratovis::CObjectData::InitInterfaces(const Handle& object)
{
    m_Handle = Handle(object.Get());
    // Only these two pointers hold references, so only they must be released before the queries
    // below overwrite them. The other four are borrowed.
    if (m_pPrecache || m_pPrepare)
        ReleaseInterfaces();
    m_pBox = Ask<ISCO_BoundingBox>(m_Handle, ID_ISCO_BoundingBox, false);
    // Without a box the sphere keeps its former value, for instance the one read by Serialize.
    if (m_pBox)
        m_pBox->GetBSphere(&m_Centre, &m_fRadius);
    m_pDraw = Ask<ISCO_DrawSelf3D>(m_Handle, ID_ISCO_DrawSelf3D, false);
    m_pShadow = Ask<ISCO_DynamicShadow>(m_Handle, ID_ISCO_DynamicShadow, false);
    m_pContact = Ask<ISCO_PassiveContact>(m_Handle, ID_ISCO_PassiveContact, false);
    m_pPrepare = Ask<ISCO_PrepareFiles>(m_Handle, ID_ISCO_PrepareFiles, true);
    m_pPrecache = Ask<ISCO_PrecacheData>(m_Handle, ID_ISCO_PrecacheData, true);
    // The mask records what the object offered and outlives the pointers. A set bit beside a null
    // pointer tells a getter to fetch the interface again; a clear bit makes it return null
    // without asking. An object with just a box and a draw interface gets BoundingBoxBit |
    // DrawSelf3DBit.
    m_dwInterfaces = (m_pBox ? BoundingBoxBit : 0) | (m_pDraw ? DrawSelf3DBit : 0) |
                     (m_pShadow ? DynamicShadowBit : 0) | (m_pContact ? PassiveContactBit : 0) |
                     (m_pPrecache ? PrecacheDataBit : 0) | (m_pPrepare ? PrepareFilesBit : 0);
}

// Ends in a full InitInterfaces, so one getter's miss refreshes all six pointers, the sphere and
// the mask. An interface the object does not answer for loses its bit, and later getter calls no
// longer try for it.
void Stratovis::CObjectData::ForceObjectLoad()
{
    if (ISCO_RtsObject* object = Ask<ISCO_RtsObject>(m_Handle, ID_ISCO_RtsObject, false))
        (void)object;
    InitInterfaces(m_Handle);
}

// Leaves mask, sphere and handle alone, so the getters can restore the pointers later.
void Stratovis::CObjectData::ReleaseInterfaces()
{
    m_pBox = nullptr;
    m_pDraw = nullptr;
    m_pShadow = nullptr;
    m_pContact = nullptr;
    ReleasePrecacheData();
    ReleasePrepareFiles();
}

// Nulls the pointer after the release, so a second call does nothing and GetPrecacheData can query
// afresh.
void Stratovis::CObjectData::ReleasePrecacheData()
{
    if (m_pPrecache)
        m_pPrecache->ReleaseInterface();
    m_pPrecache = nullptr;
}

void Stratovis::CObjectData::ReleasePrepareFiles()
{
    if (m_pPrepare)
        m_pPrepare->ReleaseInterface();
    m_pPrepare = nullptr;
}

// A cached box gives the current sphere; otherwise the last stored one is used, which lets an
// unloaded object still be culled. The result says whether the object is known to have a box, not
// whether one is cached now.
bool Stratovis::CObjectData::GetBoundingSphere(_Point3<float>* centre, float* radius) const
{
    if (m_pBox)
        m_pBox->GetBSphere(centre, radius);
    else
    {
        *centre = m_Centre;
        *radius = m_fRadius;
    }
    return Has(BoundingBoxBit);
}

// This getter and the next three may run ForceObjectLoad, which replaces the record's other
// pointers too, so a pointer fetched earlier from the same record should not be assumed current.
ISCO_BoundingBox* Stratovis::CObjectData::GetBoundingBox()
{
    if (Has(BoundingBoxBit) && !m_pBox)
        ForceObjectLoad();
    return m_pBox;
}

ISCO_DrawSelf3D* Stratovis::CObjectData::GetDrawSelf3D()
{
    if (Has(DrawSelf3DBit) && !m_pDraw)
        ForceObjectLoad();
    return m_pDraw;
}

ISCO_DynamicShadow* Stratovis::CObjectData::GetDynamicShadow()
{
    if (Has(DynamicShadowBit) && !m_pShadow)
        ForceObjectLoad();
    return m_pShadow;
}

ISCO_PassiveContact* Stratovis::CObjectData::GetPassiveContact()
{
    if (Has(PassiveContactBit) && !m_pContact)
        ForceObjectLoad();
    return m_pContact;
}

// Queries this one interface and leaves the mask untouched, so a failed query is tried again on
// the next call. The record keeps the reference until ReleasePrecacheData.
ISCO_PrecacheData* Stratovis::CObjectData::GetPrecacheData()
{
    if (Has(PrecacheDataBit) && !m_pPrecache)
        m_pPrecache = Ask<ISCO_PrecacheData>(m_Handle, ID_ISCO_PrecacheData, true);
    return m_pPrecache;
}

ISCO_PrepareFiles* Stratovis::CObjectData::GetPrepareFiles()
{
    if (Has(PrepareFilesBit) && !m_pPrepare)
        m_pPrepare = Ask<ISCO_PrepareFiles>(m_Handle, ID_ISCO_PrepareFiles, true);
    return m_pPrepare;
}

// Refreshes the interfaces even when the level has no collision scene; only the scene insertion
// depends on one. Also used by AddSCO for an object that is already registered.
void Stratovis::CObjectData::LoadObject(Stratovis* level)
{
    InitInterfaces(m_Handle);
    CollSys::CCollScn* scene = level->GetCollScn();
    if (!scene)
        return;
    if (ISCO_CollObj* collObj = CollObjOf(m_Handle))
    {
        collObj->InsertInScene(scene);
        collObj->ReleaseInterface();
    }
}

void Stratovis::CObjectData::UnloadObject(Stratovis* level)
{
    // The sphere must be taken before the box pointer is dropped, because GetBoundingSphere falls
    // back on it from then on. The mask stays, so a getter can bring the interfaces back.
    if (m_pBox)
        m_pBox->GetBSphere(&m_Centre, &m_fRadius);
    // The object is going away: its references go with it.
    m_pBox = nullptr;
    m_pDraw = nullptr;
    m_pShadow = nullptr;
    m_pContact = nullptr;
    m_pPrecache = nullptr;
    m_pPrepare = nullptr;
    CollSys::CCollScn* scene = level->GetCollScn();
    if (!scene)
        return;
    if (ISCO_CollObj* collObj = CollObjOf(m_Handle))
    {
        collObj->RemoveFromScene(scene);
        collObj->ReleaseInterface();
    }
}

// The order of version, handle, sphere and mask is the stored layout and is shared by both
// directions. No pointers are stored: after loading, the mask makes the getters fetch them at
// first use.
int Stratovis::CObjectData::Serialize(IClassStorage* storage)
{
    const bool loading = storage->IsLoading() != 0;
    CSCOVersion version(1);
    if (!version.Serialize(storage) || !m_Handle.Serialize(storage))
        return 0;
    // Reading goes through this buffer, so the record's sphere changes only after the mask has
    // been read as well. When writing, the same values are simply put back.
    float sphere[4] = {m_Centre.x, m_Centre.y, m_Centre.z, m_fRadius};
    const HRESULT hr = loading ? storage->Read(sphere, sizeof(sphere)) : storage->Write(sphere, sizeof(sphere));
    if (FAILED(hr))
        return 0;
    const HRESULT bits = loading ? storage->Read(&m_dwInterfaces, 4) : storage->Write(&m_dwInterfaces, 4);
    if (FAILED(bits))
        return 0;
    m_Centre = _Point3<float>(sphere[0], sphere[1], sphere[2]);
    m_fRadius = sphere[3];
    return 1;
}

// ---- the level's side ------------------------------------------------------------------------

Stratovis::CObjectData* Stratovis::CreateObjectData(const Handle& object)
{
    // The nothrow form turns failed allocation into null, which AddSCO reports.
    return new (std::nothrow) CObjectData(object);
}

void Stratovis::DeleteObjectData(CObjectData* record)
{
    delete record;
}

Stratovis::CObjectData* Stratovis::Find(const Handle& object) const
{
    const auto it = m_Registry.find(object.ToSCO());
    return it == m_Registry.end() ? nullptr : it->second;
}

Stratovis::CObjectData* Stratovis::GetFirstObject(ObjectIterator* it)
{
    *it = m_Registry.begin();
    return *it == m_Registry.end() ? nullptr : (*it)->second;
}

Stratovis::CObjectData* Stratovis::GetNextObject(ObjectIterator* it)
{
    // Tests for the end before stepping, so a call on a finished iterator gives null again instead
    // of incrementing past the end.
    if (*it == m_Registry.end() || ++*it == m_Registry.end())
        return nullptr;
    return (*it)->second;
}

// On success the registry owns the record; on false it stays with the caller, who must delete it.
// The emplace refuses a key that is already present, which AddSCO rules out beforehand with Find.
bool Stratovis::AddObjectData(CObjectData* record)
{
    if (!IsLevelInitialized() || !record || record->GetHandle().IsNull())
        return false;
    record->LoadObject(this);
    return m_Registry.emplace(record->GetHandle().ToSCO(), record).second;
}

bool Stratovis::AddSCO(Handle object)
{
    // Until initialisation the handle is only queued, so true here means accepted, not registered;
    // even a null handle is queued.
    if (!m_bInitialized)
    {
        m_PendingAdds.push_back(object);
        return true;
    }
    if (!IsLevelInitialized())
        return false;
    if (object.IsNull())
        return true;
    // A known object is reloaded in its existing record, which keeps one record per object and
    // leaves pointers to that record valid.
    if (CObjectData* record = Find(object))
    {
        record->LoadObject(this);
        return true;
    }
    CObjectData* record = CreateObjectData(object);
    if (!record)
    {
        RtsMessage(1, "Stratovis::AddSCO", "Can't create object in level '%s'.", LevelName());
        return false;
    }
    if (!AddObjectData(record))
    {
        RtsMessage(1, "Stratovis::AddSCO", "Can't add object to level '%s'.", LevelName());
        DeleteObjectData(record);
        return false;
    }
    return true;
}

bool Stratovis::RemSCO(Handle object)
{
    if (!IsLevelInitialized() || object.IsNull())
        return false;
    const auto it = m_Registry.find(object.ToSCO());
    // An object that was never registered counts as removed.
    if (it == m_Registry.end())
        return true;
    CObjectData* record = it->second;
    ISCO_CollObj* collObj = CollObjOf(object);
    m_Registry.erase(it);
    // The precache queue holds bare record pointers, so the record must leave it before being
    // deleted, or PrecacheAllDataStatic would read freed memory.
    std::erase(sm_contPrecacheObjects, record);
    if (collObj)
    {
        if (CollSys::CCollScn* scene = GetCollScn())
            collObj->RemoveFromScene(scene);
        collObj->ReleaseInterface();
    }
    DeleteObjectData(record);
    return true;
}

// The record stays registered with its last sphere and mask, unlike in RemSCO, so rendering can
// still cull it and ask for its interfaces again.
bool Stratovis::UnloadSCO(Handle object)
{
    if (IsLevelInitialized() && !object.IsNull())
        if (CObjectData* record = Find(object))
            record->UnloadObject(this);
    return false;
}

// ---- editing-mode rebuild --------------------------------------------------------------------

bool Stratovis::SetObjectArrayInitialized(void*)
{
    DWORD flags = 0;
    g_pRTS->GetFlags(&flags);
    // Goes on only with bit 1 set and bit 2 clear: flags of 1 rebuild, while 0 and 3 return at
    // once.
    if (!(flags & 1) || (flags & 2))
        return true;
    RtsMessage(0, "Stratovis", "ReInit Objects in Level");
    for (auto& [key, record] : m_Registry)
    {
        std::erase(sm_contPrecacheObjects, record);
        DeleteObjectData(record);
    }
    // The map still holds the deleted pointers, and AddSCO looks in it first, so it must be
    // emptied before the walk adds objects again.
    m_Registry.clear();
    ReinitObjectsInLevel(this, m_hSelf, LevelName());
    g_pRTS->GetFeedback()->OnChildrenChanged(LevelName());
    return true;
}

// Walks the container tree depth first. The handle must be that of the container itself, since it
// is compared with each child's parent to tell real children from links.
void Stratovis::ReinitObjectsInLevel(ISCO_SCOContainer* container, const Handle& containerHandle,
                                     const char* containerName)
{
    static const char* const source = "Stratovis::ReinitObjectsInLevel";
    const char* level = LevelName();
    if (!container)
    {
        RtsMessage(0, source, "Level %s: Reinit of ObjectsInLevel array, container NULL????", level);
        return;
    }
    SCOPOSITION pos = container->GetHeadPosition();
    while (pos)
    {
        // GetNext also advances pos, so it is called exactly once per round.
        const Handle child = container->GetNext(pos);
        if (child.IsNull())
            break;
        auto* object = Ask<ISCO_RtsObject>(child, ID_ISCO_RtsObject, true);
        auto* childContainer = Ask<ISCO_SCOContainer>(child, ID_ISCO_SCOContainer, true);
        auto* box = Ask<ISCO_BoundingBox>(child, ID_ISCO_BoundingBox, true);
        const char* name = g_pRTS->GetName(child);
        if (!name)
            name = "?";
        if (!object)
            RtsMessage(0, source,
                       "Level %s: Reinit of ObjectsInLevel array, found object without ISCO_RtsObject in "
                       "container '%s'?",
                       level, containerName);
        else if (!childContainer || childContainer->GetParent() != containerHandle)
            RtsMessage(0, source, "Level %s: Reinit of ObjectsInLevel array, found link '%s'.", level, name);
        else
        {
            RtsMessage(0, source, "Level %s: Reinit of ObjectsInLevel array, found object %s.", level, name);
            // Only children with a box are registered, but the descent below does not depend on
            // it: a group without a box is left out while its children are still visited.
            if (box)
                AddSCO(child);
            if (childContainer->GetCount() > 0)
                ReinitObjectsInLevel(childContainer, child, name);
        }
        // All three references were taken before the branches, so they are released here whichever
        // branch ran.
        if (object)
            object->ReleaseInterface();
        if (childContainer)
            childContainer->ReleaseInterface();
        if (box)
            box->ReleaseInterface();
    }
}
