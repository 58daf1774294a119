// Random scenes searched twice, once with the plain walks and once with the short cuts: the
// queries' answers and the frames' callbacks must agree to the bit.
#include "Fixtures.h"

#include "CCollSection.h"
#include "Walks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <tuple>

using namespace CollTest;

namespace
{
// Eight hex digits of the float's own bits, so that two logs differ if a value is off by the last
// bit or by the sign of a zero; 1.0f gives 3f800000.
std::string Bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08" PRIx32, u);
    return buf;
}

// Everything a description holds, in its order, with times to the bit.
std::string Dump(const CCollObjCollDesc* d)
{
    std::string out = "D" + Bits(d->time);
    d->scenes.ForEach(
        [&](CCollScnDesc* sd)
        {
            // Scenes are told apart by triangle count and triangles by index, because the frame
            // test builds each run's scene anew and addresses in the log would not agree.
            out += " S" + Bits(sd->time) + "@" + std::to_string(sd->scene->m_triangleCount);
            const CTriangle* triangles = sd->scene->m_triangleBase;
            const CVertex3d* vertices = sd->scene->m_vertexBase;
            sd->sections.ForEach(
                [&](CCollSectionDesc* sec)
                {
                    out += " C" + Bits(sec->time) + "#" + std::to_string(sec->section->m_index);
                    sec->triangles.ForEach(
                        [&](CCollTriangleDesc* t)
                        { out += " t" + Bits(t->time) + ":" + std::to_string(t->triangle - triangles); });
                    sec->edges.ForEach(
                        [&](CCollEdgeDesc* e)
                        {
                            out += " e" + Bits(e->time) + ":" + std::to_string(e->edge->edgeIndex) + "[";
                            for (int i = 0; i < e->triangles.count; ++i)
                                out += std::to_string(e->triangles.indices[i]) + ",";
                            out += "]";
                        });
                    sec->vertices.ForEach(
                        [&](CCollVertexDesc* v)
                        {
                            out += " v" + Bits(v->time) + ":" + std::to_string(v->vertex - vertices) + "[";
                            for (int i = 0; i < v->triangles.count; ++i)
                                out += std::to_string(v->triangles.indices[i]) + ",";
                            out += "]";
                        });
                });
            sd->partners.ForEach([&](CCollPartnerDesc* p)
                                 { out += " p" + Bits(p->time) + ":" + std::to_string(p->object->m_collisionId); });
        });
    return out;
}

class Dumper : public IOnCollision
{
public:
    Dumper(const Mesh& m, std::string* log) : m_mesh(m), m_log(log) {}
    void OnCollision(CCollObjCollDesc* d) override { *m_log += Dump(d) + "\n"; }

private:
    const Mesh& m_mesh;
    std::string* m_log;
};

// A bumpy grid, loose triangles of every size (slivers, zero-area ones, coincident vertices)
// and a few in the planes that axis-aligned segments run in, spread over several sections.
struct RandomScene
{
    Mesh mesh;
    CCollSys* sys = NewCollSys();
    CCollScn* scn = nullptr;

