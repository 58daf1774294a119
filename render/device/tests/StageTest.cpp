/*
 * Each test draws a small quad through the device's texture stages or its blend unit, reads one
 * pixel back and compares it with a formula worked out in doubles. StageFixture supplies
 * one-colour textures and a black frame with depth testing off, so the pixel depends on the stage
 * and blend states alone. Those states stay on the device from one draw to the next: a test binds
 * its textures first, then starts a frame, sets what varies and draws.
 */
#include "DeviceFixture.h"

#include <algorithm>
#include <cmath>

namespace
{
// Together with kDiffuse this reaches both ends of the range: operation 5 gives red 153 + 128 =
// 281, held at 255, and operation 9 gives green 77 - 102, held at 0.
constexpr Rgb kTexel{153, 77, 204}; // alpha 128
constexpr Rgb kDiffuse{128, 102, 51};

double U(int c)
{
    return c / 255.0;
}
// Clamps before rounding, as an 8-bit target does, so formulas may leave 0..1 freely.
int To8(double v)
{
    return int(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

struct OpCase
{
    std::uint32_t operation;
    // Works on one channel: t is the texel, d the vertex colour and ta the texel's alpha, all in
    // 0..1.
    double (*formula)(double t, double d, double ta);
};

// Operation 7 on green, for example: 2 * (77 + 102 - 127.5) = 103. Operation 10 on red: 153 *
// 128/255 + 128 * 127/255 = 140.5, rounded up to 141.
const OpCase kOps[] = {
    {2, [](double t, double, double) { return t; }},
    {3, [](double t, double d, double) { return t * d; }},
    {4, [](double t, double d, double) { return 2 * t * d; }},
    {5, [](double t, double d, double) { return t + d; }},
    {6, [](double t, double d, double) { return t + d - 0.5; }},
    {7, [](double t, double d, double) { return 2 * (t + d - 0.5); }},
    {8, [](double t, double d, double) { return t + d - t * d; }},
    {9, [](double t, double d, double) { return t - d; }},
    {10, [](double t, double d, double ta) { return t * ta + d * (1 - ta); }},
};

// Channels are not masked, so each must lie in 0..255 or it spills into its neighbour.
std::uint32_t Argb(int a, const Rgb& c)
{
    return std::uint32_t(a) << 24 | std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | std::uint32_t(c.b);
}

class StageFixture : public DeviceFixture
{
protected:
    // The name must be new within a test, since the device answers a known name with the texture
    // it already has. The hint asks for a format with alpha, which operation 10 reads.
    int Texture(const char* name, std::uint32_t argb)
    {
        CREPixelFormat hint(PF_A8R8G8B8);
        std::vector<std::uint32_t> store;
        return dev->CreateTexture(name, Image(store, 4, 4, argb), false, &hint);
    }
    void Prepare()
    {
        Frame(0, 0, 0);
        dev->SetZBufferState(false, false, 7);
    }
};
} // namespace

TEST_F(StageFixture, EachStageOperationGivesItsFormula)
{
    const int tex = Texture("texel", Argb(128, kTexel));
    ASSERT_GE(tex, 0);
    dev->SetTexture(0, tex);
    for (const OpCase& c : kOps)
    {
        Prepare();
        dev->SetStageOperation(0, c.operation);
        // The vertex alpha of 255 differs from the texel's 128: blending by the wrong one in
        // operation 10 would give red 153 instead of 141.
        Quad(0, 0, 16, 16, Argb(255, kDiffuse));
        const double ta = 128 / 255.0;
        const Rgb want{To8(c.formula(U(kTexel.r), U(kDiffuse.r), ta)), To8(c.formula(U(kTexel.g), U(kDiffuse.g), ta)),
                       To8(c.formula(U(kTexel.b), U(kDiffuse.b), ta))};
        // Operation 7 doubles its sum and with it any rounding error, hence the wider tolerance.
        EXPECT_TRUE(Near(Pixel(8, 8), want, c.operation == 7 ? 2 : 1)) << "operation " << c.operation;
    }
    // Off and pass-through draw the vertex colour alone in a single draw.
    for (std::uint32_t off : {0u, 1u})
    {
        // The texture is still bound here, so the plain vertex colour shows that the operation
        // alone switches it off.
        Prepare();
        dev->SetStageOperation(0, off);
        Quad(0, 0, 16, 16, Argb(255, kDiffuse));
        EXPECT_TRUE(Near(Pixel(8, 8), kDiffuse)) << "operation " << off;
    }
}

TEST_F(StageFixture, TwoStagesCombineInOnePassOrInAnExtraPass)
{
    const int a = Texture("a", Argb(255, {200, 100, 50}));
    const int b = Texture("b", Argb(255, {128, 255, 64}));
    dev->SetTexture(0, a);
    dev->SetStageOperation(0, 2);
    dev->SetTexture(1, b);
    dev->SetStageOperation(1, 3);
    EXPECT_EQ(dev->UsedStages(), 2u);
    // Stage 0 takes the texel of a, stage 1 multiplies it by b: 200 * 128 / 255 = 100, 100 * 255 /
    // 255 = 100 and 50 * 64 / 255 = 13. White vertices add nothing of their own.
    const Rgb product{To8(200 / 255.0 * 128 / 255.0), 100, To8(50 / 255.0 * 64 / 255.0)};

    Prepare();
    Quad(0, 0, 16, 16, 0xFFFFFFFF);
    EXPECT_TRUE(Near(Pixel(8, 8), product));

    // One texture unit: the draw takes stage 0 only, the mesh draw adds stage 1 by blending.
    dev->LimitStages(1);
    EXPECT_EQ(dev->UsedStagesMT(), 1u);
    Prepare();
    Quad(0, 0, 16, 16, 0xFFFFFFFF);
    EXPECT_TRUE(Near(Pixel(8, 8), {200, 100, 50}));

    Prepare();
    const ScreenVertex quad[4] = {{0, 0, 0.5f, 1, ~0u, 0, 0, 0, 0, 0},
                                  {16, 0, 0.5f, 1, ~0u, 0, 1, 0, 1, 0},
                                  {16, 16, 0.5f, 1, ~0u, 0, 1, 1, 1, 1},
                                  {0, 16, 0.5f, 1, ~0u, 0, 0, 1, 0, 1}};
    const tagREMesh meshes[2] = {{0, 4}, {0, 4}};
    const bool flags[2] = {true, false};
    dev->DrawMeshes(1, 0x2C4, quad, meshes, flags, 2);
    // Multiplying by b twice would leave red at 50, so this also checks that the extra pass is
    // applied once.
    EXPECT_TRUE(Near(Pixel(8, 8), product));
    EXPECT_TRUE(Lines().empty()) << Lines().front();
}

TEST_F(StageFixture, EachBlendFactorGivesItsFormula)
{
    const Rgb back{51, 153, 255};
    const Rgb source{204, 102, 51};
    const double as = 153 / 255.0, ad = 1.0; // the back buffer has no alpha of its own
    struct Factor
    {
        double (*f)(double s, double d, double as, double ad);
    };
    // The index is the factor's number as passed to SetAlphaBlend, so the order must not change.
    const Factor factors[11] = {
        {[](double, double, double, double) { return 0.0; }},
        {[](double, double, double, double) { return 1.0; }},
        {[](double s, double, double, double) { return s; }},
        {[](double s, double, double, double) { return 1 - s; }},
        {[](double, double, double a, double) { return a; }},
        {[](double, double, double a, double) { return 1 - a; }},
        {[](double, double, double, double a) { return a; }},
        {[](double, double, double, double a) { return 1 - a; }},
        {[](double, double d, double, double) { return d; }},
        {[](double, double d, double, double) { return 1 - d; }},
        {[](double, double, double a, double ad) { return std::min(a, 1 - ad); }},
    };
    // Every factor once as source and once as destination.
    const std::pair<std::uint32_t, std::uint32_t> pairs[] = {{1, 0}, {0, 1}, {4, 5}, {5, 4}, {2, 3}, {3, 2},
                                                             {8, 9}, {9, 8}, {6, 7}, {7, 6}, {10, 1}};
    for (auto [src, dst] : pairs)
    {
        const float clear[4] = {back.r / 255.0f, back.g / 255.0f, back.b / 255.0f, 1};
        dev->Clear(RECLEAR_TARGET, clear, 1);
        dev->SetZBufferState(false, false, 7);
        dev->SetAlphaBlend(true, src, dst);
        Quad(0, 0, 8, 8, Argb(153, source));
        auto channel = [&](int s, int d)
        {
            const double sv = U(s), dv = U(d);
            // For the pair 4, 5 on red: 204 * 0.6 + 51 * 0.4 = 142.8, so 143.
            return To8(sv * factors[src].f(sv, dv, as, ad) + dv * factors[dst].f(sv, dv, as, ad));
        };
        const Rgb want{channel(source.r, back.r), channel(source.g, back.g), channel(source.b, back.b)};
        EXPECT_TRUE(Near(Pixel(4, 4), want)) << src << "," << dst;
    }
}

TEST_F(StageFixture, UnbindingAStageCutsTheStagesInUse)
{
    const int a = Texture("a", 0xFFFFFFFF);
    for (std::uint32_t s = 0; s < 4; ++s)
    {
        dev->SetTexture(s, a);
        dev->SetStageOperation(s, 3);
    }
    EXPECT_EQ(dev->UsedStages(), 4u);
    dev->SetTexture(2, -1);
    // Unbinding also resets the stage's operation to 0. Stage 3 keeps its texture and operation,
    // yet the count drops to 2 because it ends at the gap.
    EXPECT_EQ(dev->Stage(2).uiOperation, 0u);
    EXPECT_EQ(dev->UsedStages(), 2u);
    // Stages after the first unused one never count.
    dev->SetStageOperation(0, 0);
    dev->SetStageOperation(1, 3);
    EXPECT_EQ(dev->UsedStages(), 0u);
    // A texture destroyed while bound leaves no surface behind in the stage.
    dev->SetStageOperation(0, 2);
    // The texture is still bound to stages 0, 1 and 3 at this point. Operation 2 would show only
    // the texel, but with no surface left the quad must come out in its vertex colour.
    dev->ReleaseTexture(a);
    EXPECT_EQ(dev->Stage(0).pTexture, nullptr);
    Prepare();
    Quad(0, 0, 8, 8, 0xFF102030);
    EXPECT_TRUE(Near(Pixel(4, 4), {0x10, 0x20, 0x30}));
}
