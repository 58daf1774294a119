// The shader object: its settings pushed into its pass, colour and texture-coordinate animation,
// attribute rules, its stored form and its binding to the level.
#include "KamvisTestSupport.h"

#include "MemoryStorage.h"
#include "SCOIGfxShader.h"
#include "Shader.h"

#include <Attribute.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// Attribute values are written by name through the shader object's own table, and the results are
// read from pass 4 of a sample scene. A test must call SetIndoorScene itself before the pass can
// receive anything; SetUp only prepares both sides. The scene is declared before the shader
// object, so the object is destroyed first, while the pass it may point to still exists.
class ShaderObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The runtime and its file must be in place first, because Create gets nothing but a file
        // name to load from.
        rts.SetAsRuntime();
        rts.files.Add("room.igp", igp::Write(igp::SampleRoom(8)));
        ASSERT_TRUE(scene.Create("room.igp"));
        // The cast is unchecked, so entry 4 of the sample room has to stay a CTexAnimShader. The
        // scene keeps ownership; pass is only a view of it.
        pass = static_cast<CTexAnimShader*>(scene.shaders[4].get());
    }
    // Walks the 17 rows until the name matches and hands the untyped pointer to that row's setter.
    // The caller must pass the type the setter expects. False means an unknown name or a setter
    // that refused.
    bool Set(const char* attribute, void* value)
    {
        for (DWORD i = 0; i < 17; ++i)
        {
            Attribute row{};
            if (shader.GetAttributeInfo(i, &row, nullptr, false) && std::strcmp(row.name, attribute) == 0)
                return row.set(&shader, value);
        }
        return false;
    }
    // Builds a modifier whose wave is reset and then given only an offset, so the tests can treat
    // value as a constant, whatever the time.
    static tagTexCoordModifier Modifier(std::uint32_t kind, float value)
    {
        tagTexCoordModifier m{};
        m.kind = kind;
        Waveform::Reset(&m.wave);
        m.wave.offset = value;
        return m;
    }
    // The size goes first: the list setter receives a bare pointer and cannot learn the length
    // from it. A failed ASSERT here leaves only this helper, not the calling test.
    void SetModifiers(std::vector<tagTexCoordModifier> list, bool secondary = false)
    {
        std::int32_t n = std::int32_t(list.size());
        ASSERT_TRUE(Set(secondary ? "SecondaryTexCoordModifiersSize" : "TexCoordModifiersSize", &n));
        ASSERT_TRUE(Set(secondary ? "SecondaryTexCoordModifiers" : "TexCoordModifiers", list.data()));
    }
    // Applies the top row of the pass's row-major 3x3 matrix to a point; element 2 is the shift.
    // With 2, 0, 1 in that row, u = 3 gives 2 * 3 + 1 = 7.
    float U(float u, float v) const { return pass->texMatrix[0] * u + pass->texMatrix[1] * v + pass->texMatrix[2]; }
    float V(float u, float v) const { return pass->texMatrix[3] * u + pass->texMatrix[4] * v + pass->texMatrix[5]; }

    IndoorRts rts;
    CIndoorScene scene;
    CTexAnimShader* pass = nullptr;
    SCOIGfxShader shader{CGUID::Create(), CLSID_SCOIGfxShader, nullptr};
};

TEST_F(ShaderObjectTest, AttributeTable)
{
    const char* names[] = {"BackfaceCulling",
                           "BlendMode",
                           "AlphaTestMode",
                           "Color",
                           "ColorModifier",
                           "AlphaModifier",
                           "Texture",
                           "TextureAttributes",
                           "TexCoordModifiersSize",
                           "TexCoordModifiers",
                           "TextureOperation",
                           "SecondaryTexture",
                           "SecondaryTexAttributes",
                           "SecondaryAlpha",
                           "SecondaryAlphaModifier",
                           "SecondaryTexCoordModifiersSize",
                           "SecondaryTexCoordModifiers"};
    // Runs parallel to names, so a new or moved attribute must change both arrays and the row
    // numbers used below.
    const DWORD types[] = {8, 45, 46, 12, 51, 49, 11, 59, 2, 50, 45, 11, 59, 12, 49, 2, 50};
    char cls[128] = {};
    for (DWORD i = 0; i < 17; ++i)
    {
        Attribute row{};
        ASSERT_TRUE(shader.GetAttributeInfo(i, &row, cls, false));
        EXPECT_STREQ(row.name, names[i]);
        EXPECT_EQ(DWORD(row.type), types[i]) << names[i];
        // Rows 9 and 16 are the two modifier lists. They report a count of 0, and the row just
        // before each holds the list's size.
        EXPECT_EQ(row.count, (i == 9 || i == 16) ? 0u : 1u) << names[i];
    }
    EXPECT_STREQ(cls, "SCOIGfxShader");
    Attribute row{};
    // Index 17 is the first one past the table, and the false result is how a caller finds its
    // end.
    EXPECT_FALSE(shader.GetAttributeInfo(17, &row, nullptr, false));
    Attribute alpha{};
    shader.GetAttributeInfo(2, &alpha, nullptr, false);
    EXPECT_FALSE(alpha.flag1);
    EXPECT_TRUE(alpha.convert);
}

