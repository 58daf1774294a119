// Drawing an animated textured object through the render utility into the recording device: the
// level of detail by the eye's distance, the model-to-world placement, the culling sides, the
// coloured layout and the double-sided pass.
#include "AnimObjectPlayer.h"
#include "Tessaro.h"

#include <FakeDescriptor.h>
#include <FakeRts.h>
#include <ISCO_Camera.h>
#include <MemFileManager.h>
#include <Pixelwerk.h>
#include <RecordingDevice.h>
#include <TanmWriter.h>

#include <gtest/gtest.h>

namespace
{
using tanmwriter::Writer;

// Serves files from memory, so Load can hand the object a model built in the test.
class FileRts : public FakeRts
{
public:
    aktenhof_test::MemFileManager files;
    IAktenhof* GetFileManager() override { return &files; }
};

// Keeps the culling mode each draw went out with.
class CullingDevice : public CRecordingDevice
{
public:
    void DrawIndexedPrimitive(std::uint32_t type, std::uint32_t fvf, const void* vertices, std::uint32_t vertexCount,
                              const std::uint16_t* indices, std::uint32_t indexCount) override
    {
        // Noted at the moment of the draw, since the state left after a double-sided part shows
        // only its last pass. With both lists cleared together, culls[i] belongs to draws[i].
        culls.push_back(states.cull);
        CRecordingDevice::DrawIndexedPrimitive(type, fvf, vertices, vertexCount, indices, indexCount);
    }
    std::vector<std::uint32_t> culls;
};

// An eye the level of detail is chosen from.
class Eye : public RtsObject, public ISCO_Camera
{
public:
    explicit Eye(const CGUID& id) : RtsObject(id, CGUID(), nullptr) {}
    bool QueryInterface(DWORD id, void** out) override
    {
        // Render casts the void pointer straight back to ISCO_Camera, so the pointer handed out
        // has to be that base's address and not the start of the Eye, which has two bases.
        if (id != ID_ISCO_Camera)
            return RtsObject::QueryInterface(id, out);
        *out = static_cast<ISCO_Camera*>(this);
        return true;
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    // Nothing to give back: the eye is a member of the fixture and lives as long as the test.
    void ReleaseInterface() override {}
    void Render() override {}
    void SetFov(float) override {}
    float GetFov() const override { return 1; }
    void SetClippingPlanes(float, float) override {}
    float GetNearPlane() const override { return 1; }
    float GetFarPlane() const override { return 100; }
    _Point3<float> GetDirectionFromScreen(int, int) const override { return {}; }
    CRECamera GetRECamera() const override { return CRECamera(); }
    // The one value Render takes from the eye; EyeAt sets it.
    _CCoordSystem<float> GetLastRenderPos() override { return at; }
    void LookAt(tagVector) override {}
    _CCoordSystem<float> at;
};

tanmwriter::Cell Quad(std::uint32_t endTime)
{
    tanmwriter::Cell c;
    c.endTime = endTime;
    // A square of side 2 in the plane z = 0, its vertices numbered around the edge. The corners
    // below split it along the diagonal into triangles 0-1-2 and 0-2-3.
    c.positions = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0};
    c.step[0] = c.step[1] = c.step[2] = 4.0f / 1023.0f;
    c.normals = {37, 37, 37, 37};
    c.topology.corners = {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {0, 0, 0}, {2, 1, 1}, {3, 0, 1}};
    // Each entry is the end of a triangle's three corners: 3 for corners 0 to 2, 6 for corners 3
    // to 5.
    c.topology.entries = {3, 6};
    c.topology.surfaceStarts = {0};
    c.textureLists = {{{1, 0, 0, "skin"}}};
    return c;
}

// Two levels of detail: both triangles up to 1 m (32 units), one triangle up to 4 m.
std::vector<std::uint8_t> File(bool lods, std::uint8_t mirrored = 0, char cellType = '2')
{
    // Builds a model with a base mesh under Normal and one phase, Stand, whose single cell ends at
    // 100. The levels of detail are optional, and a cell type from 'c' on switches the topology to
    // the grouped form.
    Writer w(104);
    w.BeginContainer('1', "anim");
    w.AddBmp("skin", 2, 2, 0xFF0000);
    w.BeginContainer('1', "Normal");
    w.AddCell(Quad(1));
    if (lods)
    {
        tanmwriter::Lod near;
        near.entryCount = 2;
        near.topology.entries = {3, 6};
        near.topology.corners = Quad(1).topology.corners;
        near.topology.surfaceStarts = {0};
        near.switchDistance = 1.0;
        near.textureListName = "skin";
        w.AddLod(near);
        tanmwriter::Lod far = near;
        // Everything else is copied from the near level; cutting it to three corners makes the
        // vertex count of a draw tell which level was chosen.
        far.entryCount = 1;
        far.topology.entries = {3};
        far.topology.corners.resize(3);
        far.switchDistance = 4.0;
        w.AddLod(far);
    }
    w.BeginPhase("Stand", 0, 0, mirrored);
    tanmwriter::Cell cell = Quad(100);
    cell.type = cellType;
    if (cellType >= 'c')
    {
        // Grouped form: the first triangle one-sided, the second double-sided.
        cell.topology.surfaceStarts.clear();
        // A group's range is its first entry, the entry after its last, and the double-sided flag:
        // entry 0 is one-sided, entry 1 double-sided.
        cell.topology.groups = {{{0, 1, 0}, {1, 2, 1}}};
    }
    w.AddCell(cell);
    w.End();
    w.End();
    w.End();
    return w.Finish();
}

// Holds a runtime, a device, an eye and at most one object. A test loads a file, calls Render and
// reads what the device recorded. The object is declared after the runtime, device and descriptor
// it works with, so it is destroyed before them.
class TessaroDraw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rts.SetAsRuntime();
        device.OpenForTest(64, 64);
        ::RE = &device;
        rts.Add(&eye, "eye");
        // Render draws nothing for an inactive object, so the tests start from an active one.
        descriptor.active = 1;
    }
    void TearDown() override
    {
        rts.Remove(eye.GetHandle());
        ::RE = nullptr;
    }
    // Builds a new object from the file and moves its player on by 20, inside the first cell's
    // time. The new object replaces the one before, so a reference from an earlier call is dead
    // after the next.
    Tessaro& Load(const std::vector<std::uint8_t>& file)
    {
        rts.files.Add("Dog.anp", file);
        object = std::make_unique<Tessaro>(CGUID(Guid(9)), CGUID(CLSID_Tessaro), &descriptor);
        EXPECT_TRUE(object->SetFileName("Dog.anp")) << rts.messages.size();
        EXPECT_NE(object->GetPlayer(), nullptr);
        object->GetPlayer()->Advance(20);
        return *object;
    }
    static _GUID Guid(unsigned n)
    {
        _GUID g{};
        g.Data1 = n;
        return g;
    }
    // Moves the eye along x alone, so its distance from an object near the origin is close to x.
    void EyeAt(float x)
    {
        eye.at.m_Translation = _Point3<float>(x, 0, 0);
        rts.SetCamera(eye.GetHandle());
    }
    FileRts rts;
    CullingDevice device;
    FakeDescriptor descriptor;
    Eye eye{CGUID(Guid(5))};
    std::unique_ptr<Tessaro> object;
    CRECamera camera;
};
} // namespace

