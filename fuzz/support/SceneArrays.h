// The vertex and triangle arrays a scene stream is read against: a bumpy terrain of 13 vertices a
// row, two triangles a cell, at the strides the stream names. The seed writer builds its scenes on
// the same arrays, so that a seed read back answers like the scene it was written from.
#pragma once

#include <CollTypes.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz
{
struct SceneArrays
{
    std::vector<std::uint8_t> vertices, triangles;

    // False when the arrays would be larger than a level's (a few megabytes).
    bool Make(std::int64_t vertexCount, std::int64_t vertexStride, std::int64_t triangleCount,
              std::int64_t triangleStride)
    {
        const std::int64_t vstep = std::max<std::int64_t>(vertexStride, 12);
        const std::int64_t tstep = std::max<std::int64_t>(triangleStride, 12);
        if (vertexCount < 0 || triangleCount < 0 || vertexCount * vstep > (4 << 20) ||
            triangleCount * tstep > (4 << 20))
            return false;
        vertices.assign(std::size_t(vertexCount * vstep) + 12, 0);
        triangles.assign(std::size_t(triangleCount * tstep) + 12, 0);
        for (std::int64_t i = 0; i < vertexCount; ++i)
        {
            const CollSys::CVertex3d v{float(i % 13), float(i / 13), float((i % 13 * 7 + i / 13 * 3) % 5) * 0.3f};
            std::memcpy(&vertices[std::size_t(i * vstep)], &v, sizeof v);
        }
        const std::int32_t n = std::int32_t(std::max<std::int64_t>(vertexCount, 1));
        for (std::int64_t t = 0; t < triangleCount; ++t)
        {
            const std::int64_t cell = t / 2, a = cell / 12 * 13 + cell % 12;
            const std::int64_t b = t % 2 ? a + 14 : a + 1, c = t % 2 ? a + 13 : a + 14;
            const CollSys::CTriangle tri{{std::int32_t(a % n), std::int32_t(b % n), std::int32_t(c % n)}};
            std::memcpy(&triangles[std::size_t(t * tstep)], &tri, sizeof tri);
        }
        return true;
    }
    CollSys::CVertex3d* Vertices() { return reinterpret_cast<CollSys::CVertex3d*>(vertices.data()); }
    CollSys::CTriangle* Triangles() { return reinterpret_cast<CollSys::CTriangle*>(triangles.data()); }
};
} // namespace fuzz
