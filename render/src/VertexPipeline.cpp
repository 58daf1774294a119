// The software vertex pipeline: transform, lighting, sphere-map coordinates, clipping against
// planes and the clip-space frustum, and projection to the screen. Everything walks the streams by
// their per-component pointers and strides, so any layout can be fed in and any other taken out.
#include "PixelwerkCore.h"
#include "Scratch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pw
{
namespace
{
using P3 = _Point3<float>;

bool Has(const CREVertexStream& s, std::uint32_t bits)
{
    return (s.uiFVF & bits) != 0;
}

// The position kind a stream's format gives: 0x002 takes precedence.
std::uint32_t PositionKind(std::uint32_t fvf)
{
    if (fvf & REFVF_XYZ)
        return REFVF_XYZ;
    if (fvf & REFVF_XYZRHW_CLIP)
        return REFVF_XYZRHW_CLIP;
    if (fvf & REFVF_XYZRHW)
        return REFVF_XYZRHW;
    return 0;
}

// Blends the four bytes separately, so the channel order does not matter. Fractions are cut off: 0
// and 255 at t = 0.5 give 127. With t from 0 to 1 a channel stays within its byte.
std::uint32_t LerpColour(std::uint32_t a, std::uint32_t b, float t)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const float ca = float((a >> shift) & 0xFF);
        const float cb = float((b >> shift) & 0xFF);
        out |= (std::uint32_t(std::int32_t(ca + t * (cb - ca))) & 0xFF) << shift;
    }
    return out;
}

// Writes the point between vertices a and b of in (a + t (b - a)) as vertex j of out.
void EmitIntersection(std::uint32_t fvf, const CREVertexStream& in, std::uint32_t a, std::uint32_t b, float t,
                      CREVertexStream& out, std::uint32_t j)
{
    const std::uint32_t kind = PositionKind(fvf);
    if (kind)
    {
        const float* pa = in.position.At<float>(a);
        const float* pb = in.position.At<float>(b);
        float* po = out.position.At<float>(j);
        // In clip space w is blended too, as the point has not yet been divided by it. That is
        // also why texture coordinates can be blended here with the same linear t.
        const int n = kind == REFVF_XYZRHW_CLIP ? 4 : 3;
        for (int k = 0; k < n; ++k)
            po[k] = pa[k] + t * (pb[k] - pa[k]);
    }
    if (fvf & REFVF_DIFFUSE)
        *out.diffuse.At<std::uint32_t>(j) =
            LerpColour(*in.diffuse.At<std::uint32_t>(a), *in.diffuse.At<std::uint32_t>(b), t);
    if (fvf & REFVF_SPECULAR)
        *out.specular.At<std::uint32_t>(j) =
            LerpColour(*in.specular.At<std::uint32_t>(a), *in.specular.At<std::uint32_t>(b), t);
    for (std::uint32_t s = 0; s < REFVFTexCount(fvf); ++s)
    {
        const float* ta = in.texCoords[s].At<float>(a);
        const float* tb = in.texCoords[s].At<float>(b);
        float* to = out.texCoords[s].At<float>(j);
        to[0] = ta[0] + t * (tb[0] - ta[0]);
        to[1] = ta[1] + t * (tb[1] - ta[1]);
    }
}

// Sutherland-Hodgman against one plane; a vertex at distance 0 counts as in front.
template <typename Distance> int ClipConvex(const CREVertexStream& in, CREVertexStream& out, Distance distance)
{
    const std::uint32_t fvf = RECommonFormat(in.uiFVF, out.uiFVF);
    const std::uint32_t n = in.uiCount;
    std::uint32_t m = 0;
    int result = RECLIP_INSIDE;
    if (n > 0)
    {
        // The walk starts with the closing edge from the last vertex to the first, so the corners
        // keep their order. m can run ahead of i, so out must not share vertex memory with in.
        std::uint32_t previous = n - 1;
        float d0 = distance(in.position.At<float>(previous));
        for (std::uint32_t i = 0; i < n; ++i)
        {
            const float d1 = distance(in.position.At<float>(i));
            if (d0 < 0 && d1 >= 0)
            {
                // The edge comes in, so both the crossing and the vertex are written. The signs
                // differ, so the divisor is not 0: d0 = -1 and d1 = 3 give t = 0.25.
                EmitIntersection(fvf, in, previous, i, d0 / (d0 - d1), out, m++);
                CopyStreamVertex(fvf, in, i, out, m++);
                result = RECLIP_CUT;
            }
            else if (d0 >= 0 && d1 >= 0)
                CopyStreamVertex(fvf, in, i, out, m++);
            else if (d0 >= 0 && d1 < 0)
            {
                // The edge goes out, so the crossing alone is written. If d0 is 0, t is 0 and the
                // crossing repeats the previous vertex; equal neighbouring corners are therefore
                // possible.
                EmitIntersection(fvf, in, previous, i, d0 / (d0 - d1), out, m++);
                result = RECLIP_CUT;
            }
            previous = i;
            d0 = d1;
        }
    }
    out.uiCount = m;
    // An input without vertices also counts as outside. A convex input leaves at most n + 1
    // vertices, which the callers' scratch sizes build on.
    return m == 0 ? RECLIP_OUTSIDE : result;
}

