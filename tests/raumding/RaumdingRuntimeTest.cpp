// The usable object in the running runtime: "Crate" from a database that the world builder wrote,
// with its key name, item script and click target, its animation and transition matrix read by the
// file manager from a compound file, played frame by frame in the runtime's run list under a manual
// clock, the record saved and loaded back byte for byte, and a damaged record refused with the
// runtime's message.
#include "IRTS.h"
#include "ISCO_3DObject.h"
#include "ISCO_ATT.h"
#include "ISCO_RollOver.h"
#include "MtxWriter.h"
#include "RtsObject.h"
#include "RuntimeWorld.h"
#include "TanmWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace rtworld;
using Seq = std::vector<std::string>;

constexpr DWORD kFrame = 50;

const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object ItemScriptProbe UseCode RtsBaseObject\n"
                           "object RtsObject Door RtsBaseObject\n"
                           "object Raumding Crate RtsBaseObject\n"
                           "set Crate FileName anim\\Crate.anp\n"
                           "set Crate GravityMass 0\n"
                           "set Crate ItemScript UseCode\n"
                           "set Crate OnClickObject Door\n"
                           "set Crate UseCount 3\n"
                           "set Crate UseFaktor -2\n"
                           "set Crate ReactOnRollOver true\n"
                           "set Crate KeyName KISTE_ALT\n"
                           "activate Crate\n";
const char kKeyName[] = "KISTE_ALT";

// Where the usable object's own fields lie in its record: the 32-bit count, the version, the item
// script and click target (each its own version, then the GUID), the three counters, the roll-over
// flag, then the key name's length.
constexpr size_t kVersionAt = 4;
constexpr size_t kItemScriptVersionAt = 8;
constexpr size_t kItemScriptAt = 12;
constexpr size_t kOnClickAt = 32;
constexpr size_t kUseCountAt = 48;
constexpr size_t kKeyLengthAt = 61;

enum Phases : DWORD
{
    Idle,
    Use,
    PhaseCount
};
const char* const kNames[] = {"Idle", "Use"};
constexpr std::uint32_t Id(DWORD phase)
{
    return phase << 16;
}

tanmwriter::Cell Quad(std::uint32_t endTime)
{
    return tanmwriter::SquareCell(endTime, "wood");
}

// Two phases of two cells, one frame each.
Bytes CrateFile()
{
    tanmwriter::Writer w(104, 1.0f);
    w.BeginContainer('1', "crate");
    w.AddBmp("wood", 2, 2, 0x806020);
    w.BeginContainer('1', "Normal");
    w.AddCell(Quad(1));
    for (DWORD p = 0; p < PhaseCount; ++p)
    {
        w.BeginPhase(kNames[p], 0, 0);
        auto second = Quad(2 * kFrame);
        second.hasTopology = false;
        w.AddCell(Quad(kFrame));
        w.AddCell(second);
        w.End();
    }
    w.End();
    w.End();
    return w.Finish();
}

// The default state plays Idle.
Bytes CrateMatrix()
{
    std::vector<mtxwriter::Row> rows(1);
    rows[0] = {0, {Id(Idle)}, {{}}};
    return mtxwriter::Write(6, std::vector<std::string>(kNames, kNames + PhaseCount), rows);
}

class RaumdingInTheRuntime : public RuntimeWorld
{
protected:
    RaumdingInTheRuntime() : RuntimeWorld(ClockMode::MovedByTest) {}
    static void SetUpTestSuite() { StartRuntime(kWorld, "RAUMDING_TEST_PLUGINS", true); }
    static void TearDownTestSuite() { StopRuntime(); }

    void SetUp() override
    {
        RuntimeWorld::SetUp();
        if (!HasFatalFailure())
            LoadAndStart("TH");
    }

    // The animation and matrix lie in a compound file, as the game's data does.
    void AddData(packwriter::CPackWriter& pack) override
    {
        const Bytes anim = CrateFile();
        const Bytes matrix = CrateMatrix();
        pack.Add("anim\\Crate.anp", std::string(anim.begin(), anim.end()));
        pack.Add("anim\\Crate.mtx", std::string(matrix.begin(), matrix.end()));
    }

