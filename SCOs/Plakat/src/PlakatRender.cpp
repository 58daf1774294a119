// What a billboard does every frame: the layer animation, the texture loading, the orientation,
// its own drawing on devices with one or several texture stages, the bounds it reports to its
// level, and the hand-over of its polygon to an outdoor level.
#include "Plakat.h"

#include <IAktenhof.h>
#include <IMFile.h>
#include <IRTS.h>
#include <ISCOFeedback.h>
#include <ISCO_Camera.h>
#include <ISCO_Freilandis.h>
#include <Pixelwerk.h>
#include <RECamera.h>
#include <REPixelFormat.h>
#include <RETransform.h>
#include <REVertex.h>
#include <RtsGlobals.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The largest finite float. CalculateBounds uses it as the extent of a screen billboard, and as
// the start value of its minimum and, negated, its maximum, so the first vertex replaces both.
constexpr float kFltMax = 3.4028235e38f;
// The primitive type handed to the device and to the outdoor mesh alike. A fan joins its first
// vertex to each following pair, so the vertices must stay in order round the polygon.
constexpr DWORD kTriangleFan = 1;

// Blending of each BlendMode: enable, source factor, destination factor.
struct CBlend
{
    bool enable;
    DWORD source;
    DWORD dest;
};
// Indexed by m_iBlendMode, so the order of the rows is part of the stored format of that value.
// Row 0 is the opaque case and also serves as the fallback in GetREAlphaBlend.
constexpr CBlend kBlends[6] = {{false, 1, 0}, {true, 1, 1}, {true, 4, 5}, {true, 1, 5}, {true, 0, 2}, {true, 4, 2}};
} // namespace

// ---- animation -------------------------------------------------------------------------------

DWORD Plakat::Run(DWORD now)
{
    // Both layers measure their step from the same previous time, so m_dwLastRunTime may be
    // overwritten after the two updates and not between them.
    m_Layers[0].Update(now, m_dwLastRunTime);
    m_Layers[1].Update(now, m_dwLastRunTime);
    m_dwLastRunTime = now;
    return 0;
}

// Overwrites the u, v pairs in a vertex buffer of any layout and leaves every other byte alone,
// which lets the same code serve the two draw lists and the vertices kept by an outdoor mesh. With
// a stride of 36 and an offset of 20, the pair of vertex 1 in layer 1 starts at byte 36 + 20 + 8 =
// 64.
void Plakat::ApplyTextureAnimation(void* buffer, DWORD count, DWORD layers, DWORD stride, DWORD offset) const
{
    auto* base = static_cast<BYTE*>(buffer);
    const DWORD used = std::min<DWORD>(layers, 2);
    for (DWORD j = 0; j < used; ++j)
    {
        const CTextureLayer& layer = m_Layers[j];
        // The smaller count wins, so neither the buffer nor the layer's coordinate array is
        // passed. Vertices beyond it keep the coordinates the caller put there.
        const DWORD n = std::min(count, layer.GetCount());
        for (DWORD i = 0; i < n; ++i)
        {
            const CTextureLayer::CUV uv = layer.GetUV(i);
            const float pair[2] = {uv.u, uv.v};
            std::memcpy(base + std::size_t(i) * stride + offset + 8 * j, pair, 8);
        }
    }
}

void Plakat::GetREAlphaBlend(bool* enable, DWORD* source, DWORD* dest) const
{
    // The range is tested before indexing, so a mode outside 0 to 5 gives {false, 1, 0}, which is
    // drawn without blending. The three output pointers are written unconditionally and must not
    // be null.
    const CBlend& b = kBlends[m_iBlendMode >= 0 && m_iBlendMode <= 5 ? m_iBlendMode : 0];
    *enable = b.enable;
    *source = b.source;
    *dest = b.dest;
}

// ---- textures --------------------------------------------------------------------------------