// A value of 0 or more is inside; together the planes describe 0 <= z <= w with x and y from -w to
// w. The plane number is the bit number in ClipOutcode, so the two must be changed together.
struct CFrustumDistance
{
    std::uint32_t plane;
    float operator()(const float* p) const
    {
        switch (plane)
        {
        case 0:
            return p[2];
        case 1:
            return p[3] - p[2];
        case 2:
            return p[3] + p[0];
        case 3:
            return p[3] - p[0];
        case 4:
            return p[3] + p[1];
        default:
            return p[3] - p[1];
        }
    }
};

// An interleaved stream of count vertices of fvf over scratch memory.
CREVertexStream ScratchStream(std::uint32_t fvf, std::uint8_t* memory, std::uint32_t count)
{
    CREVertexStream s;
    s.Set(fvf, memory, count);
    return s;
}

void CopyAll(const CREVertexStream& in, CREVertexStream& out)
{
    const std::uint32_t fvf = RECommonFormat(in.uiFVF, out.uiFVF);
    for (std::uint32_t i = 0; i < in.uiCount; ++i)
        CopyStreamVertex(fvf, in, i, out, i);
    out.uiCount = in.uiCount;
}

// Vertices a list clip of the primitive may produce: a triangle cut by six planes keeps at most
// nine corners, which make seven triangles.
std::uint32_t ClipCapacity(int type, std::uint32_t n)
{
    std::uint32_t triangles = 0;
    if (type == REPT_TRIANGLELIST)
        triangles = n / 3;
    else if (type == REPT_TRIANGLESTRIP)
        triangles = n >= 3 ? n - 2 : 0;
    // n + 6 covers a fan or polygon, cut as one outline that gains at most a corner per plane; 21
    // is seven triangles of three vertices. A strip of 4 has 2 triangles and gets max(10, 42) =
    // 42.
    return std::max(n + 6, triangles * 21);
}

std::uint32_t ChannelOf(float c)
{
    return std::uint32_t(std::int32_t(c * 225.0f));
}
} // namespace

// A point exactly on a plane gets no bit, matching ClipConvex, so a polygon without bits would
// pass clipping uncut. The point (3,0,1,2) gives w - x = -1 and so 0x08.
std::uint32_t ClipOutcode(const float* p)
{
    const float x = p[0], y = p[1], z = p[2], w = p[3];
    std::uint32_t code = 0;
    if (z < 0)
        code |= 0x01;
    if (w - z < 0)
        code |= 0x02;
    if (w + x < 0)
        code |= 0x04;
    if (w - x < 0)
        code |= 0x08;
    if (w + y < 0)
        code |= 0x10;
    if (w - y < 0)
        code |= 0x20;
    return code;
}

void TransformVertices(const CREMatrix& matrix, const CREVertexStream& in, CREVertexStream& out)
{
    const float* m = matrix.m;
    const std::uint32_t from = PositionKind(in.uiFVF);
    const std::uint32_t to = PositionKind(out.uiFVF);
    // For other position kinds no position is written, but out still takes over the count.
    const bool known = (from == REFVF_XYZ || from == REFVF_XYZRHW_CLIP) && (to == REFVF_XYZ || to == REFVF_XYZRHW_CLIP);
    for (std::uint32_t i = 0; known && i < in.uiCount; ++i)
    {
        const float* p = in.position.At<float>(i);
        // The vertex is copied to v before anything is written, so in and out may be the same
        // stream. A plain position gets w = 1 and so takes the translation in the fourth column; a
        // plain output drops w without dividing by it.
        const float v[4] = {p[0], p[1], p[2], from == REFVF_XYZ ? 1.0f : p[3]};
        float r[4];
        for (int row = 0; row < 4; ++row)
            r[row] = m[4 * row] * v[0] + m[4 * row + 1] * v[1] + m[4 * row + 2] * v[2] + m[4 * row + 3] * v[3];
        std::memcpy(out.position.At<float>(i), r, to == REFVF_XYZ ? 12 : 16);
    }
    out.uiCount = in.uiCount;
}