TEST_F(TessaroDraw, LevelOfDetailBySquaredDistance)
{
    Tessaro& dog = Load(File(true));
    // The origin sits within a few units of the object; the levels switch at 32 and 128 units.
    struct Case
    {
        float eye;
        std::uint32_t corners;
        bool far;
    };
    // The distances keep clear of 32 and 128 because the object's origin is a few units off zero.
    // At 140 and 1000 the eye is past the last limit: the one-triangle level is still drawn, but
    // the far flag is false.
    const Case cases[] = {{0, 6, false},  {25, 6, false},  {40, 3, true},
                          {120, 3, true}, {140, 3, false}, {1000, 3, false}};
    for (const Case& c : cases)
    {
        EyeAt(c.eye);
        device.draws.clear();
        dog.Render(camera);
        ASSERT_EQ(device.draws.size(), 1u) << c.eye;
        EXPECT_EQ(device.draws[0].vertexCount, c.corners) << c.eye;
        EXPECT_EQ(dog.GetPlayer()->m_pModel->m_bFarLOD, c.far) << c.eye;
    }
    // Without a camera the cell's own topology is drawn.
    rts.SetCamera(Handle());
    device.draws.clear();
    dog.Render(camera);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].vertexCount, 6u);
}

TEST_F(TessaroDraw, ModelAxesTurnIntoTheObjectsAndOnlyAnActiveObjectDraws)
{
    Tessaro& dog = Load(File(false));
    _CCoordSystem<float> pose;
    pose.m_Translation = _Point3<float>(100, 200, 300);
    dog.SetPos(pose);
    // With the object's own offset at zero, only the shift that Render derives from the cells is
    // left in the matrix.
    dog.SetOffsetObjectCoordsystem(_Point3<float>(0, 0, 0));
    dog.Render(camera);
    ASSERT_EQ(device.draws.size(), 1u);
    const CREMatrix& m = device.draws[0].world.matrix;
    // Model x stays x, model y (up) becomes world z, model z becomes world -y.
    EXPECT_NEAR(m.m[0], 1, 1e-5f);
    // The matrix is stored by rows with the translation in the fourth column: m[9] is row z,
    // column y, and m[6] is row y, column z.
    EXPECT_NEAR(m.m[9], 1, 1e-5f);
    EXPECT_NEAR(m.m[6], -1, 1e-5f);
    // The model's offset goes through the same axes: its height (model y) lifts along world z,
    // stays near the object's place.
    EXPECT_NEAR(m.m[3], 100 - 2.0f, 0.01f);
    // A shift of -2 along model z comes out as +2 along world y, because that axis is reversed.
    EXPECT_NEAR(m.m[7], 200 + 2.0f, 0.01f);
    const float r = dog.GetPlayer()->GetRadius();
    // The square's lowest y is 0, so the height is the radius alone, taken downwards.
    EXPECT_NEAR(m.m[11], 300 - r, 0.01f);

    descriptor.active = 0;
    device.draws.clear();
    dog.Render(camera);
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(TessaroDraw, CullingSideByCameraAndMirroredPhase)
{
    struct Case
    {
        bool cameraClockwise;
        std::uint8_t mirrored;
        std::uint32_t cull;
    };
    // The two flags act as an exclusive or: the side is 1 when exactly one of them reverses the
    // default, counting a counter-clockwise camera as no reversal, and 2 otherwise.
    const Case cases[] = {{true, 0, 1}, {true, 1, 2}, {false, 0, 2}, {false, 1, 1}};
    for (const Case& c : cases)
    {
        // The mirrored flag belongs to the phase in the file, so each case needs a freshly loaded
        // object.
        Tessaro& dog = Load(File(false, c.mirrored));
        camera.bCullClockwise = c.cameraClockwise;
        device.culls.clear();
        dog.Render(camera);
        ASSERT_EQ(device.culls.size(), 1u);
        EXPECT_EQ(device.culls[0], c.cull) << c.cameraClockwise << " " << int(c.mirrored);
    }
}

TEST_F(TessaroDraw, LitObjectDrawsOpaqueModelColourElseLitNormals)
{
    Tessaro& dog = Load(File(false));
    dog.Render(camera);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].fvf, 0x112u);
    bool lit = true;
    // Half-transparent red: the check for 0xFFFF0000 below shows that the vertices get full alpha
    // whatever the colour's own alpha is.
    DWORD colour = 0x80FF0000;
    ASSERT_TRUE(dog.SetLitObject(&lit));
    ASSERT_TRUE(dog.SetColor(&colour));
    device.draws.clear();
    dog.Render(camera);
    ASSERT_EQ(device.draws.size(), 1u);
    const auto& d = device.draws[0];
    EXPECT_EQ(d.fvf, 0x1C2u);
    // Repeats the renderer's 28-byte coloured layout, which is private to its source file; the two
    // have to change together.
    struct Coloured
    {
        float x, y, z;
        std::uint32_t diffuse, specular;
        float u, v;
    };
    for (std::uint32_t i = 0; i < d.vertexCount; ++i)
        EXPECT_EQ(d.Vertex<Coloured>(i).diffuse, 0xFFFF0000u) << i;
    // The skin texture, loaded through the render utility, is bound for the group.
    EXPECT_GE(d.textures[0], 0);
}

