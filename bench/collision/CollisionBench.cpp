// One frame of moving spheres over a terrain of 100,352 triangles, and segment queries against it.
#include "CollSys.h"

#include <benchmark/benchmark.h>

#ifdef COLLISION_BENCH_BULLET
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#endif

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace CollSys;

namespace
{
// Times the collision system under two loads: frames in which a flock of moving spheres crosses a
// generated terrain, and batches of 100,000 segment queries against the same terrain. Terrain
// builds the mesh and its scene, and Flock puts gliders into that scene. In each frame the gliders
// announce their movement, the system processes it and calls back into them, and then they move
// on. With the Bullet switch defined, the same segments also go through Bullet for comparison. The
// random generators have fixed seeds, so that runs with equal arguments get equal layouts.
constexpr int kGrid = 224; // 224 x 224 quads, two triangles each
constexpr float kSpacing = 0.97f;
constexpr float kOrigin = 0.13f;

float Height(float x, float y)
{
    // The product of sine and cosine lies between -1 and 1, so heights run from 0 to 0.6. The
    // glider heights further down are chosen against that upper limit.
    return 0.3f * std::sin(x * 0.37f) * std::cos(y * 0.29f) + 0.3f;
}

struct Terrain
{
    std::vector<CVertex3d> vertices;
    std::vector<CTriangle> triangles;
    CCollSys* sys = nullptr;
    CCollScn* scn = nullptr;

    explicit Terrain(int leafSize)
    {
        // One more vertex than quads each way: 225 x 225 = 50,625.
        for (int y = 0; y <= kGrid; ++y)
            for (int x = 0; x <= kGrid; ++x)
            {
                const float px = kOrigin + x * kSpacing, py = kOrigin + y * kSpacing;
                vertices.push_back({px, py, Height(px, py)});
            }
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x)
            {
                // The quad's corner with the smallest x and y; a row holds 225 vertices, so a +
                // 225 lies one row on. For x = 1, y = 1, a is 226 and the triangles are 226, 227,
                // 452 and 226, 452, 451, which share the diagonal and wind the same way.
                const int a = y * (kGrid + 1) + x;
                triangles.push_back({{a, a + 1, a + kGrid + 2}});
                triangles.push_back({{a, a + kGrid + 2, a + kGrid + 1}});
            }
        sys = NewCollSys();
        scn = NewCollScn(static_cast<int>(vertices.size()), vertices.data(), sizeof(CVertex3d),
                         static_cast<int>(triangles.size()), triangles.data(), sizeof(CTriangle), 1, nullptr, leafSize);
        // Triangles go in between open and close, into a section announced with their full number,
        // and the scene joins the system only once it is closed.
        CollScnOpen(scn);
        CollScnAddSection(scn, static_cast<int>(triangles.size()));
        for (int i = 0; i < static_cast<int>(triangles.size()); ++i)
            CollScnAddTriangle(scn, i);
        CollScnClose(scn);
        CollSysAddScn(sys, scn);
    }
    ~Terrain() { DeleteCollSys(sys); }
    // The far border on both axes: 0.13 + 224 * 0.97 = 217.41.
    float Extent() const { return kOrigin + kGrid * kSpacing; }
};

// A physical object gliding just above the terrain: it disables what it touches and moves on.
class Glider : public IQueryCollObj
{
public:
    Glider(CVertex3d p, CVertex3d v, float r) : m_p(p), m_v(v), m_r(r) {}

