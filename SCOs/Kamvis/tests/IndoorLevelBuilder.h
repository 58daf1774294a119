// Small indoor levels for the visibility and path tests: box sections of height 5 with a floor
// each, portals as rectangles in a wall plane, extra polygons; laid out by the IGP writer's rules
// (a section's portals and polygons consecutive, one root section per box).
#pragma once

#include <IgpWriter.h>

#include <array>
#include <map>
#include <string>
#include <vector>

class IndoorLevelBuilder
{
public:
    using Point = std::array<float, 3>;

    IndoorLevelBuilder()
    {
        m_Level.version = 8;
        m_Level.textures = {{"t.bmp", 1, 0, 0, 0, 0, ""}};
        m_Level.surfaceTextureCount = 1;
    }

    // The box [x0, x1] x [y0, y1] x [0, 5] with its floor; its index.
    std::uint32_t Box(float x0, float x1, float y0, float y1, const std::string& name = "")
    {
        const std::uint32_t s = std::uint32_t(m_Boxes.size());
        m_Boxes.push_back({x0, x1, y0, y1, name});
        Polygon(s, {Point{x0, y0, 0}, Point{x1, y0, 0}, Point{x1, y1, 0}, Point{x0, y1, 0}}, -1);
        return s;
    }
    // A polygon of a section, drawn with the shader reference given (-1 default, -2 alpha blend).
    std::uint32_t Polygon(std::uint32_t section, const std::vector<Point>& points, std::int32_t shader)
    {
        igp::Polygon p;
        p.firstVertex = std::uint32_t(m_Level.vertices.size());
        p.vertexCount = std::uint32_t(points.size());
        p.texture = 0;
        p.shader = shader;
        for (const Point& q : points)
            m_Level.vertices.push_back(igp::Vertex{q[0], q[1], q[2]});
        m_Level.polygons.push_back(p);
        m_Polygons[section].push_back(std::uint32_t(m_Level.polygons.size() - 1));
        return std::uint32_t(m_Level.polygons.size() - 1);
    }
    // A portal of section in the plane y = at, x from a to b, z from 0 to 3; its normal points
    // to -y. A named portal leads out of the level.
    void PortalAtY(std::uint32_t section, std::int32_t destination, float at, float a, float b,
                   const std::string& name = "")
    {
        Portal(section, destination, {Point{a, at, 0}, Point{b, at, 0}, Point{b, at, 3}, Point{a, at, 3}}, name);
    }
    // The same in the plane x = at, y from a to b; its normal points to +x.
    void PortalAtX(std::uint32_t section, std::int32_t destination, float at, float a, float b,
                   const std::string& name = "")
    {
        Portal(section, destination, {Point{at, a, 0}, Point{at, b, 0}, Point{at, b, 3}, Point{at, a, 3}}, name);
    }
    void Portal(std::uint32_t section, std::int32_t destination, const std::vector<Point>& points,
                const std::string& name = "")
    {
        m_Portals[section].push_back({destination, points, name});
    }

    igp::Level Build() const
    {
        igp::Level l = m_Level;
        for (std::uint32_t s = 0; s < m_Boxes.size(); ++s)
        {
            const CBox& b = m_Boxes[s];
            igp::Section section;
            section.name = b.name;
            section.firstPlane = std::uint32_t(l.planes.size());
            section.planeCount = 6;
            l.planes.insert(
                l.planes.end(),
                {{1, 0, 0, b.x1}, {-1, 0, 0, -b.x0}, {0, 1, 0, b.y1}, {0, -1, 0, -b.y0}, {0, 0, 1, 5}, {0, 0, -1, 0}});
            section.firstPortal = std::uint32_t(l.portals.size());
            if (auto it = m_Portals.find(s); it != m_Portals.end())
                for (const CPortal& p : it->second)
                {
                    igp::Portal portal;
                    portal.section = s;
                    portal.destination = p.destination;
                    portal.firstVertex = std::uint32_t(l.portalVertices.size());
                    portal.vertexCount = std::uint32_t(p.points.size());
                    portal.name = p.name;
                    for (const Point& q : p.points)
                        l.portalVertices.push_back(q);
                    l.portals.push_back(portal);
                }
            section.portalCount = std::uint32_t(l.portals.size()) - section.firstPortal;
            section.firstPolygonEntry = std::uint32_t(l.sectionPolygonList.size());
            if (auto it = m_Polygons.find(s); it != m_Polygons.end())
                l.sectionPolygonList.insert(l.sectionPolygonList.end(), it->second.begin(), it->second.end());
            section.polygonCount = std::uint32_t(l.sectionPolygonList.size()) - section.firstPolygonEntry;
            l.sections.push_back(section);
            l.sectionList.push_back(s);
        }
        l.firstRootSection = 0;
        l.rootSectionCount = std::uint32_t(m_Boxes.size());
        for (std::uint32_t p = 0; p < l.polygons.size(); ++p)
            l.polygonList.push_back(p);
        return l;
    }

private:
    struct CBox
    {
        float x0, x1, y0, y1;
        std::string name;
    };
    struct CPortal
    {
        std::int32_t destination;
        std::vector<Point> points;
        std::string name;
    };
    igp::Level m_Level;
    std::vector<CBox> m_Boxes;
    std::map<std::uint32_t, std::vector<CPortal>> m_Portals;
    std::map<std::uint32_t, std::vector<std::uint32_t>> m_Polygons;
};
