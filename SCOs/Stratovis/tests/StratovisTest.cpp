// The level object against the fakes: attributes and class-wide settings, prefixes, the after-load
// sequence, the registry and its order, and the stored forms of the level, its records and its
// factory.
#include "LevelTestSupport.h"

#include "MemoryStorage.h"

#include <ISCO_DoAfterLoad.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Builds a GUID from its first and last stored byte, with byte 8 fixed and the rest zero, so two
// results can differ only at the ends. GuidEndingIn(0x02, 0x01) puts 02 into byte 0, the low byte
// of Data1 on a little-endian machine, and 01 into byte 15.
CGUID GuidEndingIn(BYTE first, BYTE last)
{
    _GUID g{};
    std::memcpy(reinterpret_cast<BYTE*>(&g), &first, 1);
    reinterpret_cast<BYTE*>(&g)[15] = last;
    reinterpret_cast<BYTE*>(&g)[8] = 0x42;
    return CGUID(g);
}

// Each test gets a fresh level called "Dungeon" on a fake runtime. The class-wide state outlives a
// single level, so it is reset on both sides of a test; otherwise a setting changed in one would
// show up in the next.
class LevelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Stratovis::ResetClassState();
        rts.SetAsRuntime();
        level = std::make_unique<TestLevel>(&descriptor);
        rts.Add(level.get(), "Dungeon");
    }
    void TearDown() override
    {
        // The level is unloaded and destroyed while the probes still exist. Left to the fixture's
        // destructor, members would go in reverse order of declaration and the probes would vanish
        // before the level that refers to them.
        if (level)
            level->UnloadLevelData();
        level.reset();
        Stratovis::ResetClassState();
    }
    // The default GUID is made anew at each call, so probes differ unless a test passes its own.
    // The returned reference stays valid when the vector grows, because only the owning pointers
    // move.
    LevelProbe& Probe(const char* name, const CGUID& guid = CGUID::Create())
    {
        probes.push_back(std::make_unique<LevelProbe>(name, &log, guid));
        rts.Add(probes.back().get(), name);
        return *probes.back();
    }
    // Turns the registry into names in its own iteration order, so a test can compare order and
    // content in one step.
    std::vector<std::string> Order()
    {
        std::vector<std::string> names;
        for (const auto& [key, record] : level->GetRegistry())
            names.push_back(rts.GetName(record->GetHandle()));
        return names;
    }

    LevelRts rts;
    FakeDescriptor descriptor;
    std::unique_ptr<TestLevel> level;
    std::vector<std::unique_ptr<LevelProbe>> probes;
    std::vector<std::string> log;
};

// Indices 0 to 15 are the level's own rows and report "Stratovis" as their class; index 16 is the
// first row of RtsObject and is found only when the bases are asked for.
TEST_F(LevelTest, AttributeTableHasSixteenRowsThenTheBaseRows)
{
    const char* names[] = {"Prefix",
                           "FogEnabled",
                           "FogNearDist",
                           "FogFarDist",
                           "FogColor",
                           "ObjectArrayInitialized",
                           "ZFarFactorForVisibleObjects",
                           "DistanceToWakeUp",
                           "TimeStepToCallPrepareFiles",
                           "MaxPriorityToPrepareFiles",
                           "PriorityToReleaseFiles",
                           "OffsetFileManagerPriority",
                           "ScaleFileManagerPriority",
                           "MaximumFrameTime",
                           "UsedFramesForPrecacheAverage",
                           "DistanceToTimeFactor"};
    Attribute row{};
    char cls[128] = {};
    for (DWORD i = 0; i < 16; ++i)
    {
        ASSERT_TRUE(level->GetAttributeInfo(i, &row, cls, false)) << i;
        EXPECT_STREQ(row.name, names[i]);
        EXPECT_STREQ(cls, "Stratovis");
    }
    Attribute base{};
    ASSERT_TRUE(RtsObject::ClassAttributes(level.get(), 0, &base, nullptr, true));
    ASSERT_TRUE(level->GetAttributeInfo(16, &row, nullptr, true));
    EXPECT_STREQ(row.name, base.name);
    row.count = 77;
    EXPECT_FALSE(level->GetAttributeInfo(16, &row, nullptr, false));
    EXPECT_EQ(row.count, 77u) << "left as it was";
    ASSERT_TRUE(level->GetAttributeInfo(0, &row, nullptr, false));
    EXPECT_EQ(row.type, DT_BYTE);
    EXPECT_EQ(row.count, 4u);
}

