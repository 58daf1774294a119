/*
 * Turns the indoor level file named by the FileName attribute into a working level: it fills
 * m_Scene, creates child objects for its portals, animations, sections, lights and shaders, and
 * builds collision data from its polygons. LoadLevelData drives this, reached from AfterLoad,
 * LoadLevel or a changed FileName, and it starts by unloading what was there. The vectors of
 * children run parallel to the scene's arrays, with null in a slot whose object is missing, so one
 * index serves both sides. Children and collision scene refer to memory in m_Scene, so
 * UnloadLevelData detaches and releases them before it destroys the scene. Collision hits come
 * back through m_TriangleMap to a polygon and its material, and GetAssetInfo reports the level's
 * files and objects to a callback.
 */
#include "Kamvis.h"

#include "IndoorRoom.h"
#include "SCOIGfxLight.h"
#include "SCOIGfxRenderAnim.h"
#include "SCOIGfxRoom.h"
#include "SCOIGfxShader.h"
#include "Shader.h"

#include <Attribute.h>
#include <CCollBrush.h>
#include <CollSys.h>
#include <IClassStorage.h>
#include <IRTS.h>
#include <ISCOFeedback.h>
#include <ISCO_GfxPortal.h>
#include <ISCO_IGfxCtrlAnim.h>
#include <ISCO_IGfxPlayAnim.h>
#include <ISCO_PrecacheData.h>
#include <RtsMessage.h>
#include <SCOVersion.h>
#include <StoredField.h>

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

namespace
{
// Lengths in characters without the terminator: GetFileName may write 256 bytes for a name of 255.
constexpr std::size_t MaxFileName = 255;
constexpr std::size_t MaxChildName = 31;

// A name of up to n characters passes unchanged. With n = 31, a name of 40 characters keeps its
// first 31.
std::string Cut(std::string name, std::size_t n)
{
    if (name.size() > n)
        name.resize(n);
    return name;
}

} // namespace

Kamvis::Kamvis(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : Stratovis(objectGUID, classGUID, descriptor)
{
}

// The collision scene was built over arrays that are members of this object, so it has to go
// before they do. After an unload m_pCollScn is already null and this only clears empty
// containers.
Kamvis::~Kamvis()
{
    ClearCollisionData();
}

// The length is bounded by the array itself, so a prefix that fills m_szPrefix without a
// terminator is still read correctly.
std::string Kamvis::Prefix() const
{
    return std::string(m_szPrefix, strnlen(m_szPrefix, sizeof m_szPrefix));
}

// ---- attributes and stored form --------------------------------------------------------------

bool Kamvis::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // One row per attribute, with getter and setter bound as template arguments. The base class
    // function is handed to WalkAttributes along with the rows, so that the walk can go on into
    // the attributes of Stratovis.
    static const Attribute rows[] = {
        {DT_FILENAME, 1, "FileName", true, true, true, GetRow<&Kamvis::GetFileName>,
         NotifyRow<&Kamvis::SetFileName, "FileName">},
        {DT_BOOL, 1, "UseMesh", true, true, true, GetRow<&Kamvis::GetUseMesh>,
         NotifyRow<&Kamvis::SetUseMesh, "UseMesh">},
    };
    return WalkAttributes(rows, std::size(rows), "Kamvis", object, index, out, className, withBases,
                          &Stratovis::ClassAttributes);
}

bool Kamvis::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

// Enters the walk one class higher than GetAttributeInfo, so FileName and UseMesh are left out.
bool Kamvis::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    return Stratovis::ClassAttributes(this, index, out, className, true);
}

bool Kamvis::GetFileName(void* v)
{
    if (!v)
        return false;
    // The caller's buffer must have room for MaxFileName + 1 bytes; the size here is a limit, not
    // a check of that buffer.
    std::snprintf(static_cast<char*>(v), MaxFileName + 1, "%s", m_FileName.GetString());
    return true;
}

bool Kamvis::SetFileName(void* v)
{
    // Null counts as an empty name. On an initialised object that takes the current level down,
    // because LoadLevelData unloads first and then stops at an empty name.
    const char* value = v ? static_cast<const char*>(v) : "";
    // Must be worked out before Assign overwrites the old name. Case is ignored, so "Hall.lvl"
    // after "hall.lvl" does not reload. While no level is up, even the same name counts as
    // changed, which lets a failed load be tried again.
    const bool changed = !m_bLevelInitialized || strcasecmp(value, m_FileName.GetString()) != 0;
    m_FileName.Assign(value, MaxFileName);
    // Before m_bInitialized is set the name is only stored; AfterLoad then loads the level from
    // it.
    if (changed && m_bInitialized)
        LoadLevelData();
    return true;
}

bool Kamvis::GetUseMesh(void* v)
{
    if (!v)
        return false;
    *static_cast<bool*>(v) = m_bUseMesh;
    return true;
}

bool Kamvis::SetUseMesh(void* v)
{
    if (!v)
        return false;
    // Reads a byte and not a bool: any nonzero value the caller left there becomes true, whereas a
    // bool holding something other than 0 or 1 would be undefined behaviour.
    m_bUseMesh = *static_cast<const std::uint8_t*>(v) != 0;
    return true;
}

int Kamvis::Serialize(IClassStorage* storage)
{
    const bool loading = storage->IsLoading() != 0;
    const int result = SerializeStored(storage, loading);
    // Only a failed load is announced here; a failed save shows in the result alone.
    if (loading && !result)
        RtsMessage(0, "Kamvis::Serialize", "Level '%s': the stored record is damaged or of a newer version.",
                   LevelName());
    return result;
}

