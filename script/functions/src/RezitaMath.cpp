// Constants, angles, colours, distances and frames. Frames are computed in double precision
// on the engine's coordinate system; a script CoordSystem holds the translation first.
#include "RezitaMath.h"

#include <CoordSystem.h>

#include <cmath>
#include <numbers>

namespace
{
using Frame = _CCoordSystem<double>;
using Point = _Point3<double>;

// Exactly one thirty-second, the inverse of the 32 units that rz_GetOneMeter gives out. Both
// numbers state the same scale and have to change together.
constexpr double MetresPerUnit = 0.03125;

rzInt Truth(bool value)
{
    return value ? 1 : 0;
}

// Elements 0 to 2 are the translation and 3 to 11 the rotation, row by row. Store writes the same
// layout, so a change of order here must be made there as well.
Frame FrameOf(const ScriptCoordSystem& cs)
{
    const float* c = cs.c;
    return Frame(_CMatrix3<double>(c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11]), Point(c[0], c[1], c[2]));
}

// Narrows back to float and overwrites all twelve elements. Element 3 + row * 3 + column means
// that row 1, column 2 lands in c[8].
void Store(const Frame& frame, ScriptCoordSystem* cs)
{
    cs->c[0] = static_cast<float>(frame.m_Translation.x);
    cs->c[1] = static_cast<float>(frame.m_Translation.y);
    cs->c[2] = static_cast<float>(frame.m_Translation.z);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            cs->c[3 + row * 3 + column] = static_cast<float>(frame.m_Rotation.m[row][column]);
}

Point PointOf(const ScriptVector& v)
{
    return Point(v.x, v.y, v.z);
}

// Writes through the caller's pointer, which must not be null, and returns that same pointer. The
// point arrives already computed, so result may be the very vector the point was read from.
ScriptVector* Give(ScriptVector* result, const Point& p)
{
    *result = ScriptVector{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
    return result;
}

double Length(double x, double y, double z)
{
    return std::sqrt(x * x + y * y + z * z);
}

// Expresses a world point in the axes of cs: x to the right, y ahead, z up, as rz_IsRight,
// rz_IsAhead and rz_IsAbove read it. A point equal to the frame's translation comes out as zero.
Point Relative(const ScriptCoordSystem* cs, const ScriptVector* p)
{
    return FrameOf(*cs).InverseTransform(PointOf(*p));
}
} // namespace

