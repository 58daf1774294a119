// Debug solids drawn through a device with its current states and world transform: boxes,
// ellipsoids, cylinders and cones, arrows, a flag marker, a coordinate frame and a view frustum.
#include "PixelwerkCore.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pw
{
namespace
{
using P3 = _Point3<float>;
constexpr float kPi = 3.14159265358979323846f;

// The unlit vertex: position, normal, one texture set (format 0x112).
struct CUnlitVertex
{
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
// The draw calls receive a format code and a bare pointer but no stride, so the struct must match
// the format byte for byte. Eight floats of 4 bytes give the 32; an extra field or padding would
// shift every vertex after the first.
static_assert(sizeof(CUnlitVertex) == 32, "format 0x112 is 32 bytes");
constexpr std::uint32_t kUnlitFVF = 0x112;

CUnlitVertex Unlit(const P3& p, const P3& n)
{
    return CUnlitVertex{p.x, p.y, p.z, n.x, n.y, n.z, 0, 0};
}
// The colour is final, so any shading must be worked out before this call. Texture coordinates
// start at zero, which is why SphereMap has to run after the vertices are made and not before.
CLVertex Lit(const P3& p, std::uint32_t colour)
{
    CLVertex v;
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    v.diffuse = colour;
    v.specular = 0;
    v.u = v.v = 0;
    return v;
}

// Only red, green and blue are scaled. Alpha passes through, so shading a translucent solid does
// not change how transparent it is.
std::uint32_t Scaled(const float* colour, float factor)
{
    return REPackColor(colour[0] * factor, colour[1] * factor, colour[2] * factor, colour[3]);
}

// The fixed light of the coloured solids: between 0.25 and 1.0 of the colour.
float ShadeFactor(const P3& n)
{
    // The constant vector has length 1, so its dot product with a unit normal lies between -1 and
    // 1. A normal of +x gives 0.625 + 0.375 * 0.5773, about 0.84, and +y gives about 0.41. A
    // normal that is not unit length would leave the stated range.
    return 0.625f - 0.375f * (n.x * -0.5773f + n.y * 0.5773f + n.z * -0.5773f);
}

// Maps 0, 1, 2, 3, 4 to 1, 2, 4, 8, 16. The cap is needed by the callers: BuildEllipsoid divides
// 16 by the result, and DrawCylinderWith has fixed arrays sized for 16.
std::uint32_t DetailSteps(std::uint32_t detail)
{
    return 1u << std::min(detail, 4u);
}

// Texture set 0 of lit vertices from their normals, turned by the device's world transform.
void SphereMap(CRenderEngine* device, const std::vector<P3>& normals, CLVertex* vertices)
{
    // The transform is read at this moment, so the coordinates fit a draw made before the world
    // transform changes again.
    CRETransform world;
    device->GetWorldTransform(&world);
    CREVertexStream in;
    in.uiFVF = REFVF_NORMAL;
    in.uiCount = std::uint32_t(normals.size());
    // The stream is a view of the caller's vector, not a copy. The cast only fits the field's
    // pointer type, as the stream goes to the generator as a const input.
    in.normal = {reinterpret_cast<std::uint8_t*>(const_cast<P3*>(normals.data())), sizeof(P3)};
    CREVertexStream out;
    // The output writes straight into the caller's vertices, so that array must hold at least as
    // many entries as there are normals.
    out.Set(CLVertex::FVF, vertices, in.uiCount);
    GenerateSphereMapCoords(world, in, out, 0);
}

// A face has its outward normal, a fixed brightness for the coloured box, and its corners as signs
// that Corner multiplies with the half extents.
struct CBoxFace
{
    P3 axis;
    float factor;
    signed char corners[4][3];
};
// In each row the corners run counterclockwise seen from outside: for +x the first two edges go
// along -y and -z, and their cross product is +x. Reordering one row would turn that face around
// relative to the others under culling.
const CBoxFace kBoxFaces[6] = {
    {P3(1, 0, 0), 1.0f, {{1, 1, 1}, {1, -1, 1}, {1, -1, -1}, {1, 1, -1}}},
    {P3(-1, 0, 0), 0.25f, {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}}},
    {P3(0, 1, 0), 0.35f, {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}},
    {P3(0, -1, 0), 0.9f, {{1, -1, 1}, {-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}}},
    {P3(0, 0, 1), 0.8f, {{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}}},
    {P3(0, 0, -1), 0.45f, {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}}},
};

// With centre (0, 0, 5), half extents (1, 2, 3) and signs (1, -1, -1) this gives (1, -2, 2). The
// extents reach from the centre to a face, so a box is twice as wide as they say.
P3 Corner(const P3& c, const P3& h, const signed char* s)
{
    return P3(c.x + s[0] * h.x, c.y + s[1] * h.y, c.z + s[2] * h.z);
}

// The ellipsoid mesh of a detail level: top pole, rings from the unit-sphere table, bottom pole.
struct CEllipsoidMesh
{
    // Positions and normals run in parallel: an index names the same vertex in both, so they must
    // grow together.
    std::vector<P3> positions;
    std::vector<P3> normals;
    // Sixteen bits are enough, as the finest mesh has 31 rings of 64 points and two poles, 1986
    // vertices in all.
    std::vector<std::uint16_t> indices;
};

// The table is filled on the first call and kept for the rest of the run, so the returned pointer
// stays valid. Later meshes of any detail only pick points from it.
const P3* UnitSphereTable()
{
    static const std::vector<P3> table = []
    {
        std::vector<P3> t(31 * 64);
        for (int ring = 0; ring < 31; ++ring)
        {
            // Rings are 5.625 degrees apart, from 84.375 at ring 0 through the equator at ring 15
            // to -84.375 at ring 30. The poles are left out, since 64 equal points would be wasted
            // there.
            const double lat = kPi / 2 - kPi / 32 - ring * kPi / 32;
            for (int j = 0; j < 64; ++j)
            {
                const double lon = j * kPi / 32;
                t[ring * 64 + j] = P3(float(std::cos(lon) * std::cos(lat)), float(std::sin(lon) * std::cos(lat)),
                                      float(std::sin(lat)));
            }
        }
        return t;
    }();
    return table.data();
}

CEllipsoidMesh BuildEllipsoid(const P3& c, const P3& radii, std::uint32_t detail)
{
    // For detail 1, d is 2, which gives step 8, 3 rings and 8 points per ring. The mesh then has
    // 26 vertices and 48 triangles. Detail 0 gives one ring of 4 points, an octahedron.
    const std::uint32_t d = DetailSteps(detail);
    const std::uint32_t step = 16 / d;
    const std::uint32_t rings = 2 * d - 1;
    const std::uint32_t points = 4 * d;
    const P3* table = UnitSphereTable();
    CEllipsoidMesh mesh;
    auto add = [&](const P3& unit)
    {
        mesh.positions.push_back(P3(c.x + unit.x * radii.x, c.y + unit.y * radii.y, c.z + unit.z * radii.z));
        // The normal is the unit-sphere point itself, so it keeps length 1 whatever the radii are.
        mesh.normals.push_back(unit);
    };
    add(P3(0, 0, 1));
    // Starting at step - 1 keeps the rings symmetric about the equator. With step 8 the table
    // rings are 7, 15 and 23, at latitudes 45, 0 and -45 degrees.
    for (std::uint32_t r = 0; r < rings; ++r)
        for (std::uint32_t k = 0; k < points; ++k)
            add(table[(step - 1 + r * step) * 64 + k * step]);
    add(P3(0, 0, -1));

    const std::uint32_t bottom = 1 + rings * points;
    // The modulo joins the last point of a ring to its first, so no second column of vertices is
    // needed at the seam. The leading 1 skips the top pole.
    auto ringVertex = [&](std::uint32_t r, std::uint32_t k) { return std::uint16_t(1 + r * points + k % points); };
    auto triangle = [&](std::uint16_t a, std::uint16_t b, std::uint16_t e) {
        mesh.indices.insert(mesh.indices.end(), {a, b, e});
    };
    for (std::uint32_t k = 0; k < points; ++k)
        triangle(0, ringVertex(0, k), ringVertex(0, k + 1));
    // Joins neighbouring rings with two triangles per step. With a single ring the condition fails
    // at once, and the two pole fans meet directly.
    for (std::uint32_t r = 0; r + 1 < rings; ++r)
        for (std::uint32_t k = 0; k < points; ++k)
        {
            triangle(ringVertex(r, k), ringVertex(r + 1, k), ringVertex(r + 1, k + 1));
            triangle(ringVertex(r, k), ringVertex(r + 1, k + 1), ringVertex(r, k + 1));
        }
    // Here k + 1 comes before k, the reverse of the top fan, so that these triangles face outward
    // from below as well.
    for (std::uint32_t k = 0; k < points; ++k)
        triangle(std::uint16_t(bottom), ringVertex(rings - 1, k + 1), ringVertex(rings - 1, k));
    return mesh;
}

// Rim directions of a cylinder around the axis p0 -> p1; false when the axis has no length.
bool CylinderBasis(const P3& a, P3& u, P3& w)
{
    if (a.x == 0 && a.y == 0 && a.z == 0)
        return false;
    // Both choices are perpendicular to the axis, and the test picks one that is not zero. For an
    // axis of (0, 0, 2) the first would be (0, 0, 0), while the second gives (0, -2, 0), which can
    // be normalized.
    u = a.x != 0 ? P3(-a.y, a.x, 0) : P3(0, -a.z, a.y);
    w = u.Cross(a);
    u.Normalize();
    w.Normalize();
    return true;
}

// Builds both caps and the side in one pass over the rim. The make callback turns a position and a
// normal into either vertex type, so the lit and unlit cylinders share their geometry; fvf must
// describe the type that make returns.
template <typename Vertex, typename Make>
void DrawCylinderWith(CRenderEngine* device, std::uint32_t fvf, const P3& p0, const P3& p1, float r0, float r1,
                      std::uint32_t detail, Make make)
{
    const P3 a = p1 - p0;
    P3 u, w;
    if (!device || !CylinderBasis(a, u, w))
        return;
    // Normalized only after CylinderBasis has ruled out a zero length, which would otherwise be
    // divided by.
    const P3 axis = a.Normalized();
    const std::uint32_t segments = 4 * DetailSteps(detail);
    // Sized for the finest detail: 64 segments, and a side strip of 2 * 64 + 2 = 130 vertices.
    // Raising the cap in DetailSteps means enlarging these too.
    Vertex cap0[64], cap1[64], side[130];
    for (std::uint32_t i = 0; i < segments; ++i)
    {
        const float theta = float(i) * 2 * kPi / float(segments);
        // The direction e has unit length, so it scales by each radius for the rims and also
        // serves as the side normal. Caps need their own vertices because their normals lie along
        // the axis.
        const P3 e = u * std::cos(theta) + w * std::sin(theta);
        const P3 rim0 = p0 + e * r0, rim1 = p1 + e * r1;
        cap0[i] = make(rim0, -axis);
        cap1[i] = make(rim1, axis);
        side[2 * i] = make(rim0, e);
        side[2 * i + 1] = make(rim1, e);
    }
    // Repeating the first pair closes the strip. With 8 segments it fills entries 16 and 17, which
    // makes 18 vertices.
    side[2 * segments] = side[0];
    side[2 * segments + 1] = side[1];
    device->DrawPrimitive(REPT_POLYGON, fvf, cap0, segments);
    device->DrawPrimitive(REPT_POLYGON, fvf, cap1, segments);
    device->DrawPrimitive(REPT_TRIANGLESTRIP, fvf, side, 2 * segments + 2);
}
} // namespace