TEST_F(LevelTest, ClassWideSettingsAreSharedAndStoredByTheFactory)
{
    // Has no descriptor and no place in the runtime; it sees the new value only because the
    // setting is held per class, not per level.
    TestLevel other;
    float wake = 500;
    Attribute row{};
    ASSERT_TRUE(level->GetAttributeInfo(7, &row, nullptr, false));
    ASSERT_TRUE(row.set(level.get(), &wake));
    float seen = 0;
    ASSERT_TRUE(other.GetStratovisDistanceToWakeUp(&seen));
    EXPECT_EQ(seen, 500.0f);
    EXPECT_FALSE(other.GetStratovisDistanceToWakeUp(nullptr));

    StratovisFactory factory;
    MemoryStorage out;
    out.Open(nullptr, 0);
    ASSERT_EQ(factory.Serialize(&out), 1);
    ASSERT_EQ(out.Bytes().size(), 44u);
    float stored;
    std::memcpy(&stored, out.Bytes().data() + 8, 4);
    EXPECT_EQ(stored, 500.0f);
    // Compared as a bit pattern, so the rounding of a decimal literal plays no part. Offset 40 is
    // the last four of the 44 bytes.
    std::uint32_t factorBits;
    std::memcpy(&factorBits, out.Bytes().data() + 40, 4);
    EXPECT_EQ(factorBits, 0x3F855555u);

    // Clears the shared values first; without this the 500 would still be there from the setter
    // and the read would prove nothing.
    Stratovis::ResetClassState();
    MemoryStorage in(out.Bytes());
    ASSERT_EQ(factory.Serialize(&in), 1);
    EXPECT_EQ(Stratovis::m_fDistanceToWakeUp, 500.0f);
    MemoryStorage cut(std::vector<BYTE>(out.Bytes().begin(), out.Bytes().begin() + 20));
    EXPECT_EQ(factory.Serialize(&cut), 0);
    EXPECT_EQ(factory.GetSCOVersion().GetVersion(), 2);
    EXPECT_EQ(factory.GetSCOGroup(0), nullptr);
    EXPECT_STREQ(factory.GetClassName(), "Stratovis");
}

// The directory is dropped at either kind of slash, the first three characters are lower-cased, a
// '-' becomes 'X' and short names are filled up with 'X', so "q" gives "qXX".
TEST_F(LevelTest, PrefixesFromFileNames)
{
    struct Case
    {
        const char* file;
        const char* prefix;
    };
    const Case cases[] = {
        {"Dungeon_1", "dun"}, {"a-b", "aXb"}, {"q", "qXX"}, {"maps\\Kellar", "kel"}, {"maps/Turm", "tur"}};
    for (const Case& c : cases)
    {
        // A new level for each case, because InitPrefix keeps a prefix that is already set.
        TestLevel fresh;
        rts.Add(&fresh, c.file);
        ASSERT_TRUE(fresh.InitPrefix(c.file));
        EXPECT_STREQ(fresh.GetSCOPrefix(), c.prefix) << c.file;
    }
}

// The first level takes the plain prefix; later ones give up characters from the end for a
// counter. Level 1 gets 0, level 10 gets 9, and level 11 needs the two digits of 10, which leaves
// one letter: "d10". The vector keeps the levels alive, so their prefixes stay taken.
TEST_F(LevelTest, LevelsWithTheSamePrefixAreNumbered)
{
    std::vector<std::unique_ptr<TestLevel>> levels;
    std::vector<std::string> prefixes;
    for (int i = 0; i < 12; ++i)
    {
        levels.push_back(std::make_unique<TestLevel>());
        rts.Add(levels.back().get(), ("level" + std::to_string(i)).c_str());
        ASSERT_TRUE(levels.back()->InitPrefix("Dungeon"));
        prefixes.push_back(levels.back()->GetSCOPrefix());
    }
    EXPECT_EQ(prefixes[0], "dun");
    EXPECT_EQ(prefixes[1], "du0");
    EXPECT_EQ(prefixes[10], "du9");
    EXPECT_EQ(prefixes[11], "d10");
}

