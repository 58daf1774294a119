/*
 * Draws the opaque polygons of one section of an indoor scene and links that section to another
 * level through a handle. SetIndoorScene prepares the section's textures and shader batches. One
 * of the visibility functions must then run before Render in each frame: it claims polygons
 * through a flag the whole scene shares, so that a polygon listed in several sections is drawn by
 * the first room to claim it. The flags are set here but not cleared, so they have to be reset
 * between frames. Drawing before and after the indoor level is passed on to the connected object,
 * with m_bRenderingOwnLevel stopping the two sides from calling each other endlessly.
 */
#include "SCOIGfxRoom.h"

#include "ISCO_IndoorGfx.h"
#include "Shader.h"

#include <Attribute.h>
#include <IClassStorage.h>
#include <IRTS.h>
#include <Pixelwerk.h>
#include <RtsMessage.h>
#include <SCOVersion.h>
#include <ScriptTypes.h>
#include <StoredField.h>

#include <algorithm>
#include <iterator>
#include <new>

namespace
{
constexpr int Outside = 2; // CRECamera::TestSphere: wholly behind a frustum plane

// The connection is not reported to the feedback channel; the sound environment is.
std::uint32_t CullMode(const CRECamera& camera)
{
    return camera.bCullClockwise ? 1u : 2u;
}
} // namespace

SCOIGfxRoom::SCOIGfxRoom(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor)
{
}

SCOIGfxRoom::~SCOIGfxRoom() = default;

// ---- attributes ------------------------------------------------------------------------------