void TransformNormals(const CRETransform& transform, const CREVertexStream& in, CREVertexStream& out)
{
    if (Has(in, REFVF_NORMAL) && Has(out, REFVF_NORMAL))
        for (std::uint32_t i = 0; i < in.uiCount; ++i)
        {
            const float* n = in.normal.At<float>(i);
            // The transposed inverse keeps normals perpendicular to their surface under uneven
            // scaling: if x is stretched by 2, the normal's x is halved. Its length can change as
            // well.
            const P3 r = transform.inverse.TransformByTranspose(P3(n[0], n[1], n[2]));
            float* o = out.normal.At<float>(i);
            o[0] = r.x;
            o[1] = r.y;
            o[2] = r.z;
        }
    out.uiCount = in.uiCount;
}

void ProjectToScreen(const CRECamera& camera, const CREVertexStream& in, CREVertexStream& out)
{
    if (PositionKind(in.uiFVF) == REFVF_XYZRHW_CLIP && Has(out, REFVF_XYZRHW))
        for (std::uint32_t i = 0; i < in.uiCount; ++i)
        {
            const float* p = in.position.At<float>(i);
            // w must not be 0 here. With x = 2, w = 4 and both fScaleX and fOffsetX at 400, the
            // screen x is 0.5 * 400 + 400 = 600. The fourth float, 1/w, is what CoveredScreenRect
            // uses to find the nearest point.
            const float rhw = 1.0f / p[3];
            const float r[4] = {p[0] * rhw * camera.fScaleX + camera.fOffsetX,
                                p[1] * rhw * camera.fScaleY + camera.fOffsetY, p[2] * rhw, rhw};
            std::memcpy(out.position.At<float>(i), r, 16);
        }
    out.uiCount = in.uiCount;
}

bool CoveredScreenRect(const CRECamera& camera, const CREVertexStream& screen, CScreenRect* rect)
{
    const float vx = float(camera.uiX), vy = float(camera.uiY);
    const float vw = float(camera.uiWidth), vh = float(camera.uiHeight);
    // The rectangle starts inside out, so without vertices right stays below left and the answer
    // is false. maxRhw starts at 0, so a negative 1/w cannot raise it.
    float minX = vx + vw, maxX = vx, minY = vy + vh, maxY = vy, maxRhw = 0;
    for (std::uint32_t i = 0; i < screen.uiCount; ++i)
    {
        const float* p = screen.position.At<float>(i);
        minX = std::min(minX, p[0]);
        maxX = std::max(maxX, p[0]);
        minY = std::min(minY, p[1]);
        maxY = std::max(maxY, p[1]);
        maxRhw = std::max(maxRhw, p[3]);
    }
    // Rounded outwards so that partly covered pixels count: x from 10.3 to 20.2 becomes 10 to 21.
    // The rectangle is filled in even when the answer is false.
    rect->left = std::max(std::floor(minX), vx);
    rect->top = std::max(std::floor(minY), vy);
    rect->right = std::min(std::ceil(maxX), vx + vw);
    rect->bottom = std::min(std::ceil(maxY), vy + vh);
    rect->maxRhw = maxRhw;
    // An empty rectangle must not wrap into a huge viewport.
    return rect->right > rect->left && rect->bottom > rect->top && maxRhw > 0;
}

