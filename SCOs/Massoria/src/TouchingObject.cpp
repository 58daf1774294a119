/*
 * Answers, for each kind of touched thing, which way its surface faces at a point, how it moves
 * there and what becomes of momentum pushed into it. Labels for scene elements work out normals in
 * the scene's own space, and the base class turns them into world space when the scene moves.
 * Object labels bypass that and ask the other physical object, found anew from its collision id on
 * each call. Degenerate input gets a fixed unit normal, so callers can use the result without
 * testing its length.
 */
#include "TouchingObject.h"

#include "Massoria.h"
#include "SceneSpace.h"

#include <CollSys.h>
#include <IRTS.h>
#include <RtsMessage.h>

#include <cfloat>

namespace
{
using P3 = _Point3<float>;

// Leaves the output untouched when it answers false.
bool VertexAt(const CollSys::CCollScn* scene, int index, P3* out)
{
    if (!scene || index < 0 || index >= scene->m_vertexCount)
        return false;
    const CollSys::CVertex3d* v = scene->Vertex(index);
    *out = P3(v->x, v->y, v->z);
    return true;
}
} // namespace

// ---- base ------------------------------------------------------------------------------------

void CTouchingObject::GetNVAV(const P3& p, P3* n, P3* v, P3* av) const
{
    *v = P3();
    *av = P3();
    // A scene without moving geometry is already in world space, so the model normal is final and
    // both velocities stay zero.
    ISCO_IGfxCtrlAnim* geometry = MovingGeometry(m_pCollScn);
    if (!geometry)
    {
        *n = GetModelN(p);
        return;
    }
    // The contact is read in the geometry's own space, at the pose it was last drawn with, and
    // moves with the geometry's velocity there.
    geometry->UpdatePosition();
    const _CCoordSystem<float>& pose = geometry->GetLastUsedCoordsystem();
    const P3 q = WorldToScene(pose, p);
    *n = pose.m_Rotation * GetModelN(q);
    // The velocity is asked for at the point in geometry space, and the results go out as
    // returned; only the normal is rotated here.
    geometry->GetVelocity(q, v, av);
}

P3 CTouchingObject::GetTriangleNormal(int i) const
{
    const P3 r = GetModelTriangleNormal(i);
    ISCO_IGfxCtrlAnim* geometry = MovingGeometry(m_pCollScn);
    if (!geometry)
        return r;
    // Updated before the pose is read, in the same order as in GetNVAV, so both take their normals
    // from the same kind of pose. A normal is a direction, so only the rotation applies.
    geometry->UpdatePosition();
    return geometry->GetLastUsedCoordsystem().m_Rotation * r;
}

P3 CTouchingObject::TakeMomentum(Massoria*, const P3& p, int)
{
    // The scene absorbs nothing: the whole momentum comes back reversed, so (0, 0, -5) gives (0,
    // 0, 5).
    return -p;
}

P3 CTouchingObject::ComputeTriangleNormal(int index) const
{
    const CollSys::CCollScn* scene = m_pCollScn;
    if (!scene || index < 0 || index >= scene->m_triangleCount)
        return {0.0f, 0.0f, 1.0f};
    const CollSys::CTriangle* t = scene->Triangle(index);
    P3 a, b, c;
    if (!VertexAt(scene, t->index[0], &a) || !VertexAt(scene, t->index[1], &b) || !VertexAt(scene, t->index[2], &c))
        return {0.0f, 0.0f, 1.0f};
    // Cross answers other x this: this is (b - a) x (c - a), facing the side from which the
    // corners run counter-clockwise.
    const P3 n = (c - a).Cross(b - a);
    // Corners in one line or on one spot give a zero cross product, and dividing by its length
    // would produce NaN.
    if (n.LengthSquared() > 0.0f)
        return n / n.Length();
    return {0.0f, 0.0f, 1.0f};
}

// ---- triangle --------------------------------------------------------------------------------

CTriangleLabel::CTriangleLabel(CollSys::CCollScn* scene, CollSys::CTriangle* triangle)
    : CTouchingObject(scene), m_pTriangle(triangle)
{
    // Computed once and kept in the scene's own space, so a moving geometry does not make it
    // stale. Both pointers are already set by the initialiser list, which the index lookup needs.
    m_p3Normal = ComputeTriangleNormal(GetTriangleIndex(0));
}

int CTriangleLabel::GetTriangleIndex(int) const
{
    // The stride is a divisor below, so zero must be refused. The -1 makes ComputeTriangleNormal
    // fall back to its default.
    if (!m_pCollScn || !m_pTriangle || m_pCollScn->m_triangleStride <= 0)
        return -1;
    // Measured in bytes, because records may be spaced wider than the triangle type. With a stride
    // of 16, a triangle 48 bytes past the base has index 3.
    const std::ptrdiff_t offset =
        reinterpret_cast<const char*>(m_pTriangle) - reinterpret_cast<const char*>(m_pCollScn->m_triangleBase);
    return static_cast<int>(offset / m_pCollScn->m_triangleStride);
}

P3 CTriangleLabel::GetModelPoint() const
{
    P3 a;
    if (m_pTriangle && VertexAt(m_pCollScn, m_pTriangle->index[0], &a))
        return a;
    return {};
}

// ---- edges and vertices ----------------------------------------------------------------------

int CElementLabel::GetTriangleIndex(int i) const
{
    return i >= 0 && i < GetNumTriangles() ? m_vTriangles[static_cast<std::size_t>(i)] : -1;
}

