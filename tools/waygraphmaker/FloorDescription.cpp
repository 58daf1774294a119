/*
 * Turns a text description of floors into a way graph, and a level's text into such a description.
 * BuildWayGraph reads its statements into lists, lays one common set of grid lines over all
 * floors, splits every cell into two triangles and then adds jumps and areas by triangle number.
 * FloorOfLevel does the step before: from rooms, blocks and doorways it writes floor and area
 * lines that BuildWayGraph reads. Both report the first error as name, line and reason, and set
 * their result only on success.
 */
#include "FloorDescription.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <tuple>

namespace waygraphmaker
{
namespace
{
// A rectangle with x0 < x1 and y0 < y1. For a ramp, z0 is the height at the low end of the rise
// axis and z1 the height at the high end, whichever way the corners were written.
struct Floor
{
    int line = 0;
    std::string name;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double z0 = 0, z1 = 0;
    char rise = 0; // 'x' or 'y' for a ramp, 0 for a flat floor
    // Height at a point, straight between the two ends: a ramp from 0 to 48 over y 0..128 is at 24
    // for y = 64. The divisor is never zero, because floors less than 1 unit wide are refused on
    // reading.
    double Z(double x, double y) const
    {
        if (rise == 'x')
            return z0 + (z1 - z0) * (x - x0) / (x1 - x0);
        if (rise == 'y')
            return z0 + (z1 - z0) * (y - y0) / (y1 - y0);
        return z0;
    }
};

// Floors are kept by name here, since their triangles get numbers only after the whole text is
// read.
struct AreaDef
{
    int line = 0;
    std::string name;
    std::vector<std::string> floors;
};

struct JumpDef
{
    int line = 0;
    double x0, y0, x1, y1;
    // Negative means that no cost was given, and the distance is used instead.
    double cost = -1;
};

// Takes a word only if all of it is a finite number of at most 1e7 in size: "12a", "inf" and "nan"
// fail. On failure the value stays unchanged. errno is cleared first because strtod sets it on a
// range error but never resets it.
bool Number(const std::string& word, double* value)
{
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (word.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || std::fabs(v) > 1e7)
        return false;
    *value = v;
    return true;
}

// Reads count words starting at index from. A failure may leave the first entries of out already
// filled.
bool Numbers(const std::vector<std::string>& w, std::size_t from, std::size_t count, double* out)
{
    if (w.size() < from + count)
        return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!Number(w[from + i], &out[i]))
            return false;
    return true;
}

// The grid lines along one axis: every floor's edges, and between two neighbouring edges as many
// more as keep the cells at most size long.
std::vector<double> Lines(std::vector<double> edges, double size)
{
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<double> lines;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i)
    {
        const double span = edges[i + 1] - edges[i];
        // The small subtraction keeps a rounding error from adding a cell. At size 64 a span of
        // 128 gives 2 parts and one of 130 gives 3.
        const int parts = std::max(1, int(std::ceil(span / size - 1e-9)));
        for (int k = 0; k < parts; ++k)
            lines.push_back(edges[i] + span * k / parts);
    }
    // The loop adds only the start of each span, so the last edge is still to come.
    if (!edges.empty())
        lines.push_back(edges.back());
    return lines;
}

// The number of the grid line at v. It is called with floor edges, which Lines has put among the
// lines; the tolerance absorbs rounding.
std::size_t IndexOf(const std::vector<double>& lines, double v)
{
    return std::size_t(std::lower_bound(lines.begin(), lines.end(), v - 1e-9) - lines.begin());
}
} // namespace

