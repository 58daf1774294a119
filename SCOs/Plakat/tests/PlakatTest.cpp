// Billboards against a fake runtime: the attribute table and its clamps and reports, the layer
// animation over time, the orientation cases, the drawing through the recording device, the
// outdoor level's mesh hand-over and the stored record.
#include "Plakat.h"

#include "FakeDescriptor.h"
#include "FakeRts.h"
#include "MemFileManager.h"
#include "MemoryStorage.h"
#include "RecordingDevice.h"

#include <ISCO_Freilandis.h>
#include <Pixelwerk.h>
#include <RECamera.h>
#include <REVertex.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
class BillboardRts : public FakeRts
{
public:
    // Each test can set this back to null to see what Init does without a file manager.
    IAktenhof* files = nullptr;
    IAktenhof* GetFileManager() override { return files; }
};

std::vector<std::uint8_t> WhiteBmp()
{
    // Same layout as any small 24-bit BMP: 54 bytes of header, then two rows of 6 pixel bytes
    // padded to 8, 70 bytes in total.
    std::vector<std::uint8_t> b(54 + 16, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, std::uint32_t(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    put32(22, 2);
    b[26] = 1;
    b[28] = 24;
    for (std::size_t row = 0; row < 2; ++row)
        std::memset(&b[54 + row * 8], 0xFF, 6);
    return b;
}

// An outdoor level that records the calls made of it and keeps each mesh's vertices.
class FakeOutdoor : public RtsObject, public ISCO_Freilandis
{
public:
    using RtsObject::RtsObject;
    // One line for each recorded call, in order of arrival, so a test can compare a whole sequence
    // at once.
    std::vector<std::string> calls;
    std::vector<CLVertex2> vertices;
    // Takes the place of the real vertex count while useReportedCount is set, to provoke the
    // mismatch branch of RenderInternal.
    DWORD reportedCount = 0;
    bool useReportedCount = false;
    // The id given to each new mesh. It must not be 0, which InitMesh takes as a failure.
    DWORD nextId = 7;
    bool destroyResult = true;

    bool QueryInterface(DWORD id, void** out) override
    {
        // The cast selects the ISCO_Freilandis part of the object before the pointer becomes
        // void*. Plakat::Outdoor casts it straight back to that type, so the address of another
        // base would not do.
        if (id == ID_ISCO_Freilandis)
            return OfferInterface(static_cast<ISCO_Freilandis*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* out, char* name, bool bases) override
    {
        return RtsObject::GetAttributeInfo(i, out, name, bases);
    }
    // Both bases have this method; the one override sends calls made through the interface to the
    // object's own reference count.
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    void Reserved3() override {}
    void Reserved4() override {}
    DWORD CreateMesh(const char* name, DWORD, DWORD) override
    {
        calls.push_back(std::string("CreateMesh ") + name);
        return nextId;
    }
    bool AddMeshGeometry(DWORD id, DWORD type, const CLVertex2* v, DWORD n, const std::uint16_t* idx, DWORD ni,
                         DWORD) override
    {
        // The last index shows that the indices run from 0 to n - 1. Without indices -1 is printed
        // and the array is not read.
        calls.push_back("AddMeshGeometry " + std::to_string(id) + " " + std::to_string(type) + " " + std::to_string(n) +
                        " " + std::to_string(ni) + " last index " + std::to_string(ni ? idx[ni - 1] : -1));
        // A copy is needed, since InitMesh passes an array that lives on its stack.
        vertices.assign(v, v + n);
        return true;
    }
    bool SetMeshTransform(DWORD, const _CCoordSystem<float>& cs) override
    {
        // Only the whole part of x is recorded, so tests should place billboards at whole numbers.
        calls.push_back("SetMeshTransform " + std::to_string(int(cs.m_Translation.x)));
        return true;
    }
    bool FinalizeMesh(DWORD) override
    {
        calls.push_back("FinalizeMesh");
        return true;
    }
    bool DestroyMesh(DWORD id) override
    {
        calls.push_back("DestroyMesh " + std::to_string(id));
        return destroyResult;
    }
    void RenderMesh(CRECamera, DWORD id) override { calls.push_back("RenderMesh " + std::to_string(id)); }
    void Reserved11() override {}
    void Reserved12() override {}
    void SetMeshMaterial(DWORD, DWORD cull, DWORD fill, DWORD shade, bool, bool zWrite, DWORD, bool blend, DWORD src,
                         DWORD dst, bool, DWORD colour, DWORD, float, DWORD) override
    {
        char text[128];
        std::snprintf(text, sizeof(text), "SetMeshMaterial %u %u %u z%d blend%d %u %u %08X", cull, fill, shade,
                      int(zWrite), int(blend), src, dst, colour);
        calls.push_back(text);
    }
    void SetMeshTexture(DWORD, DWORD stage, const char* name, DWORD op, DWORD set) override
    {
        // A null name is written as "(null)", which keeps it apart from an empty one in the
        // recorded text.
        calls.push_back("SetMeshTexture " + std::to_string(stage) + " " + (name ? name : "(null)") + " " +
                        std::to_string(op) + " " + std::to_string(set));
    }
    // Hands out the fake's own vertices rather than a copy, so coordinates rewritten by a frame
    // can be read from the vector afterwards.
    bool GetMeshVertices(DWORD, CLVertex2** out, DWORD* count) override
    {
        *out = vertices.data();
        *count = useReportedCount ? reportedCount : DWORD(vertices.size());
        return true;
    }
};

// Keeps the pixel format each texture was asked for, which the recording device drops.
class HintDevice : public CRecordingDevice
{
public:
    std::vector<std::int32_t> hints;
    int CreateTexture(const char* name, const CREImage& image, bool mipmaps, const CREPixelFormat* hint) override
    {
        // Recorded before the call is passed on; -1 stands for a call without a format.
        hints.push_back(hint ? hint->code : -1);
        return CRecordingDevice::CreateTexture(name, image, mipmaps, hint);
    }
};

// A device with one texture stage.
class OneStageDevice : public CRecordingDevice
{
public:
    // Sends RenderInternal down its path with one pass for each layer.
    bool HasMultiTexture() override { return false; }
};

// Sets an attribute by its name, as an editor would, by walking the rows until the table ends. The
// setter receives a bare address, so T must be exactly the type the row expects: a bool for a
// 32-bit row would let it read past the value.
template <typename T> bool Set(RtsObject* object, const char* name, T value)
{
    Attribute row{};
    for (DWORD i = 0; object->GetAttributeInfo(i, &row, nullptr, true); ++i)
        if (std::strcmp(row.name, name) == 0)
            return row.set(object, &value);
    // A misspelt name fails the test here instead of passing as a refused value.
    ADD_FAILURE() << "no attribute " << name;
    return false;
}

// A row whose value is an array: the buffer is handed over as it is.
bool SetRaw(RtsObject* object, const char* name, const void* value)
{
    Attribute row{};
    // The setter decides how many elements it reads, so the array must cover the billboard's
    // current vertex count.
    for (DWORD i = 0; object->GetAttributeInfo(i, &row, nullptr, true); ++i)
        if (std::strcmp(row.name, name) == 0)
            return row.set(object, const_cast<void*>(value));
    ADD_FAILURE() << "no attribute " << name;
    return false;
}

template <typename T> T Get(RtsObject* object, const char* name)
{
    Attribute row{};
    // Starts at zero, so a missing row returns a defined value along with the failure.
    T value{};
    for (DWORD i = 0; object->GetAttributeInfo(i, &row, nullptr, true); ++i)
        if (std::strcmp(row.name, name) == 0)
        {
            row.get(object, &value);
            return value;
        }
    ADD_FAILURE() << "no attribute " << name;
    return value;
}

// The texture rows move a whole block of 256 characters, not a pointer to a string.
struct Name256
{
    char text[256];
};

Name256 Text(const std::string& s)
{
    Name256 n{};
    // At most 255 characters are copied into a zeroed block, so the text stays terminated. A name
    // of 255 characters still arrives complete, which the test of the length limit relies on.
    std::memcpy(n.text, s.data(), std::min<std::size_t>(s.size(), 255));
    return n;
}

// Returns the bytes an object writes, so that two records can be compared directly. A failed write
// is flagged without stopping the test.
std::vector<BYTE> Store(RtsObject* object)
{
    MemoryStorage out;
    out.Open(nullptr, 0);
    EXPECT_EQ(object->Serialize(&out), 1);
    return out.Bytes();
}

class Billboards : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Billboards reach their runtime and their device through globals. Both must be in place
        // before the first object is made or loaded.
        rts.SetAsRuntime();
        rts.SetDatatypeManager(&rts.types);
        rts.files = &files;
        files.Add("Fx\\one.bmp", WhiteBmp());
        files.Add("Fx\\two.bmp", WhiteBmp());
        device.OpenForTest(640, 480);
        RE = &device;
    }
    // The device is a member of the fixture, so the global pointer is cleared before that member
    // is destroyed.
    void TearDown() override { RE = nullptr; }
    Plakat* Make(const char* name = "board", bool active = true)
    {
        // Each object keeps using the descriptor it was given. Holding descriptors by pointer
        // keeps their addresses fixed while the vector grows.
        descriptors.push_back(std::make_unique<FakeDescriptor>());
        descriptors.back()->active = active ? 1 : 0;
        objects.emplace_back(Plakat::Make(CGUID::Create(), CGUID(), descriptors.back().get()));
        rts.Add(objects.back().get(), name);
        return static_cast<Plakat*>(objects.back().get());
    }
    FakeOutdoor* Outdoor()
    {
        descriptors.push_back(std::make_unique<FakeDescriptor>());
        // Built directly rather than by a factory, but registered in the same way, so that a
        // billboard can find it by its GUID.
        objects.emplace_back(new FakeOutdoor(CGUID::Create(), CGUID(), descriptors.back().get()));
        rts.Add(objects.back().get(), "outdoor");
        return static_cast<FakeOutdoor*>(objects.back().get());
    }
    // The frustum has the 4 to 3 ratio of the 640 by 480 viewport. The arguments move the
    // viewport's corner without changing its size.
    static CRECamera Camera(std::uint32_t x = 0, std::uint32_t y = 0)
    {
        CRECamera camera;
        camera.SetViewport(x, y, 640, 480);
        camera.SetFrustum(-1, 1, -0.75f, 0.75f, 1, 1000);
        return camera;
    }
    bool Logged(const std::string& text) const
    {
        // The whole message must match, including the leading severity and the name of the
        // reporting method.
        for (const std::string& m : rts.messages)
            if (m == text)
                return true;
        return false;
    }

    BillboardRts rts;
    aktenhof_test::MemFileManager files;
    HintDevice device;
    // Declared before the objects, so it is destroyed after them: members go in reverse order, and
    // an object's descriptor outlives it.
    std::vector<std::unique_ptr<FakeDescriptor>> descriptors;
    std::vector<std::unique_ptr<RtsObject>> objects;
};

// ---- the attribute table ----------------------------------------------------------------------

TEST_F(Billboards, TheTableHasItsThirtyOneRowsThenTheBaseRows)
{
    Plakat* b = Make();
    struct RowCase
    {
        DWORD index;
        const char* name;
        DWORD type;
        bool ordinaryCustom;
    };
    // A sample of the 31 rows rather than the full table. The last column is the expected flag1
    // while the shape is custom, which is the state of a new billboard.
    const RowCase rows[] = {{0, "Visible", 8, true},
                            {3, "ShapePreset", 53, true},
                            {5, "ShapeFile", 11, false},
                            {8, "TextureBlend", 55, true},
                            {10, "VertexArraySize", 2, true},
                            {11, "VertexArray", 5, true},
                            {12, "TextureCoordSize", 2, false},
                            {16, "BlendMode", 54, true},
                            {18, "OrientationMode", 56, true},
                            {20, "OutdoorGfx", 32, true},
                            {26, "TextureAnimationCurFrame", 2, false},
                            {30, "TextureAnimationCurFrame2", 2, false}};
    char className[128] = {};
    for (const RowCase& c : rows)
    {
        // A fresh row for each case, so a field the table leaves unset cannot carry over from the
        // row before.
        Attribute row{};
        ASSERT_TRUE(b->GetAttributeInfo(c.index, &row, className, false)) << c.name;
        EXPECT_STREQ(className, "Plakat");
        EXPECT_STREQ(row.name, c.name);
        EXPECT_EQ(DWORD(row.type), c.type) << c.name;
        EXPECT_EQ(row.flag1, c.ordinaryCustom) << c.name;
        EXPECT_TRUE(row.convert) << c.name;
    }
    Attribute row{};
    // Rows 0 to 30 are the billboard's own. Index 31 is past the end without the base rows, and
    // the first base row with them.
    EXPECT_FALSE(b->GetAttributeInfo(31, &row, nullptr, false));
    Attribute base{};
    ASSERT_TRUE(b->GetAttributeInfo(31, &row, nullptr, true));
    ASSERT_TRUE(RtsObject::ClassAttributes(b, 0, &base, nullptr, true));
    EXPECT_STREQ(row.name, base.name);

    // The vertex rows follow the counts, and are ordinary rows only for a custom shape.
    ASSERT_TRUE(b->GetAttributeInfo(11, &row, nullptr, false));
    // A new billboard already has one vertex.
    EXPECT_EQ(row.count, 1u);
    Set<std::int32_t>(b, "ShapePreset", 1);
    // The setter only stores the number before loading, so the shape is built by hand here.
    b->InitShape();
    ASSERT_TRUE(b->GetAttributeInfo(11, &row, nullptr, false));
    EXPECT_EQ(row.count, 4u);
    EXPECT_FALSE(row.flag1);
    // Row 15 follows the vertex count in the same way, and a preset shape also takes it out of
    // copying.
    ASSERT_TRUE(b->GetAttributeInfo(15, &row, nullptr, false));
    EXPECT_EQ(row.count, 4u);
    EXPECT_FALSE(row.copy);
}

TEST_F(Billboards, ClampsAndReportsOfTheSetters)
{
    Plakat* b = Make();
    // The vertex limit.
    EXPECT_FALSE(Set<DWORD>(b, "VertexArraySize", 101));
    EXPECT_TRUE(Logged("2 Plakat::SetVertexCount: Requested vertex count exceeds the limit of 100 vertices"));
    // The refused value leaves the old count untouched; it is not cut down to 100.
    EXPECT_EQ(b->VertexCount(), 1u);
    EXPECT_TRUE(Set<DWORD>(b, "VertexArraySize", 100));
    // Both layers grow with the polygon, so each vertex has a pair of coordinates in each.
    EXPECT_EQ(b->Layer(0).GetCount(), 100u);
    EXPECT_EQ(b->Layer(1).GetCount(), 100u);
    EXPECT_TRUE(Set<DWORD>(b, "TextureCoord2Size", 6));
    // The size rows share one count: setting it through the second layer changes the polygon and
    // the first layer too.
    EXPECT_EQ(b->VertexCount(), 6u);
    EXPECT_EQ(Get<DWORD>(b, "TextureCoordSize"), 6u);

    // Texture blend: stage operations one to one; outside 0..3 stage off with a report.
    struct BlendCase
    {
        std::int32_t set;
        std::uint32_t stageOp;
        std::int32_t readBack;
        bool reported;
    };
    // The two bad values are accepted with a true result but stored as operation 0, so they read
    // back as 0.
    const BlendCase blends[] = {{0, 0, 0, false}, {1, 2, 1, false}, {2, 3, 2, false},
                                {3, 5, 3, false}, {4, 0, 0, true},  {-1, 0, 0, true}};
    for (const BlendCase& c : blends)
    {
        // Cleared for each case, because a report left from the previous one could satisfy the
        // check.
        rts.messages.clear();
        EXPECT_TRUE(Set<std::int32_t>(b, "TextureBlend", c.set));
        EXPECT_EQ(b->Layer(0).m_dwStageOp, c.stageOp) << c.set;
        EXPECT_EQ(Get<std::int32_t>(b, "TextureBlend"), c.readBack) << c.set;
        EXPECT_EQ(Logged("2 Plakat::SetTextureBlend: unsupported texture blend mode " + std::to_string(c.set)),
                  c.reported);
    }
    // Written straight into the layer, since no value of TextureBlend leads to operation 10.
    // Reading it back finds no matching mode, reports it and gives 0.
    b->Layer(1).m_dwStageOp = 10;
    EXPECT_EQ(Get<std::int32_t>(b, "TextureBlend2"), 0);
    EXPECT_TRUE(Logged("2 Plakat::GetBBTextureBlend: invalid render engine texture blend mode 10"));

    // Names: 254 characters are kept, 255 give the empty name.
    EXPECT_TRUE(Set(b, "Texture", Text(std::string(254, 'a'))));
    EXPECT_EQ(std::strlen(Get<Name256>(b, "Texture").text), 254u);
    // The refusal also erases the name of 254 characters set just before, which the next line
    // confirms.
    EXPECT_FALSE(Set(b, "Texture", Text(std::string(255, 'a'))));
    EXPECT_STREQ(Get<Name256>(b, "Texture").text, "");

    // Null buffers.
    struct NullCase
    {
        bool (Plakat::*accessor)(void*);
        const char* message;
    };
    // Accessors are called directly here, because the helpers that go through the table would pass
    // the address of a real value. The texts for texture coordinates name the layer, which shows
    // that each pair of rows reaches its own.
    const NullCase nulls[] = {
        {&Plakat::GetVertexArray, "2 Plakat::GetVertexArray: Pointer to output buffer is NULL"},
        {&Plakat::SetVertexArray, "2 Plakat::SetVertexArray: Pointer to input data is NULL"},
        {&Plakat::SetColor, "2 Plakat::SetColor: Pointer to input data is NULL"},
        {&Plakat::GetScale, "2 Plakat::GetScale: Pointer to output buffer is NULL"},
        {&Plakat::SetScale, "2 Plakat::SetScale: Pointer to input buffer is NULL"},
        {&Plakat::SetShapePreset, "2 Plakat::SetShapePreset: Pointer to input buffer is NULL"},
        {&Plakat::GetTextureCoord, "2 Plakat::GetTextureCoord: Layer 0: Pointer to output buffer is NULL"},
        {&Plakat::SetTextureCoord2, "2 Plakat::SetTextureCoord: Layer 1: Pointer to input data is NULL"},
    };
    for (const NullCase& c : nulls)
    {
        rts.messages.clear();
        EXPECT_FALSE((b->*c.accessor)(nullptr)) << c.message;
        EXPECT_TRUE(Logged(c.message)) << c.message;
    }
}

TEST_F(Billboards, ShapePresetsOnInitialisedAndNewBillboards)
{
    Plakat* fresh = Make("fresh");
    // Preset 4 would change the orientation, depth and fog settings, so an unchanged orientation
    // and count prove that nothing was applied yet.
    EXPECT_TRUE(Set<std::int32_t>(fresh, "ShapePreset", 4));
    EXPECT_EQ(fresh->OrientationMode(), 0) << "a new billboard only stores the value";
    EXPECT_EQ(fresh->VertexCount(), 1u);

    Plakat* b = Make();
    b->AfterLoad();
    ASSERT_TRUE(b->IsInitialised());
    // Loading may report changes of its own; from here on the list holds those caused by the
    // preset.
    rts.feedback.changes.clear();
    EXPECT_TRUE(Set<std::int32_t>(b, "ShapePreset", 4));
    EXPECT_EQ(b->OrientationMode(), 3);
    EXPECT_FALSE(Get<bool>(b, "WriteZBuffer"));
    EXPECT_TRUE(Get<bool>(b, "DisableFog"));
    ASSERT_EQ(b->VertexCount(), 4u);
    // This preset spans 0 to 1 from a corner, which BuildVertexListOnScreen turns into pixels,
    // while the fallback shape checked further down spans -0.5 to 0.5 round the centre.
    EXPECT_EQ(b->Vertex(2).x, 1.0f);
    EXPECT_EQ(b->Layer(1).Coords()[2].u, 1.0f);
    std::vector<std::string> reported;
    for (const auto& c : rts.feedback.changes)
        reported.push_back(c.attribute);
    // The order matters as well: first the geometry, then the settings that the preset forces.
    EXPECT_EQ(reported, (std::vector<std::string>{"VertexArray", "TextureCoord", "TextureCoord2", "OrientationMode",
                                                  "WriteZBuffer", "DisableFog"}));

    rts.messages.clear();
    EXPECT_TRUE(Set<std::int32_t>(b, "ShapePreset", 7));
    EXPECT_TRUE(Logged("2 Plakat::InitShape: Unsupported shape type: 7"));
    // An unknown preset is kept as it was given, although the shape built for it is a centred
    // square.
    EXPECT_EQ(b->ShapePreset(), 7);
    EXPECT_EQ(b->Vertex(0).x, -0.5f);
    EXPECT_EQ(b->Vertex(2).y, 0.5f);

    // A vertex count that already matches rebuilds nothing and reports nothing of its own.
    Set<std::int32_t>(b, "ShapePreset", 0);
    // Going back to the custom preset keeps the four vertices, so the count set next is the one
    // already in place.
    rts.feedback.changes.clear();
    EXPECT_TRUE(Set<DWORD>(b, "VertexArraySize", 4));
    // One entry is tolerated for the row that was set; the loop then makes sure it is not the
    // vertex array.
    EXPECT_TRUE(rts.feedback.changes.empty() || rts.feedback.changes.size() == 1);
    for (const auto& c : rts.feedback.changes)
        EXPECT_NE(c.attribute, "VertexArray");
}

// ---- animation --------------------------------------------------------------------------------

TEST_F(Billboards, LayerScrollAndAtlasFramesOverTime)
{
    Plakat* b = Make();
    Set<std::int32_t>(b, "ShapePreset", 1);
    b->InitShape();
    // The third float is part of the row's format, while the scroll has just u and v.
    const float speed[3] = {50, -25, 0};
    ASSERT_TRUE(b->SetTextureSpeed((void*)speed));
    struct Step
    {
        DWORD now;
        float scrollU, scrollV;
    };
    // 50 widths per 100 s: 0.5 per second; fmod keeps a negative speed in (-1, 0].
    const Step steps[] = {{1000, 0.5f, -0.25f}, {2000, 0.0f, -0.5f}, {3000, 0.5f, -0.75f}, {4000, 0.0f, 0.0f}};
    for (const Step& s : steps)
    {
        b->Run(s.now);
        EXPECT_NEAR(b->Layer(0).m_Scroll.u, s.scrollU, 1e-5f) << s.now;
        EXPECT_NEAR(b->Layer(0).m_Scroll.v, s.scrollV, 1e-5f) << s.now;
    }

    Plakat* a = Make("atlas");
    Set<std::int32_t>(a, "TextureAnimationFramesX", 4);
    Set<std::int32_t>(a, "TextureAnimationFramesY", 2);
    Set<std::int32_t>(a, "TextureAnimationFramesPerSec", 15);
    struct Frame
    {
        DWORD now;
        std::int32_t frame, column, row;
        DWORD start;
    };
    // Time is counted from the start recorded at 500, not from the previous step. At 1500, 1000 ms
    // x 15 / 1000 = 15, and 15 mod 8 = 7. With four columns that is column 7 mod 4 = 3 and row 7 /
    // 4 = 1.
    const Frame frames[] = {
        {500, 0, 0, 0, 500},  // the first step only records the start
        {700, 3, 3, 0, 500},  // 200 ms x 15 / 1000 = 3
        {1500, 7, 3, 1, 500}, // 15 mod 8
        {1567, 0, 0, 0, 500}, // 1067 ms: 16 mod 8
    };
    for (const Frame& f : frames)
    {
        a->Run(f.now);
        EXPECT_EQ(a->Layer(0).m_iCurFrame, f.frame) << f.now;
        EXPECT_EQ(a->Layer(0).m_iColumn, f.column) << f.now;
        EXPECT_EQ(a->Layer(0).m_iRow, f.row) << f.now;
        EXPECT_EQ(a->Layer(0).m_dwStartTime, f.start) << f.now;
    }
    // Frame 6 in an atlas four wide is column 2 of row 1, the cell used for the coordinates below.
    a->Run(1500 + 500); // 1500 ms: 22 mod 8 = 6
    EXPECT_EQ(a->Layer(0).m_iCurFrame, 6);
    // Column 2, row 1: the stored pair (u, v) maps to ((2 + u) / 4, (1 + v) / 2).
    a->Layer(0).Coords()[0] = {0.5f, 0.25f};
    const CTextureLayer::CUV uv = a->Layer(0).GetUV(0);
    // Both come to 0.625, so the two divisors are checked by the way they are written: 4 columns
    // for u and 2 rows for v.
    EXPECT_FLOAT_EQ(uv.u, 2.5f / 4);
    EXPECT_FLOAT_EQ(uv.v, 1.25f / 2);

    // The product wraps in 32 bits: 2^32 / 15 ms after the start gives the wrapped count.
    Plakat* w = Make("wrap");
    Set<std::int32_t>(w, "TextureAnimationFramesX", 5);
    Set<std::int32_t>(w, "TextureAnimationFramesY", 1);
    // The start is taken at 1 because 0 is the value of a start that is not set yet.
    w->Run(1);
    w->Run(1 + 300000000u);
    // 300000000 x 15 is 4500000000, which wraps to 205032704. Divided by 1000 that is 205032, and
    // mod 5 gives frame 2. Without the wrap the result would be 4500000 mod 5 = 0, so the test
    // tells the two apart.
    EXPECT_EQ(w->Layer(0).m_iCurFrame, std::int32_t(std::uint32_t(300000000u * 15u) / 1000u % 5u));

    // FramesPerSec 0: CurFrame is set from outside, column and row follow it.
    Set<std::int32_t>(a, "TextureAnimationFramesPerSec", 0);
    Set<std::int32_t>(a, "TextureAnimationCurFrame", 5);
    a->Run(3000);
    // Time has moved on to 3000, yet the frame stays where it was put. Frame 5 is column 5 mod 4 =
    // 1 and row 5 / 4 = 1.
    EXPECT_EQ(a->Layer(0).m_iCurFrame, 5);
    EXPECT_EQ(a->Layer(0).m_iColumn, 1);
    EXPECT_EQ(a->Layer(0).m_iRow, 1);
    // Switching the atlas off resets the start; on again restarts the count.
    Set<std::int32_t>(a, "TextureAnimationFramesX", 0);
    a->Run(3100);
    // This reset is what makes the next start 3200 and not the old 500; otherwise the animation
    // would resume in the middle.
    EXPECT_EQ(a->Layer(0).m_dwStartTime, 0u);
    Set<std::int32_t>(a, "TextureAnimationFramesX", 4);
    Set<std::int32_t>(a, "TextureAnimationFramesPerSec", 15);
    a->Run(3200);
    EXPECT_EQ(a->Layer(0).m_dwStartTime, 3200u);
}

// ---- orientation ------------------------------------------------------------------------------

TEST_F(Billboards, FacingTheCameraTurnsThePolygonTowardTheEye)
{
    Plakat* b = Make();
    Set<std::int32_t>(b, "OrientationMode", 1);
    _CCoordSystem<float> pos;
    // Away from the origin, so an orientation that forgot the billboard's own position would give
    // wrong directions.
    pos.m_Translation = {10, 20, 0};
    b->SetPos(pos);
    struct Case
    {
        const char* what;
        _Point3<float> eye;
        _Point3<float> x, y, z;
    };
    // The eye stays at the billboard's height and moves round it. In each case z points from the
    // billboard to the eye and y stays upright, while x turns with the view.
    const Case cases[] = {
        {"eye in front along -y", {10, 10, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {"eye to the side along +x", {30, 20, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {"eye behind along +y", {10, 25, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CRECamera camera = Camera();
        _CCoordSystem<float> eye;
        eye.m_Translation = c.eye;
        camera.modelView = CRETransform(eye);
        // A transform built from the eye maps from the eye to the world, but a camera's model-view
        // goes the other way. Swapping the two matrices puts the eye's position in the inverse,
        // where CalculateOrientation reads it.
        std::swap(camera.modelView.matrix, camera.modelView.inverse);
        const _CCoordSystem<float> o = b->CalculateOrientation(camera);
        const _Point3<float> got[3] = {o.m_Rotation.Column(0), o.m_Rotation.Column(1), o.m_Rotation.Column(2)};
        const _Point3<float> want[3] = {c.x, c.y, c.z};
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(got[k].x, want[k].x, 1e-5f) << k;
            EXPECT_NEAR(got[k].y, want[k].y, 1e-5f) << k;
            EXPECT_NEAR(got[k].z, want[k].z, 1e-5f) << k;
        }
        // Corner (0.5, 0.5, 0) of a unit square lands at P + 0.5 x + 0.5 y.
        const _Point3<float> corner = o.Transform({0.5f, 0.5f, 0});
        // In the first case this is (10.5, 20, 0.5): the polygon stands upright and its position
        // is still the centre.
        const _Point3<float> expected = _Point3<float>(10, 20, 0) + c.x * 0.5f + c.y * 0.5f;
        EXPECT_NEAR(corner.x, expected.x, 1e-4f);
        EXPECT_NEAR(corner.y, expected.y, 1e-4f);
        EXPECT_NEAR(corner.z, expected.z, 1e-4f);
    }
    // Fixed: the object's own system.
    Set<std::int32_t>(b, "OrientationMode", 0);
    // The camera has no influence here, so a default one will do.
    const _CCoordSystem<float> fixed = b->CalculateOrientation(Camera());
    EXPECT_EQ(fixed.m_Translation.y, 20.0f);
    EXPECT_EQ(fixed.m_Rotation.Column(0).x, 1.0f);
}

TEST_F(Billboards, AScreenBillboardCoversTheTargetFromItsCornerWithDepthAndFogOff)
{
    Plakat* b = Make();
    b->AfterLoad();
    // Set after AfterLoad, so that the preset takes effect at once and brings its orientation,
    // depth and fog settings with it.
    Set<std::int32_t>(b, "ShapePreset", 4);
    Set(b, "Texture", Text("Fx\\one.bmp"));
    Set<std::int32_t>(b, "BlendMode", 0);
    device.calls.clear();
    device.draws.clear();
    // The viewport starts at (32, 16) to show that this offset does not enter the vertices: the
    // corners expected below still begin at (0, 0).
    const CRECamera camera = Camera(32, 16);
    b->Render(camera);
    EXPECT_TRUE(b->IsTransparent());
    ASSERT_EQ(device.draws.size(), 1u);
    const auto& draw = device.draws[0];
    EXPECT_EQ(draw.fvf, 0x2C4u);
    // The order is that of a fan running round the rectangle. Values are compared exactly because
    // 640 and 480 are multiplied by 0 or 1.
    const float corners[4][2] = {{0, 0}, {640, 0}, {640, 480}, {0, 480}};
    for (DWORD i = 0; i < 4; ++i)
    {
        const CTLVertex2& v = draw.Vertex<CTLVertex2>(i);
        EXPECT_EQ(v.x, corners[i][0]) << i;
        EXPECT_EQ(v.y, corners[i][1]) << i;
        EXPECT_EQ(v.z, 1.0f);
        EXPECT_EQ(v.rhw, 1.0f);
    }
    // The recorder's final states are enough, since this billboard is the only thing drawn.
    EXPECT_FALSE(device.states.zTest);
    EXPECT_FALSE(device.states.zWrite);
    EXPECT_FALSE(device.states.fog);
    // Drawn in the opaque pass, nothing in the transparent one.
    b->RenderTransparent(camera);
    EXPECT_EQ(device.draws.size(), 1u);

    // Its bounds lie just ahead of the camera; without one they collapse to the origin.
    _Point3<float> lo, hi, c;
    float r = 0;
    b->GetBBox(&lo, &hi);
    b->GetBSphere(&c, &r);
    // No camera is registered with the runtime, so both corners of the box are the origin. The
    // sphere keeps its radius of 0.016 even then.
    EXPECT_EQ(lo.x, 0.0f);
    EXPECT_EQ(hi.z, 0.0f);
    EXPECT_EQ(r, 0.016f);
}

TEST_F(Billboards, BoundsOfAFacingBillboardUseItsOwnRotationAndHalfTheDiagonal)
{
    Plakat* b = Make();
    Set<DWORD>(b, "VertexArraySize", 2);
    // Two vertices are enough for bounds: (1, 0, 0) and (3, 4, 0), which the position moves to
    // (11, 0, 0) and (13, 4, 0).
    const float v[6] = {1, 0, 0, 3, 4, 0};
    ASSERT_TRUE(SetRaw(b, "VertexArray", v));
    _CCoordSystem<float> pos;
    pos.m_Translation = {10, 0, 0};
    b->SetPos(pos);
    Set<std::int32_t>(b, "OrientationMode", 1);
    _Point3<float> lo, hi, c;
    float r = 0;
    b->GetBBox(&lo, &hi);
    b->GetBSphere(&c, &r);
    EXPECT_EQ(lo.x, 11.0f);
    EXPECT_EQ(hi.x, 13.0f);
    EXPECT_EQ(hi.y, 4.0f);
    // The centre is (12, 2, 0) and the upper corner lies (1, 2, 0) from it, so the radius is the
    // root of 5.
    EXPECT_FLOAT_EQ(r, std::sqrt(1.0f + 4.0f));
    // The first query computed the bounds and kept them; GetBSphere reused the result of GetBBox.
    EXPECT_TRUE(b->BoundsValid());
}

// ---- drawing ----------------------------------------------------------------------------------

TEST_F(Billboards, DrawingOnSeveralStagesAndOnOne)
{
    Plakat* b = Make();
    Set(b, "Texture", Text("Fx\\one.bmp"));
    Set(b, "Texture2", Text("Fx\\two.bmp"));
    // Mode 3 is stored as stage operation 5, one of the four that the path with one stage can turn
    // into a second pass.
    Set<std::int32_t>(b, "TextureBlend2", 3);
    Set<std::int32_t>(b, "ShapePreset", 1);
    Set<std::int32_t>(b, "BlendMode", 2);
    Set<DWORD>(b, "Color", 0x80FF0000u);
    b->InitShape();
    // Called too early on purpose. It must report and return before it touches the device.
    b->RenderTransparent(Camera());
    EXPECT_TRUE(Logged("1 Plakat::Render: board billboard is not initialized!")) << "before AfterLoad";
    b->AfterLoad();
    ASSERT_NE(b->Layer(0).m_iTexture, -1);
    ASSERT_NE(b->Layer(1).m_iTexture, -1);
    ASSERT_FALSE(device.hints.empty());
    // Both textures are checked, as the format is chosen from the billboard's blend mode and not
    // from the layer.
    for (std::int32_t hint : device.hints)
        EXPECT_EQ(hint, 17) << "alpha blending loads A8R8G8B8";

    device.calls.clear();
    device.draws.clear();
    b->Render(Camera());
    EXPECT_TRUE(device.draws.empty()) << "a blended billboard draws in the transparent pass";
    b->RenderTransparent(Camera());
    // The order is fixed by RenderInternal: transform, states, then three calls for each layer.
    // The last stage operation closes the chain at stage 2, and one draw covers both layers. No
    // fog call appears, because this billboard leaves the fog alone.
    const std::vector<std::string> multi = {
        "SetWorldTransform", "SetCullMode",         "SetFillMode",       "SetShadeMode",        "SetZBufferState",
        "SetAlphaBlend",     "SetTexture",          "SetStageOperation", "SetStageTexCoordSet", "SetTexture",
        "SetStageOperation", "SetStageTexCoordSet", "SetStageOperation", "DrawPrimitive"};
    EXPECT_EQ(device.calls, multi);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].fvf, 0x2C2u);
    EXPECT_EQ(device.draws[0].type, 1u);
    const CLVertex2& v2 = device.draws[0].Vertex<CLVertex2>(2);
    EXPECT_EQ(v2.x, 0.5f);
    EXPECT_EQ(v2.diffuse, 0x80FF0000u);
    // The second layer's coordinates come from the preset too, so its corner also reads 1.
    EXPECT_EQ(v2.u1, 1.0f);
    EXPECT_TRUE(device.states.zTest);
    EXPECT_TRUE(device.states.blend);

    OneStageDevice one;
    one.OpenForTest(640, 480);
    RE = &one;
    // Made-up handles: this device loaded nothing, and drawing just needs them to differ from -1.
    b->Layer(0).m_iTexture = 1;
    b->Layer(1).m_iTexture = 2;
    b->RenderTransparent(Camera());
    // Stage 1 is shut off first, then each layer has its own draw. The second pass sets the
    // blending again between its coordinate set and its stage operation, which is how it combines
    // with the first.
    const std::vector<std::string> single = {
        "SetWorldTransform",   "SetCullMode",       "SetFillMode",       "SetShadeMode",
        "SetZBufferState",     "SetAlphaBlend",     "SetStageOperation", "SetTexture",
        "SetStageTexCoordSet", "SetStageOperation", "DrawPrimitive",     "SetTexture",
        "SetStageTexCoordSet", "SetAlphaBlend",     "SetStageOperation", "DrawPrimitive"};
    EXPECT_EQ(one.calls, single);
    EXPECT_EQ(one.draws.size(), 2u);

    // No texture in layer 0: several stages draw untextured, one stage draws nothing.
    b->Layer(0).m_iTexture = -1;
    one.draws.clear();
    b->RenderTransparent(Camera());
    EXPECT_TRUE(one.draws.empty());
    RE = &device;
    device.draws.clear();
    b->RenderTransparent(Camera());
    EXPECT_EQ(device.draws.size(), 1u);
}

TEST_F(Billboards, TextureLoadingReportsAndStopsAtAnEmptyName)
{
    Plakat* b = Make();
    Set(b, "Texture", Text("Fx\\missing.bmp"));
    Set(b, "Texture2", Text("Fx\\two.bmp"));
    b->AfterLoad();
    EXPECT_TRUE(Logged("2 Plakat::Init: board Texture file \"Fx\\missing.bmp\" can't be opened!"));
    // The failed layer holds -1, so although the second texture is loaded, the drawing loops will
    // not get as far as using it.
    EXPECT_EQ(b->Layer(0).m_iTexture, -1);
    EXPECT_NE(b->Layer(1).m_iTexture, -1);

    // The counterpart of the case above: the second name is valid, but it is not tried after an
    // empty first one.
    Plakat* e = Make("empty");
    Set(e, "Texture2", Text("Fx\\two.bmp"));
    e->AfterLoad();
    EXPECT_EQ(e->Layer(1).m_iTexture, -1) << "an empty first name ends the loading";

    // Taken away after the other two have loaded, so that only the last billboard meets a missing
    // manager.
    rts.files = nullptr;
    Plakat* n = Make("nofiles");
    n->AfterLoad();
    EXPECT_FALSE(n->IsInitialised());
    EXPECT_TRUE(Logged("2 Plakat::Init: nofiles Filemanager is not available!"));
}

// ---- the outdoor level ------------------------------------------------------------------------

TEST_F(Billboards, TheOutdoorLevelGetsTheMeshAndDrawsIt)
{
    // The level must be registered before AfterLoad, since InitMesh looks it up there and would
    // otherwise make no mesh.
    FakeOutdoor* outdoor = Outdoor();
    Plakat* b = Make();
    Set(b, "Texture", Text("Fx\\one.bmp"));
    Set<std::int32_t>(b, "ShapePreset", 1);
    Set<std::int32_t>(b, "BlendMode", 1);
    b->InitShape();
    _CCoordSystem<float> pos;
    pos.m_Translation = {5, 0, 0};
    b->SetPos(pos);
    // The row takes the GUID by value and the billboard finds the level through it; no pointer is
    // passed.
    _GUID g = outdoor->GetHandle().Get();
    Set(b, "OutdoorGfx", g);
    b->AfterLoad();
    EXPECT_EQ(b->MeshId(), 7u);
    // The geometry line reads mesh 7, type 1, four vertices and four indices. In the material
    // line, blend1 1 1 comes from BlendMode 1. The double space for stage 1 is the empty name of
    // the second texture, while stage 2 gets a null name.
    const std::vector<std::string> build = {"CreateMesh board",
                                            "AddMeshGeometry 7 1 4 4 last index 3",
                                            "SetMeshTransform 5",
                                            "FinalizeMesh",
                                            "SetMeshMaterial 0 2 1 z1 blend1 1 1 FFFFFFFF",
                                            "SetMeshTexture 0 Fx\\one.bmp 3 0",
                                            "SetMeshTexture 1  3 1",
                                            "SetMeshTexture 2 (null) 0 0"};
    EXPECT_EQ(outdoor->calls, build);
    ASSERT_EQ(outdoor->vertices.size(), 4u);
    EXPECT_EQ(outdoor->vertices[1].u0, 1.0f);

    // Per frame only the coordinates are rewritten, then the level draws the mesh.
    const float speed[3] = {50, 0, 0};
    b->SetTextureSpeed((void*)speed);
    b->Run(1000);
    // Reading the vertices leaves no entry in the list, so a normal frame should add nothing but
    // the drawing of the mesh.
    outdoor->calls.clear();
    device.draws.clear();
    b->RenderTransparent(Camera());
    EXPECT_EQ(outdoor->calls, (std::vector<std::string>{"RenderMesh 7"}));
    // The polygon must not be drawn a second time by the billboard itself.
    EXPECT_TRUE(device.draws.empty());
    // The corner's stored u of 1 plus a scroll of 0.5, from 50 percent per second over 1000 ms. It
    // is read from the level's own vertices.
    EXPECT_FLOAT_EQ(outdoor->vertices[1].u0, 1.5f);

    outdoor->useReportedCount = true;
    // Three against the billboard's four vertices. The frame must leave the coordinates alone and
    // say so.
    outdoor->reportedCount = 3;
    b->RenderTransparent(Camera());
    EXPECT_TRUE(Logged("0 Plakat::Render: Freilandis::GetMeshVertices - returned unexpected data! No animation "
                       "will be applied"));

    // A change of colour sends the states again, without textures; removal destroys the mesh.
    outdoor->calls.clear();
    Set<DWORD>(b, "Color", 0xFF00FF00u);
    EXPECT_EQ(outdoor->calls, (std::vector<std::string>{"SetMeshMaterial 0 2 1 z1 blend1 1 1 FF00FF00"}));
    outdoor->calls.clear();
    // The level refuses, which lets the test see the report; the request itself is still expected
    // in the list.
    outdoor->destroyResult = false;
    b->OnBeforeDelete();
    EXPECT_EQ(outdoor->calls, (std::vector<std::string>{"DestroyMesh 7"}));
    EXPECT_TRUE(Logged("1 Plakat::~Plakat: Failed to destroy outdoor portion of the mesh, "
                       "Freilandis::DestroyMesh() returned false"));
}

// ---- the stored record ------------------------------------------------------------------------

TEST_F(Billboards, TheRecordReadsBackByteForByte)
{
    Plakat* b = Make();
    Set<DWORD>(b, "VertexArraySize", 3);
    // Three floats for each vertex. Values differ between vertices, so a shifted read would show.
    const float v[9] = {0, 0, 0, 1, 0, 0, 0, 2, 0};
    SetRaw(b, "VertexArray", v);
    // The row passes three floats for each pair as well; the third has no counterpart in the
    // layer's coordinates.
    const float uv[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    SetRaw(b, "TextureCoord2", uv);
    Set(b, "Texture", Text("Fx\\one.bmp"));
    Set<std::int32_t>(b, "TextureAnimationCurFrame2", 3);
    Set<DWORD>(b, "Color", 0x11223344u);
    const std::vector<BYTE> bytes = Store(b);
    // Version, three flags, the preset, Scale (4 + 12), the shape file (4), BlendMode,
    // OrientationMode, Color (the empty shape file is its length and the zero), UpVector (16), OutdoorGfx (20), the
    // layers.
    EXPECT_EQ(bytes[0], 1);
    std::uint32_t colour = 0;
    // The offset is 40: version 4, flags 3, preset 4, Scale 16, shape file 5, and 8 for the two
    // modes.
    std::memcpy(&colour, &bytes[4 + 3 + 4 + 16 + 5 + 8], 4);
    EXPECT_EQ(colour, 0x11223344u);

    Plakat* c = Make("copy");
    MemoryStorage in(bytes);
    ASSERT_EQ(c->Serialize(&in), 1);
    // The base part's trailing feedback flag, which its version 1 readers leave unread.
    EXPECT_EQ(in.Remaining(), 4u);
    // Storing the copy again checks fields that are not compared one by one below.
    EXPECT_EQ(Store(c), bytes);
    EXPECT_EQ(c->VertexCount(), 3u);
    EXPECT_EQ(c->Vertex(2).y, 2.0f);
    EXPECT_EQ(c->Layer(1).Coords()[2].v, 1.0f);
    EXPECT_EQ(c->Layer(1).m_iCurFrame, 3);

    // A preset shape stores no vertices; loading rebuilds them.
    Plakat* p = Make("preset");
    // The preset is stored on a billboard that has not built its shape, so the four vertices found
    // in the copy must come from loading.
    Set<std::int32_t>(p, "ShapePreset", 3);
    const std::vector<BYTE> preset = Store(p);
    Plakat* q = Make("preset copy");
    MemoryStorage pin(preset);
    ASSERT_EQ(q->Serialize(&pin), 1);
    EXPECT_EQ(q->VertexCount(), 4u);
    // This preset extends in z, so a corner's height is found there and not in y.
    EXPECT_EQ(q->Vertex(2).z, 0.5f);
    EXPECT_EQ(Store(q), preset);
}

TEST_F(Billboards, ADamagedRecordIsRefusedWithAMessage)
{
    Plakat* b = Make();
    Set<DWORD>(b, "VertexArraySize", 2);
    const std::vector<BYTE> good = Store(b);
    // Where the vertex count follows the vertex array: from the end, the base part, the two
    // layers' pairs (2 x 16 bytes) and the count.
    MemoryStorage base;
    base.Open(nullptr, 0);
    b->RtsObject::Serialize(&base);
    // Two layers with two vertices each hold 2 x 2 x 8 = 32 bytes of pairs, and the count takes 4.
    // Measuring from the end keeps the position right even if fields at the front change size.
    const std::size_t countAt = good.size() - base.Bytes().size() - 32 - 4;
    struct Damage
    {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        std::size_t cut;
        const char* message;
    };
    // Each case writes one 32-bit value into a good record. The last one writes the version it
    // already has, so the cut to 40 bytes is its sole damage, and it prescribes no message.
    const Damage cases[] = {
        {"version 2", 0, 2, 0, "0 Plakat::Serialize: board copy: stored record of version 2 refused"},
        {"count above the limit", countAt, 101, 0,
         "0 Plakat::Serialize: board copy: stored record with 101 vertices (array of 2) refused"},
        {"count and array disagree", countAt, 1, 0,
         "0 Plakat::Serialize: board copy: stored record with 1 vertices (array of 2) refused"},
        {"cut short", 0, 1, 40, nullptr},
    };
    for (const Damage& d : cases)
    {
        SCOPED_TRACE(d.what);
        std::vector<BYTE> bytes = good;
        std::memcpy(&bytes[d.at], &d.value, 4);
        // A cut of 0 keeps the whole record.
        if (d.cut)
            bytes.resize(d.cut);
        Plakat* c = Make("board copy");
        rts.messages.clear();
        MemoryStorage in(bytes);
        EXPECT_EQ(c->Serialize(&in), 0);
        if (d.message)
        {
            EXPECT_TRUE(Logged(d.message)) << (rts.messages.empty() ? "" : rts.messages[0]);
        }
        // The limit must hold even after a refused record, because drawing and bounds use arrays
        // of that size on the stack.
        EXPECT_LE(c->VertexCount(), 100u);
    }
}

TEST_F(Billboards, CopyingHandsEveryRowToTheOtherBillboard)
{
    Plakat* b = Make();
    Set<DWORD>(b, "VertexArraySize", 5);
    Set<DWORD>(b, "Color", 0x01020304u);
    Set<std::int32_t>(b, "TextureAnimationFramesX", 3);
    Plakat* c = Make("copy");
    Handle target = c->GetHandle();
    // Copying goes through the attribute rows, so the count has to reach the target along with the
    // other values.
    b->OnCopyObject(target);
    EXPECT_EQ(c->VertexCount(), 5u);
    EXPECT_EQ(Get<DWORD>(c, "Color"), 0x01020304u);
    EXPECT_EQ(c->Layer(0).m_iFramesX, 3);
}

TEST_F(Billboards, TheFactoryAndTheInterfaces)
{
    PlakatFactory factory;
    EXPECT_STREQ(factory.GetClassName(), "Plakat");
    EXPECT_STREQ(factory.GetSCOGroup(0), "Effects");
    EXPECT_EQ(factory.GetSCOGroup(1), nullptr);
    EXPECT_EQ(factory.GetSCOVersion().GetVersion(), 1);
    const _GUID g = factory.GetClassGUID();
    EXPECT_EQ(g.Data1, 0x20137580u);
    // A version of 4 differs from the 1 that the factory reports for itself, and is still
    // accepted.
    MemoryStorage stored(std::vector<BYTE>{4, 0, 0, 0});
    EXPECT_EQ(factory.Serialize(&stored), 1) << "any stored version is accepted";

    Plakat* b = Make();
    void* part = nullptr;
    // With a null output the call is a plain question: it answers yes and counts no reference, as
    // the next line shows.
    EXPECT_TRUE(b->QueryInterface(4, nullptr));
    EXPECT_EQ(b->GetRefCount(), 0u);
    ASSERT_TRUE(b->QueryInterface(5, &part));
    // The exact address matters, as callers cast the void pointer back. The two-step cast names
    // the path through the bases by which the bounding box part is reached.
    EXPECT_EQ(part, static_cast<ISCO_BoundingBox*>(static_cast<ISCO_DrawSelf3D*>(b)));
    ASSERT_TRUE(b->QueryInterface(64, &part));
    // One reference for each of the two successful queries that returned a pointer.
    EXPECT_EQ(b->GetRefCount(), 2u);
    EXPECT_FALSE(b->QueryInterface(37, nullptr));
    descriptors.back()->deleted = true;
    // Given a value beforehand, so that the null expected below must have been written by the
    // refusal.
    part = b;
    EXPECT_FALSE(b->QueryInterface(4, &part));
    EXPECT_EQ(part, nullptr);
}
} // namespace