    static Handle Object(const char* name = "Crate") { return RuntimeWorld::Object(name); }
    // The object's interfaces; the references go back at once, the runtime keeps the object.
    template <class T> static T* Part(DWORD id, const char* name = "Crate")
    {
        void* part = nullptr;
        if (!Object(name).QueryInterface(id, &part) || !part)
            return nullptr;
        auto* typed = static_cast<T*>(part);
        typed->ReleaseInterface();
        return typed;
    }
    static ISCO_ATT* Att() { return Part<ISCO_ATT>(ID_ISCO_ATT); }
    static ISCO_RollOver* RollOver() { return Part<ISCO_RollOver>(ID_ISCO_RollOver); }

    // An attribute's value read through the object's own table, as the editor and scripts read it.
    static Bytes AttributeValue(const char* attribute, DWORD size)
    {
        Bytes value;
        void* part = nullptr;
        if (!Object().QueryInterface(ID_ISCO_RtsObject, &part) || !part)
            return value;
        auto* object = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
        Attribute row{};
        char owner[64] = {};
        for (DWORD i = 0; object->GetAttributeInfo(i, &row, owner, true); ++i)
        {
            if (std::strcmp(row.name, attribute) == 0 && row.get)
            {
                value.assign(size, 0);
                if (!row.get(object, value.data()))
                    value.clear();
                break;
            }
        }
        object->ReleaseInterface();
        return value;
    }
    static bool HoldsGuid(const Bytes& bytes, size_t at, const CGUID& guid)
    {
        return bytes.size() >= at + 16 && std::memcmp(bytes.data() + at, &guid.Get(), 16) == 0;
    }

    // One frame as a level makes it: the object is kept awake past its fall-asleep checks, the
    // clock moves by the frame, and the run list runs; the phase that plays after it.
    std::string Frame()
    {
        s_rts->AddToRunList(Object());
        m_clock.Advance(kFrame);
        s_rts->Run(kFrame);
        ISCO_ATT* att = Att();
        const char* name = att ? att->GetActPhaseName() : nullptr;
        return name ? name : "?";
    }
    Seq Frames(int count)
    {
        Seq out;
        for (int i = 0; i < count; ++i)
            out.push_back(Frame());
        return out;
    }
};
} // namespace

TEST_F(RaumdingInTheRuntime, RunsWithItsStoredKeyNameItemScriptAndClickTarget)
{
    EXPECT_TRUE(m_messages.Has("Crate: Matrixfile loaded: anim\\Crate.mtx")) << m_messages.All();
    EXPECT_FALSE(m_messages.Has("Script-Interface failure")) << m_messages.All();
    EXPECT_TRUE(s_rts->IsInRunList(Object()));
    EXPECT_EQ(Frames(4), (Seq{"Idle", "Idle", "Idle", "Idle"}));
    EXPECT_TRUE(s_rts->IsInRunList(Object()));

    ISCO_RollOver* rollOver = RollOver();
    ASSERT_NE(rollOver, nullptr);
    EXPECT_STREQ(rollOver->GetKeyName(), kKeyName);
    EXPECT_TRUE(rollOver->ReactOnRollover());
    EXPECT_EQ(CGUID(rollOver->GetObjectToActivate()), CGUID(Object("Door")));
    EXPECT_TRUE(HoldsGuid(AttributeValue("ItemScript", 16), 0, Object("UseCode")));
    const Bytes useCount = AttributeValue("UseCount", 4);
    ASSERT_EQ(useCount.size(), 4u);
    EXPECT_EQ(useCount[0], 3u);

    // A plain usable object refuses every use and makes nothing.
    auto* usable = Part<ISCO_3DObject>(ID_ISCO_3DObject);
    ASSERT_NE(usable, nullptr);
    Handle made;
    EXPECT_FALSE(usable->UseWith(Object("Door"), Object(), eUM_COMBINE_OBJECT, &made));
    EXPECT_TRUE(made.IsNull());
}

