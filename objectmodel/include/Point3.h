// Three-component vectors: the math template every library shares, and its plain record twin.
#pragma once

#include <cmath>

// A point or direction in engine units. The world's vertical axis is Z; an object's local Y axis
// is its forward direction. No virtual table: arrays of points are copied as plain words.
template <typename T> struct _Point3
{
    T x;
    T y;
    T z;

    constexpr _Point3() : x(0), y(0), z(0) {}
    constexpr _Point3(T ax, T ay, T az) : x(ax), y(ay), z(az) {}

    // Equal within 1e-6 per component, bounds inclusive; a NaN difference is never equal.
    bool operator==(const _Point3& o) const { return Near(x - o.x) && Near(y - o.y) && Near(z - o.z); }
    bool operator!=(const _Point3& o) const { return !(*this == o); }

    // Note the order: the result is other x this, which callers throughout the engine rely on.
    _Point3 Cross(const _Point3& o) const { return _Point3(o.y * z - o.z * y, o.z * x - o.x * z, o.x * y - o.y * x); }
    T Dot(const _Point3& o) const { return x * o.x + y * o.y + z * o.z; }
    T LengthSquared() const { return Dot(*this); }
    T Length() const { return static_cast<T>(std::sqrt(LengthSquared())); }
    // Scales to unit length; a zero vector stays zero rather than turning into NaNs.
    _Point3& Normalize()
    {
        const T len = Length();
        if (len != T(0))
            *this = *this * (T(1) / len);
        return *this;
    }
    _Point3 Normalized() const { return _Point3(*this).Normalize(); }

    _Point3 operator+(const _Point3& o) const { return _Point3(x + o.x, y + o.y, z + o.z); }
    _Point3 operator-(const _Point3& o) const { return _Point3(x - o.x, y - o.y, z - o.z); }
    _Point3 operator-() const { return _Point3(-x, -y, -z); }
    _Point3 operator*(T s) const { return _Point3(x * s, y * s, z * s); }
    _Point3 operator/(T s) const { return _Point3(x / s, y / s, z / s); }
    _Point3& operator+=(const _Point3& o) { return *this = *this + o; }
    _Point3& operator-=(const _Point3& o) { return *this = *this - o; }
    _Point3& operator*=(T s) { return *this = *this * s; }
    _Point3& operator/=(T s) { return *this = *this / s; }

private:
    static bool Near(T d) { return d >= T(-1e-6) && d <= T(1e-6); }
};

template <typename T> _Point3<T> operator*(int s, const _Point3<T>& p)
{
    return _Point3<T>(static_cast<T>(s * p.x), static_cast<T>(s * p.y), static_cast<T>(s * p.z));
}
template <typename T> _Point3<T> operator*(float s, const _Point3<T>& p)
{
    return _Point3<T>(static_cast<T>(s * p.x), static_cast<T>(s * p.y), static_cast<T>(s * p.z));
}
template <typename T> _Point3<T> operator*(double s, const _Point3<T>& p)
{
    return _Point3<T>(static_cast<T>(s * p.x), static_cast<T>(s * p.y), static_cast<T>(s * p.z));
}

static_assert(sizeof(_Point3<float>) == 12, "a point is three packed floats");

// The plain record form of a vector, as it travels in attribute buffers and stored arrays.
struct tagVector
{
    float x;
    float y;
    float z;
};
static_assert(sizeof(tagVector) == 12, "tagVector is three packed floats");

inline _Point3<float> ToPoint(const tagVector& v)
{
    return _Point3<float>(v.x, v.y, v.z);
}
inline tagVector ToVector(const _Point3<float>& p)
{
    return tagVector{p.x, p.y, p.z};
}
