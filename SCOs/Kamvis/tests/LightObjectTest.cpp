// The light object: its attributes, its slot of the scene's light colour table, the colour
// animation and self-deactivation of Run, the editor marker it hands the render engine, and its
// stored record with the older versions.
#include "KamvisTestSupport.h"

#include "MemoryStorage.h"
#include "RecordingDevice.h"
#include "SCOIGfxLight.h"

#include <Attribute.h>
#include <ISZ_DrawSelfParameter.h>
#include <Pixelwerk.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// The runtime, with the deactivations an object asks for.
class LightRts : public IndoorRts
{
public:
    // The arguments of one Deactivate call, kept in call order.
    struct Deactivation
    {
        Handle by, object;
        bool flag;
    };
    std::vector<Deactivation> deactivations;
    // Only records the request and changes nothing in the object, so a test can go on calling Run
    // on a light that has already asked to be switched off.
    void Deactivate(Handle by, Handle object, bool flag) override { deactivations.push_back({by, object, flag}); }
};

// The editor's side of a draw call. Tests set the fields directly, and the camera pointer handed
// out stays valid only as long as this object.
class EditorParameter : public ISZ_DrawSelfParameter
{
public:
    CRECamera camera;
    DWORD colour = 0;
    float alpha = 1;
    CRECamera* GetCamera() override { return &camera; }
    bool IsDrawTest() override { return false; }
    DWORD GetColor() override { return colour; }
    float GetAlpha() override { return alpha; }
};

// Reset comes first to give the other fields defined values. With the default type the offset
// alone is the result, so the waveform yields the same value at any time.
Waveform Constant(float value)
{
    Waveform w;
    Waveform::Reset(&w);
    w.offset = value;
    return w;
}

// Fills the common waveform and the three channels whatever perChannel says, so that a test can
// put a telling value into the half that should be ignored.
tagColorModifier Modifier(bool perChannel, float all, float red, float green, float blue)
{
    tagColorModifier m{};
    m.all = Constant(all);
    m.perChannel = perChannel;
    m.red = Constant(red);
    m.green = Constant(green);
    m.blue = Constant(blue);
    return m;
}

class LightObjectTest : public ::testing::Test
{
protected:
    // The runtime and its file have to be in place before scene.Create asks for the level. The
    // light is registered but not yet bound to the scene; tests that need a slot call
    // SetIndoorScene themselves.
    void SetUp() override
    {
        rts.SetAsRuntime();
        rts.files.Add("room.igp", igp::Write(igp::SampleRoom(8)));
        ASSERT_TRUE(scene.Create("room.igp"));
        rts.Add(&light, "Lamp");
    }
    // Goes through the attribute row's setter instead of calling the light's method directly. The
    // result is false for an unknown name as well as for a value the setter refuses.
    bool Set(const char* attribute, void* value)
    {
        for (DWORD i = 0; i < 2; ++i)
        {
            Attribute row{};
            if (light.GetAttributeInfo(i, &row, nullptr, false) && std::strcmp(row.name, attribute) == 0)
                return row.set(&light, value);
        }
        return false;
    }
    // Counts only a request in which the light names itself both as sender and as target, with the
    // flag set.
    bool DeactivatedItself()
    {
        for (const auto& d : rts.deactivations)
            if (d.by == light.GetHandle() && d.object == light.GetHandle() && d.flag)
                return true;
        return false;
    }

    // The order matters on destruction: the light goes first, then the scene it may still point
    // to, and the runtime last.
    LightRts rts;
    CIndoorScene scene;
    SCOIGfxLight light{CGUID::Create(), CLSID_SCOIGfxLight, nullptr};
};