void LightVertices(const CRELight& light, const CREMaterial& material, const CREVertexStream& in, CREVertexStream& out)
{
    if (Has(in, REFVF_XYZ) && Has(in, REFVF_NORMAL) && Has(out, REFVF_DIFFUSE))
        for (std::uint32_t i = 0; i < in.uiCount; ++i)
        {
            const float* p = in.position.At<float>(i);
            const float* n = in.normal.At<float>(i);
            // The light must be in the same space as the vertices, which ProcessVerticesLit sees
            // to. As d has unit length, distance does not weaken the light.
            const P3 d = (light.position - P3(p[0], p[1], p[2])).Normalized();
            const float k = d.x * n[0] + d.y * n[1] + d.z * n[2];
            std::uint32_t colour = 0;
            for (int c = 0; c < 3; ++c)
            {
                float v = k * light.diffuse[c] * material.diffuse[c] + light.ambient[c] * material.ambient[c] +
                          material.emissive[c];
                // Clamped after the sum: k = 0.5 with light 1 and material 0.8 gives 0.4, and
                // ambient 0.2 * 0.5 brings it to 0.5. A negative k lowers the sum. Unclamped, a
                // channel could run into its neighbour's bits.
                v = std::max(std::min(v, 1.0f), 0.0f);
                colour |= ChannelOf(v) << (16 - 8 * c);
            }
            *out.diffuse.At<std::uint32_t>(i) = colour;
            if (Has(out, REFVF_SPECULAR))
                *out.specular.At<std::uint32_t>(i) = 0;
        }
    out.uiCount = in.uiCount;
}

void GenerateSphereMapCoords(const CRETransform& transform, const CREVertexStream& in, CREVertexStream& out,
                             std::uint32_t set)
{
    // Returns with out wholly untouched; a missing normal or texture set further down still passes
    // the count on.
    if (set > 7)
        return;
    if (Has(in, REFVF_NORMAL) && set < REFVFTexCount(out.uiFVF))
        for (std::uint32_t i = 0; i < in.uiCount; ++i)
        {
            const float* n = in.normal.At<float>(i);
            const P3 m = transform.inverse.TransformByTranspose(P3(n[0], n[1], n[2]));
            float* uv = out.texCoords[set].At<float>(i);
            // x from -1 to 1 becomes u from 0 to 1, while z runs the other way: 1 gives v = 0 and
            // -1 gives v = 1.
            uv[0] = (m.x + 1) * 0.5f;
            uv[1] = 0.5f - m.z * 0.5f;
        }
    out.uiCount = in.uiCount;
}

int ClipPolygonByPlane(const CREPlane& plane, const CREVertexStream& in, CREVertexStream& out)
{
    if (!PositionKind(in.uiFVF))
    {
        out.uiCount = 0;
        return RECLIP_OUTSIDE;
    }
    return ClipConvex(in, out, [&plane](const float* p) { return plane.GetDistance(p[0], p[1], p[2]); });
}

int ClipPolygonByFrustumPlane(std::uint32_t plane, const CREVertexStream& in, CREVertexStream& out)
{
    // The frustum distances read w, so a position of three floats is refused with an empty result.
    if (plane > 5 || PositionKind(in.uiFVF) != REFVF_XYZRHW_CLIP)
    {
        out.uiCount = 0;
        return RECLIP_OUTSIDE;
    }
    return ClipConvex(in, out, CFrustumDistance{plane});
}

int ClipPolygonByFrustum(const CREVertexStream& in, CREVertexStream& out)
{
    const std::uint32_t n = in.uiCount;
    if (n == 0 || PositionKind(in.uiFVF) != REFVF_XYZRHW_CLIP)
    {
        out.uiCount = 0;
        return RECLIP_OUTSIDE;
    }
    std::uint32_t all = 0x3F, any = 0;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const std::uint32_t code = ClipOutcode(in.position.At<float>(i));
        all &= code;
        any |= code;
    }
    // A bit common to the vertices puts them all outside one plane: codes 0x08 and 0x18 share
    // 0x08. Codes 0x04 and 0x08 share none, so that polygon may still cross the view and has to be
    // clipped.
    if (all)
    {
        out.uiCount = 0;
        return RECLIP_OUTSIDE;
    }
    if (!any)
    {
        CopyAll(in, out);
        return RECLIP_INSIDE;
    }
    const std::uint32_t room = n + 6;
    const std::size_t bytes = std::size_t(room) * REVertexSize(in.uiFVF);
    CScratch<> a(bytes), b(bytes);
    CREVertexStream scratch[2] = {ScratchStream(in.uiFVF, a.Data(), room), ScratchStream(in.uiFVF, b.Data(), room)};
    const CREVertexStream* current = &in;
    for (std::uint32_t plane = 0; plane < 6; ++plane)
    {
        // Five passes alternate between the scratch streams and the sixth writes out, which saves
        // a final copy. The scratch keeps in's full format, so components out lacks are dropped in
        // the last pass. out needs room for n + 6 vertices.
        CREVertexStream& target = plane == 5 ? out : scratch[plane % 2];
        if (ClipConvex(*current, target, CFrustumDistance{plane}) == RECLIP_OUTSIDE)
        {
            out.uiCount = 0;
            return RECLIP_OUTSIDE;
        }
        current = &target;
    }
    return RECLIP_CUT;
}

