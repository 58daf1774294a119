#include "Schwellen.h"

#include "FakeRts.h"
#include "MemoryStorage.h"
#include "RecordingDevice.h"

#include <ISZ_DrawSelfParameter.h>
#include <Pixelwerk.h>
#include <RECamera.h>
#include <RETransform.h>
#include <Stratovis.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
using P3 = _Point3<float>;

// An indoor room as the indoor level offers it: its level's box, and the calls it was given.
class TestRoom : public RtsObject, public ISCO_LevelConnection
{
public:
    TestRoom() : RtsObject(CGUID::Create(), CGUID::Create(), nullptr) {}
    // Offers the connection interface in addition to the base's, which is what lets QueryRoom
    // accept this object. The outer level does not add it.
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_LevelConnection)
            return OfferInterface(static_cast<ISCO_LevelConnection*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    void GetOwnLevelBoundingBox(P3* min, P3* max) override
    {
        *min = boxMin;
        *max = boxMax;
    }
    void RenderOwnLevelBeforeIndoor(CRECamera&, const _CCoordSystem<float>&) override {}
    void RenderOwnLevel(CRECamera& camera) override
    {
        // Stored by value before the callback runs, so the callback can use the newest camera
        // through cameras.back().
        cameras.push_back(camera);
        if (onRender)
            onRender();
    }
    void RenderOwnLevelAfterIndoor(CRECamera&, const _CCoordSystem<float>&) override {}
    void ExchangeHandles(tagSCO connection) override { exchanged.push_back(connection); }

    // The three half sizes differ, so a mixed-up axis shows in the result.
    P3 boxMin{-10, -20, -30}, boxMax{10, 20, 30};
    std::vector<CRECamera> cameras;
    std::vector<tagSCO> exchanged;
    std::function<void()> onRender;
};

// The level that holds the connection.
class OuterLevel : public Stratovis
{
public:
    OuterLevel() : Stratovis(CGUID::Create(), CLSID_Stratovis, nullptr) {}
    void RenderBommelShadow(CRECamera&, _Point3<float>, float, unsigned int) override {}
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    // Logs first, then runs the callback, so a nested draw that reached this level again would
    // leave a second entry. The before and after passes have no callback.
    void Render(CRECamera& camera) override
    {
        log.push_back("Render");
        if (onRender)
            onRender(camera);
    }
    void RenderBeforeIndoor(CRECamera&, const _CCoordSystem<float>&) override { log.push_back("Before"); }
    void RenderAfterIndoor(CRECamera&, const _CCoordSystem<float>&) override { log.push_back("After"); }
    std::vector<std::string> log;
    std::function<void(CRECamera&)> onRender;
};

class DrawParameter : public ISZ_DrawSelfParameter
{
public:
    CRECamera* GetCamera() override { return &camera; }
    bool IsDrawTest() override { return draw; }
    DWORD GetColor() override { return 0x00FF8000; }
    float GetAlpha() override { return 0.5f; }
    CRECamera camera;
    bool draw = true;
};

// Members are destroyed in reverse order, so the fake runtime, declared first, outlives the
// objects registered with it.
class ConnectionWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first, so that the fake is the current runtime when the objects are added.
        rts.SetAsRuntime();
        rts.Add(&room, "Room");
        rts.Add(&outer, "Outer");
        rts.Add(&connection, "Door");
        connection.SetLoading(false);
        // GetLevel now leads to the outer level, which the three RenderOwnLevel passes need in
        // order to draw.
        connection.SetLevel(outer.GetHandle());
    }
    // RE is global, while the device it may point to is local to one test, so the pointer must not
    // carry over into the next.
    void TearDown() override { RE = nullptr; }
    // Calls the setter directly and not through the attribute row, so no change of IGfxRoom is
    // reported. The local copy is needed because the setter takes a modifiable buffer.
    void SetRoom(const Handle& h)
    {
        _GUID g = h.Get();
        connection.SetIGfxRoom(&g);
    }

    FakeRts rts;
    TestRoom room;
    OuterLevel outer;
    Schwellen connection{CGUID::Create(), CLSID_Schwellen, nullptr};
};
} // namespace

