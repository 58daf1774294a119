// The read-ahead worker with the swap folder apart from the data folder: copies, interrupted
// and resumed copies, failed copies and shutting down in the middle of one.
#include "Fixture.h"

#include "MCompoundFile.h"
#include "WakeSet.h"

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace aktenhof;
using namespace aktenhof::test;

namespace
{
class WorkerTest : public FileManagerTest
{
protected:
    void SetUp() override
    {
        FileManagerTest::SetUp();
        m_swap = Folder("Swap");
        m_pack.Add("big\\one.bin", Pattern(1500000, 1), 1);
        m_pack.Add("big\\two.bin", Pattern(3000, 2), 1);
        m_pack.Add("small\\three.bin", Pattern(20000, 3), 2);
        m_pack.Add("small\\four.bin", Pattern(5000, 4), 3);
        WritePack(m_pack);
    }
    std::string SwapPath(DWORD id) { return m_swap + packwriter::CompoundFileName(id); }
    std::uintmax_t SizeOf(const std::string& path) { return std::filesystem::file_size(path); }
    // Paces the current copy to its end; false when it does not end.
    bool PaceToEnd(CSwapWorker* worker)
    {
        for (int i = 0; i < 1000 && worker->Copying(); ++i)
            worker->OnPace();
        return !worker->Copying();
    }
    const std::string& Data(std::size_t member) { return m_pack.Members()[member].data; }

    std::string m_swap;
    packwriter::CPackWriter m_pack;
};
} // namespace

TEST_F(WorkerTest, SameFolderNeverCopies)
{
    CAktenhof* fm = MakeManager(FMOP_NORMAL, "", true);
    FileRef file;
    ASSERT_EQ(S_OK, fm->Open("big\\one.bin", 0, 0, file.Out()));
    EXPECT_EQ(0u, fm->LoadListSize());
    EXPECT_EQ(Data(0), ReadAll(file.Get()));
}

TEST_F(WorkerTest, FileOpenedBeforeItsCopyBecomesValidWhenTheWorkerIsDone)
{
    CAktenhof* fm = MakeManager(FMOP_NORMAL, m_swap);
    FileRef one, three;
    ASSERT_EQ(S_OK, fm->Open("big\\one.bin", 0, 0, one.Out()));
    ASSERT_EQ(S_OK, fm->Open("small\\three.bin", 1, 0, three.Out()));
    // Read waits for the copy, made by the worker thread on its timer.
    EXPECT_EQ(Data(0), ReadAll(one.Get()));
    EXPECT_EQ(Data(2), ReadAll(three.Get()));
    DWORD percent = 0;
    EXPECT_EQ(S_OK, one->GetFileState(nullptr, &percent, nullptr));
    EXPECT_EQ(100u, percent);
    EXPECT_EQ(SizeOf(m_data + packwriter::CompoundFileName(1)), SizeOf(SwapPath(1)));
    EXPECT_FALSE(FileExists(CMCompoundFile::PartialName(SwapPath(1))));

    // The copy lives as long as its compound file.
    one.Reset();
    three.Reset();
    fm->CollectGarbage(TRUE);
    EXPECT_FALSE(FileExists(SwapPath(1)));
    EXPECT_FALSE(FileExists(SwapPath(2)));
}