TEST_F(LightObjectTest, AttributeTable)
{
    char cls[64] = {};
    const char* names[] = {"Color", "ColorModifier"};
    const DWORD types[] = {12, 51};
    for (DWORD i = 0; i < 2; ++i)
    {
        Attribute row{};
        ASSERT_TRUE(light.GetAttributeInfo(i, &row, cls, false));
        EXPECT_STREQ(row.name, names[i]);
        EXPECT_EQ(DWORD(row.type), types[i]);
        EXPECT_EQ(row.count, 1u);
        EXPECT_TRUE(row.flag1 && row.copy && row.convert);
    }
    EXPECT_STREQ(cls, "SCOIGfxLight");
    Attribute row{}, base{};
    EXPECT_FALSE(light.GetAttributeInfo(2, &row, nullptr, false));
    // With the base classes included, index 2 less the light's two own rows is row 0 of RtsObject,
    // hence the same name.
    ASSERT_TRUE(light.GetAttributeInfo(2, &row, nullptr, true));
    ASSERT_TRUE(RtsObject::ClassAttributes(&light, 0, &base, nullptr, true));
    EXPECT_STREQ(row.name, base.name) << "the base rows follow";

    // A null out pointer turns the query into a plain question whether the interface is supported.
    EXPECT_TRUE(light.QueryInterface(ID_ISCO_SZDrawSelf, nullptr));
    EXPECT_FALSE(light.QueryInterface(ID_ISCO_PrecacheData, nullptr));
}

TEST_F(LightObjectTest, DefaultsAccessorsAndBinding)
{
    DWORD colour = 0;
    ASSERT_TRUE(light.GetColor(&colour));
    EXPECT_EQ(colour, 0x00FFFFFFu);
    tagColorModifier m{};
    ASSERT_TRUE(light.GetColorModifier(&m));
    EXPECT_FALSE(bool(m.perChannel));
    for (const Waveform* w : {&m.all, &m.red, &m.green, &m.blue})
    {
        const Waveform copy = *w; // a packed record: its fields are read from an aligned copy
        EXPECT_EQ(std::uint32_t(copy.type), 0u);
        EXPECT_EQ(float(copy.offset), 1.0f);
        EXPECT_EQ(float(copy.period), 1.0f);
    }
    EXPECT_FALSE(light.GetColor(nullptr));
    EXPECT_FALSE(light.SetColor(nullptr));
    EXPECT_FALSE(light.GetColorModifier(nullptr));
    EXPECT_FALSE(light.SetColorModifier(nullptr));

    ASSERT_EQ(scene.lightColors.size(), 1u);
    EXPECT_EQ(scene.lightColors[0], 0xFFFF7F00u) << "the level file's colour";
    light.SetIndoorScene(&scene, 0);
    // The two values also differ in the top byte: the file's colour has FF there, the light's own
    // has 00, so the whole word is replaced.
    EXPECT_EQ(scene.lightColors[0], 0x00FFFFFFu) << "the light's own colour replaces it";

    // The attribute writes through at once and is reported while feedback is on.
    light.SetLoading(false);
    light.EnableFeedback();
    colour = 0x00123456u;
    ASSERT_TRUE(Set("Color", &colour));
    EXPECT_EQ(scene.lightColors[0], 0x00123456u);
    tagColorModifier half = Modifier(false, 0.5f, 1, 1, 1);
    ASSERT_TRUE(Set("ColorModifier", &half));
    EXPECT_EQ(scene.lightColors[0], 0x00123456u) << "the modifier acts in Run";
    // Exactly the two sets made since EnableFeedback, in call order; the binding before it left no
    // entry.
    ASSERT_EQ(rts.feedback.changes.size(), 2u);
    EXPECT_EQ(rts.feedback.changes[0].object, "Lamp");
    EXPECT_EQ(rts.feedback.changes[0].attribute, "Color");
    EXPECT_EQ(rts.feedback.changes[1].attribute, "ColorModifier");

    // A slot the table does not have is never written.
    light.SetIndoorScene(&scene, 1);
    EXPECT_EQ(scene.lightColors.size(), 1u);
    colour = 0x00ABCDEFu;
    // Index 1 is one past the table's single slot. The light still accepts the colour, while slot
    // 0 keeps the value written before the rebinding.
    EXPECT_TRUE(light.SetColor(&colour));
    EXPECT_EQ(scene.lightColors[0], 0x00123456u);
}

