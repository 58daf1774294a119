// The usable 3D object against the object model's fakes: its attribute table and accessors, the
// roll-over answers, the editor templates, the record byte for byte, copying and the asset report.
#include "Raumding.h"

#include <FakeRts.h>
#include <ISCO_AssetInfo.h>
#include <MemoryStorage.h>
#include <TestObjects.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace
{
// Answers ISCO_Script to a probe; that is all the usable object asks of its item script.
class ScriptStandIn : public PlainObject
{
public:
    // A request with a real out pointer falls through to the base, since this class has no script
    // part whose address it could hand out.
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Script && !out)
            return true;
        return RtsObject::QueryInterface(id, out);
    }
};

// The asset callback is a plain function without a context argument, so its results have to land
// at namespace scope. The list outlives a single test and must be cleared before use.
std::vector<std::string> s_Assets;
void Collect(const tagASSETINFO& info)
{
    // The name is copied into a string here because the caller's record is a local that ends with
    // the call.
    s_Assets.emplace_back(info.szName);
}

class AssetObject : public PlainObject, public ISCO_AssetInfo
{
public:
    bool QueryInterface(DWORD id, void** out) override
    {
        // The cast matters: the asset part lies at a different address from the object's first
        // base, and a caller turns the void pointer straight back into ISCO_AssetInfo.
        if (id == ID_ISCO_AssetInfo)
            return OfferInterface(static_cast<ISCO_AssetInfo*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* a, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, a, c, b);
    }
    // Both bases take part in reference handling, so a release through the asset part is sent to
    // the object's own count.
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    bool GetAssetInfo(AssetInfoCallback callback) override
    {
        tagASSETINFO info{};
        info.dwKind = ASSETKIND_FILE;
        std::strcpy(info.szName, "script.txt");
        callback(info);
        return true;
    }
};

// Builds distinct, repeatable ids from a number. The fixed last byte keeps even Guid(0) from being
// the null id.
_GUID Guid(DWORD n)
{
    _GUID g{};
    g.Data1 = n;
    g.Data4[7] = 0x5A;
    return g;
}

class RaumdingTest : public ::testing::Test
{
protected:
    // The runtime and the frame clock are process-wide, so both are pointed at this fixture before
    // an object is made.
    void SetUp() override
    {
        rts.SetAsRuntime();
        Tessaro::m_pdwFrameTime = &frame;
    }
    // The clock pointer refers to a member of the fixture and would dangle once the fixture is
    // gone.
    void TearDown() override { Tessaro::m_pdwFrameTime = nullptr; }
    // Each call takes the next id, starting at 301, well away from the small ids the tests use by
    // hand. Registering the object lets its handle be resolved, and the name shows up in messages.
    // The caller owns the object, so it is destroyed before the fixture's runtime.
    std::unique_ptr<Raumding> Make(const char* name = "Chest")
    {
        auto r = std::make_unique<Raumding>(CGUID(Guid(++serial)), CGUID(CLSID_Raumding), nullptr);
        rts.Add(r.get(), name);
        r->SetLoading(false);
        return r;
    }
    static Attribute Row(Raumding& r, DWORD i)
    {
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns a row. The lookup leaves out the bases, so valid indices are 0 to 7.
        Attribute row{};
        EXPECT_TRUE(r.GetAttributeInfo(i, &row, nullptr, false)) << i;
        return row;
    }
    FakeRts rts;
    DWORD frame = 50;
    DWORD serial = 300;
};