// An idle compound file gives up only its view: its finished copy stays in the swap folder until
// the manager ends, and the next open maps it again without copying anything.
TEST_F(WorkerTest, GarbageCollectionKeepsTheFinishedCopy)
{
    CAktenhof* fm = MakeManager(FMOP_NORMAL, m_swap, true);
    CSwapWorker* worker = fm->Worker();
    {
        FileRef two;
        ASSERT_EQ(S_OK, fm->Open("big\\two.bin", 0, 0, two.Out()));
        worker->OnLoadListChanged();
        ASSERT_TRUE(PaceToEnd(worker));
        EXPECT_EQ(Data(1), ReadAll(two.Get()));
    }
    ASSERT_TRUE(FileExists(SwapPath(1)));
    m_clock.Advance(5000);
    fm->CollectGarbage(FALSE);
    EXPECT_FALSE(fm->CompoundFileMapped(1));
    EXPECT_EQ(1u, fm->CompoundFileCount());
    EXPECT_TRUE(FileExists(SwapPath(1))) << "the copy stays";

    FileRef one;
    ASSERT_EQ(S_OK, fm->Open("big\\one.bin", 0, 0, one.Out()));
    EXPECT_EQ(0u, fm->LoadListSize()) << "nothing to copy again";
    EXPECT_FALSE(worker->Copying());
    EXPECT_EQ(Data(0), ReadAll(one.Get()));
    one.Reset();
    fm->CollectGarbage(TRUE);
    EXPECT_FALSE(FileExists(SwapPath(1))) << "a copy lives as long as its compound file";
}

TEST_F(WorkerTest, InterruptedCopyResumesWhereItStopped)
{
    CAktenhof* fm = MakeManager(FMOP_NORMAL, m_swap, true);
    CSwapWorker* worker = fm->Worker();
    FileRef one;
    ASSERT_EQ(S_OK, fm->Open("big\\one.bin", 5, 100, one.Out()));
    worker->OnLoadListChanged();
    worker->OnPace();
    worker->OnPace();
    const std::uintmax_t copied = 2ull * worker->ChunkFactor() * worker->BytesPerSector();
    ASSERT_LT(copied, SizeOf(m_data + packwriter::CompoundFileName(1)));

    // A file of higher priority (lower value) goes in front; the next look at the list
    // interrupts the first copy.
    FileRef three;
    ASSERT_EQ(S_OK, fm->Open("small\\three.bin", 0, 100, three.Out()));
    worker->OnLoadListChanged();
    DWORD percent = 0;
    one->GetFileState(nullptr, &percent, nullptr);
    EXPECT_GT(percent, 0u);
    EXPECT_LT(percent, 100u);
    EXPECT_EQ(copied, SizeOf(CMCompoundFile::PartialName(SwapPath(1))));
    ASSERT_TRUE(PaceToEnd(worker));
    EXPECT_EQ(Data(2), ReadAll(three.Get()));

    // Compound file 1 is first again and continues from its saved offset.
    worker->OnLoadListChanged();
    ASSERT_TRUE(worker->Copying());
    worker->OnPace();
    EXPECT_EQ(copied + worker->ChunkFactor() * worker->BytesPerSector(),
              SizeOf(CMCompoundFile::PartialName(SwapPath(1))));
    ASSERT_TRUE(PaceToEnd(worker));
    EXPECT_EQ(Data(0), ReadAll(one.Get()));
    EXPECT_EQ(0u, fm->LoadListSize());
}

TEST_F(WorkerTest, CopyThatCannotBeWrittenIsNotServed)
{
    // Every write to the copy fails as on a full disk.
    ASSERT_EQ(0, ::symlink("/dev/full", CMCompoundFile::PartialName(SwapPath(1)).c_str()));
    CAktenhof* fm = MakeManager(FMOP_NORMAL, m_swap, true);
    CSwapWorker* worker = fm->Worker();
    FileRef one;
    ASSERT_EQ(S_OK, fm->Open("big\\one.bin", 0, 0, one.Out()));
    worker->OnLoadListChanged();
    worker->OnPace();
    EXPECT_FALSE(worker->Copying());
    EXPECT_FALSE(FileExists(SwapPath(1)));
    char buffer[16];
    EXPECT_EQ(S_FALSE, one->Read(buffer, sizeof(buffer), nullptr)) << "no waiting, no data";
    const char* base = nullptr;
    EXPECT_EQ(S_FALSE, one->GetBaseMemPointer(&base));

    FileRef two;
    EXPECT_EQ(S_FALSE, fm->Open("big\\two.bin", 0, 0, two.Out()));
    ASSERT_FALSE(m_callback.errors.empty());
    EXPECT_EQ(MakeHResult(0x800803ECu), m_callback.errors.back().first);

    // Once nobody holds it the failed compound file is dropped, and a later open tries again.
    one.Reset();
    fm->CollectGarbage(FALSE);
    EXPECT_EQ(0u, fm->CompoundFileCount());
    ASSERT_EQ(S_OK, fm->Open("big\\two.bin", 0, 0, two.Out()));
    worker->OnLoadListChanged();
    ASSERT_TRUE(PaceToEnd(worker));
    EXPECT_EQ(Data(1), ReadAll(two.Get()));
}