bool SCOIGfxRoom::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // The names given to NotifyRow and to the row itself belong together and have to be changed
    // together.
    static const Attribute rows[] = {
        {DT_SCO, 1, "IndoorInOutdoor", true, true, true, GetRow<&SCOIGfxRoom::GetIndoorInOutdoor>,
         SetRow<&SCOIGfxRoom::SetIndoorInOutdoor>},
        {static_cast<DATATYPEID>(DT_SOUNDENVIRONMENT), 1, "eSoundEnvironment", true, true, true,
         GetRow<&SCOIGfxRoom::GeteSoundEnvironment>,
         NotifyRow<&SCOIGfxRoom::SeteSoundEnvironment, "eSoundEnvironment">},
    };
    return WalkAttributes(rows, std::size(rows), "SCOIGfxRoom", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool SCOIGfxRoom::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool SCOIGfxRoom::GetIndoorInOutdoor(void* v)
{
    const tagSCO reference = m_hIndoorInOutdoor.ToSCO();
    return CopyAttributeOut(v, &reference, sizeof reference);
}

bool SCOIGfxRoom::SetIndoorInOutdoor(void* v)
{
    tagSCO reference{};
    if (!CopyAttributeIn(&reference, v, sizeof reference))
        return false;
    // The reference is stored without looking the object up. Whether it exists and what it offers
    // is asked anew at each drawing, so it may be set before the other object is there.
    m_hIndoorInOutdoor = Handle(static_cast<const _GUID&>(reference));
    return true;
}

bool SCOIGfxRoom::GeteSoundEnvironment(void* v)
{
    // Goes through a 32-bit integer so that the size of the attribute does not depend on how the
    // enumeration is stored.
    const std::int32_t value = m_SoundEnvironment;
    return CopyAttributeOut(v, &value, sizeof value);
}

bool SCOIGfxRoom::SeteSoundEnvironment(void* v)
{
    std::int32_t value = 0;
    if (!CopyAttributeIn(&value, v, sizeof value))
        return false;
    // The number is taken over without a range check.
    m_SoundEnvironment = static_cast<eSOUNDENVIRONMENT>(value);
    return true;
}

// ---- interfaces ------------------------------------------------------------------------------

bool SCOIGfxRoom::QueryInterface(DWORD interfaceId, void** out)
{
    // The casts pick the matching base class while the type is still known; a void* made from the
    // object itself could point to the wrong part of it.
    switch (interfaceId)
    {
    case ID_ISCO_PrecacheData:
        return OfferInterface(static_cast<ISCO_PrecacheData*>(this), out);
    case ID_ISCO_PrepareFiles:
        return OfferInterface(static_cast<ISCO_PrepareFiles*>(this), out);
    case ID_ISCO_LevelConnection:
        return OfferInterface(static_cast<ISCO_LevelConnection*>(this), out);
    default:
        return RtsObject::QueryInterface(interfaceId, out);
    }
}

void SCOIGfxRoom::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

// ---- binding ---------------------------------------------------------------------------------

void SCOIGfxRoom::AddTexture(std::int32_t texture)
{
    // Negative means no texture. Zero is accepted here, so callers that treat lightmap 0 as none
    // have to filter it themselves.
    if (texture < 0)
        return;
    const std::uint32_t t = std::uint32_t(texture);
    // A texture used by many polygons is entered once, which keeps LoadTexture and ReleaseTexture
    // in balance.
    if (std::find(m_Textures.begin(), m_Textures.end(), t) == m_Textures.end())
        m_Textures.push_back(t);
}

void SCOIGfxRoom::SetIndoorScene(ISCO_LevelGfx* level, CIndoorScene* scene, std::uint32_t section)
{
    // Textures loaded from an earlier binding go back first: the list is rebuilt below.
    if (m_pScene && m_uiLoadedTextures)
        UnloadData();
    m_uiLoadedTextures = 0;
    m_pPolygons = nullptr;
    m_Visible.clear();
    m_Tested.clear();
    m_Textures.clear();
    m_Batches.clear();
    m_pLevel = nullptr;
    m_pScene = nullptr;
    m_uiSection = 0;
    // Everything is already reset at this point, so a refused scene leaves the room unbound. The
    // last test matters to Claim, which indexes polygonStates by polygon number without checking.
    if (!scene || section >= scene->sectionCount || scene->polygonStates.size() < scene->polygonCount)
        return;
    m_pLevel = level;
    m_pScene = scene;
    m_uiSection = section;
    const tagIGPSection& s = scene->sections[section];
    // Points into the scene's own list, which must stay in place while the room is bound.
    // FindInSlice further needs the entries of this slice in ascending order.
    m_pPolygons = scene->sectionPolygonList + s.firstPolygonEntry;
    // Until a visibility function has run, all polygons of the section count as visible.
    m_Visible.assign(s.polygonCount, 1);
    m_Tested.assign(s.polygonCount, 1);

    for (std::uint32_t k = 0; k < s.polygonCount; ++k)
    {
        const tagIGPPolygon& p = scene->polygons[m_pPolygons[k]];
        AddTexture(p.texture);
        if (p.lightmap > 0)
            AddTexture(p.lightmap);
        for (std::uint32_t l = 0; l < p.layerCount; ++l)
            if (scene->layers[p.firstLayer + l].lightmap > 0)
                AddTexture(scene->layers[p.firstLayer + l].lightmap);
    }

    // Transparent polygons are drawn by the level's sorted pass, not here.
    auto shaderOf = [this](std::uint32_t k) { return m_pScene->polygonStates[m_pPolygons[k]].shader; };
    // Shaders 2, 2, T, 2, 7 with T transparent give three batches: two polygons at 0, one at 3 and
    // one at 4. A shader number beyond the table is passed over like a transparent one.
    for (std::uint32_t k = 0; k < s.polygonCount;)
    {
        const std::uint32_t shader = shaderOf(k);
        if (shader >= scene->shaders.size() || scene->shaders[shader]->IsTransparent())
        {
            ++k;
            continue;
        }
        // Batches are not merged across a gap, since Render hands each on as a start and a count
        // within the polygon list and the flags.
        std::uint32_t end = k + 1;
        while (end < s.polygonCount && shaderOf(end) == shader)
            ++end;
        m_Batches.push_back({k, end - k, shader});
        k = end;
    }
}

// ---- visibility ------------------------------------------------------------------------------

void SCOIGfxRoom::Claim(std::uint32_t k)
{
    tagPolygonState& state = m_pScene->polygonStates[m_pPolygons[k]];
    // The shared flag must be read before it is set. The first claim in a frame makes the polygon
    // visible here; a second one, even by the same room, finds it taken and hides it.
    m_Visible[k] = state.drawn ? 0 : 1;
    state.drawn = true;
}

void SCOIGfxRoom::UpdateVisibility(const CRECamera&)
{
    if (!m_pScene)
        return;
    // The whole section is claimed without a test against the camera.
    for (std::uint32_t k = 0; k < m_Visible.size(); ++k)
        Claim(k);
}

// Binary search that begins at a guess instead of the middle. Group lists tend to run in the
// slice's order, so the guess is left one past the last probe. In 4, 7, 9, 12 with hint 1, the
// search for 9 probes 7, 12 and 9 and leaves hint 3, where a following search for 12 hits at once.
// Returns the position in the slice, or -1.
std::int32_t SCOIGfxRoom::FindInSlice(std::uint32_t polygon, std::uint32_t* hint) const
{
    const std::uint32_t n = std::uint32_t(m_Visible.size());
    // An empty slice has to leave here, as n - 1 would wrap round to a huge number.
    if (n == 0)
        return -1;
    std::uint32_t low = 0, high = n - 1;
    // The hint may lie beyond the slice, for instance after a hit on its last entry.
    std::uint32_t probe = std::min(*hint, high);
    for (;;)
    {
        *hint = probe + 1;
        const std::uint32_t value = m_pPolygons[probe];
        if (value == polygon)
            return std::int32_t(probe);
        if (value < polygon)
        {
            if (probe == high)
                return -1;
            low = probe + 1;
        }
        else
        {
            // Tested before the subtraction, so that high cannot fall below zero and wrap when the
            // probe is at entry 0.
            if (probe == low)
                return -1;
            high = probe - 1;
        }
        probe = low + (high - low + 1) / 2; // the middle, rounded up
    }
}

void SCOIGfxRoom::UpdateVisibility_NoPortal(const CRECamera& camera)
{
    if (!m_pScene)
        return;
    const CIndoorScene& scene = *m_pScene;
    const tagIGPSection& s = scene.sections[m_uiSection];
    // The marks hold for one call. They are needed because a second Claim of the same polygon
    // would hide it again.
    std::fill(m_Tested.begin(), m_Tested.end(), 0);
    const std::uint32_t n = std::uint32_t(m_Visible.size());
    // Starts the first search just past the middle: 8 polygons give 5. The hint is then carried on
    // from group to group. For very short slices it exceeds the end, which FindInSlice corrects.
    std::uint32_t hint = (n + 1) / 2 + 1;
    for (std::uint32_t i = 0; i < s.groupCount; ++i)
    {
        const tagIGPGroup& group = scene.groups[scene.groupList[s.firstGroupEntry + i]];
        const _Point3<float> centre(group.centre[0], group.centre[1], group.centre[2]);
        if (group.polygonCount == 0 || camera.TestSphere(centre, group.radius) == Outside)
            continue;
        for (std::uint32_t j = 0; j < group.polygonCount; ++j)
        {
            // A group may contain polygons that are not in this section's slice; for these the
            // search returns -1 and they are left out.
            const std::int32_t k = FindInSlice(scene.polygonList[group.firstListEntry + j], &hint);
            // A polygon that two groups of the section share is claimed once, by the first.
            if (k < 0 || m_Tested[k])
                continue;
            Claim(std::uint32_t(k));
            m_Tested[k] = 1;
        }
    }
    for (std::uint32_t k = 0; k < n; ++k)
        if (!m_Tested[k])
            Claim(k);
}

// ---- drawing ---------------------------------------------------------------------------------

void SCOIGfxRoom::Render(const CRECamera& camera, bool useMesh)
{
    if (!m_pScene || !RE)
        return;
    // Loads what no earlier LoadData call has brought in, so that the shaders find their textures.
    if (m_uiLoadedTextures < m_Textures.size())
        LoadData(1.0f);
    RE->SetViewport(camera);
    RE->SetCameraProjection(camera, 0.0f);
    RE->SetCameraTransform(camera);
    RE->SetCullMode(CullMode(camera));
    // Polygon list and flags are advanced by the same offset, since both are indexed by position
    // in the slice. The flags are those of the last visibility call; drawing does not reset them.
    for (const tagBatch& b : m_Batches)
        m_pScene->shaders[b.shader]->Render(m_pPolygons + b.first, m_Visible.data() + b.first, b.count, useMesh);
}

CRECamera SCOIGfxRoom::ConnectionView(const CRECamera& camera, RtsObject* object) const
{
    // The connected level's coordinates seen from the indoor level's space.
    CREMatrix frame(*object->GetPos()), inverse;
    // A rigid inverse is enough for a position made of rotation and translation, and wrong for one
    // with scaling. For an unrotated object at (10,0,0) it moves by (-10,0,0).
    inverse.SetRigidInverse(frame);
    CRECamera view = camera;
    view.ApplyTransform(CRETransform(inverse));
    return view;
}

void SCOIGfxRoom::RenderBeforeIndoor(const CRECamera& camera)
{
    // The connected level may be what is drawing this level through RenderOwnLevel. Without this
    // return the two would go on drawing each other without end.
    if (m_bRenderingOwnLevel)
        return;
    void* part = nullptr;
    // A level connection is preferred, and a plain level is tried further down if there is none.
    // Each interface obtained is released again on the same path.
    if (m_hIndoorInOutdoor.QueryInterface(ID_ISCO_LevelConnection, &part) && part)
    {
        auto* connection = static_cast<ISCO_LevelConnection*>(part);
        void* base = nullptr;
        if (m_hIndoorInOutdoor.QueryInterface(ID_ISCO_RtsObject, &base) && base)
        {
            // The void* came from an ISCO_RtsObject request, so it must first be turned back into
            // that type; casting it straight to RtsObject could give a wrong address.
            auto* object = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(base));
            CRECamera view = ConnectionView(camera, object);
            connection->RenderOwnLevelBeforeIndoor(view, _CCoordSystem<float>());
            object->ReleaseInterface();
        }
        connection->ReleaseInterface();
        // Leaves even if the object's position could not be had, so a connection is not drawn as a
        // plain level as well.
        return;
    }
    if (!m_hIndoorInOutdoor.QueryInterface(ID_ISCO_LevelGfx, &part) || !part)
        return;
    auto* level = static_cast<ISCO_LevelGfx*>(part);
    // The level gets a camera of its own to work with, as the caller's is const.
    CRECamera copy = camera;
    level->RenderBeforeLevel(copy);
    level->ReleaseInterface();
}

