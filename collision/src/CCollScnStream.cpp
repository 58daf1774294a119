// The scene stream: a closed scene's sections, sphere tree, edges and triangle records, so that
// they need not be rebuilt. Integers and floats are 32-bit little-endian, flags one byte, no
// padding. The reader is given the stream's length and refuses a short or inconsistent stream.
#include "CCollScn.h"
#include "MemberGrid.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

namespace CollSys
{

namespace
{
// A header can ask for this many sections at most. Unlike the triangle count, the section capacity
// is not backed by bytes in the stream, so the length cannot bound it and a fixed limit does.
constexpr int kMaxStreamSections = 1 << 20;
// ReadNode calls itself once for each level, so this bounds the stack a stream can use. The root
// has depth 0; a node at depth 256 is still read and one at 257 fails the load.
constexpr int kMaxTreeDepth = 256;

// Shifting rather than copying makes the byte order the same on every host: 0x01020304 is stored
// as 04 03 02 01.
void PutU32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Copies the bits and converts nothing, so a float comes back exactly as it was: 1.0f is written
// as 0x3F800000.
std::uint32_t FloatBits(float f)
{
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

// Borrows the file and keeps no position of its own. The layout is fixed purely by the order of
// the calls, which CStreamReader's callers must repeat step by step.
class CStreamWriter
{
public:
    explicit CStreamWriter(IBinaryFile* file) : m_file(file) {}
    void Int(std::int32_t v)
    {
        unsigned char b[4];
        PutU32(b, static_cast<std::uint32_t>(v));
        m_file->Write(b, 4);
    }
    void Flag(bool v)
    {
        const unsigned char b = v ? 1 : 0;
        m_file->Write(&b, 1);
    }
    // One call per record, as the stream is specified.
    void Record(std::initializer_list<std::uint32_t> words)
    {
        // Room for 16 words. The longest record written here, a triangle's, has nine and takes 36
        // bytes; a longer list than 16 must not be passed without enlarging this.
        unsigned char b[64];
        std::size_t n = 0;
        for (std::uint32_t w : words)
        {
            PutU32(b + n, w);
            n += 4;
        }
        m_file->Write(b, static_cast<std::uint32_t>(n));
    }
    // The squared radius is stored beside the radius instead of being recomputed on loading, so a
    // loaded sphere compares exactly as the saved one did.
    void Sphere(const CSphere3d& s)
    {
        Record({FloatBits(s.centre.x), FloatBits(s.centre.y), FloatBits(s.centre.z), FloatBits(s.radius),
                FloatBits(s.radiusSq)});
    }

private:
    IBinaryFile* m_file;
};

// Writes a node ahead of its subtrees, child 0 before child 1, and ReadNode follows the same
// order. A node without sphere, entries or children takes 24 + 4 + 4 + 2 = 34 bytes.
void WriteNode(CStreamWriter& w, const CBinVolumeNode* node)
{
    const CBox& b = node->m_box;
    w.Record({FloatBits(b.min[0]), FloatBits(b.min[1]), FloatBits(b.min[2]), FloatBits(b.max[0]), FloatBits(b.max[1]),
              FloatBits(b.max[2])});
    w.Int(node->m_sphereCount);
    // The sphere is present only when the count before it is not zero, so the reader must look at
    // the count to know where the entries start.
    if (node->m_sphereCount)
        w.Sphere(node->m_sphere);
    w.Int(static_cast<std::int32_t>(node->m_entries.size()));
    // Nodes point at entries owned by the sections. An address means nothing after loading, so
    // triangle and section numbers are stored and Link finds the entry again.
    for (const CCollSectionEntry* e : node->m_entries)
        w.Record({static_cast<std::uint32_t>(e->triangle), static_cast<std::uint32_t>(e->section)});
    // Both flags come before either subtree, which lets the reader refuse a node with a single
    // child before it descends.
    w.Flag(node->m_child[0] != nullptr);
    w.Flag(node->m_child[1] != nullptr);
    for (const CBinVolumeNode* child : node->m_child)
        if (child)
            WriteNode(w, child);
}

// A cursor over borrowed memory, which must stay in place until reading ends. Skip moves the
// pointer and the remaining length together, so m_left is always the number of bytes readable at
// m_p. Each read tests it before touching a byte.
class CStreamReader
{
public:
    CStreamReader(const void* data, std::size_t length) : m_p(static_cast<const unsigned char*>(data)), m_left(length)
    {
    }

    bool Int(std::int32_t* v)
    {
        if (m_left < 4)
            return false;
        std::uint32_t u = 0;
        // Each byte is widened to an unsigned word first; as a signed int, a byte of 128 or more
        // would not fit after a shift by 24.
        for (int i = 0; i < 4; ++i)
            u |= static_cast<std::uint32_t>(m_p[i]) << (8 * i);
        *v = static_cast<std::int32_t>(u);
        Skip(4);
        return true;
    }
    bool Float(float* f)
    {
        std::int32_t v;
        if (!Int(&v))
            return false;
        std::memcpy(f, &v, 4);
        return true;
    }
    bool Flag(bool* f)
    {
        // The length is tested first, so an empty remainder is never dereferenced. Values other
        // than 0 and 1 are refused, which also catches a stream that has slipped out of step.
        if (m_left < 1 || m_p[0] > 1)
            return false;
        *f = m_p[0] == 1;
        Skip(1);
        return true;
    }
    bool Sphere(CSphere3d* s)
    {
        return Float(&s->centre.x) && Float(&s->centre.y) && Float(&s->centre.z) && Float(&s->radius) &&
               Float(&s->radiusSq);
    }
    // Whether count records of the size can still be there.
    bool Holds(std::int32_t count, std::size_t size) const
    {
        // Dividing what is left avoids a product of count and size that could overflow, and the
        // sign test must come before the cast, which would turn -1 into a huge number. With 100
        // bytes left and records of 36, two fit and three are refused.
        return count >= 0 && static_cast<std::size_t>(count) <= m_left / size;
    }

private:
    void Skip(std::size_t n)
    {
        m_p += n;
        m_left -= n;
    }

    const unsigned char* m_p;
    std::size_t m_left;
};
} // namespace

// Writes the header, sections, tree, state flags, edges and triangle records in that order. The
// sections precede the tree because the reader resolves tree entries against them. Of the seven
// header words, ReadFromMemory takes six and CSceneReader::Read takes the last, the section count.
void CCollScn::WriteToStream(IBinaryFile* file) const
{
    CStreamWriter w(file);
    for (std::int32_t v :
         {m_vertexCount, m_vertexStride, m_triangleCount, m_triangleStride, m_maxSections, m_leafSize, m_sectionCount})
        w.Int(v);
    for (int s = 0; s < m_sectionCount; ++s)
    {
        const CCollSection* section = m_sections[s];
        w.Int(section->m_capacity);
        w.Int(section->m_count);
        w.Int(section->m_index);
        for (int e = 0; e < section->m_count; ++e)
            w.Record({static_cast<std::uint32_t>(section->m_entries[e].triangle),
                      static_cast<std::uint32_t>(section->m_entries[e].section)});
    }
    w.Flag(m_root != nullptr);
    if (m_root)
        WriteNode(w, m_root);
    w.Flag(m_open);
    w.Flag(m_closed);
    w.Flag(m_treeBuilt);
    const int edgeCount = m_edges ? m_edges->Count() : 0;
    w.Int(edgeCount);
    for (int i = 0; i < edgeCount; ++i)
    {
        const CEdge* e = m_edges->Lookup(i);
        // An index without an edge still gets a record, with -1 for both vertices, so that the
        // number of records agrees with the count written before them.
        const CEdge missing{i, -1, -1};
        if (!e)
            e = &missing;
        w.Record({static_cast<std::uint32_t>(e->edgeIndex), static_cast<std::uint32_t>(e->lower),
                  static_cast<std::uint32_t>(e->higher)});
    }
    for (int i = 0; i < m_triangleCount; ++i)
    {
        // No count precedes these records; the reader takes it from the header. Nine words make
        // the 36 bytes that the reader's length tests use.
        const CTriangleInfo& t = m_triangleInfo[i];
        w.Record({static_cast<std::uint32_t>(t.edges[0]), static_cast<std::uint32_t>(t.edges[1]),
                  static_cast<std::uint32_t>(t.edges[2]), static_cast<std::uint32_t>(t.section),
                  FloatBits(t.bound.centre.x), FloatBits(t.bound.centre.y), FloatBits(t.bound.centre.z),
                  FloatBits(t.bound.radius), FloatBits(t.bound.radiusSq)});
    }
}

// Rebuilds a scene from its stream, checking every count against what the stream can hold and
// every index against what it names.
class CSceneReader
{
public:
    CSceneReader(CStreamReader& in, CCollScn* scene) : m_in(in), m_scene(scene) {}