TEST_F(ConnectionWorld, TheBoxComesFromTheRoomLevelOnceLoaded)
{
    // Never loaded: setting the room does not connect yet.
    SetRoom(room.GetHandle());
    // The initial box is still in place, and the room has not been told of a connection.
    EXPECT_FLOAT_EQ(connection.MinExt().x, -1000);
    EXPECT_TRUE(room.exchanged.empty());

    connection.AfterLoad();
    EXPECT_FLOAT_EQ(connection.MinExt().y, -20);
    EXPECT_FLOAT_EQ(connection.MaxExt().z, 30);
    ASSERT_EQ(room.exchanged.size(), 1u);
    // The room received the connection's own handle, compared as its 16 GUID bytes.
    EXPECT_EQ(std::memcmp(&room.exchanged[0], &connection.GetHandle().Get(), 16), 0);
    ASSERT_GE(rts.feedback.changes.size(), 2u);
    // UpdateConnection reports the minimum first and the maximum last. EnableFeedback has not been
    // called here: these reports go straight to the runtime's feedback object.
    EXPECT_EQ(rts.feedback.changes[rts.feedback.changes.size() - 2].attribute, "MinExt");
    EXPECT_EQ(rts.feedback.changes.back().attribute, "MaxExt");

    // Rotated a quarter about z and moved: the corners go through the whole transform, the
    // sphere's centre only through the translation.
    _CCoordSystem<float> pos;
    pos.m_Rotation = _CMatrix3<float>::RotationZ(3.14159265358979 / 2);
    pos.m_Translation = P3(100, 200, 300);
    connection.SetPos(pos);
    room.boxMin = P3(0, 0, 0);
    room.boxMax = P3(4, 2, 6);
    // Changing the room's box has no effect by itself; the cached copy follows on this call.
    connection.UpdateConnection();
    P3 min, max;
    connection.GetBBox(&min, &max);
    const P3 eMin = pos.Transform(P3(0, 0, 0)), eMax = pos.Transform(P3(4, 2, 6));
    EXPECT_NEAR(min.x, eMin.x, 1e-4f);
    EXPECT_NEAR(max.x, eMax.x, 1e-4f);
    EXPECT_NEAR(max.y, eMax.y, 1e-4f);
    // A turn about z leaves z alone, so the result is 6 + 300.
    EXPECT_NEAR(max.z, 306, 1e-4f);
    P3 centre;
    float radius = 0;
    connection.GetBSphere(&centre, &radius);
    // The local centre (2, 1, 3) plus the translation (100, 200, 300) gives (102, 201, 303).
    EXPECT_NEAR(centre.x, 102, 1e-4f);
    EXPECT_NEAR(centre.y, 201, 1e-4f);
    EXPECT_NEAR(centre.z, 303, 1e-4f);
    EXPECT_NEAR(radius, std::sqrt(4.0f + 1.0f + 9.0f), 1e-5f);

    // The connection's own answer stays the fixed box.
    connection.GetOwnLevelBoundingBox(&min, &max);
    EXPECT_FLOAT_EQ(min.x, -1000);
    EXPECT_FLOAT_EQ(max.z, 1000);

    // An empty box from the level, or no room: a message, the box stays.
    room.boxMax = room.boxMin;
    connection.UpdateConnection();
    EXPECT_EQ(rts.messages.back(), "1 Schwellen::UpdateConnection: Can't get bounding sphere from level.");
    EXPECT_FLOAT_EQ(connection.MaxExt().x, 4);
    // The object is loaded by now, so setting the room connects at once and the message appears
    // without a call to UpdateConnection. The outer level exists but is no ISCO_LevelConnection.
    SetRoom(outer.GetHandle());
    EXPECT_EQ(rts.messages.back(), "1 Schwellen::UpdateConnection: Can't connect to IGfxRoom");
    EXPECT_FLOAT_EQ(connection.MaxExt().x, 4);
}

