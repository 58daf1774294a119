// Level files from the writer load into the scene the format describes; damaged files are
// refused with a message and never read past their end; the version rules; shader, texture,
// polygon-state and light-colour set-up.
#include "KamvisTestSupport.h"

#include "IGPKeyframe.h"
#include "Shader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// Each test gets a fresh fake runtime and an empty scene. SetUp puts the fake into runtime mode,
// in which the scene keeps its file open; EditingModeUsesAPrivateCopy switches to the other mode.
class IgpTest : public ::testing::Test
{
protected:
    void SetUp() override { rts.SetAsRuntime(); }
    // The old scene is destroyed before its file is replaced, because its arrays may point into
    // the file manager's block. Messages are cleared as well, so what a test finds afterwards
    // comes from this load alone.
    bool Load(const std::vector<std::uint8_t>& bytes, const char* name = "maps\\room.igp")
    {
        scene.Destroy();
        rts.messages.clear();
        rts.files.Add(name, bytes);
        return scene.Create(name);
    }
    IndoorRts rts;
    CIndoorScene scene;
};

TEST_F(IgpTest, CurrentFileLoadsInPlace)
{
    const std::vector<std::uint8_t> bytes = igp::Write(igp::SampleRoom(8));
    ASSERT_TRUE(Load(bytes)) << (rts.messages.empty() ? "" : rts.messages[0]);
    EXPECT_TRUE(rts.messages.empty());
    EXPECT_EQ(scene.Version(), 8u);
    // The sample room has four polygons of four vertices each. The first, the door, is animated
    // and owns vertices 0 to 3, so static vertices start at 4 and number 12, and three of the four
    // polygon list entries are static.
    EXPECT_EQ(scene.vertexCount, 16u);
    EXPECT_EQ(scene.polygonCount, 4u);
    EXPECT_EQ(scene.polygonListCount, 4u);
    EXPECT_EQ(scene.firstStaticVertex, 4u);
    EXPECT_EQ(scene.staticVertexCount, 12u);
    EXPECT_EQ(scene.staticPolygonListCount, 3u);
    EXPECT_EQ(scene.sectionCount, 2u);
    EXPECT_EQ(scene.portalCount, 1u);
    EXPECT_EQ(scene.planeCount, 6u);
    EXPECT_EQ(scene.textureCount, 3u);
    EXPECT_EQ(scene.layerCount, 1u);
    EXPECT_EQ(scene.lightCount, 1u);
    EXPECT_EQ(scene.meshCount, 4u);
    EXPECT_EQ(scene.animationCount, 1u);
    EXPECT_EQ(scene.keyframeCount, 2u);
    EXPECT_EQ(scene.shaderNameCount, 1u);
    EXPECT_EQ(scene.rootSectionCount, 2u);
    // In place: the arrays point into the file manager's block.
    const auto* block = bytes.data();
    // The header is the scene's own view of it (fields a version lacks read as zero).
    EXPECT_EQ(scene.header->vertexCount, 16u);
    // Comparing addresses rather than contents shows that the vertices were not copied: the
    // pointer must equal the start of the image plus the offset stored in the header.
    EXPECT_EQ(scene.image + igp::Get32(bytes, igp::field::VertexOffset),
              reinterpret_cast<const std::uint8_t*>(scene.vertices));
    EXPECT_NE(scene.image, block) << "the manager keeps its own copy of the added bytes";
    EXPECT_EQ(rts.files.OpenFiles(), 1) << "the file stays open while the scene uses it";

    const tagIGPPolygon& floor = scene.Polygon(1);
    EXPECT_EQ(floor.firstVertex, 4u);
    EXPECT_EQ(floor.vertexCount, 4u);
    EXPECT_EQ(floor.texture, 1);
    EXPECT_EQ(floor.lightmap, 2);
    EXPECT_EQ(floor.layerCount, 1u);
    // Vertex 6 is the third corner of the floor, whose vertices start at 4.
    EXPECT_FLOAT_EQ(scene.vertices[6].x, 10.0f);
    EXPECT_FLOAT_EQ(scene.vertices[6].y, 10.0f);
    EXPECT_EQ(scene.meshes[1].indexCount, 6u);
    // Six indices make two triangles for a polygon of four vertices. Indices count from the
    // polygon's own first vertex, so the largest valid value is 3, not 7.
    EXPECT_EQ(scene.meshIndices[scene.meshes[1].firstIndex + 5], 3u);
    EXPECT_STREQ(scene.String(scene.sections[0].nameOffset), "Hall");
    EXPECT_EQ(scene.sections[1].nameLength, 0);
    EXPECT_STREQ(scene.String(scene.portals[0].nameOffset), "Exit");
    EXPECT_EQ(scene.portals[0].animation, 0);
    EXPECT_FLOAT_EQ(scene.portalVertices[2].z, 3.0f);
    EXPECT_FLOAT_EQ(scene.planes[4].d, 5.0f);
    EXPECT_EQ(scene.layers[0].lightmap, 2);
    EXPECT_FLOAT_EQ(scene.layers[0].uScale, 2.0f);
    EXPECT_STREQ(scene.String(scene.animations[0].nameOffset), "Door");
    EXPECT_FLOAT_EQ(scene.animations[0].synchronised, 1.0f);
    EXPECT_FLOAT_EQ(scene.keyframes[scene.animations[0].firstKeyframe].angle, 1.5f);
    EXPECT_EQ(scene.keyframes[1].ease, 1);
    EXPECT_FLOAT_EQ(scene.boundsMax[2], 5.0f);
    EXPECT_EQ(scene.folder, "maps\\");

    // Textures from their records; lightmaps (from surfaceTextureCount on) without mipmaps.
    ASSERT_EQ(scene.textures.size(), 3u);
    EXPECT_STREQ(scene.textures[1].name, "floor.tga");
    EXPECT_TRUE(scene.textures[1].alpha);
    EXPECT_TRUE(scene.textures[1].clampU);
    EXPECT_TRUE(scene.textures[0].mipmaps);
    EXPECT_FALSE(scene.textures[2].mipmaps);
    EXPECT_TRUE(scene.textures[2].clampV);
    EXPECT_EQ(scene.textures[0].handle, -1);

    // Four built-in passes, then the named shaders.
    ASSERT_EQ(scene.shaders.size(), 5u);
    EXPECT_STREQ(scene.shaders[3]->GetName(), "dynlightmap");
    EXPECT_STREQ(scene.shaders[4]->GetName(), "glow__t");
    EXPECT_TRUE(scene.shaders[4]->blend) << "'t' right after the double underscore blends";
    EXPECT_EQ(scene.shaders[4]->srcBlend, 4u);
    // door: -1 default; floor has a layer: dynamic lightmap; south -2 alphablend; north named 0.
    ASSERT_EQ(scene.polygonStates.size(), 4u);
    EXPECT_EQ(scene.polygonStates[0].shader, 0u);
    EXPECT_EQ(scene.polygonStates[1].shader, 3u);
    EXPECT_EQ(scene.polygonStates[2].shader, 1u);
    EXPECT_EQ(scene.polygonStates[3].shader, 4u);
    // Both the alphablend wall and the wall with the "glow__t" shader are listed, in polygon
    // order. The centroid is the middle of the polygon: its height of 2.5 is half the room's upper
    // bound of 5.
    ASSERT_EQ(scene.transparentPolygons.size(), 2u);
    EXPECT_EQ(scene.transparentPolygons[0].polygon, 2u);
    EXPECT_FLOAT_EQ(scene.transparentPolygons[0].centroid[1], -10.0f);
    EXPECT_FLOAT_EQ(scene.transparentPolygons[0].centroid[2], 2.5f);
    ASSERT_EQ(scene.lightColors.size(), 1u);
    EXPECT_EQ(scene.lightColors[0], 0xFFFF7F00u);

    scene.Destroy();
    // Destroy must give the file back to the manager, or it would stay open after the scene is
    // gone. Counts return to zero, while the folder survives.
    EXPECT_EQ(rts.files.OpenFiles(), 0);
    EXPECT_EQ(scene.polygonCount, 0u);
    EXPECT_EQ(scene.folder, "maps\\") << "the folder is left as it was";
}