TEST_F(RaumdingTest, AttributeTableAndFreshValues)
{
    auto r = Make();
    struct Expected
    {
        const char* name;
        DWORD type;
        // Compared below with flag1, copy and convert, in that order. HitPoints is the one row
        // with the first two off.
        bool f1, f2, f3;
    };
    const Expected rows[] = {{"ItemScript", 32, 1, 1, 1}, {"OnClickObject", 32, 1, 1, 1},
                             {"UseCount", 2, 1, 1, 1},    {"UseFaktor", 2, 1, 1, 1},
                             {"HitPoints", 2, 0, 0, 1},   {"ReactOnRollOver", 8, 1, 1, 1},
                             {"KeyName", 6, 1, 1, 1},     {"ExternalMovement", 8, 1, 1, 1}};
    // 64 bytes hold the longest value, a key name of 63 characters plus its terminator.
    BYTE value[64];
    for (DWORD i = 0; i < 8; ++i)
    {
        Attribute row{};
        char cls[64] = {};
        ASSERT_TRUE(r->GetAttributeInfo(i, &row, cls, false));
        EXPECT_STREQ(row.name, rows[i].name);
        EXPECT_EQ(DWORD(row.type), rows[i].type);
        EXPECT_EQ(DWORD(row.count), 1u);
        EXPECT_EQ(row.flag1, rows[i].f1) << i;
        EXPECT_EQ(row.copy, rows[i].f2) << i;
        EXPECT_EQ(row.convert, rows[i].f3) << i;
        EXPECT_STREQ(cls, "Raumding");
        // Every fresh value is zero: null handles, 0, false, empty text.
        std::memset(value, 0xCC, sizeof(value));
        // The buffer was filled with 0xCC, so a getter that returns true without writing fails the
        // zero check.
        ASSERT_TRUE(row.get(r.get(), value));
        // Handles fill 16 bytes, counters 4 and flags 1. For the key name one byte is enough,
        // because empty text is just its terminator.
        const DWORD size = rows[i].type == 32 ? 16 : rows[i].type == 2 ? 4 : 1;
        EXPECT_TRUE(std::all_of(value, value + size, [](BYTE b) { return b == 0; })) << rows[i].name;
    }
    Attribute row{};
    char cls[64] = {};
    // Index 8 is the first past the class's own rows. Without bases it is refused; with bases it
    // becomes row 0 of the motion base, the same row GetParentAttr(0) gives.
    EXPECT_FALSE(r->GetAttributeInfo(8, &row, cls, false));
    ASSERT_TRUE(r->GetAttributeInfo(8, &row, cls, true));
    EXPECT_STREQ(row.name, "StartPhase");
    EXPECT_STREQ(cls, "Kinetra");
    ASSERT_TRUE(r->GetParentAttr(0, &row, cls));
    EXPECT_STREQ(row.name, "StartPhase");
    EXPECT_FALSE(r->IsExternalMovement());
}

TEST_F(RaumdingTest, AccessorsKeyNameAndItemScript)
{
    auto r = Make();
    // Must come before the setters, as the list of changes is checked at the end of this test.
    r->EnableFeedback();
    const std::string hundred(100, 'k');
    char text[128];
    std::strcpy(text, hundred.c_str());
    // The attribute setter accepts the 100 characters but keeps the first 63, unlike the roll-over
    // setter below.
    ASSERT_TRUE(Row(*r, 6).set(r.get(), text));
    char back[64];
    ASSERT_TRUE(Row(*r, 6).get(r.get(), back));
    EXPECT_EQ(std::string(back), std::string(63, 'k'));

    // The roll-over setter refuses what does not fit instead of cutting it.
    ISCO_RollOver* roll = r.get();
    EXPECT_FALSE(roll->SetKeyName(std::string(64, 'x').c_str()));
    EXPECT_EQ(std::string(roll->GetKeyName()), std::string(63, 'k'));
    EXPECT_TRUE(roll->SetKeyName(std::string(63, 'y').c_str()));
    EXPECT_EQ(std::string(roll->GetKeyName()), std::string(63, 'y'));

    // Counters, flags and the click target go through unchanged.
    for (DWORD i : {2u, 3u, 4u})
    {
        // Gives -18, -7 and 4, so negative values are covered too.
        int n = int(i) * 11 - 40;
        ASSERT_TRUE(Row(*r, i).set(r.get(), &n));
        int m = 0;
        ASSERT_TRUE(Row(*r, i).get(r.get(), &m));
        EXPECT_EQ(m, n);
    }
    bool on = true;
    ASSERT_TRUE(Row(*r, 5).set(r.get(), &on));
    EXPECT_TRUE(roll->ReactOnRollover());
    ASSERT_TRUE(Row(*r, 7).set(r.get(), &on));
    EXPECT_TRUE(r->IsExternalMovement());
    _GUID click = Guid(77);
    ASSERT_TRUE(Row(*r, 1).set(r.get(), &click));
    EXPECT_EQ(roll->GetObjectToActivate(), Handle(click));

    // An item script must be a script object; null is always taken.
    PlainObject plain;
    rts.Add(&plain, "Rock");
    _GUID g = plain.GetHandle().Get();
    // The object exists but does not answer the ISCO_Script probe, so the setter returns false,
    // leaves the handle null and logs a message with the object's name.
    EXPECT_FALSE(Row(*r, 0).set(r.get(), &g));
    EXPECT_TRUE(r->GetItemScriptHandle().IsNull());
    ASSERT_FALSE(rts.messages.empty());
    EXPECT_EQ(rts.messages.back(), "2 Raumding::SetItemScript: Chest - Script-Interface failure");
    ScriptStandIn script;
    rts.Add(&script, "Logic");
    g = script.GetHandle().Get();
    EXPECT_TRUE(Row(*r, 0).set(r.get(), &g));
    EXPECT_EQ(r->GetItemScriptHandle(), script.GetHandle());
    _GUID none{};
    EXPECT_TRUE(Row(*r, 0).set(r.get(), &none));
    EXPECT_TRUE(r->GetItemScriptHandle().IsNull());

    // Only the item script and the movement flag tell the editor.
    std::vector<std::string> changed;
    for (const auto& c : rts.feedback.changes)
        changed.push_back(c.attribute);
    // Three ItemScript entries stand for the refused object, the accepted script and the null
    // handle: a refused set is reported as well.
    EXPECT_EQ(changed, (std::vector<std::string>{"ExternalMovement", "ItemScript", "ItemScript", "ItemScript"}));
}