// The record is the version, the file name, one byte for UseMesh and then the part of Stratovis.
// Saving and loading share this code, so a change in the order or size of a field changes the
// stored form and calls for a new Version.
int Kamvis::SerializeStored(IClassStorage* storage, bool loading)
{
    return Guarded(
        [&]() -> int
        {
            CSCOVersion version(Version);
            // Loading demands exactly the current version, so older records are refused as well as
            // newer ones. When saving, only the write itself can fail.
            if (!version.Serialize(storage) || (loading && version.GetVersion() != Version))
                return 0;
            // Work is done on copies, so that a record breaking off halfway leaves m_FileName and
            // m_bUseMesh as they were.
            CDynString name(m_FileName);
            std::uint8_t useMesh = m_bUseMesh ? 1 : 0;
            if (!name.Serialize(storage) || !Transfer(storage, loading, &useMesh, 1))
                return 0;
            if (!Stratovis::Serialize(storage))
                return 0;
            if (loading)
            {
                // Reached only after the base class has read its part too. The level itself is not
                // loaded here; that waits for AfterLoad.
                m_FileName.Assign(name.GetString(), MaxFileName);
                m_bUseMesh = useMesh != 0;
            }
            return 1;
        },
        [&]() -> int { return 0; });
}

// ---- interfaces ------------------------------------------------------------------------------

bool Kamvis::QueryInterface(DWORD interfaceId, void** out)
{
    // An object marked as deleted hands out no more interfaces, and the caller's pointer is nulled
    // so that no stale value stays in it.
    if (out && GetDescriptor() && GetDescriptor()->IsDeleted())
    {
        *out = nullptr;
        return false;
    }
    // The casts matter: the result travels as an untyped pointer, so it must already point to the
    // base subobject the caller will convert it back to.
    if (interfaceId == ID_ISCO_IndoorGfx)
        return OfferInterface(static_cast<ISCO_IndoorGfx*>(this), out);
    if (interfaceId == ID_ISCO_AssetInfo)
        return OfferInterface(static_cast<ISCO_AssetInfo*>(this), out);
    return Stratovis::QueryInterface(interfaceId, out);
}

void Kamvis::ReleaseInterface()
{
    Stratovis::ReleaseInterface();
}

// Reloads even when the name is the same, unlike SetFileName. The result tells only whether a path
// was given; a level that fails to load is reported by message in LoadLevelData.
bool Kamvis::LoadLevel(const char* path)
{
    if (!path)
        return false;
    m_FileName.Assign(path, MaxFileName);
    LoadLevelData();
    return true;
}

// Either pointer may be null if the caller wants only one corner.
void Kamvis::GetBoundingBox(_Point3<float>* min, _Point3<float>* max)
{
    if (min)
        *min = {m_Scene.boundsMin[0], m_Scene.boundsMin[1], m_Scene.boundsMin[2]};
    if (max)
        *max = {m_Scene.boundsMax[0], m_Scene.boundsMax[1], m_Scene.boundsMax[2]};
}

// Takes a pointer to a record of m_Scene.animations and recovers its index from the distance to
// the start of the array. Two records' worth of bytes gives index 2.
void Kamvis::ReleaseAnimation(const CAnimationInfo* animation)
{
    long index = -1;
    if (m_Scene.animations && animation)
    {
        // Measured in bytes, so that a pointer into the middle of a record leaves a remainder and
        // is refused instead of being rounded to a neighbour.
        const auto distance = reinterpret_cast<const std::uint8_t*>(animation) -
                              reinterpret_cast<const std::uint8_t*>(m_Scene.animations);
        if (distance >= 0 && distance % long(sizeof(CAnimationInfo)) == 0)
            index = long(distance / long(sizeof(CAnimationInfo)));
    }
    if (index >= 0 && std::size_t(index) < m_CtrlAnims.size() && m_CtrlAnims[index])
    {
        m_CtrlAnims[index]->ReleaseInterface();
        // The empty slot keeps UnloadLevelData from releasing the interface a second time, and
        // makes a repeated call here end in the message below.
        m_CtrlAnims[index] = nullptr;
        return;
    }
    RtsMessage(1, "Kamvis::ReleaseAnimation", "Level '%s': Invalid or empty animation index (%d, valid range [0,%d])",
               LevelName(), int(index), int(m_CtrlAnims.size()));
}

// ---- life cycle ------------------------------------------------------------------------------

void Kamvis::AfterLoad()
{
    LoadLevelData();
    Stratovis::AfterLoad();
}

void Kamvis::OnBeforeDelete()
{
    // The children and the scene are given back here, while the object is still whole; the
    // destructor takes care of the collision data only.
    static_cast<ISCO_LevelGfx*>(this)->UnloadLevelData();
    Stratovis::OnBeforeDelete();
}

// Brings the object back to the state without a level but leaves it usable. LoadLevelData calls it
// before each load and again on each way out after a failure.
void Kamvis::UnloadLevelDataDuringSCOLifetime()
{
    static_cast<ISCO_LevelGfx*>(this)->UnloadLevelData();
    Stratovis::UnloadLevelData();
}

// Objects of this kind belong to no animation or section, hence the index -1. LoadLevelData makes
// the records for rooms and animations itself, with their kind and index. Returns null when memory
// runs out.
Stratovis::CObjectData* Kamvis::CreateObjectData(const Handle& object)
{
    return new (std::nothrow) CIGfxObjectData(object, CIGfxObjectData::Ordinary, -1);
}

// Counterpart of the new in CreateObjectData and LoadLevelData: records must be allocated with
// plain new to be given back here.
void Kamvis::DeleteObjectData(CObjectData* record)
{
    delete record;
}