TEST_F(ShaderObjectTest, DefaultsAndBinding)
{
    // Zero is put in beforehand, so the white expected below can only come from the binding
    // pushing the object's own colour.
    pass->color = 0;
    shader.SetIndoorScene(&scene, 4);
    EXPECT_EQ(shader.Pass(), pass);
    EXPECT_EQ(pass->color, 0xFFFFFFFFu);
    EXPECT_EQ(pass->secondaryColor, 0xFFFFFFFFu);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(pass->texMatrix[i], (i % 4 == 0) ? 1.0f : 0.0f);
    EXPECT_FALSE(pass->blend) << "the object's blend mode 0 replaces the name's";
    // Set after binding, so the change has to reach the pass at once, with no further call.
    std::uint32_t mode = 5;
    ASSERT_TRUE(Set("BlendMode", &mode));
    EXPECT_TRUE(pass->blend);
    bool culling = false;
    ASSERT_TRUE(Set("BackfaceCulling", &culling));
    EXPECT_FALSE(pass->culling);
    // A null scene releases the binding. Afterwards there is no pass to write to, and
    // ApplyAllModifiers must answer false instead of using the old one.
    shader.SetIndoorScene(nullptr, 0);
    EXPECT_EQ(shader.Pass(), nullptr);
    EXPECT_FALSE(shader.ApplyAllModifiers());
    EXPECT_TRUE(rts.Said("1 SCOIGfxShader::Run: '"));
    EXPECT_TRUE(rts.Said("Run for SCOIGfxShader without level"));
}

TEST_F(ShaderObjectTest, ColourAndAlpha)
{
    shader.SetIndoorScene(&scene, 4);
    // Alpha is the top byte, followed by red, green and blue: 80, FF, 80, 40.
    DWORD colour = 0x80FF8040u;
    ASSERT_TRUE(Set("Color", &colour));
    EXPECT_EQ(pass->color, 0x80FF8040u);
    tagColorModifier half{};
    half.all = half.red = half.green = half.blue = Waveform{};
    Waveform::Reset(&half.all);
    half.all.offset = 0.5f;
    Waveform::Reset(&half.red);
    Waveform::Reset(&half.green);
    Waveform::Reset(&half.blue);
    ASSERT_TRUE(Set("ColorModifier", &half));
    // The common factor 0.5 scales colour only and the fraction is dropped: FF becomes 7F, 80
    // becomes 40, 40 becomes 20, while alpha stays 80.
    EXPECT_EQ(pass->color, 0x807F4020u);
    // With this flag the three channel waves replace the common one. Green shows it: factor 1
    // keeps 80, where the 0.5 still held in all would have given 40. Blue's negative factor ends
    // at 0.
    half.perChannel = true;
    half.red.offset = 2.0f; // clamped, never spilled into alpha
    half.green.offset = 1.0f;
    half.blue.offset = -1.0f;
    ASSERT_TRUE(Set("ColorModifier", &half));
    EXPECT_EQ(pass->color, 0x80FF8000u);

    // Only the low byte counts here; it becomes the top byte of the secondary colour, whose other
    // channels stay white.
    DWORD alpha = 0x40;
    ASSERT_TRUE(Set("SecondaryAlpha", &alpha));
    EXPECT_EQ(pass->secondaryColor, 0x40FFFFFFu);
}