P3 CElementLabel::GetModelTriangleNormal(int i) const
{
    if (i < 0 || i >= GetNumTriangles())
        return {0.0f, 0.0f, 1.0f};
    return ComputeTriangleNormal(m_vTriangles[static_cast<std::size_t>(i)]);
}

void CElementLabel::AppendTriangles(const std::int32_t* indices, int count)
{
    if (!indices || count <= 0)
        return;
    // Indices are appended without looking for duplicates; a triangle listed twice counts twice in
    // the mean normal of an edge.
    m_vTriangles.reserve(m_vTriangles.size() + static_cast<std::size_t>(count));
    m_vTriangles.insert(m_vTriangles.end(), indices, indices + count);
}

CEdgeLabel::CEdgeLabel(CollSys::CCollScn* scene, const P3& a, const P3& b) : CElementLabel(scene), m_p3Start(a)
{
    const P3 d = b - a;
    // An edge without length still gets a unit direction, since GetModelN projects onto it and a
    // division by zero would spoil every later normal.
    if (d.LengthSquared() == 0.0f)
    {
        m_p3Direction = P3(0.0f, 1.0f, 0.0f);
        m_fLength = 0.0f;
    }
    else
    {
        m_fLength = d.Length();
        m_p3Direction = d / m_fLength;
    }
}

P3 CEdgeLabel::GetModelN(const P3& p) const
{
    const P3 d = p - m_p3Start;
    // Removes the part along the edge, leaving the perpendicular from its line. For a start at the
    // origin, direction (1, 0, 0) and p (3, 0, 4) this is (0, 0, 4), so the normal is (0, 0, 1).
    // The line is not cut off at the edge's ends.
    const P3 r = d - m_p3Direction * d.Dot(m_p3Direction);
    if (r.LengthSquared() != 0.0f)
        return r / r.Length();
    RtsMessage(2, "CEdgeLabel::GetModelN", "Point is on edge!");
    // A usable normal still: the mean of the normals of the triangles behind the edge.
    P3 mean;
    for (int i = 0; i < GetNumTriangles(); ++i)
        mean += GetModelTriangleNormal(i);
    // Opposite normals can cancel out, which leaves no direction to normalise.
    if (mean.LengthSquared() > 0.0f)
        return mean / mean.Length();
    return {0.0f, 0.0f, 1.0f};
}

bool CEdgeLabel::IsSameEdge(const CTouchingObject& other) const
{
    // The type must be checked before the cast below, which does no checking of its own.
    if (other.m_pCollScn != m_pCollScn || other.GetType() != EdgeType)
        return false;
    const auto& e = static_cast<const CEdgeLabel&>(other);
    // The far ends are rebuilt from direction and length and carry rounding, hence the tolerant
    // comparison. Edges match in either direction.
    const P3 a0 = m_p3Start, a1 = m_p3Start + m_p3Direction * m_fLength;
    const P3 b0 = e.m_p3Start, b1 = e.m_p3Start + e.m_p3Direction * e.m_fLength;
    return (SamePoint(a0, b0) && SamePoint(a1, b1)) || (SamePoint(a0, b1) && SamePoint(a1, b0));
}

P3 CVertexLabel::GetModelN(const P3& p) const
{
    const P3 d = p - m_p3Vertex;
    // A point exactly on the vertex has no direction away from it, so a fixed one stands in.
    if (d.LengthSquared() == 0.0f)
        return {0.0f, 1.0f, 0.0f};
    return d / d.Length();
}

bool CVertexLabel::IsSameVertex(const CTouchingObject& other) const
{
    return other.m_pCollScn == m_pCollScn && other.GetType() == VertexType &&
           SamePoint(m_p3Vertex, static_cast<const CVertexLabel&>(other).m_p3Vertex);
}

// ---- other objects ---------------------------------------------------------------------------

Massoria* CObjectLabel::Other() const
{
    return m_pOtherCollObj ? Massoria::GetPhysicalObjectFromCollID(m_pOtherCollObj->m_collisionId) : nullptr;
}

void CObjectLabel::GetNVAV(const P3& p, P3* n, P3* v, P3* av) const
{
    // A partner that is no physical object stands still, like a piece of the scene.
    Massoria* other = Other();
    const P3 c = other ? other->GetPos()->m_Translation : P3();
    // The normal points from the partner's position to the contact, whatever its shape: a partner
    // at the origin touched at (0, 3, 4) gives (0, 0.6, 0.8).
    const P3 d = p - c;
    *n = other && d.LengthSquared() != 0.0f ? d / d.Length() : P3(0.0f, 0.0f, 1.0f);
    // A partner that was pushed in this frame's collision and has not answered yet moves on with
    // the push: re-planning against its old velocity would hand this object its momentum back.
    *v = other ? other->GetVelocityAfterExchange() : P3();
    *av = other ? other->GetAngularVelocity() : P3();
}

float CObjectLabel::GetCollisionMass() const
{
    Massoria* other = Other();
    return other ? other->GetCollisionMass() : 0.0f;
}

float CObjectLabel::GetSqrtElasticity() const
{
    Massoria* other = Other();
    return other ? other->GetSqrtElasticity() : 1.0f;
}

P3 CObjectLabel::TakeMomentum(Massoria* from, const P3& p, int depth)
{
    Massoria* other = Other();
    // The depth limit ends chains of objects pushing each other, which could otherwise run in a
    // circle. At the limit the partner acts like a wall.
    if (!other || depth >= Massoria::MaxPushDepth)
        return -p;
    // If the partner's answer is zero, the result is the same full reversal as from the scene; if
    // it is p, nothing comes back.
    return other->TakeMomentum(from, p, depth + 1) - p;
}