// A fan or polygon is cut as one convex outline and keeps its type. Lists and strips are cut
// triangle by triangle and come out as a list, so type is rewritten and the caller must draw with
// the new value.
int ClipPrimitives(int& type, const CREVertexStream& in, CREVertexStream& out)
{
    if (type == REPT_TRIANGLEFAN || type == REPT_POLYGON)
        return ClipPolygonByFrustum(in, out);
    if (type != REPT_TRIANGLELIST && type != REPT_TRIANGLESTRIP)
        return RECLIP_OUTSIDE;

    const std::uint32_t fvf = in.uiFVF;
    const std::uint32_t size = REVertexSize(fvf);
    CScratch<> triangleMemory(3 * std::size_t(size)), polygonMemory(9 * std::size_t(size));
    CREVertexStream triangle = ScratchStream(fvf, triangleMemory.Data(), 3);
    CREVertexStream polygon = ScratchStream(fvf, polygonMemory.Data(), 9);
    const std::uint32_t toOut = RECommonFormat(fvf, out.uiFVF);
    const bool strip = type == REPT_TRIANGLESTRIP;
    // The test for 3 stops uiCount - 2 from wrapping on a short strip; spare vertices at the end
    // of a list are ignored.
    const std::uint32_t count = strip ? (in.uiCount >= 3 ? in.uiCount - 2 : 0) : in.uiCount / 3;
    std::uint32_t m = 0;
    for (std::uint32_t t = 0; t < count; ++t)
    {
        // Odd strip triangles are taken in reverse so that every triangle keeps the winding.
        const std::uint32_t first = strip ? t : 3 * t;
        const bool reverse = strip && (t & 1);
        // Strip triangle 1 takes vertices 1, 3, 2.
        const std::uint32_t corners[3] = {first, reverse ? first + 2 : first + 1, reverse ? first + 1 : first + 2};
        for (std::uint32_t k = 0; k < 3; ++k)
            CopyStreamVertex(fvf, in, corners[k], triangle, k);
        triangle.uiCount = 3;
        polygon.uiCount = 9;
        if (ClipPolygonByFrustum(triangle, polygon) == RECLIP_OUTSIDE)
            continue;
        // The clipped outline is split as a fan round corner 0: five corners give three triangles,
        // so nine vertices.
        for (std::uint32_t k = 1; k + 1 < polygon.uiCount; ++k)
        {
            CopyStreamVertex(toOut, polygon, 0, out, m++);
            CopyStreamVertex(toOut, polygon, k, out, m++);
            CopyStreamVertex(toOut, polygon, k + 1, out, m++);
        }
    }
    out.uiCount = m;
    type = REPT_TRIANGLELIST;
    // RECLIP_CUT is returned even if no triangle was cut, because out holds a rebuilt list either
    // way.
    return m ? RECLIP_CUT : RECLIP_OUTSIDE;
}