    // Reads in the order WriteToStream writes. Each part is attached to the scene as soon as it
    // exists, so after a failure the caller has only the scene to destroy.
    bool Read()
    {
        CCollScn& s = *m_scene;
        std::int32_t sectionCount;
        // The limit is the capacity the scene was constructed with, which keeps every index that
        // ReadSection uses on m_sections inside it.
        if (!m_in.Int(&sectionCount) || sectionCount < 0 || sectionCount > s.m_maxSections)
            return false;
        for (int i = 0; i < sectionCount; ++i)
            if (!ReadSection(i))
                return false;
        bool hasTree, open, closed, built;
        if (!m_in.Flag(&hasTree))
            return false;
        if (hasTree)
        {
            s.m_root = new (std::nothrow) CExtBinVolNode(m_scene, nullptr, CBox{});
            if (!s.m_root || !ReadNode(s.m_root, 0))
                return false;
        }
        // Only a closed scene with its tree is ever written.
        if (!m_in.Flag(&open) || !m_in.Flag(&closed) || !m_in.Flag(&built) || open || !closed || !built || !hasTree)
            return false;
        s.m_open = open;
        s.m_closed = closed;
        s.m_treeBuilt = built;
        // EntriesConsistent has to come last: it looks up the edges and triangle records that the
        // two calls before it load.
        return ReadEdges() && ReadTriangleRecords() && EntriesConsistent();
    }

private:
    bool ReadSection(int i)
    {
        CCollScn& s = *m_scene;
        std::int32_t capacity, count, index;
        if (!m_in.Int(&capacity) || !m_in.Int(&count) || !m_in.Int(&index))
            return false;
        if (index != i || count < 0 || capacity < 1 || count > capacity || !m_in.Holds(count, 8))
            return false;
        // The stored capacity matters only for appends to an open scene, so it is not allocated
        // beyond what the triangles can fill.
        const int room = std::max(count, std::min(capacity, std::max(s.m_triangleCount, 1)));
        // With capacity 1000000, 3 entries and 12 triangles the array gets 12 places. With
        // capacity 50 and 20 entries over the same 12 triangles it gets 20, so the entries that
        // follow always fit.
        auto* section = new (std::nothrow) CCollSection(room, index);
        if (!section || !section->IsValid())
        {
            delete section;
            return false;
        }
        // The section joins the scene before its entries are read, so a failure halfway does not
        // leave it without an owner.
        s.m_sections[i] = section;
        s.m_sectionCount = i + 1;
        for (int e = 0; e < count; ++e)
        {
            std::int32_t triangle, sectionIndex;
            if (!m_in.Int(&triangle) || !m_in.Int(&sectionIndex))
                return false;
            // The range tests must stand before TriangleValid, since Triangle steps into the
            // caller's array with this number.
            if (triangle < 0 || triangle >= s.m_triangleCount || sectionIndex != i ||
                !s.TriangleValid(s.Triangle(triangle)))
                return false;
            section->m_entries[section->m_count++] = {triangle, sectionIndex};
        }
        return true;
    }