    // The mesh must be complete before the scene is made, as it is handed over by pointer and
    // count. The sections are then filled between open and close, and the scene joins the system
    // once it is closed.
    RandomScene(unsigned seed, int leafSize)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> unit(0, 1);
        const int grid = 24;
        for (int y = 0; y <= grid; ++y)
            for (int x = 0; x <= grid; ++x)
                mesh.Vertex(x * 1.0f, y * 1.0f, (x % 5 == 0 || y % 7 == 0) ? 0.0f : unit(rng) * 1.5f);
        for (int y = 0; y < grid; ++y)
            for (int x = 0; x < grid; ++x)
            {
                // Vertices run row by row, 25 to a row, so x = 2, y = 1 gives a = 27 and the
                // triangles 27, 28, 53 and 27, 53, 52, which share the cell's diagonal. The grid's
                // vertices must be added first for this to hold.
                const int a = y * (grid + 1) + x;
                mesh.Triangle(a, a + 1, a + grid + 2);
                mesh.Triangle(a, a + grid + 2, a + grid + 1);
            }
        for (int i = 0; i < 300; ++i)
        {
            // Size goes by i % 3 and shape by i % 10; as 3 and 10 share no factor, the 300 rounds
            // give each pairing ten times.
            const float size = i % 3 == 0 ? 0.01f : (i % 3 == 1 ? 1.0f : 6.0f);
            const CVertex3d c{unit(rng) * grid, unit(rng) * grid, unit(rng) * 4 - 1};
            auto near = [&]
            {
                return mesh.Vertex(c.x + (unit(rng) - 0.5f) * size, c.y + (unit(rng) - 0.5f) * size,
                                   c.z + (unit(rng) - 0.5f) * size);
            };
            const int a = near(), b = near();
            switch (i % 10)
            {
            case 0:
                mesh.Triangle(a, b, b);
                break; // coincident vertices
            case 1:
                mesh.Triangle(a, b,
                              mesh.Vertex((mesh.vertices[a].x + mesh.vertices[b].x) / 2,
                                          (mesh.vertices[a].y + mesh.vertices[b].y) / 2,
                                          (mesh.vertices[a].z + mesh.vertices[b].z) / 2));
                break; // zero area, on a line
            case 2:
            { // flat at a round height
                const int p = mesh.Vertex(c.x, c.y, 2), q = mesh.Vertex(c.x + size, c.y, 2),
                          r = mesh.Vertex(c.x, c.y + size, 2);
                mesh.Triangle(p, q, r);
                break;
            }
            default:
                mesh.Triangle(a, b, near());
            }
        }
        const int n = static_cast<int>(mesh.triangles.size());
        scn = NewCollScn(static_cast<int>(mesh.vertices.size()), mesh.vertices.data(), sizeof(CVertex3d), n,
                         mesh.triangles.data(), sizeof(CTriangle), 3, nullptr, leafSize);
        CollScnOpen(scn);
        // Half-open ranges. With 1152 grid triangles and 300 loose ones n is 1452, so the cuts are
        // 0, 484, 726 and 1452: all three sections hold parts of the grid and the last holds the
        // loose triangles too.
        const int cut[4] = {0, n / 3, n / 2, n};
        for (int s = 0; s < 3; ++s)
        {
            CollScnAddSection(scn, cut[s + 1] - cut[s]);
            for (int i = cut[s]; i < cut[s + 1]; ++i)
                CollScnAddTriangle(scn, i);
        }
        CollScnClose(scn);
        CollSysAddScn(sys, scn);
    }
    // The frame test deletes the system itself and leaves null here, which DeleteCollSys accepts.
    ~RandomScene() { DeleteCollSys(sys); }
};

// Sets the global switch for one scope, so that it is put back on any way out. The destructor
// restores false, not the earlier value, so two of these must not be nested.
struct PlainWalks
{
    explicit PlainWalks(bool on) { CollSys::Detail::g_plainWalks = on; }
    ~PlainWalks() { CollSys::Detail::g_plainWalks = false; }
};
} // namespace