TEST_F(RaumdingInTheRuntime, TheRecordIsSavedAndLoadedBackByteForByte)
{
    const CGUID crate = Object();
    const CGUID script = Object("UseCode");
    const CGUID door = Object("Door");
    ASSERT_NE(RollOver(), nullptr) << m_messages.All();
    EXPECT_EQ(Frames(3), (Seq{"Idle", "Idle", "Idle"}));
    SaveAndClose("Saved");
    const Bytes stored = Record("Saved", crate);
    ASSERT_GT(stored.size(), kKeyLengthAt + 4 + sizeof(kKeyName));
    EXPECT_EQ(stored[kVersionAt], 1u) << "version 1 first";
    EXPECT_TRUE(HoldsGuid(stored, kItemScriptAt, script));
    EXPECT_TRUE(HoldsGuid(stored, kOnClickAt, door));
    EXPECT_EQ(stored[kUseCountAt], 3u);
    DWORD keyLength = 0;
    std::memcpy(&keyLength, stored.data() + kKeyLengthAt, 4);
    ASSERT_EQ(keyLength, sizeof(kKeyName));
    EXPECT_STREQ(reinterpret_cast<const char*>(stored.data() + kKeyLengthAt + 4), kKeyName);

    LoadAndStart("Saved");
    ISCO_RollOver* rollOver = RollOver();
    ASSERT_NE(rollOver, nullptr) << m_messages.All();
    EXPECT_STREQ(rollOver->GetKeyName(), kKeyName);
    EXPECT_TRUE(rollOver->ReactOnRollover());
    EXPECT_EQ(CGUID(rollOver->GetObjectToActivate()), door);
    EXPECT_TRUE(HoldsGuid(AttributeValue("ItemScript", 16), 0, script));
    EXPECT_TRUE(s_rts->IsInRunList(Object()));
    SaveAndClose("Again");
    EXPECT_EQ(Record("Again", crate), stored);

    // Loaded back, it runs on in the run list.
    LoadAndStart("Again");
    EXPECT_EQ(Frames(3), (Seq{"Idle", "Idle", "Idle"}));
    EXPECT_STREQ(RollOver()->GetKeyName(), kKeyName);
}

TEST_F(RaumdingInTheRuntime, ADamagedRecordIsRefusedWithAMessage)
{
    const CGUID crate = Object();
    SaveAndClose("Saved");
    const Bytes stored = Record("Saved", crate);
    ASSERT_GT(stored.size(), kKeyLengthAt + 4 + sizeof(kKeyName));
    struct Case
    {
        const char* what;
        Bytes record;
    };
    const auto withKeyLength = [&](DWORD length)
    {
        Bytes record = stored;
        std::memcpy(record.data() + kKeyLengthAt, &length, 4);
        return record;
    };
    Bytes newer = stored;
    newer[kVersionAt] = 2;
    Bytes handle = stored;
    handle[kItemScriptVersionAt] = 7;
    Bytes cut(stored.begin(), stored.begin() + kOnClickAt + 6);
    const DWORD count = DWORD(cut.size() - 4);
    std::memcpy(cut.data(), &count, 4);
    const Case cases[] = {{"a later version", newer},
                          {"an item script of an unknown form", handle},
                          {"cut short in the click target", cut},
                          {"a key name without even its NUL", withKeyLength(0)},
                          {"a key name longer than the record", withKeyLength(DWORD(stored.size()) * 4)}};
    for (const Case& c : cases)
    {
        Replace("Saved", crate, c.record);
        m_messages.list.clear();
        ASSERT_EQ(s_rts->LoadDB(nullptr, Save("Saved").c_str()), S_OK) << c.what << "\n" << m_messages.All();
        ASSERT_TRUE(s_rts->Start()) << c.what;
        m_clock.Advance(kFrame);
        s_rts->Run(kFrame);
        EXPECT_TRUE(m_messages.Has("2 RTS: Serialize (Loading) Object 'Crate' failed")) << c.what << "\n"
                                                                                        << m_messages.All();
        void* part = nullptr;
        EXPECT_FALSE(Object().QueryInterface(ID_ISCO_RollOver, &part)) << c.what;
        // The objects it points at are not harmed.
        EXPECT_NE(Part<ISCO_Unknown>(ID_ISCO_Script, "UseCode"), nullptr) << c.what;
        s_rts->Stop();
        s_rts->CloseDB();
    }
}