void Plakat::Init()
{
    // Bounds are dropped before the early return below, so they are recomputed at the next query
    // even when no file manager is found.
    m_bBoundsValid = false;
    IAktenhof* files = g_pRTS ? g_pRTS->GetFileManager() : nullptr;
    if (!files)
    {
        // Leaving here does not set m_bInitialised. A new billboard therefore stays undrawn, and
        // RenderInternal reports it at each attempt.
        Report(2, "Plakat::Init", "%s Filemanager is not available!", Name());
        return;
    }
    for (DWORD j = 0; j < 2; ++j)
    {
        CTextureLayer& layer = m_Layers[j];
        // Init can run again on a loaded billboard, so the handle held from the previous run goes
        // back to the engine before it is replaced.
        if (layer.m_iTexture != -1 && RE)
            RE->ReleaseTexture(layer.m_iTexture);
        layer.m_iTexture = -1;
        const char* name = layer.m_TextureName.GetString();
        if (layer.m_TextureName.IsEmpty())
            break;
        IMFile* file = nullptr;
        if (FAILED(files->Open(name, 0, 0, &file)) || !file)
        {
            Report(2, "Plakat::Init", "%s Texture file \"%s\" can't be opened!", Name(), name);
            // A file that fails to open costs its own layer only: the loop goes on to the second
            // one. An empty name, by contrast, ends the loop.
            continue;
        }
        const char* bytes = nullptr;
        DWORD length = 0;
        if (FAILED(file->GetBaseMemPointer(&bytes)) || !bytes)
            Report(2, "Plakat::Init",
                   "%s Filemanager returned an invalid base pointer while accessing the texture file \"%s\"!", Name(),
                   name);
        else
        {
            file->GetLength(&length);
            // These two modes ask for format 17, the others for 15. The format is fixed at load
            // time, so it reflects the blend mode in force when Init runs.
            const bool alpha = m_iBlendMode == BB_BLEND_ALPHA || m_iBlendMode == BB_BLEND_PREMULTIPLIED;
            const CREPixelFormat format(alpha ? 17 : 15);
            // The length-checked loader: a damaged image file is refused rather than read past
            // its end.
            const int handle = REU ? REU->LoadTextureFromBuffer(name, bytes, length, true, &format) : -1;
            if (handle == -1)
                Report(2, "Plakat::Init", "%s Failed to create texture \"%s\", render engine returned invalid handle!",
                       Name(), name);
            // A failed load stores -1, the value the drawing loops take as the end of the usable
            // layers.
            layer.m_iTexture = handle;
        }
        // Reached on both branches once the file is open. It has to follow the load, because the
        // loader reads straight from the memory pointer the file supplied.
        file->Close();
    }
    InitMesh();
    m_bInitialised = true;
}

// ---- outdoor hand-over -----------------------------------------------------------------------

ISCO_Freilandis* Plakat::Outdoor() const
{
    // A successful query counts a reference on the level, so each caller that gets a non-null
    // pointer must end with ReleaseInterface.
    void* part = nullptr;
    if (m_hOutdoorGfx.IsNull() || !m_hOutdoorGfx.QueryInterface(ID_ISCO_Freilandis, &part) || !part)
        return nullptr;
    return static_cast<ISCO_Freilandis*>(part);
}

void Plakat::InitMesh()
{
    // Without an outdoor level there is nothing to hand over; m_dwMeshId stays 0 on a new
    // billboard and RenderInternal draws the polygon itself.
    ISCO_Freilandis* outdoor = Outdoor();
    if (!outdoor)
        return;
    if (m_dwMeshId != 0)
    {
        if (!outdoor->DestroyMesh(m_dwMeshId))
            Report(1, "Plakat::Init",
                   "Failed to destroy outdoor portion of the mesh, Freilandis::DestroyMesh() returned false");
        // The old id is forgotten even when its destruction was refused, since a new mesh takes
        // its place right after.
        m_dwMeshId = 0;
    }
    m_dwMeshId = outdoor->CreateMesh(Name(), 0, 0);
    if (m_dwMeshId == 0)
    {
        Report(1, "Plakat::Init", "Failed to add the mesh to outdoor gfx");
        outdoor->ReleaseInterface();
        return;
    }
    // Fixed arrays on the stack: BuildVertexList has no size argument, so the vertex count must
    // have been held to MaxVertices beforehand, as the setter and the record reader do.
    CLVertex2 vertices[MaxVertices];
    std::uint16_t indices[MaxVertices];
    const DWORD n = m_Vertices.GetSize();
    BuildVertexList(vertices);
    // The indices simply count up, 0, 1, 2, 3 for a square, because the vertices are already in
    // fan order.
    for (DWORD i = 0; i < n; ++i)
        indices[i] = std::uint16_t(i);
    if (!outdoor->AddMeshGeometry(m_dwMeshId, kTriangleFan, vertices, n, indices, n, 1))
        Report(1, "Plakat::Init", "Failed to add the geometry to outdoor, Freilandis::AddMeshGeometry() failed!");
    if (!outdoor->SetMeshTransform(m_dwMeshId, m_Pos))
        Report(1, "Plakat::Init", "Freilandis::SetMeshTransform() failed!");
    if (!outdoor->FinalizeMesh(m_dwMeshId))
        Report(1, "Plakat::Init", "Freilandis::FinalizeMesh() failed!");
    // The surface needs the id stored above. Failures of the geometry, transform or finalising
    // steps are reported without stopping, so this call is still made after them.
    InitMeshSurface(true);
    outdoor->ReleaseInterface();
}

