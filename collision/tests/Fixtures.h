// Small fixtures for the collision tests: scene geometry, an owner that records every callback
// and moves along a straight path, a receiver that keeps copies of what it is told, and an
// in-memory binary file.
#pragma once

#include "CollSys.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace CollTest
{

using namespace CollSys;

inline CSphere3d Sphere(float x, float y, float z, float r)
{
    return {{x, y, z}, r, r * r};
}

// Vertex and triangle arrays that a scene reads in place.
struct Mesh
{
    std::vector<CVertex3d> vertices;
    std::vector<CTriangle> triangles;

    int Vertex(float x, float y, float z)
    {
        vertices.push_back({x, y, z});
        return static_cast<int>(vertices.size()) - 1;
    }
    void Triangle(int a, int b, int c) { triangles.push_back({{a, b, c}}); }
    // A square at height z from (x0, y0) to (x1, y1), facing +z, as two triangles.
    void Quad(float x0, float y0, float x1, float y1, float z)
    {
        const int a = Vertex(x0, y0, z), b = Vertex(x1, y0, z), c = Vertex(x1, y1, z), d = Vertex(x0, y1, z);
        Triangle(a, b, c);
        Triangle(a, c, d);
    }
    // A wall in the plane x = x0 from (y0, z0) to (y1, z1), facing -x.
    void WallX(float x0, float y0, float z0, float y1, float z1)
    {
        const int a = Vertex(x0, y0, z0), b = Vertex(x0, y1, z0), c = Vertex(x0, y1, z1), d = Vertex(x0, y0, z1);
        Triangle(a, c, b);
        Triangle(a, d, c);
    }
    // One open, one section of all triangles in order, closed: as the indoor level builds it.
    CCollScn* Build(int leafSize = 128, IQueryCollScn* query = nullptr)
    {
        CCollScn* scn =
            NewCollScn(static_cast<int>(vertices.size()), vertices.data(), sizeof(CVertex3d),
                       static_cast<int>(triangles.size()), triangles.data(), sizeof(CTriangle), 1, query, leafSize);
        if (!scn)
            return nullptr;
        CollScnOpen(scn);
        CollScnAddSection(scn, static_cast<int>(triangles.size()));
        for (int i = 0; i < static_cast<int>(triangles.size()); ++i)
            CollScnAddTriangle(scn, i);
        CollScnClose(scn);
        return scn;
    }
};

// A brush over the mesh, built as the indoor level builds its animated pieces.
inline CCollBrush* BuildBrush(Mesh& m, IQueryCollObj* owner, IQueryCollScn* space)
{
    CCollBrush* brush = NewCollBrush(static_cast<int>(m.vertices.size()), m.vertices.data(), sizeof(CVertex3d),
                                     static_cast<int>(m.triangles.size()), m.triangles.data(), sizeof(CTriangle), 1,
                                     owner, space, 0.16f, 1.6f, 0.32f, 128, 4);
    if (!brush)
        return nullptr;
    CCollScn* scn = brush->GetCollScn();
    CollScnOpen(scn);
    CollScnAddSection(scn, static_cast<int>(m.triangles.size()));
    for (int i = 0; i < static_cast<int>(m.triangles.size()); ++i)
        CollScnAddTriangle(scn, i);
    return CollScnClose(scn) ? brush : nullptr;
}

// What one contact report held, copied.
struct Contact
{
    float time;
    CCollScn* scene;
    std::vector<int> triangles; // indices of face contacts
    std::vector<int> edges;     // edge indices
    std::vector<int> vertices;  // vertex indices
    std::vector<CCollObj*> partners;
};

std::vector<Contact> Flatten(const CCollObjCollDesc* d);

// Moves a sphere in a straight line from start to end over the frame, in every scene alike
// (unless a transform is given for a scene), and records every callback.
class FakeOwner : public IQueryCollObj
{
public:
    FakeOwner(const CSphere3d& start, const CSphere3d& end) : m_from(start), m_to(end) {}

    void GetStartSphere(CSphere3d* out, CCollScn* s) const override { *out = In(s, At(m_safe)); }
    void GetEndSphere(CSphere3d* out, CCollScn* s) const override { *out = In(s, m_to); }
    // Spheres in this scene are given relative to the offset (a brush's space).
    void SpaceOf(CCollScn* s, CVertex3d offset)
    {
        m_space = s;
        m_offset = offset;
    }
    void SetSaveTimeCode(float t) override
    {
        log.push_back("save " + Num(t));
        m_safe = t;
    }
    void OnCollision(CCollObjCollDesc* d) override;
    void ReenabledCollObjPending(CCollObj* other, CCollScn*, std::uintptr_t user) override
    {
        log.push_back("partner back " + std::to_string(user));
        (void)other;
    }
    void ReenabledTrianglePending(CTriangle*, CCollScn*, std::uintptr_t user) override
    {
        log.push_back("triangle back " + std::to_string(user));
    }
    void ReenabledEdgePending(CEdge*, CCollScn*, std::uintptr_t user) override
    {
        log.push_back("edge back " + std::to_string(user));
    }
    void ReenabledVertexPending(CVertex3d*, CCollScn*, std::uintptr_t user) override
    {
        log.push_back("vertex back " + std::to_string(user));
    }

    // The sphere at local time t of the path from the frame start.
    CSphere3d At(float t) const
    {
        const auto lerp = [t](float a, float b) { return a + (b - a) * t; };
        const float r = lerp(m_from.radius, m_to.radius);
        return {{lerp(m_from.centre.x, m_to.centre.x), lerp(m_from.centre.y, m_to.centre.y),
                 lerp(m_from.centre.z, m_to.centre.z)},
                r,
                r * r};
    }
    // Stops at the safe time and starts a new frame from there.
    void Stop()
    {
        m_from = m_to = At(m_safe);
        m_safe = 0;
    }
    void NewFrame(const CSphere3d& end)
    {
        m_from = At(m_safe);
        m_to = end;
        m_safe = 0;
    }
    static std::string Num(float t);

    CCollObj* obj = nullptr;
    std::vector<std::string>* shared = nullptr; // a log several owners write to, with their name
    std::string name;
    bool disableOnContact = true; // disables every element it touched
    std::function<void()> onHit;  // runs inside OnCollision, after the disabling
    bool stopOnContact = true;
    std::vector<std::string> log;
    std::vector<Contact> contacts;

private:
    CSphere3d In(CCollScn* s, CSphere3d sphere) const
    {
        if (s && s == m_space)
        {
            sphere.centre.x -= m_offset.x;
            sphere.centre.y -= m_offset.y;
            sphere.centre.z -= m_offset.z;
        }
        return sphere;
    }

    CSphere3d m_from, m_to;
    float m_safe = 0;
    CCollScn* m_space = nullptr;
    CVertex3d m_offset{0, 0, 0};
};

class Recorder : public IOnCollision
{
public:
    void OnCollision(CCollObjCollDesc* d) override
    {
        ++calls;
        time = d->time;
        contacts = Flatten(d);
    }
    int calls = 0;
    float time = -1;
    std::vector<Contact> contacts;
};

class MemoryFile : public IBinaryFile
{
public:
    void Write(const void* data, std::uint32_t count) override
    {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + count);
        ++writes;
    }
    std::vector<unsigned char> bytes;
    int writes = 0;
};

// A brush's space is the world moved by an offset.
class Offset : public IQueryCollScn
{
public:
    explicit Offset(CVertex3d o) : m_o(o) {}
    void TransformWorldSpaceSphereToScnSpace(CSphere3d* s) override { Move(&s->centre); }
    void TransformWorldSpaceEdgeToScnSpace(CVertex3d* a, CVertex3d* b) override
    {
        Move(a);
        Move(b);
    }

private:
    void Move(CVertex3d* v) const
    {
        v->x -= m_o.x;
        v->y -= m_o.y;
        v->z -= m_o.z;
    }
    CVertex3d m_o;
};

} // namespace CollTest
