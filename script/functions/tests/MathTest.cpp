/*
 * Calls the script library's number, colour, vector and frame functions by name through the
 * fixture and compares what comes back. Plain values run through tables of cases, while functions
 * that yield a vector or a frame write it through a pointer passed as first argument. The frame
 * test builds one turned frame and reuses it, so its later checks depend on the heading set
 * earlier.
 */
#include "RezitaFixture.h"

#include <cmath>
#include <numbers>

namespace
{
struct Frame
{
    // c[0] to c[2] hold the position and c[3] to c[11] the 3x3 rotation, so the identity has its
    // ones at 3, 7 and 11.
    float c[12];
};

const Frame Identity{{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}};
constexpr float Pi = static_cast<float>(std::numbers::pi);

ScriptVector Near(const ScriptVector& v)
{
    // The cosine of a float quarter turn is about -4e-8, not 0. Flushing such residue to zero lets
    // the tests compare components exactly; larger values pass unchanged.
    auto round = [](float f) { return std::fabs(f) < 1e-6f ? 0.0f : f; };
    return {round(v.x), round(v.y), round(v.z)};
}
} // namespace

class RezitaMathTest : public RezitaTest
{
protected:
    ScriptVector VectorOf(const char* name, const Frame& frame)
    {
        // The -9 filler makes a call that leaves the result unwritten fail the comparison.
        ScriptVector result{-9, -9, -9};
        Call(name, {P(&result), P(&frame)});
        return Near(result);
    }
};

TEST_F(RezitaMathTest, NumbersAndColours)
{
    struct Case
    {
        const char* name;
        std::vector<TestArg> args;
        // Results come back as raw DWORD bits, so a negative int is expected as its unsigned cast.
        DWORD expected;
    };
    // Edges held here: the remainder takes the dividend's sign (-7 mod 3 is -1), an int exponent
    // of 32 wraps round to 2^0, and colour parts keep their low eight bits, so 0x1FF, -1 and 0x100
    // become FF, FF and 00.
    const Case cases[] = {
        {"Max_int_int", {I(5), I(5)}, 5},
        {"Max_int_int", {I(-3), I(2)}, 2},
        {"Min_int_int", {I(1), I(-1)}, static_cast<DWORD>(-1)},
        {"Max_DWORD_DWORD", {I(1), I(0xFFFFFFFF)}, 0xFFFFFFFF},
        {"Min_DWORD_DWORD", {I(1), I(0xFFFFFFFF)}, 1},
        {"Mod_int_int", {I(-7), I(3)}, static_cast<DWORD>(-1)},
        {"GetPowerOfTwo_int", {I(3)}, 8},
        {"GetPowerOfTwo_int", {I(32)}, 1},
        {"GetPowerOfTwo_DWORD", {I(31)}, 0x80000000},
        {"GetRGB_int_int_int", {I(1), I(2), I(3)}, 0x10203},
        {"GetRGB_int_int_int", {I(0x1FF), I(-1), I(0x100)}, 0xFFFF00},
        {"GetR", {I(0x80102030)}, 0x10},
        {"GetG", {I(0x80102030)}, 0x20},
        {"GetB", {I(0x80102030)}, 0x30},
        {"GetA", {I(0x80102030)}, 0x80},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call(c.name, c.args), c.expected) << c.name;
    EXPECT_TRUE(Logged().empty());

    // A zero divisor gives 0 and one log entry, so the check for an empty log has to come before
    // this call.
    EXPECT_EQ(Call("Mod_int_int", {I(7), I(0)}), 0u);
    EXPECT_EQ(Logged(), std::vector<std::string>{"2 Rezita: SCO 'unknown': Modulo by zero!"});
}