// Sends the render states to the outdoor mesh and, on request, its textures. With false it serves
// changes such as a new colour, where the textures stay as they are. Returns false when there is
// no mesh or no level to receive them.
bool Plakat::InitMeshSurface(bool withTextures)
{
    if (m_dwMeshId == 0)
        return false;
    ISCO_Freilandis* outdoor = Outdoor();
    if (!outdoor)
        return false;
    bool enable = false;
    DWORD source = 1, dest = 0;
    GetREAlphaBlend(&enable, &source, &dest);
    outdoor->SetMeshMaterial(m_dwMeshId, 0, 2, 1, true, m_bWriteZBuffer, 1, enable, source, dest, false, m_dwColor, 0,
                             0.0f, 0);
    if (withTextures)
    {
        // Textures are passed by name rather than by the handles loaded in Init, with each layer
        // using the coordinate set of its own number. An empty name is passed on as an empty
        // string.
        for (DWORD s = 0; s < 2; ++s)
            outdoor->SetMeshTexture(m_dwMeshId, s, m_Layers[s].m_TextureName.GetString(), m_Layers[s].m_dwStageOp, s);
        outdoor->SetMeshTexture(m_dwMeshId, 2, nullptr, 0, 0);
    }
    outdoor->ReleaseInterface();
    return true;
}

void Plakat::OnBeforeDelete()
{
    // The base class step comes first; after it the mesh is destroyed through the level, if the
    // level can still be reached.
    RtsObject::OnBeforeDelete();
    if (m_dwMeshId != 0)
        if (ISCO_Freilandis* outdoor = Outdoor())
        {
            if (!outdoor->DestroyMesh(m_dwMeshId))
                Report(1, "Plakat::~Plakat",
                       "Failed to destroy outdoor portion of the mesh, Freilandis::DestroyMesh() returned false");
            outdoor->ReleaseInterface();
        }
    // A deleted billboard gives its textures back while the device still runs.
    if (RE)
        for (DWORD j = 0; j < 2; ++j)
            if (m_Layers[j].m_iTexture != -1)
            {
                RE->ReleaseTexture(m_Layers[j].m_iTexture);
                // Cleared after release, so a second call would not give the same handle back
                // twice.
                m_Layers[j].m_iTexture = -1;
            }
}

// ---- orientation and vertex lists ------------------------------------------------------------

_CCoordSystem<float> Plakat::CalculateOrientation(const CRECamera& camera) const
{
    // Fixed and screen billboards both use the object's own system; a screen billboard's vertices
    // do not depend on it, as they are built in pixels.
    if (m_iOrientationMode != BB_ORIENT_FACE_CAMERA)
        return m_Pos;
    const float* inv = camera.modelView.inverse.m;
    // Elements 3, 7 and 11 of the inverse matrix are its translation, which is the eye's position
    // in the world.
    const _Point3<float> eye(inv[3], inv[7], inv[11]);
    const _Point3<float> p = m_Pos.m_Translation;
    const _Point3<float> view = eye - p;
    const float distance = view.Length();
    const float upLength = m_UpVector.Length();
    // Both lengths are divisors below. An eye exactly at the billboard, or a zero up vector, gives
    // no direction, so the object's own system is returned.
    if (distance == 0 || upLength == 0)
        return m_Pos;
    const _Point3<float> z = view * (1.0f / distance);
    const _Point3<float> side = z.Cross(_Point3<float>(m_UpVector) * (1.0f / upLength));
    const float sideLength = side.Length();
    // An eye straight along the up direction leaves no side axis: the object keeps its own.
    if (sideLength == 0)
        return m_Pos;
    const _Point3<float> x = side * (1.0f / sideLength);
    // Two perpendicular unit vectors give a unit result, so no further scaling is needed. The
    // order of the operands decides which way the polygon faces: swapping them would mirror it.
    const _Point3<float> y = x.Cross(z);
    _CCoordSystem<float> facing;
    facing.m_Rotation.SetColumn(0, x);
    facing.m_Rotation.SetColumn(1, y);
    facing.m_Rotation.SetColumn(2, z);
    facing.m_Translation = p;
    return facing;
}

