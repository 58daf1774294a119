// The device's fixed pipeline on the real OpenGL driver, case by case: depth compare functions
// and depth writes, culling against winding, linear fog, alpha blending, and quads drawn over
// the window of a parallel and of a perspective projection. Expected colours are worked out by
// hand from the states' definitions.
#include "DeviceFixture.h"

#include "RECamera.h"

#include <cmath>

namespace
{
// A 3D vertex with a colour (FVF 0x042).
struct ColourVertex
{
    float x, y, z;
    std::uint32_t diffuse;
};

constexpr std::uint32_t Red = 0xFFFF0000u, Green = 0xFF00FF00u, Blue = 0xFF0000FFu;

class PipelineTest : public DeviceFixture
{
protected:
    // A camera-space rectangle at depth y from (x0, z0) to (x1, z1), facing the eye.
    void Wall(float x0, float z0, float x1, float z1, float y, std::uint32_t diffuse)
    {
        const ColourVertex v[4] = {
            {x0, y, z0, diffuse}, {x0, y, z1, diffuse}, {x1, y, z1, diffuse}, {x1, y, z0, diffuse}};
        dev->DrawPrimitive(1, 0x042, v, 4);
    }
    // The screen quad of the fixture, wound the other way round.
    void ReversedQuad(float x, float y, float w, float h, std::uint32_t diffuse, float z = 0.5f)
    {
        const ScreenVertex v[4] = {{x, y, z, 1, diffuse, 0, 0, 0, 0, 0},
                                   {x, y + h, z, 1, diffuse, 0, 0, 1, 0, 1},
                                   {x + w, y + h, z, 1, diffuse, 0, 1, 1, 1, 1},
                                   {x + w, y, z, 1, diffuse, 0, 1, 0, 1, 0}};
        dev->DrawPrimitive(1, 0x2C4, v, 4);
    }
    void Plain()
    {
        dev->SetTexture(0, -1);
        dev->SetAlphaBlend(false, 1, 0);
        dev->SetCullMode(0);
    }
};
} // namespace

// Depth compare functions 0..7 (never, less, equal, less-equal, greater, not-equal,
// greater-equal, always) of a green quad at z against a red one at 0.5; then a blue quad at
// 0.6 with "less" shows whether the green one wrote its depth.
TEST_F(PipelineTest, DepthCompareFunctionsAndDepthWrites)
{
    struct Case
    {
        std::uint32_t compare;
        bool passes[3]; // at z 0.25, 0.5, 0.75
    };
    const Case cases[] = {{0, {false, false, false}}, {1, {true, false, false}}, {2, {false, true, false}},
                          {3, {true, true, false}},   {4, {false, false, true}}, {5, {true, false, true}},
                          {6, {false, true, true}},   {7, {true, true, true}}};
    const float depths[3] = {0.25f, 0.5f, 0.75f};
    Plain();
    for (const Case& c : cases)
        for (int k = 0; k < 3; ++k)
            for (bool write : {false, true})
            {
                Frame(0, 0, 0);
                dev->SetZBufferState(true, true, 7);
                Quad(20, 20, 40, 40, Red, 0.5f);
                dev->SetZBufferState(true, write, c.compare);
                Quad(20, 20, 40, 40, Green, depths[k]);
                const bool passed = c.passes[k];
                EXPECT_TRUE(Near(Pixel(40, 40), passed ? Rgb{0, 255, 0} : Rgb{255, 0, 0}))
                    << "compare " << c.compare << " at z " << depths[k];
                // The depth now held: the green quad's when it passed and wrote, else 0.5.
                const float held = passed && write ? depths[k] : 0.5f;
                dev->SetZBufferState(true, true, 1);
                Quad(20, 20, 40, 40, Blue, 0.6f);
                const Rgb under = passed ? Rgb{0, 255, 0} : Rgb{255, 0, 0};
                EXPECT_TRUE(Near(Pixel(40, 40), 0.6f < held ? Rgb{0, 0, 255} : under))
                    << "compare " << c.compare << " at z " << depths[k] << (write ? " writing" : " not writing");
            }
    EXPECT_TRUE(Lines().empty()) << Lines().front();
}

