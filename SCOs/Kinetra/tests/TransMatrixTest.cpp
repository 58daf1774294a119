// Matrix files from the writer loaded, every truncation refused, and the lookups as tables.
#include "TransMatrix.h"

#include <FakeRts.h>
#include <IMFile.h>
#include <MemFileManager.h>
#include <MtxWriter.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using mtxwriter::Row;
// Stands for "no phase": the lookups answer it when they find nothing.
// MissingTypesAndEmptyMatrixAnswerAsSpecified also stores it in a file as an ordinary id.
constexpr DWORD kNone = 0xFFFFFFFF;

// Answers the file sizes the matrix asks for.
class SizedFiles : public aktenhof_test::MemFileManager
{
public:
    // The size comes from opening the file and asking its length. A missing file gives size 0 but
    // still S_OK, so a caller can't tell it from an empty one by the result.
    HRESULT GetFileInfo(const char* name, DWORD*, DWORD*, DWORD* size, FILETIME*) override
    {
        // Must start as null, because the test below takes a null pointer after Open as the sign
        // that there is no file.
        IMFile* file = nullptr;
        Open(name, 0, 0, &file);
        *size = 0;
        if (file)
        {
            file->GetLength(size);
            Close(&file);
        }
        return S_OK;
    }
};

class FileRts : public FakeRts
{
public:
    SizedFiles files;
    IAktenhof* GetFileManager() override { return &files; }
    // Matches any part of any message collected so far. Messages pile up across loads, so a test
    // that loads repeatedly clears them before each check.
    bool Said(const std::string& text) const
    {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.find(text) != std::string::npos; });
    }
};

// Default (two variations), walk, a combat row and a row of no type.
std::vector<Row> SampleRows()
{
    // Each row holds its type, its own phase ids and one cell per row of the matrix. The row is
    // the phase being entered and the cell index is the row being left: going from 0x20000 (row 0)
    // to 0x30000 (row 1) reads rows[1], cell 0, which is {0x40000, 0x50000}. The id 0x10000 is
    // deliberately in both row 0 and row 3.
    std::vector<Row> rows(4);
    rows[0] = {0, {0x10000, 0x20000}, {{}, {0x50000}, {}, {}}};
    rows[1] = {1, {0x30000}, {{0x40000, 0x50000}, {}, {}, {}}};
    rows[2] = {-2, {0x60000}, {{}, {}, {}, {}}};
    rows[3] = {-1, {0x70000, 0x10000}, {{}, {}, {}, {}}};
    return rows;
}

class TransMatrixTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come before any load, since the matrix reaches the file manager and the message
        // list through the current runtime.
        rts.SetAsRuntime();
        matrix.SetSCOName("Hero");
    }
    bool LoadBytes(std::vector<std::uint8_t> bytes)
    {
        // The name is the same on every call, so a test that loads in a loop relies on the new
        // bytes replacing the earlier ones.
        rts.files.Add("Hero.mtx", std::move(bytes));
        return matrix.Load("Hero.mtx");
    }
    // Declared before the matrix so that it is destroyed after it.
    FileRts rts;
    CTransMatrix matrix;
};

TEST_F(TransMatrixTest, WriterFileLoadsWithEntriesNamesAndIndex)
{
    ASSERT_TRUE(LoadBytes(mtxwriter::Write(6, {"Idle", "Idle2", "Walk"}, SampleRows())));
    EXPECT_TRUE(matrix.IsValid());
    EXPECT_EQ(matrix.GetFileVersion(), 6);
    EXPECT_EQ(matrix.GetPhaseCount(), 3u);
    EXPECT_STREQ(matrix.GetPhaseName(2), "Walk");
    EXPECT_STREQ(matrix.GetPhaseName(3), "");
    // Four rows of five entries: four transition cells plus the list of the row's own phase ids.
    EXPECT_EQ(matrix.GetEntryCount(), 20);
    EXPECT_EQ(matrix.GetCombatRowCount(), 1);
    EXPECT_EQ(matrix.GetUnknownRowCount(), 1);
    EXPECT_TRUE(matrix.SupportStdPhase(ePT_DEFAULT));
    EXPECT_TRUE(matrix.SupportStdPhase(ePT_WALK));
    EXPECT_FALSE(matrix.SupportStdPhase(ePT_RUN));
    // No sample row has type 18, so the answer is false, just as for the absent run type.
    EXPECT_FALSE(matrix.SupportStdPhase(18));
    EXPECT_EQ(matrix.GetStandardPhaseID(ePT_WALK), 0x30000u);
    EXPECT_EQ(matrix.GetCombatPhaseID(0), 0x60000u);
    EXPECT_EQ(matrix.GetCombatPhaseID(1), kNone);
    EXPECT_TRUE(rts.Said("rather old") == false);
    // The id in two rows: the later position wins.
    EXPECT_EQ(matrix.FindMatrixIndexPhaseIndex(0x10000).matrixIndex, 19);
    EXPECT_EQ(matrix.FindMatrixIndexPhaseIndex(0x10000).phaseIndex, 1);
    EXPECT_EQ(matrix.GetMotionType(0x30000), ePT_WALK);
    EXPECT_EQ(matrix.GetMotionType(0x12345), ePT_UNKNOWN);
}