TEST_F(LevelTest, AStoredDuplicatePrefixIsReportedAndKeptAndOnlyItsOwnEntryGoes)
{
    ASSERT_TRUE(level->InitPrefix("Dungeon"));
    {
        TestLevel copy;
        rts.Add(&copy, "Copy");
        char stored[4] = "dun";
        // SetPrefix takes the duplicate; InitPrefix then reports it and still returns true. The
        // file name would have given "oth", so "dun" shows that the stored prefix wins.
        ASSERT_TRUE(copy.SetPrefix(stored));
        EXPECT_TRUE(copy.InitPrefix("other.igp"));
        EXPECT_STREQ(copy.GetSCOPrefix(), "dun");
        ASSERT_FALSE(rts.messages.empty());
        EXPECT_EQ(rts.messages.back(), "2 Stratovis::InitPrefix: Object 'Copy', File 'other.igp': Prefix is NOT "
                                       "unique!! Same prefix in level 'Dungeon'.");
    }
    // The copy went away: the first level still holds its prefix, so a new level is numbered.
    TestLevel third;
    rts.Add(&third, "Third");
    ASSERT_TRUE(third.InitPrefix("Dungeon"));
    EXPECT_STREQ(third.GetSCOPrefix(), "du0");
}

TEST_F(LevelTest, PrefixAttributeCutsToThreeCharacters)
{
    char in[] = "abcdef";
    ASSERT_TRUE(level->SetPrefix(in));
    // Filled with ones so that the closing zero must come from GetPrefix.
    char out[4] = {1, 1, 1, 1};
    ASSERT_TRUE(level->GetPrefix(out));
    EXPECT_STREQ(out, "abc");
}

// A probe that also offers ISCO_DoAfterLoad, for the level's queue. The forwarding overrides give
// both bases the same implementation, so a release through either pointer counts on the same
// object.
class AfterLoadProbe : public LevelProbe, public ISCO_DoAfterLoad
{
public:
    using LevelProbe::LevelProbe;
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_DoAfterLoad)
            return OfferInterface(static_cast<ISCO_DoAfterLoad*>(this), out);
        return LevelProbe::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return LevelProbe::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { LevelProbe::ReleaseInterface(); }
    // A null provider leaves a "?" in the log, so the expected entry "after-load early" also
    // proves that a provider was passed.
    void DoAfterLoad(Handle provider) override { Log(provider.IsNull() ? "after-load ?" : "after-load"); }
};

// Before AfterLoad both calls only put the object on a waiting list; AfterLoad works the lists off
// and marks the level initialised. The reference count of 0 shows that the interface taken for the
// call was released again.
TEST_F(LevelTest, AfterLoadDrainsQueuedObjectsAndPendingRegistrations)
{
    AfterLoadProbe early("early", &log), late("late", &log);
    rts.Add(&early, "early");
    rts.Add(&late, "late");
    LevelProbe& placed = Probe("placed");
    level->QueueForAfterLoad(early.GetHandle());
    EXPECT_TRUE(level->AddSCO(placed.GetHandle()));
    EXPECT_TRUE(level->GetRegistry().empty()) << "registered only during AfterLoad";
    EXPECT_TRUE(log.empty());
    level->AfterLoad();
    EXPECT_TRUE(level->IsLevelInitialized());
    EXPECT_EQ(log, (std::vector<std::string>{"after-load early"}));
    EXPECT_EQ(level->GetRegistry().size(), 1u);
    level->QueueForAfterLoad(late.GetHandle());
    EXPECT_EQ(log.back(), "after-load late") << "at once once the level is loaded";
    EXPECT_EQ(early.GetRefCount(), 0u);
    level->QueueForAfterLoad(placed.GetHandle());
    EXPECT_EQ(rts.messages.back(),
              "2 Stratovis::QueueForAfterLoad: Level 'Dungeon': Object has no DoAfterLoad-Interface.");
}