TEST_F(RezitaMathTest, ConstantsAnglesAndDistances)
{
    const ScriptVector origin{0, 0, 0};
    const ScriptVector metre{32, 0, 0};
    const ScriptVector diagonal{3, 4, 12};
    const Frame here{{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}};
    // Distances come out in metres of 32 units, lengths in raw units: 64 units along y is 2.0, but
    // the vector (32, 0, 0) has length 32. The zero rotation here shows that only positions count.
    const Frame there{{0, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    struct Case
    {
        const char* name;
        std::vector<TestArg> args;
        float expected;
    };
    const Case cases[] = {
        {"GetPI", {}, Pi},
        {"GetOneMeter", {}, 32.0f},
        {"DegToRad_int", {I(180)}, Pi},
        {"DegToRad_float", {F(90)}, Pi / 2},
        {"Sinus_float", {F(Pi / 2)}, 1.0f},
        {"Cosinus_float", {F(0)}, 1.0f},
        {"Max_float_float", {F(-1.5f), F(0.25f)}, 0.25f},
        {"Min_float_float", {F(-1.5f), F(0.25f)}, -1.5f},
        {"GetDistance_Vector_Vector", {P(&origin), P(&metre)}, 1.0f},
        {"GetDistance_Vector_Vector", {P(&metre), P(&origin)}, 1.0f},
        {"GetDistance_CoordSystem_CoordSystem", {P(&here), P(&there)}, 2.0f},
        {"GetLength_Vector", {P(&metre)}, 32.0f},
        {"GetLength_Vector", {P(&diagonal)}, 13.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CallFloat(c.name, c.args), c.expected) << c.name;
}

TEST_F(RezitaMathTest, AxesAndSidesOfAFrame)
{
    const auto same = [](const ScriptVector& a, const ScriptVector& b)
    { return a.x == b.x && a.y == b.y && a.z == b.z; };
    EXPECT_TRUE(same(VectorOf("GetFront_CoordSystem", Identity), {0, 1, 0}));
    EXPECT_TRUE(same(VectorOf("GetRight_CoordSystem", Identity), {1, 0, 0}));
    EXPECT_TRUE(same(VectorOf("GetUp_CoordSystem", Identity), {0, 0, 1}));
    for (const char* name : {"GetHeading_CoordSystem", "GetPitch_CoordSystem", "GetYaw_CoordSystem"})
        EXPECT_EQ(CallFloat(name, {P(&Identity)}), 0.0f) << name;

    // A frame at (10, 0, 0) turned to face +x.
    Frame turned = Identity;
    turned.c[0] = 10;
    // Setting the heading replaces the rotation and must leave the position alone. A positive
    // heading turns front from +y towards +x, which takes right to -y.
    Call("SetHeading_CoordSystem_float", {P(&turned), F(Pi / 2)});
    EXPECT_EQ(turned.c[0], 10.0f);
    EXPECT_TRUE(same(VectorOf("GetFront_CoordSystem", turned), {1, 0, 0}));
    EXPECT_TRUE(same(VectorOf("GetRight_CoordSystem", turned), {0, -1, 0}));

    Frame moved{};
    const ScriptVector step{0, 1, 0};
    // The step is in the frame's own axes: one unit to the front of a frame facing +x moves x from
    // 10 to 11. The rotation is carried over unchanged.
    Call("GetDistantPos_CoordSystem_Vector", {P(&moved), P(&turned), P(&step)});
    EXPECT_FLOAT_EQ(moved.c[0], 11.0f);
    EXPECT_NEAR(moved.c[1], 0.0f, 1e-6f);
    for (int n = 3; n < 12; ++n)
        EXPECT_EQ(moved.c[n], turned.c[n]) << n;

    struct Case
    {
        const char* name;
        const Frame* frame;
        ScriptVector point;
        DWORD expected;
    };
    // The tests are strict, so a point at the frame's own position is not ahead. For the turned
    // frame, (10, -3, 0) is offset by (0, -3, 0), which lies 3 units along its right axis.
    const Case cases[] = {
        {"IsAhead_CoordSystem_Vector", &Identity, {0, 5, 0}, 1},
        {"IsAhead_CoordSystem_Vector", &Identity, {0, 0, 0}, 0},
        {"IsRight_CoordSystem_Vector", &Identity, {1, 0, 0}, 1},
        {"IsAbove_CoordSystem_Vector", &Identity, {0, 0, -1}, 0},
        {"IsAhead_CoordSystem_Vector", &turned, {12, 0, 0}, 1},
        {"IsAhead_CoordSystem_Vector", &turned, {8, 0, 0}, 0},
        {"IsRight_CoordSystem_Vector", &turned, {10, -3, 0}, 1},
        {"IsAbove_CoordSystem_Vector", &turned, {10, 0, 1}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call(c.name, {P(c.frame), P(&c.point)}), c.expected) << c.name;

    ScriptVector local{};
    // Less the position this is (0, -3, 2): 3 to the right, 0 to the front and 2 up.
    const ScriptVector world{10, -3, 2};
    Call("GetRelativePos_CoordSystem_Vector", {P(&local), P(&turned), P(&world)});
    EXPECT_TRUE(same(Near(local), {3, 0, 2}));
}

TEST_F(RezitaMathTest, HeadingPitchAndYawRoundTrip)
{
    struct Case
    {
        const char* set;
        const char* get;
    };
    const Case cases[] = {
        {"SetHeading_CoordSystem_float", "GetHeading_CoordSystem"},
        {"SetPitch_CoordSystem_float", "GetPitch_CoordSystem"},
        {"SetYaw_CoordSystem_float", "GetYaw_CoordSystem"},
    };
    for (const Case& c : cases)
        for (const float angle : {-3.0f, -1.2f, -0.3f, 0.0f, 0.7f, 1.4f, 3.0f})
        {
            // Heading in the whole circle; pitch and yaw within their quarter turns.
            if (std::strcmp(c.set, "SetHeading_CoordSystem_float") != 0 && std::fabs(angle) >= Pi / 2)
                continue;
            // Each angle starts from a fresh identity, so an error cannot carry over to the next.
            Frame frame = Identity;
            Call(c.set, {P(&frame), F(angle)});
            EXPECT_NEAR(CallFloat(c.get, {P(&frame)}), angle, 1e-5f) << c.set << " " << angle;
            // A second turn to the same angle changes nothing.
            Call(c.set, {P(&frame), F(angle)});
            EXPECT_NEAR(CallFloat(c.get, {P(&frame)}), angle, 1e-5f) << c.set << " " << angle;
        }

    // Pitch and heading combine: each keeps its own value.
    Frame frame = Identity;
    // Heading is set first, so this catches a pitch setter that rebuilds the rotation without it.
    Call("SetHeading_CoordSystem_float", {P(&frame), F(1.0f)});
    Call("SetPitch_CoordSystem_float", {P(&frame), F(0.5f)});
    EXPECT_NEAR(CallFloat("GetHeading_CoordSystem", {P(&frame)}), 1.0f, 1e-5f);
    EXPECT_NEAR(CallFloat("GetPitch_CoordSystem", {P(&frame)}), 0.5f, 1e-5f);
}
