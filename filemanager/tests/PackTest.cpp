// Opening, reading, seeking and enumerating members of a pack written by the pack writer, and
// refusing damaged directory and compound files.
#include "Fixture.h"

#include "IMFileInternal.h"

#include <cstring>
#include <filesystem>
#include <set>

using namespace aktenhof;
using namespace aktenhof::test;

namespace
{
class Enumerator : public IMFileEnum
{
public:
    HRESULT QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT EnumMFile(const char* pPath, const char* pFileName, DWORD dwFileSize, FILETIME, int, int,
                      DWORD dwRecusionLevel, std::uintptr_t) override
    {
        seen.push_back(std::string(pPath) + "|" + pFileName + "|" + std::to_string(dwFileSize) + "|" +
                       std::to_string(dwRecusionLevel));
        return seen.size() < stopAfter ? S_OK : S_FALSE;
    }
    HRESULT EnumMFileBegin(std::uintptr_t) override
    {
        ++begins;
        return beginResult;
    }
    HRESULT EnumMFileEnd(std::uintptr_t) override
    {
        ++ends;
        return S_OK;
    }
    std::vector<std::string> seen;
    std::size_t stopAfter = 1000;
    HRESULT beginResult = S_OK;
    int begins = 0;
    int ends = 0;
};

class PackTest : public FileManagerTest
{
protected:
    void SetUp() override
    {
        FileManagerTest::SetUp();
        m_pack.Add("Ludex\\ErrorMessages.txt", Pattern(100, 1));
        m_pack.Add("Levels\\Room1\\Room1.igp", Pattern(70000, 2), 1, 1, {0x11111111, 0x01D00000});
        m_pack.Add("Levels\\Room1\\Tex\\Wall.tga", Pattern(4096, 3));
        m_pack.Add("Sounds\\Door.wav", Pattern(12345, 4), 2, 3);
        m_pack.Add("readme.txt", Pattern(10, 5), 2, 3);
        m_pack.Add("Empty.bin", "", 2, 3);
        WritePack(m_pack);
    }
    packwriter::CPackWriter m_pack;
};
} // namespace

TEST_F(PackTest, EveryMemberOpensInAnyCaseAndReadsByteForByte)
{
    CAktenhof* fm = MakeManager();
    for (const packwriter::Member& m : m_pack.Members())
    {
        for (std::string name : {m.path, [&]
                                 {
                                     std::string upper = m.path;
                                     for (char& c : upper)
                                         c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                                     return upper;
                                 }()})
        {
            FileRef file;
            ASSERT_EQ(S_OK, fm->Open(name.c_str(), 0, 0, file.Out())) << name;
            DWORD length = 1;
            EXPECT_EQ(S_OK, file->GetLength(&length));
            EXPECT_EQ(m.data.size(), length);
            if (!m.data.empty())
            {
                EXPECT_EQ(m.data, ReadAll(file.Get())) << name;
            }
            const char* base = nullptr;
            ASSERT_EQ(S_OK, file->GetBaseMemPointer(&base));
            EXPECT_EQ(0, std::memcmp(base, m.data.data(), m.data.size()));
            const char* fileName = nullptr;
            EXPECT_EQ(S_OK, file->GetFileName(&fileName));
            EXPECT_STREQ(name.c_str(), fileName);
            int priority = -1;
            DWORD percent = 0;
            EXPECT_EQ(S_OK, file->GetFileState(&priority, &percent, nullptr));
            EXPECT_EQ(100u, percent);
        }
    }
    // Two compound files, each made once and reused by every later open.
    EXPECT_EQ(2u, fm->CompoundFileCount());
    EXPECT_TRUE(m_callback.errors.empty());
}