void SCOIGfxRoom::RenderAfterIndoor(const CRECamera& camera, const _CCoordSystem<float>& frame)
{
    if (m_bRenderingOwnLevel)
        return;
    void* part = nullptr;
    // Unlike the step before the indoor level, this has no fallback: a plain level gets no second
    // call.
    if (!m_hIndoorInOutdoor.QueryInterface(ID_ISCO_LevelConnection, &part) || !part)
        return;
    auto* connection = static_cast<ISCO_LevelConnection*>(part);
    void* base = nullptr;
    if (m_hIndoorInOutdoor.QueryInterface(ID_ISCO_RtsObject, &base) && base)
    {
        auto* object = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(base));
        CRECamera view = ConnectionView(camera, object);
        connection->RenderOwnLevelAfterIndoor(view, frame);
        object->ReleaseInterface();
    }
    connection->ReleaseInterface();
}

// ---- the level connection --------------------------------------------------------------------

void SCOIGfxRoom::GetOwnLevelBoundingBox(_Point3<float>* min, _Point3<float>* max)
{
    // The zero box is the answer when the room has no level or the level offers no indoor
    // interface.
    if (min)
        *min = _Point3<float>(0, 0, 0);
    if (max)
        *max = _Point3<float>(0, 0, 0);
    void* part = nullptr;
    if (!m_pLevel || !m_pLevel->QueryInterface(ID_ISCO_IndoorGfx, &part) || !part)
        return;
    auto* indoor = static_cast<ISCO_IndoorGfx*>(part);
    indoor->GetBoundingBox(min, max);
    indoor->ReleaseInterface();
}

