// The drawing of a particle system: render states by blend mode, the update and death pass, and
// one pre-transformed quad per live particle, projected here so that the device receives
// screen-space vertices. The quads of a system go to the device in one draw.
#include "ParticleSystem.h"

#include "SparkfallRender.h"

#include <IRTS.h>
#include <IRenderEngineUtility.h>
#include <ISZ_DrawSelfParameter.h>
#include <RECamera.h>
#include <REVertex.h>
#include <RenderEngine.h>
#include <RtsGlobals.h>

#include <cmath>

namespace
{
// A pre-transformed vertex with diffuse and specular colour and one texture pair.
struct CParticleVertex
{
    float x, y, z, rhw;
    std::uint32_t diffuse;
    std::uint32_t specular;
    float u, v;
};
static_assert(sizeof(CParticleVertex) == 32, "particle vertices are 32 bytes");

constexpr std::uint32_t kParticleFVF = REFVF_XYZRHW | REFVF_DIFFUSE | REFVF_SPECULAR | (1u << REFVF_TEXCOUNT_SHIFT);
static_assert(kParticleFVF == 0x1C4, "the particle vertex format");
constexpr std::uint32_t kTriangleList = 2;

// The quad templates: the whole texture, the four cells of a 2 x 2 atlas and the sixteen of a
// 4 x 4 one, numbered down each column first.
struct CQuadTemplates
{
    CParticleVertex whole[4];
    CParticleVertex cells2[4][4];
    CParticleVertex cells4[16][4];

    static void Fill(CParticleVertex* quad, float cu, float cv, float cell)
    {
        const float uv[4][2] = {{cu + cell, cv}, {cu, cv}, {cu, cv + cell}, {cu + cell, cv + cell}};
        for (int i = 0; i < 4; ++i)
            quad[i] = CParticleVertex{0, 0, 0, 1, 0, 0, uv[i][0], uv[i][1]};
    }

    CQuadTemplates()
    {
        Fill(whole, 0, 0, 1.0f);
        for (int k = 0; k < 4; ++k)
            Fill(cells2[k], float(k / 2) * 0.5f, float(k % 2) * 0.5f, 0.5f);
        for (int k = 0; k < 16; ++k)
            Fill(cells4[k], float(k / 4) * 0.25f, float(k % 4) * 0.25f, 0.25f);
    }
};
CQuadTemplates s_Templates;

// The quads of one system's frame, each as the two triangles of its fan (vertices 0 1 2, then
// 0 2 3): one draw of the list gives the triangles that a fan per quad gave, in the same order,
// so blending lands on the same pixels.
class CQuadBatch
{
public:
    void Add(CRenderEngine* device, const CParticleVertex* quad)
    {
        if (m_count + 6 > kCapacity)
            Flush(device);
        for (int k : {0, 1, 2, 0, 2, 3})
            m_vertices[m_count++] = quad[k];
    }
    void Flush(CRenderEngine* device)
    {
        if (m_count)
            device->DrawPrimitive(kTriangleList, kParticleFVF, m_vertices, m_count);
        m_count = 0;
    }

private:
    static constexpr std::uint32_t kCapacity = _CParticleSystem_Array::MaxCount * 6;
    CParticleVertex m_vertices[kCapacity];
    std::uint32_t m_count = 0;
};
CQuadBatch s_Batch;

struct CProjected
{
    float x, y, z, rhw;
};

// Clip and screen position of a camera-space point; false when its depth lies outside 0..1.
bool Project(const CRECamera& camera, const _Point3<float>& q, CProjected& out)
{
    const float* m = camera.projection.matrix.m;
    const float cx = m[0] * q.x + m[1] * q.y + m[2] * q.z + m[3];
    const float cy = m[4] * q.x + m[5] * q.y + m[6] * q.z + m[7];
    const float cz = m[8] * q.x + m[9] * q.y + m[10] * q.z + m[11];
    const float cw = m[12] * q.x + m[13] * q.y + m[14] * q.z + m[15];
    if (cw == 0)
        return false;
    const float depth = cz / cw;
    if (!(depth >= 0 && depth <= 1))
        return false;
    out.rhw = 1 / cw;
    out.x = out.rhw * cx * camera.fScaleX + camera.fOffsetX;
    out.y = out.rhw * cy * camera.fScaleY + camera.fOffsetY;
    out.z = out.rhw * cz;
    return true;
}

_Point3<float> RotateByMatrix(const CREMatrix& matrix, const _Point3<float>& v)
{
    const float* m = matrix.m;
    return _Point3<float>(m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
                          m[8] * v.x + m[9] * v.y + m[10] * v.z);
}

void DrawFacing(CRenderEngine* device, const CRECamera& camera, const CParticleSingleProcessed& p,
                CParticleVertex* quad)
{
    const _Point3<float> q =
        camera.modelView.matrix.TransformPoint(_Point3<float>(p.position[0], p.position[1], p.position[2]));
    CProjected c{};
    if (q.y == 0 || !Project(camera, q, c))
        return;
    const float h = p.size * camera.fNear / q.y * float(camera.uiWidth) / (camera.fRight - camera.fLeft);
    const float corners[4][2] = {{c.x + h, c.y - h}, {c.x - h, c.y - h}, {c.x - h, c.y + h}, {c.x + h, c.y + h}};
    for (int i = 0; i < 4; ++i)
    {
        quad[i].x = corners[i][0];
        quad[i].y = corners[i][1];
        quad[i].z = c.z;
        quad[i].rhw = c.rhw;
        quad[i].diffuse = p.colour;
    }
    s_Batch.Add(device, quad);
}
} // namespace

