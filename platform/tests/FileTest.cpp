/*
 * Runs plat::File, its static calls and plat::Mapping against real files in a work folder that
 * each test gets empty. A test lays out its input with Put, works on it through the class under
 * test and reads the outcome back with Get. Put and Get use standard streams, so content is
 * checked without the code being tested. Failures are compared as Win32 codes, whatever the
 * system's own wording is. The write fault is one setting for all files, so the tests that set it
 * clear it again before they look at the results.
 */
#include "plat/File.h"
#include "plat/Mapping.h"
#include "plat/Path.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>

namespace
{
using plat::File;

class FileTest : public ::testing::Test
{
protected:
    // The folder carries the test's name, as in file-CopyAndDelete, so tests don't meet each
    // other's files. It is emptied before the test and not after it, which leaves the files of the
    // last run there to look at.
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = plat::Path::Join(TestEnv("LUDEX_TEST_WORK"), std::string("file-") + info->name());
        std::system(("rm -rf '" + m_folder + "'").c_str());
        plat::Path::MakeFolders(m_folder);
    }
    std::string At(const char* name) const { return plat::Path::Join(m_folder, name); }
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the next call opens it. What the file held before is replaced.
    void Put(const char* name, const std::string& bytes) const { std::ofstream(At(name), std::ios::binary) << bytes; }
    // A missing file reads as an empty string, just as an empty file does, so a comparison with ""
    // says nothing about whether the file exists.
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
        const char* text; // the system's wording
    };
    // CreateAlways makes a file but not its folder, so a missing folder counts as a file not
    // found. The empty name has the same system text as a missing file but a code of its own, so
    // the code can't come from the system's error alone.
    const Case cases[] = {
        {At("missing.bin"), File::Disposition::OpenExisting, ERROR_FILE_NOT_FOUND, "No such file or directory"},
        {At("exists.bin"), File::Disposition::CreateNew, plat::ERROR_FILE_EXISTS, "File exists"},
        {m_folder, File::Disposition::OpenExisting, ERROR_ACCESS_DENIED, "Is a directory"},
        {At("no-folder/x.bin"), File::Disposition::CreateAlways, ERROR_FILE_NOT_FOUND, "No such file or directory"},
        {"", File::Disposition::OpenAlways, plat::ERROR_INVALID_NAME, "No such file or directory"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        File f;
        EXPECT_FALSE(f.Open(c.name.c_str(), File::GenericRead | File::GenericWrite, c.disposition));
        EXPECT_FALSE(f.IsOpen());
        EXPECT_EQ(f.LastError(), c.error);
        // The same failure can be read from the object and from the static calls; the latter are
        // what Copy, Delete and the other calls without an object leave behind.
        EXPECT_EQ(File::LastFileError(), c.error);
        EXPECT_STREQ(File::LastFileErrorText(), c.text);
    }
}