TEST_F(PackTest, ReadAndSeekFollowTheFileRules)
{
    CAktenhof* fm = MakeManager();
    FileRef file;
    ASSERT_EQ(S_OK, fm->Open("sounds\\door.WAV", 0, 0, file.Out()));
    const std::string& data = m_pack.Members()[3].data;
    const DWORD length = static_cast<DWORD>(data.size());

    struct Seek
    {
        tagMFILE_SEEK method;
        DWORD distance;
        HRESULT result;
        DWORD position;
    };
    const Seek cases[] = {
        {MFILE_BEGIN, 100, S_OK, 100},
        {MFILE_CURRENT, 50, S_OK, 150},
        {MFILE_CURRENT, static_cast<DWORD>(-20), S_OK, 130}, // two's complement moves back
        {MFILE_CURRENT, static_cast<DWORD>(-131), S_FALSE, 130},
        {MFILE_BEGIN, length, S_OK, length},
        {MFILE_BEGIN, length + 1, S_FALSE, length},
        {MFILE_END, 10, S_OK, length - 10},
        {MFILE_END, length + 1, S_FALSE, length - 10},
        {static_cast<tagMFILE_SEEK>(7), 0, S_FALSE, length - 10},
        {MFILE_END, 0, S_OK, length},
    };
    for (const Seek& c : cases)
    {
        DWORD position = 0xDEADBEEF;
        EXPECT_EQ(c.result, file->SetPosition(c.method, c.distance, &position)) << c.method << " " << c.distance;
        EXPECT_EQ(c.position, position);
    }
    char buffer[64];
    DWORD got = 77;
    EXPECT_EQ(S_FALSE, file->Read(buffer, sizeof(buffer), &got)) << "nothing left at the end";
    EXPECT_EQ(77u, got);

    ASSERT_EQ(S_OK, file->SetPosition(MFILE_END, 5, nullptr));
    ASSERT_EQ(S_OK, file->Read(buffer, sizeof(buffer), &got));
    EXPECT_EQ(5u, got) << "a read stops at the end";
    EXPECT_EQ(0, std::memcmp(buffer, data.data() + length - 5, 5));

    EXPECT_EQ(S_FALSE, file->Read(nullptr, 4, &got));
    EXPECT_EQ(S_FALSE, file->Read(buffer, 0, &got));
    EXPECT_EQ(S_FALSE, file->GetPosition(nullptr));
    EXPECT_EQ(S_FALSE, file->GetBaseMemPointer(nullptr));
}

TEST_F(PackTest, MissingPathsAreNotFoundAndNotReported)
{
    CAktenhof* fm = MakeManager();
    DWORD id = 7, disk = 7, size = 7;
    FILETIME time = {7, 7};
    EXPECT_EQ(MakeHResult(0x80070002u), fm->GetFileInfo("Sounds\\Missing.wav", &id, &disk, &size, &time));
    EXPECT_EQ(7u, id);
    ASSERT_EQ(S_OK, fm->GetFileInfo("LEVELS\\room1\\room1.IGP", &id, &disk, &size, &time));
    EXPECT_EQ(1u, id);
    EXPECT_EQ(1u, disk);
    EXPECT_EQ(70000u, size);
    EXPECT_EQ(0x11111111u, time.dwLowDateTime);
    EXPECT_EQ(0x01D00000u, time.dwHighDateTime);

    FileRef file;
    EXPECT_EQ(S_FALSE, fm->Open("Sounds\\Missing.wav", 0, 0, file.Out()));
    EXPECT_FALSE(file);
    EXPECT_TRUE(m_callback.errors.empty()) << "a path not in the directory is not reported";
    EXPECT_EQ(S_FALSE, fm->Open(std::string(300, 'a').c_str(), 0, 0, file.Out())) << "too long for a record";
    EXPECT_EQ(S_FALSE, fm->Open(nullptr, 0, 0, file.Out()));
    EXPECT_EQ(S_FALSE, fm->Open("readme.txt", 0, 0, nullptr));
    IMFile* none = nullptr;
    EXPECT_EQ(S_FALSE, fm->Close(&none));
    EXPECT_EQ(S_FALSE, fm->Close(nullptr));
}

