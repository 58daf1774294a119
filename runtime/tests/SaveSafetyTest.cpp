// Saves that survive a kill at any moment and a full disk, and loads that fail cleanly when the
// working copy of a save cannot be made.
#include "RuntimeFixture.h"

#include <plat/File.h>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// --- injected faults: a write that finds the disk full ---------------------------------------

// Writes still allowed before every further one fails with ENOSPC; negative: no fault.
std::atomic<int> g_writesLeft{-1};

bool TakeWrite()
{
    int left = g_writesLeft.load();
    while (left >= 0)
    {
        if (left == 0)
            return false;
        if (g_writesLeft.compare_exchange_weak(left, left - 1))
            return true;
    }
    return true;
}

int FileWriteFault()
{
    return TakeWrite() ? 0 : ENOSPC;
}

// The database server's writes go through SQLite's own table of system calls.
sqlite3_syscall_ptr g_pwrite = nullptr;
sqlite3_syscall_ptr g_pwrite64 = nullptr;
sqlite3_syscall_ptr g_write = nullptr;

ssize_t FailingPwrite(int fd, const void* data, size_t size, off_t at)
{
    if (!TakeWrite())
    {
        errno = ENOSPC;
        return -1;
    }
    return reinterpret_cast<ssize_t (*)(int, const void*, size_t, off_t)>(g_pwrite)(fd, data, size, at);
}

ssize_t FailingPwrite64(int fd, const void* data, size_t size, off_t at)
{
    if (!TakeWrite())
    {
        errno = ENOSPC;
        return -1;
    }
    return reinterpret_cast<ssize_t (*)(int, const void*, size_t, off_t)>(g_pwrite64)(fd, data, size, at);
}

ssize_t FailingWrite(int fd, const void* data, size_t size)
{
    if (!TakeWrite())
    {
        errno = ENOSPC;
        return -1;
    }
    return reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(g_write)(fd, data, size);
}

enum class Fault
{
    DatabaseWrites, // the server's writes: its commit
    FileWrites,     // the runtime's copies of pairs
};

// Makes every write of one kind fail with ENOSPC after `allowed` more, while it lives.
class DiskFull
{
public:
    DiskFull(Fault fault, int allowed) : m_fault(fault)
    {
        g_writesLeft = allowed;
        if (fault == Fault::FileWrites)
        {
            plat::File::SetWriteFault(&FileWriteFault);
            return;
        }
        sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        Swap(vfs, "pwrite", &g_pwrite, reinterpret_cast<sqlite3_syscall_ptr>(&FailingPwrite));
        Swap(vfs, "pwrite64", &g_pwrite64, reinterpret_cast<sqlite3_syscall_ptr>(&FailingPwrite64));
        Swap(vfs, "write", &g_write, reinterpret_cast<sqlite3_syscall_ptr>(&FailingWrite));
    }
    ~DiskFull()
    {
        g_writesLeft = -1;
        if (m_fault == Fault::FileWrites)
        {
            plat::File::SetWriteFault(nullptr);
            return;
        }
        sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        for (const char* name : {"pwrite", "pwrite64", "write"})
            vfs->xSetSystemCall(vfs, name, nullptr); // back to the system's own
    }
    DiskFull(const DiskFull&) = delete;
    DiskFull& operator=(const DiskFull&) = delete;

private:
    static void Swap(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr* original, sqlite3_syscall_ptr failing)
    {
        *original = vfs->xGetSystemCall(vfs, name);
        if (*original)
            vfs->xSetSystemCall(vfs, name, failing);
    }

    Fault m_fault;
};

constexpr int ObjectCount = 8;
} // namespace

class SaveSafetyTest : public WorldTest
{
protected:
    std::string Path(const std::string& name) const { return BaseFolder() + "/" + name; }