// Each pairing of seed and leaf size gets one scene and one list of queries. The list is run with
// plain walks, with short cuts, and with short cuts on a copy of the scene read back from a
// stream; the three logs must be equal.
TEST(Equivalence, QueriesFindTheSameWithAndWithoutShortCuts)
{
    for (unsigned seed = 1; seed <= 2; ++seed)
        for (int leaf : {1, 4, 16, 128})
        {
            RandomScene scene(seed, leaf);
            std::mt19937 rng(seed * 77 + leaf);
            std::uniform_real_distribution<float> pos(-2, 26), z(-1.5f, 3.5f), dir(-1, 1);
            struct Query
            {
                int kind;
                CVertex3d a, b;
                float r;
            };
            std::vector<Query> queries;
            for (int i = 0; i < 1500; ++i)
            {
                // Kind goes by i % 4, length by i % 3, direction by i % 7 and radius by i % 5.
                // These have no common factors, so the 1500 rounds meet all 420 combinations, each
                // at least three times. Kinds 0 and 1 are segments, 2 a resting sphere, 3 a moving
                // one.
                Query q{i % 4, {pos(rng), pos(rng), z(rng)}, {}, 0.2f + (i % 5) * 0.3f};
                const float length = i % 3 == 0 ? 0.5f : (i % 3 == 1 ? 3.0f : 30.0f);
                CVertex3d d{dir(rng), dir(rng), dir(rng)};
                switch (i % 7)
                {
                case 0:
                    d = {d.x, 0, 0};
                    break; // along an axis
                case 1:
                    d = {d.x, d.y, 0};
                    q.a.z = 2;
                    break; // in the flat triangles' plane
                case 2:
                    d = {0, 0, 0};
                    break; // a point
                case 3:
                    q.a.z = 0;
                    d = {d.x, 0, 0};
                    break; // along the grid's flat rows
                default:
                    break;
                }
                q.b = {q.a.x + d.x * length, q.a.y + d.y * length, q.a.z + d.z * length};
                queries.push_back(q);
            }
            // Segments with an end that is not a finite number, which every box lets through.
            const float inf = std::numeric_limits<float>::infinity();
            for (int i = 0; i < 12; ++i)
            {
                Query q{i % 2, {pos(rng), pos(rng), z(rng)}, {}, 0.5f};
                // The first eight ends are infinite in z, with y moved by -1, 0 or 1 so that some
                // segments stand upright and others lean. Kinds 0 and 1 keep all twelve to the
                // segment search.
                q.b = i < 8 ? CVertex3d{q.a.x, q.a.y + (i % 3) - 1, i % 4 < 2 ? inf : -inf}
                            : CVertex3d{q.a.x, std::nanf(""), q.a.z};
                queries.push_back(q);
            }
            // A scene read back from its stream makes its search aids anew and must agree too.
            MemoryFile file;
            ASSERT_EQ(CollScnWriteToStream(scene.scn, &file), 0);
            // The copy is given the same vertex and triangle arrays, so that the indices Dump
            // works out from them can be compared with the first scene's.
            CCollScn* read =
                CollScnReadFromMemory(file.bytes.data(), 0, scene.mesh.vertices.data(), 0, 0,
                                      scene.mesh.triangles.data(), 0, 0, 0, 0, nullptr, 0, file.bytes.size());
            ASSERT_NE(read, nullptr);
            auto run = [&](bool plain, CCollScn* scn)
            {
                PlainWalks walks(plain);
                std::string log;
                Dumper dumper(scene.mesh, &log);
                for (const Query& q : queries)
                {
                    CSphere3d s0 = Sphere(q.a.x, q.a.y, q.a.z, q.r), s1 = Sphere(q.b.x, q.b.y, q.b.z, q.r);
                    CVertex3d a = q.a, b = q.b;
                    // Each query is made four times: trim off and on, with a receiver and without.
                    // Without one only the yes or no reaches the log, which checks the answer in
                    // the case where no contact needs to be described.
                    for (bool trim : {false, true})
                    {
                        for (IOnCollision* receiver :
                             {static_cast<IOnCollision*>(&dumper), static_cast<IOnCollision*>(nullptr)})
                        {
                            bool found = false;
                            switch (q.kind)
                            {
                            case 0:
                            case 1:
                                found = CollScnProcessIntersectionsWithEdge(scn, &a, &b, 1, receiver, trim);
                                break;
                            case 2:
                                found = CollScnProcessIntersectionsWithSphere(scn, &s0, 1, receiver, trim);
                                break;
                            default:
                                found = CollScnProcessIntersectionsWithMovingSphere(scn, &s0, &s1, 1.6f, 0.16f, 1,
                                                                                    receiver, trim);
                            }
                            log += found ? "1" : "0";
                        }
                    }
                    if (q.kind < 2) // a search for nothing at all
                        log += CollScnProcessIntersectionsWithEdge(scn, &a, &b, 0, nullptr, false) ? "1" : "0";
                    log += "\n";
                }
                return log;
            };
            const std::string plain = run(true, scene.scn), fast = run(false, scene.scn), readBack = run(false, read);
            DeleteCollScn(read);
            EXPECT_EQ(plain.size(), fast.size());
            // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print both logs
            // in full.
            EXPECT_TRUE(plain == fast) << "seed " << seed << " leaf " << leaf;
            EXPECT_TRUE(plain == readBack) << "read back, seed " << seed << " leaf " << leaf;
            EXPECT_NE(plain.find(" t"), std::string::npos); // the cases do meet triangles
        }
}