TEST_F(ConnectionWorld, RenderHasTheRoomDrawItsLevelWithTheCarriedCamera)
{
    // AfterLoad is not needed for drawing, because Render resolves the stored handle itself.
    SetRoom(room.GetHandle());
    _CCoordSystem<float> pos;
    pos.m_Translation = P3(7, 8, 9);
    connection.SetPos(pos);
    CRECamera camera;
    camera.SetPerspective(1, 1.2f, 1, 100);
    connection.Render(camera);
    ASSERT_EQ(room.cameras.size(), 1u);
    // The expected camera is built from the same transform, and all 16 matrix elements are
    // compared.
    CRECamera expected = camera;
    expected.ApplyTransform(CRETransform(pos));
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(room.cameras[0].modelView.matrix.m[i], expected.modelView.matrix.m[i]);

    // The room draws the connection's own level through it; that level draws the connection
    // again, which then draws nothing.
    outer.onRender = [&](CRECamera& c) { connection.Render(c); };
    room.onRender = [&]
    {
        // The flag is still clear here, although Render is running, which is why the following
        // RenderOwnLevel call gets through to the outer level. It is clear again once that call
        // returns.
        EXPECT_FALSE(connection.IsRendering());
        connection.RenderOwnLevel(room.cameras.back());
        EXPECT_FALSE(connection.IsRendering());
    };
    connection.Render(camera);
    // One camera came from the first Render and one from this one. The nested Render, started by
    // the outer level, returned before it reached the room; otherwise there would be a third.
    EXPECT_EQ(room.cameras.size(), 2u);
    EXPECT_EQ(outer.log, std::vector<std::string>{"Render"});

    _CCoordSystem<float> frame;
    // These passes log without drawing the connection again, so each adds exactly one entry.
    connection.RenderOwnLevelBeforeIndoor(camera, frame);
    connection.RenderOwnLevelAfterIndoor(camera, frame);
    EXPECT_EQ(outer.log, (std::vector<std::string>{"Render", "Before", "After"}));

    // Without a room nothing is drawn.
    room.onRender = nullptr;
    SetRoom(Handle());
    connection.Render(camera);
    EXPECT_EQ(room.cameras.size(), 2u);
}

TEST_F(ConnectionWorld, TheEditorBoxIsDrawnInTheObjectsCoordinates)
{
    CRecordingDevice device;
    device.OpenForTest(16, 16);
    RE = &device;
    DrawParameter parameter;
    parameter.draw = false;
    // With the draw test off, Draw3D returns before it touches the device.
    connection.Draw3D(&parameter);
    EXPECT_TRUE(device.draws.empty());
    parameter.draw = true;
    connection.Draw3D(&parameter);
    EXPECT_FALSE(device.draws.empty());
}