    void MakeObjects()
    {
        for (int i = 0; i < ObjectCount; ++i)
            objects.push_back(Create("TestObject", ("Thing" + std::to_string(i)).c_str(), root));
    }
    void SetGeneration(int generation)
    {
        for (const Handle& object : objects)
            SetValue(object, generation);
    }
    // The values of the objects named Thing0.. of the loaded world (-1 for one that is missing).
    std::vector<int> Values()
    {
        std::vector<int> values;
        for (int i = 0; i < ObjectCount; ++i)
        {
            const Handle object = Named(("Thing" + std::to_string(i)).c_str());
            values.push_back(object.IsNull() ? -1 : Value(object));
        }
        return values;
    }
    std::string SaveBytes(const char* save) const
    {
        return ReadWhole(Path(std::string(save) + ".oi2")) + "|" + ReadWhole(Path(std::string(save) + ".od2"));
    }
    int Refusals(const std::string& start) const
    {
        int n = 0;
        for (const auto& m : log.All())
            n += m.level == 2 && m.source == "Corvane" && m.text.rfind(start, 0) == 0;
        return n;
    }
    bool LeftoverCopies() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(BaseFolder()))
        {
            if (entry.path().extension() == ".copy")
                return true;
        }
        return false;
    }

    std::vector<Handle> objects;
};

// A child process saves one generation after another (each save gives every object the
// generation's number) and loads the save again now and then; the parent kills it wherever the
// kill lands. The save then always loads, and holds the last generation the child reported or
// the one it was writing.
TEST_F(SaveSafetyTest, AKillAtAnyMomentLeavesTheLastSaveOrTheNewOneWhole)
{
    MakeObjects();
    SetGeneration(0);
    ASSERT_EQ(rts->SaveDB("game"), S_OK);
    rts->CloseDB();

    std::mt19937 random(20261217);
    int lastSeen = 0;
    int killedInLoad = 0;
    constexpr int Kills = 100;
    for (int round = 0; round < Kills; ++round)
    {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            close(report[0]);
            auto tell = [&](char what, int generation)
            {
                char event[5] = {what};
                std::memcpy(event + 1, &generation, sizeof generation);
                if (write(report[1], event, sizeof event) != sizeof event)
                    _exit(4);
            };
            for (;;)
            {
                tell('L', 0);
                if (rts->LoadDB(nullptr, "game") != S_OK)
                    _exit(2);
                int generation = Value(Named("Thing0"));
                for (int i = 0; i < 3; ++i)
                {
                    ++generation;
                    for (int n = 0; n < ObjectCount; ++n)
                        SetValue(Named(("Thing" + std::to_string(n)).c_str()), generation);
                    tell('S', generation);
                    if (rts->SaveDB(nullptr) != S_OK)
                        _exit(3);
                    tell('G', generation);
                }
                rts->CloseDB();
            }
        }
        close(report[1]);
        // The kill lands after a random number of the child's steps and a random part of the
        // time its last step took, so that it hits loads, saves and everything between.
        int reported = lastSeen;
        char last = 0;
        auto take = [&](char* event)
        {
            last = event[0];
            if (event[0] == 'G')
                std::memcpy(&reported, event + 1, sizeof reported);
        };
        const int steps = std::uniform_int_distribution<int>(1, 8)(random);
        auto before = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration step{};
        for (int i = 0; i < steps; ++i)
        {
            char event[5];
            ASSERT_EQ(read(report[0], event, sizeof event), static_cast<ssize_t>(sizeof event));
            take(event);
            const auto now = std::chrono::steady_clock::now();
            step = now - before;
            before = now;
        }
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(step).count();
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<long long>(0, micros + micros / 2)(random)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself with " << WEXITSTATUS(status);
        fcntl(report[0], F_SETFL, O_NONBLOCK);
        char event[5];
        while (read(report[0], event, sizeof event) == static_cast<ssize_t>(sizeof event))
            take(event);
        close(report[0]);
        killedInLoad += last == 'L';

        log.Clear();
        ASSERT_EQ(rts->LoadDB(nullptr, "game"), S_OK) << "kill " << round;
        const std::vector<int> values = Values();
        ASSERT_TRUE(values[0] == reported || values[0] == reported + 1)
            << "kill " << round << ": generation " << values[0] << ", last reported " << reported;
        EXPECT_EQ(values, std::vector<int>(ObjectCount, values[0])) << "kill " << round << ": one whole generation";
        EXPECT_FALSE(LeftoverCopies()) << "kill " << round;
        lastSeen = values[0];
        rts->CloseDB();
    }
    EXPECT_GT(lastSeen, 0);
    EXPECT_GT(killedInLoad, 0) << "no kill landed in a load";
}

