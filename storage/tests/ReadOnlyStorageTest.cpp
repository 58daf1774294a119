/*
 * Checks two storages that serve stored data for reading and refuse to be opened for writing: one
 * over a resource embedded in the program, one over a file that a file manager hands out. They
 * differ at the end of the data: the resource read succeeds and copies what is left, while the
 * file read fails. The tests of the second kind share an in-memory manager, which records what the
 * storage asked of it and how many files are still open.
 */
#include "CCompoundStorage.h"
#include "CResourceStorage.h"
#include "MemFileManager.h"
#include "StorageResults.h"

#include <plat/Resource.h>

#include <gtest/gtest.h>

namespace
{
TEST(ResourceStorageTest, ReadsPastTheEndCopyOnlyWhatRemains)
{
    CResourceStorage s;
    ASSERT_EQ(s.Open(plat::MakeIntResource(101), 1), 0);
    EXPECT_EQ(s.GetSize(), 10u);
    BYTE out[3][4];
    std::memset(out, 0xCC, sizeof out);
    // Ten bytes in steps of four: the third read copies bytes 8 and 9 and leaves the 0xCC fill in
    // the last two places. The result is still 0, so a caller cannot tell a short read from a full
    // one by it.
    for (auto& chunk : out)
        EXPECT_EQ(s.Read(chunk, 4), 0);
    const BYTE expected[3][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 0xCC, 0xCC}};
    EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);
    EXPECT_EQ(s.Read(out[0], 4), 0);
    EXPECT_EQ(out[0][0], 0); // nothing more copied
    s.Close();
    EXPECT_EQ(s.Read(out[0], 1), STORAGE_E_READFAULT);
}

TEST(ResourceStorageTest, RefusesWritingAndMissingResources)
{
    CResourceStorage s;
    BYTE b = 0;
    EXPECT_EQ(s.Open(plat::MakeIntResource(101), 0), STORAGE_E_READONLY);
    EXPECT_EQ(s.Read(&b, 1), STORAGE_E_READFAULT); // stays closed
    EXPECT_EQ(s.Write(&b, 1), STORAGE_E_WRITEFAULT);
    EXPECT_EQ(s.Open("NoSuchResource", 1), StorageSystemError(plat::ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(s.Read(&b, 1), STORAGE_E_READFAULT);
}

class CompoundStorageTest : public ::testing::Test
{
protected:
    void SetUp() override { m_manager.Add("Scripts\\Test.scr", {'s', 'c', 'r', 'i', 'p', 't'}); }
    aktenhof_test::MemFileManager m_manager;
};

TEST_F(CompoundStorageTest, ReadsRewindsAndGivesTheFileBack)
{
    {
        CCompoundStorage s(&m_manager);
        EXPECT_EQ(s.GetSize(), 0u); // before Open
        // The context has to be set before Open, because Open passes it to the manager as the
        // priority checked below.
        s.SetContext(7);
        ASSERT_EQ(s.Open("Scripts\\Test.scr", 1), 0);
        EXPECT_EQ(m_manager.LastPriority(), 7);
        EXPECT_EQ(m_manager.LastMinFrameTime(), 15u);
        EXPECT_EQ(s.GetSize(), 6u);
        char all[6];
        ASSERT_EQ(s.Read(all, 6), 0);
        s.Rewind();
        char again[3];
        ASSERT_EQ(s.Read(again, 3), 0);
        EXPECT_EQ(std::string(again, 3), "scr");
        // A short read fails.
        char rest[8];
        // After the rewind and a read of three, only three of the six bytes remain, so a request
        // for eight cannot be met.
        EXPECT_EQ(s.Read(rest, 8), STORAGE_E_READFAULT);
        EXPECT_EQ(s.GetResult(), STORAGE_E_READFAULT);
        EXPECT_EQ(m_manager.OpenFiles(), 1);
    }
    EXPECT_EQ(m_manager.OpenFiles(), 0); // the destructor closed it
}

TEST_F(CompoundStorageTest, ResultCodes)
{
    CCompoundStorage s(&m_manager);
    BYTE b = 0;
    EXPECT_EQ(s.Read(&b, 1), STORAGE_E_NOTOPEN);
    EXPECT_EQ(s.Open("Scripts\\Test.scr", 0), STORAGE_E_READONLY);
    EXPECT_EQ(s.Open("Missing.scr", 1), STORAGE_E_NOTFOUND);
    EXPECT_EQ(s.GetResult(), STORAGE_E_NOTFOUND);
    EXPECT_EQ(s.Write(&b, 1), STORAGE_E_WRITEFAULT);
    ASSERT_EQ(s.Open("Scripts\\Test.scr", 1), 0);
    EXPECT_EQ(s.Write(&b, 1), STORAGE_E_WRITEFAULT);
    CCompoundStorage noManager(nullptr);
    EXPECT_EQ(noManager.Open("Scripts\\Test.scr", 1), STORAGE_E_NOTFOUND);
}
} // namespace