namespace
{
// Glides along a straight line each frame, disables what it touches and logs every callback
// to the log all gliders share.
class Glider : public IQueryCollObj
{
public:
    Glider(int id, const Mesh& mesh, std::string* log, CVertex3d p, CVertex3d v, float r)
        : m_id(id), m_mesh(mesh), m_log(log), m_p(p), m_v(v), m_r(r)
    {
    }
    // The sweep is what is left of the frame: from the last saved time to 1 on the line m_p + m_v
    // * t. With m_safe at 0.25 a search starts a quarter of the way along, and a bounce turns at
    // that same point.
    void GetStartSphere(CSphere3d* out, CCollScn* s) const override { *out = In(s, At(m_safe)); }
    void GetEndSphere(CSphere3d* out, CCollScn* s) const override { *out = In(s, At(1)); }
    void SetSaveTimeCode(float t) override
    {
        *m_log += std::to_string(m_id) + " save " + Bits(t) + "\n";
        m_safe = t;
    }
    void OnCollision(CCollObjCollDesc* d) override
    {
        *m_log += std::to_string(m_id) + " hit " + Dump(d) + "\n";
        if (bounces)
        {
            // Off to the side from the time of the contact on: its later sweeps leave the ones
            // it had.
            const CVertex3d at = At(m_safe).centre;
            // A quarter turn about z. m_p is then moved back so that the new line passes through
            // the contact point at m_safe: from p (0, 0, 0) and v (4, 0, 0) at 0.25, at is (1, 0,
            // 0), v becomes (0, 4, 0) and p (1, -1, 0), and At(0.25) is still (1, 0, 0). m_v must
            // change first, as m_p is worked out from the new one.
            m_v = {-m_v.y, m_v.x, m_v.z};
            m_p = {at.x - m_v.x * m_safe, at.y - m_v.y * m_safe, at.z - m_v.z * m_safe};
        }
        // What was touched is disabled for this object, through obj, so obj must be set before the
        // first frame. The Reenabled functions below take note when an element comes back.
        d->scenes.ForEach(
            [&](CCollScnDesc* sd)
            {
                sd->sections.ForEach(
                    [&](CCollSectionDesc* sec)
                    {
                        sec->triangles.ForEach([&](CCollTriangleDesc* t)
                                               { CollObjDisableTriangle(obj, sd->scene, t->triangle, 1); });
                        sec->edges.ForEach([&](CCollEdgeDesc* e) { CollObjDisableEdge(obj, sd->scene, e->edge, 2); });
                        sec->vertices.ForEach([&](CCollVertexDesc* v)
                                              { CollObjDisableVertex(obj, sd->scene, v->vertex, 3); });
                    });
                sd->partners.ForEach([&](CCollPartnerDesc* p) { CollObjDisableCollObj(obj, sd->scene, p->object, 4); });
            });
    }
    void ReenabledCollObjPending(CCollObj* other, CCollScn*, std::uintptr_t) override
    {
        back.push_back(std::to_string(m_id) + " partner back " + std::to_string(other->m_collisionId) + "\n");
    }
    void ReenabledTrianglePending(CTriangle* t, CCollScn* s, std::uintptr_t) override
    {
        back.push_back(std::to_string(m_id) + " triangle back " + std::to_string(t - s->m_triangleBase) + "\n");
    }
    void ReenabledEdgePending(CEdge* e, CCollScn*, std::uintptr_t) override
    {
        back.push_back(std::to_string(m_id) + " edge back " + std::to_string(e->edgeIndex) + "\n");
    }
    void ReenabledVertexPending(CVertex3d*, CCollScn*, std::uintptr_t) override
    {
        back.push_back(std::to_string(m_id) + " vertex back\n");
    }
    void NextFrame()
    {
        // The new start must be taken before m_v turns. The z speed changes sign each frame, so a
        // glider that does not bounce goes round a square: v (1, 0, 0.2) becomes (0, 1, -0.2),
        // (-1, 0, 0.2) and (0, -1, -0.2), back to the start after four frames.
        m_p = At(1).centre;
        m_safe = 0;
        m_v = {-m_v.y, m_v.x, m_v.z * -1}; // a quarter turn keeps it over the scene
    }
    // The brush's space is the world moved by this offset.
    void SpaceOf(CCollScn* s, CVertex3d offset)
    {
        m_space = s;
        m_offset = offset;
    }