    // The entry a stored one names: by its position when that holds the triangle, as a scene
    // built from consecutive triangles has it, otherwise the first unlinked entry of the triangle.
    CCollSectionEntry* Link(std::int32_t word, std::int32_t sectionIndex)
    {
        // In a section holding triangles 5, 7, 5, the word 5 is beyond the last position, so the
        // scan returns entry 0, the next time entry 2, and then null, which fails the load. A
        // section holding 0, 1, 2 finds each word at once by position.
        CCollSection* section = m_scene->Section(sectionIndex);
        if (!section)
            return nullptr;
        // The insert stands last because it has an effect: it marks the entry as used, and must
        // run only once the entry is known to match.
        if (word >= 0 && word < section->m_count && section->m_entries[word].triangle == word &&
            m_linked.insert(&section->m_entries[word]))
            return &section->m_entries[word];
        for (int e = 0; e < section->m_count; ++e)
            if (section->m_entries[e].triangle == word && m_linked.insert(&section->m_entries[e]))
                return &section->m_entries[e];
        return nullptr;
    }

    bool ReadNode(CBinVolumeNode* node, int depth)
    {
        if (depth > kMaxTreeDepth)
            return false;
        CBox& b = node->m_box;
        for (float* f : {&b.min[0], &b.min[1], &b.min[2], &b.max[0], &b.max[1], &b.max[2]})
            if (!m_in.Float(f))
                return false;
        std::int32_t spheres, entries;
        if (!m_in.Int(&spheres) || spheres < 0 || spheres > 1)
            return false;
        node->m_sphereCount = spheres;
        if (spheres && !m_in.Sphere(&node->m_sphere))
            return false;
        // The count is checked against the remaining bytes before it sizes the vector, so a false
        // count cannot ask for more memory than the stream could fill.
        if (!m_in.Int(&entries) || !m_in.Holds(entries, 8))
            return false;
        node->m_entries.reserve(static_cast<std::size_t>(entries));
        for (int e = 0; e < entries; ++e)
        {
            std::int32_t word, sectionIndex;
            if (!m_in.Int(&word) || !m_in.Int(&sectionIndex))
                return false;
            CCollSectionEntry* entry = Link(word, sectionIndex);
            if (!entry)
                return false;
            node->m_entries.push_back(entry);
        }
        bool has[2];
        // A node has two children or none; a single child is refused.
        if (!m_in.Flag(&has[0]) || !m_in.Flag(&has[1]) || has[0] != has[1])
            return false;
        for (int c = 0; c < 2; ++c)
        {
            if (!has[c])
                continue;
            // Stored in the parent before it is filled, so that a subtree that fails to load is
            // still reachable from the root.
            node->m_child[c] = node->CreateNode(node, CBox{});
            if (!node->m_child[c] || !ReadNode(node->m_child[c], depth + 1))
                return false;
        }
        return true;
    }