// Expected are 01..80, 01..FF, 02..01 and F0..00, that is b, a, c, d. If the last byte decided
// first, d would lead; it would also lead if bytes were compared as signed, since F0 would be
// negative. The probes are added in yet another order, so insertion order cannot pass either.
TEST_F(LevelTest, RegistryVisitsObjectsInTheOrderOfTheirGuidBytes)
{
    level->AfterLoad();
    // Data1 is little-endian: the first stored byte decides before the last.
    Probe("c", GuidEndingIn(0x02, 0x01));
    Probe("a", GuidEndingIn(0x01, 0xFF));
    Probe("b", GuidEndingIn(0x01, 0x80));
    Probe("d", GuidEndingIn(0xF0, 0x00));
    for (auto& p : probes)
        ASSERT_TRUE(level->AddSCO(p->GetHandle()));
    EXPECT_EQ(Order(), (std::vector<std::string>{"b", "a", "c", "d"}));
}

TEST_F(LevelTest, AddAndRemoveFollowTheirRules)
{
    EXPECT_FALSE(level->RemSCO(Handle())) << "not initialised";
    level->AfterLoad();
    LevelProbe& p = Probe("p");
    // A null handle is accepted without leaving a record, whereas RemSCO refuses one; an unknown
    // GUID is no error for RemSCO.
    EXPECT_TRUE(level->AddSCO(Handle()));
    EXPECT_TRUE(level->GetRegistry().empty());
    EXPECT_TRUE(level->AddSCO(p.GetHandle()));
    EXPECT_TRUE(level->AddSCO(p.GetHandle())) << "a second registration re-initialises the record";
    EXPECT_EQ(level->GetRegistry().size(), 1u);
    const Stratovis::CObjectData* record = level->GetRegistry().begin()->second;
    EXPECT_EQ(record->GetInterfacesProvided(),
              Stratovis::CObjectData::BoundingBoxBit | Stratovis::CObjectData::DrawSelf3DBit);
    EXPECT_FALSE(level->UnloadSCO(p.GetHandle()));
    EXPECT_TRUE(level->RemSCO(CGUID::Create())) << "an unknown object";
    EXPECT_FALSE(level->RemSCO(Handle()));
    EXPECT_TRUE(level->RemSCO(p.GetHandle()));
    EXPECT_TRUE(level->GetRegistry().empty());
    EXPECT_EQ(p.GetRefCount(), 0u);
}

TEST_F(LevelTest, StoredLevelReadsBackByteForByteAndItsRecordsLoadOnDemand)
{
    level->AfterLoad();
    LevelProbe& draws = Probe("draws");
    draws.centre = {1, 2, 3};
    draws.radius = 4;
    LevelProbe& still = Probe("still");
    still.draws = false;
    level->AddSCO(draws.GetHandle());
    level->AddSCO(still.GetHandle());
    char prefix[4] = "abc";
    level->SetPrefix(prefix);
    BYTE on = 1;
    level->SetFogEnabled(&on);
    DWORD colour = 0x80FF4020;
    level->SetFogColor(&colour);

    MemoryStorage out;
    out.Open(nullptr, 0);
    ASSERT_EQ(level->Serialize(&out), 1);
    const std::vector<BYTE> bytes = out.Bytes();
    // The fixed part takes 25 bytes, with the version at 0, the prefix at 4, the fog switch at 8
    // and the record count at 21. Two records of at least 44 bytes each follow.
    ASSERT_GE(bytes.size(), 25u + 2 * 44u);
    std::uint32_t version, count;
    std::memcpy(&version, bytes.data(), 4);
    std::memcpy(&count, bytes.data() + 21, 4);
    EXPECT_EQ(version, 2u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::memcmp(bytes.data() + 4, "abc", 4), 0);
    EXPECT_EQ(bytes[8], 1);

    TestLevel copy(nullptr, level->GetHandle());
    MemoryStorage in(bytes);
    ASSERT_EQ(copy.Serialize(&in), 1);
    EXPECT_EQ(in.Remaining(), 4u) << "the base part's feedback flag, which its version-1 reader leaves";
    MemoryStorage again;
    again.Open(nullptr, 0);
    ASSERT_EQ(copy.Serialize(&again), 1);
    EXPECT_EQ(again.Bytes(), bytes);

    // Read records know no interfaces: the drawing one loads its object, the other does not.
    copy.AfterLoad();
    // Counts the interface queries so far; the rise checked after the loop shows that the records
    // fetch their object only when asked.
    const int before = rts.queries;
    for (const auto& [key, record] : copy.GetRegistry())
    {
        const bool drawn = record->GetHandle() == draws.GetHandle();
        _Point3<float> c;
        float r;
        EXPECT_TRUE(record->GetBoundingSphere(&c, &r));
        if (drawn)
        {
            EXPECT_EQ(c, _Point3<float>(1, 2, 3));
            EXPECT_EQ(r, 4.0f);
        }
        EXPECT_EQ(record->GetDrawSelf3D() != nullptr, drawn);
    }
    EXPECT_GT(rts.queries, before);
    // TearDown knows only the fixture's level, so this local one is unloaded here, while the
    // probes exist.
    copy.UnloadLevelData();
}