TEST_F(TessaroDraw, DoubleSidedSurfacesGoTwiceBackThenFront)
{
    Tessaro& dog = Load(File(false, 0, 'c'));
    dog.Render(camera);
    ASSERT_EQ(device.draws.size(), 3u);
    // The one-sided triangle goes out with the normal side 1. The double-sided one follows with 2
    // for its back faces and 1 for its front faces.
    EXPECT_EQ(device.culls, (std::vector<std::uint32_t>{1, 2, 1}));
    EXPECT_EQ(device.draws[0].vertexCount, 3u);
    EXPECT_EQ(device.draws[1].vertexCount, 3u);
    // The second pass draws the same corners again, not the one-sided ones.
    EXPECT_EQ(device.draws[1].vertices, device.draws[2].vertices);
    EXPECT_NE(device.draws[0].vertices, device.draws[1].vertices);
    // The last pass of a double-sided part ends on the normal side, so what is drawn next does not
    // inherit the reversed one.
    EXPECT_EQ(device.states.cull, 1u);
}

TEST_F(TessaroDraw, CellsThatShareTheBaseMeshsTrianglesDrawWithItsTextures)
{
    Writer w(104);
    w.BeginContainer('1', "anim");
    w.AddBmp("skin", 2, 2, 0xFF0000);
    w.BeginContainer('1', "Normal");
    w.AddCell(Quad(1));
    w.BeginPhase("Stand", 0, 0);
    for (std::uint32_t end : {100u, 200u})
    {
        tanmwriter::Cell pose = Quad(end);
        // Neither pose brings triangles of its own, so the six corners and the skin expected below
        // can only come from the base mesh cell.
        pose.hasTopology = false;
        w.AddCell(pose);
    }
    Tessaro& dog = Load(w.Finish());
    dog.Render(camera);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].vertexCount, 6u);
    EXPECT_GE(device.draws[0].textures[0], 0) << "the base mesh's skin is bound";
    for (const std::string& m : rts.messages)
        EXPECT_EQ(m.find("Konnte Textur"), std::string::npos) << m;
}

