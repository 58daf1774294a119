// The segment search's flat copy of a tree over geometry that reaches to the ends of the float
// range or has corners that are not numbers (whose boxes then hold everything): it must still
// be made, and answer as the plain walk does.
#include "Fixtures.h"

#include "CCollScn.h"
#include "FlatTree.h"
#include "Walks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

using namespace CollTest;

namespace
{
struct PlainWalks
{
    explicit PlainWalks(bool on) { CollSys::Detail::g_plainWalks = on; }
    ~PlainWalks() { CollSys::Detail::g_plainWalks = false; }
};
} // namespace

TEST(SegmentSearch, BoxesOverTheWholeFloatRangeAnswerAsThePlainWalk)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int leaf : {1, 4, 16})
    {
        Mesh mesh;
        std::mt19937 rng(5 + leaf);
        std::uniform_real_distribution<float> unit(0, 1);
        const int grid = 12;
        for (int y = 0; y <= grid; ++y)
            for (int x = 0; x <= grid; ++x)
                mesh.Vertex(static_cast<float>(x), static_cast<float>(y), unit(rng));
        for (int y = 0; y < grid; ++y)
            for (int x = 0; x < grid; ++x)
            {
                const int a = y * (grid + 1) + x;
                mesh.Triangle(a, a + 1, a + grid + 2);
                mesh.Triangle(a, a + grid + 2, a + grid + 1);
            }
        // Triangles reaching far beyond any box that fits in a float, and some with a corner
        // that is not a number, among ordinary ones.
        for (int i = 0; i < 40; ++i)
        {
            const float x = unit(rng) * grid, y = unit(rng) * grid, z = unit(rng) * 2 - 0.5f;
            const int p = mesh.Vertex(x, y, z), q = mesh.Vertex(x + 1, y, z);
            switch (i % 4)
            {
            case 0:
                mesh.Triangle(p, q, mesh.Vertex(x, y + 3e38f, z));
                break;
            case 1:
                mesh.Triangle(p, q, mesh.Vertex(-3e38f, y, 3e38f));
                break;
            case 2:
                mesh.Triangle(p, q, mesh.Vertex(x, nan, z));
                break;
            default:
                mesh.Triangle(p, q, mesh.Vertex(x, y + 1, z + 0.5f));
            }
        }
        CCollSys* sys = NewCollSys();
        CCollScn* scn = mesh.Build(leaf);
        ASSERT_NE(scn, nullptr);
        CollSysAddScn(sys, scn);
        {
            CollSys::CFlatTree flat;
            EXPECT_TRUE(flat.Build(*scn, scn->Root())) << "leaf " << leaf;
        }
        std::uniform_real_distribution<float> pos(-2, grid + 2), z(-1, 2), dir(-1, 1);
        std::vector<std::pair<CVertex3d, CVertex3d>> segments;
        for (int i = 0; i < 3000; ++i)
        {
            const CVertex3d a{pos(rng), pos(rng), z(rng)};
            const float length = i % 3 == 0 ? 0.5f : (i % 3 == 1 ? 3.0f : 40.0f);
            segments.push_back({a, {a.x + dir(rng) * length, a.y + dir(rng) * length, a.z + dir(rng) * length}});
        }
        auto run = [&](bool plain)
        {
            PlainWalks walks(plain);
            std::string log;
            for (auto [a, b] : segments)
                log += CollScnProcessIntersectionsWithEdge(scn, &a, &b, 1, nullptr, false) ? "1" : "0";
            return log;
        };
        const std::string plain = run(true), fast = run(false);
        EXPECT_TRUE(plain == fast) << "leaf " << leaf;
        EXPECT_NE(plain.find('1'), std::string::npos);
        EXPECT_NE(plain.find('0'), std::string::npos);
        DeleteCollSys(sys);
    }
}