Handle Kamvis::CreateGroup(const std::string& name)
{
    Handle group;
    g_pRTS->CreateObject(&group, "RtsObject", name.c_str(), m_hSelf);
    return group;
}

// Returns an interface the caller has to release, or null if the object could not be created or
// lacks the interface. The handle is written to created in both cases, so it must be tested
// separately.
RtsObject* Kamvis::CreateChild(const char* className, const std::string& name, const Handle& parent, Handle* created)
{
    Handle h;
    g_pRTS->CreateObject(&h, className, name.c_str(), parent);
    if (created)
        *created = h;
    void* part = nullptr;
    if (h.IsNull() || !h.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return nullptr;
    return static_cast<RtsObject*>(part);
}

// The order matters: file, own interface, prefix, children, materials, collision, registry. A
// failure in the first three steps unloads again and leaves no level; a child that cannot be
// created later just leaves its slot null.
void Kamvis::LoadLevelData()
{
    // Runs before the name is tested, so loading with an empty name is the way to unload.
    UnloadLevelDataDuringSCOLifetime();
    if (m_FileName.IsEmpty())
        return;
    const char* source = "Kamvis::LoadLevelData";
    if (!m_Scene.Create(m_FileName.GetString()))
    {
        RtsMessage(1, source, "%s.LoadLevel(%s) failed\n", LevelName(), m_FileName.GetString());
        UnloadLevelDataDuringSCOLifetime();
        return;
    }
    void* part = nullptr;
    if (!QueryInterface(ID_ISCO_LevelGfx, &part) || !part)
    {
        RtsMessage(2, source, "Can't get my own interface.");
        UnloadLevelDataDuringSCOLifetime();
        return;
    }
    // This reference to the object's own interface is passed on to portals and rooms, and used by
    // AssignMaterials. UnloadLevelData releases it.
    m_pLevelGfx = static_cast<ISCO_LevelGfx*>(part);
    // The names of the groups and children below begin with this prefix, so it must be set before
    // the first of them is created.
    if (!InitPrefix(m_FileName.GetString()))
    {
        RtsMessage(2, source, "Can't get level prefix.");
        UnloadLevelDataDuringSCOLifetime();
        return;
    }
    CreatePortals();
    CreateAnimations();
    CreateSections();
    CreateLightsources();
    CreateShaders();
    AssignMaterials();
    // Must follow CreateAnimations: each animation's collision brush is tied to its entry in
    // m_CtrlAnims.
    InitCollisionData();
    // From now on SetFileName compares names and leaves the level alone if the name has not
    // changed.
    m_bLevelInitialized = true;
    auto add = [this](RtsObject* object, std::uint32_t kind, std::int32_t index)
    {
        if (!object)
            return;
        auto* record = new (std::nothrow) CIGfxObjectData(object->GetHandle(), kind, index);
        // A refused record is not kept by the registry: give it back here.
        if (record && !AddObjectData(record))
            DeleteObjectData(record);
    };
    // The index stored in the record is the position in the scene's own array, since m_AnimObjects
    // and m_Rooms keep null slots instead of closing gaps.
    for (std::size_t i = 0; i < m_AnimObjects.size(); ++i)
        add(m_AnimObjects[i], CIGfxObjectData::Animation, std::int32_t(i));
    for (std::size_t i = 0; i < m_Rooms.size(); ++i)
        add(m_Rooms[i], CIGfxObjectData::Room, std::int32_t(i));
    Stratovis::LoadLevelData();
    g_pRTS->GetFeedback()->OnChildrenChanged(LevelName());
}

void Kamvis::CreatePortals()
{
    const std::string groupName = Prefix() + "Portals";
    const Handle group = CreateGroup(groupName);
    // Sized up front with null, so that portal i of the scene stays at slot i even if earlier ones
    // are skipped or fail.
    m_Portals.assign(m_Scene.portalCount, nullptr);
    for (std::uint32_t i = 0; i < m_Scene.portalCount; ++i)
    {
        const tagIGPPortal& p = m_Scene.portals[i];
        // A portal without a name gets no object; its slot stays null.
        if (p.nameLength <= 0)
            continue;
        const std::string name = Cut(Prefix() + m_Scene.String(p.nameOffset), MaxChildName);
        Handle created;
        g_pRTS->CreateObject(&created, "Durchlass", name.c_str(), group);
        void* portal = nullptr;
        if (created.IsNull() || !created.QueryInterface(ID_ISCO_GfxPortal, &portal) || !portal)
        {
            RtsMessage(2, "Kamvis::LoadLevelData", "Can't create portal interface for portal '%s' in level '%s'",
                       name.c_str(), LevelName());
            continue;
        }
        m_Portals[i] = static_cast<ISCO_GfxPortal*>(portal);
        // The scene's vertices are reinterpreted as points below, which works only while both
        // types have the same size.
        static_assert(sizeof(tagPortalVertex) == sizeof(_Point3<float>));
        m_Portals[i]->SetPortalData(m_pLevelGfx, int(i),
                                    reinterpret_cast<const _Point3<float>*>(m_Scene.portalVertices + p.firstVertex),
                                    int(p.vertexCount));
    }
    g_pRTS->GetFeedback()->OnChildrenChanged(groupName.c_str());
}

// Each animation gets two objects: a player in the group and, below it, the control object that
// the level keeps. Either both are set up or the slots in m_CtrlAnims and m_AnimObjects stay null.
void Kamvis::CreateAnimations()
{
    const std::string prefix = Prefix();
    const std::string groupName = prefix + "Animations";
    const Handle group = CreateGroup(groupName);
    const char* level = LevelName();
    ISCOFeedback* feedback = g_pRTS->GetFeedback();
    m_CtrlAnims.assign(m_Scene.animationCount, nullptr);
    m_AnimObjects.assign(m_Scene.animationCount, nullptr);
    feedback->OpenConsole(level, 64, int(m_Scene.animationCount) + 10);
    feedback->ClearConsole(level);
    feedback->PrintLine(level, "Found animations:");
    for (std::uint32_t i = 0; i < m_Scene.animationCount; ++i)
    {
        const char* n = m_Scene.String(m_Scene.animations[i].nameOffset);
        feedback->ClearConsole(level);
        feedback->PrintLine(level, n);
        Handle play;
        // The words Play and Ctrl tell the pair apart: with prefix "ab_" and animation "door" the
        // names are "ab_Playdoor" and "ab_Ctrldoor".
        g_pRTS->CreateObject(&play, "SCOIGfxPlayAnim", Cut(prefix + "Play" + n, MaxChildName).c_str(), group);
        void* playPart = nullptr;
        if (play.IsNull() || !play.QueryInterface(ID_ISCO_IGfxPlayAnim, &playPart) || !playPart)
        {
            RtsMessage(2, "Kamvis::CreateAnimations", "Can't create SCOIGfxPlayAnim for animation '%s'.", n);
            continue;
        }
        auto* player = static_cast<ISCO_IGfxPlayAnim*>(playPart);
        Handle ctrl;
        RtsObject* object = CreateChild("SCOIGfxCtrlAnim", Cut(prefix + "Ctrl" + n, MaxChildName), play, &ctrl);
        void* ctrlPart = nullptr;
        if (!object || !ctrl.QueryInterface(ID_ISCO_IGfxCtrlAnim, &ctrlPart) || !ctrlPart)
        {
            RtsMessage(2, "Kamvis::CreateAnimations", "Can't create SCOIGfxCtrlAnim for animation '%s'.", n);
            // Whichever references were obtained are given back here, since nothing has been
            // stored in the vectors yet and the unload would not find them.
            if (object)
                object->ReleaseInterface();
            player->ReleaseInterface();
            continue;
        }
        // Two interfaces of the same control object, obtained by separate queries. Both are kept
        // and UnloadLevelData releases each one.
        m_CtrlAnims[i] = static_cast<ISCO_IGfxCtrlAnim*>(ctrlPart);
        m_AnimObjects[i] = object;
        // The control object draws through its render animation base: scene, record and pose.
        if (auto* render = dynamic_cast<SCOIGfxRenderAnim*>(object))
        {
            render->SetCtrlAnim(m_CtrlAnims[i]);
            render->SetIndoorScene(&m_Scene, i);
        }
        m_CtrlAnims[i]->SetAnimationIndex(int(i));
        player->SetCtrlAnim(ctrl.ToSCO());
        // The player was needed only to connect it with its control object; no vector keeps it, so
        // its reference ends here.
        player->ReleaseInterface();
    }
    feedback->OnChildrenChanged(groupName.c_str());
}

void Kamvis::CreateSections()
{
    const std::string prefix = Prefix();
    const std::string groupName = prefix + "Rooms";
    const Handle group = CreateGroup(groupName);
    m_Rooms.assign(m_Scene.sectionCount, nullptr);
    // Counts unnamed sections only and is not a section index: if section 0 has a name and 1 and 2
    // have none, those two become Unnamed0000 and Unnamed0001.
    int unnamed = 0;
    for (std::uint32_t i = 0; i < m_Scene.sectionCount; ++i)
    {
        const tagIGPSection& s = m_Scene.sections[i];
        std::string name;
        if (s.nameLength > 0)
            name = Cut(prefix + m_Scene.String(s.nameOffset), MaxChildName);
        else
        {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%sUnnamed%04d", prefix.c_str(), unnamed++);
            name = Cut(buffer, MaxChildName);
        }
        m_Rooms[i] = CreateChild("SCOIGfxRoom", name, group, nullptr);
        if (!m_Rooms[i])
            continue;
        // The room is bound to its section before its data is loaded below, so that LoadData
        // already knows which part of the scene it is for.
        if (IIndoorRoom* room = RoomOf(i))
            room->SetIndoorScene(m_pLevelGfx, &m_Scene, i);
        void* precache = nullptr;
        if (m_Rooms[i]->QueryInterface(ID_ISCO_PrecacheData, &precache) && precache)
        {
            static_cast<ISCO_PrecacheData*>(precache)->LoadData(1.0f);
            // Only the query's reference is given back; the loaded data stays until
            // UnloadLevelData calls UnloadData.
            static_cast<ISCO_PrecacheData*>(precache)->ReleaseInterface();
        }
    }
    g_pRTS->GetFeedback()->OnChildrenChanged(groupName.c_str());
}

void Kamvis::CreateLightsources()
{
    const std::string prefix = Prefix();
    const std::string groupName = prefix + "Lights";
    const Handle group = CreateGroup(groupName);
    m_Lights.assign(m_Scene.lightCount, nullptr);
    for (std::uint32_t i = 0; i < m_Scene.lightCount; ++i)
    {
        char name[64];
        // The number is the scene index, so light 7 becomes Lightsource0007 and keeps that name
        // from load to load of the same file.
        std::snprintf(name, sizeof name, "%sLightsource%04u", prefix.c_str(), i);
        m_Lights[i] = CreateChild("SCOIGfxLight", name, group, nullptr);
        // The cast of a null pointer yields null, so a light that could not be created is passed
        // over here without a test of its own.
        if (auto* light = dynamic_cast<SCOIGfxLight*>(m_Lights[i]))
            light->SetIndoorScene(&m_Scene, i);
    }
    g_pRTS->GetFeedback()->OnChildrenChanged(groupName.c_str());
}

// The first four shaders of the scene get no object, so slot i stands for shader i + 4. With 10
// shaders there are six objects, and m_Shaders[0] is bound to shader 4.
void Kamvis::CreateShaders()
{
    const std::string prefix = Prefix();
    const std::string groupName = prefix + "Shaders";
    const Handle group = CreateGroup(groupName);
    // Sizes are unsigned: without the comparison, 3 - 4 would wrap to a huge count.
    const std::size_t count = m_Scene.shaders.size() > 4 ? m_Scene.shaders.size() - 4 : 0;
    m_Shaders.assign(count, nullptr);
    for (std::size_t i = 0; i < count; ++i)
    {
        m_Shaders[i] =
            CreateChild("SCOIGfxShader", prefix + "Shader_" + m_Scene.shaders[i + 4]->GetName(), group, nullptr);
        if (auto* shader = dynamic_cast<SCOIGfxShader*>(m_Shaders[i]))
            shader->SetIndoorScene(&m_Scene, std::uint32_t(i + 4));
    }
    g_pRTS->GetFeedback()->OnChildrenChanged(groupName.c_str());
}

void Kamvis::AssignMaterials()
{
    if (!m_Scene.textureRecords || !m_pLevelGfx)
        return;
    // The level loads its data before the level base reads the material list in AfterLoad: the
    // first level of a process would find no material at all.
    LoadMaterialList();
    // textures and textureRecords run parallel. The index stored here is what
    // GetCollTriangleMaterial later returns for a hit on a polygon with this texture.
    for (std::uint32_t i = 0; i < m_Scene.textureCount; ++i)
        m_Scene.textures[i].material =
            m_pLevelGfx->GetMaterialIndex(m_Scene.String(m_Scene.textureRecords[i].materialNameOffset));
}

// Null slots are skipped, and the emptied vector makes a second call harmless.
void Kamvis::ReleaseAll(std::vector<RtsObject*>& objects)
{
    for (RtsObject* object : objects)
        if (object)
            object->ReleaseInterface();
    objects.clear();
}

// Works on a complete level, a half loaded one or none: empty vectors and null slots are passed
// over. The order is children first, then collision, then the scene they refer to, and last the
// object's own interface.
void Kamvis::UnloadLevelData()
{
    // Cleared first, so that setting the same file name afterwards loads the level again.
    m_bLevelInitialized = false;
    // The registry is rebuilt on the next load: its new records are placed into sections at once.
    m_uiLastAssignTime = 0xFFFFFFFFu;
    // Lights and rooms keep pointers into the scene: unbind them before it goes.
    for (RtsObject* object : m_Lights)
        if (auto* light = dynamic_cast<SCOIGfxLight*>(object))
            light->SetIndoorScene(nullptr, 0);
    for (ISCO_GfxPortal* portal : m_Portals)
        if (portal)
            portal->ReleaseInterface();
    m_Portals.clear();
    ReleaseAll(m_Lights);
    // Releases the object references only; the control interfaces of the same animations are held
    // in m_CtrlAnims and are still needed by the loop below.
    ReleaseAll(m_AnimObjects);
    // Rooms and animated pieces hold device textures of the scene's: they give them back first.
    auto unloadData = [](auto* object)
    {
        void* precache = nullptr;
        if (object && object->QueryInterface(ID_ISCO_PrecacheData, &precache) && precache)
        {
            static_cast<ISCO_PrecacheData*>(precache)->UnloadData();
            static_cast<ISCO_PrecacheData*>(precache)->ReleaseInterface();
        }
    };
    for (ISCO_IGfxCtrlAnim* ctrl : m_CtrlAnims)
        if (ctrl)
        {
            unloadData(ctrl);
            ctrl->ReleaseInterface();
        }
    m_CtrlAnims.clear();
    for (RtsObject* room : m_Rooms)
    {
        unloadData(room);
        // Comes after unloadData, since the room has to know its scene while it gives its data
        // back.
        if (auto* bound = dynamic_cast<SCOIGfxRoom*>(room))
            bound->SetIndoorScene(nullptr, nullptr, 0);
    }
    ReleaseAll(m_Rooms);
    // Shaders write into their passes every frame: unbind them before the passes go.
    for (RtsObject* object : m_Shaders)
        if (auto* shader = dynamic_cast<SCOIGfxShader*>(object))
            shader->SetIndoorScene(nullptr, 0);
    ReleaseAll(m_Shaders);
    // The physical objects standing in the level keep their collision objects: they leave the
    // level's scene before it goes, or the collision system would destroy them with it.
    RemoveRegisteredFromCollScn();
    // The collision scene was built over the vertex array of m_Scene, so it must be gone before
    // Destroy frees that array.
    ClearCollisionData();
    m_Scene.Destroy();
    // Null if the load failed before the interface was obtained.
    if (m_pLevelGfx)
    {
        m_pLevelGfx->ReleaseInterface();
        m_pLevelGfx = nullptr;
    }
    Stratovis::UnloadLevelData();
}

// ---- collision -------------------------------------------------------------------------------

namespace
{
// A polygon's fan: (f, f+k+1, f+k+2).
void AddFan(CollSys::CCollScn* scene, std::vector<CollSys::CTriangle>& triangles, std::size_t* next,
            std::vector<std::uint32_t>& map, std::int32_t f, std::uint32_t vertexCount, std::uint32_t position)
{
    // Adding on the left avoids the unsigned wrap that vertexCount - 2 would give for fewer than
    // two vertices. A quad starting at f = 12 yields (12, 13, 14) and (12, 14, 15).
    for (std::uint32_t k = 0; k + 2 < vertexCount; ++k)
    {
        // The caller's counter runs on across polygons, so their fans fill the array without gaps.
        const std::size_t slot = (*next)++;
        triangles[slot] = CollSys::CTriangle{{f, f + std::int32_t(k) + 1, f + std::int32_t(k) + 2}};
        const int index = CollScnAddTriangle(scene, int(slot));
        // The map is indexed by the number the collision scene gave the triangle, which need not
        // equal the slot. A refused triangle leaves no entry.
        if (index >= 0 && std::size_t(index) < map.size())
            map[index] = position;
    }
}
} // namespace

// Static polygons go into one collision scene for the level; each animation gets a brush with a
// scene of its own, placed in the level's. Triangle arrays and maps stay in members as long as the
// scenes exist.
void Kamvis::InitCollisionData()
{
    ClearCollisionData();
    const CIndoorScene& s = m_Scene;
    const char* source = "Kamvis::InitCollisionData";
    // Counted beforehand because array and scene are created at their final size. The filling loop
    // must skip the same polygons as this one. Polygons of 3, 4 and 6 vertices need 1 + 2 + 4 = 7
    // triangles.
    std::size_t triangleCount = 0;
    for (std::uint32_t i = 0; i < s.staticPolygonListCount; ++i)
    {
        const tagIGPPolygon& p = s.polygons[s.polygonList[s.firstStaticPolygonListEntry + i]];
        if (p.vertexCount >= 3)
            triangleCount += p.vertexCount - 2;
        else
            RtsMessage(1, source, "Illegal polygon (%d) in level: only %d vertices.", int(i), int(p.vertexCount));
    }
    std::vector<std::uint32_t> staticMap;
    CollSys::CCollScn* scene = nullptr;
    if (triangleCount > 0 && s.staticVertexCount >= 3)
    {
        // The scene receives a pointer into this array, and AddFan fills it afterwards. It must
        // not be resized while the scene exists.
        m_StaticTriangles.assign(triangleCount, CollSys::CTriangle{});
        // Only the static range of vertices is handed over, with the size of a whole CLVertex2 as
        // the step from one position to the next.
        auto* base = reinterpret_cast<CollSys::CVertex3d*>(const_cast<CLVertex2*>(s.vertices + s.firstStaticVertex));
        scene = NewCollScn(int(s.staticVertexCount), base, sizeof(CLVertex2), int(triangleCount),
                           m_StaticTriangles.data(), sizeof(CollSys::CTriangle), 1, nullptr, 128);
        if (scene)
        {
            CollScnOpen(scene);
            CollScnAddSection(scene, int(triangleCount));
            staticMap.assign(triangleCount, 0);
            std::size_t next = 0;
            for (std::uint32_t i = 0; i < s.staticPolygonListCount; ++i)
            {
                // The map stores this position in polygonList and not the polygon's own index, so
                // readers have to go through the list once more.
                const std::uint32_t position = s.firstStaticPolygonListEntry + i;
                const tagIGPPolygon& p = s.polygons[s.polygonList[position]];
                // Indices must be relative to the range handed over: with firstStaticVertex 100, a
                // polygon starting at vertex 112 gets f = 12.
                if (p.vertexCount >= 3)
                    AddFan(scene, m_StaticTriangles, &next, staticMap,
                           std::int32_t(p.firstVertex - s.firstStaticVertex), p.vertexCount, position);
            }
            CollScnClose(scene);
        }
    }
    if (!scene)
    {
        // A level always has a collision scene: one triangle at the origin stands in.
        staticMap.clear();
        m_StaticTriangles.assign(1, CollSys::CTriangle{{0, 1, 2}});
        std::memset(m_PlaceholderVertices, 0, sizeof m_PlaceholderVertices);
        scene = NewCollScn(3, reinterpret_cast<CollSys::CVertex3d*>(m_PlaceholderVertices), sizeof(CLVertex2), 1,
                           m_StaticTriangles.data(), sizeof(CollSys::CTriangle), 1, nullptr, 128);
        if (!scene)
            return;
        CollScnOpen(scene);
        CollScnAddSection(scene, 1);
        CollScnAddTriangle(scene, 0);
        CollScnClose(scene);
    }
    CollSys::CCollSys* system = g_pRTS->GetCollSys();
    // A handle of -1 marks a scene that no collision system knows; ClearCollisionData chooses its
    // way of freeing the brushes by it.
    m_iCollScnHandle = system ? CollSysAddScn(system, scene) : -1;
    m_pCollScn = scene;
    if (!staticMap.empty())
        m_TriangleMap[m_iCollScnHandle] = std::move(staticMap);

    // Slots stay null for animations without control interface, triangles or brush, and the users
    // of the vector test for that.
    m_AnimBrushes.assign(s.animationCount, nullptr);
    m_BrushTriangles.assign(s.animationCount, {});
    for (std::uint32_t a = 0; a < s.animationCount; ++a)
    {
        if (a >= m_CtrlAnims.size() || !m_CtrlAnims[a])
        {
            RtsMessage(1, "Kamvis::InitCollision",
                       "No animation interface for animation %d. There will be no collision with this animation.",
                       int(a));
            continue;
        }
        const CAnimationInfo& anim = s.animations[a];
        // The vertex total is a plain sum, so the animation's polygons are taken to lie one after
        // another from anim.firstVertex without sharing vertices. A quad and a triangle make 3
        // triangles and 7 vertices.
        std::size_t triangles = 0, vertices = 0;
        for (std::uint32_t k = 0; k < anim.polygonCount; ++k)
        {
            const tagIGPPolygon& p = s.polygons[s.polygonList[anim.firstListEntry + k]];
            if (p.vertexCount >= 3)
            {
                triangles += p.vertexCount - 2;
                vertices += p.vertexCount;
            }
            else
                RtsMessage(1, source, "Illegal polygon (%d) in anim %d: only %d vertices.", int(k), int(a),
                           int(p.vertexCount));
        }
        if (triangles == 0)
            continue;
        std::vector<CollSys::CTriangle>& array = m_BrushTriangles[a];
        array.assign(triangles, CollSys::CTriangle{});
        ISCO_IGfxCtrlAnim* ctrl = m_CtrlAnims[a];
        auto* base = reinterpret_cast<CollSys::CVertex3d*>(const_cast<CLVertex2*>(s.vertices + anim.firstVertex));
        // The control object answers the collision system's queries on behalf of the brush, which
        // is why an animation without one was skipped above.
        CollSys::CCollBrush* brush =
            NewCollBrush(int(vertices), base, sizeof(CLVertex2), int(triangles), array.data(),
                         sizeof(CollSys::CTriangle), 1, static_cast<CollSys::IQueryCollObj*>(ctrl),
                         static_cast<CollSys::IQueryCollScn*>(ctrl), 0.16f, 1.6f, 0.32f, 128, 4);
        if (!brush)
            continue;
        m_AnimBrushes[a] = brush;
        CollSys::CCollScn* brushScene = brush->GetCollScn();
        std::vector<std::uint32_t> map(triangles, 0);
        CollScnOpen(brushScene);
        CollScnAddSection(brushScene, int(triangles));
        std::size_t next = 0;
        for (std::uint32_t k = 0; k < anim.polygonCount; ++k)
        {
            const tagIGPPolygon& p = s.polygons[s.polygonList[anim.firstListEntry + k]];
            // Vertices count from the animation's first one, but the stored position counts from
            // the start of polygonList, as in the static map. One lookup therefore serves both.
            if (p.vertexCount >= 3)
                AddFan(brushScene, array, &next, map, std::int32_t(p.firstVertex - anim.firstVertex), p.vertexCount,
                       anim.firstListEntry + k);
        }
        CollScnClose(brushScene);
        // The sphere encloses the bounding box: centre in the middle, radius half the diagonal.
        // For extents 2, 3 and 6 the diagonal is 7, the radius 3.5 and its square 12.25.
        CollSys::CSphere3d sphere{};
        const float dx = anim.boundsMax[0] - anim.boundsMin[0], dy = anim.boundsMax[1] - anim.boundsMin[1],
                    dz = anim.boundsMax[2] - anim.boundsMin[2];
        sphere.centre = {(anim.boundsMin[0] + anim.boundsMax[0]) / 2, (anim.boundsMin[1] + anim.boundsMax[1]) / 2,
                         (anim.boundsMin[2] + anim.boundsMax[2]) / 2};
        sphere.radius = std::sqrt(dx * dx + dy * dy + dz * dz) / 2;
        sphere.radiusSq = sphere.radius * sphere.radius;
        CollScnAddObj(m_pCollScn, brush, &sphere);
        // Each brush scene has its own key, because triangle numbers are counted per scene and
        // would clash in a common map.
        m_TriangleMap[brushScene->GetHandle()] = std::move(map);
    }
}

// Also serves as the first step of InitCollisionData and may be called with nothing built. The
// containers are emptied last, since scene and brushes refer to their contents.
void Kamvis::ClearCollisionData()
{
    if (m_pCollScn)
    {
        // The global may already be null when the destructor comes here.
        CollSys::CCollSys* system = g_pRTS ? g_pRTS->GetCollSys() : nullptr;
        // A scene removed from the collision system takes the objects in it along, the brushes
        // included. They are deleted one by one only if the scene was not registered.
        if (system && m_iCollScnHandle >= 0)
            CollSysRemoveScn(system, m_iCollScnHandle);
        else
            for (CollSys::CCollBrush* brush : m_AnimBrushes)
                if (brush)
                    DeleteCollBrush(brush);
        DeleteCollScn(m_pCollScn);
        m_pCollScn = nullptr;
    }
    m_iCollScnHandle = -1;
    m_AnimBrushes.clear();
    m_TriangleMap.clear();
    m_StaticTriangles.clear();
    m_BrushTriangles.clear();
}

// Announces on each run that the animated brushes may move; without a level the vector is empty
// and nothing happens.
DWORD Kamvis::Run(DWORD)
{
    for (CollSys::CCollBrush* brush : m_AnimBrushes)
        if (brush)
            CollObjIndicatePendingMovement(brush);
    return 0;
}

// The key is the handle of the scene that was hit, the level's or a brush's. The result is a
// position in polygonList, or -1 for an unknown scene or a triangle outside its map.
int Kamvis::GetPolygonIndexFromCollTriangle(int sceneKey, int triangle) const
{
    const auto it = m_TriangleMap.find(sceneKey);
    if (it == m_TriangleMap.end() || triangle < 0 || std::size_t(triangle) >= it->second.size())
        return -1;
    return int(it->second[triangle]);
}

// Follows triangle, list position, polygon, texture, material. If a triangle maps to position 40
// and polygonList[40] is 17, the texture of polygon 17 decides. A break in the chain, such as a
// polygon without texture, gives -1.
int Kamvis::GetCollTriangleMaterial(int sceneKey, int triangle) const
{
    const int position = GetPolygonIndexFromCollTriangle(sceneKey, triangle);
    if (position < 0 || std::uint32_t(position) >= m_Scene.polygonListCount)
        return -1;
    const std::int32_t texture = m_Scene.polygons[m_Scene.polygonList[position]].texture;
    if (texture < 0 || std::size_t(texture) >= m_Scene.textures.size())
        return -1;
    return m_Scene.textures[texture].material;
}

long ExportCollData(const char*, char*)
{
    return -5;
}

// ---- asset report ----------------------------------------------------------------------------

namespace
{
// The record lives only for the duration of the call, so a callback must copy what it wants to
// keep.
void Report(AssetInfoCallback callback, DWORD kind, DWORD flag, const std::string& text)
{
    tagASSETINFO info{};
    info.dwKind = kind;
    info.dwFlag = flag;
    // Longer texts are cut to the record.
    std::snprintf(info.szName, sizeof info.szName, "%s", text.c_str());
    callback(info);
}
// Used by GetAssetInfoRec when an object's answer matters but its records do not.
void Ignore(const tagASSETINFO&) {}
} // namespace

// The callback receives a nested sequence: kinds 1 and 2 open and close the level, 3 and 4 a room,
// and kind 6 carries a file. Objects found outside the registry follow after the last room.
bool Kamvis::GetAssetInfo(AssetInfoCallback callback)
{
    if (m_FileName.IsEmpty() || !callback)
        return false;
    const std::string prefix = Prefix();
    Report(callback, 1, 0, prefix);
    Report(callback, 6, 0, m_FileName.GetString());
    for (std::uint32_t i = 0; i < m_Scene.textures.size(); ++i)
        Report(callback, 6, i >= m_Scene.surfaceTextureCount ? 1 : 0,
               m_Scene.folder + (m_Scene.textures[i].name ? m_Scene.textures[i].name : ""));
    // Every registered object is placed into its sections, so that each is reported under its room.
    AssignObjects();
    for (std::uint32_t i = 0; i < m_Rooms.size(); ++i)
    {
        if (!m_Rooms[i])
            continue;
        const std::string room = m_Rooms[i]->GetName() ? m_Rooms[i]->GetName() : "";
        Report(callback, 3, 0, room);
        for (auto& [key, base] : m_Registry)
        {
            auto* record = static_cast<CIGfxObjectData*>(base);
            // An object may stand in several sections; only the first counts, so it appears under
            // one room. The test for an empty list must come before sections[0]. Records of rooms
            // and animations are passed over.
            if (record->kind != CIGfxObjectData::Ordinary || record->sections.empty() || record->sections[0] != i)
                continue;
            void* part = nullptr;
            Handle h = record->GetHandle();
            if (h.QueryInterface(ID_ISCO_AssetInfo, &part) && part)
            {
                static_cast<ISCO_AssetInfo*>(part)->GetAssetInfo(callback);
                static_cast<ISCO_AssetInfo*>(part)->ReleaseInterface();
            }
        }
        Report(callback, 4, 0, room);
    }
    GetAssetInfoRec(m_hSelf, callback);
    Report(callback, 2, 0, prefix);
    return true;
}

// Walks the tree below an object for assets that the rooms did not list. A null handle or an
// object without children ends the walk successfully.
bool Kamvis::GetAssetInfoRec(const Handle& object, AssetInfoCallback callback)
{
    if (object.IsNull())
        return true;
    const int count = object.GetChildCount();
    if (count <= 0)
        return true;
    std::vector<CGUID> children(static_cast<std::size_t>(count));
    const int n = object.GetChildren(children.data(), count);
    // Bounded both by what GetChildren delivered and by the size of the array, in case the two
    // calls disagree.
    for (int i = 0; i < n && i < count; ++i)
    {
        const Handle child(children[i]);
        // Follows only true parent links and does not enter the level again, which would report it
        // within itself.
        if (child == m_hSelf || child.GetParent() != object)
            continue;
        // No pointer is asked for: the query serves only as a test, so there is nothing to
        // release.
        if (!child.QueryInterface(ID_ISCO_SCOContainer, nullptr))
            continue;
        const bool registered = m_Registry.count(child.ToSCO()) != 0;
        void* part = nullptr;
        bool result = false;
        if (child.QueryInterface(ID_ISCO_AssetInfo, &part) && part)
        {
            // Registered objects belong to the report by rooms, so their records are swallowed
            // here. They are still asked, because the answer decides whether to go on below them.
            result = static_cast<ISCO_AssetInfo*>(part)->GetAssetInfo(registered ? &Ignore : callback);
            static_cast<ISCO_AssetInfo*>(part)->ReleaseInterface();
        }
        // An object that reports for itself is taken to have covered what lies below it.
        if (result)
            continue;
        if (child.GetChildCount() > 0 && !GetAssetInfoRec(child, callback))
            return false;
    }
    return true;
}

// ---- the factory -----------------------------------------------------------------------------

KamvisFactory::KamvisFactory() : RtsObjectFactory("Kamvis") {}

int KamvisFactory::Serialize(IClassStorage* storage)
{
    // The factory's own stored record has version 1, counted separately from Kamvis::Version.
    CSCOVersion version(1);
    return version.Serialize(storage) ? 1 : 0;
}

// Returns null when memory runs out, instead of throwing.
RtsObject* KamvisFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return new (std::nothrow) Kamvis(objectGUID, classGUID, descriptor);
}

_GUID KamvisFactory::GetClassGUID()
{
    return CLSID_Kamvis;
}

// The same number that SerializeStored writes and demands on loading.
CSCOVersion KamvisFactory::GetSCOVersion()
{
    return CSCOVersion(Kamvis::Version);
}

// Groups are asked for by rising index; null from index 1 on ends the list.
const char* KamvisFactory::GetSCOGroup(DWORD i)
{
    static const char* const groups[] = {"Level", nullptr};
    return i < 1 ? groups[i] : nullptr;
}
