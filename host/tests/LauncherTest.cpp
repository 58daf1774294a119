// The launcher: its resolution list, the preselected mode, full paths, and a run on the
// keyboard alone under the headless video driver.
#include "CLauncher.h"
#include "RecordingDevice.h"

#include <plat/Path.h>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

namespace
{
TEST(LauncherTest, TheModeListHoldsTheDevicesModesAndPreselects800x600x16OnTheSettingsDisplay)
{
    CRecordingDevice device;
    // Only fullscreen records count for the index: 1024x768 is 0, the 800x600 on display 1 is 1
    // and the 800x600 on display 0 is 2. The windowed 640x480 is in data.modes but is not counted.
    device.modes = {CREDisplayMode{false, 640, 480, 16, 0}, CREDisplayMode{true, 1024, 768, 32, 0},
                    CREDisplayMode{true, 800, 600, 16, 1}, CREDisplayMode{true, 800, 600, 16, 0}};
    CHostDialogData data;
    int askedFor = 0;
    FillModeList(data,
                 [&](int id) -> CRenderEngine*
                 {
                     askedFor = id;
                     return &device;
                 });
    EXPECT_EQ(askedFor, 4);
    ASSERT_EQ(data.modes.size(), 4u);
    EXPECT_EQ(PreselectedMode(data), 2); // the third fullscreen record
    data.mode.uiDisplay = 1;
    EXPECT_EQ(PreselectedMode(data), 1);
    data.mode.uiDisplay = 2;
    EXPECT_EQ(PreselectedMode(data), 0); // none on that display: the first
}

TEST(LauncherTest, WithoutADeviceTheListStaysEmpty)
{
    CHostDialogData data;
    // Filled beforehand to show that a missing device also clears an old list. The index 0 below
    // then names no entry.
    data.modes.resize(3);
    FillModeList(data, [](int) -> CRenderEngine* { return nullptr; });
    EXPECT_TRUE(data.modes.empty());
    EXPECT_EQ(PreselectedMode(data), 0);
}

TEST(LauncherTest, RelativePathsBecomeFullOnes)
{
    const std::string here = plat::Path::CurrentFolder();
    EXPECT_EQ(FullPath("Data\\TH.od2"), here + "\\Data\\TH.od2");
    EXPECT_EQ(FullPath("/abs/TH.od2"), "/abs/TH.od2");
    EXPECT_EQ(FullPath("C:\\TH"), "C:\\TH");
    // The name alone is longer than the limit, so the result is cut to 255 characters.
    EXPECT_EQ(FullPath(std::string(400, 'x')).size(), 255u);
}

TEST(LauncherTest, EnterStartsWithTheResolutionOfTheList)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_RETURN;
    key.key.keysym.sym = SDLK_RETURN;
    // The key is queued before the dialog opens, so its event loop finds Enter waiting and needs
    // no user. The video subsystem has to be up first, as it brings the event queue with it.
    SDL_PushEvent(&key);
    CRecordingDevice device;
    device.modes = {CREDisplayMode{false, 640, 480, 16, 0}, CREDisplayMode{true, 800, 600, 16, 0}};
    CHostDialogData data;
    data.exec = "base";
    data.game = "Data\\TH.od2";
    data.cfdir = "Data\\";
    data.startobj = "gloStart";
    EXPECT_TRUE(RunLauncherDialog(data, [&](int) -> CRenderEngine* { return &device; }));
    EXPECT_TRUE(data.mode.bFullscreen);
    // The one fullscreen record is taken, although the windowed 640x480 comes first.
    EXPECT_EQ(data.mode.uiWidth, 800u);
    EXPECT_EQ(data.game, plat::Path::CurrentFolder() + "\\Data\\TH.od2");
}
} // namespace