    // Positions within a frame are fractions of its movement, 0 to 1. The start sphere stands at
    // the last fraction handed to SetSaveTimeCode, so a later pass in the same frame goes on from
    // there.
    void GetStartSphere(CSphere3d* out, CCollScn*) const override { *out = At(m_safe); }
    void GetEndSphere(CSphere3d* out, CCollScn*) const override { *out = At(1); }
    void SetSaveTimeCode(float t) override { m_safe = t; }
    void OnCollision(CCollObjCollDesc* d) override
    {
        // Counts reports, not the triangles, edges or vertices in them.
        ++contacts;
        d->scenes.ForEach(
            [&](CCollScnDesc* sd)
            {
                sd->sections.ForEach(
                    [&](CCollSectionDesc* sec)
                    {
                        sec->triangles.ForEach([&](CCollTriangleDesc* t)
                                               { CollObjDisableTriangle(obj, sd->scene, t->triangle, 1); });
                        sec->edges.ForEach([&](CCollEdgeDesc* e) { CollObjDisableEdge(obj, sd->scene, e->edge, 1); });
                        sec->vertices.ForEach([&](CCollVertexDesc* v)
                                              { CollObjDisableVertex(obj, sd->scene, v->vertex, 1); });
                    });
                // Partners hang on the scene's entry and not on a section's, since other moving
                // objects belong to no part of the mesh.
                sd->partners.ForEach([&](CCollPartnerDesc* p) { CollObjDisableCollObj(obj, sd->scene, p->object, 1); });
            });
    }
    void ReenabledCollObjPending(CCollObj*, CCollScn*, std::uintptr_t) override {}
    void ReenabledTrianglePending(CTriangle*, CCollScn*, std::uintptr_t) override {}
    void ReenabledEdgePending(CEdge*, CCollScn*, std::uintptr_t) override {}
    void ReenabledVertexPending(CVertex3d*, CCollScn*, std::uintptr_t) override {}

    // Takes the frame's movement and turns round at the terrain's border.
    void NextFrame(float extent)
    {
        // The glider takes its whole movement whatever it touched. The fraction goes back to 0
        // with it, or the next start sphere would lie ahead of the new position.
        m_p = At(1).centre;
        m_safe = 0;
        for (float* c : {&m_p.x, &m_p.y})
        {
            float* v = c == &m_p.x ? &m_v.x : &m_v.y;
            // The direction is checked as well as the place: a glider still beyond the limit but
            // already on its way back would otherwise be turned round again. At x = 1.9 with a
            // speed of -0.2 it turns to +0.2 and is left alone after that.
            if ((*c < 2 && *v < 0) || (*c > extent - 2 && *v > 0))
                *v = -*v;
        }
    }

    // Null until Flock stores what NewCollObj returns, which needs the glider first. OnCollision
    // passes it on, so it must be set before the first frame.
    CCollObj* obj = nullptr;
    long contacts = 0;

private:
    // The sphere carries its squared radius beside the radius, and the two must agree: 0.4 and
    // 0.16.
    CSphere3d At(float t) const { return {{m_p.x + m_v.x * t, m_p.y + m_v.y * t, m_p.z + m_v.z * t}, m_r, m_r * m_r}; }

    CVertex3d m_p, m_v;
    float m_r;
    float m_safe = 0;
};

struct Flock
{
    // Held by pointer because NewCollObj is given each glider's address, which must not change
    // when the vector grows.
    std::vector<std::unique_ptr<Glider>> gliders;

    // Gliders at a height where the terrain's bumps reach some of them, moving about 0.3 a
    // frame (15 units a second at 20 ms frames).
    Flock(Terrain& t, int count, float height, int mask = -1)
    {
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> pos(2, t.Extent() - 2), dir(-0.3f, 0.3f);
        for (int i = 0; i < count; ++i)
        {
            // Braces evaluate from left to right, so x is drawn before y with any compiler; as
            // plain function arguments the order would be open.
            const CVertex3d p{pos(rng), pos(rng), height};
            gliders.push_back(std::make_unique<Glider>(p, CVertex3d{dir(rng), dir(rng), 0}, 0.4f));
            Glider& g = *gliders.back();
            g.obj = NewCollObj(&g, 0.16f, 1.6f, 0.32f, 2, mask);
            CSphere3d s{p, 0.4f, 0.16f};
            CollScnAddObj(t.scn, g.obj, &s);
        }
    }

