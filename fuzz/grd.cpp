// The way graph reads the input as a .grd file through the file manager, as Pfadnet does for its
// level, and then answers the searches a motion object makes: point location, the area lookup,
// straight and curved lines and path finding between the nodes.
#include "CWGGraph.h"
#include "FuzzRts.h"
#include "Pfadnet.h"

namespace
{
fuzz::FuzzRts* g_rts = nullptr;
volatile float g_sink = 0;

float Coordinate(fuzz::Input& in)
{
    // Small numbers around the origin, where the writer's floors lie.
    return float(static_cast<std::int8_t>(in.U8())) / 4.0f;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_rts = new fuzz::FuzzRts;
    g_rts->SetAsRuntime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const char* const kName = "Data\\Levels\\Fuzz.grd";
    g_rts->Hold(kName, data, size);
    Pfadnet level(CGUID(), CGUID(), nullptr);
    if (!level.LoadWayGraph("Data\\Levels\\Fuzz.igp"))
        return 0;
    CWGGraph& graph = level.Graph();
    const std::uint32_t nodes = graph.GetNodeCount();
    // The queries take their points from the first bytes of the file, which vary with it.
    fuzz::Input in(data, size);
    for (std::uint32_t n = 0; n < nodes && n < 64; ++n)
    {
        g_sink = g_sink + graph.GetNodeCentre(n).x + graph.GetRandomPointInNode(n).y + graph.Corner(n, 2).z;
        graph.IsPointInNode(n, Coordinate(in), Coordinate(in));
    }
    std::uint32_t count = 0;
    graph.FindArea("", count);
    for (int q = 0; q < 4 && nodes > 0; ++q)
    {
        const float x = Coordinate(in), y = Coordinate(in), gx = Coordinate(in), gy = Coordinate(in);
        std::uint32_t start = 0, goal = 0;
        _Point3<float> point;
        graph.FindContainingNode(x, y, 0, start);
        graph.FindNearestNode(x, y, 0, start, point);
        graph.FindNearestNode(gx, gy, 0, goal, point);
        if (start >= nodes || goal >= nodes)
            continue;
        graph.Test2DLineWayGraph(x, y, start, gx, gy, goal);
        graph.Test2DArcWayGraph(x, y, 0, 1.0f, x, y, start, gx, gy, goal);
        std::uint32_t path[CWGGraph::MaxPath];
        std::uint32_t length = 0;
        float cost = 0;
        if (graph.FindPath(start, goal, path, CWGGraph::MaxPath, length, cost) && length > 0 &&
            length <= CWGGraph::MaxPath)
        {
            graph.ShortenPath(path, length, x, y, gx, gy);
            _Point3<float> points[CWGGraph::MaxPath];
            for (std::uint32_t i = 0; i < length; ++i)
                points[i] = graph.GetNodeCentre(path[i]);
            graph.PullPathTight(points, path, length);
        }
    }
    return 0;
}