    CCollObj* obj = nullptr;
    bool bounces = false;
    // Notices of elements back, in no fixed order: partner records are kept in the order of
    // their addresses.
    static inline std::vector<std::string> back;

private:
    CSphere3d At(float t) const { return {{m_p.x + m_v.x * t, m_p.y + m_v.y * t, m_p.z + m_v.z * t}, m_r, m_r * m_r}; }
    CSphere3d In(CCollScn* s, CSphere3d sphere) const
    {
        // With the offset (10, 10, 0) the world point (11.5, 11.5, 0.5) becomes (1.5, 1.5, 0.5) in
        // the brush's scene. Other scenes, and null, get world coordinates.
        if (s && s == m_space)
            sphere.centre = {sphere.centre.x - m_offset.x, sphere.centre.y - m_offset.y, sphere.centre.z - m_offset.z};
        return sphere;
    }

    int m_id;
    const Mesh& m_mesh;
    std::string* m_log;
    CVertex3d m_p, m_v;
    float m_r;
    float m_safe = 0;
    CCollScn* m_space = nullptr;
    CVertex3d m_offset{0, 0, 0};
};
} // namespace

TEST(Equivalence, FramesReportTheSameWithAndWithoutShortCuts)
{
    for (unsigned seed = 1; seed <= 2; ++seed)
        for (int leaf : {4, 16, 128})
        {
            // Frames change the objects and the owners, so each run builds its whole world anew
            // from the same seeds; only the walks differ between the two.
            auto run = [&](bool plain)
            {
                PlainWalks walks(plain);
                std::string log;
                RandomScene scene(seed, leaf);
                // A block that some gliders run into, as a brush resting in the scene.
                Mesh block;
                block.Quad(0, 0, 3, 3, 1);
                block.WallX(0, 0, 0, 3, 1);
                // This offset must match the one given to SpaceOf below, or the gliders would
                // state their spheres in the wrong place for the brush.
                Offset space({10, 10, 0});
                Glider blockOwner(-1, block, &log, {11.5f, 11.5f, 0.5f}, {0, 0, 0}, 2.2f);
                CCollBrush* brush = BuildBrush(block, &blockOwner, &space);
                blockOwner.obj = brush;
                // The block spans 10 to 13 in x and y and 0 to 1 in z; its half diagonal is about
                // 2.18, so a radius of 2.2 at its middle covers it.
                CSphere3d blockSphere = Sphere(11.5f, 11.5f, 0.5f, 2.2f);
                CollScnAddObj(scene.scn, brush, &blockSphere);

                std::mt19937 rng(seed * 31 + leaf);
                std::uniform_real_distribution<float> pos(2, 22), z(0.3f, 2.5f), v(-1, 1);
                std::vector<std::unique_ptr<Glider>> gliders;
                for (int i = 0; i < 120; ++i)
                {
                    const float speed = i % 4 == 0 ? 3.5f : 0.6f; // some take several samples a sweep
                    // Each object is given its glider's address, so gliders are held by pointer:
                    // the vector may move its items as it grows, but the gliders stay put.
                    gliders.push_back(std::make_unique<Glider>(
                        i, scene.mesh, &log, CVertex3d{pos(rng), pos(rng), z(rng)},
                        CVertex3d{v(rng) * speed, v(rng) * speed, v(rng) * 0.2f}, 0.2f + (i % 3) * 0.25f));
                    Glider& g = *gliders.back();
                    g.bounces = i % 6 == 3;
                    g.SpaceOf(brush->GetCollScn(), {10, 10, 0});
                    const int mask = i % 5 == 0 ? 1 : (i % 5 == 1 ? 2 : -1);
                    g.obj = NewCollObj(&g, 0.16f, 1.6f, 0.32f, i % 7 == 0 ? 0 : 2, mask);
                    CSphere3d s;
                    g.GetStartSphere(&s, scene.scn);
                    CollScnAddObj(scene.scn, g.obj, &s);
                }
                for (int frame = 0; frame < 4; ++frame)
                {
                    for (std::size_t i = 0; i < gliders.size(); ++i)
                        if (i % 9 != 8) // a few rest
                            CollObjIndicatePendingMovement(gliders[i]->obj);
                    log += CollSysProcessCollisions(scene.sys) ? "reported\n" : "quiet\n";
                    std::sort(Glider::back.begin(), Glider::back.end());
                    for (const std::string& line : Glider::back)
                        log += line;
                    Glider::back.clear();
                    for (auto& g : gliders)
                        g->NextFrame();
                }
                // The system goes while the gliders, the block's owner and its space still exist.
                // Left to RandomScene's destructor it would go after them, since scene was
                // declared first, and its objects would point to owners already gone.
                DeleteCollSys(scene.sys);
                scene.sys = nullptr;
                Glider::back.clear();
                return log;
            };
            const std::string plain = run(true), fast = run(false);
            std::size_t at = 0;
            while (at < plain.size() && at < fast.size() && plain[at] == fast[at])
                ++at;
            // Backs up to the start of the line that holds the first difference, for the message:
            // if the logs part at position 120 and the last newline before it is at 100, printing
            // starts at 101. With no newline before it, printing starts at 0.
            const std::size_t line = plain.rfind('\n', at) == std::string::npos ? 0 : plain.rfind('\n', at) + 1;
            EXPECT_TRUE(plain == fast) << "seed " << seed << " leaf " << leaf << " first difference:\n"
                                       << plain.substr(line, 300) << "\n"
                                       << fast.substr(line, 300);
            EXPECT_NE(plain.find(" p"), std::string::npos); // partners met
            EXPECT_NE(plain.find(" t"), std::string::npos); // triangles met
        }
}

