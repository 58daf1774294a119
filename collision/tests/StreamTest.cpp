// The scene stream: a scene read back answers like the one written; a short or lying stream is
// refused.
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace CollTest;

namespace
{
// A bumpy n x n terrain: enough triangles for a tree of several levels.
Mesh Terrain(int n = 12)
{
    Mesh m;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            m.Vertex(float(x), float(y), float((x * 7 + y * 3) % 5) * 0.3f);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            // Rows are n + 1 vertices long, so a + n + 1 is the next vertex in y and a + n + 2 the
            // one diagonally across: for n = 12, cell (2, 1) has corners 15, 16, 28 and 29.
            const int a = y * (n + 1) + x;
            m.Triangle(a, a + 1, a + n + 2);
            m.Triangle(a, a + n + 2, a + n + 1);
        }
    return m;
}

std::vector<unsigned char> Write(CCollScn* scn)
{
    MemoryFile file;
    EXPECT_EQ(CollScnWriteToStream(scn, &file), 0);
    return file.bytes;
}

// The stream holds no vertex positions, so a scene has to be read over the same mesh it was built
// on. The length bounds how much of the bytes may be read.
CCollScn* Read(const std::vector<unsigned char>& bytes, Mesh& m, std::size_t length)
{
    return CollScnReadFromMemory(bytes.data(), 0, m.vertices.data(), 0, 0, m.triangles.data(), 0, 0, 0, 0, nullptr, 0,
                                 length);
}

// Puts the answers to a segment query from a to b and a sphere query at b into one string, so two
// scenes can be compared by equality. The segment's triangles are sorted to leave their order out
// of it; for the sphere only their number is kept.
std::string Answer(CCollScn* scn, const CVertex3d& a, const CVertex3d& b)
{
    CVertex3d p = a, q = b;
    Recorder rec;
    const bool hit = CollScnProcessIntersectionsWithEdge(scn, &p, &q, 1, &rec, true);
    std::string out = hit ? "hit " : "miss";
    if (rec.calls)
    {
        out += FakeOwner::Num(rec.time);
        std::vector<int> t = rec.contacts[0].triangles;
        std::sort(t.begin(), t.end());
        for (int i : t)
            out += " " + std::to_string(i);
    }
    CSphere3d s = Sphere(b.x, b.y, b.z, 0.7f);
    Recorder sphere;
    out += CollScnProcessIntersectionsWithSphere(scn, &s, 1, &sphere, true) ? " sphere" : " none";
    if (sphere.calls)
        out += " " + std::to_string(sphere.contacts[0].triangles.size());
    return out;
}

void PutInt(std::vector<unsigned char>& bytes, std::size_t at, std::int32_t v)
{
    // Copies bytes because an offset can be odd, such as 105, where a direct int store would be
    // misaligned.
    std::memcpy(&bytes[at], &v, 4);
}
} // namespace

TEST(Stream, SceneReadBackAnswersEveryQueryTheSame)
{
    Mesh m = Terrain();
    CCollScn* written = m.Build(4);
    const std::vector<unsigned char> bytes = Write(written);
    CCollScn* read = Read(bytes, m, bytes.size());
    ASSERT_NE(read, nullptr);
    // Written again, it gives the same bytes: entries, tree, edges and records all came back.
    EXPECT_EQ(Write(read), bytes);
    // A fixed seed repeats the same queries on every run. The range goes 1 beyond the terrain's
    // 0..12, so segments can also miss it.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> xy(-1, 13), z(-1, 3);
    for (int i = 0; i < 300; ++i)
    {
        const CVertex3d a{xy(rng), xy(rng), z(rng)}, b{xy(rng), xy(rng), z(rng)};
        EXPECT_EQ(Answer(read, a, b), Answer(written, a, b)) << i;
    }
    DeleteCollScn(read);
    DeleteCollScn(written);
}

TEST(Stream, SceneReadBackStopsAMoverAlike)
{
    Mesh m = Terrain();
    CCollScn* written = m.Build(4);
    const std::vector<unsigned char> bytes = Write(written);
    std::vector<std::vector<std::string>> logs;
    for (CCollScn* scn : {written, Read(bytes, m, bytes.size())})
    {
        ASSERT_NE(scn, nullptr);
        // Each scene gets a system and an owner of its own, so both logs start alike and a
        // difference can only come from the scene.
        CCollSys* sys = NewCollSys();
        CollSysAddScn(sys, scn);
        FakeOwner owner(Sphere(3.3f, 4.1f, 4, 0.5f), Sphere(8.2f, 6.6f, -1, 0.5f));
        owner.obj = NewCollObj(&owner, 0.16f, 1.6f, 0.32f, 2, -1);
        CSphere3d s = Sphere(3.3f, 4.1f, 4, 0.5f);
        // The order matters: the scene is in its system before the object joins, and the move is
        // announced before processing.
        CollScnAddObj(scn, owner.obj, &s);
        CollObjIndicatePendingMovement(owner.obj);
        EXPECT_TRUE(CollSysProcessCollisions(sys));
        logs.push_back(owner.log);
        DeleteCollSys(sys); // takes the scene and the orphaned object with it
    }
    EXPECT_EQ(logs[0], logs[1]);
}

