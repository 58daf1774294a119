// Drawing an animated textured object: the blend of two cells, scaled and offset onto its
// collision sphere, drawn per texture group through fixed process-wide buffers.
#include "Tessaro.h"

#include "AnimObjectPlayer.h"

#include <IAktenhof.h>
#include <IMFile.h>
#include <IRTS.h>
#include <IRenderEngineUtility.h>
#include <ISCOFeedback.h>
#include <ISCO_Camera.h>
#include <Pixelwerk.h>
#include <RtsMessage.h>

#include <cstring>

namespace
{
using P3 = _Point3<float>;
constexpr DWORD kBlendSize = 1000;
// Triangles fill the buffers in threes, so a full one holds 16383 corners, or 5461 triangles. The
// largest index is then 16382, which fits the 16-bit entries of s_Indices.
constexpr DWORD kVertexSize = 16384;

struct LitVertex
{
    float x, y, z, nx, ny, nz, u, v;
};
struct ColouredVertex
{
    float x, y, z;
    DWORD diffuse, specular;
    float u, v;
};
// Eight floats make 32 bytes; five floats and two DWORDs make 28. The draw call gets a bare
// pointer and a format code, so padding would shift each vertex after the first.
static_assert(sizeof(LitVertex) == 32 && sizeof(ColouredVertex) == 28);

// Shared by every Tessaro that draws: the contents count only within one Render call, and two
// calls must not overlap.
CVec3 s_Blend[kBlendSize];
LitVertex s_Lit[kVertexSize];
ColouredVertex s_Coloured[kVertexSize];
std::uint16_t s_Indices[kVertexSize];
bool s_bChanged = false;

// Multiplies the four channels separately as fractions of 255 and cuts off the remainder: 0x80 by
// 0x80 gives 64.25, so 0x40. A product never exceeds 255, so no channel spills into the next.
DWORD MultiplyColour(DWORD a, DWORD b)
{
    DWORD out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const float x = float((a >> shift) & 0xFF) / 255.0f;
        const float y = float((b >> shift) & 0xFF) / 255.0f;
        out |= DWORD(x * y * 255.0f) << shift;
    }
    return out;
}

// The mesh being drawn, with its applied level of detail.
struct DrawMesh
{
    const CObject3D* a;
    const CObject3D* b;
    const CTopology* topology;
    float w, s;
    bool coloured;
    DWORD colour;
    DWORD count = 0;
};

// The corners gathered so far go out: once, or for a double-sided part twice, its back faces
// first and then its front faces, leaving the normal culling set.
void Flush(DrawMesh& mesh, bool doubleSided, DWORD normal, DWORD reversed)
{
    if (!mesh.count)
        return;
    const int passes = doubleSided ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass)
    {
        if (doubleSided)
            RE->SetCullMode(pass == 0 ? reversed : normal);
        // Each corner has a vertex of its own and the indices simply count up from 0, so one count
        // serves for both.
        if (mesh.coloured)
            RE->DrawIndexedPrimitive(2, 0x1C2, s_Coloured, mesh.count, s_Indices, mesh.count);
        else
            RE->DrawIndexedPrimitive(2, 0x112, s_Lit, mesh.count, s_Indices, mesh.count);
    }
    mesh.count = 0;
}

// Gathers the triangles of a range; when the buffers are full they go out first, so a range of
// any size draws every triangle once and whole.
void Emit(DrawMesh& mesh, const CSurfaceRange& range, bool doubleSided, DWORD normal, DWORD reversed)
{
    const CTopology& t = *mesh.topology;
    for (DWORD e = range.first; e < range.end && e < t.entries.size(); ++e)
    {
        // An entry marks the end of its triangle's corners: 6 means corners 3, 4 and 5. Below 3
        // the subtraction would wrap around, and above cornerCount the loop would read past the
        // corners.
        const DWORD entry = t.entries[e];
        if (entry < 3 || entry > t.cornerCount)
            continue;
        // Checked before a triangle's first corner, so none is split: at 16383 corners three more
        // would not fit.
        if (mesh.count + 3 > kVertexSize)
            Flush(mesh, doubleSided, normal, reversed);
        for (DWORD k = entry - 3; k < entry; ++k)
        {
            const CCorner c = t.Corner(k);
            const CVec3& p = s_Blend[c.vertex];
            const DWORD i = mesh.count++;
            s_Indices[i] = static_cast<std::uint16_t>(i);
            if (mesh.coloured)
                s_Coloured[i] = {p.x * mesh.s, p.y * mesh.s, p.z * mesh.s, mesh.colour | 0xFF000000u, 0, c.u, c.v};
            else
            {
                // Positions are blended but normals are not: they come from the next cell alone,
                // as indices into the table.
                const CVec3& n = LitNormalTable()[mesh.b->normals[c.vertex]];
                s_Lit[i] = {p.x * mesh.s, p.y * mesh.s, p.z * mesh.s, n.x, n.y, n.z, c.u, c.v};
            }
        }
    }
}
} // namespace