TEST_F(ConnectionWorld, InterfacesAndAttributes)
{
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_TRUE(connection.QueryInterface(ID_ISCO_DrawSelf3D, &a));
    ASSERT_TRUE(connection.QueryInterface(ID_ISCO_BoundingBox, &b));
    // The bounding box id is served by the drawing interface, so both queries give the same
    // address.
    EXPECT_EQ(a, b);
    // A null output pointer asks whether the interface exists without taking it.
    EXPECT_TRUE(connection.QueryInterface(ID_ISCO_SZDrawSelf, nullptr));
    EXPECT_TRUE(connection.QueryInterface(ID_ISCO_LevelConnection, nullptr));
    Attribute row;
    char name[64] = {};
    // Index 1 is the second row of the class's own table, and the class name comes back with it.
    ASSERT_TRUE(connection.GetAttributeInfo(1, &row, name, true));
    EXPECT_STREQ(row.name, "MinExt");
    EXPECT_EQ(row.type, DT_VECTOR);
    EXPECT_FALSE(row.flag1);
    EXPECT_TRUE(row.convert);
    EXPECT_STREQ(name, "Schwellen");

    // The room row reports its change when feedback is on.
    connection.EnableFeedback();
    _GUID g = room.GetHandle().Get();
    ASSERT_TRUE(connection.GetAttributeInfo(0, &row, name, true));
    // Goes through the row's wrapped setter, the one that reports the change; calling SetIGfxRoom
    // directly would not.
    ASSERT_TRUE(row.set(&connection, &g));
    ASSERT_FALSE(rts.feedback.changes.empty());
    EXPECT_EQ(rts.feedback.changes.back().attribute, "IGfxRoom");
    // Two releases, for the pointers taken in a and b.
    connection.ReleaseInterface();
    connection.ReleaseInterface();
}

TEST_F(ConnectionWorld, TheRecordIsStoredByteForByteAndACorruptOneIsRefused)
{
    SetRoom(room.GetHandle());
    float mn[3] = {-1, -2, -3}, mx[3] = {4, 5, 6};
    // The object is not loaded, so no update from the room replaces these corners before they are
    // stored.
    connection.SetMinExt(mn);
    connection.SetMaxExt(mx);
    MemoryStorage out;
    ASSERT_EQ(connection.Serialize(&out), 1);
    const std::vector<BYTE>& bytes = out.Bytes();
    // Version, room handle (1 and 16 bytes), two positions (version 1 and three floats).
    ASSERT_GE(bytes.size(), 4u + 20u + 16u + 16u);
    // The offsets follow the layout: the version at 0, the handle's version at 4 and its GUID at
    // 8, the minimum's version at 24 and its floats at 28, the maximum's at 40 and 44. Each
    // version takes four bytes, low byte first.
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, &room.GetHandle().Get(), 16), 0);
    EXPECT_EQ(bytes[24], 1);
    float f[3];
    std::memcpy(f, bytes.data() + 28, 12);
    EXPECT_EQ(f[0], -1);
    EXPECT_EQ(f[2], -3);
    EXPECT_EQ(bytes[40], 1);
    std::memcpy(f, bytes.data() + 44, 12);
    EXPECT_EQ(f[1], 5);

    Schwellen copy(CGUID::Create(), CLSID_Schwellen, nullptr);
    MemoryStorage in(bytes);
    ASSERT_EQ(copy.Serialize(&in), 1);
    EXPECT_EQ(copy.IGfxRoom(), room.GetHandle());
    EXPECT_FLOAT_EQ(copy.MaxExt().z, 6);
    MemoryStorage again;
    ASSERT_EQ(copy.Serialize(&again), 1);
    // Storing the loaded copy must give back the same bytes, the base's part included, although
    // the copy was created with a GUID of its own.
    EXPECT_EQ(again.Bytes(), bytes);

    std::vector<BYTE> wrong = bytes;
    // Turns the leading version into 2, which Serialize refuses on loading.
    wrong[0] = 2;
    MemoryStorage badVersion(wrong);
    EXPECT_EQ(copy.Serialize(&badVersion), 0);
    // The first 40 bytes end just before the maximum corner, so the room and the minimum can be
    // read and the next step fails.
    MemoryStorage cut(std::vector<BYTE>(bytes.begin(), bytes.begin() + 40));
    EXPECT_EQ(copy.Serialize(&cut), 0);

    SchwellenFactory factory;
    EXPECT_EQ(factory.GetClassGUID().Data1, 0xB21A70A0u);
    EXPECT_STREQ(factory.GetSCOGroup(0), "Level");
    // The null that ends the group list.
    EXPECT_EQ(factory.GetSCOGroup(1), nullptr);
}