TEST_F(TransMatrixTest, TransitionsAsATable)
{
    ASSERT_TRUE(LoadBytes(mtxwriter::Write(6, {}, SampleRows())));
    struct Case
    {
        DWORD from, to;
        bool ok;
        std::vector<DWORD> list;
    };
    // A known pair with an empty cell is still an allowed change with a count of 0. Only the id
    // that is in no row makes ChangePhase answer false.
    const Case cases[] = {
        {0x20000, 0x30000, true, {0x40000, 0x50000}}, // default into walk
        {0x30000, 0x20000, true, {0x50000}},          // walk into default
        {0x30000, 0x30000, true, {}},                 // an empty cell
        {0x60000, 0x30000, true, {}},                 // from combat
        {0x99999, 0x30000, false, {}},                // not in the matrix
    };
    for (const Case& c : cases)
    {
        int count = -1;
        DWORD* list = nullptr;
        EXPECT_EQ(matrix.ChangePhase(c.from, c.to, count, list), c.ok) << std::hex << c.from << "->" << c.to;
        // The list and count are compared only after success; a refused change makes no promise
        // about them here.
        if (c.ok)
        {
            EXPECT_EQ(std::vector<DWORD>(list, list + count), c.list) << std::hex << c.from << "->" << c.to;
        }
    }
}

TEST_F(TransMatrixTest, VariationsByPlayMode)
{
    ASSERT_TRUE(LoadBytes(mtxwriter::Write(6, {}, SampleRows())));
    // The fixed draw of 3 over the two default variations is expected to pick index 3 % 2 = 1,
    // which is 0x20000.
    CTransMatrix::SetRandomSource([] { return 3; });
    struct Case
    {
        DWORD id;
        ePLAYMODE mode;
        DWORD result;
    };
    // 0x10000 is resolved to row 3, where it was found last, so its predecessor is 0x70000 and not
    // 0x20000. NEXT wraps from the last variation to the first, a single variation returns itself,
    // and an unknown id comes back unchanged. A mode outside the enum gives the first variation
    // and a message.
    const Case cases[] = {
        {0x20000, ePM_FIRST, 0x10000}, {0x20000, ePM_NEXT, 0x10000},     {0x10000, ePM_PREVIOUS, 0x70000},
        {0x70000, ePM_NEXT, 0x10000},  {0x20000, ePM_RANDOM, 0x20000},   {0x30000, ePM_NEXT, 0x30000},
        {0x12345, ePM_NEXT, 0x12345},  {0x20000, ePLAYMODE(9), 0x10000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matrix.CheckForVariation(c.id, c.mode), c.result) << std::hex << c.id << " mode " << c.mode;
    EXPECT_TRUE(rts.Said("Unknown or not yet supported PLAYMODE"));
    // The random source is static and outlives the fixture, so it is reset here to keep later
    // tests from drawing 3 each time.
    CTransMatrix::SetRandomSource(nullptr);
}

TEST_F(TransMatrixTest, MissingTypesAndEmptyMatrixAnswerAsSpecified)
{
    EXPECT_EQ(matrix.GetStandardPhaseID(ePT_WALK), kNone);
    EXPECT_TRUE(rts.Said("Matrix for Hero not available. Check the Matrixfile!"));
    int count = 0;
    DWORD* list = nullptr;
    EXPECT_FALSE(matrix.ChangePhase(1, 2, count, list));
    EXPECT_TRUE(rts.Said("Matrix not available"));

    // The stored first id equals kNone. The default type therefore answers kNone silently, while
    // the absent walk type answers the same value with a message.
    std::vector<Row> rows = {{0, {kNone, 0x10000}, {{}}}};
    ASSERT_TRUE(LoadBytes(mtxwriter::Write(6, {}, rows)));
    rts.messages.clear();
    EXPECT_EQ(matrix.GetStandardPhaseID(ePT_DEFAULT), kNone);
    EXPECT_TRUE(rts.messages.empty());
    EXPECT_EQ(matrix.GetStandardPhaseID(ePT_WALK), kNone);
    EXPECT_TRUE(rts.Said("Invalid phasetype 1"));
}

TEST_F(TransMatrixTest, OlderVersionsLoadWithAWarning)
{
    // These versions sit on both sides of the format steps: names are read from version 2, and
    // entry capacity changes from 5 to 20 at version 5.
    for (int version : {1, 4, 5})
    {
        SCOPED_TRACE(version);
        rts.messages.clear();
        ASSERT_TRUE(LoadBytes(mtxwriter::Write(version, {"Idle", "Walk"}, SampleRows())));
        EXPECT_TRUE(rts.Said("This file-format is rather old! Please get a newer one!"));
        EXPECT_EQ(matrix.GetStandardPhaseID(ePT_WALK), 0x30000u);
        EXPECT_EQ(matrix.GetEntry(0)->nCapacity, version >= 5 ? 20 : 5);
        EXPECT_EQ(matrix.GetPhaseCount(), version >= 2 ? 2u : 0u);
        // Below version 5 the phase index is not built, so no phase is found by id.
        EXPECT_EQ(matrix.GetMotionType(0x30000), version >= 5 ? ePT_WALK : ePT_UNKNOWN);
    }
}

TEST_F(TransMatrixTest, BadFilesAreRefusedWithAMessage)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    // Each broken file is a copy of this one with a single field changed, so a refusal can be
    // traced to that field.
    auto good = mtxwriter::Write(6, {"Idle"}, SampleRows());
    auto magic = good;
    magic[3] = 'X';
    auto negative = good;
    // Four 0xFF bytes at offset 8 make the row count -1.
    negative[8] = 0xFF, negative[9] = 0xFF, negative[10] = 0xFF, negative[11] = 0xFF;
    auto names = good;
    // Claims 0x40 = 64 names where the file holds one.
    names[12] = 0x40;
    const Case cases[] = {
        {"too new", mtxwriter::Write(7, {}, SampleRows()), "Hero - This file-format is new! Please get a new Kinetra!"},
        {"magic", magic, "Hero - invalid file-format"},
        {"version 0", mtxwriter::Write(0, {}, {}), "Hero - invalid file-format"},
        {"negative rows", negative, "shorter than its counts"},
        {"lying name count", names, "shorter than its counts"},
    };
    for (const Case& c : cases)
    {
        rts.messages.clear();
        EXPECT_FALSE(LoadBytes(c.bytes)) << c.what;
        EXPECT_FALSE(matrix.IsValid()) << c.what;
        EXPECT_TRUE(rts.Said(c.message)) << c.what;
    }
    EXPECT_FALSE(matrix.Load("Missing.mtx"));
}