TEST_F(IgpTest, VersionRules)
{
    struct Case
    {
        std::uint32_t version;
        bool loads;
        std::uint32_t read;  // the version the loader works with
        const char* message; // a message that must come, or null for none
        std::uint32_t layers, lights;
        bool bounds, polygonLayers, textureRecords;
    };
    // Read down the columns, the table shows when each part of the format appears: layers with
    // version 4, the bounding box with 6, lights with 7 and texture records with 8. Version 2 is
    // refused, and 9 is read by the rules of 8 with a message.
    const Case cases[] = {
        {2, false, 0, "IGP-version too old (current 8, file 2)", 0, 0, false, false, false},
        {3, true, 3, "IGP-version 3 from file", 0, 0, false, false, false},
        {4, true, 4, "IGP-version 4 from file", 1, 0, false, true, false},
        {5, true, 5, "IGP-version 5 from file", 1, 0, false, true, false},
        {6, true, 6, "IGP-version 6 from file", 1, 0, true, true, false},
        {7, true, 7, "IGP-version 7 from file", 1, 1, true, true, false},
        {8, true, 8, nullptr, 1, 1, true, true, true},
        {9, true, 8, "IGP-version 9 from file 'maps\\room.igp' is not the latest version 8.", 1, 1, true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        // The oldest room asked of the writer is version 3, so the version 2 file is a version 3
        // file whose version word is overwritten afterwards.
        igp::Level level = igp::SampleRoom(c.version < 3 ? 3 : c.version);
        std::vector<std::uint8_t> bytes = igp::Write(level);
        if (c.version < 3)
            igp::Put32(bytes, igp::field::Version, c.version);
        ASSERT_EQ(Load(bytes), c.loads);
        if (c.message)
            EXPECT_TRUE(rts.Said(c.message)) << (rts.messages.empty() ? "no message" : rts.messages[0]);
        else
            EXPECT_TRUE(rts.messages.empty());
        // A refused file leaves no scene to inspect, so the remaining checks are skipped and the
        // loop goes on with the next version.
        if (!c.loads)
        {
            EXPECT_FALSE(scene.IsLoaded());
            continue;
        }
        EXPECT_EQ(scene.Version(), c.read);
        EXPECT_EQ(scene.layerCount, c.layers);
        EXPECT_EQ(scene.lightCount, c.lights);
        EXPECT_EQ(scene.lightColors.size(), c.lights);
        // A box the file does not carry must read as zero and not as leftover data from the load
        // before, as all cases share one scene.
        EXPECT_EQ(scene.boundsMax[0], c.bounds ? 10.0f : 0.0f);
        EXPECT_EQ(scene.Polygon(1).layerCount, c.polygonLayers ? 1u : 0u);
        EXPECT_EQ(scene.HasTextureRecords(), c.textureRecords);
        // Every version carries the animation with the first vertex of its first polygon.
        ASSERT_EQ(scene.animationCount, 1u);
        EXPECT_EQ(scene.animations[0].firstVertex, 0u);
        EXPECT_EQ(scene.animations[0].keyframeCount, 2u);
        EXPECT_FLOAT_EQ(scene.animations[0].boundsMax[2], 3.0f);
        EXPECT_FLOAT_EQ(scene.animations[0].synchronised, 1.0f);
        EXPECT_EQ(scene.Polygon(3).vertexCount, 4u);
        EXPECT_EQ(scene.Polygon(3).lightmap, 0);
    }
}

TEST_F(IgpTest, OlderFilesTakeShadersFromTextureNames)
{
    // Version 6 has no texture records and no shader names, so clamping, mipmaps and the shader
    // all have to come from the texture's file name.
    ASSERT_TRUE(Load(igp::Write(igp::SampleRoom(6))));
    // wall__u(glow__t).bmp: shader glow__t, clamped in u only.
    ASSERT_EQ(scene.shaders.size(), 5u);
    EXPECT_STREQ(scene.shaders[4]->GetName(), "glow__t");
    EXPECT_TRUE(scene.shaders[4]->IsTransparent());
    EXPECT_FALSE(scene.shaders[4]->blend) << "only the version 8 names set blending";
    EXPECT_EQ(scene.textures[0].shader, 4u);
    EXPECT_TRUE(scene.textures[0].clampU);
    EXPECT_TRUE(scene.textures[0].mipmaps);
    // The floor has a layer, but a version 6 file draws it with its texture's pass.
    EXPECT_EQ(scene.polygonStates[1].shader, 0u);
    // The door uses texture 0, whose name carries the shader, and so gets pass 4. The floor's
    // texture names none and falls back to pass 0.
    EXPECT_EQ(scene.polygonStates[0].shader, 4u);

    struct Case
    {
        const char* name;
        const char* shader;
        bool alpha, clampU, clampV, mipmaps, filter, oneBit;
    };
    // Letters after a double underscore are flags: u and v clamp, f turns filtering off and k asks
    // for one-bit alpha. Mipmaps are off where an 'm' follows the underscores before any
    // parenthesis, even the one in "bmp": "wall__u.bmp" loses them, "wall__u(glow).bmp" and
    // "a__vfk.tga" keep them. Case matters, so ".TGA" gives no alpha and "UV" does not clamp. "tg"
    // is a name too short to hold an extension.
    const Case cases[] = {
        {"wall__u.bmp", "", false, true, false, false, true, false},
        {"wall__u(glow).bmp", "glow", false, true, false, true, true, false},
        {"a__vfk.tga", "", true, false, true, true, false, true},
        {"x.TGA", "", false, false, false, true, true, false},
        {"tg", "", false, false, false, true, true, false},
        {"plain__UV.bmp", "", false, false, false, false, true, false},
        {"b(alphablend).tga", "alphablend", true, false, false, true, true, false},
    };
    for (const Case& c : cases)
    {
        // Both results are made anew for each name, so no flag can carry over from the row before.
        CTextureInfoExt info;
        std::string shader;
        CIndoorScene::ParseTextureName(c.name, info, shader);
        EXPECT_EQ(shader, c.shader) << c.name;
        EXPECT_EQ(info.alpha, c.alpha) << c.name;
        EXPECT_EQ(info.clampU, c.clampU) << c.name;
        EXPECT_EQ(info.clampV, c.clampV) << c.name;
        EXPECT_EQ(info.mipmaps, c.mipmaps) << c.name;
        EXPECT_EQ(info.filter, c.filter) << c.name;
        EXPECT_EQ(info.oneBitAlpha, c.oneBit) << c.name;
    }
}

TEST_F(IgpTest, SharedShaderNamesAndDynamicLightmapName)
{
    igp::Level level = igp::SampleRoom(7);
    // This gives texture 1 the same shader name that texture 0 already carries, so both must end
    // up with one pass.
    level.textures[1].name = "floor__m(glow__t).bmp";
    // The new surface texture goes in front of the lightmap, which moves from index 2 to 3. The
    // surface texture count and each reference to the lightmap, in polygons and in the layer, have
    // to follow, or the room would no longer be consistent.
    level.textures.insert(level.textures.begin() + 2, igp::Texture{"x(dynlightmap).bmp", 1, 0, 0, 0, 0, ""});
    level.surfaceTextureCount = 3;
    for (igp::Polygon& p : level.polygons)
        if (p.lightmap == 2)
            p.lightmap = 3;
    level.layers[0].lightmap = 3;
    ASSERT_TRUE(Load(igp::Write(level))) << rts.messages.back();
    // "dynlightmap" is the name of built-in pass 3 and must be found there rather than added. Four
    // built-in passes and one for glow__t make five.
    EXPECT_EQ(scene.shaders.size(), 5u) << "two textures share one pass";
    EXPECT_EQ(scene.textures[0].shader, 4u);
    EXPECT_EQ(scene.textures[1].shader, 4u);
    EXPECT_EQ(scene.textures[2].shader, 3u);
    EXPECT_EQ(scene.polygonStates[1].shader, 3u) << "version 7 layers use the dynamic lightmap pass";
}

TEST_F(IgpTest, TransparentShaderNamesKeepTheirBlendMode)
{
    igp::Level level = igp::SampleRoom(8);
    // Here the 't' does not directly follow the double underscore. The shader still counts as
    // transparent, so its polygon is listed, but blending is not switched on as it is for
    // "glow__t".
    level.shaders = {"glow__xt"};
    ASSERT_TRUE(Load(igp::Write(level)));
    EXPECT_TRUE(scene.shaders[4]->IsTransparent());
    EXPECT_FALSE(scene.shaders[4]->blend);
    ASSERT_EQ(scene.transparentPolygons.size(), 2u) << "the alpha-blended south wall and the glowing north wall";
    EXPECT_EQ(scene.transparentPolygons[1].polygon, 3u);
    EXPECT_EQ(scene.transparentPolygons[1].shader, 4u);
}

TEST_F(IgpTest, LoadSequenceMessages)
{
    // The steps fail in the order the loader takes them: no file manager, no name, no such file,
    // then wrong contents. A null name is refused without a message; the others each report their
    // reason.
    rts.withFiles = false;
    EXPECT_FALSE(scene.Create("a.igp"));
    EXPECT_TRUE(rts.Said("2 CIndoorScene::Create(): FileManager not avaiable"));
    rts.withFiles = true;
    rts.messages.clear();
    EXPECT_FALSE(scene.Create(nullptr));
    EXPECT_TRUE(rts.messages.empty());
    EXPECT_FALSE(scene.Create("missing.igp"));
    EXPECT_TRUE(rts.Said("2 CIndoorScene::Create(): File 'missing.igp' not found"));

    std::vector<std::uint8_t> bytes = igp::Write(igp::SampleRoom(8));
    std::vector<std::uint8_t> swapped = bytes;
    // A valid file starts with the bytes "LPGI". The same letters the other way round must be
    // refused, and the file that was opened for the check must be closed again.
    std::memcpy(swapped.data(), "IGPL", 4);
    EXPECT_FALSE(Load(swapped));
    EXPECT_TRUE(rts.Said("2 CIndoorScene::Create: No valid levelfile (maps\\room.igp). Probably not exported."));
    EXPECT_EQ(rts.files.OpenFiles(), 0);
    EXPECT_TRUE(std::memcmp(bytes.data(), "LPGI", 4) == 0);

    // Folders: after the last backslash, else the last slash.
    struct Folder
    {
        const char* name;
        const char* folder;
    };
    // With both kinds of separator the backslash wins, even when a slash comes later:
    // "a\b/room.igp" gives "a\". Without a separator the folder is empty.
    for (const Folder& f : {Folder{"room.igp", ""}, Folder{"a/b/room.igp", "a/b/"}, Folder{"a\\b/room.igp", "a\\"}})
    {
        ASSERT_TRUE(Load(bytes, f.name));
        EXPECT_EQ(scene.folder, f.folder) << f.name;
    }
}

TEST_F(IgpTest, EditingModeUsesAPrivateCopy)
{
    // The flag has to be set before the load, which decides between using the file's block in
    // place and copying it. The data checks after the file is closed show that the scene reads its
    // own copy.
    rts.SetFlags(1);
    ASSERT_TRUE(Load(igp::Write(igp::SampleRoom(8))));
    EXPECT_EQ(rts.files.OpenFiles(), 0) << "closed right after loading";
    EXPECT_EQ(scene.file, nullptr);
    EXPECT_EQ(scene.polygonCount, 4u);
    EXPECT_FLOAT_EQ(scene.vertices[6].x, 10.0f);
}

// Every cut of the file is refused with a message; the sanitizers catch any read past the end.
TEST_F(IgpTest, EveryTruncationIsRefused)
{
    // The three versions cover a file without layers, one with layers and one with texture records
    // and shader names, so the cuts fall into different sets of arrays.
    for (std::uint32_t version : {3u, 4u, 8u})
    {
        const std::vector<std::uint8_t> bytes = igp::Write(igp::SampleRoom(version));
        // The string block ends the file; its last name ends with the file's last byte.
        for (std::size_t length = 0; length < bytes.size(); ++length)
        {
            std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
            ASSERT_FALSE(Load(cut)) << "version " << version << ", " << length << " of " << bytes.size();
            ASSERT_FALSE(rts.messages.empty());
            ASSERT_FALSE(scene.IsLoaded());
        }
    }
}

// The format asks for no alignment: a writer may pack its arrays at any offset. Moving every
// array one byte further (a byte inserted after the header) changes nothing the scene reads.
TEST_F(IgpTest, ArraysAtUnalignedOffsetsAreReadThroughCopies)
{
    const igp::Level level = igp::SampleRoom(8);
    const std::vector<std::uint8_t> good = igp::Write(level);
    std::vector<std::uint8_t> moved = good;
    // No offset leads to the inserted byte. Everything behind the header moves by one, so arrays
    // that were aligned to four bytes no longer are.
    moved.insert(moved.begin() + igp::HeaderSize(8), 0xAB);
    // The header words that are offsets (the rest are counts, indices and the bounding box).
    for (std::uint32_t slot :
         {2u, 4u, 6u, 8u, 10u, 12u, 14u, 16u, 18u, 20u, 22u, 24u, 30u, 32u, 34u, 42u, 44u, 46u, 48u, 50u, 58u})
        if (const std::uint32_t offset = igp::Get32(moved, slot * 4))
            igp::Put32(moved, slot * 4, offset + 1);
    ASSERT_TRUE(Load(moved)) << (rts.messages.empty() ? "" : rts.messages[0]);
    EXPECT_TRUE(rts.messages.empty()) << rts.messages[0];
    ASSERT_EQ(scene.vertexCount, level.vertices.size());
    for (std::size_t i = 0; i < level.vertices.size(); ++i)
    {
        // Exact comparison is right here: the values are only copied, never calculated.
        EXPECT_EQ(scene.vertices[i].x, level.vertices[i].x) << i;
        EXPECT_EQ(scene.vertices[i].z, level.vertices[i].z) << i;
        EXPECT_EQ(scene.vertices[i].u1, level.vertices[i].lu) << i;
    }
    ASSERT_EQ(scene.polygonCount, 4u);
    EXPECT_EQ(scene.polygons[3].shader, 0);
    EXPECT_EQ(scene.polygons[1].layerCount, 1u);
    EXPECT_EQ(scene.layers[0].uOffset, 0.5f);
    EXPECT_EQ(scene.lightColors[0], 0xFFFF7F00u);
    EXPECT_EQ(scene.meshIndices[2], 2u);
    EXPECT_EQ(scene.sectionCount, 2u);
    EXPECT_EQ(scene.planes[4].d, 5.0f);
    EXPECT_EQ(scene.keyframes[0].angle, 1.5f);
    EXPECT_STREQ(scene.strings + scene.textureRecords[1].nameOffset, "floor.tga");
    EXPECT_STREQ(scene.strings + scene.shaderNameOffsets[0], "glow__t");
    EXPECT_EQ(scene.portalVertices[1].x, 2.0f);
    // The copies go with the scene.
    scene.Destroy();
    EXPECT_FALSE(scene.IsLoaded());
}

TEST_F(IgpTest, LyingCountsAndOffsetsAreRefused)
{
    const std::vector<std::uint8_t> good = igp::Write(igp::SampleRoom(8));
    // Polygon records are 28 bytes, so adding 28 reaches polygon 1, the floor. Within the record
    // the cases change the first vertex at 0, the texture at 8, the lightmap at 12, the shader at
    // 16 and the layer count at 20.
    const std::uint32_t polygons = igp::Get32(good, igp::field::PolygonOffset);
    const std::uint32_t size = std::uint32_t(good.size());
    struct Case
    {
        const char* what;
        std::uint32_t at;
        std::uint32_t value;
        const char* reason;
    };
    // Most values lie just past a limit. First vertex 14 with four vertices ends at 18 of 16;
    // texture 3 is one past the three that exist; shader 1 is past the single name, and -4 is
    // below the built-in numbers. First static vertex 8 makes the floor's vertices 4 to 7 animated
    // although the floor is static. The count 0xFFFFFFFF would wrap if multiplied by the record
    // size in 32 bits.
    const Case cases[] = {
        {"vertex count", igp::field::VertexCount, 0x10000000u, "vertices lie past the end"},
        {"vertex count wrapping", igp::field::VertexCount, 0xFFFFFFFFu, "vertices lie past the end"},
        {"vertex offset", igp::field::VertexOffset, size - 8, "vertices lie past the end"},
        {"polygon count", igp::field::PolygonCount, 1000, "polygons lie past the end"},
        {"section count", igp::field::SectionCount, 70000, "sections lie past the end"},
        {"string offset", igp::field::StringOffset, size + 1, "string block"},
        {"shader count", igp::field::ShaderCount, 5000, "shader names lie past the end"},
        {"root sections", igp::field::FirstRootSection, 1, "root sections"},
        {"first static vertex", igp::field::FirstStaticVertex, 17, "first static vertex"},
        {"static polygon using animated vertices", igp::field::FirstStaticVertex, 8, "animated vertices"},
        {"polygon first vertex", polygons + 28 + 0, 14, "polygon's vertices"},
        {"polygon texture", polygons + 28 + 8, 3, "texture that does not exist"},
        {"polygon lightmap", polygons + 28 + 12, 7, "lightmap that does not exist"},
        {"polygon shader", polygons + 28 + 16, 1, "shader that does not exist"},
        {"polygon shader below -3", polygons + 28 + 16, std::uint32_t(-4), "shader that does not exist"},
        {"polygon layers", polygons + 28 + 20, 2, "lightmap layers"},
        {"mesh count", igp::field::MeshCount, 3, "fewer meshes"},
        {"layer count", igp::field::LayerCount, 0, "lightmap layers"},
        {"polygon list count", igp::field::PolygonListCount, 0, "first static polygon entry"},
    };
    for (const Case& c : cases)
    {
        // Each case starts from the good file, so the one changed word is the only cause of the
        // refusal.
        std::vector<std::uint8_t> bytes = good;
        igp::Put32(bytes, c.at, c.value);
        EXPECT_FALSE(Load(bytes)) << c.what;
        EXPECT_TRUE(rts.Said("No valid levelfile")) << c.what;
        // The Part's message is the only failure line; the detail is a note.
        int failures = 0;
        for (const std::string& m : rts.messages)
            failures += m.rfind("2 ", 0) == 0;
        EXPECT_EQ(failures, 1) << c.what;
        EXPECT_TRUE(rts.Said(c.reason)) << c.what << ": " << (rts.messages.size() > 1 ? rts.messages[1] : "");
        EXPECT_FALSE(scene.IsLoaded());
    }

    // Records that name what does not exist.
    auto refused = [this](igp::Level level, const char* reason)
    {
        EXPECT_FALSE(Load(igp::Write(level))) << reason;
        EXPECT_TRUE(rts.Said(reason)) << reason << ": " << (rts.messages.size() > 1 ? rts.messages[1] : "");
    };
    // The room is built afresh before each change so that faults do not add up. The bad values are
    // often the count itself, the first index that does not exist: section 2 of two, polygon 4 of
    // four, texture 3 of three.
    igp::Level l = igp::SampleRoom(8);
    l.polygonList[2] = 9;
    refused(l, "polygon list names a polygon");
    l = igp::SampleRoom(8);
    l.portals[0].destination = 2;
    refused(l, "portal names a section");
    l = igp::SampleRoom(8);
    l.portals[0].vertexCount = 5;
    refused(l, "portal's vertices");
    l = igp::SampleRoom(8);
    l.sections[0].planeCount = 7;
    refused(l, "section's lists");
    l = igp::SampleRoom(8);
    l.sectionList[1] = 2;
    refused(l, "section list names a section");
    l = igp::SampleRoom(8);
    l.sectionPolygonList[0] = 4;
    refused(l, "section names a polygon");
    l = igp::SampleRoom(8);
    l.groups[0].polygonCount = 4;
    refused(l, "group's polygons");
    l = igp::SampleRoom(8);
    l.groupList[0] = 1;
    refused(l, "group list names a group");
    l = igp::SampleRoom(8);
    l.animations[0].keyframeCount = 3;
    refused(l, "animation's records");
    l = igp::SampleRoom(8);
    // The door's first vertex is 0, so an animation that claims to start at vertex 1 no longer
    // covers its own polygon.
    l.animations[0].firstVertex = 1;
    refused(l, "lies before its animation's vertices");
    l = igp::SampleRoom(8);
    // Index 4 exists among the room's 16 vertices but not among the polygon's four, so the check
    // has to be made per polygon.
    l.meshIndices[2] = 4;
    refused(l, "mesh index");
    l = igp::SampleRoom(8);
    l.meshes[3].indexCount = 7;
    refused(l, "mesh lies past");
    l = igp::SampleRoom(8);
    l.layers[0].lightmap = 3;
    refused(l, "layer names a texture");
    // A version 4 room is used for this case. Its polygon list has entries 0 to 3, so an animation
    // that starts at entry 4 with one polygon reaches past the list.
    l = igp::SampleRoom(4);
    l.animations[0].firstListEntry = 4;
    l.animations[0].polygonCount = 1;
    refused(l, "animation names a polygon");
}

TEST_F(IgpTest, NameOffsetsOutsideTheStringBlockAreRefused)
{
    const std::vector<std::uint8_t> good = igp::Write(igp::SampleRoom(8));
    const std::uint32_t strings = igp::Get32(good, igp::field::StringOffset);
    // These are header words holding the offsets of the section, portal, texture and shader name
    // arrays; the additions in the loop below reach name offsets inside the first record of each.
    const std::uint32_t sections = igp::Get32(good, 72), portals = igp::Get32(good, 80);
    const std::uint32_t textures = igp::Get32(good, 32), shaders = igp::Get32(good, 232);
    // This is the length of the string block, and so the first name offset outside it.
    const std::uint32_t tooFar = std::uint32_t(good.size()) - strings;
    for (std::uint32_t at : {sections + 40, portals + 20, textures, textures + 16, shaders})
    {
        std::vector<std::uint8_t> bytes = good;
        igp::Put32(bytes, at, tooFar);
        EXPECT_FALSE(Load(bytes)) << at;
        EXPECT_TRUE(rts.Said("name lies outside the string block")) << at;
    }
    // A last name without its terminating zero.
    std::vector<std::uint8_t> open = good;
    // The file's last byte is the zero that ends the last name. With a letter there the name would
    // run on past the end of the file.
    open.back() = 'x';
    EXPECT_FALSE(Load(open));
}

// An axis that is not unit length enters the rotation as it is stored: its own part scales with
// its length squared, the turn across it does not. Worked by hand from the two spanning
// directions p and q of the axis.
TEST(IgpKeyframeTest, AnAxisThatIsNotUnitLengthIsTakenAsStored)
{
    struct Case
    {
        float axis[3];
        float angle;
        float rotation[9];
    };
    // In the second case the half turn has cosine -1 and sine 0, which leaves u u' - p p' - q q'.
    // The first entry is 9 - 0.64 = 8.36 and the second 12 + 0.48 = 12.48; an axis scaled to unit
    // length would give 0.36 - 0.64 = -0.28 instead.
    const Case cases[] = {
        // u = (0, 0, 2): p = (1, 0, 0), q = (0, -1, 0); a quarter turn.
        {{0, 0, 2}, float(M_PI / 2), {0, -1, 0, 1, 0, 0, 0, 0, 4}},
        // u = (3, 4, 0): p = (0.8, -0.6, 0), q = (0, 0, 1); a half turn: u u' - p p' - q q'.
        {{3, 4, 0}, float(M_PI), {8.36f, 12.48f, 0, 12.48f, 15.64f, 0, 0, 0, -1}},
    };
    for (const Case& k : cases)
    {
        tagIGPKeyframe key = IGPDefaultKeyframe();
        std::memcpy(key.axis, k.axis, sizeof key.axis);
        key.angle = k.angle;
        // The pose is nine rotation values, row by row, followed by three for the position.
        float out[12];
        IGPKeyframePose(key, 1.0f, out);
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(out[i], k.rotation[i], 1e-5f) << k.axis[0] << " " << i;
    }
}

TEST(IgpKeyframeTest, PosesByHand)
{
    // The sine and cosine of 45 degrees, half of the quarter turn set below.
    const float c = std::sqrt(0.5f);
    tagIGPKeyframe key = IGPDefaultKeyframe();
    key.pose[9] = 1, key.pose[10] = 2, key.pose[11] = 3;
    key.angle = float(M_PI / 2);
    key.translation[0] = 2;
    struct Case
    {
        float t;
        float rotation[9];
        float position[3];
    };
    // The parameter t scales both the turn and the shift. Half way the turn is 45 degrees and x is
    // 1 + 0.5 * 2 = 2, while y and z keep the values of the key's own pose.
    const Case cases[] = {
        {0.0f, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 2, 3}},
        {0.5f, {c, -c, 0, c, c, 0, 0, 0, 1}, {2, 2, 3}},
        {1.0f, {0, -1, 0, 1, 0, 0, 0, 0, 1}, {3, 2, 3}},
    };
    for (const Case& k : cases)
    {
        float out[12];
        IGPKeyframePose(key, k.t, out);
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(out[i], k.rotation[i], 1e-6f) << k.t << " " << i;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[9 + i], k.position[i], 1e-6f) << k.t << " " << i;
    }
    // Vertices stored in a base frame at (1, 0, 0): the vertex (2, 0, 0) lies one unit along the
    // base frame's x, which the half-way pose turns by 45 degrees about z and sets at (2, 2, 3).
    CAnimationInfo animation{};
    animation.baseFrame[0] = animation.baseFrame[4] = animation.baseFrame[8] = 1;
    animation.baseFrame[9] = 1;
    float m[12];
    IGPAnimationTransform(animation, key, 0.5f, m);
    const float q[3] = {2, 0, 0};
    // The offset from the base frame is (1, 0, 0). Turned by 45 degrees it is (c, c, 0), and
    // adding (2, 2, 3) gives about (2.707, 2.707, 3).
    const float expected[3] = {2 + c, 2 + c, 3};
    for (int i = 0; i < 3; ++i)
    {
        const float moved = m[i * 3] * q[0] + m[i * 3 + 1] * q[1] + m[i * 3 + 2] * q[2] + m[9 + i];
        EXPECT_NEAR(moved, expected[i], 1e-5f) << i;
    }
    // With the base frame equal to the pose, the stored geometry stays where it is at t = 0.
    std::memcpy(animation.baseFrame, key.pose, sizeof key.pose);
    // The transform takes the base frame out before it applies the pose, so two equal frames
    // cancel to the identity, with no shift left over.
    IGPAnimationTransform(animation, key, 0.0f, m);
    const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(m[i], identity[i], 1e-6f) << i;
    // A default keyframe has a usable axis, z at unit length, which is why the cases in this test
    // set an angle but no axis.
    const tagIGPKeyframe none = IGPDefaultKeyframe();
    EXPECT_EQ(none.duration, 0.0f);
    EXPECT_EQ(none.axis[2], 1.0f);
}
} // namespace