void DrawLitBox(CRenderEngine* device, const _Point3<float>& centre, const _Point3<float>& half)
{
    if (!device)
        return;
    for (const CBoxFace& face : kBoxFaces)
    {
        // Each face gets its own four vertices, since a corner shared by three faces would need
        // three different normals.
        CUnlitVertex v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = Unlit(Corner(centre, half, face.corners[k]), face.axis);
        device->DrawPrimitive(REPT_POLYGON, kUnlitFVF, v, 4);
    }
}

void DrawBox(CRenderEngine* device, const _Point3<float>& centre, const _Point3<float>& half, const float* colour)
{
    if (!device || !colour)
        return;
    for (const CBoxFace& face : kBoxFaces)
    {
        CLVertex v[4];
        // One brightness for the whole face, taken from the table and not from ShadeFactor. A red
        // of 0.8 stays 0.8 on +x and becomes 0.2 on -x.
        const std::uint32_t c = Scaled(colour, face.factor);
        for (int k = 0; k < 4; ++k)
            v[k] = Lit(Corner(centre, half, face.corners[k]), c);
        device->DrawPrimitive(REPT_POLYGON, CLVertex::FVF, v, 4);
    }
}

void DrawEnvMappedBox(CRenderEngine* device, const _Point3<float>& centre, const _Point3<float>& half,
                      const float* colour, float bevel)
{
    if (!device || !colour)
        return;
    // Makes the tilted normals unit length. With bevel 0.5, s is about 0.816 and the two side
    // parts about 0.408, whose squares add up to 1.
    const float s = 1.0f / std::sqrt(2 * bevel * bevel + 1);
    const std::uint32_t c = REPackColor(colour);
    for (const CBoxFace& face : kBoxFaces)
    {
        CLVertex v[4];
        std::vector<P3> normals(4);
        for (int k = 0; k < 4; ++k)
        {
            const signed char* sign = face.corners[k];
            v[k] = Lit(Corner(centre, half, sign), c);
            // The face's own axis keeps weight s; the others lean toward the corner by bevel.
            const float n[3] = {face.axis.x != 0 ? face.axis.x * s : sign[0] * bevel * s,
                                face.axis.y != 0 ? face.axis.y * s : sign[1] * bevel * s,
                                face.axis.z != 0 ? face.axis.z * s : sign[2] * bevel * s};
            normals[k] = P3(n[0], n[1], n[2]);
        }
        // Must stand between filling the vertices and drawing them, because Lit has just set the
        // texture coordinates to zero.
        SphereMap(device, normals, v);
        device->DrawPrimitive(REPT_POLYGON, CLVertex::FVF, v, 4);
    }
}

