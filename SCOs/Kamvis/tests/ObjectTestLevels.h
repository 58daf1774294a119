// Small level files for the room, light and shadow tests, built with the IGP writer: horizontal
// polygons with lightmap coordinates spanning their extent, sections over chosen polygons, and
// device textures of given pixels.
#pragma once

#include <IgpWriter.h>
#include <REImage.h>
#include <REPixelFormat.h>
#include <RenderEngine.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace objtest
{
// A convex horizontal polygon of n corners on a circle (n = 4: the square of half side s),
// counter-clockwise from above, so its front side faces up. Lightmap u and v run from 0 to 1
// across the square [-s, s] around the centre.
struct Floor
{
    float z = 0;
    float s = 10;
    std::uint32_t corners = 4;
    std::int32_t texture = 0;
    std::int32_t lightmap = 1;
    std::int32_t shader = -1;
    float cx = 0, cy = 0;
};

inline std::uint32_t AddFloor(igp::Level& l, const Floor& f)
{
    const std::uint32_t first = std::uint32_t(l.vertices.size());
    for (std::uint32_t i = 0; i < f.corners; ++i)
    {
        float x, y;
        if (f.corners == 4)
        {
            const float sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
            x = sx[i] * f.s, y = sy[i] * f.s;
        }
        else
        {
            const double a = 2.0 * M_PI * double(i) / double(f.corners);
            x = float(f.s * std::cos(a)), y = float(f.s * std::sin(a));
        }
        igp::Vertex v;
        v.x = f.cx + x, v.y = f.cy + y, v.z = f.z;
        v.u = v.lu = (x + f.s) / (2 * f.s);
        v.v = v.lv = (y + f.s) / (2 * f.s);
        l.vertices.push_back(v);
    }
    igp::Polygon p;
    p.firstVertex = first;
    p.vertexCount = f.corners;
    p.texture = f.texture;
    p.lightmap = f.lightmap;
    p.shader = f.shader;
    l.polygons.push_back(p);
    return std::uint32_t(l.polygons.size() - 1);
}

// Polygons in one group (centre, radius) and, for each section, the polygons it lists (ascending).
inline igp::Level Floors(const std::vector<Floor>& floors, std::vector<std::vector<std::uint32_t>> sections = {},
                         const std::vector<std::string>& shaders = {}, float groupRadius = 20,
                         std::array<float, 3> groupCentre = {0, 0, 0})
{
    igp::Level l;
    l.textures = {{"surface.bmp", 1, 0, 0, 0, 0, ""}, {"lm_a.bmp", 1, 0, 0, 0, 0, ""}, {"lm_b.bmp", 1, 0, 0, 0, 0, ""}};
    l.surfaceTextureCount = 1;
    l.shaders = shaders;
    for (const Floor& f : floors)
        l.polygonList.push_back(AddFloor(l, f));
    igp::Group g;
    g.firstListEntry = 0;
    g.polygonCount = std::uint32_t(floors.size());
    g.centre[0] = groupCentre[0], g.centre[1] = groupCentre[1], g.centre[2] = groupCentre[2];
    g.radius = groupRadius;
    l.groups.push_back(g);
    l.groupList = {0};
    if (sections.empty())
        sections.push_back({});
    for (std::size_t i = 0; i < sections.size(); ++i)
    {
        igp::Section s;
        s.name = "S" + std::to_string(i);
        s.firstPolygonEntry = std::uint32_t(l.sectionPolygonList.size());
        s.polygonCount = std::uint32_t(sections[i].size());
        l.sectionPolygonList.insert(l.sectionPolygonList.end(), sections[i].begin(), sections[i].end());
        l.sections.push_back(s);
        l.sectionList.push_back(std::uint32_t(i));
    }
    l.rootSectionCount = std::uint32_t(sections.size());
    return l;
}

// A live device texture of width x height A8R8G8B8 pixels, given row by row from the top.
inline int MakeTexture(CRenderEngine& device, const char* name, std::uint32_t width, std::uint32_t height,
                       std::vector<std::uint32_t> pixels)
{
    CREImage image;
    image.uiWidth = width;
    image.uiHeight = height;
    image.format = CREPixelFormat(PF_A8R8G8B8);
    image.iPitch = std::int32_t(width * 4);
    image.pPixels = pixels.data();
    return device.CreateTexture(name, image, false, nullptr);
}
} // namespace objtest