TEST_F(LightObjectTest, RunScalesTheColourAndSwitchesOffWhenNothingRuns)
{
    struct Case
    {
        const char* what;
        DWORD colour;
        tagColorModifier modifier;
        // Scaled channels are cut, not rounded: 255 * 0.5 = 127.5 is expected as 7F and 255 * 0.25
        // = 63.75 as 3F. The limit applies to each channel by itself: with factor 2, 128 becomes
        // 256 and is held at FF, while 64 becomes 128, that is 80.
        std::uint32_t expected;
    } cases[] = {
        {"untouched", 0x00FF8000u, Modifier(false, 1, 1, 1, 1), 0x00FF8000u},
        {"half: 255 128 0 becomes 127 64 0", 0x00FF8000u, Modifier(false, 0.5f, 1, 1, 1), 0x007F4000u},
        {"one factor ignores the channels", 0x00FF8000u, Modifier(false, 1, 0, 0, 0), 0x00FF8000u},
        {"per channel ignores the common factor", 0x00FF80FFu, Modifier(true, 0, 0.5f, 1, 0.25f), 0x007F803Fu},
        {"factors above 1 are clamped", 0x0080FF40u, Modifier(false, 2, 1, 1, 1), 0x00FFFF80u},
        {"factors below 0 give 0", 0x00FFFFFFu, Modifier(true, 1, -1, 0.5f, 1), 0x00007FFFu},
    };
    light.SetIndoorScene(&scene, 0);
    for (const Case& c : cases)
    {
        // Without this a request from an earlier case would satisfy the check for the current one.
        rts.deactivations.clear();
        DWORD colour = c.colour;
        // Puts the unscaled colour into the slot at once; the scaled value appears only after Run.
        light.SetColor(&colour);
        tagColorModifier m = c.modifier;
        light.SetColorModifier(&m);
        EXPECT_EQ(light.Run(1000), 0u) << c.what;
        EXPECT_EQ(scene.lightColors[0], c.expected) << c.what;
        EXPECT_TRUE(DeactivatedItself()) << c.what << ": constant waveforms end the light's activity at once";
    }
}

TEST_F(LightObjectTest, ARunningWaveformKeepsTheLightActiveFromItsActivationTime)
{
    light.SetIndoorScene(&scene, 0);
    DWORD colour = 0x00FF8000u;
    light.SetColor(&colour);
    tagColorModifier m = Modifier(false, 1, 1, 1, 1);
    m.all.type = Waveform::Ramp;
    m.all.period = 2;
    m.all.loop = false;
    // Modifier left the offset at 1; it has to go back to 0 for the ramp alone to give the factor.
    m.all.offset = 0;
    light.SetColorModifier(&m);
    // Activation takes milliseconds and the light keeps seconds, so 2000 becomes 2.0.
    light.Activate(Handle(), 2000);
    EXPECT_FLOAT_EQ(light.StartTime(), 2.0f);

    // Halfway up the ramp the factor is 0.5, which takes FF8000 to 7F4000; the waveform has not
    // ended, so no deactivation is requested.
    light.Run(3000); // x = (3.0 - 2.0) / 2
    EXPECT_EQ(scene.lightColors[0], 0x007F4000u);
    EXPECT_FALSE(DeactivatedItself());
    // Here x is (5.0 - 2.0) / 2 = 1.5. Because loop is off, the ramp holds its end value instead
    // of starting over, and the light can switch itself off.
    light.Run(5000); // past the end: the ramp stays at 1
    EXPECT_EQ(scene.lightColors[0], 0x00FF8000u);
    EXPECT_TRUE(DeactivatedItself());

    // Per channel: a running red keeps it on, although the common waveform is ignored.
    rts.deactivations.clear();
    tagColorModifier channels = Modifier(true, 1, 1, 1, 1);
    channels.red.type = Waveform::Triangle;
    channels.red.period = 4;
    channels.red.offset = 0;
    // A new modifier does not restart the clock: the activation at 2.0 still counts, so the next
    // Run gets (3.0 - 2.0) / 4 for red. Green and blue keep the factor 1.
    light.SetColorModifier(&channels);
    light.Run(3000); // x = 0.25: triangle 0.5
    EXPECT_EQ(scene.lightColors[0], 0x007F8000u);
    EXPECT_FALSE(DeactivatedItself());
}

TEST_F(LightObjectTest, RunWithoutALevelLightIsReportedAndEndsTheActivity)
{
    // The fixture never bound this light, so there is no slot to write. Run still returns 0,
    // leaves a message and asks for its own deactivation.
    EXPECT_EQ(light.Run(100), 0u);
    EXPECT_TRUE(rts.Said("1 SCOIGfxLight::Run: 'Lamp': Run for SCO for lightsource without level lightsource."));
    EXPECT_TRUE(DeactivatedItself());
}

