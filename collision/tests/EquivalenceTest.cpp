// Random scenes searched twice, once with the plain walks and once with the short cuts: the
// queries' answers and the frames' callbacks must agree to the bit.
#include "Fixtures.h"

#include "CCollSection.h"
#include "Walks.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>

using namespace CollTest;

namespace
{
std::string Bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08" PRIx32, u);
    return buf;
}

// Everything a description holds, in its order, with times to the bit.
std::string Dump(const CCollObjCollDesc* d, const std::vector<CVertex3d>& vertices,
                 const std::vector<CTriangle>& triangles)
{
    std::string out = "D" + Bits(d->time);
    d->scenes.ForEach([&](CCollScnDesc* sd) {
        out += " S" + Bits(sd->time) + "@" + std::to_string(sd->scene->GetHandle());
        sd->sections.ForEach([&](CCollSectionDesc* sec) {
            out += " C" + Bits(sec->time) + "#" + std::to_string(sec->section->m_index);
            sec->triangles.ForEach([&](CCollTriangleDesc* t) {
                out += " t" + Bits(t->time) + ":" + std::to_string(t->triangle - triangles.data());
            });
            sec->edges.ForEach([&](CCollEdgeDesc* e) {
                out += " e" + Bits(e->time) + ":" + std::to_string(e->edge->edgeIndex) + "[";
                for (int i = 0; i < e->triangles.count; ++i)
                    out += std::to_string(e->triangles.indices[i]) + ",";
                out += "]";
            });
            sec->vertices.ForEach([&](CCollVertexDesc* v) {
                out += " v" + Bits(v->time) + ":" + std::to_string(v->vertex - vertices.data()) + "[";
                for (int i = 0; i < v->triangles.count; ++i)
                    out += std::to_string(v->triangles.indices[i]) + ",";
                out += "]";
            });
        });
        sd->partners.ForEach([&](CCollPartnerDesc* p) {
            out += " p" + Bits(p->time) + ":" + std::to_string(p->object->m_collisionId);
        });
    });
    return out;
}

class Dumper : public IOnCollision
{
public:
    Dumper(const Mesh& m, std::string* log) : m_mesh(m), m_log(log) {}
    void OnCollision(CCollObjCollDesc* d) override { *m_log += Dump(d, m_mesh.vertices, m_mesh.triangles) + "\n"; }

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

    RandomScene(unsigned seed, int leafSize)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> unit(0, 1);
        const int grid = 24;
        for (int y = 0; y <= grid; ++y)
            for (int x = 0; x <= grid; ++x)
                mesh.Vertex(x * 1.0f, y * 1.0f, (x % 5 == 0 || y % 7 == 0) ? 0.0f : unit(rng) * 1.5f);
        for (int y = 0; y < grid; ++y)
            for (int x = 0; x < grid; ++x) {
                const int a = y * (grid + 1) + x;
                mesh.Triangle(a, a + 1, a + grid + 2);
                mesh.Triangle(a, a + grid + 2, a + grid + 1);
            }
        for (int i = 0; i < 300; ++i) {
            const float size = i % 3 == 0 ? 0.01f : (i % 3 == 1 ? 1.0f : 6.0f);
            const CVertex3d c{unit(rng) * grid, unit(rng) * grid, unit(rng) * 4 - 1};
            auto near = [&] {
                return mesh.Vertex(c.x + (unit(rng) - 0.5f) * size, c.y + (unit(rng) - 0.5f) * size,
                                   c.z + (unit(rng) - 0.5f) * size);
            };
            const int a = near(), b = near();
            switch (i % 10) {
            case 0: mesh.Triangle(a, b, b); break;                  // coincident vertices
            case 1: mesh.Triangle(a, b, mesh.Vertex((mesh.vertices[a].x + mesh.vertices[b].x) / 2,
                                                    (mesh.vertices[a].y + mesh.vertices[b].y) / 2,
                                                    (mesh.vertices[a].z + mesh.vertices[b].z) / 2));
                break;                                              // zero area, on a line
            case 2: {                                               // flat at a round height
                const int p = mesh.Vertex(c.x, c.y, 2), q = mesh.Vertex(c.x + size, c.y, 2),
                          r = mesh.Vertex(c.x, c.y + size, 2);
                mesh.Triangle(p, q, r);
                break;
            }
            default: mesh.Triangle(a, b, near());
            }
        }
        const int n = static_cast<int>(mesh.triangles.size());
        scn = NewCollScn(static_cast<int>(mesh.vertices.size()), mesh.vertices.data(), sizeof(CVertex3d), n,
                         mesh.triangles.data(), sizeof(CTriangle), 3, nullptr, leafSize);
        CollScnOpen(scn);
        const int cut[4] = {0, n / 3, n / 2, n};
        for (int s = 0; s < 3; ++s) {
            CollScnAddSection(scn, cut[s + 1] - cut[s]);
            for (int i = cut[s]; i < cut[s + 1]; ++i)
                CollScnAddTriangle(scn, i);
        }
        CollScnClose(scn);
        CollSysAddScn(sys, scn);
    }
    ~RandomScene() { DeleteCollSys(sys); }
};