    void Frame(Terrain& t)
    {
        // All gliders announce their movement before the one processing call, and none moves on
        // until it is over, because the callbacks read positions during it.
        for (auto& g : gliders)
            CollObjIndicatePendingMovement(g->obj);
        CollSysProcessCollisions(t.sys);
        for (auto& g : gliders)
            g->NextFrame(t.Extent());
    }
};

void RunFrames(benchmark::State& state, float height, int mask = -1)
{
    // The first benchmark argument is the number of gliders, the second the leaf size.
    Terrain terrain(static_cast<int>(state.range(1)));
    Flock flock(terrain, static_cast<int>(state.range(0)), height, mask);
    // Let the pools grow to the frame's needs; the largest flocks take long enough for one.
    const int warmUp = state.range(0) >= 10000 ? 1 : 5;
    for (int i = 0; i < warmUp; ++i)
        flock.Frame(terrain);
    // Contacts from the warm-up frames are taken off, so that the counter covers only the timed
    // ones.
    long before = 0;
    for (auto& g : flock.gliders)
        before += g->contacts;
    for (auto _ : state)
        flock.Frame(terrain);
    long after = 0;
    for (auto& g : flock.gliders)
        after += g->contacts;
    state.counters["contacts/frame"] =
        benchmark::Counter(static_cast<double>(after - before) / static_cast<double>(state.iterations()));
    state.counters["objects"] = static_cast<double>(state.range(0));
    // The owners must outlive the system, which tells them of what it re-enables as it goes.
    DeleteCollSys(terrain.sys);
    // Keeps the terrain's destructor from deleting the system a second time.
    terrain.sys = nullptr;
}

// Low enough that the terrain's crests touch some gliders every frame.
void BM_FrameGlidingLow(benchmark::State& state)
{
    // With a radius of 0.4 the spheres reach down to 0.5, just below the highest crests at 0.6.
    RunFrames(state, 0.9f);
}
// Clear of the terrain: only the gliders' meetings with each other give contacts.
void BM_FrameGlidingHigh(benchmark::State& state)
{
    // The spheres' lowest point is 1.1, half a unit above the highest crest.
    RunFrames(state, 1.5f);
}

struct SegmentSet
{
    struct Segment
    {
        CVertex3d a, b;
    };
    std::vector<Segment> segments;

    SegmentSet(const Terrain& terrain, float length)
    {
        std::mt19937 rng(9);
        // Starting heights run to 1.2, twice the terrain's highest, so segments begin both above
        // and below the surface.
        std::uniform_real_distribution<float> pos(1, terrain.Extent() - 1), unit(-1, 1), z(0, 1.2f);
        segments.resize(100000);
        for (Segment& s : segments)
        {
            s.a = {pos(rng), pos(rng), z(rng)};
            CVertex3d d{unit(rng), unit(rng), unit(rng)};
            // The small addend avoids a division by zero for a zero direction and shortens the
            // others by next to nothing.
            const float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) + 1e-6f;
            s.b = {s.a.x + d.x / n * length, s.a.y + d.y / n * length, s.a.z + d.z / n * length};
        }
    }
};

// Clear of the terrain and sweeping against geometry only: no contact, a single pass, so the
// cost per object shows alone.
void BM_FrameOnePass(benchmark::State& state)
{
    RunFrames(state, 1.5f, 1);
}

