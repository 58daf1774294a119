// The 3x3 rotation matrix of coordinate systems: 9 values row by row; a vector v maps as M*v.
#pragma once

#include "Point3.h"

#include <cmath>

// Class-wide angle constants of the math library.
constexpr double MATH_2PI = 6.283185307179586476925286766559;
constexpr double MATH_PI_2 = 1.5707963267948966192313216916398;

template <typename T> struct _CMatrix3
{
    T m[3][3];

    // The identity: one on the diagonal.
    constexpr _CMatrix3() : _CMatrix3(T(1)) {}
    constexpr explicit _CMatrix3(T diagonal) : m{{diagonal, 0, 0}, {0, diagonal, 0}, {0, 0, diagonal}} {}
    constexpr _CMatrix3(T m00, T m01, T m02, T m10, T m11, T m12, T m20, T m21, T m22)
        : m{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}}
    {
    }

    // From three row vectors.
    constexpr _CMatrix3(const _Point3<T>& row0, const _Point3<T>& row1, const _Point3<T>& row2)
        : m{{row0.x, row0.y, row0.z}, {row1.x, row1.y, row1.z}, {row2.x, row2.y, row2.z}}
    {
    }

    T* operator[](int row) { return m[row]; }
    const T* operator[](int row) const { return m[row]; }

    // M := M * N
    _CMatrix3& operator*=(const _CMatrix3& n) { return *this = *this * n; }
    _CMatrix3 operator*(const _CMatrix3& n) const
    {
        _CMatrix3 r(T(0));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = m[i][0] * n.m[0][j] + m[i][1] * n.m[1][j] + m[i][2] * n.m[2][j];
        return r;
    }
    _Point3<T> operator*(const _Point3<T>& v) const
    {
        return _Point3<T>(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                          m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
    }
    bool operator==(const _CMatrix3& o) const
    {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (m[i][j] != o.m[i][j])
                    return false;
        return true;
    }

    _CMatrix3& Transpose() { return *this = Transposed(); }
    _CMatrix3 Transposed() const
    {
        return _CMatrix3(m[0][0], m[1][0], m[2][0], m[0][1], m[1][1], m[2][1], m[0][2], m[1][2], m[2][2]);
    }
    _Point3<T> Column(int j) const { return _Point3<T>(m[0][j], m[1][j], m[2][j]); }
    void SetColumn(int j, const _Point3<T>& c)
    {
        m[0][j] = c.x;
        m[1][j] = c.y;
        m[2][j] = c.z;
    }

    static _CMatrix3 RotationX(double a)
    {
        const T c = static_cast<T>(std::cos(a)), s = static_cast<T>(std::sin(a));
        return _CMatrix3(1, 0, 0, 0, c, -s, 0, s, c);
    }
    static _CMatrix3 RotationY(double a)
    {
        const T c = static_cast<T>(std::cos(a)), s = static_cast<T>(std::sin(a));
        return _CMatrix3(c, 0, -s, 0, 1, 0, s, 0, c);
    }
    static _CMatrix3 RotationZ(double a)
    {
        const T c = static_cast<T>(std::cos(a)), s = static_cast<T>(std::sin(a));
        return _CMatrix3(c, -s, 0, s, c, 0, 0, 0, 1);
    }

    // The rotation by |v| radians about the axis v/|v|. Built in the frame (u, w, n) with n the
    // axis; the sign convention makes (0, 0, t) give RotationZ(-t), which stored data relies on.
    static _CMatrix3 RotationFromVector(const _Point3<T>& v)
    {
        const T t = static_cast<T>(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
        if (t == T(0))
            return _CMatrix3();
        const _Point3<T> n = v * (T(1) / t);
        _Point3<T> u(1, 0, 0);
        if (!(n.x == T(0) && n.y == T(0)))
            u = _Point3<T>(n.y, -n.x, 0).Normalized();
        const _Point3<T> w = n.Cross(u).Normalized(); // u x n
        const T un[3] = {u.x, u.y, u.z}, wn[3] = {w.x, w.y, w.z}, nn[3] = {n.x, n.y, n.z};
        const T c = static_cast<T>(std::cos(t)), s = static_cast<T>(std::sin(t));
        _CMatrix3 r(T(0));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[j][i] = c * (un[i] * un[j] + wn[i] * wn[j]) + s * (un[i] * wn[j] - wn[i] * un[j]) + nn[i] * nn[j];
        return r;
    }
};

// The rotation by -|r| radians about r/|r| acting on column vectors; see _CMatrix3::RotationFromVector.
template <typename T> _CMatrix3<T> RotationFromVector(const _Point3<T>& r)
{
    return _CMatrix3<T>::RotationFromVector(r);
}

static_assert(sizeof(_CMatrix3<float>) == 36, "a rotation is nine packed floats");