TEST_F(SaveSafetyTest, ADiskFullDuringTheCommitFailsTheSaveAndTheNextSaveStoresEveryObject)
{
    MakeObjects();
    SetGeneration(1);
    ASSERT_EQ(rts->SaveDB("game"), S_OK);
    const std::string first = SaveBytes("game");
    std::filesystem::copy_file(Path("game.oi2"), Path("first.oi2"));
    std::filesystem::copy_file(Path("game.od2"), Path("first.od2"));

    SetGeneration(2);
    for (int allowed : {0, 1, 2, 4})
    {
        log.Clear();
        {
            DiskFull full(Fault::DatabaseWrites, allowed);
            EXPECT_LT(rts->SaveDB(nullptr), 0) << allowed;
        }
        EXPECT_EQ(Refusals("DB 'game' could not be saved: the disk is full"), 1) << allowed;
        EXPECT_EQ(SaveBytes("game"), first) << allowed;
        EXPECT_TRUE(rts->IsDBLoaded());
    }

    // Room again: everything since the last good save is stored, also what the failed saves
    // had written before the disk filled.
    log.Clear();
    ASSERT_EQ(rts->SaveDB(nullptr), S_OK);
    EXPECT_EQ(Refusals(""), 0);
    rts->CloseDB();
    ASSERT_EQ(rts->LoadDB(nullptr, "game"), S_OK);
    EXPECT_EQ(Values(), std::vector<int>(ObjectCount, 2));
    rts->CloseDB();
    ASSERT_EQ(rts->LoadDB(nullptr, "first"), S_OK) << "the save as it was before the disk filled";
    EXPECT_EQ(Values(), std::vector<int>(ObjectCount, 1));
}

TEST_F(SaveSafetyTest, ADiskFullDuringTheCopyKeepsTheSaveAndLeavesNoCopyBehind)
{
    MakeObjects();
    SetGeneration(1);
    ASSERT_EQ(rts->SaveDB("game"), S_OK);
    const std::string first = SaveBytes("game");

    SetGeneration(2);
    for (int allowed : {0, 1})
    {
        log.Clear();
        {
            DiskFull full(Fault::FileWrites, allowed);
            EXPECT_EQ(rts->SaveDB(nullptr), HRESULT_FROM_WIN32(plat::ERROR_DISK_FULL)) << allowed;
        }
        EXPECT_EQ(Refusals("DB 'game' could not be written: the disk is full"), 1) << allowed;
        EXPECT_EQ(SaveBytes("game"), first) << allowed;
        EXPECT_FALSE(LeftoverCopies()) << allowed;
    }
    ASSERT_EQ(rts->SaveDB(nullptr), S_OK);
    rts->CloseDB();
    ASSERT_EQ(rts->LoadDB(nullptr, "game"), S_OK);
    EXPECT_EQ(Values(), std::vector<int>(ObjectCount, 2));
}

// A load whose working copy breaks off at any of its writes fails, opens nothing and leaves
// the save as it was; a save asked for then refuses; with room again the save loads whole.
TEST_F(SaveSafetyTest, ALoadWithoutRoomForTheWorkingCopyFailsAndKeepsTheSave)
{
    MakeObjects();
    SetGeneration(7);
    ASSERT_EQ(rts->SaveDB("game"), S_OK);
    rts->CloseDB();
    const std::string saved = SaveBytes("game");

    int allowed = 0;
    for (;; ++allowed)
    {
        log.Clear();
        HRESULT loaded = S_OK;
        {
            DiskFull full(Fault::FileWrites, allowed);
            loaded = rts->LoadDB(nullptr, "game");
        }
        if (loaded == S_OK)
            break;
        EXPECT_EQ(loaded, HRESULT_FROM_WIN32(plat::ERROR_DISK_FULL)) << allowed;
        EXPECT_EQ(Refusals("DB 'game' could not be copied to the working database: the disk is full"), 1) << allowed;
        EXPECT_EQ(log.Count("No old Version of the DB 'game.oi' found, creating an empty new DB"), 0);
        EXPECT_FALSE(rts->IsDBLoaded()) << allowed;
        EXPECT_FALSE(FileExists(Path("work.od2"))) << allowed;
        EXPECT_FALSE(LeftoverCopies()) << allowed;
        EXPECT_EQ(rts->SaveDB(nullptr), static_cast<HRESULT>(0x800703EE)) << allowed;
        EXPECT_EQ(rts->SaveDB("game"), static_cast<HRESULT>(0x800703EE)) << allowed;
        EXPECT_EQ(SaveBytes("game"), saved) << allowed;
        ASSERT_LT(allowed, 100);
    }
    EXPECT_GE(allowed, 2) << "both files of the pair are written";
    EXPECT_EQ(Values(), std::vector<int>(ObjectCount, 7));
}

