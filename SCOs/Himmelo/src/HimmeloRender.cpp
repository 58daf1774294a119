// The sky's meshes, its texture scrolling and its drawing around the eye.
#include "Himmelo.h"

#include <IRTS.h>
#include <Pixelwerk.h>
#include <RECamera.h>
#include <RenderEngine.h>
#include <RtsMessage.h>

#include <cmath>
#include <numbers>

namespace
{
// Draws a sky around the eye and moves its textures. The Create methods fill vertex arrays in
// eye-centred coordinates, with domes and bowl sharing BuildDome. Run advances one scroll offset
// per layer, and Render adds these to the stored base coordinates before it draws. The drawing
// order is universe cube, cloud dome, bowl, then the blended horizon band, with the depth buffer
// off, so a later piece covers an earlier one. Stratovis::Render then draws the level itself over
// the result.
const float White[4] = {1, 1, 1, 1};
// Splits a band quad into two triangles over the vertex order top-left, bottom-left, top-right,
// bottom-right that CreateHorizonBand writes. Changing one order requires changing the other.
constexpr WORD BandIndices[6] = {0, 1, 3, 0, 3, 2};
// Heights below this give a sphere of no finite radius.
constexpr float MinDomeHeight = 1e-3f;

constexpr std::uint32_t TriangleList = 2, Polygon = 6;
constexpr std::uint32_t OpOff = 0, OpTexture = 2, OpModulate = 3;
constexpr std::uint32_t BlendZero = 0, BlendOne = 1, BlendSrcAlpha = 4, BlendInvSrcAlpha = 5, BlendDestColor = 8;

// One cube corner in units of half an edge; CreateUniverseCube multiplies the position by CubeSize
// and takes u and v as they are.
struct CubeCorner
{
    float x, y, z, u, v;
};
// Face f carries universe texture f; the corners in drawing order.
constexpr CubeCorner CubeFaces[Himmelo::UniverseFaces][4] = {
    {{-1, 1, 1, 0, 1}, {1, 1, 1, 1, 1}, {1, -1, 1, 1, 0}, {-1, -1, 1, 0, 0}},
    {{-1, -1, -1, 0, 1}, {1, -1, -1, 1, 1}, {1, 1, -1, 1, 0}, {-1, 1, -1, 0, 0}},
    {{1, 1, -1, 0, 1}, {1, -1, -1, 1, 1}, {1, -1, 1, 1, 0}, {1, 1, 1, 0, 0}},
    {{-1, -1, -1, 0, 1}, {-1, 1, -1, 1, 1}, {-1, 1, 1, 1, 0}, {-1, -1, 1, 0, 0}},
    {{-1, 1, -1, 0, 1}, {1, 1, -1, 1, 1}, {1, 1, 1, 1, 0}, {-1, 1, 1, 0, 0}},
    {{-1, -1, 1, 0, 1}, {1, -1, 1, 1, 1}, {1, -1, -1, 1, 0}, {-1, -1, -1, 0, 0}},
};
} // namespace

// ---- meshes ----------------------------------------------------------------------------------