TEST_F(RaumdingTest, InterfacesAndUse)
{
    auto r = Make();
    void* part = nullptr;
    ASSERT_TRUE(r->QueryInterface(ID_ISCO_3DObject, &part));
    auto* use = static_cast<ISCO_3DObject*>(part);
    EXPECT_EQ(r->GetRefCount(), 1u);
    for (eUSEMODE mode : {eUM_GIVE, eUM_COMBINE_OBJECT, eUM_COMBINE_SLOT, eUM_RIGHTHAND})
    {
        Handle made;
        EXPECT_FALSE(use->UseWith(r->GetHandle(), Handle(), mode, &made));
        EXPECT_TRUE(made.IsNull());
    }
    use->ReleaseInterface();
    // A null out pointer merely asks whether the interface exists and takes no reference, so there
    // is nothing to release.
    EXPECT_TRUE(r->QueryInterface(ID_ISCO_3DObject, nullptr));
    EXPECT_EQ(r->GetRefCount(), 0u);
    // The roll-over part is the motion base's, answered by this class.
    ASSERT_TRUE(r->QueryInterface(ID_ISCO_RollOver, &part));
    auto* roll = static_cast<ISCO_RollOver*>(part);
    EXPECT_TRUE(roll->SetKeyName("Chest of drawers"));
    EXPECT_STREQ(r->GetKeyName(), "Chest of drawers");
    roll->ReleaseInterface();
    EXPECT_TRUE(r->QueryInterface(ID_ISCO_Motion, nullptr));
}