TEST_F(LevelTest, BadStoredLevelsAreRefused)
{
    level->AfterLoad();
    MemoryStorage out;
    out.Open(nullptr, 0);
    ASSERT_EQ(level->Serialize(&out), 1);
    std::vector<BYTE> newer = out.Bytes();
    newer[0] = 3;
    MemoryStorage in(newer);
    EXPECT_EQ(level->Serialize(&in), 0);
    std::vector<BYTE> claims = out.Bytes();
    claims[21] = 50; // fifty records that are not there
    MemoryStorage cut(claims);
    EXPECT_EQ(level->Serialize(&cut), 0);
    EXPECT_EQ(rts.messages.back(),
              "0 Stratovis::Serialize: Level 'Dungeon': the stored record is damaged or of a newer version.");
}

TEST_F(LevelTest, ADamagedRecordLeavesTheLevelAsItWas)
{
    level->AfterLoad();
    LevelProbe& crate = Probe("crate");
    ASSERT_TRUE(level->AddSCO(crate.GetHandle()));
    MemoryStorage out;
    out.Open(nullptr, 0);
    ASSERT_EQ(level->Serialize(&out), 1);
    // Records start at byte 25 and take at least 44, so 30 and 50 cut the only record after 5 and
    // 25 bytes. A loader that emptied the registry before reading would lose "crate" here.
    for (std::size_t keep : {30, 50})
    {
        std::vector<BYTE> cut = out.Bytes();
        cut.resize(keep);
        MemoryStorage in(cut);
        EXPECT_EQ(level->Serialize(&in), 0) << keep;
        EXPECT_EQ(Order(), std::vector<std::string>{"crate"}) << keep;
    }
    MemoryStorage again;
    again.Open(nullptr, 0);
    ASSERT_EQ(level->Serialize(&again), 1);
    EXPECT_EQ(again.Bytes(), out.Bytes());
}

TEST_F(LevelTest, VersionOneRecordsCarryAnExtraHandle)
{
    level->AfterLoad();
    LevelProbe& p = Probe("p");
    level->AddSCO(p.GetHandle());
    MemoryStorage out;
    out.Open(nullptr, 0);
    ASSERT_EQ(level->Serialize(&out), 1);
    std::vector<BYTE> bytes = out.Bytes();
    bytes[0] = 1;
    // The extra handle is 20 bytes, a four-byte marker of 1 and a zero GUID, put where the first
    // record starts. If the loader took it for the object's own handle, the comparison with the
    // probe's handle would fail.
    std::vector<BYTE> extra(20, 0);
    extra[0] = 1;
    bytes.insert(bytes.begin() + 25, extra.begin(), extra.end());
    TestLevel copy;
    MemoryStorage in(bytes);
    ASSERT_EQ(copy.Serialize(&in), 1);
    ASSERT_EQ(copy.GetRegistry().size(), 1u);
    EXPECT_EQ(copy.GetRegistry().begin()->second->GetHandle(), p.GetHandle());
    copy.UnloadLevelData();
}

TEST_F(LevelTest, RebuildOnlyInEditingMode)
{
    level->AfterLoad();
    // Gives a rebuild something to pick up, so an empty registry shows that none took place even
    // though the setter returns true.
    rts.SetParent(Probe("child").GetHandle(), level->GetHandle());
    BYTE any = 1;
    EXPECT_TRUE(level->SetObjectArrayInitialized(&any));
    EXPECT_TRUE(level->GetRegistry().empty()) << "outside editing mode nothing changes";
    EXPECT_TRUE(rts.messages.empty());
}

TEST_F(LevelTest, WayGraphNeedsACollisionScene)
{
    level->AfterLoad();
    level->LoadLevelData();
    EXPECT_TRUE(level->GetPfadnet().IsNull());
}
} // namespace
