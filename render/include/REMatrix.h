// The render engine's 4 x 4 matrix: row-major, acting on column vectors, the translation in the
// fourth column (elements 3, 7 and 11).
#pragma once

#include "CoordSystem.h"
#include "Point3.h"

struct CREMatrix
{
    float m[16];

    CREMatrix() { SetScale(1.0f, 1.0f, 1.0f); }
    explicit CREMatrix(const _CCoordSystem<float>& cs)
    {
        const auto& r = cs.m_Rotation.m;
        const auto& t = cs.m_Translation;
        Set(r[0][0], r[0][1], r[0][2], t.x, r[1][0], r[1][1], r[1][2], t.y, r[2][0], r[2][1], r[2][2], t.z, 0, 0, 0, 1);
    }

    void SetScale(float sx, float sy, float sz) { Set(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1); }

    void Set(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8, float m9,
             float m10, float m11, float m12, float m13, float m14, float m15)
    {
        const float v[16] = {m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15};
        for (int i = 0; i < 16; ++i)
            m[i] = v[i];
    }

    // Transposed rotation and the negated, rotated translation: exact for rotations and
    // translations only; scale and shear are not inverted.
    void SetRigidInverse(const CREMatrix& a)
    {
        const float* s = a.m;
        const float tx = s[3], ty = s[7], tz = s[11];
        Set(s[0], s[4], s[8], -(tx * s[0] + ty * s[4] + tz * s[8]),   //
            s[1], s[5], s[9], -(tx * s[1] + ty * s[5] + tz * s[9]),   //
            s[2], s[6], s[10], -(tx * s[2] + ty * s[6] + tz * s[10]), //
            0, 0, 0, 1);
    }

    static CREMatrix Product(const CREMatrix& a, const CREMatrix& b)
    {
        CREMatrix r;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                r.m[4 * row + col] = a.m[4 * row] * b.m[col] + a.m[4 * row + 1] * b.m[4 + col] +
                                     a.m[4 * row + 2] * b.m[8 + col] + a.m[4 * row + 3] * b.m[12 + col];
        return r;
    }

    // this = this x b (b applied first).
    CREMatrix& operator*=(const CREMatrix& b) { return *this = Product(*this, b); }
    CREMatrix operator*(const CREMatrix& b) const { return Product(*this, b); }
    // this = a x this.
    CREMatrix& PreMultiply(const CREMatrix& a) { return *this = Product(a, *this); }

    // M . (p, 1), rows 0 to 2.
    _Point3<float> TransformPoint(const _Point3<float>& p) const
    {
        return _Point3<float>(m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                              m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]);
    }

    // The transpose applied to (v, 1), columns 0 to 2; with the inverse of a rigid transform this
    // carries normals and directions.
    _Point3<float> TransformByTranspose(const _Point3<float>& v) const
    {
        return _Point3<float>(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12],
                              m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13],
                              m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14]);
    }
};
static_assert(sizeof(CREMatrix) == 64, "a matrix is 16 floats");