TEST_F(LightObjectTest, TheEditorMarkerIsABallAtThePosition)
{
    CRecordingDevice device;
    device.OpenForTest(32, 32);
    // The light draws through this global pointer. The device is local to the test, so the pointer
    // is set back to null before the device goes away.
    RE = &device;
    _CCoordSystem<float> pos;
    pos.m_Translation = _Point3<float>(100, 50, 10);
    light.SetPos(pos);
    EditorParameter parameter;
    // The camera gets a matrix of its own, so the comparison below can show that the draw used the
    // editor's transform, byte for byte.
    parameter.camera.SetTransform(CRETransform(CREMatrix(pos)));
    parameter.colour = 0x40FF8000u; // the alpha comes from GetAlpha
    parameter.alpha = 0.5f;

    light.Draw2D(&parameter);
    light.Draw3D(nullptr);
    EXPECT_TRUE(device.calls.empty()) << "no 2D marker, and nothing without the editor's parameter";
    light.Draw3D(&parameter);
    ASSERT_EQ(device.draws.size(), 1u);
    ASSERT_FALSE(device.calls.empty());
    EXPECT_EQ(device.calls.front(), "SetWorldTransform") << "the editor's camera transform comes first";
    const CRecordingDevice::CDraw& d = device.draws[0];
    EXPECT_EQ(std::memcmp(&d.world.matrix, &parameter.camera.modelView.matrix, sizeof(CREMatrix)), 0);
    EXPECT_EQ(d.fvf, 0x1C2u);
    EXPECT_FALSE(d.indices.empty());
    for (std::uint32_t i = 0; i < d.vertexCount; ++i)
    {
        const CLVertex& v = d.Vertex<CLVertex>(i);
        // The corners already contain the light's position: measured from (100, 50, 10), each lies
        // 8 units away.
        EXPECT_NEAR(std::hypot(v.x - 100, v.y - 50, v.z - 10), 8.0f, 1e-3f);
        // 0.5 * 255 = 127.5 is cut to 127; the 40 in the top byte of the colour plays no part.
        EXPECT_EQ(v.diffuse >> 24, 127u) << "alpha 0.5";
        EXPECT_EQ(v.diffuse & 0xFF, 0u) << "no blue in the colour";
        // Compared with each other and not with fixed values, so shading may darken a corner as
        // long as red does not fall below green.
        EXPECT_GE((v.diffuse >> 16) & 0xFF, (v.diffuse >> 8) & 0xFF) << "red above green";
    }
    RE = nullptr;
}