TEST_F(SaveSafetyTest, AnInterruptedCopyIsFinishedOrUndoneAtTheNextLoad)
{
    MakeObjects();
    SetGeneration(1);
    ASSERT_EQ(rts->SaveDB("game"), S_OK);
    const std::string first = SaveBytes("game");
    SetGeneration(2);
    ASSERT_EQ(rts->SaveDB("second"), S_OK);
    rts->CloseDB();
    const std::string secondIndex = ReadWhole(Path("second.oi2"));
    const std::string secondData = ReadWhole(Path("second.od2"));
    auto put = [&](const std::string& name, const std::string& bytes)
    { std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes; };

    // Killed before the data file was renamed: both copies lie beside the old pair.
    put("game.od2.copy", secondData);
    put("game.oi2.copy", secondIndex.substr(0, 7));
    ASSERT_EQ(rts->LoadDB(nullptr, "game"), S_OK);
    EXPECT_EQ(Values(), std::vector<int>(ObjectCount, 1));
    EXPECT_FALSE(LeftoverCopies());
    rts->CloseDB();
    EXPECT_EQ(SaveBytes("game"), first);

    // Killed between the two renames: the new data file is in place, its index beside it.
    put("game.od2", secondData);
    put("game.oi2.copy", secondIndex);
    ASSERT_EQ(rts->LoadDB(nullptr, "game"), S_OK);
    EXPECT_EQ(Values(), std::vector<int>(ObjectCount, 2));
    EXPECT_FALSE(LeftoverCopies());
    EXPECT_EQ(ReadWhole(Path("game.oi2")), secondIndex);
}

// The data file a save replaces is kept as "game.od2.spare", and the next save is copied over
// it. A spare that is still a name of the save's data file, as a kill between giving it that name
// and the rename leaves it, is never written over.
TEST_F(SaveSafetyTest, ASaveIsCopiedOverTheDataFileTheSaveBeforeReplacedButNeverOverTheSave)
{
    const auto fileOf = [&](const char* name)
    {
        plat::FileStamp stamp;
        EXPECT_TRUE(plat::File::Stamp(Path(name).c_str(), &stamp)) << name;
        return stamp.inode;
    };
    MakeObjects();
    SetGeneration(1);
    ASSERT_EQ(rts->SaveDB("game"), S_OK);
    const std::string firstData = ReadWhole(Path("game.od2"));
    const auto first = fileOf("game.od2");
    SetGeneration(2);
    ASSERT_EQ(rts->SaveDB("game"), S_OK);
    EXPECT_EQ(fileOf("game.od2.spare"), first);
    EXPECT_TRUE(ReadWhole(Path("game.od2.spare")) == firstData);
    const auto second = fileOf("game.od2");
    EXPECT_NE(second, first);
    SetGeneration(3);
    ASSERT_EQ(rts->SaveDB("game"), S_OK);
    EXPECT_EQ(fileOf("game.od2"), first) << "written over the spare";
    EXPECT_EQ(fileOf("game.od2.spare"), second);
    EXPECT_FALSE(LeftoverCopies());
    rts->CloseDB();
    ASSERT_EQ(rts->LoadDB(nullptr, "game"), S_OK);
    EXPECT_EQ(Values(), std::vector<int>(ObjectCount, 3));

    std::filesystem::remove(Path("game.od2.spare"));
    std::filesystem::create_hard_link(Path("game.od2"), Path("game.od2.spare"));
    const std::string thirdData = ReadWhole(Path("game.od2"));
    SetGeneration(4);
    ASSERT_EQ(rts->SaveDB("game"), S_OK);
    EXPECT_TRUE(ReadWhole(Path("game.od2.spare")) == thirdData) << "the save before is kept as it was";
    EXPECT_EQ(std::filesystem::hard_link_count(Path("game.od2.spare")), 1u);
    EXPECT_NE(fileOf("game.od2"), fileOf("game.od2.spare"));
    rts->CloseDB();
    ASSERT_EQ(rts->LoadDB(nullptr, "game"), S_OK);
    EXPECT_EQ(Values(), std::vector<int>(ObjectCount, 4));
}