void SCOIGfxRoom::RenderOwnLevelBeforeIndoor(CRECamera&, const _CCoordSystem<float>&) {}

void SCOIGfxRoom::RenderOwnLevel(CRECamera& camera)
{
    if (!m_pLevel)
        return;
    // Set just for the duration of the call: it makes RenderBeforeIndoor and RenderAfterIndoor of
    // this room return at once while the level is drawn for the other side.
    m_bRenderingOwnLevel = true;
    m_pLevel->Render(camera);
    m_bRenderingOwnLevel = false;
}

void SCOIGfxRoom::RenderOwnLevelAfterIndoor(CRECamera&, const _CCoordSystem<float>&) {}

void SCOIGfxRoom::ExchangeHandles(tagSCO connection)
{
    // Takes over the given handle but passes none back; the other side has to be told about this
    // room separately.
    m_hIndoorInOutdoor = Handle(static_cast<const _GUID&>(connection));
}

// ---- textures --------------------------------------------------------------------------------

float SCOIGfxRoom::NeededTime()
{
    // The loaded count does not exceed the size of the list, so the unsigned difference cannot
    // wrap.
    return float(m_Textures.size() - m_uiLoadedTextures) * TextureLoadTime;
}

void SCOIGfxRoom::LoadData(float fraction)
{
    if (!m_pScene)
        return;
    // Written as a negation so that NaN, which fails every comparison, also ends up as 0.
    if (!(fraction > 0))
        fraction = 0;
    if (fraction > 1)
        fraction = 1;
    const std::uint32_t remaining = std::uint32_t(m_Textures.size()) - m_uiLoadedTextures;
    // The fraction refers to the textures still to be loaded: with 1 of 9 loaded, 0.25 adds 2 and
    // the target is 3. Rounding down means that repeated small fractions may stop short of the
    // end, while 1 finishes the list.
    const std::uint32_t target = m_uiLoadedTextures + std::uint32_t(float(remaining) * fraction);
    for (; m_uiLoadedTextures < target; ++m_uiLoadedTextures)
        m_pScene->LoadTexture(m_Textures[m_uiLoadedTextures]);
}