void Segments(benchmark::State& state, float length)
{
    Terrain terrain(static_cast<int>(state.range(0)));
    // Terrain and segments are built before the loop and stay out of the measured time.
    SegmentSet set(terrain, length);
    long hits = 0;
    for (auto _ : state)
    {
        for (auto& s : set.segments)
            hits += CollScnProcessIntersectionsWithEdge(terrain.scn, &s.a, &s.b, 1, nullptr, false) ? 1 : 0;
    }
    state.counters["hit ratio"] =
        benchmark::Counter(static_cast<double>(hits) / static_cast<double>(state.iterations() * set.segments.size()));
    // Rate and inversion together give the seconds per query, which the console prints with a unit
    // prefix such as n.
    state.counters["ns/query"] = benchmark::Counter(static_cast<double>(state.iterations() * set.segments.size()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

#ifdef COLLISION_BENCH_BULLET
// The same segments as ray tests against Bullet's bounding-volume tree over the same arrays.
class ClosestHit : public btTriangleRaycastCallback
{
public:
    ClosestHit(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
    btScalar reportHit(const btVector3&, btScalar fraction, int, int) override
    {
        hit = true;
        // Bullet takes the returned fraction as the new limit of the ray, so only nearer triangles
        // are reported from here on.
        return fraction;
    }
    bool hit = false;
};

void BulletRays(benchmark::State& state, float length)
{
    Terrain terrain(16);
    // Bullet reads these arrays in place and does not copy them, so the terrain must outlive the
    // mesh, as the order of declaration ensures.
    btTriangleIndexVertexArray arrays(static_cast<int>(terrain.triangles.size()), &terrain.triangles[0].index[0],
                                      sizeof(CTriangle), static_cast<int>(terrain.vertices.size()),
                                      &terrain.vertices[0].x, sizeof(CVertex3d));
    // The flag asks for quantized boxes in the tree, which is built here, outside the measured
    // loop.
    btBvhTriangleMeshShape mesh(&arrays, true);
    SegmentSet set(terrain, length);
    long hits = 0;
    for (auto _ : state)
    {
        for (const auto& s : set.segments)
        {
            const btVector3 from(s.a.x, s.a.y, s.a.z), to(s.b.x, s.b.y, s.b.z);
            // A new callback for each segment, since the hit flag and the shortened limit would
            // carry over to the next.
            ClosestHit cb(from, to);
            mesh.performRaycast(&cb, from, to);
            hits += cb.hit ? 1 : 0;
        }
    }
    state.counters["hit ratio"] =
        benchmark::Counter(static_cast<double>(hits) / static_cast<double>(state.iterations() * set.segments.size()));
    state.counters["ns/query"] = benchmark::Counter(static_cast<double>(state.iterations() * set.segments.size()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BulletRays100k(benchmark::State& state)
{
    BulletRays(state, 2.0f);
}
void BM_BulletLongRays100k(benchmark::State& state)
{
    BulletRays(state, 20.0f);
}
BENCHMARK(BM_BulletRays100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletLongRays100k)->Unit(benchmark::kMillisecond);
#endif

void BM_SegmentQueries100k(benchmark::State& state)
{
    Segments(state, 2.0f);
}
void BM_LongSegmentQueries100k(benchmark::State& state)
{
    // Twenty units span about twenty quads of 0.97 when the segment lies flat along an axis,
    // against two for the short ones.
    Segments(state, 20.0f);
}
} // namespace

// Objects at 100, 1,000 and 10,000, over leaves of 16 and of 128 triangles (the indoor level's).
BENCHMARK(BM_FrameGlidingLow)->ArgsProduct({{100, 1000}, {16, 128}})->Unit(benchmark::kMillisecond)->Iterations(3);
// The product gives two runs, one for each leaf size; each times a single frame after the single
// warm-up frame that RunFrames uses from 10,000 objects on.
BENCHMARK(BM_FrameGlidingLow)->ArgsProduct({{10000}, {16, 128}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FrameGlidingHigh)->ArgsProduct({{100, 1000}, {16, 128}})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FrameGlidingHigh)->ArgsProduct({{10000}, {16, 128}})->Unit(benchmark::kMillisecond)->Iterations(1);
// No iteration count is set here, so the library repeats the frame until its timing settles.
BENCHMARK(BM_FrameOnePass)->ArgsProduct({{100, 1000, 10000}, {16, 128}})->Unit(benchmark::kMillisecond);
// The only argument here is the leaf size, which Segments reads as its first range.
BENCHMARK(BM_SegmentQueries100k)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongSegmentQueries100k)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