_CCoordSystem<float> Tessaro::GetModelToWorldCoords()
{
    _CCoordSystem<float> cs = m_Pos;
    // Turns the model's upright y into the object's upright z: (x, y, z) becomes (x, -z, y). As
    // the right-hand factor it acts before the object's own rotation.
    const _CMatrix3<float> M(1, 0, 0, 0, 0, -1, 0, 1, 0);
    cs.m_Rotation = cs.m_Rotation * M;
    return cs;
}

_Point3<float> Tessaro::GetObjectOrigin()
{
    const P3 o = ModelOffset();
    return GetModelToWorldCoords().Transform(P3(-o.x, -o.y, -o.z));
}

void Tessaro::Render(const CRECamera& camera)
{
    DWORD flags = 0;
    if (g_pRTS && g_pRTS->GetFlags(&flags) && (flags & 1u))
    {
        // While flag 2 is set without flag 4 the report is held back: m_bMoved stays as it is and
        // s_bChanged is set, so a later call reports.
        if (!(flags & 2u) || (flags & 4u))
        {
            if (s_bChanged || m_bMoved)
                if (ISCOFeedback* feedback = g_pRTS->GetFeedback())
                    feedback->OnObjectChanged(ObjectName());
            s_bChanged = false;
            m_bMoved = 0;
        }
        else
            s_bChanged = true;
    }
    if (!m_pPlayer || !IsActive() || !RE)
        return;
    CAnimObject3D* model = m_pPlayer->m_pModel;
    const DWORD colour = MultiplyColour(m_dwColor, m_dwObjectColor);
    _CCoordSystem<float> system = GetModelToWorldCoords();
    // Events go out before the cells are read, so the blend uses the cells as the handler leaves
    // them.
    m_pPlayer->FireCellEvents([this](DWORD e) { OnCellEvent(e); });
    const CObject3D* a = m_pPlayer->m_pCurrent;
    const CObject3D* b = m_pPlayer->m_pNext;
    if (!model || !a || !b)
        return;
    model->m_dwColor = colour;
    const float s = model->m_fScale * m_fSizeScale;
    const float t = m_pPlayer->m_fT;
    const CVec3 h{(1 - t) * a->half.x + t * b->half.x, 0, (1 - t) * a->half.z + t * b->half.z};
    const float minY = (1 - t) * a->savedMinY + t * b->savedMinY;
    const float r = m_pPlayer->GetRadius();
    const P3& o = m_OffsetObjectCoordsystem;
    // Still in model axes: x and z shift by the blended half, y by the scaled lowest point less
    // the radius. With minY 0 and no object offset the model starts r below the object's position.
    const P3 offset(-h.x * s + o.x, minY * s - r + o.y, -h.z * s + o.z);
    // Added to the translation directly, so it acts along the world's z however the object is
    // turned; only the local copy changes.
    system.m_Translation.z += m_fOffsetZGlobalCoordsystem;
    const P3 origin = system.Transform(offset);

    // The level of detail by squared distance from the eye, without a square root.
    const CTopology* topology = &b->Topology();
    model->m_bFarLOD = false;
    Handle* cameraHandle = nullptr;
    Handle cam;
    if (g_pRTS && (cameraHandle = g_pRTS->GetCamera()) != nullptr)
        cam = *cameraHandle;
    void* part = nullptr;
    CAnimObjectCategory* category = model->m_pCurrentCategory;
    if (category && !category->lods.empty() && !cam.IsNull() && cam.QueryInterface(ID_ISCO_Camera, &part) && part)
    {
        auto* eye = static_cast<ISCO_Camera*>(part);
        const P3 d = eye->GetLastRenderPos().m_Translation - origin;
        eye->ReleaseInterface();
        const double d2 = double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z;
        const CAnimObjectLOD* chosen = nullptr;
        std::size_t passed = 0;
        // Takes the first level whose limit covers the distance, so the list has to run from near
        // to far. A switch distance of 1 gives 32 units, compared as 1024 against d2.
        for (const auto& lod : category->lods)
        {
            const double limit = lod->switchDistance * 32.0;
            if (d2 <= limit * limit)
            {
                chosen = lod.get();
                break;
            }
            ++passed;
        }
        // Beyond the last limit the last level is still drawn, but m_bFarLOD stays false.
        if (chosen)
            model->m_bFarLOD = passed > 0;
        else
            chosen = category->lods.back().get();
        // A level whose corners name vertices the cell does not have cannot be drawn on it.
        if (chosen->topology.vertexSpan <= b->vertexCount)
            topology = &chosen->topology;
    }
    // The blend below reads both cells up to b's count and the corners index its result, so a
    // shortfall in either would read out of range.
    if (topology->vertexSpan > b->vertexCount || b->vertexCount > a->vertexCount)
        return;

    CRECamera view = camera;
    _CCoordSystem<float> placed = system;
    placed.m_Translation = system.Transform(offset);
    view.ApplyTransform(CRETransform(placed));
    RE->SetCameraTransform(view);
    RE->SetViewport(view);
    RE->SetCameraProjection(view, 0.0f);

    const float w = 1.0f - t;
    for (DWORD i = 0; i < b->vertexCount; ++i)
    {
        const CVec3 pa = a->Vertex(i), pb = b->Vertex(i);
        s_Blend[i] = {pa.x * w + pb.x * (1 - w), pa.y * w + pb.y * (1 - w), pa.z * w + pb.z * (1 - w)};
    }
    // A mirrored phase swaps the culled side: a clockwise camera gives 1 on a plain phase and 2 on
    // a mirrored one.
    const bool clockwise = camera.bCullClockwise != (b->mirrored != 0);
    const DWORD normal = clockwise ? 1 : 2, reversed = clockwise ? 2 : 1;
    RE->SetCullMode(normal);
    RE->SetFillMode(2);
    RE->SetShadeMode(1);
    RE->SetStageTexCoordSet(0, 0);
    RE->SetStageOperation(0, 3);
    RE->SetStageOperation(1, 0);
    // Both branches set the same three states, because the device keeps whatever an object drawn
    // earlier left behind.
    if (model->m_bTransparent)
    {
        RE->SetAlphaBlend(true, 4, 5);
        RE->SetAlphaTest(true, 0, 4);
        RE->SetZBufferState(true, true, 1);
    }
    else
    {
        RE->SetAlphaTest(false, 0, 7);
        RE->SetAlphaBlend(false, 1, 1);
        RE->SetZBufferState(true, true, 1);
    }
    DrawMesh mesh{a, b, topology, w, s, m_bLitObject, colour};
    for (const CTexGroup& group : topology->groups)
    {
        const CSurfaceRange* first = group.ranges.empty() ? nullptr : &topology->ranges[group.ranges[0]];
        RE->SetTexture(0, first && first->texture ? int(first->texture->handle) : -1);
        RE->SetCullMode(normal);
        // The single-sided ranges of the group come first, then its double-sided ones.
        for (DWORD k = 0; k < group.ranges.size(); ++k)
        {
            const bool doubleSided = k >= group.singleSided;
            // Sends the single-sided corners before double-sided ones join them, else they would
            // be drawn twice. When the group starts double-sided, count is zero and nothing goes
            // out.
            if (k == group.singleSided)
                Flush(mesh, false, normal, reversed);
            Emit(mesh, topology->ranges[group.ranges[k]], doubleSided, normal, reversed);
        }
        Flush(mesh, group.singleSided < group.ranges.size(), normal, reversed);
    }
    (void)camera;
}

