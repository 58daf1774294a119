// The render animation: what it derives from its animation record (textures, batches, the
// transparent list, the local sphere), the textures it loads for the scheduler, what it hands the
// render device when it draws with its control pose, its stored record and its factory.
#include "KamvisTestSupport.h"

#include "ImageFixtures.h"
#include "MemoryStorage.h"
#include "RecordingDevice.h"
#include "SCOIGfxRenderAnim.h"

#include <Pixelwerk.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using Batch = SCOIGfxRenderAnim::tagBatch;

// Keeps cull changes and draws in one list so that a test can check how they interleave. Both
// overrides log first and then forward to the recording device, so its draws and states still hold
// the same calls.
class CullLog : public CRecordingDevice
{
public:
    std::vector<std::string> log;
    void SetCullMode(std::uint32_t m) override
    {
        log.push_back("cull " + std::to_string(m));
        CRecordingDevice::SetCullMode(m);
    }
    void DrawPrimitive(std::uint32_t type, std::uint32_t fvf, const void* v, std::uint32_t n) override
    {
        log.push_back("draw");
        CRecordingDevice::DrawPrimitive(type, fvf, v, n);
    }
};

// A level whose only geometry is one animation "Piece": one quad per shader reference, side by
// side along x, quad k with texture k % textures and, where lightmaps is set, the lightmap after
// the surface textures.
igp::Level PieceLevel(const std::vector<std::int32_t>& shaders, std::uint32_t textures = 2, bool lightmaps = true)
{
    igp::Level l;
    for (std::uint32_t t = 0; t < textures; ++t)
        l.textures.push_back({"t" + std::to_string(t) + ".bmp", 1, 0, 0, 0, 0, ""});
    // The count stops before the lightmap, which therefore gets the index equal to textures: with
    // two surface textures they are 0 and 1 and lm.bmp is 2.
    l.surfaceTextureCount = textures;
    l.textures.push_back({"lm.bmp", 1, 1, 1, 0, 0, ""});
    for (std::size_t k = 0; k < shaders.size(); ++k)
    {
        const float x = float(2 * k);
        igp::Polygon p;
        // Taken before the four corners are pushed, so it is the index of the quad's own first
        // corner: 0 for quad 0, 4 for quad 1.
        p.firstVertex = std::uint32_t(l.vertices.size());
        p.vertexCount = 4;
        p.texture = std::int32_t(k % textures);
        // With lightmaps off the index is 0, a texture quad 0 already uses, so the list of
        // textures gains no entry from it.
        p.lightmap = lightmaps ? std::int32_t(textures) : 0;
        p.shader = shaders[k];
        for (const auto& c : {std::array<float, 2>{x, 0}, {x + 2, 0}, {x + 2, 4}, {x, 4}})
            l.vertices.push_back(igp::Vertex{c[0], 3, c[1], 0xFFFFFFFFu, 0, 0, 0, 0, 0});
        l.polygons.push_back(p);
        // List entry k names polygon k, so a position in the animation's slice and a polygon
        // number are the same here.
        l.polygonList.push_back(std::uint32_t(k));
    }
    // The static part starts where the animation's entries and vertices end, so it is empty and
    // the whole level belongs to the animation.
    l.firstStaticPolygonListEntry = std::uint32_t(shaders.size());
    l.firstStaticVertex = std::uint32_t(l.vertices.size());
    igp::Animation a;
    a.name = "Piece";
    a.polygonCount = std::uint32_t(shaders.size());
    a.boundsMin[0] = 0, a.boundsMin[1] = 0, a.boundsMin[2] = 0;
    // The box is fixed at (0, 0, 0) to (2, 4, 4) however many quads there are; three quads reach x
    // 6. A sphere checked against it must come from the stored bounds, not from the vertices.
    a.boundsMax[0] = 2, a.boundsMax[1] = 4, a.boundsMax[2] = 4;
    l.animations.push_back(a);
    return l;
}

class RenderAnimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The runtime and the device have to stand before a test binds a level: the scene finds
        // its file through the first and textures are made on the second. The bitmaps cover t0 to
        // t4 because the largest level here has five surface textures.
        rts.SetAsRuntime();
        device.OpenForTest(64, 64);
        RE = &device;
        fixtures::CBmpSpec bmp;
        bmp.width = 2;
        bmp.height = 2;
        bmp.value = [](std::uint32_t, std::uint32_t) { return 0x00336699u; };
        for (const char* name : {"t0.bmp", "t1.bmp", "t2.bmp", "t3.bmp", "t4.bmp", "lm.bmp"})
            rts.files.Add(name, fixtures::WriteBmp(bmp));
        rts.Add(&anim, "kelCtrlPiece");
    }
    // Runs before the members are destroyed, so RE no longer points at the device when the object
    // and the scene go.
    void TearDown() override { RE = nullptr; }
    // Writes the level to a file, reads it back through the scene and binds animation 0. A failed
    // assertion leaves this helper but not the calling test. A test that binds again destroys the
    // scene first, since the file name and the scene are reused.
    void Bind(const igp::Level& level)
    {
        rts.files.Add("piece.igp", igp::Write(level));
        ASSERT_TRUE(scene.Create("piece.igp")) << (rts.messages.empty() ? "" : rts.messages.back());
        anim.SetIndoorScene(&scene, 0);
    }
    int LiveTextures()
    {
        int live = 0;
        // A texture counts when the scene holds a handle for it and the device still knows that
        // handle; a handle of -1 means not loaded.
        for (const CTextureInfoExt& t : scene.textures)
            live += t.handle != -1 && device.Texture(t.handle) != nullptr;
        return live;
    }

    // Members are destroyed in reverse order: the object goes before the scene it is bound to, and
    // both before the device and the runtime.
    IndoorRts rts;
    CullLog device;
    CIndoorScene scene;
    SCOIGfxRenderAnim anim{CGUID::Create(), CLSID_SCOIGfxRenderAnim, nullptr};
};

TEST_F(RenderAnimTest, RunsOfPassesBecomeBatchesAndTransparentPolygonsEntries)
{
    // Shader references -1, -2, -3 are the default, alpha-blend and alpha-mask passes 0, 1, 2.
    struct Case
    {
        std::vector<std::int32_t> shaders;
        std::vector<Batch> batches;
        std::vector<std::uint32_t> transparent; // positions in the slice
    };
    // A batch is first position, count and pass. Passes 0 0 2 0 give three batches, as the 2
    // splits the zeros. In the second case the blended quad at position 1 becomes an entry and
    // also ends the run, so positions 0 and 2 are not joined although their pass is the same.
    const Case cases[] = {
        {{-1, -1, -3, -1}, {{0, 2, 0}, {2, 1, 2}, {3, 1, 0}}, {}},
        {{-1, -2, -1}, {{0, 1, 0}, {2, 1, 0}}, {1}},
        {{-2, -2}, {}, {0, 1}},
        {{-3}, {{0, 1, 2}}, {}},
    };
    for (const Case& c : cases)
    {
        // One scene and one object serve every case, so batches or entries left over from the case
        // before would show up in the counts below.
        scene.Destroy();
        Bind(PieceLevel(c.shaders));
        // The four cases have 4, 3, 2 and 1 polygons, so the number alone tells which one failed.
        const std::string what = "case of " + std::to_string(c.shaders.size()) + " polygons";
        ASSERT_EQ(anim.Batches().size(), c.batches.size()) << what;
        for (std::size_t i = 0; i < c.batches.size(); ++i)
        {
            EXPECT_EQ(anim.Batches()[i].first, c.batches[i].first) << what;
            EXPECT_EQ(anim.Batches()[i].count, c.batches[i].count) << what;
            EXPECT_EQ(anim.Batches()[i].shader, c.batches[i].shader) << what;
        }
        ASSERT_EQ(anim.TransparentEntries().size(), c.transparent.size()) << what;
        for (std::size_t i = 0; i < c.transparent.size(); ++i)
        {
            const auto& e = anim.TransparentEntries()[i];
            EXPECT_EQ(e.position, c.transparent[i]) << what;
            EXPECT_EQ(e.shader, 1u) << what;
            // The quad at position k spans x 2k..2k+2 and z 0..4 at y 3.
            EXPECT_FLOAT_EQ(e.x, float(2 * e.position + 1)) << what;
            EXPECT_FLOAT_EQ(e.y, 3.0f) << what;
            EXPECT_FLOAT_EQ(e.z, 2.0f) << what;
        }
        EXPECT_EQ(anim.IsTransparent(), !c.transparent.empty()) << what;
    }
}