void Himmelo::BuildDome(CDome& dome, float h, float o, float s0, float s1, float zSign, const char* attribute)
{
    // The test is on the magnitude, so a negative height passes. R and A then both turn negative,
    // r stays positive, and the surface curves the other way. Render skips a dome whose valid flag
    // is false.
    dome.valid = std::fabs(h) >= MinDomeHeight;
    if (!dome.valid)
    {
        RtsMessage(1, "Himmelo::AfterLoad", "'%s': %s %g gives no dome; the layer is not drawn", LevelName(), attribute,
                   double(h));
        return;
    }
    // The sphere runs through the apex and a rim circle of DomeRadius, so R² = (R - h)² +
    // DomeRadius², solved for R. A is the angle between apex and rim as seen from the sphere's
    // centre, and the rings divide it evenly.
    const float R = (h * h + DomeRadius * DomeRadius) * 0.5f / h;
    const float A = std::asin(DomeRadius / R);
    dome.vertices[0] = CLVertex2(_Point3<float>(0, 0, zSign * (h + o)), White, 0, 0, 0, 0);
    dome.base0[0] = dome.base1[0] = {0, 0};
    for (int i = 1; i <= DomeRings; ++i)
    {
        // The factor 0.125 is one part in eight, so the last ring lands on angle A, and therefore
        // on the rim, only while DomeRings is 8.
        const float a = float(i) * A * 0.125f;
        const float r = std::sin(a) * R;
        const float z = zSign * (std::cos(a) * R - R + h + o);
        for (int j = 0; j < RingVertices; ++j)
        {
            // Each step is a sixteenth of π, which closes the circle after 32 vertices.
            // RingVertices and this factor have to change together.
            const float phi = float(j) * (std::numbers::pi_v<float> / 2) * 0.125f;
            const float x = std::cos(phi) * r, y = std::sin(phi) * r;
            const int n = 1 + RingVertices * (i - 1) + j;
            // The base coordinates are kept apart from the vertices because Render rewrites the
            // vertices' pairs each frame as base plus scroll; adding to the vertices themselves
            // would pile up the offsets.
            dome.base0[n] = {x * s0 * 0.001f, y * s0 * 0.001f};
            dome.base1[n] = {x * s1 * 0.001f, y * s1 * 0.001f};
            dome.vertices[n] = CLVertex2(_Point3<float>(x, y, z), White, dome.base0[n].u, dome.base0[n].v,
                                         dome.base1[n].u, dome.base1[n].v);
        }
    }
    // The writes run through a bare pointer with no bound check, so the loops must produce exactly
    // the array's size: 32 cap triangles and 7 × 32 × 2 ring triangles make 1376... counted in
    // indices, 96 + 1344 = 1440.
    WORD* idx = dome.indices.data();
    auto tri = [&idx](int a, int b, int c)
    {
        *idx++ = WORD(a);
        *idx++ = WORD(b);
        *idx++ = WORD(c);
    };
    // The triangle that closes the cap joins the last vertex of the first ring to its first one;
    // the loop below covers the remaining 31.
    tri(0, RingVertices, 1);
    for (int j = 1; j < RingVertices; ++j)
        tri(0, j, j + 1);
    auto v = [](int k, int j) { return 1 + RingVertices * k + j; };
    for (int k = 0; k < DomeRings - 1; ++k)
    {
        // These two triangles close the seam between column 31 and column 0. The literal 31 stands
        // for the last column, so it depends on RingVertices being 32.
        tri(v(k, 31), v(k + 1, 31), v(k + 1, 0));
        tri(v(k, 31), v(k + 1, 0), v(k, 0));
        for (int j = 1; j < RingVertices; ++j)
        {
            tri(v(k, j - 1), v(k + 1, j - 1), v(k + 1, j));
            tri(v(k, j - 1), v(k + 1, j), v(k, j));
        }
    }
}

void Himmelo::CreateCloudDome()
{
    BuildDome(m_Cloud, m_fCloudHeight, m_fCloudOffset, m_fCloudScale0, m_fCloudScale1, 1.0f, "CloudHeight");
}

void Himmelo::CreateHellBowl()
{
    BuildDome(m_Hell, m_fHellHeight, m_fHellOffset, m_fHellScale0, m_fHellScale1, -1.0f, "HellHeight");
}

void Himmelo::CreateHorizonBand()
{
    const float N = float(m_iTileSize);
    // The offset is the middle of the band: height 100 and offset -20 give a top of 30 and a
    // bottom of -70.
    const float top = m_fHorizonOffset + m_fHorizonHeight * 0.5f, bottom = m_fHorizonOffset - m_fHorizonHeight * 0.5f;
    for (int i = 0; i < HorizonTiles; ++i)
        for (int k = 0; k < 2; ++k)
        {
            const float angle = float(i + k) * std::numbers::pi_v<float> * 0.0625f + m_fHorizonAngle;
            const float x = std::cos(angle) * BandRadius, y = std::sin(angle) * BandRadius;
            // The coordinates stay one texel inside each side edge. Neighbouring tiles share two
            // columns, so with N = 64 the right edge of tile i and the left edge of tile i + 1
            // both fall on strip position 62i + 63, and the picture runs on without a jump.
            const float u = 1.0f / N + float(k) * (1.0f - 2.0f / N);
            m_Horizon[4 * i + 2 * k] = CLVertex(_Point3<float>(x, y, top), White, u, 0);
            m_Horizon[4 * i + 2 * k + 1] = CLVertex(_Point3<float>(x, y, bottom), White, u, 1);
        }
}