extern "C"
{
    float rz_GetPI()
    {
        return static_cast<float>(std::numbers::pi);
    }
    float rz_GetOneMeter()
    {
        return 32.0f;
    }
    // Computed in double and narrowed only at the end; 180 gives pi as a float.
    float rz_DegToRadFloat(float degrees)
    {
        return static_cast<float>(std::numbers::pi * (1.0 / 180.0) * degrees);
    }
    float rz_DegToRadInt(rzInt degrees)
    {
        return static_cast<float>(std::numbers::pi * (1.0 / 180.0) * degrees);
    }
    float rz_Sinus(float radians)
    {
        return static_cast<float>(std::sin(static_cast<double>(radians)));
    }
    float rz_Cosinus(float radians)
    {
        return static_cast<float>(std::cos(static_cast<double>(radians)));
    }
    rzInt rz_MaxInt(rzInt a, rzInt b)
    {
        return a < b ? b : a;
    }
    rzInt rz_MinInt(rzInt a, rzInt b)
    {
        return b < a ? b : a;
    }
    DWORD rz_MaxDword(DWORD a, DWORD b)
    {
        return a < b ? b : a;
    }
    DWORD rz_MinDword(DWORD a, DWORD b)
    {
        return b < a ? b : a;
    }
    // With a NaN on either side the comparison is false and a is returned, so the order of the
    // arguments matters then. rz_MinFloat behaves the same way.
    float rz_MaxFloat(float a, float b)
    {
        return a < b ? b : a;
    }
    float rz_MinFloat(float a, float b)
    {
        return b < a ? b : a;
    }
    // Hands over to rz_ModInt, which alone decides the sign of the result and what a zero divisor
    // does.
    rzInt rz_ModSigned(rzInt a, rzInt b)
    {
        return rz_ModInt(a, b);
    }
    // Only the low five bits of n count, since shifting a 32-bit value by 32 or more is undefined.
    // So 5 gives 32, 31 gives 0x80000000 and 32 wraps round to 1.
    DWORD rz_PowerOfTwo(DWORD n)
    {
        return DWORD{1} << (n & 31);
    }

    // Components are cut to their low eight bits, not clamped: 255, 128, 0 gives 0xFF8000, but a
    // red of 256 becomes 0. The alpha byte stays 0, so rz_GetA of such a colour is 0.
    rzInt rz_GetRGB(rzInt r, rzInt g, rzInt b)
    {
        return static_cast<rzInt>(((static_cast<DWORD>(r) & 0xFF) << 16) | ((static_cast<DWORD>(g) & 0xFF) << 8) |
                                  (static_cast<DWORD>(b) & 0xFF));
    }

    // Each component is read from where GetRGB puts it (0xAARRGGBB).
    rzInt rz_GetR(rzInt colour)
    {
        return static_cast<rzInt>((static_cast<DWORD>(colour) >> 16) & 0xFF);
    }
    rzInt rz_GetG(rzInt colour)
    {
        return static_cast<rzInt>((static_cast<DWORD>(colour) >> 8) & 0xFF);
    }
    rzInt rz_GetB(rzInt colour)
    {
        return static_cast<rzInt>(static_cast<DWORD>(colour) & 0xFF);
    }
    rzInt rz_GetA(rzInt colour)
    {
        return static_cast<rzInt>((static_cast<DWORD>(colour) >> 24) & 0xFF);
    }

    // The answer is in metres: points 64 units apart give 2. The differences are taken in double
    // to lose less between large, nearby coordinates.
    float rz_DistanceVector(const ScriptVector* a, const ScriptVector* b)
    {
        const double dx = double{a->x} - b->x;
        const double dy = double{a->y} - b->y;
        const double dz = double{a->z} - b->z;
        return static_cast<float>(Length(dx, dy, dz) * MetresPerUnit);
    }

    // Stays in the vector's own units, unlike rz_DistanceVector, which scales to metres.
    float rz_LengthVector(const ScriptVector* v)
    {
        return static_cast<float>(Length(v->x, v->y, v->z));
    }

    ScriptVector* rz_GetFront(ScriptVector* result, const ScriptCoordSystem* cs)
    {
        return Give(result, FrameOf(*cs).GetForward());
    }
    ScriptVector* rz_GetRight(ScriptVector* result, const ScriptCoordSystem* cs)
    {
        return Give(result, FrameOf(*cs).GetRight());
    }
    ScriptVector* rz_GetUp(ScriptVector* result, const ScriptCoordSystem* cs)
    {
        return Give(result, FrameOf(*cs).GetUp());
    }
    float rz_GetHeading(const ScriptCoordSystem* cs)
    {
        return static_cast<float>(FrameOf(*cs).GetHeading());
    }
    float rz_GetPitch(const ScriptCoordSystem* cs)
    {
        return static_cast<float>(FrameOf(*cs).GetPitch());
    }
    float rz_GetYaw(const ScriptCoordSystem* cs)
    {
        return static_cast<float>(FrameOf(*cs).GetYaw());
    }

    // Changes cs in place by way of a double frame. The whole rotation is written back, not a
    // single stored angle, because the script structure holds only the matrix.
    void rz_SetHeading(ScriptCoordSystem* cs, float a)
    {
        Frame frame = FrameOf(*cs);
        frame.SetHeading(a);
        Store(frame, cs);
    }

    void rz_SetPitch(ScriptCoordSystem* cs, float a)
    {
        Frame frame = FrameOf(*cs);
        frame.SetPitch(a);
        Store(frame, cs);
    }

    void rz_SetYaw(ScriptCoordSystem* cs, float a)
    {
        Frame frame = FrameOf(*cs);
        frame.SetYaw(a);
        Store(frame, cs);
    }

    ScriptVector* rz_GetRelativePos(ScriptVector* result, const ScriptCoordSystem* cs, const ScriptVector* p)
    {
        return Give(result, Relative(cs, p));
    }

    // Moves along the frame's own axes and keeps its rotation. cs is copied before result is
    // written, so both may point to the same structure.
    ScriptCoordSystem* rz_GetDistantPos(ScriptCoordSystem* result, const ScriptCoordSystem* cs, const ScriptVector* v)
    {
        Frame frame = FrameOf(*cs);
        frame.MoveLocal(PointOf(*v));
        Store(frame, result);
        return result;
    }

    // The comparison is strict: a point level with the origin along this axis is neither ahead nor
    // behind and gives 0. The same holds for rz_IsRight and rz_IsAbove.
    rzInt rz_IsAhead(const ScriptCoordSystem* cs, const ScriptVector* p)
    {
        return Truth(Relative(cs, p).y > 0);
    }
    rzInt rz_IsRight(const ScriptCoordSystem* cs, const ScriptVector* p)
    {
        return Truth(Relative(cs, p).x > 0);
    }
    rzInt rz_IsAbove(const ScriptCoordSystem* cs, const ScriptVector* p)
    {
        return Truth(Relative(cs, p).z > 0);
    }
}

// Has to stand before the include: each REZITA_FUNCTION entry of the list then becomes an alias of
// a name to its body, with result and params dropped.
#define REZITA_FUNCTION(name, body, result, params) REZITA_ALIAS(name, body)
#include "MathExports.def"