void SCOIGfxRoom::UnloadData()
{
    // Just the front part of the list has been loaded. Releasing by position works as long as the
    // list is unchanged since loading, which is why SetIndoorScene unloads before clearing it.
    if (m_pScene)
        for (std::uint32_t i = 0; i < m_uiLoadedTextures; ++i)
            m_pScene->ReleaseTexture(m_Textures[i]);
    m_uiLoadedTextures = 0;
}

void SCOIGfxRoom::PrepareFiles(int priority)
{
    // Covers the whole list, loaded or not, and leaves the loaded count alone; ReleaseFiles is the
    // counterpart.
    if (m_pScene)
        for (std::uint32_t texture : m_Textures)
            m_pScene->PrepareTexture(texture, priority);
}

void SCOIGfxRoom::ReleaseFiles()
{
    if (m_pScene)
        for (std::uint32_t texture : m_Textures)
            m_pScene->CloseTextureFile(texture);
}

// ---- stored form -----------------------------------------------------------------------------

int SCOIGfxRoom::Serialize(IClassStorage* storage)
{
    const bool loading = storage->IsLoading() != 0;
    const int result = Guarded(
        [&]
        {
            if (loading)
                return LoadStored(storage);
            CSCOVersion version(Version);
            // Saved from copies, in the order LoadStored reads: version, connection, sound
            // environment, base class. The chain stops at the first failure.
            Handle connection = m_hIndoorInOutdoor;
            std::int32_t sound = m_SoundEnvironment;
            return version.Serialize(storage) && connection.Serialize(storage) && Transfer(storage, false, &sound, 4) &&
                           RtsObject::Serialize(storage)
                       ? 1
                       : 0;
        },
        [] { return 0; });
    if (loading && !result)
        RtsMessage(0, "SCOIGfxRoom::Serialize", "'%s': the stored record is damaged or of a newer version.",
                   GetName() ? GetName() : "unknown");
    return result;
}

// Read aside first: a damaged record leaves the room as it was.
int SCOIGfxRoom::LoadStored(IClassStorage* s)
{
    CSCOVersion version(Version);
    // Older records are refused too, because a single layout is known here.
    if (!version.Serialize(s) || version.GetVersion() != Version)
        return 0;
    Handle connection;
    std::int32_t sound = 0;
    if (!connection.Serialize(s) || !Transfer(s, true, &sound, 4) || !RtsObject::Serialize(s))
        return 0;
    // Reached after the base class has also been read. The handle is not looked up yet, and the
    // binding to the scene is left as it is.
    m_hIndoorInOutdoor = connection;
    m_SoundEnvironment = static_cast<eSOUNDENVIRONMENT>(sound);
    return 1;
}

// ---- the factory -----------------------------------------------------------------------------

SCOIGfxRoomFactory::SCOIGfxRoomFactory() : RtsObjectFactory("SCOIGfxRoom") {}

int SCOIGfxRoomFactory::Serialize(IClassStorage* storage)
{
    // A version for the factory's own record, unrelated to that of the rooms.
    CSCOVersion version(1);
    return version.Serialize(storage) ? 1 : 0;
}

RtsObject* SCOIGfxRoomFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Gives null instead of an exception when memory runs out, so the caller has to check.
    return new (std::nothrow) SCOIGfxRoom(objectGUID, classGUID, descriptor);
}

_GUID SCOIGfxRoomFactory::GetClassGUID()
{
    return CLSID_SCOIGfxRoom;
}

CSCOVersion SCOIGfxRoomFactory::GetSCOVersion()
{
    return CSCOVersion(SCOIGfxRoom::Version);
}

const char* SCOIGfxRoomFactory::GetSCOGroup(DWORD)
{
    return nullptr;
}
