// The reaction that the contacts take from a force, shared among the planes that bear it as
// normal forces (absolute values): one plane bears all of it, two or three planes the components
// of the reaction along their normals, more planes shares weighted by the reaction along each
// normal. Nearly parallel or coplanar normals share equally.
#pragma once

#include <Point3.h>

#include <cmath>
#include <cstddef>
#include <vector>

template <class Plane> void ShareReaction(const _Point3<float>& r, std::vector<Plane>& planes)
{
    using P3 = _Point3<float>;
    const float rLength = r.Length();
    const std::size_t k = planes.size();
    if (k == 1)
        planes[0].m_fNormalForce = rLength;
    else if (k == 2)
    {
        const P3& n1 = planes[0].m_p3Normal;
        const P3& n2 = planes[1].m_p3Normal;
        const float s = n2.Cross(n1).LengthSquared();
        const float d = n1.Dot(n2);
        if (s < 1e-8f)
            planes[0].m_fNormalForce = planes[1].m_fNormalForce = rLength * 0.5f;
        else
        {
            planes[0].m_fNormalForce = std::fabs(r.Dot(n1 - n2 * d)) / s;
            planes[1].m_fNormalForce = std::fabs(r.Dot(n2 - n1 * d)) / s;
        }
    }
    else if (k == 3)
    {
        const P3& n1 = planes[0].m_p3Normal;
        const P3& n2 = planes[1].m_p3Normal;
        const P3& n3 = planes[2].m_p3Normal;
        const float det = n3.Dot(n2.Cross(n1));
        if (std::fabs(det) < 1e-8f)
            for (Plane& plane : planes)
                plane.m_fNormalForce = rLength / 3.0f;
        else
        {
            planes[0].m_fNormalForce = std::fabs(r.Dot(n3.Cross(n2)) / det);
            planes[1].m_fNormalForce = std::fabs(r.Dot(n1.Cross(n3)) / det);
            planes[2].m_fNormalForce = std::fabs(r.Dot(n2.Cross(n1)) / det);
        }
    }
    else if (k > 3)
    {
        float total = 0.0f;
        for (const Plane& plane : planes)
            total += std::fabs(r.Dot(plane.m_p3Normal));
        for (Plane& plane : planes)
            plane.m_fNormalForce =
                total != 0.0f ? std::fabs(r.Dot(plane.m_p3Normal)) * rLength / total : rLength / static_cast<float>(k);
    }
}