TEST_F(LightObjectTest, StoredFormAndOlderVersions)
{
    DWORD colour = 0x00123456u;
    light.SetColor(&colour);
    // The factors all differ and one type is not the default, so a swapped or dropped field shows
    // up in the comparison of the whole record.
    tagColorModifier m = Modifier(true, 0.5f, 0.25f, 0.75f, 2);
    m.red.type = Waveform::Cosine;
    light.SetColorModifier(&m);
    light.Activate(Handle(), 1500);
    MemoryStorage out;
    out.Open(nullptr, 0);
    ASSERT_EQ(light.Serialize(&out), 1);
    const std::vector<BYTE> bytes = out.Bytes();
    // The record opens with its version as a 32-bit number, low byte first. That is why the older
    // and newer forms below can be made by changing byte 0 alone.
    ASSERT_EQ(igp::Get32(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), 0), 3u);

    SCOIGfxLight copy(CGUID::Create(), CLSID_SCOIGfxLight, nullptr);
    MemoryStorage in(bytes);
    ASSERT_EQ(copy.Serialize(&in), 1);
    // Whatever the base class leaves unread at the end; the older forms have to stop at the same
    // distance from their end.
    const std::size_t leftByTheBase = in.Remaining();
    EXPECT_EQ(copy.Color(), 0x00123456u);
    EXPECT_FLOAT_EQ(copy.StartTime(), 1.5f);
    EXPECT_EQ(std::memcmp(&copy.ColorModifier(), &m, sizeof m), 0);
    MemoryStorage again;
    again.Open(nullptr, 0);
    ASSERT_EQ(copy.Serialize(&again), 1);
    EXPECT_EQ(again.Bytes(), bytes) << "read back byte for byte";

    // The start time sits after version, colour and modifier; the base part closes the record.
    Child plain;
    MemoryStorage base;
    base.Open(nullptr, 0);
    ASSERT_TRUE(plain.Serialize(&base));
    // A plain object writes just the base part, so its length is that of the tail. Taking off the
    // tail and the four bytes of the start time gives the offset where that time begins.
    const std::size_t start = bytes.size() - base.Bytes().size() - 4;
    std::vector<BYTE> v2 = bytes, v1 = bytes;
    v2[0] = 2;
    // One byte more turns the four bytes of the start time into the five of version 2. They are
    // not zero, so the expected start time of 0 shows that they are skipped and not taken as a
    // time.
    v2.insert(v2.begin() + std::ptrdiff_t(start), 0x5A); // a word and a flag where the start time was
    v1[0] = 1;
    // Version 1 has nothing between the modifier and the base part, so the four bytes are taken
    // out.
    v1.erase(v1.begin() + std::ptrdiff_t(start), v1.begin() + std::ptrdiff_t(start + 4));
    for (const auto& [version, record] : {std::pair{2, v2}, std::pair{1, v1}})
    {
        SCOIGfxLight old(CGUID::Create(), CLSID_SCOIGfxLight, nullptr);
        MemoryStorage stored(record);
        ASSERT_EQ(old.Serialize(&stored), 1) << version;
        EXPECT_EQ(stored.Remaining(), leftByTheBase) << version << ": read to the same end";
        EXPECT_EQ(old.Color(), 0x00123456u) << version;
        EXPECT_EQ(old.StartTime(), 0.0f) << version << ": no start time stored";
        EXPECT_EQ(std::memcmp(&old.ColorModifier(), &m, sizeof m), 0) << version;
    }

    // A newer version and cut records are refused with a message; the light keeps its values.
    rts.Add(&copy, "Copy");
    std::vector<BYTE> newer = bytes;
    newer[0] = 4;
    std::vector<std::vector<BYTE>> damaged = {newer};
    // The cuts include one inside the version (2), one inside the colour (6) and one inside the
    // start time (start + 2); the last drops the final eight bytes.
    for (std::size_t cut : {std::size_t(2), std::size_t(6), std::size_t(100), start + 2, bytes.size() - 8})
        damaged.emplace_back(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
    for (const std::vector<BYTE>& record : damaged)
    {
        // Each record has to produce its own message, not pass on that of the one before.
        rts.messages.clear();
        MemoryStorage stored(record);
        EXPECT_EQ(copy.Serialize(&stored), 0) << record.size();
        EXPECT_TRUE(rts.Said("0 SCOIGfxLight::Serialize: 'Copy': the stored record is damaged or of a newer version."))
            << record.size();
        EXPECT_EQ(copy.Color(), 0x00123456u);
        EXPECT_FLOAT_EQ(copy.StartTime(), 1.5f);
    }
}

TEST_F(LightObjectTest, TheLevelBindsAndUnbindsItsLights)
{
    // Has to come before LoadLevel: a class the runtime does not know gives the null handle, and
    // the level would get no light object to bind.
    rts.classes["SCOIGfxLight"] = [] { return new SCOIGfxLight(CGUID::Create(), CLSID_SCOIGfxLight, nullptr); };
    Kamvis level(CGUID::Create(), CLSID_Kamvis, nullptr);
    rts.Add(&level, "Keller");
    level.LoadLevel("room.igp");
    ASSERT_TRUE(level.IsLevelInitialized());
    // The name is made of the level's prefix, here roo for room.igp, and the name of the light.
    auto* object = rts.Find<SCOIGfxLight>("rooLightsource0000");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Scene(), &level.Scene());
    EXPECT_EQ(object->Index(), 0u);
    // The default white of the new light has replaced the colour from the level file, which shows
    // that the binding wrote to the slot.
    EXPECT_EQ(level.Scene().lightColors[0], 0x00FFFFFFu);
    // Unloading cuts the link but does not destroy the object. The runtime still owns it, so the
    // pointer can be used below.
    level.UnloadLevelData();
    EXPECT_EQ(object->Scene(), nullptr) << "no light outlives its scene";
    rts.deactivations.clear();
    // Cut off from its scene, the light takes the same path as one that was never bound and asks
    // once to be deactivated.
    object->Run(0);
    EXPECT_EQ(rts.deactivations.size(), 1u);
    // The level is a local object that the runtime does not delete, so the test makes this call
    // itself before the level goes out of scope.
    level.OnBeforeDelete();
}
} // namespace
