/*
 * Draws the polygons of one animation of an indoor scene in the frame its control animation
 * supplies, and manages the textures they need. SetIndoorScene does the sorting out once: it
 * collects the distinct textures, groups neighbouring polygons of one shader into batches and
 * lists transparent polygons singly, so that drawing just walks these lists. The lists refer into
 * the scene's loaded image, which is why loading and drawing ask Bound first. m_uiLoadedTextures
 * divides the texture list into a loaded front part and a rest; LoadData moves that border forward
 * and UnloadData sets it back to zero.
 */
#include "SCOIGfxRenderAnim.h"

#include "Shader.h"

#include <IClassStorage.h>
#include <IRTS.h>
#include <ISCO_IGfxCtrlAnim.h>
#include <Pixelwerk.h>
#include <RtsMessage.h>
#include <SCOVersion.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// An estimate for NeededTime, not a measurement: 12 textures still to load are reported as 120.
constexpr float MillisecondsPerTexture = 10.0f;
constexpr std::uint32_t CullClockwise = 1, CullCounterClockwise = 2;
} // namespace

SCOIGfxRenderAnim::SCOIGfxRenderAnim(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor)
{
}

SCOIGfxRenderAnim::SCOIGfxRenderAnim(const SCOIGfxRenderAnim& other) = default;
SCOIGfxRenderAnim& SCOIGfxRenderAnim::operator=(const SCOIGfxRenderAnim& other) = default;
SCOIGfxRenderAnim::~SCOIGfxRenderAnim() = default;