TEST_F(PackTest, EnumerationFollowsBaseAndDepth)
{
    CAktenhof* fm = MakeManager();
    struct Case
    {
        BOOL recurse;
        const char* base;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        {FALSE, "", {"|Empty.bin|0|0", "|readme.txt|10|0"}},
        {FALSE, nullptr, {"|Empty.bin|0|0", "|readme.txt|10|0"}},
        {FALSE, "LEVELS\\room1\\", {"Levels\\Room1\\|Room1.igp|70000|2"}},
        {TRUE, "levels\\", {"Levels\\Room1\\|Room1.igp|70000|2", "Levels\\Room1\\Tex\\|Wall.tga|4096|3"}},
        {FALSE, "Ludex\\", {"Ludex\\|ErrorMessages.txt|100|1"}},
        {TRUE, "Nothing\\", {}},
    };
    for (const Case& c : cases)
    {
        Enumerator e;
        EXPECT_EQ(S_OK, fm->EnumFiles(c.recurse, c.base, &e, 42));
        EXPECT_EQ(c.expected, std::set<std::string>(e.seen.begin(), e.seen.end())) << (c.base ? c.base : "null");
        EXPECT_EQ(1, e.ends);
    }
    Enumerator stop;
    stop.stopAfter = 2;
    fm->EnumFiles(TRUE, "", &stop, 0);
    EXPECT_EQ(2u, stop.seen.size()) << "a result other than S_OK ends the walk";
    EXPECT_EQ(1, stop.ends);

    Enumerator refused;
    refused.beginResult = S_FALSE;
    EXPECT_EQ(S_OK, fm->EnumFiles(TRUE, "", &refused, 0));
    EXPECT_TRUE(refused.seen.empty());
    EXPECT_EQ(0, refused.ends);
    EXPECT_EQ(S_FALSE, fm->EnumFiles(TRUE, "", nullptr, 0));
}

TEST_F(PackTest, InitFrameTimeAndSecondInit)
{
    CAktenhof* fm = MakeManager();
    const std::string directory = m_data + "1N.df";
    EXPECT_EQ(S_FALSE, fm->Init(FMOP_NORMAL, m_data.c_str(), directory.c_str(), m_data.c_str()));
    EXPECT_EQ(S_FALSE, fm->Init(FMOP_NORMAL, nullptr, directory.c_str(), m_data.c_str()));
    DWORD mean = 0;
    fm->GetCurrentFrameTime(&mean);
    EXPECT_EQ(100u, mean);
    for (DWORD t : {10u, 20u, 30u})
        fm->SetCurrentFrameTime(t);
    fm->GetCurrentFrameTime(&mean);
    EXPECT_EQ(20u, mean);
    fm->SetCurrentFrameTime(40);
    fm->GetCurrentFrameTime(&mean);
    EXPECT_EQ(30u, mean);

    // Uninit returns to the uninitialised state; Init works again.
    EXPECT_EQ(S_OK, fm->Uninit());
    EXPECT_FALSE(fm->Initialised());
    EXPECT_EQ(S_OK, fm->Init(FMOP_NORMAL, m_data.c_str(), directory.c_str(), m_data.c_str()));
    FileRef file;
    EXPECT_EQ(S_OK, fm->Open("readme.txt", 0, 0, file.Out()));
}

// Garbage collection unmaps a compound file idle for 5 s without open files, and keeps it in
// the list; forced, as the manager ends, it drops them all.
TEST_F(PackTest, GarbageCollectionUnmapsIdleCompoundFilesOnly)
{
    CAktenhof* fm = MakeManager();
    FileRef held;
    ASSERT_EQ(S_OK, fm->Open("readme.txt", 0, 0, held.Out()));
    {
        FileRef once;
        ASSERT_EQ(S_OK, fm->Open("Ludex\\ErrorMessages.txt", 0, 0, once.Out()));
        IMFile* raw = once.Get();
        raw->AddRef();
        EXPECT_EQ(S_OK, fm->Close(&raw));
        EXPECT_EQ(nullptr, raw);
    }
    EXPECT_EQ(2u, fm->CompoundFileCount());
    fm->CollectGarbage(FALSE);
    EXPECT_EQ(2u, fm->CompoundFileCount()) << "accessed less than 5 s ago";
    m_clock.Advance(5000);
    fm->CollectGarbage(FALSE);
    EXPECT_EQ(2u, fm->CompoundFileCount()) << "unmapped compound files stay in the list";
    auto mapped = [&](const char* member)
    {
        DWORD id = 0;
        EXPECT_EQ(S_OK, fm->GetFileInfo(member, &id, nullptr, nullptr, nullptr));
        return fm->CompoundFileMapped(id);
    };
    EXPECT_TRUE(mapped("readme.txt")) << "the compound file with an open file stays mapped";
    EXPECT_FALSE(mapped("Ludex\\ErrorMessages.txt"));
    FileRef again;
    ASSERT_EQ(S_OK, fm->Open("Ludex\\ErrorMessages.txt", 0, 0, again.Out()));
    EXPECT_TRUE(mapped("Ludex\\ErrorMessages.txt")) << "an open maps it again";
    EXPECT_EQ(m_pack.Members()[0].data, ReadAll(again.Get()));
    again.Reset();
    fm->CollectGarbage(TRUE);
    EXPECT_EQ(0u, fm->CompoundFileCount());
    EXPECT_EQ(std::string(m_pack.Members()[4].data), ReadAll(held.Get())) << "a held file keeps its data";
}