TEST_F(RaumdingTest, EditorTemplates)
{
    auto r = Make();
    // The attribute parameter is a non-const char pointer, so the names are writable arrays
    // instead of literals.
    char item[] = "ItemScript";
    char other[] = "Script";
    const char* names[] = {"Item: ItemScript",
                           "Item: ItemScript with Collision-Function",
                           "Item: OnCollision-Function",
                           "Item: OnDropItem-Function",
                           "Item: OnTakeItem-Function",
                           "ItemCommando: eIB_UNKNOWN",
                           "ItemCommando: eIB_REMOVE_RHAND_ITEM",
                           "ItemCommando: eIB_GIVE_ITEM_TO_TARGET",
                           "ItemCommando: eIB_INSERT_NEW_ITEM",
                           "ItemCommando: eIB_REPLACE_WITH_NEW_ITEM"};
    for (int i = 0; i < 10; ++i)
        EXPECT_STREQ(r->GetDefaultScriptName(i, item), names[i]);
    // For the last five templates the code is the name without its prefix: "ItemCommando:
    // eIB_UNKNOWN" yields "eIB_UNKNOWN".
    for (int i = 5; i < 10; ++i)
        EXPECT_STREQ(r->GetDefaultScriptCode(i, item), names[i] + std::strlen("ItemCommando: "));
    // Template 1 is template 0, a line break and template 2, so a change to either part must show
    // up in it.
    EXPECT_EQ(std::string(r->GetDefaultScriptCode(1, item)),
              std::string(r->GetDefaultScriptCode(0, item)) + "\n" + r->GetDefaultScriptCode(2, item));
    EXPECT_NE(std::string(r->GetDefaultScriptCode(0, item)).find("outItemCommando=eIB_GIVE_ITEM_TO_TARGET\n"),
              std::string::npos);
    EXPECT_NE(std::string(r->GetDefaultScriptCode(4, item)).find("function bool OnTakeItem()\n"), std::string::npos);
    // Past the table, another attribute or a negative index: the motion base answers.
    auto bare = std::make_unique<Kinetra>(CGUID(Guid(9)), CGUID(CLSID_Kinetra), nullptr);
    for (auto [index, attribute] : {std::pair{10, item}, std::pair{0, other}, std::pair{-1, item}})
    {
        const char* mine = r->GetDefaultScriptName(index, attribute);
        const char* base = bare->GetDefaultScriptName(index, attribute);
        // The base may answer null, and building a std::string from null is undefined, hence the
        // substitute text.
        EXPECT_EQ(std::string(mine ? mine : "<null>"), std::string(base ? base : "<null>")) << index;
    }
}

TEST_F(RaumdingTest, RecordByteForByteAndRefusals)
{
    auto r = Make();
    // Four different bytes in the first field would expose a swapped byte order in the record.
    _GUID click = Guid(0x01020304);
    Row(*r, 1).set(r.get(), &click);
    int count = 7, factor = -3, hits = 250;
    r->SetUseCount(&count);
    r->SetUseFaktor(&factor);
    r->SetHitPoints(&hits);
    bool on = true;
    r->SetReactOnRollOver(&on);
    r->SetExternalMovement(&on);
    r->SetKeyName("Key");

    MemoryStorage out;
    ASSERT_NE(r->Serialize(&out), 0);
    const std::vector<BYTE>& bytes = out.Bytes();
    // Own record: version at 0, item script marker at 4 and id at 8, click marker at 24 and id at
    // 28, three counters from 44, roll-over flag at 56, text length at 57, text at 61, movement
    // flag at 65. That makes 66 bytes.
    std::vector<BYTE> own = {1, 0, 0, 0, /* item script */ 1, 0, 0, 0};
    own.insert(own.end(), 16, 0);
    own.insert(own.end(), {1, 0, 0, 0});
    const BYTE* c = reinterpret_cast<const BYTE*>(&click);
    own.insert(own.end(), c, c + 16);
    // -3 is stored low byte first as FD FF FF FF. The text length is 4 because it counts the
    // terminator after "Key".
    own.insert(own.end(), {7, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF, 250, 0, 0, 0, 1, 4, 0, 0, 0, 'K', 'e', 'y', 0, 1});
    ASSERT_GT(bytes.size(), own.size());
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + std::ptrdiff_t(own.size())), own);
    EXPECT_EQ(bytes[own.size()], Kinetra::Version); // the motion base follows at once

    auto loaded = Make("Loaded");
    MemoryStorage in(bytes);
    ASSERT_NE(loaded->Serialize(&in), 0);
    for (DWORD i = 0; i < 8; ++i)
    {
        BYTE a[64] = {}, b[64] = {};
        Row(*r, i).get(r.get(), a);
        Row(*loaded, i).get(loaded.get(), b);
        // Whole buffers can be compared because both start zeroed, so bytes past a short value
        // match.
        EXPECT_EQ(0, std::memcmp(a, b, sizeof(a))) << i;
    }
    MemoryStorage again;
    ASSERT_NE(loaded->Serialize(&again), 0);
    EXPECT_EQ(again.Bytes(), bytes);

    std::vector<BYTE> newer = bytes;
    // Raises the low byte of the version to 2, one above the class's own. The load must fail
    // before the click target is taken over.
    newer[0] = 2;
    auto refused = Make("Refused");
    MemoryStorage bad(newer);
    EXPECT_EQ(refused->Serialize(&bad), 0);
    EXPECT_TRUE(refused->GetOnClickObjectHandle().IsNull());
    // Cut inside each own field, and a handle whose marker is not 1.
    for (std::size_t cut : {std::size_t(2), std::size_t(10), std::size_t(30), std::size_t(50), std::size_t(60),
                            own.size() - 1, own.size() + 3})
    {
        auto shortObject = Make("Short");
        MemoryStorage truncated(std::vector<BYTE>(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)));
        int result = 1;
        // A short read may be reported by returning 0 or by throwing; the test takes either as a
        // refusal.
        try
        {
            result = shortObject->Serialize(&truncated);
        }
        catch (...)
        {
            result = 0;
        }
        EXPECT_EQ(result, 0) << cut;
    }
    std::vector<BYTE> marker = bytes;
    marker[4] = 2;
    auto wrong = Make("Wrong");
    MemoryStorage wrongIn(marker);
    EXPECT_EQ(wrong->Serialize(&wrongIn), 0);
}