bool SCOIGfxRenderAnim::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // The class has no attributes of its own, hence the empty table; just the base class's
    // attributes are left to walk.
    return WalkAttributes(nullptr, 0, "SCOIGfxRenderAnim", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool SCOIGfxRenderAnim::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool SCOIGfxRenderAnim::QueryInterface(DWORD interfaceId, void** out)
{
    // Each cast selects the right base class before the pointer becomes a void*. A bounding box
    // request gets the same pointer as a draw request, so the drawing interface has to begin with
    // the bounding box functions.
    switch (interfaceId)
    {
    case ID_ISCO_DrawSelf3D:
    case ID_ISCO_BoundingBox:
        return OfferInterface(static_cast<ISCO_DrawSelf3D*>(this), out);
    case ID_ISCO_PrecacheData:
        return OfferInterface(static_cast<ISCO_PrecacheData*>(this), out);
    case ID_ISCO_PrepareFiles:
        return OfferInterface(static_cast<ISCO_PrepareFiles*>(this), out);
    default:
        return RtsObject::QueryInterface(interfaceId, out);
    }
}

void SCOIGfxRenderAnim::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

int SCOIGfxRenderAnim::Serialize(IClassStorage* storage)
{
    const bool loading = storage->IsLoading() != 0;
    const int result = Guarded(
        [&]
        {
            CSCOVersion version(Version);
            // Loading accepts exactly the current version. The record holds nothing of the scene
            // binding, which has to be made again through SetIndoorScene.
            if (version.Serialize(storage) && (!loading || version.GetVersion() == Version))
                return RtsObject::Serialize(storage);
            return 0;
        },
        [] { return 0; });
    if (loading && !result)
    {
        const char* name = GetName();
        RtsMessage(0, "SCOIGfxRenderAnim::Serialize", "'%s': the stored record is damaged or of another version.",
                   name ? name : "");
    }
    return result;
}

// ---- binding ---------------------------------------------------------------------------------

void SCOIGfxRenderAnim::Clear()
{
    // Does not look into the old scene, so it also works when that scene has already been
    // unloaded.
    m_pScene = nullptr;
    m_pBoundImage = nullptr;
    m_uiAnimation = 0;
    m_pPolygons = nullptr;
    m_Visible.clear();
    m_Textures.clear();
    m_Batches.clear();
    m_Transparent.clear();
    m_Centre = {0, 0, 0};
    m_fRadius = 0;
    m_uiLoadedTextures = 0;
}

bool SCOIGfxRenderAnim::Bound() const
{
    // m_pPolygons points into the image that was loaded at binding time. If the scene has since
    // loaded another image, the comparison fails and the object does nothing until SetIndoorScene
    // is called again.
    return m_pScene && m_pScene->IsLoaded() && m_pScene->image == m_pBoundImage;
}

void SCOIGfxRenderAnim::SetIndoorScene(CIndoorScene* scene, std::uint32_t animation)
{
    Clear();
    // A bad scene or animation number leaves the object cleared, not bound to its former
    // animation.
    if (!scene || !scene->IsLoaded() || animation >= scene->animationCount)
        return;
    const CAnimationInfo& a = scene->animations[animation];
    m_pScene = scene;
    m_pBoundImage = scene->image;
    m_uiAnimation = animation;
    m_pPolygons = scene->polygonList + a.firstListEntry;
    m_Visible.assign(a.polygonCount, 1);

    const _Point3<float> lo(a.boundsMin[0], a.boundsMin[1], a.boundsMin[2]);
    const _Point3<float> hi(a.boundsMax[0], a.boundsMax[1], a.boundsMax[2]);
    // The sphere encloses the box: its radius is half the diagonal. A box from (0,0,0) to (2,4,4)
    // gives the centre (1,2,2) and the radius 3.
    m_Centre = (lo + hi) * 0.5f;
    const _Point3<float> d = m_Centre - lo;
    m_fRadius = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);

    // Indices that name no texture (negative, or lightmap 0) are not textures to load.
    auto add = [this, scene](std::int32_t texture, bool lightmap)
    {
        if (texture < (lightmap ? 1 : 0) || std::uint32_t(texture) >= scene->textureCount)
            return;
        // Each texture is listed once, however many polygons share it, so that one load is matched
        // by one release.
        if (std::find(m_Textures.begin(), m_Textures.end(), std::uint32_t(texture)) == m_Textures.end())
            m_Textures.push_back(std::uint32_t(texture));
    };
    for (std::uint32_t k = 0; k < a.polygonCount; ++k)
    {
        const tagIGPPolygon& p = scene->polygons[m_pPolygons[k]];
        add(p.texture, false);
        add(p.lightmap, true);
        for (std::uint32_t l = 0; l < p.layerCount; ++l)
            add(scene->layers[p.firstLayer + l].lightmap, true);
    }

    // k is a position in this animation's list; m_pPolygons turns it into the scene's polygon
    // number.
    auto shaderOf = [this, scene](std::uint32_t k) { return scene->polygonStates[m_pPolygons[k]].shader; };
    // Both branches advance k themselves. With shaders 3, 3, 5, 3 and 5 transparent, the result is
    // the batch of two at 0, a transparent entry at 2 and a batch of one at 3.
    for (std::uint32_t k = 0; k < a.polygonCount;)
    {
        const std::uint32_t shader = shaderOf(k);
        if (shader < scene->shaders.size() && scene->shaders[shader]->IsTransparent())
        {
            const tagIGPPolygon& p = scene->polygons[m_pPolygons[k]];
            // Adds up the corners to get their mean: (0,0,0), (3,0,0) and (0,3,0) give (1,1,0).
            // The point stays in the animation's own space; a polygon without vertices keeps zero.
            tagTransparentEntry e{k, 0, 0, 0, shader};
            for (std::uint32_t v = 0; v < p.vertexCount; ++v)
            {
                const CLVertex2& vertex = scene->vertices[p.firstVertex + v];
                e.x += vertex.x, e.y += vertex.y, e.z += vertex.z;
            }
            if (p.vertexCount)
                e.x /= float(p.vertexCount), e.y /= float(p.vertexCount), e.z /= float(p.vertexCount);
            m_Transparent.push_back(e);
            ++k;
            continue;
        }
        // A batch ends where the shader changes, even if the same shader returns later, because it
        // must be one unbroken piece of both the polygon list and the visibility flags.
        std::uint32_t end = k + 1;
        while (end < a.polygonCount && shaderOf(end) == shader)
            ++end;
        m_Batches.push_back(tagBatch{k, end - k, shader});
        k = end;
    }
}

// ---- bounds ----------------------------------------------------------------------------------

void SCOIGfxRenderAnim::GetBBox(_Point3<float>* min, _Point3<float>* max)
{
    if (min)
        *min = {-1, -1, -1};
    if (max)
        *max = {1, 1, 1};
}

void SCOIGfxRenderAnim::GetBSphere(_Point3<float>* centre, float* radius)
{
    // Without a control animation there is no frame to place the sphere in, so a unit sphere at
    // the origin stands in.
    if (!m_pCtrlAnim)
    {
        if (centre)
            *centre = {0, 0, 0};
        if (radius)
            *radius = 1.0f;
        return;
    }
    // Uses the same frame as SetUpView, so that the sphere lies where the polygons are drawn. The
    // radius is passed on unchanged, which presumes a frame without scaling.
    if (centre)
        *centre = m_pCtrlAnim->GetNextUsedCoordsystem().Transform(m_Centre);
    if (radius)
        *radius = m_fRadius;
}

// ---- textures --------------------------------------------------------------------------------

float SCOIGfxRenderAnim::NeededTime()
{
    return float(m_Textures.size() - m_uiLoadedTextures) * MillisecondsPerTexture;
}