TEST_F(PackTest, FilesReleasedWithoutCloseLeaveTheirCompoundFile)
{
    CAktenhof* fm = MakeManager();
    FileRef held;
    ASSERT_EQ(S_OK, fm->Open("Levels\\Room1\\Tex\\Wall.tga", 0, 0, held.Out()));
    {
        FileRef dropped;
        ASSERT_EQ(S_OK, fm->Open("readme.txt", 0, 0, dropped.Out()));
    } // released, never closed
    m_clock.Advance(6000);
    fm->CollectGarbage(FALSE);
    EXPECT_TRUE(fm->CompoundFileMapped(1));
    EXPECT_FALSE(fm->CompoundFileMapped(2)) << "compound file 2 had no open file left";
}

TEST_F(PackTest, ManagerMayGoWhileClientsHoldFiles)
{
    CAktenhof* fm = MakeManager();
    FileRef file;
    ASSERT_EQ(S_OK, fm->Open("Levels\\Room1\\Tex\\Wall.tga", 0, 0, file.Out()));
    m_manager = nullptr;
    fm->Uninit();
    EXPECT_EQ(0u, fm->Release()) << "compound files keep no count on the manager";
    EXPECT_EQ(m_pack.Members()[2].data, ReadAll(file.Get()));
}

// Damaged input: a clear refusal, never a read outside the data.
class DamagedPackTest : public FileManagerTest
{
protected:
    void WriteDirectory(const std::vector<std::string>& records, std::size_t cut = 0)
    {
        std::string bytes;
        for (const std::string& r : records)
            bytes += r;
        bytes.resize(bytes.size() - cut);
        WriteFile(m_data + "1N.df", bytes);
    }
    void WriteCompound(DWORD id, const GUID& guid, std::size_t dataSize)
    {
        std::string bytes(16 + dataSize, 'x');
        std::memcpy(bytes.data(), &guid, 16);
        WriteFile(m_data + packwriter::CompoundFileName(id), bytes);
    }
    std::string Record(DWORD id, DWORD offset, DWORD length, const std::string& path,
                       GUID guid = packwriter::DefaultGuid(1))
    {
        return packwriter::DirectoryRecord(1, id, offset, length, {}, guid, path);
    }
};

TEST_F(DamagedPackTest, MissingOrEmptyDirectoryFailsInit)
{
    auto* fm = new CAktenhof(Server());
    const std::string directory = m_data + "1N.df";
    EXPECT_EQ(S_FALSE, fm->Init(FMOP_NORMAL, m_data.c_str(), directory.c_str(), m_data.c_str()));
    WriteFile(directory, "");
    EXPECT_EQ(S_FALSE, fm->Init(FMOP_NORMAL, m_data.c_str(), directory.c_str(), m_data.c_str()));
    EXPECT_FALSE(fm->Initialised());
    const std::string longFolder(300, 'f');
    WriteDirectory({Record(1, 16, 1, "a")});
    EXPECT_EQ(S_FALSE, fm->Init(FMOP_NORMAL, longFolder.c_str(), directory.c_str(), m_data.c_str()));
    fm->Release();
}

TEST_F(DamagedPackTest, TruncatedDirectoryKeepsWholeRecordsAndSaysSo)
{
    WriteCompound(1, packwriter::DefaultGuid(1), 8);
    WriteDirectory({Record(1, 16, 4, "a.txt"), Record(1, 20, 4, "b.txt")}, 100);
    CAktenhof* fm = MakeManager();
    ASSERT_EQ(1u, m_callback.errors.size());
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), m_callback.errors[0].first);
    FileRef a, b;
    EXPECT_EQ(S_OK, fm->Open("a.txt", 0, 0, a.Out()));
    EXPECT_EQ("xxxx", ReadAll(a.Get()));
    EXPECT_EQ(S_FALSE, fm->Open("b.txt", 0, 0, b.Out())) << "the cut record is not used";
}

