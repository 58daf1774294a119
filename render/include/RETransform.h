// A transform together with its inverse, kept in step by every operation.
#pragma once

#include "REMatrix.h"

struct CRETransform
{
    CREMatrix matrix;
    CREMatrix inverse;

    CRETransform() = default;
    explicit CRETransform(const CREMatrix& a) : matrix(a) { inverse.SetRigidInverse(a); }
    explicit CRETransform(const _CCoordSystem<float>& cs) : matrix(cs) { inverse.SetRigidInverse(matrix); }

    // A camera at origin looking along yAxis with zAxis up: the frame's columns are
    // x = yAxis x zAxis, yAxis, zAxis and origin; the frame is the inverse.
    void SetViewFromFrame(const _Point3<float>& origin, const _Point3<float>& yAxis, const _Point3<float>& zAxis)
    {
        const _Point3<float> x(yAxis.y * zAxis.z - yAxis.z * zAxis.y, yAxis.z * zAxis.x - yAxis.x * zAxis.z,
                               yAxis.x * zAxis.y - yAxis.y * zAxis.x);
        inverse.Set(x.x, yAxis.x, zAxis.x, origin.x, x.y, yAxis.y, zAxis.y, origin.y, x.z, yAxis.z, zAxis.z, origin.z,
                    0, 0, 0, 1);
        matrix.SetRigidInverse(inverse);
    }

    CRETransform& operator*=(const CRETransform& t)
    {
        matrix *= t.matrix;
        inverse.PreMultiply(t.inverse);
        return *this;
    }
};
static_assert(sizeof(CRETransform) == 128, "a transform is 32 floats");
