/*
 * Turns a level definition into an indoor level in memory, the texture files it refers to and the
 * script lines that create and set up its objects. Rooms, blocks, doors and mesh files are first
 * reduced to convex polygons with a surface and a list of lights. Those polygons are then written
 * into the level's flat, index-linked arrays, and lightmap tiles are computed for each of them.
 * The phases share the polygons and the output and must run in the order Run gives. A fault in any
 * phase is thrown as a Failure, which CompileLevel turns into an error text while emptying the
 * output.
 */
#include "LevelCompiler.h"

#include "Bitmap.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace levels
{
namespace
{
constexpr double Pi = 3.14159265358979323846;

// Thrown by Fail and caught in CompileLevel, so the phases and their nested loops need no error
// returns. Other exceptions, such as running out of memory, pass through to the caller.
struct Failure
{
    std::string where, reason;
};

// Definitions such as TextureDef and MeshDef can be passed as the place, which makes the message
// point at their line of the description.
[[noreturn]] void Fail(const Place& at, const std::string& reason)
{
    throw Failure{at.file + ":" + std::to_string(at.line), reason};
}

Vec3 Sub(const Vec3& a, const Vec3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 Add(const Vec3& a, const Vec3& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3 Scale(const Vec3& a, double s)
{
    return {a[0] * s, a[1] * s, a[2] * s};
}
double Dot(const Vec3& a, const Vec3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Length(const Vec3& a)
{
    return std::sqrt(Dot(a, a));
}

// One convex polygon of the level (a quadrilateral of a room's faces, or a face of a mesh):
// corners counter-clockwise seen from its front (the side its normal points to), the side the
// level's passes draw with the camera's default culling.
struct Quad
{
    std::vector<Vec3> corner;
    Vec3 normal;
    Surface surface;
    // Points into the definition's rooms, so the definition must stay unchanged in memory during
    // the compilation. Lightmaps also uses these addresses to tell the lights apart.
    std::vector<const LightDef*> lights; // the lights that reach it
};

// The corners of the rectangle [p0, p1] x [q0, q1] of a plane, wound counter-clockwise seen from
// the side n points to, so that the first three give the normal n (for a portal: towards its
// own section). The plane is axis-aligned: axis is the coordinate it fixes at value.
Quad MakeQuad(int axis, double value, double p0, double p1, double q0, double q1, const Vec3& n)
{
    // The two free coordinates in ascending order: y, z for axis 0; x, z for axis 1; x, y for axis
    // 2. On a wall q is therefore the height, which is why openings can pass their a and z ranges
    // straight in as p and q.
    const int pa = axis == 0 ? 1 : 0, qa = axis == 2 ? 1 : 2;
    auto point = [&](double p, double q)
    {
        Vec3 v{};
        v[axis] = value, v[pa] = p, v[qa] = q;
        return v;
    };
    Quad quad;
    Vec3 c[4] = {point(p0, q0), point(p1, q0), point(p1, q1), point(p0, q1)};
    // Swapping the second and fourth corners reverses the winding and keeps the first corner. In a
    // horizontal plane the order above gives a normal of +z, so a floor stays as it is and a
    // ceiling, with n = -z, is swapped.
    if (Dot(Cross(Sub(c[1], c[0]), Sub(c[2], c[0])), n) < 0)
        std::swap(c[1], c[3]);
    quad.corner.assign(c, c + 4);
    quad.normal = n;
    return quad;
}

// The rectangle of a polygon's plane that its lightmap tile covers: from origin along du and
// dv, the first along its first edge; st holds each corner's place in it, 0 to 1.
struct TileFrame
{
    Vec3 origin, du, dv;
    std::vector<std::array<double, 2>> st;
};

TileFrame FrameOf(const Quad& q)
{
    TileFrame f;
    const Vec3& p0 = q.corner[0];
    Vec3 e1 = Sub(q.corner[1], p0);
    // The first edge must have a length, or this divides by zero; Meshes refuses faces whose first
    // two corners coincide.
    e1 = Scale(e1, 1.0 / Length(e1));
    // The normal is a unit vector perpendicular to e1, so e2 has length 1 too and the projections
    // below are true distances.
    const Vec3 e2 = Cross(q.normal, e1);
    double s0 = 1e30, s1 = -1e30, t0 = 1e30, t1 = -1e30;
    for (const Vec3& c : q.corner)
    {
        const double s = Dot(Sub(c, p0), e1), t = Dot(Sub(c, p0), e2);
        // The range is measured over the corners since a polygon can reach behind its first
        // corner, which makes s0 negative.
        s0 = std::min(s0, s), s1 = std::max(s1, s), t0 = std::min(t0, t), t1 = std::max(t1, t);
    }
    // A flat range becomes 1 so that the divisions below stay defined.
    const double ws = s1 - s0 > 0 ? s1 - s0 : 1, wt = t1 - t0 > 0 ? t1 - t0 : 1;
    f.origin = Add(p0, Add(Scale(e1, s0), Scale(e2, t0)));
    f.du = Scale(e1, ws);
    f.dv = Scale(e2, wt);
    // A 4 x 3 rectangle starting along its long side has s from 0 to 4 and t from 0 to 3, so its
    // corners get (0,0), (1,0), (1,1) and (0,1).
    for (const Vec3& c : q.corner)
        f.st.push_back({(Dot(Sub(c, p0), e1) - s0) / ws, (Dot(Sub(c, p0), e2) - t0) / wt});
    return f;
}

// A rectangle in the same p and q coordinates of the plane that MakeQuad uses.
struct Hole
{
    double p0, q0, p1, q1;
};

// The rectangle less its holes, as the cells of the grid the holes' edges make: neighbouring
// cells share whole edges, so no vertex of one lies inside the edge of another.
std::vector<std::array<double, 4>> Cells(double p0, double p1, double q0, double q1, const std::vector<Hole>& holes)
{
    std::vector<double> ps{p0, p1}, qs{q0, q1};
    for (const Hole& h : holes)
    {
        ps.push_back(h.p0), ps.push_back(h.p1);
        qs.push_back(h.q0), qs.push_back(h.q1);
    }
    auto tidy = [](std::vector<double>& v, double lo, double hi)
    {
        std::sort(v.begin(), v.end());
        // unique drops neighbours that are equal, so it needs the sort before it. The comparison
        // is exact: edges merge only when their values are equal.
        v.erase(std::unique(v.begin(), v.end()), v.end());
        // Holes may reach past the rectangle; lines outside it go, while its own borders lo and hi
        // stay.
        v.erase(std::remove_if(v.begin(), v.end(), [&](double x) { return x < lo || x > hi; }), v.end());
    };
    tidy(ps, p0, p1);
    tidy(qs, q0, q1);
    std::vector<std::array<double, 4>> cells;
    for (std::size_t j = 0; j + 1 < qs.size(); ++j)
        for (std::size_t i = 0; i + 1 < ps.size(); ++i)
        {
            // Hole edges are grid lines, so a cell lies wholly inside or wholly outside a hole and
            // testing its centre is enough.
            const double cp = (ps[i] + ps[i + 1]) / 2, cq = (qs[j] + qs[j + 1]) / 2;
            bool open = false;
            for (const Hole& h : holes)
                open = open || (cp > h.p0 && cp < h.p1 && cq > h.q0 && cq < h.q1);
            if (!open)
                cells.push_back({ps[i], ps[i + 1], qs[j], qs[j + 1]});
        }
    return cells;
}

// A face of a room as a plane: the axis it fixes, where, and its inward normal.
struct FacePlane
{
    int axis;
    double value;
    Vec3 normal;
};

FacePlane PlaneOf(const RoomDef& r, int face)
{
    // Walls are numbered by the compass: north is the largest y and east the largest x. The
    // default stands for West.
    switch (face)
    {
    case Floor:
        return {2, r.min[2], {0, 0, 1}};
    case Ceiling:
        return {2, r.max[2], {0, 0, -1}};
    case North:
        return {1, r.max[1], {0, -1, 0}};
    case South:
        return {1, r.min[1], {0, 1, 0}};
    case East:
        return {0, r.max[0], {-1, 0, 0}};
    default:
        return {0, r.min[0], {1, 0, 0}};
    }
}

// The face of the other room that lies against this one's.
int Opposite(int face)
{
    // Expects one of the four walls; the default stands for West, and floors and ceilings have no
    // counterpart here.
    switch (face)
    {
    case North:
        return South;
    case South:
        return North;
    case East:
        return West;
    default:
        return East;
    }
}

// Texture coordinates from the position, by the plane the polygon faces: the texture stands
// upright on walls.
void SurfaceUV(const Vec3& p, const Vec3& n, double tile, float* u, float* v)
{
    const double ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
    double s, t;
    // The largest component of the normal picks the plane, and ties go to z first, then y. As the
    // coordinates come from the position, the cells of a wall cut by openings continue one
    // another's texture. With a tile of 100, x = 250 gives u = 2.5.
    if (az >= ax && az >= ay)
        s = p[0], t = -p[1];
    else if (ay >= ax)
        s = p[0], t = -p[2];
    else
        s = p[1], t = -p[2];
    *u = float(s / tile);
    *v = float(t / tile);
}

std::uint32_t Packed(const Vec3& c)
{
    // Values outside 0 to 1 are clamped before rounding, so light sums above full brightness stay
    // in their own channel. 0.5 becomes 127.5 and rounds to 128.
    auto channel = [](double x) { return std::uint32_t(std::lround(std::clamp(x, 0.0, 1.0) * 255.0)); };
    return channel(c[0]) << 16 | channel(c[1]) << 8 | channel(c[2]);
}

std::string Hex(std::uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

std::string Float(double v)
{
    char text[32];
    // Keeps six significant digits: 0.3333333 is written as 0.333333.
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Serves a single Run: the phases append to its lists without clearing them, and it refers to the
// definition and the output instead of owning them.
class Compiler
{
public:
    Compiler(const LevelDef& def, CompiledLevel& out) : m_Def(def), m_Out(out) {}

    // BuildQuads sizes the room list that Meshes appends to. Assemble keeps pointers to the
    // polygons, so none may be added after it. Lightmaps needs the assembled polygons and collects
    // the dynamic lights that World names.
    void Run(const std::set<std::string>* materials, FileReader readFile, void* context, const std::string& description)
    {
        Textures(materials, readFile, context);
        BuildQuads();
        Meshes(readFile, context);
        Assemble();
        Lightmaps();
        World(description);
    }

private:
    struct RoomQuads
    {
        std::vector<Quad> quads;
    };
    // A door as a box in its closed pose, in level coordinates, with the point it turns about.
    struct DoorQuads
    {
        std::vector<Quad> quads;
        Vec3 hinge;
        Vec3 min, max;
    };

    // Gathers the bytes of each texture, painted or read, in the order of the definition. A null
    // material set skips the material test.
    void Textures(const std::set<std::string>* materials, FileReader readFile, void* context)
    {
        for (const TextureDef& t : m_Def.textures)
        {
            if (materials && !t.material.empty() && !materials->count(t.material))
                Fail(t, "material '" + t.material + "' is not in the material list");
            OutputFile file{t.path, {}};
            if (t.painted)
            {
                Picture picture(t.width, t.height);
                std::string why;
                if (!Paint(&picture, t.pattern, t.sizes, t.colours, &why))
                    Fail(t, why);
                file.bytes = EncodeBmp(picture);
            }
            else
            {
                // A missing reader counts as a failed read, so a level whose textures are all
                // painted needs no reader.
                if (!readFile || !readFile(t.path, &file.bytes, context))
                    Fail(t, "can't read the texture file '" + t.path + "'");
                int w = 0, h = 0;
                if (std::string why = CheckTextureFile(t.path, file.bytes, &w, &h); !why.empty())
                    Fail(t, "texture '" + t.path + "' would not load: " + why);
            }
            // Paths are compared exactly, and two definitions of one path are refused even when
            // both merely read the file.
            for (const OutputFile& other : m_Out.files)
                if (other.name == file.name)
                    Fail(t, "two textures write the file '" + t.path + "'");
            m_Out.files.push_back(std::move(file));
        }
    }

    // Creates the polygons of rooms, blocks and doors, each with pointers to the lights of its
    // room, or of both rooms for a door.
    void BuildQuads()
    {
        m_Rooms.resize(m_Def.rooms.size());
        for (std::size_t r = 0; r < m_Def.rooms.size(); ++r)
        {
            const RoomDef& room = m_Def.rooms[r];
            std::vector<const LightDef*> lights;
            for (const LightDef& l : room.lights)
                lights.push_back(&l);
            for (int face = 0; face < FaceCount; ++face)
            {
                const Surface& s = room.faces[face];
                // A face with a negative texture index has no polygons, so the room is open there
                // to view.
                if (s.texture < 0)
                    continue;
                const FacePlane plane = PlaneOf(room, face);
                const int pa = plane.axis == 0 ? 1 : 0, qa = plane.axis == 2 ? 1 : 2;
                std::vector<Hole> holes;
                for (const OpeningDef& o : m_Def.openings)
                {
                    // An opening is stored once but cuts two walls: its own face in o.room and the
                    // facing one in o.other.
                    const bool here =
                        (int(r) == o.room && face == o.face) || (int(r) == o.other && face == Opposite(o.face));
                    if (here)
                        holes.push_back({o.a0, o.z0, o.a1, o.z1});
                }
                // Each cell becomes a polygon of its own and so later gets its own lightmap tile.
                for (const auto& c : Cells(room.min[pa], room.max[pa], room.min[qa], room.max[qa], holes))
                {
                    Quad q = MakeQuad(plane.axis, plane.value, c[0], c[1], c[2], c[3], plane.normal);
                    q.surface = s;
                    q.lights = lights;
                    m_Rooms[r].quads.push_back(q);
                }
            }
            for (const BlockDef& b : room.blocks)
                for (int axis = 0; axis < 3; ++axis)
                    for (int side = 0; side < 2; ++side)
                    {
                        // A block standing on the floor has no bottom to see.
                        if (axis == 2 && side == 0 && b.min[2] <= room.min[2])
                            continue;
                        Vec3 n{};
                        // Block normals point out of the box, whereas those of room faces point
                        // inward.
                        n[axis] = side ? 1 : -1;
                        const int pa = axis == 0 ? 1 : 0, qa = axis == 2 ? 1 : 2;
                        Quad q = MakeQuad(axis, side ? b.max[axis] : b.min[axis], b.min[pa], b.max[pa], b.min[qa],
                                          b.max[qa], n);
                        q.surface = b.surface;
                        q.lights = lights;
                        m_Rooms[r].quads.push_back(q);
                    }
        }
        for (const DoorDef& d : m_Def.doors)
        {
            const OpeningDef& o = m_Def.openings[d.opening];
            const RoomDef& room = m_Def.rooms[o.room];
            const FacePlane plane = PlaneOf(room, o.face);
            // The horizontal direction along the wall: x for north and south walls, y for east and
            // west ones.
            const int along = plane.axis == 1 ? 0 : 1;
            DoorQuads door;
            // The door is centred in the plane of the wall: at 10 with a thickness of 0.2 it spans
            // 9.9 to 10.1.
            door.min[plane.axis] = plane.value - d.thickness / 2;
            door.max[plane.axis] = plane.value + d.thickness / 2;
            door.min[along] = o.a0, door.max[along] = o.a1;
            door.min[2] = o.z0, door.max[2] = o.z1;
            door.hinge = {0, 0, o.z0};
            door.hinge[plane.axis] = plane.value;
            door.hinge[along] = d.hingeAtMax ? o.a1 : o.a0;
            std::vector<const LightDef*> lights;
            // A door is seen from both rooms, so it takes the lights of both. o.other is used as
            // an index here, so a door needs an opening that joins two rooms.
            for (int r : {o.room, o.other})
                for (const LightDef& l : m_Def.rooms[r].lights)
                    lights.push_back(&l);
            Surface s;
            s.texture = d.texture;
            s.tile = d.tile;
            // Unlike a block on the floor, a door gets all six sides, its bottom included.
            for (int axis = 0; axis < 3; ++axis)
                for (int side = 0; side < 2; ++side)
                {
                    Vec3 n{};
                    n[axis] = side ? 1 : -1;
                    const int pa = axis == 0 ? 1 : 0, qa = axis == 2 ? 1 : 2;
                    Quad q = MakeQuad(axis, side ? door.max[axis] : door.min[axis], door.min[pa], door.max[pa],
                                      door.min[qa], door.max[qa], n);
                    q.surface = s;
                    q.lights = lights;
                    door.quads.push_back(q);
                }
            m_Doors.push_back(door);
        }
    }

    // The faces of the rooms' OBJ files become polygons of their rooms. A fault of the file names
    // the file and its line.
    void Meshes(FileReader readFile, void* context)
    {
        // Reads the v and f lines of each OBJ file, checks each face and adds it to the polygons
        // BuildQuads made for the room.
        for (std::size_t r = 0; r < m_Def.rooms.size(); ++r)
        {
            const RoomDef& room = m_Def.rooms[r];
            std::vector<const LightDef*> lights;
            for (const LightDef& l : room.lights)
                lights.push_back(&l);
            for (const MeshDef& mesh : room.meshes)
            {
                std::vector<std::uint8_t> bytes;
                if (!readFile || !readFile(mesh.path, &bytes, context))
                    Fail(mesh, "can't read the mesh file '" + mesh.path + "'");
                // Builds a place out of the mesh path and its line, so that Fail reports the OBJ
                // file and not the description.
                auto fault = [&](int line, const std::string& why)
                {
                    Place at;
                    at.file = mesh.path;
                    at.line = line;
                    Fail(at, why);
                };
                // Vertices are collected per file, so face indices of one mesh cannot reach those
                // of another.
                std::vector<Vec3> points;
                std::string text(bytes.begin(), bytes.end());
                std::size_t start = 0;
                int number = 0;
                std::size_t faces = 0;
                // The last line may lack a newline: end is then the text's size and start moves
                // past it, which ends the loop. A final newline yields one empty line, which is
                // skipped.
                while (start <= text.size())
                {
                    std::size_t end = text.find('\n', start);
                    if (end == std::string::npos)
                        end = text.size();
                    std::string line = text.substr(start, end - start);
                    start = end + 1;
                    ++number;
                    if (const std::size_t hash = line.find('#'); hash != std::string::npos)
                        line.resize(hash);
                    std::vector<std::string> w;
                    for (std::size_t i = 0; i < line.size();)
                    {
                        // The cast matters because isspace is undefined for negative characters. A
                        // carriage return counts as space, so files with Windows line ends read
                        // alike.
                        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
                            ++i;
                        std::size_t j = i;
                        while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j])))
                            ++j;
                        if (j > i)
                            w.push_back(line.substr(i, j - i));
                        i = j;
                    }
                    if (w.empty())
                        continue;
                    if (w[0] == "v")
                    {
                        if (w.size() < 4)
                            fault(number, "a vertex has three coordinates");
                        Vec3 v{};
                        for (int k = 0; k < 3; ++k)
                        {
                            char* stop = nullptr;
                            v[k] = std::strtod(w[1 + k].c_str(), &stop);
                            // The number must use up the whole word: "1.5x" is refused, and so are
                            // "inf" and "nan", which strtod accepts.
                            if (!stop || *stop || !std::isfinite(v[k]))
                                fault(number, "'" + w[1 + k] + "' is no coordinate");
                        }
                        // Scaled first, then moved: a coordinate of 2 with scale 100 and offset 50
                        // becomes 250.
                        points.push_back(Add(Scale(v, mesh.scale), mesh.offset));
                        continue;
                    }
                    if (w[0] != "f")
                        continue; // normals, texture coordinates, groups and materials are not used
                    if (w.size() < 4)
                        fault(number, "a face has at least three corners");
                    Quad q;
                    for (std::size_t k = 1; k < w.size(); ++k)
                    {
                        char* stop = nullptr;
                        // Reading stops at the first slash, so "7/1/3" names vertex 7 and its
                        // other indices are ignored.
                        const long index = std::strtol(w[k].c_str(), &stop, 10);
                        if (!stop || (*stop && *stop != '/') || index == 0)
                            fault(number, "'" + w[k] + "' is no vertex of the file");
                        // Positive indices start at 1 and negative ones count back from the latest
                        // vertex: after 8 vertices, 1 gives place 0 and -1 gives place 7.
                        const long at = index > 0 ? index - 1 : long(points.size()) + index;
                        if (at < 0 || at >= long(points.size()))
                            fault(number, "the face names vertex " + std::to_string(index) +
                                              ", which the lines above do not give");
                        q.corner.push_back(points[std::size_t(at)]);
                    }
                    // Convex and flat: every turn bends the same way, every corner lies in the plane.
                    Vec3 n{};
                    const std::size_t c = q.corner.size();
                    // The cross products of successive corners add up to a vector along the
                    // normal, wherever the origin lies. Its direction follows the corner order, so
                    // the file must list corners counter-clockwise as seen from the front.
                    for (std::size_t k = 0; k < c; ++k)
                        n = Add(n, Cross(q.corner[k], q.corner[(k + 1) % c]));
                    // This length is twice the polygon's area: 2 for a unit square. The negated
                    // test also catches NaN.
                    const double area = Length(n);
                    if (!(area > 1e-9))
                        fault(number, "the face has no area");
                    n = Scale(n, 1 / area);
                    for (std::size_t k = 0; k < c; ++k)
                    {
                        const Vec3 a = Sub(q.corner[(k + 1) % c], q.corner[k]),
                                   b = Sub(q.corner[(k + 2) % c], q.corner[(k + 1) % c]);
                        // Both edge lengths are in the tolerance, so it limits the sine of the
                        // turn and not a distance. Corners in the middle of a straight edge give 0
                        // and pass.
                        if (Dot(Cross(a, b), n) < -1e-6 * Length(a) * Length(b))
                            fault(number, "the face is not convex: split it into convex faces");
                        // The allowed distance grows with the face: a 10 x 10 square has area =
                        // 200 here, which permits about 0.014.
                        if (std::fabs(Dot(Sub(q.corner[k], q.corner[0]), n)) > 1e-3 * std::sqrt(area))
                            fault(number, "the face's corners do not lie in one plane");
                    }
                    // FrameOf takes the direction of this edge and divides by its length.
                    if (Length(Sub(q.corner[1], q.corner[0])) < 1e-9)
                        fault(number, "the face's first two corners are one point");
                    // The room's bounding planes and sphere are made from its box alone, so
                    // geometry outside it would not be covered. A slack of 0.001 lets faces lie on
                    // the walls.
                    for (const Vec3& p : q.corner)
                        for (int k = 0; k < 3; ++k)
                            if (p[k] < room.min[k] - 1e-3 || p[k] > room.max[k] + 1e-3)
                                Fail(mesh, "the mesh '" + mesh.path + "' reaches out of room '" + room.name +
                                               "' (line " + std::to_string(number) + " of the file)");
                    q.normal = n;
                    q.surface = mesh.surface;
                    q.lights = lights;
                    m_Rooms[r].quads.push_back(q);
                    ++faces;
                }
                if (!faces)
                    Fail(mesh, "the mesh file '" + mesh.path + "' has no face");
            }
        }
    }

    // Copies a polygon into the level and returns its index. Vertices are not shared between
    // polygons, since each has its own lightmap coordinates.
    std::uint32_t AddPolygon(igp::Level& l, const Quad& q)
    {
        igp::Polygon p;
        p.firstVertex = std::uint32_t(l.vertices.size());
        p.vertexCount = std::uint32_t(q.corner.size());
        p.texture = q.surface.texture;
        p.shader = q.surface.shader;
        for (const Vec3& c : q.corner)
        {
            igp::Vertex v;
            v.x = float(c[0]), v.y = float(c[1]), v.z = float(c[2]);
            SurfaceUV(c, q.normal, q.surface.tile, &v.u, &v.v);
            l.vertices.push_back(v);
        }
        l.polygons.push_back(p);
        // Stays parallel to l.polygons, so index p finds the source of polygon p. The pointer
        // requires that q is not moved afterwards.
        m_Quads.push_back(&q);
        return std::uint32_t(l.polygons.size() - 1);
    }

    // Fills the level's flat arrays. Each record stores the array's size before its items are
    // appended as its first index, so the order of those steps matters.
    void Assemble()
    {
        igp::Level& l = m_Out.level;
        l = igp::Level{};
        l.version = 8;
        for (const TextureDef& t : m_Def.textures)
            l.textures.push_back(igp::Texture{t.path, std::uint8_t(t.filter), std::uint8_t(t.clampU),
                                              std::uint8_t(t.clampV), std::uint8_t(t.alpha),
                                              std::uint8_t(t.oneBitAlpha), t.material});
        // Counted before Lightmaps appends its pages, so it covers just the textures of the
        // definition.
        l.surfaceTextureCount = std::uint32_t(l.textures.size());
        for (const ShaderDef& s : m_Def.shaders)
            l.shaders.push_back(s.name);

        // The doors' geometry comes first: the animations own the vertices and polygon list
        // entries before the static ones.
        for (std::size_t d = 0; d < m_Doors.size(); ++d)
        {
            const DoorQuads& door = m_Doors[d];
            const DoorDef& def = m_Def.doors[d];
            igp::Animation a;
            a.name = def.name;
            a.firstListEntry = std::uint32_t(l.polygonList.size());
            a.firstVertex = std::uint32_t(l.vertices.size());
            // Door polygons enter the general list but not the list of any section.
            for (const Quad& q : door.quads)
                l.polygonList.push_back(AddPolygon(l, q));
            a.polygonCount = std::uint32_t(door.quads.size());
            for (int k = 0; k < 3; ++k)
                a.boundsMin[k] = float(door.min[k]), a.boundsMax[k] = float(door.max[k]);
            // Stored in the closed pose about the hinge: the base frame and both keyframe
            // positions are the hinge, so the door turns about it.
            for (int k = 0; k < 3; ++k)
                a.baseFrame[9 + k] = float(door.hinge[k]);
            a.firstKeyframe = std::uint32_t(l.keyframes.size());
            a.keyframeCount = 2;
            a.synchronised = 1;
            const double angle = def.angle * Pi / 180.0;
            igp::Keyframe closed, open;
            // Entries 9 to 11 of a pose are its position; entries 0 to 8 are the rotation.
            for (int k = 0; k < 3; ++k)
                closed.pose[9 + k] = open.pose[9 + k] = float(door.hinge[k]);
            // The first keyframe carries the angle and the time of the turn that leads to the
            // second.
            closed.angle = float(angle);
            closed.duration = float(def.time);
            closed.ease = def.ease;
            const float c = float(std::cos(angle)), s = float(std::sin(angle));
            const float turned[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
            // Overwrites just the nine rotation entries and keeps the hinge position set above.
            // For 90 degrees they are 0, -1, 0, 1, 0, 0, 0, 0, 1 up to rounding.
            std::memcpy(open.pose, turned, sizeof turned);
            open.ease = def.ease;
            l.keyframes.push_back(closed);
            l.keyframes.push_back(open);
            l.animations.push_back(a);
        }
        // With two doors of six four-cornered sides, the static vertices start at 48 and the
        // static list entries at 12.
        l.firstStaticVertex = std::uint32_t(l.vertices.size());
        l.firstStaticPolygonListEntry = std::uint32_t(l.polygonList.size());
        l.firstStaticGroup = 0;

        // Starts inverted so that the first room sets both limits.
        Vec3 lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
        for (std::size_t r = 0; r < m_Def.rooms.size(); ++r)
        {
            const RoomDef& room = m_Def.rooms[r];
            igp::Section s;
            s.name = room.name;
            s.firstPolygonEntry = std::uint32_t(l.sectionPolygonList.size());
            igp::Group g;
            g.firstListEntry = std::uint32_t(l.polygonList.size());
            for (const Quad& q : m_Rooms[r].quads)
            {
                // One index goes into two lists: the group reads it from polygonList and the
                // section from sectionPolygonList.
                const std::uint32_t p = AddPolygon(l, q);
                l.polygonList.push_back(p);
                l.sectionPolygonList.push_back(p);
            }
            s.polygonCount = std::uint32_t(m_Rooms[r].quads.size());
            g.polygonCount = s.polygonCount;
            const Vec3 centre = Scale(Add(room.min, room.max), 0.5);
            for (int k = 0; k < 3; ++k)
                g.centre[k] = float(centre[k]);
            // Half the diagonal of the room's box plus a margin of 1: a room of 3 x 4 x 12 gives
            // 13 / 2 + 1 = 7.5.
            g.radius = float(Length(Sub(room.max, room.min)) / 2 + 1);
            s.firstGroupEntry = std::uint32_t(l.groupList.size());
            s.groupCount = 1;
            // The group's index is the size before the push, so this line must come before the
            // next.
            l.groupList.push_back(std::uint32_t(l.groups.size()));
            l.groups.push_back(g);
            s.firstPlane = std::uint32_t(l.planes.size());
            s.planeCount = 6;
            // The normals point outward, and a point p of the room satisfies n * p <= d on all
            // six. For the lower sides, x >= min becomes -x <= -min, hence the negated values.
            l.planes.insert(l.planes.end(), {{1, 0, 0, float(room.max[0])},
                                             {-1, 0, 0, float(-room.min[0])},
                                             {0, 1, 0, float(room.max[1])},
                                             {0, -1, 0, float(-room.min[1])},
                                             {0, 0, 1, float(room.max[2])},
                                             {0, 0, -1, float(-room.min[2])}});
            s.firstPortal = std::uint32_t(l.portals.size());
            // An opening between two rooms yields two portals, one in each section, with opposite
            // normals and each leading to the other room.
            for (const OpeningDef& o : m_Def.openings)
            {
                int face = -1;
                if (o.room == int(r))
                    face = o.face;
                else if (o.other == int(r))
                    face = Opposite(o.face);
                if (face < 0)
                    continue;
                const FacePlane plane = PlaneOf(room, face);
                const Quad q = MakeQuad(plane.axis, plane.value, o.a0, o.a1, o.z0, o.z1, plane.normal);
                igp::Portal p;
                p.section = std::uint32_t(r);
                // A window leads to no section, marked by -1, and is given a name so that it can
                // be addressed as an object.
                p.destination = o.window ? -1 : (o.room == int(r) ? o.other : o.room);
                p.firstVertex = std::uint32_t(l.portalVertices.size());
                p.vertexCount = 4;
                if (o.window)
                    p.name = o.name;
                for (const Vec3& c : q.corner)
                    l.portalVertices.push_back({float(c[0]), float(c[1]), float(c[2])});
                l.portals.push_back(p);
            }
            s.portalCount = std::uint32_t(l.portals.size()) - s.firstPortal;
            l.sections.push_back(s);
            l.sectionList.push_back(std::uint32_t(r));
            for (int k = 0; k < 3; ++k)
                lo[k] = std::min(lo[k], room.min[k]), hi[k] = std::max(hi[k], room.max[k]);
        }
        l.firstRootSection = 0;
        l.rootSectionCount = std::uint32_t(m_Def.rooms.size());
        for (int k = 0; k < 3; ++k)
            l.boundsMin[k] = float(lo[k]), l.boundsMax[k] = float(hi[k]);

        // The indexed form: a triangle fan of each polygon, over copies of its vertices (made
        // once the lightmap coordinates are in).
        for (const igp::Polygon& poly : l.polygons)
        {
            igp::Mesh m;
            // The same start serves both arrays because AddPolygon lays vertices out in polygon
            // order and Lightmaps copies them in that order.
            m.firstMeshVertex = poly.firstVertex;
            m.meshVertexCount = poly.vertexCount;
            m.firstIndex = std::uint32_t(l.meshIndices.size());
            // Indices count from the mesh's first vertex. Five corners give the triangles 0 1 2, 0
            // 2 3 and 0 3 4, which cover the polygon since it is convex.
            for (std::uint16_t k = 0; std::uint32_t(k) + 2 < poly.vertexCount; ++k)
                l.meshIndices.insert(l.meshIndices.end(), {0, std::uint16_t(k + 1), std::uint16_t(k + 2)});
            m.indexCount = std::uint32_t(l.meshIndices.size()) - m.firstIndex;
            l.meshes.push_back(m);
        }
    }

    // Light arriving at a point of a surface from the lights given.
    Vec3 LightAt(const Vec3& p, const Vec3& n, const std::vector<const LightDef*>& lights, bool dynamic,
                 const LightDef* only) const
    {
        // Works in two ways. Without only, it adds the lights whose dynamic flag matches to the
        // ambient light; with it, that light counts alone, without ambient.
        Vec3 sum = only ? Vec3{0, 0, 0} : m_Def.ambient;
        for (const LightDef* l : lights)
        {
            if (only ? l != only : l->dynamic != dynamic)
                continue;
            const Vec3 to = Sub(l->position, p);
            const double d = Length(to);
            // Skips lights out of range, and one at the point itself, where the division by d
            // below would fail.
            if (d < 1e-6 || d >= l->radius)
                continue;
            // The cosine between normal and light direction; a light behind the surface gives 0.
            // Nothing standing between the two is considered.
            const double lambert = std::max(0.0, Dot(n, to) / d);
            // Falls off linearly to 0 at the radius: a white light of radius 10, 5 away and
            // straight ahead, adds 0.5.
            const double fall = 1.0 - d / l->radius;
            // A single light is measured in white because its colour is stored separately in
            // l.lights.
            const Vec3 colour = only ? Vec3{1, 1, 1} : l->colour;
            sum = Add(sum, Scale(colour, lambert * fall));
        }
        return sum;
    }

    // Gives each polygon one tile for ambient and fixed light, and a further tile, described by a
    // layer, for each dynamic light that may reach it.
    void Lightmaps()
    {
        igp::Level& l = m_Out.level;
        constexpr int tilesPerRow = LightmapPageSide / LightmapTileSide;
        constexpr int tilesPerPage = tilesPerRow * tilesPerRow;
        std::vector<Picture> pages;
        int tile = 0;
        // Hands out tiles row by row and adds a page when one is full. If a row held 4 tiles, tile
        // 21 would be on page 1 in column 1 and row 1.
        auto place = [&](int* page, int* tx, int* ty)
        {
            *page = tile / tilesPerPage;
            *tx = (tile % tilesPerPage) % tilesPerRow;
            *ty = (tile % tilesPerPage) / tilesPerRow;
            if (*page >= int(pages.size()))
                pages.emplace_back(LightmapPageSide, LightmapPageSide, 0);
            ++tile;
        };
        auto fill = [&](int page, int tx, int ty, const Quad& q, const LightDef* only)
        {
            const TileFrame f = FrameOf(q);
            for (int j = 0; j < LightmapTileSide; ++j)
                for (int i = 0; i < LightmapTileSide; ++i)
                {
                    // Dividing by the side less one puts the first and last texels exactly on the
                    // edges of the rectangle.
                    const double s = double(i) / (LightmapTileSide - 1), t = double(j) / (LightmapTileSide - 1);
                    const Vec3 p = Add(Add(f.origin, Scale(f.du, s)), Scale(f.dv, t));
                    // Light is measured half a unit in front of the surface: a lamp 10 straight
                    // above counts as 9.5 away. The false has no effect when only is set.
                    const Vec3 c = LightAt(Add(p, Scale(q.normal, 0.5)), q.normal, q.lights, false, only);
                    pages[page].At(tx * LightmapTileSide + i, ty * LightmapTileSide + j) = Packed(c);
                }
        };
        // Pages are appended as textures at the end, so page n is texture firstPageTexture + n:
        // with 5 textures, page 2 is texture 7. Nothing else may be added to l.textures before
        // that.
        const std::uint32_t firstPageTexture = std::uint32_t(l.textures.size());
        std::map<const LightDef*, std::uint32_t> lightIndex;
        for (const RoomDef& room : m_Def.rooms)
            for (const LightDef& light : room.lights)
                if (light.dynamic)
                {
                    // This index also matches the light's place in m_DynamicLights, from which
                    // World forms the light object's name.
                    lightIndex[&light] = std::uint32_t(l.lights.size());
                    l.lights.push_back(
                        igp::Light{float(light.colour[0]), float(light.colour[1]), float(light.colour[2])});
                    m_DynamicLights.push_back(&light);
                }
        for (std::size_t p = 0; p < l.polygons.size(); ++p)
        {
            const Quad& q = *m_Quads[p];
            int page, tx, ty;
            place(&page, &tx, &ty);
            fill(page, tx, ty, q, nullptr);
            igp::Polygon& poly = l.polygons[p];
            poly.lightmap = std::int32_t(firstPageTexture + page);
            // The tile's texel centres span the polygon's rectangle in its plane, corner to corner.
            const TileFrame f = FrameOf(q);
            for (std::size_t k = 0; k < q.corner.size(); ++k)
            {
                igp::Vertex& v = l.vertices[poly.firstVertex + k];
                // The half texel aims at texel centres, so filtering does not blend in the
                // neighbouring tile. In a tile of 16 texels the coordinates run from 0.5 to 15.5.
                v.lu = float((tx * LightmapTileSide + 0.5 + f.st[k][0] * (LightmapTileSide - 1)) / LightmapPageSide);
                v.lv = float((ty * LightmapTileSide + 0.5 + f.st[k][1] * (LightmapTileSide - 1)) / LightmapPageSide);
            }
            double extent = 0;
            for (const Vec3& c : q.corner)
                extent = std::max(extent, Length(Sub(c, q.corner[0])));
            poly.firstLayer = std::uint32_t(l.layers.size());
            for (const LightDef* light : q.lights)
            {
                // The extent is the distance from the first corner to the farthest, so a light
                // beyond both added cannot touch the polygon: with radius 10 and extent 5, one 16
                // away is skipped. The test is coarse, and a light that passes may still give a
                // black tile.
                if (!light->dynamic || Length(Sub(light->position, q.corner[0])) > light->radius + extent)
                    continue;
                int lp, lx, ly;
                place(&lp, &lx, &ly);
                fill(lp, lx, ly, q, light);
                igp::Layer layer;
                layer.lightmap = std::int32_t(firstPageTexture + lp);
                layer.light = lightIndex[light];
                layer.uScale = layer.vScale = 1;
                // The layer reuses the polygon's lightmap coordinates, shifted from the base tile
                // to its own. From column 3 to column 0, with tiles of 16 on a page of 128, that
                // is -48 / 128 = -0.375. The tile may be on another page, which layer.lightmap
                // records.
                layer.uOffset = float((lx - tx) * LightmapTileSide) / LightmapPageSide;
                layer.vOffset = float((ly - ty) * LightmapTileSide) / LightmapPageSide;
                l.layers.push_back(layer);
            }
            poly.layerCount = std::uint32_t(l.layers.size()) - poly.firstLayer;
            // Without layers the stored start could lie one past the end of the list.
            if (!poly.layerCount)
                poly.firstLayer = 0;
        }
        // Drops four characters, so the file name must end in a dot and three letters: "hall.igp"
        // leads to "hall_light00.bmp".
        const std::string base = m_Out.levelFileName.substr(0, m_Out.levelFileName.size() - 4);
        for (std::size_t p = 0; p < pages.size(); ++p)
        {
            char name[300];
            std::snprintf(name, sizeof name, "%s_light%02u.bmp", base.c_str(), unsigned(p));
            // Added in page order, which the texture indices given to polygons and layers rely on.
            // The name matches that of the output file below.
            l.textures.push_back(igp::Texture{name, 1, 1, 1, 0, 0, ""});
            m_Out.files.push_back(OutputFile{name, EncodeBmp(pages[p])});
        }
        // The mesh vertices are copies of the polygons' own.
        for (std::size_t p = 0; p < l.polygons.size(); ++p)
            for (std::uint32_t k = 0; k < l.polygons[p].vertexCount; ++k)
                l.meshVertices.push_back(l.vertices[l.polygons[p].firstVertex + k]);
    }

    // Writes the script text. The level object is created, given its prefix and file name and
    // activated first; the lines after that address objects by the prefix and a name.
    void World(const std::string& description)
    {
        const std::string& o = m_Def.object;
        const std::string& p = m_Out.prefix;
        std::string w;
        w += "# Written by the level builder from " + description + ": the level '" + o +
             "' and the objects it makes of its file.\n";
        w += "# Rooms:";
        for (const RoomDef& r : m_Def.rooms)
            w += " " + p + r.name;
        w += "\n";
        for (const DoorDef& d : m_Def.doors)
            w += "# Door '" + d.name + "': " + p + "Play" + d.name + " plays it (EndPos 1 opens, 0 closes), " + p +
                 "Ctrl" + d.name + " holds its position.\n";
        for (const OpeningDef& op : m_Def.openings)
            if (op.window)
                w += "# Window '" + op.name + "': the portal object " + p + op.name + ".\n";
        w += "object Kamvis " + o + " RtsBaseObject\n";
        // The prefix is written as three character codes and a zero, "abc" as 97 98 99 0, so it
        // needs at least three characters.
        w += "set " + o + " Prefix " + std::to_string(int(p[0])) + " " + std::to_string(int(p[1])) + " " +
             std::to_string(int(p[2])) + " 0\n";
        w += "set " + o + " FileName " + m_Def.gamePath + "\n";
        w += "activate " + o + "\n";
        for (const RoomDef& r : m_Def.rooms)
            if (r.sound)
                w += "set " + p + r.name + " eSoundEnvironment " + std::to_string(r.sound) + "\n";
        // A light object writes its own colour over the file's when the level binds it.
        for (std::size_t i = 0; i < m_DynamicLights.size(); ++i)
        {
            char name[64];
            // With the prefix "abc" the fourth light is abcLightsource0003.
            std::snprintf(name, sizeof name, "%sLightsource%04u", p.c_str(), unsigned(i));
            // Packed clamps each channel to 1, while the colour in l.lights keeps larger values.
            w += std::string("set ") + name + " Color " + Hex(Packed(m_DynamicLights[i]->colour)) + "\n";
        }
        for (const ShaderDef& s : m_Def.shaders)
        {
            if (s.waves.empty())
                continue;
            const std::string name = p + "Shader_" + s.name;
            // States the number of entries before the line that lists them.
            w += "set " + name + " TexCoordModifiersSize " + std::to_string(s.waves.size()) + "\n";
            w += "set " + name + " TexCoordModifiers";
            for (const TexCoordWave& v : s.waves)
            {
                w += ' ';
                w += std::to_string(v.kind) + " " + std::to_string(v.type) + " " + Float(v.period) + " " +
                     Float(v.phase) + " " + Float(v.amplitude) + " " + Float(v.offset) + " 1 0";
            }
            w += "\n";
            w += "activate " + name + "\n";
        }
        m_Out.worldLines = w;
    }

    const LevelDef& m_Def;
    CompiledLevel& m_Out;
    // Parallel to the definition's rooms.
    std::vector<RoomQuads> m_Rooms;
    // Parallel to the definition's doors, which Assemble relies on to pair geometry with name,
    // angle and time.
    std::vector<DoorQuads> m_Doors;
    // Points into m_Rooms and m_Doors, which must not grow once Assemble has begun.
    std::vector<const Quad*> m_Quads; // per polygon
    std::vector<const LightDef*> m_DynamicLights;
};
} // namespace

std::string DefaultPrefix(const std::string& gamePath)
{
    std::size_t cut = gamePath.find_last_of('\\');
    if (cut == std::string::npos)
        cut = gamePath.find_last_of('/');
    const std::string base = cut == std::string::npos ? gamePath : gamePath.substr(cut + 1);
    // Places that have no letter or digit keep their X: "levels\Hall.igp" gives "hal" and "a1.igp"
    // gives "a1X".
    std::string prefix = "XXX";
    for (std::size_t i = 0; i < 3 && i < base.size(); ++i)
        if (std::isalnum(static_cast<unsigned char>(base[i])))
            prefix[i] = char(std::tolower(static_cast<unsigned char>(base[i])));
    return prefix;
}

bool CompileLevel(const LevelDef& def, const std::set<std::string>* materials, FileReader readFile, void* context,
                  const std::string& descriptionName, CompiledLevel* out, std::string* error)
{
    *out = CompiledLevel{};
    std::size_t cut = def.gamePath.find_last_of("\\/");
    out->levelFileName = cut == std::string::npos ? def.gamePath : def.gamePath.substr(cut + 1);
    // Set before Run because Lightmaps needs the file name and World the prefix.
    out->prefix = def.prefix.empty() ? DefaultPrefix(def.gamePath) : def.prefix;
    try
    {
        Compiler(def, *out).Run(materials, readFile, context, descriptionName);
    }
    catch (const Failure& f)
    {
        *error = f.where + ": " + f.reason;
        *out = CompiledLevel{};
        // The output has been emptied by now, so a caller finds no half-built level. On success
        // *error is left untouched.
        return false;
    }
    return true;
}
} // namespace levels