void Himmelo::CreateUniverseCube()
{
    for (int f = 0; f < UniverseFaces; ++f)
        for (int c = 0; c < 4; ++c)
        {
            const CubeCorner& k = CubeFaces[f][c];
            m_Universe[4 * f + c] =
                CLVertex(_Point3<float>(k.x * CubeSize, k.y * CubeSize, k.z * CubeSize), White, k.u, k.v);
        }
}

// ---- scrolling -------------------------------------------------------------------------------

DWORD Himmelo::Run(DWORD time)
{
    // The unsigned subtraction gives the right interval even when the clock wraps past its
    // maximum. A speed of 3 over 10000 ticks moves the texture by 0.3 of a repeat.
    const float dt = float(DWORD(time - m_dwLastRun)) * 0.00001f;
    const _Point3<float>* speeds[LayerCount] = {&m_CloudSpeed0, &m_CloudSpeed1, &m_HellSpeed0, &m_HellSpeed1};
    for (int layer = 0; layer < LayerCount; ++layer)
    {
        // Dropping whole repeats keeps the offsets small, so float precision does not fade over a
        // long run. fmod keeps the sign, so a negative speed leaves offsets between -1 and 0,
        // which suits a repeating texture equally well.
        m_Scroll[layer].u = std::fmod(m_Scroll[layer].u + dt * speeds[layer]->x, 1.0f);
        m_Scroll[layer].v = std::fmod(m_Scroll[layer].v + dt * speeds[layer]->y, 1.0f);
    }
    m_dwLastRun = time;
    return 0;
}

// ---- drawing ---------------------------------------------------------------------------------

void Himmelo::DrawDome(CRECamera& camera, CDome& dome, int first)
{
    const int second = first + 1;
    // The fog state is set while the camera carries FogDistance as its far distance. The camera
    // belongs to the caller and leaves with FarDistance, not with the value it came with.
    camera.fFar = FogDistance;
    SetFogRenderState(camera);
    camera.fFar = FarDistance;
    const int t0 = m_iLayerTexture[first], t1 = m_iLayerTexture[second];
    if (RE->HasMultiTexture())
    {
        RE->SetAlphaBlend(false, BlendOne, BlendZero);
        RE->SetStageTexCoordSet(0, 0);
        RE->SetStageTexCoordSet(1, 1);
        RE->SetStageOperation(0, OpTexture);
        RE->SetStageOperation(1, m_bLayer[second] ? OpModulate : OpOff);
        RE->SetTexture(0, t0);
        RE->SetTexture(1, t1);
        RE->DrawIndexedPrimitive(TriangleList, CLVertex2::FVF, dome.vertices.data(), DomeVertices, dome.indices.data(),
                                 DomeIndices);
    }
    else
    {
        RE->SetStageOperation(0, OpTexture);
        RE->SetStageOperation(1, OpOff);
        RE->SetAlphaBlend(false, BlendOne, BlendZero);
        RE->SetStageTexCoordSet(0, 0);
        RE->SetTexture(0, t0);
        RE->DrawIndexedPrimitive(TriangleList, CLVertex2::FVF, dome.vertices.data(), DomeVertices, dome.indices.data(),
                                 DomeIndices);
        // With a single stage the product of both textures is built in the frame buffer: source
        // times destination colour, plus zero. The same vertices are drawn again with stage 0
        // reading the second coordinate pair.
        if (m_bLayer[second])
        {
            RE->SetAlphaBlend(true, BlendDestColor, BlendZero);
            RE->SetStageTexCoordSet(0, 1);
            RE->SetTexture(0, t1);
            RE->DrawIndexedPrimitive(TriangleList, CLVertex2::FVF, dome.vertices.data(), DomeVertices,
                                     dome.indices.data(), DomeIndices);
        }
    }
    const float none[4] = {0, 0, 0, 0};
    RE->SetFog(false, none, 0, 0);
}