TEST(Stream, LeafRootAndOneSectionInOrder)
{
    Mesh m;
    m.Quad(0, 0, 1, 1, 0);
    CCollScn* scn = m.Build(128);
    const std::vector<unsigned char> bytes = Write(scn);
    // Header 28, one section of 2 entries 12 + 16, tree flag 1, root 24 + 4 + 20 + 4 + 16 + 2,
    // build flags 3, 5 edges 4 + 60, 2 triangle records 72.
    ASSERT_EQ(bytes.size(), 28u + 28 + 1 + 70 + 3 + 64 + 72);
    // Skips the header, the section, the tree flag and the first 68 bytes of the root. The root's
    // last two bytes say whether children follow; a leaf has 0 in both.
    const std::size_t childBytes = 28 + 28 + 1 + 68;
    EXPECT_EQ(bytes[childBytes], 0);
    EXPECT_EQ(bytes[childBytes + 1], 0);
    CCollScn* read = Read(bytes, m, bytes.size());
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->Root()->HasChildren());
    ASSERT_EQ(read->Root()->m_entries.size(), 2u);
    EXPECT_EQ(read->Root()->m_entries[0]->triangle, 0);
    EXPECT_EQ(read->Root()->m_entries[1]->triangle, 1);
    DeleteCollScn(read);
    DeleteCollScn(scn);
}

TEST(Stream, ShortStreamsAreRefusedAtEveryLength)
{
    // Eighteen triangles with leaf size 2 give the root children, so cuts also fall inside nested
    // nodes.
    Mesh m = Terrain(3);
    CCollScn* scn = m.Build(2);
    ASSERT_TRUE(scn->Root()->HasChildren());
    const std::vector<unsigned char> bytes = Write(scn);
    // Stops one byte short of the full size. Going byte by byte also cuts through the middle of
    // fields, not just between records.
    for (std::size_t length = 0; length < bytes.size(); ++length)
        ASSERT_EQ(Read(bytes, m, length), nullptr) << length;
    DeleteCollScn(scn);
}

TEST(Stream, LyingStreamsAreRefused)
{
    Mesh m;
    m.Quad(0, 0, 1, 1, 0);
    CCollScn* scn = m.Build(128);
    const std::vector<unsigned char> good = Write(scn);
    struct Lie
    {
        const char* what;
        // Offset of the 4-byte field to overwrite. The sums follow the layout in the leaf root
        // test: 28 header, 28 section, 1 tree flag, then 70 for the root, whose entry count sits
        // at 48 and first entry at 52.
        std::size_t at;
        std::int32_t value;
    };
    // The huge counts ask for far more than the stream holds: 0x10000000 tree entries of 8 bytes
    // would take 2 GiB out of 266 bytes.
    const Lie lies[] = {
        {"two vertices", 0, 2},
        {"more sections than the maximum", 24, 2},
        {"a huge maximum of sections", 16, 0x7FFFFFFF},
        {"a huge triangle count", 8, 0x40000000},
        {"more entries than the capacity", 32, 3},
        {"a section entry beyond the triangles", 40, 2},
        {"a section entry naming another section", 44, 1},
        {"a tree entry in a section that does not exist", 28 + 28 + 1 + 52 + 4, 1},
        {"a huge tree entry count", 28 + 28 + 1 + 48, 0x10000000},
        {"a huge edge count", 28 + 28 + 1 + 70 + 3, 0x20000000},
        {"an edge index beyond the edge count", 28 + 28 + 1 + 70 + 3 + 4, 9},
    };
    for (const Lie& lie : lies)
    {
        // Starts from the good bytes each time, so just one field is wrong.
        std::vector<unsigned char> bad = good;
        PutInt(bad, lie.at, lie.value);
        EXPECT_EQ(Read(bad, m, bad.size()), nullptr) << lie.what;
    }
    std::vector<unsigned char> flags = good;
    flags[28 + 28 + 1 + 70] = 1; // claims to be still open
    EXPECT_EQ(Read(flags, m, flags.size()), nullptr);
    // The unchanged bytes must still load, which shows that the refusals come from the altered
    // fields and not from the mesh.
    CCollScn* fine = Read(good, m, good.size());
    EXPECT_NE(fine, nullptr);
    DeleteCollScn(fine);
    DeleteCollScn(scn);
}