void _CParticleSystem_Array::RenderTransparent(const CRECamera& camera)
{
    const DWORD now = g_pRTS ? g_pRTS->GetTime() : 0;
    if (!m_bTextureValid)
        return;
    CRenderEngine* device = sparkfall::Device();
    if (!device)
        return;
    device->SetZBufferState(true, false, 1);
    device->SetCullMode(0);
    device->SetAlphaTest(false, 0, 7);
    static const std::uint32_t factors[4][2] = {{1, 1}, {4, 5}, {4, 1}, {0, 2}};
    const DWORD mode = m_dwBlendMode <= 3 ? m_dwBlendMode : 0;
    device->SetAlphaBlend(true, factors[mode][0], factors[mode][1]);
    device->SetStageTexCoordSet(0, 0);
    device->SetStageOperation(0, 3);
    device->SetStageOperation(1, 0);
    device->SetTexture(0, m_iTexture);
    UpdateParticles(now);
    DrawQuads(camera);
}

void _CParticleSystem_Array::DrawQuads(const CRECamera& camera)
{
    CRenderEngine* device = sparkfall::Device();
    const CParticleSingleProcessed* processed = Processed();
    if (m_cPhaseFac == '2' || m_cPhaseFac == '3')
    {
        // A phase beyond the layout's cells wraps within them.
        const bool four = m_cPhaseFac == '3';
        for (DWORD i = 0; i < m_dwActiveCount; ++i)
        {
            const std::uint8_t phase = processed[i].phase;
            CParticleVertex* quad = four ? s_Templates.cells4[phase & 15] : s_Templates.cells2[phase & 3];
            DrawFacing(device, camera, processed[i], quad);
        }
        s_Batch.Flush(device);
        return;
    }
    if (!m_bParticleOriented)
    {
        for (DWORD i = 0; i < m_dwActiveCount; ++i)
            DrawFacing(device, camera, processed[i], s_Templates.whole);
        s_Batch.Flush(device);
        return;
    }

    // Oriented quads: the axis in camera space, tilted toward the viewer when it points within
    // 30 degrees of the view direction.
    // The side is s = d x (0, 1, 0), written out so that it does not hang on an operand order.
    const auto side = [](const _Point3<float>& a) { return _Point3<float>(-a.z, 0, a.x); };
    _Point3<float> d = RotateByMatrix(camera.modelView.matrix, m_ParticleOrientation).Normalized();
    _Point3<float> s = side(d);
    if (s.Length() < 0.5f)
    {
        if (d.x == 0 && d.z == 0)
            d.z = 0.1f;
        const _Point3<float> g = _Point3<float>(d.x, 0, d.z) * (0.5f / std::sqrt(d.x * d.x + d.z * d.z));
        d = (g + _Point3<float>(0, d.y, 0)).Normalized();
        s = side(d);
    }
    s.Normalize();
    CParticleVertex* quad = s_Templates.whole;
    for (DWORD i = 0; i < m_dwActiveCount; ++i)
    {
        const CParticleSingleProcessed& p = processed[i];
        const _Point3<float> q =
            camera.modelView.matrix.TransformPoint(_Point3<float>(p.position[0], p.position[1], p.position[2]));
        const float e = p.size;
        const _Point3<float> corners[4] = {q - (s + d) * e, q + (s - d) * e, q + (s + d) * e, q - (s - d) * e};
        CProjected c[4];
        bool visible = true;
        for (int k = 0; k < 4 && visible; ++k)
            visible = Project(camera, corners[k], c[k]);
        if (!visible)
            continue;
        const float z = (c[0].z + c[1].z + c[2].z + c[3].z) / 4;
        const float rhw = (c[0].rhw + c[1].rhw + c[2].rhw + c[3].rhw) / 4;
        for (int k = 0; k < 4; ++k)
        {
            quad[k].x = c[k].x;
            quad[k].y = c[k].y;
            quad[k].z = z;
            quad[k].rhw = rhw;
            quad[k].diffuse = p.colour;
        }
        s_Batch.Add(device, quad);
    }
    s_Batch.Flush(device);
}

void _CParticleSystem_Array::DrawVolumeMarker(ISZ_DrawSelfParameter* parameter)
{
    CRenderEngine* device = sparkfall::Device();
    IRenderEngineUtility* utility = sparkfall::Utility();
    CRECamera* source = parameter ? parameter->GetCamera() : nullptr;
    if (!device || !utility || !source)
        return;
    CRECamera camera = *source;
    CRETransform transform;
    transform.matrix = CREMatrix(m_Pos);
    transform.inverse.SetRigidInverse(transform.matrix);
    camera.ApplyTransform(transform);
    device->SetCameraTransform(camera);
    const float red[4] = {0.9f, 0, 0, 0.6f};
    const float r = m_fBoundingRadius;
    utility->DrawEllipsoid(m_BoundingMidPoint, _Point3<float>(r, r, r), red, 2);
}