bool Tessaro::LoadTexture()
{
    // The texture of the name before is given back: each name holds one reference.
    if (m_dwShadowTexture != 0xFFFFFFFF && RE)
        RE->ReleaseTexture(int(m_dwShadowTexture));
    m_dwShadowTexture = 0xFFFFFFFF;
    if (!GetShadowTextureName()[0])
        return false;
    const std::string name = GetShadowTextureName();
    IAktenhof* files = g_pRTS ? g_pRTS->GetFileManager() : nullptr;
    IMFile* file = nullptr;
    // A longer name ends up as not found; with the four characters of .bmp the limit comes to 255.
    if (files && name.size() <= 251)
        files->Open(name.c_str(), 0, 0, &file);
    if (!file)
    {
        RtsMessage(1, "Tessaro::SetShadowTexture", "Texture '%s' not found", name.c_str());
        m_ShadowTexture.Set("");
        m_dwShadowTexture = 0xFFFFFFFF;
        return false;
    }
    const char* base = nullptr;
    DWORD length = 0;
    // A failure of either call leaves base null, which skips the loader and takes the same path as
    // an image it refuses.
    if (FAILED(file->GetBaseMemPointer(&base)) || FAILED(file->GetLength(&length)))
        base = nullptr;
    const CREPixelFormat format(PF_X8B8G8R8);
    const std::string bmp = name + ".bmp";
    // The sized form: a truncated image is refused instead of read past its end.
    const int handle = base && REU ? REU->LoadTextureFromBuffer(bmp.c_str(), base, length, false, &format) : -1;
    m_dwShadowTexture = handle < 0 ? 0xFFFFFFFF : DWORD(handle);
    if (handle < 0)
    {
        RtsMessage(1, "Tessaro::SetShadowTexture", "Can't create texture '%s'", name.c_str());
        m_ShadowTexture.Set("");
    }
    // Closed only now, because base comes from the open file and the loader reads through it.
    files->Close(&file);
    return m_dwShadowTexture != 0xFFFFFFFF;
}