TEST_F(RaumdingTest, CopyCarriesEveryValueAndAssetsAskTheReferences)
{
    // KeyName's row has type 6, and its copy needs room for 63 characters plus the terminator.
    rts.types.sizes[6] = 64;
    auto r = Make();
    ScriptStandIn script;
    rts.Add(&script, "Logic");
    _GUID g = script.GetHandle().Get();
    ASSERT_TRUE(r->SetItemScript(&g));
    AssetObject target;
    rts.Add(&target, "Lever");
    _GUID t = target.GetHandle().Get();
    r->SetOnClickObject(&t);
    int n = 5;
    r->SetUseCount(&n);
    r->SetHitPoints(&n);
    bool on = true;
    r->SetExternalMovement(&on);
    r->SetKeyName("Crate");

    auto copy = Make("Copy");
    // OnCopyObject takes its target by non-const reference, so the handle needs a variable of its
    // own.
    Handle h = copy->GetHandle();
    EXPECT_TRUE(r->OnCopyObject(h));
    for (DWORD i = 0; i < 8; ++i)
    {
        BYTE a[64] = {}, b[64] = {};
        Row(*r, i).get(r.get(), a);
        Row(*copy, i).get(copy.get(), b);
        EXPECT_EQ(0, std::memcmp(a, b, sizeof(a))) << i;
    }
    // The reference taken on the target during the copy has been given back.
    EXPECT_EQ(copy->GetRefCount(), 0u);
    // No object is registered under this id, so the copy has no target and reports failure.
    Handle missing(Guid(4711));
    EXPECT_FALSE(r->OnCopyObject(missing));

    s_Assets.clear();
    r->GetAssetInfo(&Collect);
    EXPECT_EQ(s_Assets, (std::vector<std::string>{"script.txt"}));
    // The click target was asked through its asset interface, and that reference must be released
    // again.
    EXPECT_EQ(target.GetRefCount(), 0u);
}

TEST_F(RaumdingTest, FactoryNamesTheClass)
{
    RaumdingFactory factory;
    // The first three fields lie in memory low byte first, so 0x079C9A61 becomes 61 9A 9C 07; the
    // last eight bytes keep their written order.
    EXPECT_EQ(std::memcmp(&CLSID_Raumding, "\x61\x9A\x9C\x07\xE3\x66\xD4\x11\xAD\x23\x00\xA0\x24\xA6\xDB\x21", 16), 0);
    EXPECT_EQ(factory.GetSCOVersion().GetVersion(), 1);
    EXPECT_STREQ(factory.GetSCOGroup(0), "Objects");
    // A null group name marks the end of the list.
    EXPECT_EQ(factory.GetSCOGroup(1), nullptr);
    MemoryStorage out;
    ASSERT_EQ(factory.Serialize(&out), 1);
    EXPECT_EQ(out.Bytes(), (std::vector<BYTE>{1, 0, 0, 0}));
    MemoryStorage in(std::vector<BYTE>{9, 0, 0, 0});
    // Unlike the object's record, the factory's accepts a version number above its own.
    EXPECT_EQ(factory.Serialize(&in), 1);
    // New returns a raw pointer that the caller must own.
    std::unique_ptr<RtsObject> made(factory.New(CGUID(Guid(5)), CGUID(CLSID_Raumding), nullptr));
    ASSERT_NE(dynamic_cast<Raumding*>(made.get()), nullptr);
}
} // namespace