// Cull modes 0 (none), 1 (clockwise faces) and 2 (counter-clockwise faces): the fixture's quad
// runs clockwise on the screen (y grows downwards), the reversed one counter-clockwise.
TEST_F(PipelineTest, CullModesAgainstWinding)
{
    struct Case
    {
        std::uint32_t mode;
        bool clockwiseDrawn, counterDrawn;
    };
    const Case cases[] = {{0, true, true}, {1, false, true}, {2, true, false}};
    Plain();
    dev->SetZBufferState(false, false, 7);
    for (const Case& c : cases)
    {
        Frame(0, 0, 0);
        dev->SetCullMode(c.mode);
        Quad(10, 10, 40, 40, Green);
        ReversedQuad(90, 10, 40, 40, Blue);
        EXPECT_TRUE(Near(Pixel(30, 30), c.clockwiseDrawn ? Rgb{0, 255, 0} : Rgb{0, 0, 0})) << "mode " << c.mode;
        EXPECT_TRUE(Near(Pixel(110, 30), c.counterDrawn ? Rgb{0, 0, 255} : Rgb{0, 0, 0})) << "mode " << c.mode;
    }
}

// Linear fog from 20 to 100 units of depth towards blue: a white wall at depth d keeps the
// share (100 - d) / 80 of its colour; nearer than the start it is untouched, beyond the end
// all fog; without fog it stays white.
TEST_F(PipelineTest, LinearFogByDepth)
{
    CRECamera camera;
    camera.SetViewport(0, 0, std::uint32_t(m_width), std::uint32_t(m_height));
    camera.SetPerspective(float(m_height) / float(m_width), 1.5f, 1.0f, 400.0f);
    camera.Update();
    dev->SetViewport(camera);
    dev->SetCameraProjection(camera, 0.0f);
    dev->SetCameraTransform(camera);
    Plain();
    dev->SetZBufferState(false, false, 7);
    const float blue[4] = {0, 0, 1, 1};
    struct Case
    {
        bool fog;
        float depth;
        double share; // of the wall's own colour
    };
    const Case cases[] = {{true, 10, 1.0},   {true, 40, 0.75}, {true, 60, 0.5},
                          {true, 90, 0.125}, {true, 150, 0.0}, {false, 60, 1.0}};
    for (const Case& c : cases)
    {
        Frame(0, 0, 0);
        dev->SetFog(c.fog, blue, 20, 100);
        Wall(-c.depth, -c.depth, c.depth, c.depth, c.depth, 0xFFFFFFFFu);
        const int white = int(std::lround(255 * c.share));
        EXPECT_TRUE(Near(Pixel(80, 60), {white, white, 255}, 4))
            << "depth " << c.depth << (c.fog ? "" : " without fog");
    }
    dev->SetFog(false, blue, 0, 0);
}

// Blending a quad of colour S with alpha a over the cleared colour D = (0.4, 0.2, 0.8), by the
// factor pairs (source, destination): 0 zero, 1 one, 2 source colour, 4 source alpha, 5 one
// minus source alpha, 8 destination colour.
TEST_F(PipelineTest, AlphaBlendFactors)
{
    const double D[3] = {0.4, 0.2, 0.8}, S[3] = {1.0, 0.6, 0.2}, a = 0.5;
    struct Case
    {
        bool enable;
        std::uint32_t source, destination;
        double (*mix)(double s, double d, double a);
    };
    const Case cases[] = {
        {false, 1, 1, [](double s, double, double) { return s; }},
        {true, 1, 0, [](double s, double, double) { return s; }},
        {true, 0, 1, [](double, double d, double) { return d; }},
        {true, 4, 5, [](double s, double d, double a) { return a * s + (1 - a) * d; }},
        {true, 1, 1, [](double s, double d, double) { return std::min(1.0, s + d); }},
        {true, 8, 0, [](double s, double d, double) { return s * d; }},
        {true, 0, 2, [](double s, double d, double) { return s * d; }},
    };
    Plain();
    dev->SetZBufferState(false, false, 7);
    const std::uint32_t colour = std::uint32_t(std::lround(a * 255)) << 24 |
                                 std::uint32_t(std::lround(S[0] * 255)) << 16 |
                                 std::uint32_t(std::lround(S[1] * 255)) << 8 | std::uint32_t(std::lround(S[2] * 255));
    for (const Case& c : cases)
    {
        Frame(float(D[0]), float(D[1]), float(D[2]));
        dev->SetAlphaBlend(c.enable, c.source, c.destination);
        Quad(20, 20, 40, 40, colour);
        const Rgb want{int(std::lround(255 * c.mix(S[0], D[0], a))), int(std::lround(255 * c.mix(S[1], D[1], a))),
                       int(std::lround(255 * c.mix(S[2], D[2], a)))};
        EXPECT_TRUE(Near(Pixel(40, 40), want, 3)) << c.enable << " " << c.source << " " << c.destination;
    }
    dev->SetAlphaBlend(false, 1, 0);
}