void DrawEllipsoidMesh(CRenderEngine* device, const _Point3<float>& centre, const _Point3<float>& radii,
                       std::uint32_t detail)
{
    if (!device)
        return;
    const CEllipsoidMesh mesh = BuildEllipsoid(centre, radii, detail);
    std::vector<CUnlitVertex> v(mesh.positions.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = Unlit(mesh.positions[i], mesh.normals[i]);
    // Vertices shared by neighbouring triangles are stored once, with their normals giving the
    // device something to light.
    device->DrawIndexedPrimitive(REPT_TRIANGLELIST, kUnlitFVF, v.data(), std::uint32_t(v.size()), mesh.indices.data(),
                                 std::uint32_t(mesh.indices.size()));
}

void DrawEllipsoid(CRenderEngine* device, const _Point3<float>& centre, const _Point3<float>& radii,
                   const float* colour, std::uint32_t detail)
{
    if (!device || !colour)
        return;
    const CEllipsoidMesh mesh = BuildEllipsoid(centre, radii, detail);
    std::vector<CLVertex> v(mesh.positions.size());
    // Shading is worked out per vertex from the normal before the world transform, so the light
    // turns with the solid.
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = Lit(mesh.positions[i], Scaled(colour, ShadeFactor(mesh.normals[i])));
    device->DrawIndexedPrimitive(REPT_TRIANGLELIST, CLVertex::FVF, v.data(), std::uint32_t(v.size()),
                                 mesh.indices.data(), std::uint32_t(mesh.indices.size()));
}

void DrawEnvMappedEllipsoid(CRenderEngine* device, const _Point3<float>& centre, const _Point3<float>& radii,
                            const float* colour, std::uint32_t detail)
{
    if (!device || !colour)
        return;
    const CEllipsoidMesh mesh = BuildEllipsoid(centre, radii, detail);
    std::vector<CLVertex> v(mesh.positions.size());
    const std::uint32_t c = REPackColor(colour);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = Lit(mesh.positions[i], c);
    // Runs after the loop, which resets the coordinates, and relies on normals and vertices having
    // the same order and count.
    SphereMap(device, mesh.normals, v.data());
    device->DrawIndexedPrimitive(REPT_TRIANGLELIST, CLVertex::FVF, v.data(), std::uint32_t(v.size()),
                                 mesh.indices.data(), std::uint32_t(mesh.indices.size()));
}

void DrawCylinder(CRenderEngine* device, const _Point3<float>& p0, const _Point3<float>& p1, float r0, float r1,
                  std::uint32_t detail)
{
    DrawCylinderWith<CUnlitVertex>(device, kUnlitFVF, p0, p1, r0, r1, detail, &Unlit);
}

void DrawColoredCylinder(CRenderEngine* device, const _Point3<float>& p0, const _Point3<float>& p1, float r0, float r1,
                         const float* colour, std::uint32_t detail)
{
    if (!colour)
        return;
    // The lambda keeps only the colour pointer, which is enough because it is called and dropped
    // before this function returns.
    DrawCylinderWith<CLVertex>(device, CLVertex::FVF, p0, p1, r0, r1, detail,
                               [colour](const P3& p, const P3& n) { return Lit(p, Scaled(colour, ShadeFactor(n))); });
}

void DrawArrow(CRenderEngine* device, const _Point3<float>& from, const _Point3<float>& to, float headRadius,
               float shaftRadius, float headFraction, std::uint32_t detail)
{
    // The split point lies headFraction of the way back from the tip. From z = 0 to z = 10 with
    // 0.4 it is at z = 6. At 0 or 1 the head or the shaft has no length, and DrawCylinderWith
    // skips it.
    const P3 split = from * headFraction + to * (1 - headFraction);
    DrawCylinder(device, split, to, headRadius, 0, detail);
    DrawCylinder(device, from, split, shaftRadius, shaftRadius, detail);
}

void DrawColoredArrow(CRenderEngine* device, const _Point3<float>& from, const _Point3<float>& to, float headRadius,
                      float shaftRadius, float headFraction, const float* headColour, const float* shaftColour,
                      std::uint32_t detail)
{
    const P3 split = from * headFraction + to * (1 - headFraction);
    DrawColoredCylinder(device, split, to, headRadius, 0, headColour, detail);
    DrawColoredCylinder(device, from, split, shaftRadius, shaftRadius, shaftColour, detail);
}

void DrawFlag(CRenderEngine* device, const _Point3<float>& base, float height, const float* flagColour,
              const float* poleColour)
{
    if (!device || !flagColour)
        return;
    // The pole's radius is 3 percent of its height, and detail 1 gives it 8 sides. Without a pole
    // colour this call returns early and the pennant still follows.
    DrawColoredCylinder(device, base, base + P3(0, 0, height), 0.03f * height, 0.03f * height, poleColour, 1);
    const std::uint32_t c = REPackColor(flagColour);
    // For a height of 10 at the origin the corners are (0, 0, 5), (5, 0, 7.5) and (0, 0, 10), a
    // triangle on the upper half of the pole.
    const CLVertex pennant[3] = {Lit(P3(base.x, base.y, base.z + height / 2), c),
                                 Lit(P3(base.x + height / 2, base.y, base.z + 0.75f * height), c),
                                 Lit(P3(base.x, base.y, base.z + height), c)};
    // Both windings, so that the pennant shows from either side whatever the cull mode.
    static const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 1};
    device->DrawIndexedPrimitive(REPT_TRIANGLELIST, CLVertex::FVF, pennant, 3, indices, 6);
}