TEST_F(RenderAnimTest, TexturesAreListedOnceInFirstUseOrderAndTheSphereIsTheBoxs)
{
    igp::Level l = PieceLevel({-1, -1, -1});
    l.polygons[0].texture = 1;
    l.polygons[1].texture = 0;
    l.polygons[2].texture = -1; // no texture
    l.polygons[2].layerCount = 1;
    l.layers.push_back(igp::Layer{2, 0});
    Bind(l);
    // Polygon 0 brings 1 and its lightmap 2, polygon 1 brings 0 and the same lightmap. Polygon 2
    // has no surface texture, and its lightmap and its layer both name 2 again, so nothing is
    // added.
    EXPECT_EQ(anim.Textures(), (std::vector<std::uint32_t>{1, 2, 0}));
    // Ten per texture still to load, with three in the list.
    EXPECT_FLOAT_EQ(anim.NeededTime(), 30.0f);
    EXPECT_EQ(anim.LocalCentre(), (_Point3<float>{1, 2, 2}));
    // Half the box's diagonal: the half extents are 1, 2 and 2, and the root of 1 + 4 + 4 is 3.
    EXPECT_FLOAT_EQ(anim.Radius(), 3.0f);

    // Without a control the sphere is the unit sphere at the origin.
    _Point3<float> centre{9, 9, 9};
    // The starting centre and radius differ from the expected ones, so a call that wrote nothing
    // would fail.
    float radius = 0;
    anim.GetBSphere(&centre, &radius);
    EXPECT_EQ(centre, (_Point3<float>{0, 0, 0}));
    EXPECT_FLOAT_EQ(radius, 1.0f);
    // With one, the local centre is carried by the control's pose.
    FakeCtrlAnim ctrl;
    // A turn about z and a shift along x both leave z alone, which is why z is compared with a
    // plain 2 below. The radius stays 3 because the pose does not scale.
    ctrl.frame = _CCoordSystem<float>(_CMatrix3<float>::RotationZ(M_PI / 2), {5, 0, 0});
    anim.SetCtrlAnim(&ctrl);
    anim.GetBSphere(&centre, &radius);
    const _Point3<float> expected = ctrl.frame.Transform({1, 2, 2});
    EXPECT_NEAR(centre.x, expected.x, 1e-5f);
    EXPECT_NEAR(centre.y, expected.y, 1e-5f);
    EXPECT_NEAR(centre.z, 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(radius, 3.0f);
    _Point3<float> lo, hi;
    // Unlike the sphere, the box does not follow the record or the control: it is the cube from -1
    // to 1 even with both set.
    anim.GetBBox(&lo, &hi);
    EXPECT_EQ(lo, (_Point3<float>{-1, -1, -1}));
    EXPECT_EQ(hi, (_Point3<float>{1, 1, 1}));
}

TEST_F(RenderAnimTest, LoadsTheShareOfTheTexturesLeftThatTheSchedulerAsksFor)
{
    Bind(PieceLevel({-1, -1, -1, -1, -1}, 5, false));
    ASSERT_EQ(anim.Textures().size(), 5u);
    struct Step
    {
        float fraction;
        // The total after the step, not what the step added. The steps build on one another, so
        // their order matters.
        std::uint32_t loaded;
    };
    // 1 of 5, then half of the 4 left, then none for a negative share, then all for more than 1.
    for (const Step& s : {Step{0.2f, 1}, Step{0.5f, 3}, Step{-1.0f, 3}, Step{3.0f, 5}})
    {
        anim.LoadData(s.fraction);
        EXPECT_EQ(anim.LoadedTextures(), s.loaded) << s.fraction;
        EXPECT_EQ(LiveTextures(), int(s.loaded)) << s.fraction;
        // The time falls with the textures left: 40 after the first step, 20 after the second and
        // third, 0 at the end.
        EXPECT_FLOAT_EQ(anim.NeededTime(), float(5 - s.loaded) * 10.0f) << s.fraction;
    }
    anim.UnloadData();
    EXPECT_EQ(anim.LoadedTextures(), 0u);
    EXPECT_EQ(LiveTextures(), 0);

    // Works after the textures were unloaded, so opening files ahead does not depend on loaded
    // textures. Releasing them leaves the level file, which the scene keeps open.
    anim.PrepareFiles(7);
    EXPECT_EQ(rts.files.LastPriority(), 7);
    EXPECT_EQ(rts.files.OpenFiles(), 6) << "the level file and the five textures";
    anim.ReleaseFiles();
    EXPECT_EQ(rts.files.OpenFiles(), 1);
}

TEST_F(RenderAnimTest, DrawsItsBatchesWithTheControlPoseAppendedToTheCamera)
{
    Bind(PieceLevel({-1, -1, -3}));
    FakeCtrlAnim ctrl;
    ctrl.frame = _CCoordSystem<float>(_CMatrix3<float>::RotationZ(M_PI / 2), {5, -2, 1});
    anim.SetCtrlAnim(&ctrl);
    CRECamera camera;
    // The camera is shifted and the pose is turned and shifted, so multiplying them in the wrong
    // order would give a different translation and fail the comparison below.
    camera.SetTransform(CRETransform(_CCoordSystem<float>(_CMatrix3<float>(), {0, 10, 0})));

    anim.Render(camera);
    EXPECT_EQ(anim.LoadedTextures(), 3u) << "drawing loads what the scheduler left";
    EXPECT_EQ(LiveTextures(), 3);
    // One cull change serves both batches, {0, 2} with pass 0 and {2, 1} with pass 2. Three draws
    // follow, one for each polygon rather than one for each batch.
    EXPECT_EQ(device.log, (std::vector<std::string>{"cull 1", "draw", "draw", "draw"}));
    ASSERT_EQ(device.draws.size(), 3u);
    // Every draw sees camera x pose as its world transform.
    CRETransform expected = camera.modelView;
    expected *= CRETransform(ctrl.frame);
    for (const auto& draw : device.draws)
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(draw.world.matrix.m[i], expected.matrix.m[i], 1e-5f) << i;
    EXPECT_EQ(device.states.cull, 1u);

    // The opposite winding order culls the other way.
    device.log.clear();
    camera.bCullClockwise = false;
    anim.Render(camera);
    EXPECT_EQ(device.log.front(), "cull 2");
    // Nothing transparent: nothing drawn in the transparent pass.
    device.log.clear();
    anim.RenderTransparent(camera);
    // The log also takes cull changes, so an empty one shows that the cull mode was not touched
    // either.
    EXPECT_TRUE(device.log.empty());
}

TEST_F(RenderAnimTest, TransparentPolygonsDrawBackFacesFirst)
{
    Bind(PieceLevel({-2, -1, -2}));
    anim.LoadData(1.0f);
    CRECamera camera;
    anim.RenderTransparent(camera);
    // The two blended quads are drawn together under one cull mode and then again under the other,
    // which makes four draws. The opaque quad between them is not part of this pass.
    EXPECT_EQ(device.log, (std::vector<std::string>{"cull 2", "draw", "draw", "cull 1", "draw", "draw"}));
    ASSERT_EQ(device.draws.size(), 4u);
    // Without a control the geometry stands where the level put it: the camera's own transform.
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(device.draws[0].world.matrix.m[i], camera.modelView.matrix.m[i]);
    device.log.clear();
    camera.bCullClockwise = false;
    anim.RenderTransparent(camera);
    EXPECT_EQ(device.log.front(), "cull 1");
    // Entry 3 is the second cull change, after the first one and its two draws.
    EXPECT_EQ(device.log[3], "cull 2");
}

TEST_F(RenderAnimTest, AnUnloadedOrReloadedSceneIsNotDrawnFrom)
{
    Bind(PieceLevel({-1}));
    anim.LoadData(1.0f);
    // The scene object lives on but its contents are gone while the animation is still bound to
    // it. Rendering, loading and opening files must each notice this by themselves, before the
    // test asks for the bound scene.
    scene.Destroy();
    CRECamera camera;
    anim.Render(camera);
    anim.LoadData(1.0f);
    anim.PrepareFiles(1);
    EXPECT_TRUE(device.log.empty());
    EXPECT_EQ(anim.BoundScene(), nullptr);
    // A binding outside the scene's records leaves the object unbound.
    Bind(PieceLevel({-1}));
    // The level has one animation, so index 1 is just past the end. The batches built by the bind
    // above must go as well.
    anim.SetIndoorScene(&scene, 1);
    EXPECT_EQ(anim.BoundScene(), nullptr);
    EXPECT_TRUE(anim.Batches().empty());
    anim.SetIndoorScene(nullptr, 0);
    EXPECT_TRUE(anim.Textures().empty());
}

TEST_F(RenderAnimTest, StoredRecordIsTheVersionThenTheBaseRecord)
{
    anim.SetPos(_CCoordSystem<float>(_CMatrix3<float>(), {1, 2, 3}));
    MemoryStorage out;
    out.Open("", 0);
    ASSERT_EQ(anim.Serialize(&out), 1);
    ASSERT_GE(out.Bytes().size(), 4u);
    EXPECT_EQ(out.Bytes()[0], 1);
    EXPECT_EQ(out.Bytes()[1] | out.Bytes()[2] | out.Bytes()[3], 0);

    SCOIGfxRenderAnim copy(CGUID::Create(), CLSID_SCOIGfxRenderAnim, nullptr);
    MemoryStorage in(out.Bytes());
    ASSERT_EQ(copy.Serialize(&in), 1);
    // The position is not a field of this class's own record; it travels in the base record that
    // follows the version.
    EXPECT_EQ(copy.GetPos()->m_Translation, (_Point3<float>{1, 2, 3}));
    MemoryStorage again;
    again.Open("", 0);
    ASSERT_EQ(copy.Serialize(&again), 1);
    EXPECT_EQ(again.Bytes(), out.Bytes());

    // Another version, or a record cut short, is refused with a message.
    std::vector<BYTE> newer = out.Bytes();
    newer[0] = 2;
    // Ten bytes hold the whole version and six bytes of the base record, so the failure comes from
    // the base part. The empty record fails already at the version.
    std::vector<BYTE> cut(out.Bytes().begin(), out.Bytes().begin() + 10);
    for (const std::vector<BYTE>& bytes : {newer, cut, std::vector<BYTE>{}})
    {
        // Cleared for each record, so every refusal has to report its own message.
        rts.messages.clear();
        MemoryStorage damaged(bytes);
        EXPECT_EQ(copy.Serialize(&damaged), 0) << bytes.size();
        EXPECT_TRUE(rts.Said("0 SCOIGfxRenderAnim::Serialize")) << bytes.size();
    }
}

TEST_F(RenderAnimTest, FactoryAndInterfaces)
{
    SCOIGfxRenderAnimFactory factory;
    EXPECT_STREQ(factory.GetClassName(), "SCOIGfxRenderAnim");
    EXPECT_EQ(CGUID(factory.GetClassGUID()).ToString(), "51100821-45fb-11d4-a1-e9-00-80-48-db-37-9b");
    EXPECT_EQ(factory.GetSCOVersion().GetVersion(), 1);
    EXPECT_EQ(factory.GetSCOGroup(0), nullptr);
    MemoryStorage out;
    out.Open("", 0);
    EXPECT_EQ(factory.Serialize(&out), 1);
    EXPECT_EQ(out.Bytes(), (std::vector<BYTE>{1, 0, 0, 0}));

    // New hands out an object the caller owns, hence the unique_ptr.
    std::unique_ptr<RtsObject> made(factory.New(CGUID::Create(), CLSID_SCOIGfxRenderAnim, nullptr));
    ASSERT_NE(made, nullptr);
    void* draw = nullptr;
    void* box = nullptr;
    void* precache = nullptr;
    void* prepare = nullptr;
    ASSERT_TRUE(made->QueryInterface(ID_ISCO_DrawSelf3D, &draw));
    ASSERT_TRUE(made->QueryInterface(ID_ISCO_BoundingBox, &box));
    EXPECT_EQ(draw, box) << "ids 4 and 5 answer the same part";
    EXPECT_TRUE(made->QueryInterface(ID_ISCO_PrecacheData, &precache));
    EXPECT_TRUE(made->QueryInterface(ID_ISCO_PrepareFiles, &prepare));
    EXPECT_NE(precache, nullptr);
    EXPECT_NE(prepare, nullptr);
    // A null out pointer just asks whether the interface is offered.
    EXPECT_FALSE(made->QueryInterface(ID_ISCO_IGfxCtrlAnim, nullptr));

    // No rows of its own: row 0 is the base's first row, without bases nothing.
    Attribute row{};
    char className[64] = {};
    EXPECT_FALSE(made->GetAttributeInfo(0, &row, className, false));
    EXPECT_STREQ(className, "SCOIGfxRenderAnim");
    Attribute base{};
    // The class adds no rows, so row numbers pass to the base unshifted and the answer must equal
    // the base's own for row 0.
    EXPECT_EQ(made->GetAttributeInfo(0, &row, nullptr, true),
              RtsObject::ClassAttributes(made.get(), 0, &base, nullptr, true));
    EXPECT_STREQ(row.name, base.name);
}
} // namespace