bool BuildWayGraph(const std::string& text, const std::string& name, grdwriter::Graph* graph, std::string* error)
{
    auto fail = [&](int line, const std::string& reason)
    {
        if (error)
            *error = name + ":" + std::to_string(line) + ": " + reason;
        return false;
    };
    double grid = 64;
    std::vector<Floor> floors;
    std::vector<AreaDef> areas;
    std::vector<JumpDef> jumps;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line))
    {
        // Blank and comment lines count too, so that messages name the line an editor shows.
        ++number;
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream in(line);
        std::vector<std::string> w;
        for (std::string word; in >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        if (w[0] == "grid")
        {
            if (w.size() != 2 || !Number(w[1], &grid) || grid < 4)
                return fail(number, "\"grid\" takes the longest side of a floor cell in units, at least 4");
            if (!floors.empty())
                return fail(number, "\"grid\" comes before the floors");
        }
        else if (w[0] == "floor" || w[0] == "ramp")
        {
            const bool ramp = w[0] == "ramp";
            Floor f;
            f.line = number;
            double v[6] = {};
            // Seven words are the keyword, the name and five numbers. The sixth entry of v is used
            // by ramps only.
            if (!ramp && (w.size() != 7 || !Numbers(w, 2, 5, v)))
                return fail(number, "\"floor\" takes a name, two corners and a height: floor hall 0 0 320 256 0");
            if (ramp && (w.size() != 9 || !Numbers(w, 2, 6, v) || (w[8] != "x" && w[8] != "y")))
                return fail(number, "\"ramp\" takes a name, two corners, the heights at the first and the second, "
                                    "and the axis it rises along: ramp stair 0 0 64 128 0 48 y");
            f.name = w[1];
            f.x0 = std::min(v[0], v[2]);
            f.x1 = std::max(v[0], v[2]);
            f.y0 = std::min(v[1], v[3]);
            f.y1 = std::max(v[1], v[3]);
            f.z0 = v[4];
            f.z1 = ramp ? v[5] : v[4];
            if (ramp)
            {
                f.rise = w[8][0];
                // The heights belong to the corners as written: rising towards the second corner.
                const bool flipped = f.rise == 'x' ? v[0] > v[2] : v[1] > v[3];
                // For "ramp s 0 128 64 0 0 48 y" the first corner has the larger y, so the heights
                // are swapped: 48 at y = 0 and 0 at y = 128.
                if (flipped)
                    std::swap(f.z0, f.z1);
            }
            if (f.x1 - f.x0 < 1 || f.y1 - f.y0 < 1)
                return fail(number, "the floor \"" + f.name + "\" has no area: its corners are less than 1 unit apart");
            for (const Floor& o : floors)
            {
                if (o.name == f.name)
                    return fail(number, "the floor \"" + f.name + "\" is declared twice");
                // Floors may share an edge: 0..64 and 64..128 do not overlap, thanks to the
                // tolerance. Height plays no part, so one floor cannot lie above another;
                // triangleAt relies on this when it finds a triangle from x and y alone.
                if (f.x0 < o.x1 - 1e-6 && o.x0 < f.x1 - 1e-6 && f.y0 < o.y1 - 1e-6 && o.y0 < f.y1 - 1e-6)
                    return fail(number, "the floor \"" + f.name + "\" overlaps \"" + o.name + "\" (line " +
                                            std::to_string(o.line) + ")");
            }
            floors.push_back(f);
        }
        else if (w[0] == "area")
        {
            if (w.size() < 3)
                return fail(number, "\"area\" takes a name and the floors it covers: area hall hall door");
            if (w[1].size() > 0xFFFF)
                return fail(number, "an area's name is too long");
            for (const AreaDef& a : areas)
                if (a.name == w[1])
                    return fail(number, "the area \"" + w[1] + "\" is declared twice");
            AreaDef a{number, w[1], {}};
            for (std::size_t i = 2; i < w.size(); ++i)
            {
                // Only floors declared further up are accepted, so the lookup by name at the end
                // finds each of them.
                if (std::none_of(floors.begin(), floors.end(), [&](const Floor& f) { return f.name == w[i]; }))
                    return fail(number, "no floor before this line is named \"" + w[i] + "\"");
                a.floors.push_back(w[i]);
            }
            areas.push_back(std::move(a));
        }
        else if (w[0] == "jump")
        {
            JumpDef j{number, 0, 0, 0, 0, -1};
            double v[4];
            // The word count is tested first, so w[5] and w[6] are read only when they exist. A
            // cost of 0 is valid, but a negative one is refused because it stands for "not given".
            if ((w.size() != 5 && w.size() != 7) || !Numbers(w, 1, 4, v) ||
                (w.size() == 7 && (w[5] != "cost" || !Number(w[6], &j.cost) || j.cost < 0)))
                return fail(number, "\"jump\" takes the point it leaves from and the point it lands on, and may "
                                    "take \"cost <units>\": jump 100 40 100 120");
            j.x0 = v[0];
            j.y0 = v[1];
            j.x1 = v[2];
            j.y1 = v[3];
            jumps.push_back(j);
        }
        else
            return fail(number, "\"" + w[0] + "\" is no statement of a floor: grid, floor, ramp, area or jump");
    }
    if (floors.empty())
        return fail(number, "a floor description needs a floor");

    std::vector<double> xs, ys;
    for (const Floor& f : floors)
    {
        xs.push_back(f.x0);
        xs.push_back(f.x1);
        ys.push_back(f.y0);
        ys.push_back(f.y1);
    }
    // All floors share these lines, so floors that touch are cut at the same places along their
    // common edge. With edges 0, 100 and 164 and a grid of 64 the lines are 0, 50, 100 and 164.
    const std::vector<double> gx = Lines(xs, grid), gy = Lines(ys, grid);
    grdwriter::Graph g;
    // Finds a corner by its two grid lines and its height in 64ths of a unit. Floors that meet at
    // one height share the corner, while a step between them gives two corners at the same x and
    // y.
    std::map<std::tuple<std::size_t, std::size_t, long long>, std::uint16_t> cornerAt;
    std::vector<std::vector<std::uint16_t>> trianglesOf(floors.size());
    bool full = false;
    // Returns the number of the corner, adding it when it is new. Numbers have 16 bits, so at
    // 65535 corners it sets full and returns a meaningless 0; the caller must test full before
    // using the result.
    auto corner = [&](const Floor& f, std::size_t i, std::size_t j) -> std::uint16_t
    {
        const double z = f.Z(gx[i], gy[j]);
        const auto key = std::make_tuple(i, j, (long long)std::llround(z * 64));
        const auto it = cornerAt.find(key);
        if (it != cornerAt.end())
            return it->second;
        if (g.corners.size() >= 0xFFFF)
        {
            full = true;
            return 0;
        }
        g.corners.push_back({float(gx[i]), float(gy[j]), float(z)});
        return cornerAt[key] = std::uint16_t(g.corners.size() - 1);
    };
    for (std::size_t n = 0; n < floors.size(); ++n)
    {
        const Floor& f = floors[n];
        for (std::size_t j = IndexOf(gy, f.y0); j + 1 < gy.size() && gy[j + 1] <= f.y1 + 1e-9; ++j)
            for (std::size_t i = IndexOf(gx, f.x0); i + 1 < gx.size() && gx[i + 1] <= f.x1 + 1e-9; ++i)
            {
                if (g.triangles.size() + 2 > 0xFFFF)
                    return fail(f.line, "the floor needs more than 65534 triangles: make the grid larger");
                // Clockwise from above: lower-left, upper-right, lower-right; then lower-left,
                // upper-left, upper-right.
                const std::uint16_t ll = corner(f, i, j), lr = corner(f, i + 1, j), ul = corner(f, i, j + 1),
                                    ur = corner(f, i + 1, j + 1);
                if (full)
                    return fail(f.line, "the floor needs more than 65535 corners: make the grid larger");
                // The size before the push is the number the new triangle will get, so it is
                // recorded first.
                trianglesOf[n].push_back(std::uint16_t(g.triangles.size()));
                g.triangles.push_back({{ll, ur, lr}, {}});
                trianglesOf[n].push_back(std::uint16_t(g.triangles.size()));
                g.triangles.push_back({{ll, ul, ur}, {}});
            }
    }
    // Needs all triangles in place, as neighbours may belong to different floors. The jumps are
    // appended afterwards.
    grdwriter::ConnectNeighbours(g);
    // A jump leaves from the triangle under its first point and lands in the one under its second.
    auto triangleAt = [&](double x, double y) -> int
    {
        // The first match wins, so a point on a common edge belongs to the triangle with the lower
        // number.
        for (std::size_t t = 0; t < g.triangles.size(); ++t)
        {
            bool inside = true;
            for (int k = 0; k < 3; ++k)
            {
                const auto& p = g.corners[g.triangles[t].corners[k]];
                const auto& q = g.corners[g.triangles[t].corners[(k + 1) % 3]];
                // A positive cross product puts the point left of the side from p to q, which is
                // outside because the corners run clockwise. For the side (0,0) to (64,64), the
                // point (48,16) gives -2048 and is inside, while (16,48) gives 2048 and is
                // outside. Zero, on the side itself, counts as inside.
                if ((q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x) > 0)
                    inside = false;
            }
            if (inside)
                return int(t);
        }
        return -1;
    };
    for (const JumpDef& j : jumps)
    {
        const int from = triangleAt(j.x0, j.y0), to = triangleAt(j.x1, j.y1);
        if (from < 0)
            return fail(j.line, "the jump leaves from a point on no floor");
        if (to < 0)
            return fail(j.line, "the jump lands on a point on no floor");
        if (from == to)
            return fail(j.line, "the jump leaves from and lands on the same triangle");
        // The default cost is the distance in the plane, without the difference in height: "jump
        // 100 40 100 120" costs 80.
        const double cost = j.cost >= 0 ? j.cost : std::hypot(j.x1 - j.x0, j.y1 - j.y0);
        // The edge goes one way only; a jump back needs a statement of its own.
        g.triangles[std::size_t(from)].edges.push_back({float(cost), std::uint16_t(to), 0});
    }
    // Counted after the jumps are added, so that they fall under the limit too.
    std::size_t edges = 0;
    for (const auto& t : g.triangles)
        edges += t.edges.size();
    if (edges > 0xFFFF)
        return fail(number, "the floor has more than 65535 edges: make the grid larger");
    for (const AreaDef& a : areas)
    {
        grdwriter::Area area{a.name, {}};
        for (const std::string& floorName : a.floors)
            for (std::size_t n = 0; n < floors.size(); ++n)
                if (floors[n].name == floorName)
                    area.triangles.insert(area.triangles.end(), trianglesOf[n].begin(), trianglesOf[n].end());
        g.areas.push_back(std::move(area));
    }
    *graph = std::move(g);
    return true;
}