void DrawCoordinateFrame(CRenderEngine* device, const CRETransform& frame, float size, const float* xColour,
                         const float* yColour, const float* zColour)
{
    // The frame is applied to the points here, and the device's world transform still acts on them
    // when they are drawn.
    const P3 origin = frame.matrix.TransformPoint(P3(0, 0, 0));
    const P3 ends[3] = {frame.matrix.TransformPoint(P3(size, 0, 0)), frame.matrix.TransformPoint(P3(0, size, 0)),
                        frame.matrix.TransformPoint(P3(0, 0, size))};
    const float* colours[3] = {xColour, yColour, zColour};
    // With size 10 the shaft radius is 0.5 and the head radius 1. These come from size alone, so a
    // scaling frame changes the arrows' lengths but not their thickness.
    for (int axis = 0; axis < 3; ++axis)
        DrawColoredArrow(device, origin, ends[axis], 0.1f * size, 0.05f * size, 0.4f, colours[axis], colours[axis], 1);
}

void DrawViewFrustum(CRenderEngine* device, const _CCoordSystem<float>& placement, float nearPlane, float farPlane,
                     float halfAngleX, float halfAngleZ, const float* colour)
{
    if (!device || !colour)
        return;
    const float tx = std::tan(halfAngleX), tz = std::tan(halfAngleZ);
    const float signs[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    P3 corners[8];
    for (int k = 0; k < 4; ++k)
    {
        // The view looks along +y, and the rectangle grows with distance. At 45 degrees the near
        // corners at distance 1 lie at 1 to each side, and the far ones at distance 10 lie at 10.
        // Corner 4 + k is the far partner of corner k, which the index tables rely on.
        corners[k] = P3(signs[k][0] * nearPlane * tx, nearPlane, signs[k][1] * nearPlane * tz);
        corners[4 + k] = P3(signs[k][0] * farPlane * tx, farPlane, signs[k][1] * farPlane * tz);
    }
    // Kept so that the last line can restore it. An early return added after the transform is set
    // would leave the frustum's placement active for later draws.
    CRETransform saved;
    device->GetWorldTransform(&saved);
    CRETransform world = saved;
    world *= CRETransform(placement);
    device->SetWorldTransform(world);

    CLVertex v[8];
    // The sides get a fifth of the colour's alpha so that the ends can stand out; whether this
    // shows as transparency depends on the device's blend state.
    const std::uint32_t faded = REPackColor(colour[0], colour[1], colour[2], colour[3] * 0.2f);
    for (int k = 0; k < 8; ++k)
        v[k] = Lit(corners[k], faded);
    // Each row joins two neighbouring near corners with their far partners, such as 3 and 2 with 6
    // and 7 on the +x side.
    static const std::uint16_t sides[4][4] = {{3, 2, 6, 7}, {1, 5, 6, 2}, {4, 5, 1, 0}, {0, 3, 7, 4}};
    for (const auto& side : sides)
        device->DrawIndexedPrimitive(REPT_TRIANGLEFAN, CLVertex::FVF, v, 8, side, 4);
    const std::uint32_t full = REPackColor(colour);
    // Only the colour changes, so the same eight positions serve for the ends. This has to wait
    // until the sides are drawn.
    for (CLVertex& vertex : v)
        vertex.diffuse = full;
    // The far end is listed in reverse order, so the two ends face opposite ways.
    static const std::uint16_t ends[2][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}};
    for (const auto& end : ends)
        device->DrawIndexedPrimitive(REPT_TRIANGLEFAN, CLVertex::FVF, v, 8, end, 4);
    device->SetWorldTransform(saved);
}
} // namespace pw