void Plakat::BuildVertexList(CLVertex2* buffer) const
{
    const DWORD n = m_Vertices.GetSize();
    for (DWORD i = 0; i < n; ++i)
    {
        CLVertex2& v = buffer[i];
        v.x = m_Vertices[i].x * m_Scale.x;
        v.y = m_Vertices[i].y * m_Scale.y;
        v.z = m_Vertices[i].z * m_Scale.z;
        v.diffuse = m_dwColor;
        v.specular = 0;
        // Zeroed first because ApplyTextureAnimation fills no more vertices than a layer has
        // coordinates for.
        v.u0 = v.v0 = v.u1 = v.v1 = 0;
    }
    ApplyTextureAnimation(buffer, n, 2, sizeof(CLVertex2), offsetof(CLVertex2, u0));
}

void Plakat::BuildVertexListOnScreen(CTLVertex2* buffer, const CRECamera& camera) const
{
    const DWORD n = m_Vertices.GetSize();
    for (DWORD i = 0; i < n; ++i)
    {
        CTLVertex2& v = buffer[i];
        // Fractions of the viewport's size, from the render target's corner.
        v.x = float(camera.uiWidth) * m_Vertices[i].x * m_Scale.x;
        // With a height of 480, a vertex at y = 1 and a scale of 0.5 lands at 240. The viewport's
        // own x and y are not added.
        v.y = float(camera.uiHeight) * m_Vertices[i].y * m_Scale.y;
        v.z = 1;
        v.rhw = 1;
        v.diffuse = m_dwColor;
        v.specular = 0;
        v.u0 = v.v0 = v.u1 = v.v1 = 0;
    }
    ApplyTextureAnimation(buffer, n, 2, sizeof(CTLVertex2), offsetof(CTLVertex2, u0));
}

// CLVertex2 is three position floats and two colours, 12 + 8 = 20 bytes, followed by two pairs of
// 8 for 36 in all. CTLVertex2 has one more float before them, hence 24 and 40.
static_assert(sizeof(CLVertex2) == 36 && offsetof(CLVertex2, u0) == 20, "outdoor meshes rewrite u, v at 20");
static_assert(sizeof(CTLVertex2) == 40 && offsetof(CTLVertex2, u0) == 24, "screen vertices carry u, v at 24");

// ---- drawing ---------------------------------------------------------------------------------

void Plakat::Render(const CRECamera& camera)
{
    if (m_iBlendMode == BB_BLEND_OFF)
        RenderInternal(camera);
}

void Plakat::RenderTransparent(const CRECamera& camera)
{
    if (m_iBlendMode != BB_BLEND_OFF)
        RenderInternal(camera);
}

bool Plakat::IsTransparent()
{
    // A screen billboard counts as transparent even with blending off, although Render and
    // RenderTransparent choose by blend mode alone.
    return m_iBlendMode != BB_BLEND_OFF || m_iOrientationMode == BB_ORIENT_SCREEN;
}

void Plakat::PotentiallyVisible() {}

