#include "plat/File.h"
#include "plat/Mapping.h"
#include "plat/Path.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{
using plat::File;

class FileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = plat::Path::Join(TestEnv("LUDEX_TEST_WORK"), std::string("file-") + info->name());
        std::system(("rm -rf '" + m_folder + "'").c_str());
        plat::Path::MakeFolders(m_folder);
    }
    std::string At(const char* name) const { return plat::Path::Join(m_folder, name); }
    void Put(const char* name, const std::string& bytes) const { std::ofstream(At(name), std::ios::binary) << bytes; }
    std::string Get(const char* name) const
    {
        std::ifstream in(At(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string m_folder;
};

TEST_F(FileTest, OpenFailuresGiveWin32Codes)
{
    Put("exists.bin", "x");
    struct Case
    {
        std::string name;
        File::Disposition disposition;
        DWORD error;
    };
    const Case cases[] = {
        {At("missing.bin"), File::Disposition::OpenExisting, ERROR_FILE_NOT_FOUND},
        {At("exists.bin"), File::Disposition::CreateNew, plat::ERROR_FILE_EXISTS},
        {m_folder, File::Disposition::OpenExisting, ERROR_ACCESS_DENIED},
        {At("no-folder/x.bin"), File::Disposition::CreateAlways, ERROR_FILE_NOT_FOUND},
        {"", File::Disposition::OpenAlways, plat::ERROR_INVALID_NAME},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        File f;
        EXPECT_FALSE(f.Open(c.name.c_str(), File::GenericRead | File::GenericWrite, c.disposition));
        EXPECT_FALSE(f.IsOpen());
        EXPECT_EQ(f.LastError(), c.error);
    }
}

TEST_F(FileTest, DispositionsKeepOrReplaceContent)
{
    Put("twenty.bin", "ABCDEFGHIJKLMNOPQRST");
    {
        File f;
        ASSERT_TRUE(
            f.Open(At("twenty.bin").c_str(), File::GenericRead | File::GenericWrite, File::Disposition::OpenAlways));
        DWORD n = 0;
        ASSERT_TRUE(f.Write("0123456789", 10, &n));
        EXPECT_EQ(n, 10u);
        EXPECT_EQ(f.Size(), 20u);
    }
    EXPECT_EQ(Get("twenty.bin"), "0123456789KLMNOPQRST");
    {
        File f;
        ASSERT_TRUE(f.Open(At("twenty.bin").c_str(), File::GenericWrite, File::Disposition::CreateAlways));
        EXPECT_EQ(f.Size(), 0u);
    }
    File created;
    EXPECT_TRUE(created.Open(At("new.bin").c_str(), File::GenericWrite, File::Disposition::OpenAlways));
    EXPECT_TRUE(plat::Path::Exists(At("new.bin")));
}

TEST_F(FileTest, ReadSeekAndEndOfFile)
{
    Put("data.bin", "hello world");
    File f;
    // Windows-style names: backslashes and another letter case.
    std::string windowsName = m_folder + "\\DATA.BIN";
    ASSERT_TRUE(f.Open(windowsName.c_str(), File::GenericRead, File::Disposition::OpenExisting));
    char buf[32] = {};
    DWORD n = 0;
    std::uint64_t at = 0;
    ASSERT_TRUE(f.Seek(6, File::Origin::Begin, &at));
    EXPECT_EQ(at, 6u);
    ASSERT_TRUE(f.Read(buf, sizeof buf, &n));
    EXPECT_EQ(std::string(buf, n), "world");
    ASSERT_TRUE(f.Read(buf, sizeof buf, &n));
    EXPECT_EQ(n, 0u); // at the end: success with nothing read
    ASSERT_TRUE(f.Seek(-5, File::Origin::End, &at));
    EXPECT_EQ(at, 6u);
    EXPECT_FALSE(f.Seek(-100, File::Origin::Current));
    EXPECT_EQ(f.LastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(f.Write("x", 1, &n)); // opened for reading only
    EXPECT_EQ(f.LastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FileTest, CopyAndDelete)
{
    Put("a.bin", std::string(100000, 'q'));
    EXPECT_TRUE(File::Copy(At("a.bin").c_str(), At("b.bin").c_str(), true));
    EXPECT_EQ(Get("b.bin"), std::string(100000, 'q'));
    EXPECT_FALSE(File::Copy(At("a.bin").c_str(), At("b.bin").c_str(), true));
    EXPECT_EQ(File::LastFileError(), plat::ERROR_FILE_EXISTS);
    Put("c.bin", "c");
    EXPECT_TRUE(File::Copy(At("c.bin").c_str(), At("b.bin").c_str(), false));
    EXPECT_EQ(Get("b.bin"), "c");
    EXPECT_FALSE(File::Copy(At("none.bin").c_str(), At("d.bin").c_str(), false));
    EXPECT_EQ(File::LastFileError(), ERROR_FILE_NOT_FOUND);

    EXPECT_TRUE(File::Delete(At("b.bin").c_str()));
    EXPECT_FALSE(plat::Path::Exists(At("b.bin")));
    EXPECT_FALSE(File::Delete(At("b.bin").c_str()));
    EXPECT_EQ(File::LastFileError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileTest, MappingShowsTheWholeFile)
{
    Put("map.bin", "mapped bytes");
    Put("empty.bin", "");
    plat::Mapping m;
    ASSERT_TRUE(m.Open(At("map.bin").c_str()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Data()), m.Size()), "mapped bytes");
    ASSERT_TRUE(m.Open(At("empty.bin").c_str()));
    EXPECT_TRUE(m.IsOpen());
    EXPECT_EQ(m.Size(), 0u);
    EXPECT_FALSE(m.Open(At("missing.bin").c_str()));
    EXPECT_FALSE(m.IsOpen());
    EXPECT_EQ(m.LastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(m.Open(m_folder.c_str()));
    EXPECT_EQ(m.LastError(), ERROR_ACCESS_DENIED);
}
} // namespace

TEST_F(FileTest, BytesPerSectorIsTheFileSystemsBlockAndAFolderThatIsNotThereGetsTheUsualSize)
{
    const DWORD sector = File::BytesPerSector(m_folder.c_str());
    EXPECT_GE(sector, 512u);
    EXPECT_LE(sector, 65536u);
    EXPECT_EQ(sector & (sector - 1), 0u) << "a block is a power of two";
    // Windows-style names reach the same disk.
    EXPECT_EQ(File::BytesPerSector((m_folder + "\\").c_str()), sector);
    EXPECT_EQ(File::BytesPerSector(At("not-there/deeper").c_str()), 4096u);
    EXPECT_EQ(File::BytesPerSector(nullptr), 4096u);
}
