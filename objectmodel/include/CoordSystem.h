// A rigid coordinate system: rotation (9 floats, row by row) followed by translation (3 floats).
// The 12-float layout is what stored positions hold, so it must not change.
#pragma once

#include "Matrix3.h"
#include "Point3.h"

#include <cmath>

template <typename T> struct _CCoordSystem
{
    _CMatrix3<T> m_Rotation;
    _Point3<T> m_Translation;

    // Identity rotation, translation 0.
    constexpr _CCoordSystem() = default;
    constexpr _CCoordSystem(const _CMatrix3<T>& rotation, const _Point3<T>& translation)
        : m_Rotation(rotation), m_Translation(translation)
    {
    }
    // From a 3x4 matrix: each row holds three rotation entries, then one translation component.
    explicit _CCoordSystem(const T (*rows)[4])
        : m_Rotation(rows[0][0], rows[0][1], rows[0][2], rows[1][0], rows[1][1], rows[1][2], rows[2][0], rows[2][1],
                     rows[2][2]),
          m_Translation(rows[0][3], rows[1][3], rows[2][3])
    {
    }

    // Local to world: R*p + T.
    _Point3<T> Transform(const _Point3<T>& p) const { return m_Rotation * p + m_Translation; }
    // World to local: R^T * (p - T).
    _Point3<T> InverseTransform(const _Point3<T>& p) const { return m_Rotation.Transposed() * (p - m_Translation); }

    void Translate(const _Point3<T>& v) { m_Translation += v; }
    // Moves along the local axes.
    void MoveLocal(const _Point3<T>& v) { m_Translation += m_Rotation * v; }
    void RotateZ(double a) { m_Rotation = _CMatrix3<T>::RotationZ(a) * m_Rotation; }

    _Point3<T> GetRight() const { return m_Rotation.Column(0); }
    _Point3<T> GetForward() const { return m_Rotation.Column(1); }
    _Point3<T> GetUp() const { return m_Rotation.Column(2); }

    double GetHeading() const
    {
        const _Point3<T> d = GetForward();
        return std::atan2(static_cast<double>(d.x), static_cast<double>(d.y));
    }
    double GetPitch() const { return Elevation(GetForward()); }
    double GetYaw() const { return Elevation(GetRight()); }

    // The heading turns about the world's z axis from the left; pitch and yaw turn about the
    // object's own axes from the right.
    void SetHeading(double a) { m_Rotation = _CMatrix3<T>::RotationZ(GetHeading() - a) * m_Rotation; }
    void SetPitch(double a) { m_Rotation = m_Rotation * _CMatrix3<T>::RotationX(a - GetPitch()); }
    void SetYaw(double a) { m_Rotation = m_Rotation * _CMatrix3<T>::RotationY(a - GetYaw()); }

    // Columns X = forward x up, Y = forward, Z = up; the caller passes orthonormal vectors.
    void SetLookAt(const _Point3<T>& position, const _Point3<T>& up, const _Point3<T>& forward)
    {
        m_Translation = position;
        m_Rotation.SetColumn(0, up.Cross(forward));
        m_Rotation.SetColumn(1, forward);
        m_Rotation.SetColumn(2, up);
    }

    // This system becomes b combined with the inverse of a, so that (this after a) gives b.
    void MakeRelative(const _CCoordSystem& a, const _CCoordSystem& b)
    {
        m_Rotation = b.m_Rotation * a.m_Rotation.Transposed();
        m_Translation = b.m_Translation - m_Rotation * a.m_Translation;
    }

    // Composition: (A * B)(p) = A(B(p)).
    _CCoordSystem operator*(const _CCoordSystem& b) const
    {
        return _CCoordSystem(m_Rotation * b.m_Rotation, m_Rotation * b.m_Translation + m_Translation);
    }
    _CCoordSystem Inverse() const
    {
        const _CMatrix3<T> rt = m_Rotation.Transposed();
        return _CCoordSystem(rt, -(rt * m_Translation));
    }

private:
    static double Elevation(const _Point3<T>& d)
    {
        return std::atan2(static_cast<double>(d.z), std::sqrt(static_cast<double>(d.x * d.x + d.y * d.y)));
    }
};

static_assert(sizeof(_CCoordSystem<float>) == 48, "a coordinate system is twelve packed floats");

// The first three rows of a matrix of four columns times (x, y, z, w).
template <typename T> _Point3<T> MultiplyRows3x4(const T (*rows)[4], const T (&v)[4])
{
    return _Point3<T>(rows[0][0] * v[0] + rows[0][1] * v[1] + rows[0][2] * v[2] + rows[0][3] * v[3],
                      rows[1][0] * v[0] + rows[1][1] * v[1] + rows[1][2] * v[2] + rows[1][3] * v[3],
                      rows[2][0] * v[0] + rows[2][1] * v[1] + rows[2][2] * v[2] + rows[2][3] * v[3]);
}