TEST_F(FileTest, StampTellsTheFileItsSizeAndWhetherItIsPlain)
{
    Put("five.bin", "12345");
    plat::Path::MakeFolders(At("sub"));
    struct Case
    {
        std::string name;
        bool found;
        bool regular;
        std::uint64_t size;
    };
    const Case cases[] = {
        {At("five.bin"), true, true, 5},
        {m_folder + "\\FIVE.BIN", true, true, 5}, // the same file by a Windows-style name
        {At("sub"), true, false, 0},              // a folder
        {At("missing.bin"), false, false, 0},
        {"", false, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        plat::FileStamp stamp;
        EXPECT_EQ(File::Stamp(c.name.c_str(), &stamp), c.found);
        // The empty name is simply not found here, while Open reports it as an invalid name.
        if (!c.found)
        {
            EXPECT_EQ(File::LastFileError(), ERROR_FILE_NOT_FOUND);
            continue;
        }
        EXPECT_EQ(stamp.regular, c.regular);
        // The size of a folder depends on the file system, so the 0 in its row is not compared.
        if (c.regular)
        {
            EXPECT_EQ(stamp.size, c.size);
        }
    }
}

// A file put in place of another under its name has another stamp, even at the same size; the
// same file untouched keeps its stamp.
TEST_F(FileTest, StampChangesWhenAnotherFileTakesTheName)
{
    Put("save.bin", "first");
    plat::FileStamp before, again, after;
    ASSERT_TRUE(File::Stamp(At("save.bin").c_str(), &before));
    ASSERT_TRUE(File::Stamp(At("save.bin").c_str(), &again));
    // Nothing touches the file between the two calls, so every field has to agree, down to the
    // nanoseconds.
    EXPECT_EQ(std::tie(before.device, before.inode, before.size, before.modifiedSeconds, before.modifiedNanoseconds,
                       before.changedSeconds, before.changedNanoseconds),
              std::tie(again.device, again.inode, again.size, again.modifiedSeconds, again.modifiedNanoseconds,
                       again.changedSeconds, again.changedNanoseconds));
    // "other" has five bytes like "first", so the size can't tell the two files apart.
    Put("save.new", "other");
    ASSERT_TRUE(File::Replace(At("save.new").c_str(), At("save.bin").c_str()));
    ASSERT_TRUE(File::Stamp(At("save.bin").c_str(), &after));
    EXPECT_EQ(after.device, before.device);
    // Both files exist at the same moment on one device, so their inodes must differ. The times
    // are not compared, since two quick writes may fall on the same tick of the file system's
    // clock.
    EXPECT_NE(after.inode, before.inode);
    EXPECT_EQ(after.size, 5u);
}

TEST_F(FileTest, CloseTellsWhetherTheFileClosedWell)
{
    File f;
    // Closing with nothing open counts as success, so callers need not ask IsOpen first.
    EXPECT_TRUE(f.Close()) << "nothing open";
    ASSERT_TRUE(f.Open(At("c.bin").c_str(), File::GenericWrite, File::Disposition::CreateAlways));
    // The count of written bytes is optional; null is accepted for it.
    ASSERT_TRUE(f.Write("abc", 3, nullptr));
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(Get("c.bin"), "abc");
}

TEST_F(FileTest, DispositionsKeepOrReplaceContent)
{
    Put("twenty.bin", "ABCDEFGHIJKLMNOPQRST");
    {
        File f;
        ASSERT_TRUE(
            f.Open(At("twenty.bin").c_str(), File::GenericRead | File::GenericWrite, File::Disposition::OpenAlways));
        DWORD n = 0;
        // OpenAlways keeps the content and starts at position 0: the ten digits replace A to J, K
        // to T stay, and the size remains 20.
        ASSERT_TRUE(f.Write("0123456789", 10, &n));
        EXPECT_EQ(n, 10u);
        EXPECT_EQ(f.Size(), 20u);
    }
    EXPECT_EQ(Get("twenty.bin"), "0123456789KLMNOPQRST");
    {
        File f;
        ASSERT_TRUE(f.Open(At("twenty.bin").c_str(), File::GenericWrite, File::Disposition::CreateAlways));
        // CreateAlways empties the file when it opens it, before anything is written.
        EXPECT_EQ(f.Size(), 0u);
    }
    File created;
    // With no file of that name, OpenAlways creates one instead of failing.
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
    // The buffer has room for 32 bytes but only 5 are left after position 6; a short read is a
    // success and n tells how much of the buffer counts.
    ASSERT_TRUE(f.Read(buf, sizeof buf, &n));
    EXPECT_EQ(std::string(buf, n), "world");
    ASSERT_TRUE(f.Read(buf, sizeof buf, &n));
    EXPECT_EQ(n, 0u); // at the end: success with nothing read
    // The file has 11 bytes, so 5 back from the end is position 6 again.
    ASSERT_TRUE(f.Seek(-5, File::Origin::End, &at));
    EXPECT_EQ(at, 6u);
    // From position 6 this would lead to -94, and a position before the start is refused.
    EXPECT_FALSE(f.Seek(-100, File::Origin::Current));
    EXPECT_EQ(f.LastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(f.Write("x", 1, &n)); // opened for reading only
    EXPECT_EQ(f.LastError(), ERROR_ACCESS_DENIED);
}

// A write fault fails the writes of every file but one that ignores it, as a full disk would.
TEST_F(FileTest, AWriteFaultFailsWritesUnlessTheFileIgnoresIt)
{
    struct Case
    {
        const char* name;
        bool ignore;
        bool written;
    };
    const Case cases[] = {
        {"plain.bin", false, false},
        {"ignoring.bin", true, true},
    };
    // The function returns the system error that a write is to fail with. It applies to files
    // opened later as well, not just to those open now.
    File::SetWriteFault([]() { return ENOSPC; });
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        File f;
        // The flag is set while the file is still closed, so it has to survive Open.
        if (c.ignore)
            f.IgnoreWriteFault();
        // Creating the file is not a write, so this succeeds for both files in spite of the fault.
        ASSERT_TRUE(f.Open(At(c.name).c_str(), File::GenericWrite, File::Disposition::CreateAlways));
        // Starts at a value that no result has, so a failed write must set the count to 0 itself.
        DWORD n = 99;
        EXPECT_EQ(f.Write("abcd", 4, &n), c.written);
        EXPECT_EQ(n, c.written ? 4u : 0u);
        if (!c.written)
        {
            EXPECT_EQ(f.LastError(), plat::ERROR_DISK_FULL);
            EXPECT_STREQ(File::LastFileErrorText(), "No space left on device");
        }
    }
    File::SetWriteFault(nullptr);
    EXPECT_EQ(Get("plain.bin"), "");
    EXPECT_EQ(Get("ignoring.bin"), "abcd");
}

TEST_F(FileTest, CopyAndDelete)
{
    Put("a.bin", std::string(100000, 'q'));
    // With true as the last argument an existing target is an error. This first copy passes
    // because b.bin is not there yet; the same call fails below.
    EXPECT_TRUE(File::Copy(At("a.bin").c_str(), At("b.bin").c_str(), true));
    EXPECT_EQ(Get("b.bin"), std::string(100000, 'q'));
    EXPECT_FALSE(File::Copy(At("a.bin").c_str(), At("b.bin").c_str(), true));
    EXPECT_EQ(File::LastFileError(), plat::ERROR_FILE_EXISTS);
    Put("c.bin", "c");
    // One byte goes over 100000, so the copy must also cut off the rest of the old content.
    EXPECT_TRUE(File::Copy(At("c.bin").c_str(), At("b.bin").c_str(), false));
    EXPECT_EQ(Get("b.bin"), "c");
    EXPECT_FALSE(File::Copy(At("none.bin").c_str(), At("d.bin").c_str(), false));
    EXPECT_EQ(File::LastFileError(), ERROR_FILE_NOT_FOUND);

    EXPECT_TRUE(File::Delete(At("b.bin").c_str()));
    EXPECT_FALSE(plat::Path::Exists(At("b.bin")));
    EXPECT_FALSE(File::Delete(At("b.bin").c_str()));
    EXPECT_EQ(File::LastFileError(), ERROR_FILE_NOT_FOUND);
}

// Two and a half steps of 1 MiB from the source's position on, after what the target holds;
// with room for one step only, the copy fails as a write would.
TEST_F(FileTest, CopyFromAppendsTheRestOfTheSourceInStepsThatEachCountAsAWrite)
{
    // Gives 2597152 bytes: two full steps of 1048576 and a shorter third one.
    std::string bytes(2 * (1 << 20) + 500000, '\0');
    // Adding the block number makes neighbouring blocks of 4096 bytes differ: byte 0 is 0 and byte
    // 4096 is 1, although 7 times 4096 alone would give 0 again in a char. Data shifted by a block
    // therefore shows.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 4096);
    Put("source.bin", bytes);
    // Static, so that the fault function can count it down without capturing anything.
    static int s_writesLeft = 0;
    struct Case
    {
        int writesAllowed; // negative: no fault
        bool toBeFlushed;
        bool copies;
        std::uint64_t copied;
    };
    // From position 10 the steps are 1048576, 1048576 and 499990 bytes. With one write allowed the
    // first step arrives and the second fails, so copied is 1 << 20; with none allowed it is 0.
    // Flushing must not change these numbers.
    const Case cases[] = {{-1, false, true, bytes.size() - 10},
                          {-1, true, true, bytes.size() - 10},
                          {1, false, false, 1 << 20},
                          {1, true, false, 1 << 20},
                          {0, false, false, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.writesAllowed << (c.toBeFlushed ? ", to be flushed" : ""));
        File source;
        File target;
        ASSERT_TRUE(source.Open(At("source.bin").c_str(), File::GenericRead, File::Disposition::OpenExisting));
        ASSERT_TRUE(source.Seek(10, File::Origin::Begin));
        ASSERT_TRUE(target.Open(At("target.bin").c_str(), File::GenericWrite, File::Disposition::CreateAlways));
        // Written before the fault is set, so it doesn't use up one of the allowed writes.
        ASSERT_TRUE(target.Write("head", 4, nullptr));
        s_writesLeft = c.writesAllowed;
        // Each call takes one from the count: with 1 allowed the answers are 0, which lets the
        // write through, and then ENOSPC.
        if (c.writesAllowed >= 0)
            File::SetWriteFault([]() { return s_writesLeft-- > 0 ? 0 : ENOSPC; });
        std::uint64_t copied = 99;
        EXPECT_EQ(target.CopyFrom(source, &copied, c.toBeFlushed), c.copies);
        File::SetWriteFault(nullptr);
        EXPECT_EQ(copied, c.copied);
        if (!c.copies)
        {
            EXPECT_EQ(target.LastError(), plat::ERROR_DISK_FULL);
        }
        else if (c.toBeFlushed)
        {
            // FlushTime is a running total that earlier flushes may have raised, so only its
            // growth is checked.
            const std::uint64_t waited = File::FlushTime();
            EXPECT_TRUE(target.FlushBytes());
            EXPECT_GT(File::FlushTime(), waited);
        }
        ASSERT_TRUE(target.Close());
        // Holds for the failed copies too: the target has "head" and exactly the bytes that were
        // reported as copied.
        EXPECT_EQ(Get("target.bin"), "head" + bytes.substr(10, c.copied));
    }
}

// Two and a half steps of 1 MiB over a file that holds some of them already: only the blocks of
// 4096 bytes that differ are written, the file ends as long as the source, and with room for one
// step only the copy fails as a write would.
TEST_F(FileTest, CopyOverWritesOnlyTheBlocksThatDiffer)
{
    std::string bytes(2 * (1 << 20) + 500000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 4096);
    Put("source.bin", bytes);
    // One flipped bit is enough to make a block differ. The three blocks are 1, 300 and 634, and
    // with 256 blocks to a step each lies in a step of its own.
    std::string threeChanged = bytes;
    threeChanged[4096 + 17] ^= 1;               // in the second block
    threeChanged[300 * 4096 + 4095] ^= 1;       // the last byte of block 300
    threeChanged[threeChanged.size() - 1] ^= 1; // the short last block
    static int s_writesLeft = 0;
    struct Case
    {
        const char* what;
        std::string held;
        int writesAllowed; // negative: no fault
        bool copies;
        std::uint64_t written;
    };
    // 634 full blocks make 2596864 bytes, which leaves 288 for the last one. Three differing
    // blocks thus cost 8192 + 288 = 8480 written bytes.
    const std::uint64_t lastBlock = bytes.size() % 4096;
    // A target that is too long is cut without writing anything, and what lies beyond the end of a
    // short one counts as different: after the first MiB that is 1548576 bytes. With room for one
    // step, block 1 is written and block 300 in the second step fails.
    const Case cases[] = {
        {"the same", bytes, -1, true, 0},
        {"three blocks differ", threeChanged, -1, true, 2 * 4096 + lastBlock},
        {"the first MiB only", bytes.substr(0, 1 << 20), -1, true, bytes.size() - (1 << 20)},
        {"longer", bytes + std::string(5000, 'x'), -1, true, 0},
        {"empty", "", -1, true, bytes.size()},
        {"room for one step", threeChanged, 1, false, 4096},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Put("target.bin", c.held);
        File source;
        File target;
        ASSERT_TRUE(source.Open(At("source.bin").c_str(), File::GenericRead, File::Disposition::OpenExisting));
        // Reading is needed as well, since the blocks already there are compared with the source.
        ASSERT_TRUE(target.Open(At("target.bin").c_str(), File::GenericRead | File::GenericWrite,
                                File::Disposition::OpenExisting));
        s_writesLeft = c.writesAllowed;
        if (c.writesAllowed >= 0)
            File::SetWriteFault([]() { return s_writesLeft-- > 0 ? 0 : ENOSPC; });
        std::uint64_t copied = 99;
        std::uint64_t written = 99;
        EXPECT_EQ(target.CopyOver(source, &copied, &written, true), c.copies);
        File::SetWriteFault(nullptr);
        EXPECT_EQ(written, c.written);
        if (c.copies)
        {
            EXPECT_EQ(copied, bytes.size());
            EXPECT_EQ(target.Size(), bytes.size());
            std::uint64_t at = 0;
            // Moving by 0 from the current position changes nothing and only asks where the file
            // stands.
            ASSERT_TRUE(target.Seek(0, File::Origin::Current, &at));
            EXPECT_EQ(at, bytes.size()) << "the position is at the end";
            ASSERT_TRUE(target.Close());
            // Compared inside EXPECT_TRUE, so that a failure doesn't print both strings of over
            // two million characters.
            EXPECT_TRUE(Get("target.bin") == bytes);
        }
        else
        {
            // Copied counts the source bytes dealt with, including blocks left alone, while
            // written counts only those put into the target: 1048576 against 4096 here.
            EXPECT_EQ(copied, 1u << 20);
            EXPECT_EQ(target.LastError(), plat::ERROR_DISK_FULL);
        }
    }
}

TEST_F(FileTest, CloseInBackgroundLetsAFileRenamedOverGo)
{
    // Whether the process still holds the file that was at old.bin before the rename.
    const auto holdsOld = [&]
    {
        // Linux shows the link of an open file that lost its name as its full path with "
        // (deleted)" behind it. The path has to be absolute and free of dots to match that text.
        const std::string gone = std::filesystem::absolute(At("old.bin")).lexically_normal().string() + " (deleted)";
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        {
            // A descriptor may be closed between being listed and being read, for instance by the
            // background close. With an error code this gives an empty path instead of an
            // exception.
            std::error_code ignored;
            if (std::filesystem::read_symlink(entry.path(), ignored).string() == gone)
                return true;
        }
        return false;
    };
    Put("old.bin", "old");
    Put("new.bin", "new");
    File old;
    ASSERT_TRUE(old.Open(At("old.bin").c_str(), File::GenericRead, File::Disposition::OpenExisting));
    ASSERT_TRUE(File::Replace(At("new.bin").c_str(), At("old.bin").c_str()));
    char kept[3] = {};
    DWORD n = 0;
    ASSERT_TRUE(old.Read(kept, 3, &n));
    EXPECT_EQ(std::string(kept, n), "old") << "the file renamed over lives on while open";
    // Shows that the search does find the file while it is held; without this, not finding it
    // later would prove nothing.
    EXPECT_TRUE(holdsOld());
    old.CloseInBackground();
    EXPECT_FALSE(old.IsOpen());
    // The object is closed at once but the descriptor may go a little later, so this asks again
    // every 10 ms, for about 2 seconds at most.
    for (int wait = 0; wait < 200 && holdsOld(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(holdsOld());
    EXPECT_EQ(Get("old.bin"), "new");
}

TEST_F(FileTest, ALinkIsASecondNameThatKeepsTheFileWhenTheFirstIsRenamedOver)
{
    Put("old.bin", "old");
    Put("new.bin", "new");
    Put("taken.bin", "taken");
    ASSERT_TRUE(File::Link(At("old.bin").c_str(), At("kept.bin").c_str()));
    File kept;
    ASSERT_TRUE(kept.Open(At("kept.bin").c_str(), File::GenericRead, File::Disposition::OpenExisting));
    // The file is now reachable as old.bin and kept.bin, which makes 2. The rename below takes
    // old.bin away from it and leaves 1.
    EXPECT_EQ(kept.Links(), 2u);
    ASSERT_TRUE(File::Replace(At("new.bin").c_str(), At("old.bin").c_str()));
    EXPECT_EQ(kept.Links(), 1u);
    EXPECT_EQ(Get("kept.bin"), "old");
    EXPECT_EQ(Get("old.bin"), "new");

    // Unlike Replace, Link doesn't take over a name in use, and the file that has it keeps its
    // content.
    EXPECT_FALSE(File::Link(At("old.bin").c_str(), At("taken.bin").c_str()));
    EXPECT_EQ(File::LastFileError(), plat::ERROR_FILE_EXISTS);
    EXPECT_EQ(Get("taken.bin"), "taken");
    EXPECT_FALSE(File::Link(At("missing.bin").c_str(), At("other.bin").c_str()));
    EXPECT_EQ(File::LastFileError(), ERROR_FILE_NOT_FOUND);
    // With no file open there are no names to count and nothing to flush: 0 and a failure.
    EXPECT_EQ(File().Links(), 0u);
    EXPECT_FALSE(File().FlushBytes());
}

TEST_F(FileTest, MappingShowsTheWholeFile)
{
    Put("map.bin", "mapped bytes");
    Put("empty.bin", "");
    plat::Mapping m;
    ASSERT_TRUE(m.Open(At("map.bin").c_str()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Data()), m.Size()), "mapped bytes");
    // Opened again without a close in between: the object moves on to the new file. An empty file
    // counts as open with size 0, although the system can't map zero bytes.
    ASSERT_TRUE(m.Open(At("empty.bin").c_str()));
    EXPECT_TRUE(m.IsOpen());
    EXPECT_EQ(m.Size(), 0u);
    EXPECT_FALSE(m.Open(At("missing.bin").c_str()));
    // A failed Open also lets go of the file that was open before, so no old data stays visible.
    EXPECT_FALSE(m.IsOpen());
    EXPECT_EQ(m.LastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(m.Open(m_folder.c_str()));
    EXPECT_EQ(m.LastError(), ERROR_ACCESS_DENIED);
}
} // namespace

TEST_F(FileTest, BytesPerSectorIsTheFileSystemsBlockAndAFolderThatIsNotThereGetsTheUsualSize)
{
    // The size depends on the disk the tests run on, so only its range and form are checked, not
    // one number.
    const DWORD sector = File::BytesPerSector(m_folder.c_str());
    EXPECT_GE(sector, 512u);
    EXPECT_LE(sector, 65536u);
    // A power of two has a single bit set, which subtracting 1 clears: 4096 & 4095 is 0, while
    // 6000 & 5999 is not.
    EXPECT_EQ(sector & (sector - 1), 0u) << "a block is a power of two";
    // Windows-style names reach the same disk.
    EXPECT_EQ(File::BytesPerSector((m_folder + "\\").c_str()), sector);
    // Neither a missing folder nor null is an error here; both get 4096, so a caller can always
    // compute with the result.
    EXPECT_EQ(File::BytesPerSector(At("not-there/deeper").c_str()), 4096u);
    EXPECT_EQ(File::BytesPerSector(nullptr), 4096u);
}
