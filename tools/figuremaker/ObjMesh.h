// A triangle mesh read from a Wavefront OBJ file: positions ("v"), texture coordinates ("vt"),
// normals ("vn"), faces ("f", polygons cut into fans) and the material each face uses ("usemtl",
// the texture name in a figure). Other statements ("o", "g", "s", "mtllib") are read and skipped.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace figuremaker
{
struct ObjCorner
{
    int position = 0; // index into positions
    int uv = -1;      // index into uvs, -1 without
    int normal = -1;  // index into normals, -1 without
};

struct ObjTriangle
{
    std::array<ObjCorner, 3> corners;
    std::string material;
};

struct ObjMesh
{
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::array<float, 3>> normals;
    std::vector<ObjTriangle> triangles;
};

// Reads the text of an OBJ file; name stands for the file in an error ("name:line: reason").
bool ParseObj(const std::string& text, const std::string& name, ObjMesh* mesh, std::string* error);
} // namespace figuremaker
