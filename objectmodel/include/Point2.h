// Two-component points: screen positions in pixels and texture coordinates.
#pragma once

// Small value type whose operators work per component and return a new point, leaving both
// operands unchanged: (3, 4) * 2 gives (6, 8).
template <typename T> struct _Point2
{
    T x;
    T y;

    constexpr _Point2() : x(0), y(0) {}
    constexpr _Point2(T ax, T ay) : x(ax), y(ay) {}

    _Point2 operator+(const _Point2& o) const { return _Point2(x + o.x, y + o.y); }
    _Point2 operator-(const _Point2& o) const { return _Point2(x - o.x, y - o.y); }
    _Point2 operator*(T s) const { return _Point2(x * s, y * s); }
};

// Adding a virtual function or a third member stops the build here.
static_assert(sizeof(_Point2<float>) == 8, "a 2D point is two packed floats");