void Himmelo::Render(CRECamera& camera)
{
    // Before the level is initialised even the base class draws nothing; without a render engine
    // the base class is still called.
    if (!IsLevelInitialized())
        return;
    if (RE)
    {
        // Centred on the eye: the camera's rotation only.
        CREMatrix view = camera.modelView.matrix;
        // Elements 3, 7 and 11 hold the translation. Clearing them keeps the sky at the same
        // distance wherever the eye moves.
        view.m[3] = view.m[7] = view.m[11] = 0;
        RE->SetWorldTransform(CRETransform(view));
        // Dividing the window by near moves it to distance 1 and keeps the field of view: a left
        // edge of -2 at near 2 becomes -1. A near distance of zero or less would break the
        // division, so the window is then used unscaled.
        const float n = camera.fNear > 0 ? camera.fNear : 1.0f;
        RE->SetFrustumProjection(camera.fLeft / n, camera.fRight / n, camera.fBottom / n, camera.fTop / n, 1.0f,
                                 FarDistance, 0.0f);
        RE->SetViewport(camera);

        const tagUV* s = m_Scroll;
        for (int i = 0; i < DomeVertices; ++i)
        {
            CLVertex2& c = m_Cloud.vertices[i];
            c.u0 = m_Cloud.base0[i].u + s[Cloud0].u;
            c.v0 = m_Cloud.base0[i].v + s[Cloud0].v;
            c.u1 = m_Cloud.base1[i].u + s[Cloud1].u;
            c.v1 = m_Cloud.base1[i].v + s[Cloud1].v;
            CLVertex2& b = m_Hell.vertices[i];
            b.u0 = m_Hell.base0[i].u + s[Hell0].u;
            b.v0 = m_Hell.base0[i].v + s[Hell0].v;
            b.u1 = m_Hell.base1[i].u + s[Hell1].u;
            b.v1 = m_Hell.base1[i].v + s[Hell1].v;
        }

        RE->SetCullMode(0);
        RE->SetShadeMode(1);
        // Sky pieces neither test nor write depth, so the level drawn afterwards is never hidden
        // by them.
        RE->SetZBufferState(false, false, 1);

        if (m_bUniverse)
        {
            RE->SetAlphaBlend(false, BlendOne, BlendZero);
            RE->SetStageTexCoordSet(0, 0);
            RE->SetStageOperation(0, OpTexture);
            RE->SetStageOperation(1, OpOff);
            for (int f = 0; f < UniverseFaces; ++f)
                if (m_iUniverseTexture[f] != -1)
                {
                    RE->SetTexture(0, m_iUniverseTexture[f]);
                    RE->DrawPrimitive(Polygon, CLVertex::FVF, &m_Universe[4 * f], 4);
                }
        }
        if (m_bLayer[Cloud0] && m_Cloud.valid)
            DrawDome(camera, m_Cloud, Cloud0);
        if (m_bLayer[Hell0] && m_Hell.valid)
            DrawDome(camera, m_Hell, Hell0);
        if (m_bHorizon)
        {
            RE->SetAlphaBlend(true, BlendSrcAlpha, BlendInvSrcAlpha);
            RE->SetStageTexCoordSet(0, 0);
            RE->SetStageOperation(0, OpTexture);
            RE->SetStageOperation(1, OpOff);
            for (int i = 0; i < HorizonTiles; ++i)
                if (m_iHorizonTexture[i] != -1)
                {
                    RE->SetTexture(0, m_iHorizonTexture[i]);
                    RE->DrawIndexedPrimitive(TriangleList, CLVertex::FVF, &m_Horizon[4 * i], 4, BandIndices, 6);
                }
        }
        // The level's objects after the sky expect the ordinary depth test and no blending.
        RE->SetAlphaBlend(false, BlendOne, BlendZero);
        RE->SetZBufferState(true, true, 3);
    }
    Stratovis::Render(camera);
}