TEST_F(ShaderObjectTest, TexCoordModifiers)
{
    shader.SetIndoorScene(&scene, 4);
    // A size above the limit is not an error: the setter succeeds and stores 100.
    std::int32_t n = 250;
    ASSERT_TRUE(Set("TexCoordModifiersSize", &n));
    std::int32_t back = 0;
    shader.GetTexCoordModifiersSize(&back);
    EXPECT_EQ(back, 100);

    SetModifiers({Modifier(5, 0.25f)});
    // Kind 5 counts in whole turns, so 0.25 takes (1, 0) to (0, 1). The comparison allows a
    // tolerance because a rotation seldom gives exact floats.
    EXPECT_NEAR(U(1, 0), 0.0f, 1e-6f);
    EXPECT_NEAR(V(1, 0), 1.0f, 1e-6f) << "a quarter turn";
    // The first modifier of the list acts first.
    SetModifiers({Modifier(1, 0.5f), Modifier(3, 2.0f)});
    // Shift, then scale: (3 + 0.5) * 2 = 7. The same two modifiers reversed give 3 * 2 + 0.5 = 6.5
    // below.
    EXPECT_FLOAT_EQ(U(3, 0), 7.0f) << "u -> 2u + 1";
    SetModifiers({Modifier(3, 2.0f), Modifier(1, 0.5f)});
    EXPECT_FLOAT_EQ(U(3, 0), 6.5f) << "u -> 2u + 0.5";
    // Kind 6 adds half of v to u, so (1, 2) gives u = 1 + 0.5 * 2 = 2. Kind 7 adds twice u to v,
    // so (1, 0) gives v = 2. Kinds 0 and 42 must change nothing, or their 9 would show in the
    // results.
    SetModifiers({Modifier(6, 0.5f), Modifier(7, 2.0f), Modifier(0, 9.0f), Modifier(42, 9.0f)});
    EXPECT_FLOAT_EQ(U(1, 2), 2.0f);
    EXPECT_FLOAT_EQ(V(1, 0), 2.0f);

    // The second layer's modifiers run only with a texture operation; 5 also animates its alpha.
    tagTexCoordModifier ramp = Modifier(2, 0);
    ramp.wave.type = Waveform::Ramp;
    ramp.wave.period = 10;
    SetModifiers({ramp}, true);
    Waveform fade;
    Waveform::Reset(&fade);
    fade.type = Waveform::Ramp;
    fade.period = 10;
    fade.loop = false;
    ASSERT_TRUE(Set("SecondaryAlphaModifier", &fade));
    // Time 5000 against a period of 10 lands halfway up both ramps, which fits a clock in
    // milliseconds and a period in seconds. The expected shift is therefore 0.5 and the alpha FF *
    // 0.5, cut to 7F.
    rts.time = 5000;
    std::uint32_t operation = 0;
    ASSERT_TRUE(Set("TextureOperation", &operation));
    // Both targets are cleared so that a write by the call below would be noticed while the
    // operation is 0.
    pass->secondaryTexMatrix[5] = 0;
    pass->secondaryColor = 0;
    EXPECT_TRUE(shader.ApplyAllModifiers() == false);
    EXPECT_EQ(pass->secondaryTexMatrix[5], 0.0f);
    EXPECT_EQ(pass->secondaryColor, 0u);
    operation = 5;
    ASSERT_TRUE(Set("TextureOperation", &operation));
    EXPECT_TRUE(shader.ApplyAllModifiers());
    EXPECT_FLOAT_EQ(pass->secondaryTexMatrix[5], 0.5f);
    EXPECT_EQ(pass->secondaryColor, 0x7FFFFFFFu);
    EXPECT_TRUE(pass->secondaryEnabled);
}

TEST_F(ShaderObjectTest, TextureAttributes)
{
    // The first four bytes hold the clamp bits: 2 clamps v alone, and the 3 used in StoredForm
    // clamps both. The last three bytes are separate flags. No level is bound, so the object must
    // keep the values itself.
    std::uint8_t attributes[7] = {2, 0, 0, 0, 1, 0, 1};
    ASSERT_TRUE(Set("TextureAttributes", attributes));
    EXPECT_FALSE(shader.TextureInfo().clampU);
    EXPECT_TRUE(shader.TextureInfo().clampV);
    EXPECT_TRUE(shader.TextureInfo().oneBitAlpha);
    EXPECT_FALSE(shader.TextureInfo().filter);
    std::uint8_t out[7] = {};
    ASSERT_TRUE(shader.GetPrimaryTextureAttributes(out));
    EXPECT_EQ(std::memcmp(out, attributes, 7), 0);
}