    bool ReadEdges()
    {
        CCollScn& s = *m_scene;
        std::int32_t count;
        if (!m_in.Int(&count) || !m_in.Holds(count, 12))
            return false;
        s.m_edges = new (std::nothrow) CEdgeRefContainer(&s.m_pools.edges, &s.m_pools.edgeListNodes);
        if (!s.m_edges)
            return false;
        for (int i = 0; i < count; ++i)
        {
            CEdge e;
            if (!m_in.Int(&e.edgeIndex) || !m_in.Int(&e.lower) || !m_in.Int(&e.higher))
                return false;
            // Keeping the index below the count bounds the edge table by the stream's length. The
            // records may come in any order, as the position is not compared with the index.
            if (e.edgeIndex < 0 || e.edgeIndex >= count)
                return false;
            CEdge* record = MemoryManagement::PoolNew(&s.m_pools.edges, e);
            if (!record)
                return false;
            if (!s.m_edges->AddAt(record))
            {
                // The table did not take the record, so the container's destructor would not free
                // it.
                MemoryManagement::PoolFree(record);
                return false;
            }
        }
        return true;
    }

    bool ReadTriangleRecords()
    {
        CCollScn& s = *m_scene;
        // Checked once for all records: two triangles need 72 bytes here. The edge and section
        // numbers are stored unchecked, and EntriesConsistent tests those the tree uses.
        if (!m_in.Holds(s.m_triangleCount, 36))
            return false;
        for (int i = 0; i < s.m_triangleCount; ++i)
        {
            CTriangleInfo& t = s.m_triangleInfo[i];
            if (!m_in.Int(&t.edges[0]) || !m_in.Int(&t.edges[1]) || !m_in.Int(&t.edges[2]) || !m_in.Int(&t.section) ||
                !m_in.Sphere(&t.bound))
                return false;
        }
        return true;
    }

