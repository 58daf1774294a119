/*
 * Checks the memory and the local file storage through their public calls: the bytes they produce,
 * how the memory block grows, and which result each misuse or failure gives. Most tests write a
 * stream, close it and then compare raw bytes or read it back. The file tests share a fixture that
 * gives each one a path of its own, named after the running test. Plain Read and Write report by
 * result code, while the typed operators throw, and both ways are tested.
 */
#include "CClassStorageException.h"
#include "CLocalStorage.h"
#include "CMemStorage.h"
#include "StorageResults.h"

#include <plat/Path.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace
{
// Without the environment variable the files land in the current directory.
std::string WorkFile(const char* name)
{
    const char* work = std::getenv("LUDEX_TEST_WORK");
    return plat::Path::Join(work ? work : ".", name);
}

std::string FileBytes(const std::string& path)
{
    // Binary mode keeps line-end bytes unchanged. A file that cannot be opened yields an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(MemStorageTest, BlockIsUsedSizeThenStream)
{
    CMemStorage w;
    ASSERT_EQ(w.Open(nullptr, 0), 0);
    const BYTE prefix[4] = {0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(w.GetBuffer(), prefix, 4), 0); // the first word is set before any write
    ASSERT_EQ(w.Write("\x01\x02\x03", 3), 0);
    EXPECT_EQ(w.GetSize(), 7u);
    // An exact-size copy: any read beyond it would be caught by the address sanitizer.
    auto block = std::make_unique<BYTE[]>(7);
    std::memcpy(block.get(), w.GetBuffer(), 7);
    // The leading word counts the stream without itself: 3 bytes written, 3 in the count, 7 in
    // GetSize.
    const BYTE expected[7] = {3, 0, 0, 0, 1, 2, 3};
    EXPECT_EQ(std::memcmp(block.get(), expected, 7), 0);
    w.Close();
    EXPECT_EQ(w.GetBuffer(), nullptr);

    CMemStorage r;
    // For loading, the name parameter carries the address of the block instead of a name.
    ASSERT_EQ(r.Open(reinterpret_cast<const char*>(block.get()), 1), 0);
    // The filler shows which bytes Read touches: only 3 remain for the 4 requested, so the last 9
    // survives.
    BYTE out[4] = {9, 9, 9, 9};
    EXPECT_EQ(r.Read(out, 4), 0); // past the end: no error, only what remains
    const BYTE got[4] = {1, 2, 3, 9};
    EXPECT_EQ(std::memcmp(out, got, 4), 0);
    EXPECT_EQ(r.Read(out, 4), 0);
    EXPECT_EQ(out[0], 1); // nothing more copied
    r.Close();
    EXPECT_EQ(block[4], 1); // the caller's block is left alone
}

TEST(MemStorageTest, GrowsByTheLengthAnd256)
{
    CMemStorage w;
    ASSERT_EQ(w.Open(nullptr, 0), 0);
    EXPECT_EQ(w.GetCapacity(), 16000u);
    std::vector<BYTE> big(16001);
    // A varying pattern makes lost or shifted bytes visible, which a constant fill would hide.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<BYTE>(i * 7);
    ASSERT_EQ(w.Write(big.data(), 16001), 0);
    // The 4-byte count and 16001 bytes need 16005, more than 16000, so the block grows to 32257.
    EXPECT_EQ(w.GetCapacity(), 16000u + 16001u + 256u);
    ASSERT_EQ(w.Write("\x55", 1), 0);
    // Now 16006 bytes are used, which still fits, so the capacity does not change.
    EXPECT_EQ(w.GetCapacity(), 32257u);
    EXPECT_EQ(w.GetSize(), 4u + 16002u);
    DWORD used = 0;
    std::memcpy(&used, w.GetBuffer(), 4);
    EXPECT_EQ(used, 16002u);
    EXPECT_EQ(std::memcmp(w.GetBuffer() + 4, big.data(), big.size()), 0);
    EXPECT_EQ(w.GetBuffer()[4 + 16001], 0x55);
}

TEST(MemStorageTest, ResultCodes)
{
    CMemStorage never;
    BYTE b = 0;
    // The direction is checked before whether the storage is open, so this is not
    // STORAGE_E_NOTOPEN.
    EXPECT_EQ(never.Read(&b, 1), STORAGE_E_WRONGDIRECTION); // constructed for writing
    EXPECT_EQ(never.Write(&b, 1), STORAGE_E_NOTOPEN);
    // Loading needs a block, and a null one is refused.
    EXPECT_EQ(never.Open(nullptr, 1), STORAGE_E_NOTOPEN);
    EXPECT_EQ(never.Read(&b, 1), STORAGE_E_WRONGDIRECTION); // a failed open leaves the direction

    CMemStorage w;
    w.Open(nullptr, 0);
    EXPECT_EQ(w.Read(&b, 1), STORAGE_E_WRONGDIRECTION);
    const BYTE block[5] = {1, 0, 0, 0, 42};
    CMemStorage r;
    r.Open(reinterpret_cast<const char*>(block), 1);
    EXPECT_EQ(r.Write(&b, 1), STORAGE_E_WRONGDIRECTION);
    r.Close();
    // Close keeps the loading direction, so Read gets past that check and fails on the missing
    // block.
    EXPECT_EQ(r.Read(&b, 1), STORAGE_E_READFAULT); // reading, but no block
    r.Open(reinterpret_cast<const char*>(block), 1);
    try
    {
        // The text says "storing" although the storage is open for loading: it names the attempted
        // operation.
        r << 5;
        FAIL() << "no exception";
    }
    catch (const CClassStorageException& e)
    {
        EXPECT_STREQ(e.GetText(), "ClassStorage Exception 'int-Value' (HRESULT:800803ec) while storing");
    }
}

class LocalStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only the test's own name goes into the path, without its suite, so another suite using
        // the same directory needs different test names.
        m_path =
            WorkFile((std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".bin").c_str());
        // A file left by an earlier run would break the tests that expect none.
        std::remove(m_path.c_str());
    }
    std::string m_path;
};

