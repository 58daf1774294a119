// Contact labels: one per scene triangle, edge, vertex or other collision object that a physical
// object touches. A label is the user word of the collision system's disable record for that
// element and dies when the element is re-enabled.
#pragma once

#include <CollTypes.h>
#include <Point3.h>

#include <vector>

class Massoria;

class CTouchingObject
{
public:
    enum Type
    {
        TriangleType = 0,
        EdgeType = 1,
        VertexType = 2,
        ObjectType = 3,
    };

    explicit CTouchingObject(CollSys::CCollScn* scene) : m_pCollScn(scene) {}
    virtual ~CTouchingObject() = default;

    virtual int GetType() const = 0;
    // Normal toward p, velocity and angular velocity of the touched thing at world point p.
    virtual void GetNVAV(const _Point3<float>& p, _Point3<float>* n, _Point3<float>* v, _Point3<float>* av) const;
    virtual int GetNumTriangles() const = 0;
    virtual _Point3<float> GetTriangleNormal(int i) const;
    virtual int GetTriangleIndex(int i) const = 0;
    virtual float GetCollisionMass() const { return 0.0f; }
    virtual float GetSqrtElasticity() const { return 1.0f; }
    virtual _Point3<float> TakeMomentum(Massoria* from, const _Point3<float>& p, int depth);
    virtual _Point3<float> GetModelN(const _Point3<float>& p) const = 0;
    virtual _Point3<float> GetModelPoint() const = 0;
    virtual _Point3<float> GetModelTriangleNormal(int i) const = 0;

    CollSys::CCollScn* m_pCollScn;

protected:
    // The unit normal of the scene's triangle; (0, 0, 1) for an index or vertex out of range or
    // a triangle without area.
    _Point3<float> ComputeTriangleNormal(int index) const;
};

class CTriangleLabel : public CTouchingObject
{
public:
    CTriangleLabel(CollSys::CCollScn* scene, CollSys::CTriangle* triangle);
    int GetType() const override { return TriangleType; }
    int GetNumTriangles() const override { return 1; }
    int GetTriangleIndex(int) const override;
    _Point3<float> GetModelN(const _Point3<float>&) const override { return m_p3Normal; }
    _Point3<float> GetModelPoint() const override;
    _Point3<float> GetModelTriangleNormal(int) const override { return m_p3Normal; }

    _Point3<float> m_p3Normal;
    CollSys::CTriangle* m_pTriangle;
};

// Shared by edge and vertex labels: the triangles behind the element.
class CElementLabel : public CTouchingObject
{
public:
    using CTouchingObject::CTouchingObject;
    int GetNumTriangles() const override { return static_cast<int>(m_vTriangles.size()); }
    int GetTriangleIndex(int i) const override;
    _Point3<float> GetModelTriangleNormal(int i) const override;
    void AppendTriangles(const std::int32_t* indices, int count);

    std::vector<int> m_vTriangles;
};

class CEdgeLabel : public CElementLabel
{
public:
    CEdgeLabel(CollSys::CCollScn* scene, const _Point3<float>& a, const _Point3<float>& b);
    int GetType() const override { return EdgeType; }
    _Point3<float> GetModelN(const _Point3<float>& p) const override;
    _Point3<float> GetModelPoint() const override { return m_p3Start; }
    bool IsSameEdge(const CTouchingObject& other) const;

    _Point3<float> m_p3Start;
    _Point3<float> m_p3Direction;
    float m_fLength;
};

class CVertexLabel : public CElementLabel
{
public:
    CVertexLabel(CollSys::CCollScn* scene, const _Point3<float>& v) : CElementLabel(scene), m_p3Vertex(v) {}
    int GetType() const override { return VertexType; }
    _Point3<float> GetModelN(const _Point3<float>& p) const override;
    _Point3<float> GetModelPoint() const override { return m_p3Vertex; }
    bool IsSameVertex(const CTouchingObject& other) const;

    _Point3<float> m_p3Vertex;
};

class CObjectLabel : public CTouchingObject
{
public:
    CObjectLabel(CollSys::CCollScn* scene, CollSys::CCollObj* other) : CTouchingObject(scene), m_pOtherCollObj(other) {}
    int GetType() const override { return ObjectType; }
    void GetNVAV(const _Point3<float>& p, _Point3<float>* n, _Point3<float>* v, _Point3<float>* av) const override;
    int GetNumTriangles() const override { return 0; }
    int GetTriangleIndex(int) const override { return -1; }
    float GetCollisionMass() const override;
    float GetSqrtElasticity() const override;
    _Point3<float> TakeMomentum(Massoria* from, const _Point3<float>& p, int depth) override;
    _Point3<float> GetModelN(const _Point3<float>&) const override { return {0.0f, 0.0f, 1.0f}; }
    _Point3<float> GetModelPoint() const override { return {}; }
    _Point3<float> GetModelTriangleNormal(int) const override { return {0.0f, 0.0f, 1.0f}; }
    // The other physical object; null when the collision object belongs to no physical object.
    Massoria* Other() const;

    CollSys::CCollObj* m_pOtherCollObj;
};

// Per-component equality within 1e-6, both bounds inclusive.
inline bool SamePoint(const _Point3<float>& a, const _Point3<float>& b)
{
    auto near = [](float x, float y) { return (x > y ? x - y : y - x) <= 1e-6f; };
    return near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z);
}