// A rectangle that spans a camera's window exactly fills the viewport, for a parallel view
// (near plane 0: the window is the view's width and height) and for a perspective one (the
// window at the near plane, scaled to the rectangle's depth); half the window fills the middle
// half of the viewport.
TEST_F(PipelineTest, AQuadOverTheWindowCoversTheViewport)
{
    for (bool parallel : {true, false})
    {
        CRECamera camera;
        camera.SetViewport(0, 0, std::uint32_t(m_width), std::uint32_t(m_height));
        if (parallel)
        {
            camera.fNear = 0;
            camera.fFar = 100;
            camera.fLeft = -40, camera.fRight = 40, camera.fBottom = -30, camera.fTop = 30;
        }
        else
        {
            camera.SetPerspective(float(m_height) / float(m_width), 1.2f, 2.0f, 100.0f);
        }
        camera.Update();
        dev->SetViewport(camera);
        dev->SetCameraProjection(camera, 0.0f);
        dev->SetCameraTransform(camera);
        Plain();
        dev->SetZBufferState(false, false, 7);
        // The device's record of the projection bounds the same window.
        const CRECamera& record = dev->CameraRecord();
        EXPECT_FLOAT_EQ(record.fRight - record.fLeft, camera.fRight - camera.fLeft) << parallel;
        EXPECT_FLOAT_EQ(record.fTop - record.fBottom, camera.fTop - camera.fBottom) << parallel;
        const float depth = 50, k = parallel ? 1.0f : depth / camera.fNear;
        Frame(0, 0, 0);
        Wall(camera.fLeft * k, camera.fBottom * k, camera.fRight * k, camera.fTop * k, depth, Green);
        for (auto [x, y] : {std::pair{1, 1}, {158, 1}, {1, 118}, {158, 118}, {80, 60}})
            EXPECT_TRUE(Near(Pixel(x, y), {0, 255, 0})) << (parallel ? "parallel " : "perspective ") << x << "," << y;
        Frame(0, 0, 0);
        Wall(camera.fLeft * k / 2, camera.fBottom * k / 2, camera.fRight * k / 2, camera.fTop * k / 2, depth, Green);
        for (auto [x, y, inside] : {std::tuple{42, 32, true},
                                    {117, 87, true},
                                    {37, 60, false},
                                    {122, 60, false},
                                    {80, 27, false},
                                    {80, 92, false}})
            EXPECT_TRUE(Near(Pixel(x, y), inside ? Rgb{0, 255, 0} : Rgb{0, 0, 0}))
                << (parallel ? "parallel " : "perspective ") << x << "," << y;
    }
    EXPECT_TRUE(Lines().empty()) << Lines().front();
}

// A parallel view takes its height from the viewport's aspect, not from the camera's own window:
// with a camera window of 80 by 10 on a 160 by 120 viewport the device's record and the matrix
// it draws with both span 80 by 60, so a rectangle over the record's window fills the viewport
// and one over the camera's own 80 by 10 only a band of 20 rows across the middle.
TEST_F(PipelineTest, AParallelViewTakesItsHeightFromTheViewport)
{
    CRECamera camera;
    camera.SetViewport(0, 0, std::uint32_t(m_width), std::uint32_t(m_height));
    camera.fNear = 0;
    camera.fFar = 100;
    camera.fLeft = -40, camera.fRight = 40, camera.fBottom = -5, camera.fTop = 5;
    camera.Update();
    dev->SetViewport(camera);
    dev->SetCameraProjection(camera, 0.0f);
    dev->SetCameraTransform(camera);
    Plain();
    dev->SetZBufferState(false, false, 7);
    const CRECamera& record = dev->CameraRecord();
    EXPECT_FLOAT_EQ(record.fBottom, -30.0f);
    EXPECT_FLOAT_EQ(record.fTop, 30.0f);
    Frame(0, 0, 0);
    Wall(record.fLeft, record.fBottom, record.fRight, record.fTop, 50, Green);
    for (auto [x, y] : {std::pair{1, 1}, {158, 1}, {1, 118}, {158, 118}, {80, 60}})
        EXPECT_TRUE(Near(Pixel(x, y), {0, 255, 0})) << x << "," << y;
    Frame(0, 0, 0);
    Wall(camera.fLeft, camera.fBottom, camera.fRight, camera.fTop, 50, Green);
    for (auto [x, y, inside] : {std::tuple{1, 60, true},
                                {158, 60, true},
                                {80, 51, true},
                                {80, 68, true},
                                {80, 48, false},
                                {80, 71, false},
                                {80, 5, false}})
        EXPECT_TRUE(Near(Pixel(x, y), inside ? Rgb{0, 255, 0} : Rgb{0, 0, 0})) << x << "," << y;
    EXPECT_TRUE(Lines().empty()) << Lines().front();
}
