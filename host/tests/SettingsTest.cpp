// The host settings: derived paths, validation after the launcher and the registry record.
#include "CHostSettings.h"

#include <plat/Registry.h>

#include <gtest/gtest.h>

namespace
{
// The extension goes only when a dot is the fourth character from the end: "TH.od2" becomes "TH",
// while "a.bcde" has its dot fifth from the end and "World.x\TH" has an 'x' in that place, so both
// stay whole. The folder runs up to and including the last separator of either kind, or is ".\"
// when there is none, and the save name is that folder plus "newgame".
TEST(HostSettingsTest, TheDatabasePathGivesGameFolderAndSaveName)
{
    struct
    {
        const char* path;
        const char* game;
        const char* folder;
        const char* save;
    } const cases[] = {
        {"C:\\Games\\TH\\Data\\TH.od2", "C:\\Games\\TH\\Data\\TH", "C:\\Games\\TH\\Data\\",
         "C:\\Games\\TH\\Data\\newgame"},
        {"C:\\Games\\World.x\\TH", "C:\\Games\\World.x\\TH", "C:\\Games\\World.x\\", "C:\\Games\\World.x\\newgame"},
        {"TH.od2", "TH", ".\\", ".\\newgame"},
        {"a.b", "a.b", ".\\", ".\\newgame"}, // shorter than 4 characters: never cut
        {"\\x\\a.bcde", "\\x\\a.bcde", "\\x\\", "\\x\\newgame"},
        // As the launcher's file dialog gives it, and with both kinds mixed.
        {"/home/p/TH/Data/TH.od2", "/home/p/TH/Data/TH", "/home/p/TH/Data/", "/home/p/TH/Data/newgame"},
        {"C:\\Games/TH\\Data/TH.od2", "C:\\Games/TH\\Data/TH", "C:\\Games/TH\\Data/", "C:\\Games/TH\\Data/newgame"},
        {"D:/TH\\TH.od2", "D:/TH\\TH", "D:/TH\\", "D:/TH\\newgame"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        // New settings for each case, so a path left by the case before cannot satisfy the checks.
        CHostSettings settings;
        settings.SetGamePaths(c.path);
        EXPECT_EQ(settings.game, c.game);
        EXPECT_EQ(settings.gameFolder, c.folder);
        EXPECT_EQ(settings.saveFolder, c.folder);
        EXPECT_EQ(settings.saveName, c.save);
    }
}

// The settings the launcher does not show, as a developer gives them on the command line.
TEST(HostSettingsTest, HiddenSettingsAreSetByNameAndValue)
{
    CHostSettings settings;
    // All twelve assignments go into one object, so a later one must not disturb what an earlier
    // one set.
    for (const char* assignment :
         {"device=2", "zdepth=1", "triplebuffer=1", "texturedetail=3", "texturefilter=2", "testmode=1", "dialog=0",
          "allowlocalfiles=1", "exec=/base", "startobj=gloOther", "game=/base/Data/Other.od2", "cfdir=/base/Data"})
        EXPECT_TRUE(settings.SetHidden(assignment)) << assignment;
    EXPECT_EQ(settings.device, 2u);
    EXPECT_EQ(settings.zdepth, 1u);
    EXPECT_TRUE(settings.triplebuffer);
    EXPECT_EQ(settings.texturedetail, 3u);
    EXPECT_EQ(settings.texturefilter, 2u);
    EXPECT_TRUE(settings.testmode);
    EXPECT_FALSE(settings.dialog);
    EXPECT_TRUE(settings.allowlocalfiles);
    EXPECT_EQ(settings.exec, "/base");
    EXPECT_EQ(settings.startobj, "gloOther");
    // The game value goes through the same derivation as SetGamePaths: ".od2" is cut and the save
    // name follows from the folder.
    EXPECT_EQ(settings.game, "/base/Data/Other");
    EXPECT_EQ(settings.saveName, "/base/Data/newgame");
    // The closing separator is a backslash even when the given path uses forward slashes, so the
    // directory file gets a path of mixed kinds.
    EXPECT_EQ(settings.cfdir, "/base/Data\\");
    EXPECT_EQ(settings.directoryFile, "/base/Data\\1N.df");

    // Refused, and nothing changes: another name, a value out of range or not a number, no '='.
    for (const char* wrong : {"width=800", "device=3", "zdepth=2", "texturedetail=4", "texturefilter=3", "testmode=2",
                              "dialog=yes", "device=-1", "device=", "game=", "startobj", "=1"})
    {
        // A refused assignment is measured against the defaults, so each needs an untouched
        // object: device 1, dialog on, the default game path and "gloStart".
        CHostSettings unchanged;
        EXPECT_FALSE(unchanged.SetHidden(wrong)) << wrong;
        EXPECT_EQ(unchanged.device, 1u) << wrong;
        EXPECT_TRUE(unchanged.dialog) << wrong;
        EXPECT_EQ(unchanged.game, ".\\Work\\TH\\TH") << wrong;
        EXPECT_EQ(unchanged.startobj, "gloStart") << wrong;
    }
}

TEST(HostSettingsTest, TheDataFolderEndsInABackslashAndHoldsTheDirectoryFile)
{
    struct
    {
        const char* folder;
        const char* cfdir;
    } const cases[] = {{"C:\\TH\\Data", "C:\\TH\\Data\\"}, {"C:\\TH\\Data\\", "C:\\TH\\Data\\"}, {"", ".\\"}};
    for (const auto& c : cases)
    {
        CHostSettings settings;
        settings.SetDataPaths(c.folder);
        EXPECT_EQ(settings.cfdir, c.cfdir);
        EXPECT_EQ(settings.swapFolder, c.cfdir);
        // The directory file is built on the corrected folder: "C:\TH\Data" without its closing
        // backslash still gives "C:\TH\Data\1N.df".
        EXPECT_EQ(settings.directoryFile, std::string(c.cfdir) + "1N.df");
    }
}

TEST(HostSettingsTest, ValidationCorrectsModeDepthsAndChoices)
{
    // A missing dimension is filled in from the other one: width 1280 gives height 1024, and
    // height 600 gives width 800. With both at zero the mode becomes 640x480. Depths 8 and 15
    // become 16, while 16, 24 and 32 stay.
    struct
    {
        std::uint32_t width, height, depth;
        std::uint32_t wantWidth, wantHeight, wantDepth;
    } const cases[] = {
        {0, 0, 16, 640, 480, 16},      {1280, 0, 32, 1280, 1024, 32}, {800, 0, 24, 800, 600, 24},
        {0, 1024, 16, 1280, 1024, 16}, {0, 600, 8, 800, 600, 16},     {1024, 768, 15, 1024, 768, 16},
    };
    for (const auto& c : cases)
    {
        CHostSettings settings;
        settings.mode = CREDisplayMode{true, c.width, c.height, c.depth, 0};
        settings.Validate();
        EXPECT_EQ(settings.mode.uiWidth, c.wantWidth);
        EXPECT_EQ(settings.mode.uiHeight, c.wantHeight);
        EXPECT_EQ(settings.mode.uiDepth, c.wantDepth);
    }
    CHostSettings settings;
    settings.device = 3;
    settings.zdepth = 2;
    settings.texturedepth = 5;
    settings.texturefilter = 3;
    settings.texturedetail = 9;
    settings.Validate();
    // An invalid device falls back to 1, the default, whereas the other corrected choices fall
    // back to 0.
    EXPECT_EQ(settings.device, 1u);
    EXPECT_EQ(settings.zdepth, 0u);
    EXPECT_EQ(settings.texturedepth, 0u);
    EXPECT_EQ(settings.texturefilter, 0u);
    // Validate leaves the texture detail alone, even at 9, although SetHidden refuses 4.
    EXPECT_EQ(settings.texturedetail, 9u);
}

TEST(HostSettingsTest, RendererIndicesMapToDeviceIds)
{
    // The ids do not follow the order of the indices, so an index must not be passed on as an id.
    // An index past the last renderer gives 0.
    EXPECT_EQ(CHostSettings::DeviceId(0), 2);
    EXPECT_EQ(CHostSettings::DeviceId(1), 4);
    EXPECT_EQ(CHostSettings::DeviceId(2), 3);
    EXPECT_EQ(CHostSettings::DeviceId(3), 0);
}

TEST(HostSettingsTest, TheDialogCopyComesBackWithPathsDerivedAndLongTextsCut)
{
    CHostSettings settings;
    // The dialog works on a copy; edits to it reach the settings only through FromDialog.
    CHostDialogData data = settings.ToDialog();
    data.game = "D:\\TH\\Data\\TH.od2";
    data.cfdir = "D:\\TH\\Data";
    data.startobj = std::string(400, 'x');
    data.testmode = true;
    settings.FromDialog(data);
    EXPECT_EQ(settings.game, "D:\\TH\\Data\\TH");
    EXPECT_EQ(settings.directoryFile, "D:\\TH\\Data\\1N.df");
    // Of the 400 characters given, the first step back into the settings keeps 259.
    EXPECT_EQ(settings.startobj.size(), 259u);
    EXPECT_TRUE(settings.testmode);
}

TEST(HostSettingsTest, TheRegistryRecordHoldsAllEighteenValues)
{
    CHostSettings settings;
    settings.exec = "E:\\Base";
    settings.mode = CREDisplayMode{true, 800, 600, 32, 1};
    settings.allowlocalfiles = true;
    ASSERT_TRUE(settings.WriteToRegistry());
    // Reloading between the write and the reads makes the checks depend on the stored record.
    plat::Registry::Reload();
    using plat::Hive;
    const char* key = CHostSettings::kRegistryKey;
    // The count catches a value that is missing or added; the checks below read eleven of the
    // eighteen by name.
    EXPECT_EQ(plat::Registry::ValueNames(Hive::CurrentUser, key).size(), 18u);
    std::string text;
    ASSERT_EQ(plat::Registry::GetString(Hive::CurrentUser, key, "exec", &text), 0);
    EXPECT_EQ(text, "E:\\Base");
    ASSERT_EQ(plat::Registry::GetString(Hive::CurrentUser, key, "startobj", &text), 0);
    EXPECT_EQ(text, "gloStart");
    struct
    {
        // Flags are stored as the numbers 0 and 1, and device holds the renderer index 1, not the
        // id 4 that DeviceId gives for it.
        const char* name;
        DWORD value;
    } const numbers[] = {{"device", 1},  {"fullscreen", 1}, {"width", 800},  {"height", 600},       {"depth", 32},
                         {"display", 1}, {"dialog", 1},     {"testmode", 0}, {"allowlocalfiles", 1}};
    for (const auto& n : numbers)
    {
        // 99 is none of the expected values, so a read that reports success without filling in the
        // value still fails the comparison.
        DWORD value = 99;
        ASSERT_EQ(plat::Registry::GetDword(Hive::CurrentUser, key, n.name, &value), 0) << n.name;
        EXPECT_EQ(value, n.value) << n.name;
    }
}
} // namespace