void SCOIGfxRenderAnim::LoadData(float fraction)
{
    if (!Bound())
        return;
    // NaN counts as nothing to load.
    fraction = fraction >= 0.0f ? std::min(fraction, 1.0f) : 0.0f;
    // The fraction applies to what is left, not to the whole list: with 4 of 10 loaded, 0.5 loads
    // 3 more. The result is rounded down, so with one texture left nothing but 1 loads it.
    const std::uint32_t left = std::uint32_t(m_Textures.size()) - m_uiLoadedTextures;
    const std::uint32_t target = m_uiLoadedTextures + std::uint32_t(float(left) * fraction);
    while (m_uiLoadedTextures < target)
        m_pScene->LoadTexture(m_Textures[m_uiLoadedTextures++]);
}

void SCOIGfxRenderAnim::UnloadData()
{
    // If the scene's image has changed, the indices would name textures of another image; then the
    // count alone is reset.
    if (Bound())
        for (std::uint32_t i = 0; i < m_uiLoadedTextures; ++i)
            m_pScene->ReleaseTexture(m_Textures[i]);
    m_uiLoadedTextures = 0;
}

void SCOIGfxRenderAnim::PrepareFiles(int priority)
{
    if (Bound())
        for (std::uint32_t texture : m_Textures)
            m_pScene->PrepareTexture(texture, priority);
}

void SCOIGfxRenderAnim::ReleaseFiles()
{
    if (Bound())
        for (std::uint32_t texture : m_Textures)
            m_pScene->CloseTextureFile(texture);
}

// ---- drawing ---------------------------------------------------------------------------------

CRECamera SCOIGfxRenderAnim::SetUpView(const CRECamera& camera, bool frontFaces) const
{
    CRECamera view = camera;
    // Moving the camera into the animation's frame lets the vertices stay as stored. The caller's
    // camera is not changed, since view is a copy.
    if (m_pCtrlAnim)
        view.ApplyTransform(CRETransform(m_pCtrlAnim->GetNextUsedCoordsystem()));
    RE->SetViewport(view);
    RE->SetCameraProjection(view, 0.0f);
    RE->SetCameraTransform(view);
    // With frontFaces set, the camera's own winding is used; without it the comparison turns it
    // round, so that the other side of the polygons is drawn.
    const bool clockwise = view.bCullClockwise == frontFaces;
    RE->SetCullMode(clockwise ? CullClockwise : CullCounterClockwise);
    return view;
}

void SCOIGfxRenderAnim::Render(const CRECamera& camera)
{
    if (!Bound() || !RE)
        return;
    // Whatever LoadData has not fetched beforehand is loaded here, at the cost of a pause in the
    // first frame.
    if (m_uiLoadedTextures < m_Textures.size())
        LoadData(1.0f);
    SetUpView(camera, true);
    for (const tagBatch& b : m_Batches)
        m_pScene->shaders[b.shader]->Render(m_pPolygons + b.first, m_Visible.data() + b.first, b.count, false);
}

void SCOIGfxRenderAnim::RenderTransparent(const CRECamera& camera)
{
    if (!Bound() || !RE || m_Transparent.empty())
        return;
    // The sides facing away are drawn first and the facing ones in a second pass, so that the near
    // side blends over the far one. The null pointer means that no visibility flags are handed
    // over.
    const CRECamera view = SetUpView(camera, false);
    for (const tagTransparentEntry& e : m_Transparent)
        m_pScene->shaders[e.shader]->Render(m_pPolygons + e.position, nullptr, 1, false);
    RE->SetCullMode(view.bCullClockwise ? CullClockwise : CullCounterClockwise);
    for (const tagTransparentEntry& e : m_Transparent)
        m_pScene->shaders[e.shader]->Render(m_pPolygons + e.position, nullptr, 1, false);
}

// ---- the factory -----------------------------------------------------------------------------

SCOIGfxRenderAnimFactory::SCOIGfxRenderAnimFactory() : RtsObjectFactory("SCOIGfxRenderAnim") {}

int SCOIGfxRenderAnimFactory::Serialize(IClassStorage* storage)
{
    CSCOVersion version(1);
    return version.Serialize(storage) ? 1 : 0;
}

RtsObject* SCOIGfxRenderAnimFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return new (std::nothrow) SCOIGfxRenderAnim(objectGUID, classGUID, descriptor);
}

_GUID SCOIGfxRenderAnimFactory::GetClassGUID()
{
    return CLSID_SCOIGfxRenderAnim;
}

CSCOVersion SCOIGfxRenderAnimFactory::GetSCOVersion()
{
    return CSCOVersion(SCOIGfxRenderAnim::Version);
}

const char* SCOIGfxRenderAnimFactory::GetSCOGroup(DWORD)
{
    return nullptr;
}