void Plakat::RenderInternal(const CRECamera& camera)
{
    if (!m_bInitialised)
    {
        Report(1, "Plakat::Render", "%s billboard is not initialized!", Name());
        return;
    }
    const DWORD n = m_Vertices.GetSize();
    if (!m_bVisible || !IsActive() || n == 0)
        return;
    if (!RE)
        return;
    const bool screen = m_iOrientationMode == BB_ORIENT_SCREEN;

    // Work on a copy: the caller's camera is still needed unchanged for the outdoor level below.
    CRECamera placed = camera;
    placed.ApplyTransform(CRETransform(CalculateOrientation(camera)));
    RE->SetCameraTransform(placed);
    if (m_bDisableFog || screen)
    {
        const float none[4] = {0, 0, 0, 0};
        RE->SetFog(false, none, 0, 0);
    }

    // A billboard with a mesh is drawn by its level. If the level cannot be reached, control falls
    // through to the billboard's own drawing.
    if (!screen && m_dwMeshId != 0)
        if (ISCO_Freilandis* outdoor = Outdoor())
        {
            CLVertex2* vertices = nullptr;
            DWORD count = 0;
            // The count must match exactly before anything is written into memory owned by the
            // level. On a mismatch the mesh is still drawn, with the coordinates it already has.
            if (outdoor->GetMeshVertices(m_dwMeshId, &vertices, &count) && vertices && count == n)
                ApplyTextureAnimation(vertices, count, 2, sizeof(CLVertex2), offsetof(CLVertex2, u0));
            else
                Report(0, "Plakat::Render",
                       "Freilandis::GetMeshVertices - returned unexpected data! No animation will be applied");
            // This takes the original camera and not the placed one, because the mesh received its
            // own transform in InitMesh.
            outdoor->RenderMesh(camera, m_dwMeshId);
            outdoor->ReleaseInterface();
            return;
        }

    bool enable = false;
    DWORD source = 1, dest = 0;
    GetREAlphaBlend(&enable, &source, &dest);
    RE->SetCullMode(0);
    RE->SetFillMode(2);
    RE->SetShadeMode(1);
    if (screen)
        RE->SetZBufferState(false, false, 7);
    else
        RE->SetZBufferState(true, m_bWriteZBuffer, 3);
    RE->SetAlphaBlend(enable, source, dest);

    // At most 100 vertices of the larger record, on the stack.
    alignas(CTLVertex2) BYTE list[MaxVertices * sizeof(CTLVertex2)];
    DWORD fvf = 0;
    if (screen)
    {
        BuildVertexListOnScreen(reinterpret_cast<CTLVertex2*>(list), camera);
        fvf = CTLVertex2::FVF;
    }
    else
    {
        BuildVertexList(reinterpret_cast<CLVertex2*>(list));
        fvf = CLVertex2::FVF;
    }

    if (RE->HasMultiTexture())
    {
        DWORD stage = 0;
        // Stops at the first layer without a texture, so a second layer is not used when the first
        // is missing.
        for (; stage < 2 && m_Layers[stage].m_iTexture != -1; ++stage)
        {
            RE->SetTexture(stage, m_Layers[stage].m_iTexture);
            RE->SetStageOperation(stage, m_Layers[stage].m_dwStageOp);
            RE->SetStageTexCoordSet(stage, stage);
        }
        // Ends the chain at the stage after the last one used: stage 2 with two textures, stage 1
        // with one. With none it is stage 0, and the polygon is still drawn, in its vertex colour.
        RE->SetStageOperation(stage, 0);
        RE->DrawPrimitive(kTriangleFan, fvf, list, n);
        return;
    }

    // One stage: the second layer is blended over the first in a second pass.
    RE->SetStageOperation(1, 0);
    // Without a texture in layer 0 this loop draws nothing, unlike the branch for several stages.
    for (DWORD pass = 0; pass < 2 && m_Layers[pass].m_iTexture != -1; ++pass)
    {
        RE->SetTexture(0, m_Layers[pass].m_iTexture);
        RE->SetStageTexCoordSet(0, pass);
        if (pass == 0)
        {
            RE->SetStageOperation(0, m_Layers[0].m_dwStageOp);
            RE->DrawPrimitive(kTriangleFan, fvf, list, n);
            continue;
        }
        // The second layer's stage operation is turned into blending against what the first pass
        // left in the target. A TextureBlend2 of 3, stored as operation 5, becomes the pair 1, 1.
        // An operation not listed here ends the drawing with the first layer alone.
        switch (m_Layers[1].m_dwStageOp)
        {
        case 2:
            RE->SetAlphaBlend(true, 1, 0);
            break;
        case 3:
            RE->SetAlphaBlend(true, 8, 0);
            break;
        case 5:
            RE->SetAlphaBlend(true, 1, 1);
            break;
        case 10:
            RE->SetAlphaBlend(true, 4, 5);
            break;
        default:
            return;
        }
        RE->SetStageOperation(0, 3);
        RE->DrawPrimitive(kTriangleFan, fvf, list, n);
    }
}

// ---- bounds ----------------------------------------------------------------------------------

