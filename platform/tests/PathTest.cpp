/*
 * Checks how Windows-style names are matched to the real files on disk, whatever their letter
 * case, and how names are split and joined as plain text.
 */
#include "plat/Path.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{
namespace fs = std::filesystem;

TEST(PathTest, ResolvesWindowsNamesCaseInsensitively)
{
    fs::path root = fs::path(TestEnv("LUDEX_TEST_WORK")) / "paths";
    fs::remove_all(root);
    fs::create_directories(root / "Data" / "Textures");
    std::ofstream(root / "Data" / "Textures" / "Wall.BMP") << "x";
    // The relative names below are looked up from here.
    fs::current_path(root);

    EXPECT_EQ(plat::Path::Native("data\\TEXTURES\\wall.bmp"), "Data/Textures/Wall.BMP");
    EXPECT_EQ(plat::Path::Native(".\\DATA\\"), "./Data/");
    // Components that do not exist stay as written, so new files can be named.
    EXPECT_EQ(plat::Path::Native("data\\New\\File.txt"), "Data/New/File.txt");
    // An absolute name stays absolute, and only the parts whose case differs from the disk change.
    EXPECT_EQ(plat::Path::Native((root / "DATA" / "textures").string()), (root / "Data" / "Textures").string());
    EXPECT_TRUE(plat::Path::Exists("DATA\\textures\\WALL.bmp"));
    EXPECT_TRUE(plat::Path::IsFolder("data\\textures"));
    EXPECT_TRUE(plat::Path::MakeFolders("Work\\TH\\savegames"));
    EXPECT_TRUE(fs::is_directory(root / "Work" / "TH" / "savegames"));
}

TEST(PathTest, SplitsNames)
{
    // The folder keeps its last separator, and both kinds of slash are left as written.
    EXPECT_EQ(plat::Path::Folder("a\\b/c.txt"), "a\\b/");
    EXPECT_EQ(plat::Path::FileName("a\\b/c.txt"), "c.txt");
    // The dot belongs to the folder, so the file has no extension.
    EXPECT_EQ(plat::Path::Extension("dir.x\\file"), "");
    EXPECT_EQ(plat::Path::Extension("BaseScr.pcs"), "pcs");
    EXPECT_EQ(plat::Path::ReplaceExtension("levels\\a.igp", "grd"), "levels\\a.grd");
    EXPECT_EQ(plat::Path::Join("Data", "TH.od2"), "Data/TH.od2");
    EXPECT_TRUE(plat::Path::EqualNoCase("SCOs\\A.dll", "scos/a.DLL"));
    // A name that is only the beginning of the other is not equal to it.
    EXPECT_FALSE(plat::Path::EqualNoCase("a", "ab"));
}
} // namespace