TEST_F(LocalStorageTest, WritingOverALongerFileKeepsItsTail)
{
    std::ofstream(m_path, std::ios::binary) << "ABCDEFGHIJKLMNOPQRST";
    CLocalStorage s;
    // Opening for writing does not truncate. Ten bytes replace A to J of the 20, and K to T stay.
    ASSERT_EQ(s.Open(m_path.c_str(), 0), 0);
    EXPECT_EQ(s.IsLoading(), 0);
    ASSERT_EQ(s.Write("0123456789", 10), 0);
    EXPECT_EQ(s.GetSize(), 20u);
    s.Close();
    EXPECT_EQ(FileBytes(m_path), "0123456789KLMNOPQRST");
}

TEST_F(LocalStorageTest, BufferedTransfersKeepEveryByteInOrder)
{
    std::vector<BYTE> big(200000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<BYTE>(i * 13 + 1);
    {
        CLocalStorage s;
        ASSERT_EQ(s.Open(m_path.c_str(), 0), 0);
        // Many 4-byte values go through the buffer first, so the large block that follows must not
        // overtake those still waiting in it.
        for (DWORD i = 0; i < 30000; ++i)
            s << i;
        ASSERT_EQ(s.Write(big.data(), static_cast<DWORD>(big.size())), 0); // larger than the buffer
        s << "end";
        // 120000 + 200000 + 8 = 320008 bytes, counted while part of them may still be in the
        // buffer.
        EXPECT_EQ(s.GetSize(), 30000u * 4 + big.size() + 8);
    } // the destructor writes out the rest
    CLocalStorage s;
    ASSERT_EQ(s.Open(m_path.c_str(), 1), 0);
    EXPECT_EQ(s.IsLoading(), 1);
    for (DWORD i = 0; i < 30000; ++i)
    {
        DWORD v = 0;
        s >> v;
        // Stops at the first mismatch, since one slipped byte would make thousands of later values
        // fail too.
        ASSERT_EQ(v, i);
    }
    std::vector<BYTE> back(big.size());
    ASSERT_EQ(s.Read(back.data(), static_cast<DWORD>(back.size())), 0);
    EXPECT_EQ(back, big);
    char text[8];
    s >> text;
    EXPECT_STREQ(text, "end");
}

TEST_F(LocalStorageTest, ResultCodes)
{
    CLocalStorage s;
    BYTE b[8] = {};
    // Unlike the memory storage, this one reports that it is not open before it looks at the
    // direction.
    EXPECT_EQ(s.Read(b, 1), STORAGE_E_NOTOPEN);
    EXPECT_EQ(s.Write(b, 1), STORAGE_E_NOTOPEN);
    EXPECT_EQ(s.GetLastResult(), STORAGE_E_NOTOPEN);

    // The low word is system error 2, file not found, wrapped as an HRESULT.
    EXPECT_EQ(s.Open(m_path.c_str(), 1), MakeHResult(0x80070002u)); // no such file
    EXPECT_EQ(s.GetLastResult(), MakeHResult(0x80070002u));
    EXPECT_EQ(s.IsLoading(), 0); // unchanged by a failed open

    ASSERT_EQ(s.Open(m_path.c_str(), 0), 0);
    EXPECT_EQ(s.Read(b, 1), STORAGE_E_WRONGDIRECTION);
    ASSERT_EQ(s.Write("12345", 5), 0);
    s.Close();

    ASSERT_EQ(s.Open(m_path.c_str(), 1), 0);
    EXPECT_EQ(s.Write(b, 1), STORAGE_E_WRONGDIRECTION);
    // A read past the end fails, even though the system reports no error.
    const HRESULT past = s.Read(b, 8);
    // The file has 5 bytes and 8 were asked for. The memory storage would deliver the rest with 0;
    // here the result is negative, so FAILED catches it.
    EXPECT_LT(past, 0);
    EXPECT_EQ(past, STORAGE_E_ENDOFFILE);
    EXPECT_EQ(s.GetLastResult(), past);
    try
    {
        int v = 0;
        // Four bytes would have fitted into the 5-byte file, so this also shows that the stream
        // does not recover after the short read.
        s.Serialize(v);
        FAIL() << "no exception";
    }
    catch (const CClassStorageException& e)
    {
        EXPECT_STREQ(e.GetText(), "ClassStorage Exception 'int-Value' (HRESULT:80070026) while loading");
        EXPECT_EQ(s.GetLastResult(), STORAGE_E_ENDOFFILE);
    }
}
} // namespace