// Runs the chosen stages in the order light, transform, clip, project. The records w, c and r
// carry the state between them: they point at the caller's memory, with scratch put in for single
// components. False means a format that a stage cannot use, or a clip that yields nothing.
bool ProcessVerticesLit(std::uint32_t stages, int& type, const CRECamera& camera, const CREVertexStream& in,
                        CREVertexStream& out, const CRELight& light, const CREMaterial& material)
{
    const std::uint32_t n = in.uiCount;
    const std::uint32_t room = n + 6;
    const std::uint32_t clipRoom = ClipCapacity(type, n);
    CScratch<2048> colours(8 * std::size_t(room));
    CScratch<2048> clipIn(16 * std::size_t(room));
    CScratch<4096> clipOut(16 * std::size_t(clipRoom));
    std::uint32_t* diffuse = reinterpret_cast<std::uint32_t*>(colours.Data());
    // One block holds both colour arrays: room diffuse values, then room specular ones, hence 8
    // bytes per vertex.
    std::uint32_t* specular = diffuse + room;

    // Copies the stream record, not the vertices. The normal is taken out because the stages after
    // lighting do not use it; LightVertices reads it from in.
    CREVertexStream w = in;
    w.uiFVF &= ~std::uint32_t(REFVF_NORMAL);
    w.normal = tagREStreamComponent();

    if (stages & RESTAGE_LIGHT)
    {
        if (!Has(in, REFVF_XYZ) || !Has(in, REFVF_NORMAL))
            return false;
        // The light is given in camera space; the vertices are in the object's space.
        CRELight local = light;
        // Moving the light into object space costs one transform per call instead of one per
        // vertex.
        local.position = camera.modelView.inverse.TransformPoint(light.position);
        local.direction = camera.modelView.matrix.TransformByTranspose(light.direction);
        // Scratch is used for a colour the input lacks. A colour it already has keeps its pointer,
        // so the lit value is written over the input's own.
        if (!Has(w, REFVF_DIFFUSE))
        {
            w.diffuse = {reinterpret_cast<std::uint8_t*>(diffuse), 4};
            w.uiFVF |= REFVF_DIFFUSE;
        }
        if (!Has(w, REFVF_SPECULAR))
        {
            w.specular = {reinterpret_cast<std::uint8_t*>(specular), 4};
            w.uiFVF |= REFVF_SPECULAR;
        }
        LightVertices(local, material, in, w);
    }

    CREVertexStream c = w;
    if (stages & RESTAGE_TRANSFORM)
    {
        if (PositionKind(w.uiFVF) != REFVF_XYZ)
            return false;
        // The clip-space positions go to scratch, so the input's positions stay as they are; the
        // other components are still shared with w.
        c.uiFVF = (w.uiFVF & ~std::uint32_t(REFVF_XYZ)) | REFVF_XYZRHW_CLIP;
        c.position = {clipIn.Data(), 16};
        TransformVertices(camera.combined.matrix, w, c);
    }

    CREVertexStream r = out;
    if (stages & RESTAGE_CLIP)
    {
        if (PositionKind(c.uiFVF) != REFVF_XYZRHW_CLIP)
            return false;
        // Unless out is purely clip-space positions, the clipped ones go to scratch, where
        // projection can read all four floats. Colours and texture coordinates go straight to
        // out's memory, which must have room for what the clip produces.
        if (out.uiFVF != REFVF_XYZRHW_CLIP)
        {
            r.uiFVF = (out.uiFVF & ~std::uint32_t(REFVF_POSITIONMASK)) | REFVF_XYZRHW_CLIP;
            r.position = {clipOut.Data(), 16};
        }
        if (ClipPrimitives(type, c, r) == RECLIP_OUTSIDE)
        {
            out.uiCount = 0;
            return false;
        }
    }
    else
    {
        r.uiCount = c.uiCount;
        // r borrows c's positions and their format bits, so the projection below sees the kind
        // really stored. The colours and texture coordinates are moved with memmove, which allows
        // in and out to share memory.
        r.position = c.position;
        r.uiFVF = (out.uiFVF & ~std::uint32_t(REFVF_POSITIONMASK)) | (c.uiFVF & REFVF_POSITIONMASK);
        const std::uint32_t common = RECommonFormat(c.uiFVF, out.uiFVF);
        for (std::uint32_t i = 0; i < c.uiCount; ++i)
        {
            if (common & REFVF_DIFFUSE)
                std::memmove(out.diffuse.At<std::uint32_t>(i), c.diffuse.At<std::uint32_t>(i), 4);
            if (common & REFVF_SPECULAR)
                std::memmove(out.specular.At<std::uint32_t>(i), c.specular.At<std::uint32_t>(i), 4);
            for (std::uint32_t s = 0; s < REFVFTexCount(common); ++s)
                std::memmove(out.texCoords[s].At<float>(i), c.texCoords[s].At<float>(i), 8);
        }
    }
    out.uiCount = r.uiCount;

    if (stages & RESTAGE_PROJECT)
    {
        // This test comes after the colours and the count were written, so out may be partly
        // filled when it fails.
        if (PositionKind(r.uiFVF) != REFVF_XYZRHW_CLIP || !Has(out, REFVF_XYZRHW))
            return false;
        ProjectToScreen(camera, r, out);
    }
    return true;
}

bool ProcessVertices(std::uint32_t stages, int& type, const CRECamera& camera, const CREVertexStream& in,
                     CREVertexStream& out)
{
    // A white point light at the eye on a white diffuse material.
    static const CRELight eyeLight;
    static const CREMaterial white;
    // The light and material take effect with RESTAGE_LIGHT alone; without that stage they are
    // passed along unread.
    return ProcessVerticesLit(stages, type, camera, in, out, eyeLight, white);
}
} // namespace pw