namespace
{
// Lowest corner first, then the highest; FloorOfLevel sorts the coordinates as it reads them.
struct Box
{
    double x0, y0, z0, x1, y1, z1;
};

struct Rect
{
    double x0, y0, x1, y1;
    // Also true for a rectangle turned inside out by the margin. The limit of 1 unit is the one
    // BuildWayGraph sets for a floor.
    bool Empty() const { return x1 - x0 < 1 || y1 - y0 < 1; }
};

// What is left of each rectangle with the hole cut out of it, in at most four rectangles.
std::vector<Rect> Cut(const std::vector<Rect>& rects, const Rect& hole)
{
    std::vector<Rect> out;
    for (const Rect& r : rects)
    {
        // A hole that only touches the rectangle's edge cuts nothing.
        if (hole.x0 >= r.x1 || hole.x1 <= r.x0 || hole.y0 >= r.y1 || hole.y1 <= r.y0)
        {
            out.push_back(r);
            continue;
        }
        const double hx0 = std::max(hole.x0, r.x0), hx1 = std::min(hole.x1, r.x1);
        const double hy0 = std::max(hole.y0, r.y0), hy1 = std::min(hole.y1, r.y1);
        // The left and right strips take the full height, the lower and upper ones only the width
        // of the hole, so the pieces never overlap. A square 0..100 with a hole 40..60 on both
        // axes leaves two pieces of 40 x 100 and two of 20 x 40. Strips thinner than 1 unit are
        // dropped.
        for (const Rect& piece : {Rect{r.x0, r.y0, hx0, r.y1}, Rect{hx1, r.y0, r.x1, r.y1}, Rect{hx0, r.y0, hx1, hy0},
                                  Rect{hx0, hy1, hx1, r.y1}})
            if (!piece.Empty())
                out.push_back(piece);
    }
    return out;
}

// Writes six significant digits without trailing zeros: 12.5 stays "12.5" and 1234.5678 becomes
// "1234.57".
std::string Text(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%g", v);
    return buffer;
}
} // namespace