// A write that the file refuses shows at the latest at Flush: on a full device the buffered
// values are accepted, Flush reports the full disk, and so does every write after it.
TEST_F(LocalStorageTest, AFullDiskShowsAtFlushAndStaysAFailure)
{
    std::error_code error;
    // The device refuses every write as if the disk were full; the link puts it at the path the
    // storage opens.
    std::filesystem::create_symlink("/dev/full", m_path, error);
    if (error)
        GTEST_SKIP() << "no /dev/full to write to: " << error.message();
    CLocalStorage s;
    ASSERT_EQ(s.Open(m_path.c_str(), 0), 0);
    // These few bytes stay in the buffer, so no operator throws yet.
    s << 1 << 2 << "buffered";
    const HRESULT full = StorageSystemError(plat::ERROR_DISK_FULL);
    EXPECT_EQ(s.Flush(), full);
    EXPECT_EQ(s.GetLastResult(), full);
    EXPECT_EQ(s.Write("x", 1), full) << "nothing after a hole in the stream is written";
    EXPECT_EQ(s.Flush(), full);
    s.Close();
    EXPECT_EQ(s.GetLastResult(), full);
    // Removes the link, not the device, so that the next Open creates an ordinary file.
    std::filesystem::remove(m_path);

    // A stream that fits is flushed with 0.
    ASSERT_EQ(s.Open(m_path.c_str(), 0), 0);
    // Opening again has cleared the earlier failure, or this operator would throw.
    s << 7;
    EXPECT_EQ(s.Flush(), 0);
    s.Close();
    // The length is given because a plain C string would end at the first zero byte.
    EXPECT_EQ(FileBytes(m_path), std::string("\x07\0\0\0", 4));
}
