// Object shadows and lightmap sampling. Objects that move through an indoor level have no
// lightmaps of their own: while the level draws them, each one's shadow texture is projected
// straight down onto the level polygons below it, and the object takes the colour of the level's
// lightmaps straight below four points near its centre.
#include "IndoorScene.h"

#include <Pixelwerk.h>

#include <cmath>
#include <iterator>

namespace
{
using P3 = _Point3<float>;

constexpr float ShadowReach = 200.0f;
constexpr float SampleOffset = 0.2f;
constexpr float LongestRay = 100000.0f;
constexpr float FirstSampleDistance = 10000.0f;
constexpr std::uint32_t MaxReceiverVertices = 10;
constexpr std::uint32_t MissColour = 0xFF00FF00u;
constexpr float Epsilon = 1.1920929e-7f;
constexpr std::uint32_t PolygonFan = 6;
constexpr std::uint32_t BlendZero = 0, BlendInvSrcColour = 3;
constexpr std::uint32_t LessEqual = 3;
constexpr std::uint32_t OpOff = 0, OpModulate = 3;

// Kept for the whole run: a frame of shadows allocates nothing.
CLVertex s_Caster[4];
CLVertex s_ShadowPolygon[20];

P3 Position(const CLVertex2& v)
{
    return P3(v.x, v.y, v.z);
}

float Dot(const P3& a, const P3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

void SetCorner(CLVertex& v, const P3& centre, float dx, float dy, float u, float tv)
{
    v.x = centre.x + dx;
    v.y = centre.y + dy;
    v.z = centre.z;
    v.diffuse = 0xFF000000u; // black, opaque
    v.specular = 0;
    v.u = u;
    v.v = tv;
}
} // namespace

bool CIndoorScene::IntersectRayPolygon(const _Point3<float>& o, float& t, const CLVertex2* vertices,
                                       std::uint32_t vertexCount, const _Point3<float>& d, float reach)
{
    if (!vertices || vertexCount < 3)
        return false;
    const P3 p0 = Position(vertices[0]), p1 = Position(vertices[1]), p2 = Position(vertices[2]);
    P3 n = (p1 - p2).Cross(p0 - p1); // (p0 - p1) x (p1 - p2)
    const float length = std::sqrt(Dot(n, n));
    if (!(length > 0))
        return false; // the first three vertices span no plane
    n = P3(n.x / length, n.y / length, n.z / length);
    const float nd = Dot(n, d);
    if (std::fabs(nd) <= Epsilon)
        return false;
    // Only a ray that comes from the front side and heads into it can hit, within reach.
    const float height = Dot(o - p1, n);
    if (height < 0 || height > -reach * nd)
        return false;
    // The origin must lie inside every edge's plane along the ray (the sign alone decides, so the
    // edge normals need no normalising).
    for (std::uint32_t i = 0, previous = vertexCount - 1; i < vertexCount; previous = i++)
    {
        const P3 a = Position(vertices[previous]), b = Position(vertices[i]);
        if (Dot(o - a, d.Cross(b - a)) < 0)
            return false;
    }
    t = Dot(p1 - o, n) / nd;
    return true;
}

void CIndoorScene::GetLightmapCoordinates(const CLVertex2* vertices, CLVertex2& point)
{
    // point = p0 + a (p1 - p0) + b (p2 - p0) in the plane of the three vertices.
    const P3 p0 = Position(vertices[0]);
    const P3 e1 = Position(vertices[1]) - p0, e2 = Position(vertices[2]) - p0, q = Position(point) - p0;
    const float a11 = Dot(e1, e1), a12 = Dot(e1, e2), a22 = Dot(e2, e2);
    const float b1 = Dot(q, e1), b2 = Dot(q, e2);
    const float det = a11 * a22 - a12 * a12;
    float a = 0, b = 0;
    if (std::fabs(det) > Epsilon * a11 * a22)
    {
        a = (b1 * a22 - b2 * a12) / det;
        b = (a11 * b2 - a12 * b1) / det;
    }
    point.u1 = vertices[0].u1 + a * (vertices[1].u1 - vertices[0].u1) + b * (vertices[2].u1 - vertices[0].u1);
    point.v1 = vertices[0].v1 + a * (vertices[1].v1 - vertices[0].v1) + b * (vertices[2].v1 - vertices[0].v1);
}

std::uint32_t CIndoorScene::ReadTexel(std::int32_t texture, const CLVertex2& point)
{
    if (!RE || texture < 0)
        return 0;
    const std::uint32_t width = RE->GetTextureWidth(texture), height = RE->GetTextureHeight(texture);
    if (width == 0 || height == 0)
        return 0;
    // Coordinates on the far edge (1.0) or outside the texture read its border texel.
    auto clamp = [](float value, std::uint32_t size)
    {
        const float x = float(size) * value;
        if (!(x > 0))
            return 0;
        return x >= float(size) ? std::int32_t(size) - 1 : std::int32_t(x);
    };
    const tagREPoint at = {clamp(point.u1, width), clamp(point.v1, height)};
    std::uint32_t texel = 0;
    CREImage image;
    image.uiWidth = 1;
    image.uiHeight = 1;
    image.format = CREPixelFormat(PF_A8R8G8B8);
    image.iPitch = 4;
    image.pPixels = &texel;
    RE->ReadTexture(texture, image, 0, &at);
    return texel;
}

std::uint32_t CIndoorScene::RenderObjectShadow(const CRECamera& camera, const _Point3<float>& centre, float r,
                                               std::int32_t shadowTexture)
{
    SetCorner(s_Caster[0], centre, -r, -r, 0, 0);
    SetCorner(s_Caster[1], centre, r, -r, 1, 0);
    SetCorner(s_Caster[2], centre, r, r, 1, 1);
    SetCorner(s_Caster[3], centre, -r, r, 0, 1);

    if (RE)
    {
        // The shadow texture darkens what lies below it.
        RE->SetAlphaBlend(true, BlendZero, BlendInvSrcColour);
        RE->SetZBufferState(true, false, LessEqual);
        RE->SetStageTexCoordSet(0, 0);
        RE->SetStageOperation(0, OpModulate);
        RE->SetStageOperation(1, OpOff);
        RE->SetTexture(0, shadowTexture);
        RE->SetCullMode(0);
        RE->SetCameraTransform(camera);
        RE->SetCameraProjection(camera, 0.1f);
    }

    const P3 down(0, 0, -1);
    const float offsets[4][2] = {{-r, -r}, {r, -r}, {r, r}, {-r, r}};
    P3 samples[4];
    std::uint32_t colours[4];
    float best[4];
    for (int k = 0; k < 4; ++k)
    {
        samples[k] = P3(centre.x + SampleOffset * offsets[k][0], centre.y + SampleOffset * offsets[k][1], centre.z);
        colours[k] = MissColour;
        best[k] = FirstSampleDistance;
    }

    CREVertexStream caster, receiver, out;
    caster.Set(CLVertex::FVF, s_Caster, 4);
    for (std::uint32_t g = 0; g < groupCount; ++g)
    {
        const tagIGPGroup& group = groups[g];
        const P3 gc(group.centre[0], group.centre[1], group.centre[2]);
        const P3 between = gc - centre;
        const float limit = group.radius + ShadowReach;
        if (!(Dot(between, between) < limit * limit))
            continue;
        for (std::uint32_t j = 0; j < group.polygonCount; ++j)
        {
            const tagIGPPolygon& polygon = polygons[polygonList[group.firstListEntry + j]];
            if (polygon.vertexCount > MaxReceiverVertices || polygon.vertexCount < 3)
                continue;
            const CLVertex2* corners = vertices + polygon.firstVertex;
            if (shadowTexture != -1 && RE && REU)
            {
                receiver.Set(CLVertex2::FVF, const_cast<CLVertex2*>(corners), polygon.vertexCount);
                out.Set(CLVertex::FVF, s_ShadowPolygon, std::uint32_t(std::size(s_ShadowPolygon)));
                if (REU->CastShadowDirectional(down, caster, receiver, out, ShadowReach) && out.uiCount >= 3)
                    RE->DrawPrimitive(PolygonFan, CLVertex::FVF, s_ShadowPolygon, out.uiCount);
            }
            // A polygon without a lightmap (index 0 or below, or one whose texture did not load)
            // has no texel to give: the samples pass it by to a lit polygon further down.
            const bool lit = polygon.lightmap > 0 && std::uint32_t(polygon.lightmap) < textures.size() &&
                             textures[polygon.lightmap].handle != -1;
            for (int k = 0; lit && k < 4; ++k)
            {
                float t = 0;
                if (!IntersectRayPolygon(samples[k], t, corners, polygon.vertexCount, down, LongestRay) ||
                    !(t < best[k]))
                    continue;
                CLVertex2 hit{};
                hit.x = samples[k].x;
                hit.y = samples[k].y;
                hit.z = samples[k].z - t;
                GetLightmapCoordinates(corners, hit);
                colours[k] = ReadTexel(textures[polygon.lightmap].handle, hit);
                best[k] = t;
            }
        }
    }

    std::uint32_t red = 0, green = 0, blue = 0;
    for (std::uint32_t c : colours)
    {
        red += (c >> 16) & 0xFF;
        green += (c >> 8) & 0xFF;
        blue += c & 0xFF;
    }
    return (red / 4) << 16 | (green / 4) << 8 | (blue / 4);
}