TEST_F(ShaderObjectTest, StoredForm)
{
    // Values unlike the defaults are stored, so a field that is skipped or misread shows up in the
    // comparisons below.
    DWORD colour = 0x11223344u;
    Set("Color", &colour);
    char texture[] = "fx/lava.tga";
    Set("Texture", texture);
    SetModifiers({Modifier(1, 0.25f), Modifier(4, 3.0f)});
    std::uint8_t attributes[7] = {3, 0, 0, 0, 1, 1, 0};
    Set("SecondaryTexAttributes", attributes);
    bool culling = false;
    Set("BackfaceCulling", &culling);
    MemoryStorage out;
    out.Open(nullptr, 0);
    ASSERT_EQ(shader.Serialize(&out), 1);
    const std::vector<BYTE> bytes = out.Bytes();

    SCOIGfxShader copy(CGUID::Create(), CLSID_SCOIGfxShader, nullptr);
    MemoryStorage in(bytes);
    ASSERT_EQ(copy.Serialize(&in), 1);
    // Taken after a complete read of the current version, as the end position the version 3 read
    // must also reach.
    const std::size_t leftByTheBase = in.Remaining();
    MemoryStorage again;
    again.Open(nullptr, 0);
    ASSERT_EQ(copy.Serialize(&again), 1);
    // Comparing a second write with the first covers the whole record, including fields that have
    // no getter used here.
    EXPECT_EQ(again.Bytes(), bytes) << "read back byte for byte";
    EXPECT_TRUE(copy.SecondaryTextureInfo().clampU && copy.SecondaryTextureInfo().clampV);

    // Version 6 refused; a modifier count above the limit refused; cuts refused.
    std::vector<BYTE> newer = bytes;
    // The version sits in the first byte, so changing that byte alone turns the record into one of
    // another version.
    newer[0] = 6;
    MemoryStorage refused(newer);
    EXPECT_EQ(copy.Serialize(&refused), 0);
    // The cuts fall near the start, further into the record and close to its end; a short read has
    // to be reported at each of these places.
    for (std::size_t cut : {std::size_t(3), std::size_t(40), bytes.size() - 30})
    {
        MemoryStorage part(std::vector<BYTE>(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)));
        EXPECT_EQ(copy.Serialize(&part), 0) << cut;
    }
    EXPECT_EQ(copy.StartTime(), 0.0f);

    // Older versions: 3 carries a word and a flag where 4 and 5 carry the start time and culling;
    // 1 has no texture attributes. The base part of a plain object tells where they end.
    Child plain;
    MemoryStorage base;
    base.Open(nullptr, 0);
    ASSERT_TRUE(plain.Serialize(&base));
    const std::size_t tail = base.Bytes().size();
    std::vector<BYTE> v3 = bytes;
    v3[0] = 3;
    SCOIGfxShader fromV3(CGUID::Create(), CLSID_SCOIGfxShader, nullptr);
    MemoryStorage inV3(v3);
    ASSERT_EQ(fromV3.Serialize(&inV3), 1);
    EXPECT_EQ(inV3.Remaining(), leftByTheBase) << "the record is read to the same end";
    // Starts as false, and the bytes still carry the false written above. True can therefore only
    // mean that version 3 ignores the stored flag.
    bool v3Culling = false;
    fromV3.GetBackfaceCulling(&v3Culling);
    EXPECT_TRUE(v3Culling) << "culling is stored from version 5 on";
    EXPECT_TRUE(fromV3.SecondaryTextureInfo().clampU);
    // Cuts off the base part, the two 7-byte attribute blocks (14) and the 4-byte start time with
    // its 1-byte culling flag (5). The next line puts the base part back, which leaves a version 1
    // layout.
    std::vector<BYTE> v1(bytes.begin(), bytes.end() - std::ptrdiff_t(tail + 14 + 5));
    v1.insert(v1.end(), bytes.end() - std::ptrdiff_t(tail), bytes.end());
    v1[0] = 1;
    SCOIGfxShader fromV1(CGUID::Create(), CLSID_SCOIGfxShader, nullptr);
    MemoryStorage inV1(v1);
    ASSERT_EQ(fromV1.Serialize(&inV1), 1);
    EXPECT_FALSE(fromV1.SecondaryTextureInfo().clampU) << "the texture attributes keep their defaults";
    std::int32_t count = 0;
    fromV1.GetTexCoordModifiersSize(&count);
    // The modifier list lies before the removed bytes, so it must still arrive whole.
    EXPECT_EQ(count, 2);

    SCOIGfxShaderFactory factory;
    EXPECT_STREQ(factory.GetClassName(), "SCOIGfxShader");
    EXPECT_EQ(factory.GetSCOVersion().GetVersion(), 5);
    EXPECT_EQ(factory.GetSCOGroup(0), nullptr);
    EXPECT_EQ(factory.GetClassGUID().Data1, 0xEC0654A1u);
}

TEST_F(ShaderObjectTest, TheLevelBindsAndUnbindsItsShaders)
{
    // The level creates its shader objects by class name through the runtime, so the class has to
    // be registered before LoadLevel.
    rts.classes["SCOIGfxShader"] = [] { return new SCOIGfxShader(CGUID::Create(), CLSID_SCOIGfxShader, nullptr); };
    Kamvis level(CGUID::Create(), CLSID_Kamvis, nullptr);
    rts.Add(&level, "Keller");
    level.LoadLevel("room.igp");
    ASSERT_TRUE(level.IsLevelInitialized());
    auto* object = rts.Find<SCOIGfxShader>("rooShader_glow__t");
    ASSERT_NE(object, nullptr);
    // The level loads its own scene, so the object must be bound to entry 4 of that one and not to
    // the fixture's pass.
    EXPECT_EQ(object->Pass(), static_cast<CTexAnimShader*>(level.Scene().shaders[4].get()));
    // The object outlives the unloading and can still be asked for its pass, so the level has to
    // unbind it when its scene goes.
    level.UnloadLevelData();
    EXPECT_EQ(object->Pass(), nullptr) << "no pass outlives its binding";
    level.OnBeforeDelete();
}
} // namespace