TEST_F(TransMatrixTest, EveryTruncationIsRefused)
{
    for (int version : {1, 4, 6})
    {
        const auto bytes = mtxwriter::Write(version, {"Idle", "Walk"}, SampleRows());
        // Checks the size formula first. Version 1 has no name table, so its name count is 0.
        ASSERT_EQ(bytes.size(), mtxwriter::FileSize(version, version >= 2 ? 2 : 0, 4));
        // Cuts the file at every length from 0 to one byte short, so each field boundary and each
        // position inside a field is covered.
        for (std::size_t n = 0; n < bytes.size(); ++n)
        {
            rts.messages.clear();
            EXPECT_FALSE(LoadBytes({bytes.begin(), bytes.begin() + std::ptrdiff_t(n)})) << version << " at " << n;
            EXPECT_FALSE(rts.messages.empty()) << version << " at " << n;
        }
        // The whole file must still load into the same matrix after all those failures.
        EXPECT_TRUE(LoadBytes(bytes));
    }
}

TEST_F(TransMatrixTest, ReloadStartsEmptyAndCopiesOwnTheirRows)
{
    ASSERT_TRUE(LoadBytes(mtxwriter::Write(6, {"A", "B", "C"}, SampleRows())));
    // Taken before the reload. If the copy shared rows with the original, the load below would
    // change the answers checked at the end.
    CTransMatrix copy = matrix;
    std::vector<Row> rows = {{3, {0x80000}, {{}}}};
    ASSERT_TRUE(LoadBytes(mtxwriter::Write(6, {}, rows)));
    EXPECT_EQ(matrix.GetPhaseCount(), 0u);
    EXPECT_FALSE(matrix.SupportStdPhase(ePT_WALK));
    EXPECT_EQ(matrix.FindMatrixIndexPhaseIndex(0x30000).matrixIndex, -1);
    EXPECT_EQ(matrix.GetStandardPhaseID(ePT_RUN), 0x80000u);
    EXPECT_EQ(copy.GetStandardPhaseID(ePT_WALK), 0x30000u);
    EXPECT_EQ(copy.GetPhaseCount(), 3u);
}

TEST_F(TransMatrixTest, NoFileManagerAndFindFile)
{
    rts.files.Add("There.mtx", {1, 2, 3});
    EXPECT_TRUE(matrix.FindFile("There.mtx"));
    EXPECT_FALSE(matrix.FindFile("Gone.mtx"));
    FakeRts bare;
    // Replaces the fixture's runtime by one that is expected to have no file manager, so even a
    // file known to exist can't be found.
    bare.SetAsRuntime();
    EXPECT_FALSE(matrix.Load("There.mtx"));
    ASSERT_FALSE(bare.messages.empty());
    EXPECT_NE(bare.messages.back().find("Hero - Access to CompoundFile failed"), std::string::npos);
    EXPECT_FALSE(matrix.FindFile("There.mtx"));
}
} // namespace