// A world that reads its own save as its base keeps no spare of it: the server reads that file
// while the world is loaded, so no later save may write over it.
TEST_F(SaveSafetyTest, AWorldWhoseBaseIsItsOwnSaveKeepsNoSpareOfIt)
{
    MakeObjects();
    SetGeneration(1);
    ASSERT_EQ(rts->SaveDB("game"), S_OK);
    rts->CloseDB();
    std::filesystem::remove(Path("game.od2.spare"));
    ASSERT_EQ(rts->LoadDB("game.od2", "game"), S_OK);
    for (int i = 0; i < ObjectCount; ++i)
        SetValue(Named(("Thing" + std::to_string(i)).c_str()), 2);
    ASSERT_EQ(rts->SaveDB("game"), S_OK);
    EXPECT_FALSE(std::filesystem::exists(Path("game.od2.spare")));
    rts->CloseDB();
    ASSERT_EQ(rts->LoadDB(nullptr, "game"), S_OK);
    EXPECT_EQ(Values(), std::vector<int>(ObjectCount, 2));
}

TEST_F(SaveSafetyTest, ASaveThatThisGameDidNotLoadOrMakeIsNotWrittenOver)
{
    MakeObjects();
    SetGeneration(1);
    ASSERT_EQ(rts->SaveDB("mine"), S_OK);
    // A pair that some other run left.
    std::filesystem::copy_file(Path("mine.oi2"), Path("other.oi2"));
    std::filesystem::copy_file(Path("mine.od2"), Path("other.od2"));
    const std::string other = SaveBytes("other");
    SetGeneration(2);
    log.Clear();
    EXPECT_EQ(rts->SaveDB("other"), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Refusals("DB 'other' was neither loaded nor made by this game and is not written over"), 1);
    EXPECT_EQ(SaveBytes("other"), other);
    // Its own saves and new ones it writes.
    EXPECT_EQ(rts->SaveDB("mine"), S_OK);
    EXPECT_EQ(rts->SaveDB("fresh"), S_OK);
    EXPECT_EQ(rts->SaveDB("fresh"), S_OK);
    rts->CloseDB();
    ASSERT_EQ(rts->LoadDB(nullptr, "other"), S_OK);
    EXPECT_EQ(rts->SaveDB(nullptr), S_OK) << "a save loaded is the game's own";
}

// The same on a real full disk where the machine lets a test make one: a child process mounts a
// small file system of its own over the base folder, saves a world, fills the disk and saves
// again. Its exit status names the first check that failed.
TEST_F(SaveSafetyTest, ARealFullDiskFailsTheSaveKeepsTheOldOneAndTheNextSaveAfterRoomIsMadeStoresAll)
{
    rts->CloseDB();
    const std::string base = BaseFolder();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("ludex-small", base.c_str(), "tmpfs", 0, "size=1m") != 0)
            _exit(99);          // no small file system here
        WriteEmptySave("game"); // the new file system holds nothing yet
        if (rts->LoadDB(nullptr, "game") != S_OK)
            _exit(1);
        std::vector<Handle> things;
        for (int i = 0; i < ObjectCount; ++i)
        {
            things.push_back(Create("TestObject", ("Thing" + std::to_string(i)).c_str()));
            SetValue(things.back(), 1);
        }
        if (rts->SaveDB(nullptr) != S_OK)
            _exit(2);
        const std::string saved = SaveBytes("game");
        // The disk filled up to the last few pages.
        const std::string ballast = base + "/ballast";
        {
            std::ofstream fill(ballast, std::ios::binary);
            const std::string block(4096, 'b');
            while (fill.write(block.data(), block.size()) && fill.flush())
            {
            }
        }
        std::filesystem::resize_file(ballast, std::filesystem::file_size(ballast) - 8192);
        for (const Handle& thing : things)
            SetValue(thing, 2);
        log.Clear();
        if (SUCCEEDED(rts->SaveDB(nullptr)))
            _exit(3);
        if (Refusals("DB 'game' could not be") != 1)
            _exit(4);
        if (SaveBytes("game") != saved || LeftoverCopies())
            _exit(5);
        std::filesystem::remove(ballast);
        if (rts->SaveDB(nullptr) != S_OK)
            _exit(6);
        rts->CloseDB();
        if (rts->LoadDB(nullptr, "game") != S_OK || Values() != std::vector<int>(ObjectCount, 2))
            _exit(7);
        rts->CloseDB();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 99)
        GTEST_SKIP() << "no small file system can be made here: the injected full disks above stand in";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the first failed check";
}