TEST_F(WorkerTest, MissingSourceFailsItsReadersAndLetsOthersCopy)
{
    std::filesystem::remove(m_data + packwriter::CompoundFileName(2));
    CAktenhof* fm = MakeManager(FMOP_NORMAL, m_swap, true);
    CSwapWorker* worker = fm->Worker();
    FileRef three, four;
    ASSERT_EQ(S_OK, fm->Open("small\\three.bin", 0, 0, three.Out()));
    ASSERT_EQ(S_OK, fm->Open("small\\four.bin", 1, 0, four.Out()));
    worker->OnLoadListChanged();
    char buffer[4];
    EXPECT_EQ(S_FALSE, three->Read(buffer, 4, nullptr));
    worker->OnLoadListChanged();
    ASSERT_TRUE(PaceToEnd(worker));
    EXPECT_EQ(Data(3), ReadAll(four.Get()));
}

TEST_F(WorkerTest, StoppingInTheMiddleOfACopyLeavesNoPartialFile)
{
    CAktenhof* fm = MakeManager(FMOP_NORMAL, m_swap, true);
    FileRef one;
    ASSERT_EQ(S_OK, fm->Open("big\\one.bin", 0, 100, one.Out()));
    fm->Worker()->OnLoadListChanged();
    fm->Worker()->OnPace();
    ASSERT_TRUE(FileExists(CMCompoundFile::PartialName(SwapPath(1))));
    fm->Uninit();
    EXPECT_FALSE(FileExists(CMCompoundFile::PartialName(SwapPath(1))));
    EXPECT_FALSE(FileExists(SwapPath(1)));
    char buffer[4];
    EXPECT_EQ(S_FALSE, one->Read(buffer, 4, nullptr)) << "a reader does not wait for a copy that stopped";
}

TEST_F(WorkerTest, StoppingTheThreadDuringACopyLeavesNoPartialFile)
{
    CAktenhof* fm = MakeManager(FMOP_NORMAL, m_swap);
    FileRef one;
    ASSERT_EQ(S_OK, fm->Open("big\\one.bin", 0, 100, one.Out()));
    fm->Uninit();
    EXPECT_FALSE(FileExists(CMCompoundFile::PartialName(SwapPath(1))));
    DWORD percent = 0;
    one->GetFileState(nullptr, &percent, nullptr);
    if (percent != 100)
    {
        EXPECT_FALSE(FileExists(SwapPath(1)));
    }
}

