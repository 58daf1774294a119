/*
 * Turns a Level into the bytes of an indoor level file and builds a small sample level to feed it.
 * Write reserves a zeroed header, appends the arrays one after another, and notes each offset and
 * count in a local word table. Names met on the way gather in a separate string block, which goes
 * in after the last array; only then is the table copied over the reserved header. WriteFile puts
 * the result of Write on disk. SampleRoom fills a Level whose lists refer to each other by index,
 * so the order in which it appends things matters.
 */
#include "IgpWriter.h"

#include <cstdio>
#include <cstring>

namespace igp
{
namespace
{
// Growing output buffer. Integers are split by shifts, so the file is little-endian whatever the
// host's byte order.
class Out
{
public:
    std::vector<std::uint8_t> bytes;

    void U8(std::uint8_t v) { bytes.push_back(v); }
    void U32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(std::uint8_t(v >> (8 * i)));
    }
    void I32(std::int32_t v) { U32(std::uint32_t(v)); }
    // Copies the bit pattern instead of converting the value: 1.0f becomes 0x3F800000, stored as
    // 00 00 80 3F.
    void F(float f)
    {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void U16(std::uint16_t v)
    {
        U8(std::uint8_t(v));
        U8(std::uint8_t(v >> 8));
    }
    void Zero(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
    // Pads relative to the start of the buffer, which is also the start of the file. Three 16-bit
    // indices after an aligned offset take 6 bytes, so 2 zeros follow.
    void Align()
    {
        while (bytes.size() % 4)
            U8(0);
    }
    std::uint32_t Here() const { return std::uint32_t(bytes.size()); }
};

class Strings
{
public:
    // The leading zero byte makes offset 0 a valid empty string, which Add returns for empty names
    // without storing anything.
    Strings() { m_Block.push_back(0); }
    // Returns the offset within the block, not within the file. Adding "Hall" first gives 1 and
    // the next name gets 6: one leading byte, four letters and a terminator. Repeated names are
    // stored again.
    std::uint32_t Add(const std::string& s)
    {
        if (s.empty())
            return 0;
        const std::uint32_t at = std::uint32_t(m_Block.size());
        m_Block.insert(m_Block.end(), s.begin(), s.end());
        m_Block.push_back(0);
        return at;
    }
    const std::vector<std::uint8_t>& Block() const { return m_Block; }

private:
    std::vector<std::uint8_t> m_Block;
};

void PutVertex(Out& o, const Vertex& v)
{
    o.F(v.x), o.F(v.y), o.F(v.z), o.U32(v.diffuse), o.U32(v.specular), o.F(v.u), o.F(v.v), o.F(v.lu), o.F(v.lv);
}
} // namespace

// The sizes follow the header slots used in Write: 192 bytes end after the mesh slots (word 47),
// 200 add the layers, 232 add the lights and bounds, and 240 add the shaders, filling all 60
// words.
std::uint32_t HeaderSize(std::uint32_t version)
{
    return version >= 8 ? 240 : version >= 6 ? 232 : version >= 4 ? 200 : 192;
}

// Overwrites in place and does not grow the vector, so at + 3 must lie inside it. The same holds
// for Get32.
void Put32(std::vector<std::uint8_t>& bytes, std::uint32_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = std::uint8_t(value >> (8 * i));
}

std::uint32_t Get32(const std::vector<std::uint8_t>& bytes, std::uint32_t at)
{
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or
    // more would run into the sign bit.
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}

// Indices and counts inside the records are copied as given, so the caller must keep them
// consistent with the lists they point into.
std::vector<std::uint8_t> Write(const Level& l)
{
    const std::uint32_t v = l.version;
    Out o;
    Strings names;
    o.Zero(HeaderSize(v));
    std::uint32_t header[60] = {};
    // Fills two header words: the file offset in slot and the number of records, not bytes, in
    // slot + 1. An empty list gets offset 0. Vertices use slot 2, so their offset lands at byte 8
    // and their count at byte 12. With the version 8 sample room they start at 240, and 16
    // vertices of 36 bytes put the polygons at 816.
    auto array = [&](int slot, std::size_t count, auto&& body)
    {
        o.Align();
        header[slot] = count ? o.Here() : 0;
        header[slot + 1] = std::uint32_t(count);
        body();
    };
    header[0] = 0x4947504Cu;
    header[1] = v;
    array(2, l.vertices.size(),
          [&]
          {
              for (const Vertex& x : l.vertices)
                  PutVertex(o, x);
          });
    array(4, l.polygons.size(),
          [&]
          {
              for (const Polygon& p : l.polygons)
              {
                  o.U32(p.firstVertex), o.U32(p.vertexCount), o.I32(p.texture), o.I32(p.lightmap), o.I32(p.shader);
                  // These two words grow the record from 20 to 28 bytes. A reader steps by the
                  // record size, so the version test must match the header's version.
                  if (v >= 4)
                      o.U32(p.layerCount), o.U32(p.firstLayer);
              }
          });
    array(6, l.groups.size(),
          [&]
          {
              for (const Group& g : l.groups)
                  o.U32(g.firstListEntry), o.U32(g.polygonCount), o.Zero(24), o.F(g.centre[0]), o.F(g.centre[1]),
                      o.F(g.centre[2]), o.F(g.radius);
          });
    array(8, l.textures.size(),
          [&]
          {
              for (const Texture& t : l.textures)
              {
                  o.U32(names.Add(t.name));
                  // Before version 8 the record is just the 4-byte name offset; from version 8 on
                  // it is 20 bytes, with the flags padded to a whole word.
                  if (v < 8)
                      continue;
                  o.U32(0), o.U8(t.filter), o.U8(t.clampU), o.U8(t.clampV), o.U8(t.alpha), o.U8(t.oneBitAlpha),
                      o.Zero(3);
                  o.U32(names.Add(t.material));
              }
          });
    array(12, l.animations.size(),
          [&]
          {
              for (const Animation& a : l.animations)
              {
                  o.U32(names.Add(a.name)), o.U32(a.firstListEntry), o.U32(a.polygonCount);
                  // Makes the record 112 bytes instead of 108.
                  if (v >= 5)
                      o.U32(a.firstVertex);
                  for (float f : a.boundsMin)
                      o.F(f);
                  for (float f : a.boundsMax)
                      o.F(f);
                  o.U32(a.firstKeyframe), o.U32(a.keyframeCount), o.Zero(8);
                  for (float f : a.baseFrame)
                      o.F(f);
                  o.F(a.synchronised), o.Zero(4);
              }
          });
    auto words = [&](int slot, const std::vector<std::uint32_t>& list)
    {
        array(slot, list.size(),
              [&]
              {
                  for (std::uint32_t x : list)
                      o.U32(x);
              });
    };
    words(14, l.polygonList);
    array(16, l.keyframes.size(),
          [&]
          {
              for (const Keyframe& k : l.keyframes)
              {
                  o.Zero(48);
                  for (float f : k.pose)
                      o.F(f);
                  for (float f : k.axis)
                      o.F(f);
                  o.F(k.angle);
                  for (float f : k.translation)
                      o.F(f);
                  o.F(k.duration), o.U8(k.ease), o.Zero(3);
              }
          });
    array(18, l.sections.size(),
          [&]
          {
              for (const Section& s : l.sections)
              {
                  o.U32(s.firstGroupEntry), o.U32(s.groupCount), o.Zero(16), o.U32(s.firstChild), o.U32(s.childCount);
                  // The stored length leaves out the terminator. An unnamed section gets name
                  // offset 0 and length 0.
                  o.U32(s.firstPortal), o.U32(s.portalCount), o.U32(names.Add(s.name)),
                      o.I32(std::int32_t(s.name.size()));
                  o.U32(s.firstPlane), o.U32(s.planeCount), o.U32(s.firstPolygonEntry), o.U32(s.polygonCount);
              }
          });
    array(20, l.portals.size(),
          [&]
          {
              for (const Portal& p : l.portals)
                  o.U32(p.section), o.I32(p.destination), o.U32(0), o.U32(p.firstVertex), o.U32(p.vertexCount),
                      o.U32(names.Add(p.name)), o.I32(std::int32_t(p.name.size())), o.I32(p.animation);
          });
    array(22, l.planes.size(),
          [&]
          {
              for (const Plane& p : l.planes)
                  o.F(p.nx), o.F(p.ny), o.F(p.nz), o.F(p.d);
          });
    words(24, l.groupList);
    words(30, l.sectionList);
    words(32, l.sectionPolygonList);
    array(34, l.portalVertices.size(),
          [&]
          {
              for (const auto& p : l.portalVertices)
                  o.F(p[0]), o.F(p[1]), o.F(p[2]);
          });
    // Slots 36 to 41 are plain values with no array behind them.
    header[36] = l.firstRootSection;
    header[37] = l.rootSectionCount;
    header[38] = l.firstStaticGroup;
    header[39] = l.firstStaticPolygonListEntry;
    header[40] = l.firstStaticVertex;
    header[41] = l.surfaceTextureCount;
    array(42, l.meshVertices.size(),
          [&]
          {
              for (const Vertex& x : l.meshVertices)
                  PutVertex(o, x);
          });
    array(44, l.meshIndices.size(),
          [&]
          {
              for (std::uint16_t i : l.meshIndices)
                  o.U16(i);
          });
    array(46, l.meshes.size(),
          [&]
          {
              for (const Mesh& m : l.meshes)
                  o.U32(m.firstMeshVertex), o.U32(m.meshVertexCount), o.U32(m.firstIndex), o.U32(m.indexCount);
          });
    // The version tests here and below also protect the layout: an older header has no room for
    // these slots, so an array written anyway could not be found.
    if (v >= 4)
        array(48, l.layers.size(),
              [&]
              {
                  for (const Layer& x : l.layers)
                      o.I32(x.lightmap), o.U32(x.light), o.F(x.uScale), o.F(x.uOffset), o.F(x.vScale), o.F(x.vOffset);
              });
    if (v >= 7)
        array(50, l.lights.size(),
              [&]
              {
                  for (const Light& x : l.lights)
                      o.Zero(12), o.F(x.red), o.F(x.green), o.F(x.blue);
              });
    // The bounds live in the header itself, as float bits in words 52 to 57; they have no array.
    if (v >= 6)
        for (int i = 0; i < 3; ++i)
        {
            std::memcpy(&header[52 + i], &l.boundsMin[i], 4);
            std::memcpy(&header[55 + i], &l.boundsMax[i], 4);
        }
    if (v >= 8)
    {
        // The names must enter the string block before it is appended below; the array holds only
        // their offsets.
        std::vector<std::uint32_t> shaderNames;
        for (const std::string& s : l.shaders)
            shaderNames.push_back(names.Add(s));
        words(58, shaderNames);
    }
    // The block goes last because the arrays above keep adding names to it. Its offset is set
    // directly, as it has no record count.
    o.Align();
    header[10] = o.Here();
    o.bytes.insert(o.bytes.end(), names.Block().begin(), names.Block().end());
    // Copies only the words this version's header has, 48 for version 3 and 60 for version 8. More
    // would overwrite the first array.
    for (std::uint32_t i = 0; i * 4 < HeaderSize(v); ++i)
        Put32(o.bytes, i * 4, header[i]);
    return o.bytes;
}

bool WriteFile(const Level& level, const std::string& path)
{
    const std::vector<std::uint8_t> bytes = Write(level);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the test so that the file is closed even after a short write. It can
    // fail itself when buffered data is flushed.
    return std::fclose(f) == 0 && ok;
}

Level SampleRoom(std::uint32_t version)
{
    Level l;
    l.version = version;
    // Animated door panel first: its vertices and its polygon list entry come before the static ones.
    auto quad = [&l](std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c, std::array<float, 3> d,
                     std::int32_t texture, std::int32_t lightmap)
    {
        // Taken before the push, so it is the index of the quad's first corner. The returned value
        // is the new polygon's index.
        const std::uint32_t first = std::uint32_t(l.vertices.size());
        const std::array<float, 3> corners[4] = {a, b, c, d};
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i)
            l.vertices.push_back(Vertex{corners[i][0], corners[i][1], corners[i][2], 0xFFFFFFFFu, 0, uv[i][0], uv[i][1],
                                        uv[i][0], uv[i][1]});
        Polygon p;
        p.firstVertex = first;
        p.vertexCount = 4;
        p.texture = texture;
        p.lightmap = lightmap;
        l.polygons.push_back(p);
        return std::uint32_t(l.polygons.size() - 1);
    };
    // Textures: 0 wall, 1 floor, 2 lightmap (surfaceTextureCount 2). Index 0 as a lightmap means
    // none, so lightmaps are numbered from 1 upward in the file's own convention.
    l.textures = {
        {"wall.bmp", 1, 0, 0, 0, 0, "stone"}, {"floor.tga", 1, 1, 0, 1, 0, "wood"}, {"light0.bmp", 1, 1, 1, 0, 0, ""}};
    l.surfaceTextureCount = 2;
    const std::uint32_t door = quad({-1, 10, 0}, {1, 10, 0}, {1, 10, 3}, {-1, 10, 3}, 0, 2);
    // Must sit between the door and the floor: the door has used vertices 0 to 3, so this is 4.
    l.firstStaticVertex = std::uint32_t(l.vertices.size());
    const std::uint32_t floor = quad({-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}, 1, 2);
    const std::uint32_t south = quad({-10, -10, 0}, {-10, -10, 5}, {10, -10, 5}, {10, -10, 0}, 0, 2);
    const std::uint32_t north = quad({-10, 10, 0}, {10, 10, 0}, {10, 10, 5}, {-10, 10, 5}, 0, 0);
    l.polygons[floor].shader = -1;
    l.polygons[south].shader = -2;
    l.polygons[north].shader = 0; // the named shader 0
    if (version >= 4)
    {
        l.polygons[floor].layerCount = 1;
        l.polygons[floor].firstLayer = 0;
        l.layers.push_back(Layer{2, 0, 2.0f, 0.5f, 1.0f, 0.25f});
    }
    if (version >= 7)
        l.lights.push_back(Light{1.0f, 0.5f, 0.0f});
    // The door holds entry 0, so the static entries start at 1, and the group below covers entries
    // 1 to 3. Its radius of 15 encloses the room, whose corners lie about 14.4 from the centre.
    l.polygonList = {door, floor, south, north};
    l.firstStaticPolygonListEntry = 1;
    l.groups.push_back(Group{1, 3, {0, 0, 2.5f}, 15});
    l.groupList = {0};
    l.firstStaticGroup = 0;
    // Builds one mesh per polygon with its own copy of the vertices. Indices restart at 0 in each
    // mesh, relative to firstMeshVertex.
    for (std::uint32_t p = 0; p < l.polygons.size(); ++p)
    {
        const Polygon& poly = l.polygons[p];
        Mesh m;
        m.firstMeshVertex = std::uint32_t(l.meshVertices.size());
        m.meshVertexCount = poly.vertexCount;
        m.firstIndex = std::uint32_t(l.meshIndices.size());
        for (std::uint32_t k = 0; k < poly.vertexCount; ++k)
            l.meshVertices.push_back(l.vertices[poly.firstVertex + k]);
        // Splits the polygon into a triangle fan around corner 0: a quad gives 0,1,2 and 0,2,3.
        // Adding 2 on the left avoids the unsigned wrap that vertexCount - 2 would have below two
        // vertices.
        for (std::uint16_t k = 0; std::uint32_t(k) + 2 < poly.vertexCount; ++k)
            l.meshIndices.insert(l.meshIndices.end(), {0, std::uint16_t(k + 1), std::uint16_t(k + 2)});
        m.indexCount = std::uint32_t(l.meshIndices.size()) - m.firstIndex;
        l.meshes.push_back(m);
    }
    Section hall;
    hall.name = "Hall";
    hall.groupCount = 1;
    hall.portalCount = 1;
    hall.planeCount = 6;
    hall.polygonCount = 4;
    l.sections.push_back(hall);
    Section closet; // unnamed
    // Points just past the only portal; with portalCount 0 the range is empty.
    closet.firstPortal = 1;
    l.sections.push_back(closet);
    l.sectionPolygonList = {0, 1, 2, 3};
    l.sectionList = {0, 1};
    l.firstRootSection = 0;
    l.rootSectionCount = 2;
    l.planes = {{1, 0, 0, 10}, {-1, 0, 0, 10}, {0, 1, 0, 10}, {0, -1, 0, 10}, {0, 0, 1, 5}, {0, 0, -1, 0}};
    l.portalVertices = {{-2, 10, 0}, {2, 10, 0}, {2, 10, 3}, {-2, 10, 3}};
    // The last 0 is the index of the Door animation, which is appended just below.
    l.portals.push_back(Portal{0, -1, 0, 4, "Exit", 0});
    Animation a;
    a.name = "Door";
    // Refers to polygon list entry 0, the door panel, and the bounds match that quad's corners.
    a.firstListEntry = 0;
    a.polygonCount = 1;
    a.firstVertex = 0;
    a.boundsMin[0] = -1, a.boundsMin[1] = 10, a.boundsMin[2] = 0;
    a.boundsMax[0] = 1, a.boundsMax[1] = 10, a.boundsMax[2] = 3;
    a.firstKeyframe = 0;
    a.keyframeCount = 2;
    a.synchronised = 1;
    l.animations.push_back(a);
    // Fields not set here keep their defaults: identity pose, z axis and no translation.
    l.keyframes.resize(2);
    l.keyframes[0].angle = 1.5f;
    l.keyframes[0].duration = 2.0f;
    l.keyframes[1].ease = 1;
    l.boundsMin[0] = -10, l.boundsMin[1] = -10, l.boundsMin[2] = 0;
    l.boundsMax[0] = 10, l.boundsMax[1] = 10, l.boundsMax[2] = 5;
    l.shaders = {"glow__t"};
    if (version < 8)
    {
        // Older files carry the shader in the texture name.
        l.textures[0].name = "wall__u(glow__t).bmp";
        // Replaces the -1 and -2 set above, so this has to run after the polygons are complete.
        for (Polygon& p : l.polygons)
            p.shader = 0;
    }
    return l;
}
} // namespace igp