    // Every triangle in the tree names a section and edges that exist.
    bool EntriesConsistent()
    {
        const CCollScn& s = *m_scene;
        // Going through the linked entries covers the whole tree without walking it. Their
        // triangle numbers were range-checked in ReadSection, so they can index the records
        // directly.
        for (const CCollSectionEntry* e : m_linked.All())
        {
            const CTriangleInfo& t = s.m_triangleInfo[e->triangle];
            if (!s.Section(t.section))
                return false;
            for (int k = 0; k < 3; ++k)
                if (!s.Edge(t.edges[k]))
                    return false;
        }
        return true;
    }

    // The entries linked so far, so that no section entry sits in the tree twice.
    class CLinked
    {
    public:
        bool insert(const CCollSectionEntry* e)
        {
            // The vector stays sorted by address, so a binary search finds a repeat, and the
            // position it returns is also where a new entry must go to keep the order.
            auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), e);
            if (it != m_sorted.end() && *it == e)
                return false;
            m_sorted.insert(it, e);
            return true;
        }
        const std::vector<const CCollSectionEntry*>& All() const { return m_sorted; }

    private:
        std::vector<const CCollSectionEntry*> m_sorted;
    };

    CStreamReader& m_in;
    CCollScn* m_scene;
    CLinked m_linked;
};

// Returns a scene the caller owns, or null for a stream that is refused. The vertex and triangle
// arrays are not in the stream; the caller supplies them, and they must match the counts and
// strides in its header.
CCollScn* CCollScn::ReadFromMemory(const void* stream, std::size_t length, CVertex3d* vertexBase,
                                   CTriangle* triangleBase, IQueryCollScn* query)
{
    CStreamReader in(stream, length);
    std::int32_t h[6];
    for (std::int32_t& v : h)
        if (!in.Int(&v))
            return nullptr;
    const auto [vertexCount, vertexStride, triangleCount, triangleStride, maxSections, leafSize] =
        std::tuple(h[0], h[1], h[2], h[3], h[4], h[5]);
    // The strides step through the caller's arrays: one below a record, or one that leaves a
    // record misaligned, cannot come from a scene that was built on them.
    const auto strideFits = [](std::int32_t stride, std::int32_t record)
    { return stride >= record && stride % 4 == 0; };
    // Every triangle has a 36-byte record later on, so the count can be tested before the
    // constructor is given it; a negative one fails too. For a 12-byte record, strides of 12 and
    // 16 pass while 8 and 14 do not.
    if (vertexCount < 3 || maxSections < 1 || maxSections > kMaxStreamSections || leafSize < 1 ||
        !in.Holds(triangleCount, 36) || !strideFits(vertexStride, sizeof(CVertex3d)) ||
        !strideFits(triangleStride, sizeof(CTriangle)))
        return nullptr;
    // Held by a unique_ptr so that each early return below destroys the partly loaded scene.
    std::unique_ptr<CCollScn> scene(new (std::nothrow)
                                        CCollScn(vertexCount, vertexBase, vertexStride, triangleCount, triangleBase,
                                                 triangleStride, maxSections, query, leafSize));
    if (!scene || !scene->IsValid())
        return nullptr;
    CSceneReader reader(in, scene.get());
    if (!reader.Read())
        return nullptr;
    // From here on, data that the stream does not carry is derived from the loaded tree. The root
    // cannot be null, because Read refuses a stream without a tree.
    scene->m_root->RefreshBounds();
    int numbers = 0;
    scene->m_root->Number(0, &numbers);
    scene->m_grid.reset(new (std::nothrow) CMemberGrid);
    scene->m_boundScale = scene->m_root->TreeBoundsScale();
    scene->Flatten();
    return scene.release();
}

} // namespace CollSys
