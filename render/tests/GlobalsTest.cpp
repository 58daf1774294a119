// A client's view of the render engine: it links Pixelwerk, points RE at a device and calls the
// utilities through REU.
#include "ImageFixtures.h"
#include "Pixelwerk.h"
#include "RecordingDevice.h"

#include <gtest/gtest.h>

namespace
{
// Points the global RE at a device owned by the fixture. TearDown clears it before that member is
// destroyed, so no dangling pointer remains and the test without a device finds RE null in any
// order.
class RenderEngineGlobals : public testing::Test
{
protected:
    void SetUp() override
    {
        device.OpenForTest(8, 8);
        RE = &device;
    }
    void TearDown() override { RE = nullptr; }
    CRecordingDevice device;
};
} // namespace

TEST_F(RenderEngineGlobals, UtilitiesWorkOnTheCurrentDevice)
{
    ASSERT_NE(REU, nullptr);
    EXPECT_EQ(RESelectUtility(), REU);
    EXPECT_EQ(REGetVersion(), 0x020C0002u);
    const float colour[4] = {1, 0, 0, 1};
    REU->DrawColoredCylinder(_Point3<float>(0, 0, 0), _Point3<float>(0, 0, 16), 16, 1, colour, 1);
    EXPECT_EQ(device.draws.size(), 3u);

    fixtures::CBmpSpec spec;
    // A 24-bit pixel stores three bytes, so the alpha byte of the test colour is masked off.
    spec.value = [](std::uint32_t x, std::uint32_t y) { return fixtures::Colour(x, y) & 0xFFFFFF; };
    const fixtures::Bytes file = fixtures::WriteBmp(spec);
    const int handle = REU->LoadTextureFromBuffer("a.bmp", file.data(), file.size(), false, nullptr);
    ASSERT_GE(handle, 0);
    // This call passes no size; the name alone leads to the texture already loaded, and the same
    // handle comes back.
    EXPECT_EQ(REU->LoadTextureFromMemory("a.bmp", file.data(), false, nullptr), handle) << "shared by name";
    // The 40 bytes end inside the 54 bytes of file and info header, so the load must fail.
    EXPECT_EQ(REU->LoadTextureFromBuffer("b.bmp", file.data(), 40, false, nullptr), -1);
    CREImage view;
    EXPECT_TRUE(REU->DecodeBMP(file.data(), view));
    EXPECT_FALSE(REU->AlwaysFails(view, tagRERect{0, 0, 1, 1}, view, tagREPoint{0, 0}));
}

TEST(RenderEngineWithoutDevice, FileAndDrawingOperationsFailQuietly)
{
    // The drawing call below returns nothing, so this precondition is what gives it meaning: it
    // has to return without a device.
    ASSERT_EQ(RE, nullptr);
    const float colour[4] = {1, 1, 1, 1};
    REU->DrawBox(_Point3<float>(0, 0, 0), _Point3<float>(1, 1, 1), colour);
    EXPECT_FALSE(REU->SaveScreenshot("none.bmp"));
    EXPECT_EQ(REU->LoadTexture("none.bmp", false, nullptr), -1);
    EXPECT_EQ(RESelectDevice(7), nullptr);
}