struct PlainWalks
{
    explicit PlainWalks(bool on) { CollSys::Detail::g_plainWalks = on; }
    ~PlainWalks() { CollSys::Detail::g_plainWalks = false; }
};
} // namespace

TEST(Equivalence, QueriesFindTheSameWithAndWithoutShortCuts)
{
    for (unsigned seed = 1; seed <= 3; ++seed)
        for (int leaf : {1, 4, 16, 128}) {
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
            for (int i = 0; i < 3000; ++i) {
                Query q{i % 4, {pos(rng), pos(rng), z(rng)}, {}, 0.2f + (i % 5) * 0.3f};
                const float length = i % 3 == 0 ? 0.5f : (i % 3 == 1 ? 3.0f : 30.0f);
                CVertex3d d{dir(rng), dir(rng), dir(rng)};
                switch (i % 7) {
                case 0: d = {d.x, 0, 0}; break;           // along an axis
                case 1: d = {d.x, d.y, 0}; q.a.z = 2; break; // in the flat triangles' plane
                case 2: d = {0, 0, 0}; break;             // a point
                case 3: q.a.z = 0; d = {d.x, 0, 0}; break; // along the grid's flat rows
                default: break;
                }
                q.b = {q.a.x + d.x * length, q.a.y + d.y * length, q.a.z + d.z * length};
                queries.push_back(q);
            }
            auto run = [&](bool plain) {
                PlainWalks walks(plain);
                std::string log;
                Dumper dumper(scene.mesh, &log);
                for (const Query& q : queries) {
                    CSphere3d s0 = Sphere(q.a.x, q.a.y, q.a.z, q.r), s1 = Sphere(q.b.x, q.b.y, q.b.z, q.r);
                    CVertex3d a = q.a, b = q.b;
                    for (bool trim : {false, true}) {
                        for (IOnCollision* receiver : {static_cast<IOnCollision*>(&dumper), static_cast<IOnCollision*>(nullptr)}) {
                            bool found = false;
                            switch (q.kind) {
                            case 0:
                            case 1: found = CollScnProcessIntersectionsWithEdge(scene.scn, &a, &b, 1, receiver, trim); break;
                            case 2: found = CollScnProcessIntersectionsWithSphere(scene.scn, &s0, 1, receiver, trim); break;
                            default:
                                found = CollScnProcessIntersectionsWithMovingSphere(scene.scn, &s0, &s1, 1.6f, 0.16f, 1,
                                                                                    receiver, trim);
                            }
                            log += found ? "1" : "0";
                        }
                    }
                    log += "\n";
                }
                return log;
            };
            const std::string plain = run(true), fast = run(false);
            EXPECT_EQ(plain.size(), fast.size());
            EXPECT_TRUE(plain == fast) << "seed " << seed << " leaf " << leaf;
            EXPECT_NE(plain.find(" t"), std::string::npos); // the cases do meet triangles
        }
}