TEST_F(TessaroDraw, AGroupOfMoreCornersThanTheBuffersHoldDrawsEachTriangleOnceAndWhole)
{
    // 6000 triangles over the quad's four vertices: 18000 corners, 16383 (5461 triangles) in a
    // pass and the other 1617 in the next. Double-sided, each part goes back faces first.
    for (const bool doubleSided : {false, true})
    {
        SCOPED_TRACE(doubleSided);
        tanmwriter::Cell big = Quad(1);
        big.type = 'c';
        big.topology.corners.clear();
        big.topology.entries.clear();
        for (std::uint16_t t = 0; t < 6000; ++t)
        {
            // Even triangles use vertices 0, 1, 2 and odd ones 0, 2, 3, so neighbours differ while
            // no index passes the quad's four vertices.
            const std::uint16_t v = t % 2;
            big.topology.corners.push_back({0, 0, 0});
            big.topology.corners.push_back({std::uint16_t(1 + v), 1, 0});
            big.topology.corners.push_back({std::uint16_t(2 + v), 1, 1});
            // The last entry is 3 * 5999 + 3 = 18000, which still fits 16 bits.
            big.topology.entries.push_back(std::uint16_t(3 * t + 3));
        }
        big.topology.surfaceStarts.clear();
        // A single range over all 6000 entries, so the split can come only from the full buffers
        // and not from a change of range or group.
        big.topology.groups = {{{0, 6000, std::uint8_t(doubleSided)}}};
        Writer w(104);
        w.BeginContainer('1', "anim");
        w.AddBmp("skin", 2, 2, 0xFF0000);
        w.BeginContainer('1', "Normal");
        w.BeginPhase("Stand", 0, 0);
        w.AddCell(big);
        device.draws.clear();
        device.culls.clear();
        Tessaro& dog = Load(w.Finish());
        dog.Render(camera);
        std::vector<std::uint32_t> counts;
        for (const auto& d : device.draws)
            counts.push_back(d.vertexCount);
        if (doubleSided)
        {
            // Each filling is drawn twice before the next is gathered. The second holds 6000 -
            // 5461 = 539 triangles, or 1617 corners.
            EXPECT_EQ(counts, (std::vector<std::uint32_t>{16383, 16383, 1617, 1617}));
            EXPECT_EQ(device.culls, (std::vector<std::uint32_t>{2, 1, 2, 1}));
        }
        else
            EXPECT_EQ(counts, (std::vector<std::uint32_t>{16383, 1617}));
        // The second pass begins with the triangle after the last of the first.
        struct Lit
        {
            float x, y, z, nx, ny, nz, u, v;
        };
        ASSERT_FALSE(device.draws.empty());
        // The last draw holds the second filling in both cases. A first corner has u = 0, so a u
        // of 1 at position 1 rules out a filling that starts on a triangle's third corner.
        const auto& last = device.draws.back();
        // Triangle 5461 is odd: its second corner is vertex 2 at (2, 2) in model units.
        EXPECT_FLOAT_EQ(last.Vertex<Lit>(1).u, 1.0f);
        EXPECT_EQ(device.states.cull, 1u);
    }
}