TEST_F(DamagedPackTest, MembersOutsideTheCompoundFileAreRefused)
{
    WriteCompound(1, packwriter::DefaultGuid(1), 100);
    // Sorted by path; each names a range that the 116-byte compound file cannot serve.
    WriteDirectory({Record(1, 16, 100, "fits"), Record(1, 0, 4, "in-guid"), Record(1, 100, 17, "past-end"),
                    Record(1, 0xFFFFFFF0u, 0x20, "wraps")});
    CAktenhof* fm = MakeManager();
    FileRef ok;
    EXPECT_EQ(S_OK, fm->Open("fits", 0, 0, ok.Out()));
    for (const char* path : {"in-guid", "past-end", "wraps"})
    {
        FileRef file;
        EXPECT_EQ(S_FALSE, fm->Open(path, 0, 0, file.Out())) << path;
        EXPECT_FALSE(file);
    }
    ASSERT_EQ(3u, m_callback.errors.size());
    EXPECT_EQ("Error opening File 'past-end'", m_callback.errors[1].second);
}

TEST_F(DamagedPackTest, ShortOrForeignCompoundFilesServeNothing)
{
    WriteFile(m_data + packwriter::CompoundFileName(1), "short");
    WriteCompound(2, packwriter::DefaultGuid(99), 10);
    const std::string record2 = packwriter::DirectoryRecord(1, 2, 16, 10, {}, packwriter::DefaultGuid(2), "foreign");
    WriteDirectory({record2, Record(1, 16, 1, "short")});
    CAktenhof* fm = MakeManager();

    FileRef shortFile;
    EXPECT_EQ(S_FALSE, fm->Open("short", 0, 0, shortFile.Out()));
    ASSERT_EQ(1u, m_callback.errors.size());
    EXPECT_EQ("Error opening CompoundFile 1 to open File 'short' ", m_callback.errors[0].second);

    // Mapped, but its GUID is not the directory's: nothing becomes valid.
    FileRef foreign;
    ASSERT_EQ(S_OK, fm->Open("foreign", 0, 0, foreign.Out()));
    char buffer[4];
    DWORD position = 0;
    const char* base = nullptr;
    EXPECT_EQ(S_FALSE, foreign->Read(buffer, 4, nullptr));
    EXPECT_EQ(S_FALSE, foreign->SetPosition(MFILE_BEGIN, 1, &position));
    EXPECT_EQ(S_FALSE, foreign->GetBaseMemPointer(&base));
}

TEST_F(DamagedPackTest, UnreadablePathFieldsStayInsideTheRecord)
{
    // A record whose path field has no terminating NUL must not run into the next record.
    std::string bad = Record(1, 16, 1, "b");
    std::memset(&bad[40], 'z', 256);
    WriteCompound(1, packwriter::DefaultGuid(1), 4);
    WriteDirectory({Record(1, 16, 1, "a"), bad});
    CAktenhof* fm = MakeManager();
    FileRef a, z;
    EXPECT_EQ(S_OK, fm->Open("a", 0, 0, a.Out()));
    EXPECT_EQ(S_OK, fm->Open(std::string(255, 'z').c_str(), 0, 0, z.Out()));
}

TEST_F(DamagedPackTest, PackWriterPacksAFolderTreeAndRefusesLongPaths)
{
    const std::string source = Folder("Source");
    std::filesystem::create_directories(source + "Gui/Fonts");
    WriteFile(source + "Gui/Fonts/Arial.fnt", "font");
    WriteFile(source + "Start.txt", "start");
    packwriter::CPackWriter writer;
    std::string error;
    ASSERT_TRUE(packwriter::AddFolder(writer, source, 4, &error)) << error;
    WritePack(writer);
    CAktenhof* fm = MakeManager();
    FileRef font, start;
    ASSERT_EQ(S_OK, fm->Open("gui\\fonts\\arial.fnt", 0, 0, font.Out()));
    EXPECT_EQ("font", ReadAll(font.Get()));
    ASSERT_EQ(S_OK, fm->Open("Start.txt", 0, 0, start.Out()));
    DWORD id = 0;
    EXPECT_EQ(S_OK, fm->GetFileInfo("Start.txt", &id, nullptr, nullptr, nullptr));
    EXPECT_EQ(4u, id);

    packwriter::CPackWriter tooLong;
    tooLong.Add(std::string(256, 'p'), "x");
    EXPECT_FALSE(tooLong.Write(m_data, &error));
    EXPECT_NE(std::string::npos, error.find("does not fit"));
}