// The game's frames go on while the worker thread copies: each frame reports its time, asks how
// far the copy is, opens and closes a file of the compound file being copied and collects
// garbage, and two more compound files join the load list during the copy, all on this thread,
// as the host's loop does.
TEST_F(WorkerTest, GameFramesGoOnWhileTheWorkerCopies)
{
    CAktenhof* fm = MakeManager(FMOP_NORMAL, m_swap);
    FileRef one, three, four;
    ASSERT_EQ(S_OK, fm->Open("big\\one.bin", 0, 100, one.Out()));
    DWORD last = 0;
    int frame = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto runFrame = [&]
    {
        fm->SetCurrentFrameTime(frame++ % 2 ? 90 : 110);
        DWORD percent = 0;
        one->GetFileState(nullptr, &percent, nullptr);
        EXPECT_GE(percent, last) << "the copy never goes back";
        EXPECT_LE(percent, 100u);
        last = percent;
        FileRef two;
        EXPECT_EQ(S_OK, fm->Open("big\\two.bin", 0, 100, two.Out()));
        two.Reset();
        fm->CollectGarbage(FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    while (last == 0 && std::chrono::steady_clock::now() < deadline)
        runFrame();
    // Joining the list wakes the worker in the middle of its copy.
    ASSERT_EQ(S_OK, fm->Open("small\\three.bin", 1, 100, three.Out()));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(S_OK, fm->Open("small\\four.bin", 2, 100, four.Out()));
    while (last < 100 && std::chrono::steady_clock::now() < deadline)
        runFrame();
    EXPECT_EQ(100u, last);
    EXPECT_EQ(Data(0), ReadAll(one.Get()));
    EXPECT_EQ(Data(2), ReadAll(three.Get()));
    EXPECT_EQ(Data(3), ReadAll(four.Get()));
    EXPECT_FALSE(FileExists(CMCompoundFile::PartialName(SwapPath(1))));
}

TEST_F(WorkerTest, ChunkFactorFollowsTheFrameTime)
{
    struct Case
    {
        DWORD minFrameTime;
        DWORD frameTime;
        std::vector<DWORD> factors;
    };
    const Case cases[] = {
        {0, 100, {155, 177, 188}},                                // below 2 the "fast frames" test always holds
        {1, 100, {155, 177, 188}},   {100, 100, {110, 110, 110}}, // within 2 ms of the minimum
        {100, 102, {110, 110, 110}}, {100, 103, {65, 42, 31}},    // slow frames: halfway towards 20
        {100, 97, {155, 177, 188}},
    };
    for (const Case& c : cases)
    {
        CAktenhof* fm = MakeManager(FMOP_NORMAL, m_swap, true);
        for (int i = 0; i < 3; ++i)
            fm->SetCurrentFrameTime(c.frameTime);
        FileRef one;
        ASSERT_EQ(S_OK, fm->Open("big\\one.bin", 0, c.minFrameTime, one.Out()));
        fm->Worker()->OnLoadListChanged();
        for (DWORD expected : c.factors)
        {
            fm->Worker()->OnPace();
            EXPECT_EQ(expected, fm->Worker()->ChunkFactor()) << c.minFrameTime << "/" << c.frameTime;
        }
        one.Reset();
        TearDownManager();
    }
}

TEST_F(WorkerTest, LoadListKeepsPriorityOrderAndSignalsOnlyAppends)
{
    CAktenhof* fm = MakeManager(FMOP_NORMAL, m_swap, true);
    CAktenhofSignal* changed = nullptr;
    ASSERT_EQ(S_OK, fm->GetLoadListChangedEvent(&changed));
    const struct
    {
        const char* path;
        int priority;
        bool signals;
    } opens[] = {{"small\\three.bin", 5, true}, {"small\\four.bin", 1, false}, {"big\\two.bin", 5, true}};
    std::vector<FileRef> files(3);
    for (std::size_t i = 0; i < 3; ++i)
    {
        changed->Reset();
        ASSERT_EQ(S_OK, fm->Open(opens[i].path, opens[i].priority, 0, files[i].Out()));
        EXPECT_EQ(opens[i].signals, changed->IsSet()) << opens[i].path;
    }
    std::vector<DWORD> order;
    for (IMCompoundFile* first = nullptr; fm->GetLoadListFirst(&first) == S_OK && first;)
    {
        DWORD id = 0;
        first->GetCompoundFileID(&id);
        order.push_back(id);
        EXPECT_EQ(S_OK, fm->LoadListRemove(first));
        EXPECT_EQ(S_FALSE, fm->LoadListRemove(first));
        first->Release();
    }
    EXPECT_EQ((std::vector<DWORD>{3, 2, 1}), order);
}