// Shrinks each room by the margin, cuts its blocks out and bridges the doorways with strips. The
// margin is the distance kept from walls and blocks, so the resulting floors are where the middle
// of a walker may be.
bool FloorOfLevel(const std::string& level, const std::string& name, double margin, std::string* floor,
                  std::string* error)
{
    auto fail = [&](int line, const std::string& reason)
    {
        if (error)
            *error = name + ":" + std::to_string(line) + ": " + reason;
        return false;
    };
    struct Room
    {
        int line;
        std::string name;
        Box box;
        bool hasFloor = true;
        std::vector<Box> blocks;
    };
    // a and b are the names of the joined rooms, a0 and a1 the ends of the opening along their
    // common wall.
    struct Doorway
    {
        int line;
        std::string name, a, b;
        double a0, a1;
    };
    std::vector<Room> rooms;
    std::vector<Doorway> doorways;
    std::istringstream lines(level);
    std::string line;
    int number = 0;
    while (std::getline(lines, line))
    {
        ++number;
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream in(line);
        std::vector<std::string> w;
        for (std::string word; in >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        double v[6];
        // Only statements that shape the floor are read. Others in the level are passed over
        // without an error, and so are extra words behind the needed ones.
        if (w[0] == "room")
        {
            if (w.size() < 8 || !Numbers(w, 2, 6, v))
                return fail(number, "a room is \"room <Name> <x0> <y0> <z0> <x1> <y1> <z1>\"");
            rooms.push_back(Room{number,
                                 w[1],
                                 {std::min(v[0], v[3]), std::min(v[1], v[4]), std::min(v[2], v[5]),
                                  std::max(v[0], v[3]), std::max(v[1], v[4]), std::max(v[2], v[5])},
                                 true,
                                 {}});
        }
        else if (w[0] == "block")
        {
            // A block belongs to the latest room above it, and so does "floor none".
            if (rooms.empty())
                return fail(number, "a block stands in a room: a \"room\" line comes first");
            if (w.size() < 7 || !Numbers(w, 1, 6, v))
                return fail(number, "a block is \"block <x0> <y0> <z0> <x1> <y1> <z1> <Texture>\"");
            rooms.back().blocks.push_back({std::min(v[0], v[3]), std::min(v[1], v[4]), std::min(v[2], v[5]),
                                           std::max(v[0], v[3]), std::max(v[1], v[4]), std::max(v[2], v[5])});
        }
        else if (w[0] == "floor" && !rooms.empty() && w.size() >= 2 && w[1] == "none")
            rooms.back().hasFloor = false;
        else if (w[0] == "doorway")
        {
            // The four numbers start at the fifth word. The two heights among them must be valid
            // numbers but are not kept.
            if (w.size() < 8 || !Numbers(w, 4, 4, v))
                return fail(number, "a doorway is \"doorway <Name> <RoomA> <RoomB> <a0> <z0> <a1> <z1>\"");
            doorways.push_back(Doorway{number, w[1], w[2], w[3], std::min(v[0], v[2]), std::max(v[0], v[2])});
        }
    }
    if (rooms.empty())
        return fail(number, "the level has no room");
    std::string out = "# The floor of " + name + ", " + Text(margin) + " units clear of walls and blocks.\n";
    for (const Room& r : rooms)
    {
        if (!r.hasFloor)
            continue;
        // With a margin of 16 a room from 0 to 100 can be walked from 16 to 84. A room side under
        // 33 units leaves less than 1 and is refused below.
        std::vector<Rect> parts{{r.box.x0 + margin, r.box.y0 + margin, r.box.x1 - margin, r.box.y1 - margin}};
        if (parts[0].Empty())
            return fail(r.line, "the room " + r.name + " is too small to walk in, " + Text(margin) +
                                    " units clear of its walls");
        // A block that starts more than 1 unit above the floor cuts nothing. The others are
        // widened by the margin on each side, and each cut works on the pieces left by the one
        // before.
        for (const Box& b : r.blocks)
            if (b.z0 <= r.box.z0 + 1)
                parts = Cut(parts, Rect{b.x0 - margin, b.y0 - margin, b.x1 + margin, b.y1 + margin});
        std::string names;
        for (std::size_t i = 0; i < parts.size(); ++i)
        {
            // The first piece keeps the room's name and the rest count from 2: Hall, Hall_2,
            // Hall_3.
            const std::string part = r.name + (i ? "_" + std::to_string(i + 1) : "");
            out += "floor " + part + " " + Text(parts[i].x0) + " " + Text(parts[i].y0) + " " + Text(parts[i].x1) + " " +
                   Text(parts[i].y1) + " " + Text(r.box.z0) + "\n";
            names += " " + part;
        }
        // Follows the room's floor lines because BuildWayGraph accepts only floors it has already
        // read.
        out += "area " + r.name + names + "\n";
    }
    for (const Doorway& d : doorways)
    {
        const Room* a = nullptr;
        const Room* b = nullptr;
        for (const Room& r : rooms)
        {
            if (r.name == d.a)
                a = &r;
            if (r.name == d.b)
                b = &r;
        }
        // Rooms are looked up after the whole level is read, so a doorway may stand before the
        // rooms it joins.
        if (!a || !b)
            return fail(d.line, "the doorway " + d.name + " joins a room the level does not have");
        if (!a->hasFloor || !b->hasFloor)
            continue;
        // More than 1 unit must remain between the margins: at 16 the opening has to be wider than
        // 33.
        if (d.a1 - d.a0 <= 2 * margin + 1)
            return fail(d.line, "the doorway " + d.name + " is too narrow to walk through, " + Text(margin) +
                                    " units clear of its sides");
        Rect r{};
        // The rooms must touch exactly, face to face. The strip reaches one margin into each room,
        // up to where its floor begins: for a wall at x = 100 and a margin of 16 it runs from 84
        // to 116, sharing an edge with both floors without overlapping them.
        if (a->box.x1 == b->box.x0 || a->box.x0 == b->box.x1)
        {
            const double x = a->box.x1 == b->box.x0 ? a->box.x1 : a->box.x0;
            r = Rect{x - margin, d.a0 + margin, x + margin, d.a1 - margin};
        }
        else if (a->box.y1 == b->box.y0 || a->box.y0 == b->box.y1)
        {
            const double y = a->box.y1 == b->box.y0 ? a->box.y1 : a->box.y0;
            r = Rect{d.a0 + margin, y - margin, d.a1 - margin, y + margin};
        }
        else
            return fail(d.line, "the rooms of the doorway " + d.name + " share no wall");
        // The strip is a flat floor with a single height, so it can only join rooms of equal
        // height.
        if (a->box.z0 != b->box.z0)
            return fail(d.line, "the floors of the rooms of the doorway " + d.name + " are at other heights");
        // With a margin of 0 the strip would have no width, and the floors of the two rooms
        // already meet at the wall. The strip is a floor of its own and belongs to no area.
        if (margin >= 1)
            out += "floor " + d.name + " " + Text(r.x0) + " " + Text(r.y0) + " " + Text(r.x1) + " " + Text(r.y1) + " " +
                   Text(a->box.z0) + "\n";
    }
    *floor = out;
    return true;
}
} // namespace waygraphmaker