void Plakat::CalculateBounds()
{
    if (m_iOrientationMode == BB_ORIENT_SCREEN)
    {
        m_BoxMin = _Point3<float>(-kFltMax, -kFltMax, -kFltMax);
        m_BoxMax = _Point3<float>(kFltMax, kFltMax, kFltMax);
        m_SphereCentre = _Point3<float>(0, 0, 0);
        m_fSphereRadius = kFltMax;
        m_bBoundsValid = false;
        return;
    }
    const DWORD n = m_Vertices.GetSize();
    if (n == 0)
    {
        m_BoxMin = m_BoxMax = m_SphereCentre = _Point3<float>(0, 0, 0);
        m_fSphereRadius = 0;
        // The empty box is stored but not marked valid, so the next query computes again.
        m_bBoundsValid = false;
        return;
    }
    _Point3<float> points[MaxVertices];
    _Point3<float> lo(kFltMax, kFltMax, kFltMax);
    _Point3<float> hi(-kFltMax, -kFltMax, -kFltMax);
    for (DWORD i = 0; i < n; ++i)
    {
        const _Point3<float> scaled(m_Vertices[i].x * m_Scale.x, m_Vertices[i].y * m_Scale.y,
                                    m_Vertices[i].z * m_Scale.z);
        // Scale is applied before rotation and translation, in the same order as drawing does it.
        // A billboard that faces the camera is also measured with its own rotation, since no
        // camera is known here.
        const _Point3<float> p = m_Pos.Transform(scaled);
        points[i] = p;
        lo = _Point3<float>(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = _Point3<float>(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    m_BoxMin = lo;
    m_BoxMax = hi;
    m_SphereCentre = (lo + hi) * 0.5f;
    // A fixed polygon gets the distance to its farthest vertex, the others half the diagonal of
    // the box, which is at least as large.
    if (m_iOrientationMode == BB_ORIENT_FIXED)
    {
        float radius = 0;
        for (DWORD i = 0; i < n; ++i)
            radius = std::max(radius, (points[i] - m_SphereCentre).Length());
        m_fSphereRadius = radius;
    }
    else
        m_fSphereRadius = (hi - m_SphereCentre).Length();
    m_bBoundsValid = true;
}

namespace
{
// The point 0.032 units ahead of the eye of the last rendered frame; false without a camera.
bool ScreenCentre(_Point3<float>& centre)
{
    Handle* camera = g_pRTS ? g_pRTS->GetCamera() : nullptr;
    void* part = nullptr;
    if (!camera || camera->IsNull() || !camera->QueryInterface(ID_ISCO_Camera, &part) || !part)
        return false;
    auto* cam = static_cast<ISCO_Camera*>(part);
    const _CCoordSystem<float> eye = cam->GetLastRenderPos();
    // The position was copied out above, so the reference can be returned before it is used.
    cam->ReleaseInterface();
    centre = eye.m_Translation + eye.m_Rotation * _Point3<float>(0, 1, 0) * 0.032f;
    return true;
}
} // namespace

void Plakat::GetBBox(_Point3<float>* min, _Point3<float>* max)
{
    if (m_iOrientationMode == BB_ORIENT_SCREEN)
    {
        _Point3<float> c(0, 0, 0);
        const bool found = ScreenCentre(c);
        // With a camera at the origin looking along +y, the centre is (0, 0.032, 0) and the box
        // runs from 0.016 to 0.048 in y. It moves with the camera, so it is worked out at each
        // call and not cached.
        const _Point3<float> e = found ? _Point3<float>(0.016f, 0.016f, 0.016f) : _Point3<float>(0, 0, 0);
        if (min)
            *min = c - e;
        if (max)
            *max = c + e;
        return;
    }
    if (!m_bBoundsValid)
        CalculateBounds();
    if (min)
        *min = m_BoxMin;
    if (max)
        *max = m_BoxMax;
}

void Plakat::GetBSphere(_Point3<float>* centre, float* radius)
{
    if (m_iOrientationMode == BB_ORIENT_SCREEN)
    {
        _Point3<float> c(0, 0, 0);
        // The result is ignored on purpose of the zero start value: without a camera the centre
        // stays at the origin, while the radius is 0.016 either way.
        ScreenCentre(c);
        if (centre)
            *centre = c;
        if (radius)
            *radius = 0.016f;
        return;
    }
    if (!m_bBoundsValid)
        CalculateBounds();
    if (centre)
        *centre = m_SphereCentre;
    if (radius)
        *radius = m_fSphereRadius;
}