// A search that found nothing early in a frame is spared later on only while nothing can be
// found: here members that are struck turn, in a later pass, one into another member's path
// and one down into the floor, and both must still meet what they turned into.
TEST(Equivalence, MembersThatTurnLaterInTheFrameMeetWhatTheyTurnInto)
{
    auto run = [](bool plain)
    {
        PlainWalks walks(plain);
        Mesh floor;
        floor.Quad(-20, -20, 60, 20, 0);
        CCollSys* sys = NewCollSys();
        CCollScn* scn = floor.Build();
        CollSysAddScn(sys, scn);
        std::vector<std::string> shared;
        auto make = [&](const char* name, CSphere3d from, CSphere3d to)
        {
            auto owner = std::make_unique<FakeOwner>(from, to);
            owner->name = name;
            owner->shared = &shared;
            owner->stopOnContact = false;
            owner->obj = NewCollObj(owner.get(), 0.01f, 0.1f, 0.05f, 2, 3);
            CollScnAddObj(scn, owner->obj, &from);
            return owner;
        };
        // Frame 1: two far away meet, so that the next frame is expected to need passes.
        auto g = make("g", Sphere(40, 0, 5, 0.3f), Sphere(42, 0, 5, 0.3f));
        // The centres start 4 apart, close by 4 and touch at a distance of 0.6, so the two meet at
        // about 0.85 of the frame, far from the other five.
        auto h = make("h", Sphere(44, 0, 5, 0.3f), Sphere(42, 0, 5, 0.3f));
        // Frame 2: a crawls along x; f strikes b, which was resting well clear of a, early in
        // the frame, and b then dashes across a's path.
        auto a = make("a", Sphere(0, 0, 5, 0.3f), Sphere(0, 0, 5, 0.3f));
        // b rests about 3.04 from a, while their radii add up to 0.6, so early searches find the
        // two well apart.
        auto b = make("b", Sphere(0.5f, 3, 5, 0.3f), Sphere(0.5f, 3, 5, 0.3f));
        auto f = make("f", Sphere(0.5f, 4.2f, 5, 0.3f), Sphere(0.5f, 4.2f, 5, 0.3f));
        // Once struck, b heads for y = -1.8 at x = 0.5 and so crosses y = 0, on a's way from x = 0
        // to 1. The lambda holds b by reference, so it must not run after b is gone.
        b->onHit = [&] { b->NewFrame(Sphere(0.5f, -1.8f, 5, 0.3f)); };
        auto c = make("c", Sphere(10, 3, 5, 0.3f), Sphere(10, 3, 5, 0.3f));
        auto e = make("e", Sphere(10, 4.2f, 5, 0.3f), Sphere(10, 4.2f, 5, 0.3f));
        // c turns from z = 5 to -2, through the floor at 0, so a search for triangles that found
        // nothing before the strike must be made again.
        c->onHit = [&] { c->NewFrame(Sphere(10, 3, -2, 0.3f)); };
        CollObjIndicatePendingMovement(g->obj);
        CollObjIndicatePendingMovement(h->obj);
        shared.push_back(CollSysProcessCollisions(sys) ? "reported" : "quiet");
        a->NewFrame(Sphere(1, 0, 5, 0.3f));
        // b and c are given their present places as targets, so they stand still until f and e
        // strike them.
        b->NewFrame(Sphere(0.5f, 3, 5, 0.3f));
        f->NewFrame(Sphere(0.5f, 1.2f, 5, 0.3f));
        c->NewFrame(Sphere(10, 3, 5, 0.3f));
        e->NewFrame(Sphere(10, 1.2f, 5, 0.3f));
        for (FakeOwner* o : {a.get(), b.get(), f.get(), c.get(), e.get()})
            CollObjIndicatePendingMovement(o->obj);
        shared.push_back(CollSysProcessCollisions(sys) ? "reported" : "quiet");
        bool aMetB = false, cMetTheFloor = false;
        for (const Contact& k : a->contacts)
            aMetB = aMetB || std::find(k.partners.begin(), k.partners.end(), b->obj) != k.partners.end();
        for (const Contact& k : c->contacts)
            cMetTheFloor = cMetTheFloor || !k.triangles.empty();
        DeleteCollSys(sys);
        std::string log;
        for (const std::string& line : shared)
            log += line + "\n";
        return std::make_tuple(log, aMetB, cMetTheFloor);
    };
    const auto [plainLog, plainMet, plainFloor] = run(true);
    const auto [fastLog, fastMet, fastFloor] = run(false);
    // The plain run must really show both meetings; the equal flags below then carry this over to
    // the run with short cuts.
    EXPECT_TRUE(plainMet) << plainLog;
    EXPECT_TRUE(plainFloor) << plainLog;
    EXPECT_EQ(plainLog, fastLog);
    EXPECT_EQ(plainMet, fastMet);
    EXPECT_EQ(plainFloor, fastFloor);
}
