// The item against the object model's fakes: its attribute table, fresh values and clamps, the
// inventory and sight answers, the hook script, the stored record byte for byte with the old form
// and damaged records, copying and the asset report, the vanish timer and the factory.
#include "TrovelTestObjects.h"

#include <MemoryStorage.h>
#include <TestBytes.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace trovel_test;

namespace
{
// Each test gets its own runtime and sound functions from ItemFixture and builds its items with
// MakeItem. Values then go in and out by two routes: the item's own methods, or the get and set
// functions in its attribute rows, which Set and Get look up by name. Row reads the item's own
// part of the table by index, while Find also walks the inherited rows. The record tests share
// Fill, which gives an item known values, and OwnPart, which spells out the bytes those values
// must make, so a value changed in one has to change in the other.
class TrovelTest : public ::testing::Test, public ItemFixture
{
protected:
    static Attribute Row(Trovel& t, DWORD i)
    {
        Attribute row{};
        EXPECT_TRUE(t.GetAttributeInfo(i, &row, nullptr, false)) << i;
        return row;
    }
    static bool Set(Trovel& t, const char* name, void* value) { return Find(t, name).set(&t, value); }
    static bool Get(Trovel& t, const char* name, void* value) { return Find(t, name).get(&t, value); }
    static Attribute Find(Trovel& t, const char* name)
    {
        // The walk ends when GetAttributeInfo refuses an index, and the first row with the name
        // wins. The last argument true lets it go on into the inherited rows. A name that is not
        // found marks the test as failed and gives back a blank row.
        Attribute row{};
        for (DWORD i = 0; t.GetAttributeInfo(i, &row, nullptr, true); ++i)
            if (std::strcmp(row.name, name) == 0)
                return row;
        ADD_FAILURE() << name;
        return Attribute{};
    }
};

Bytes U32(DWORD v)
{
    // The number is copied as it lies in memory, so the expected records follow the byte order of
    // the machine that runs the tests.
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}
Bytes Text(const std::string& s)
{
    // The length counts the closing zero: "ab" gives 3, 'a', 'b', 0, and an empty string still
    // takes five bytes, the number 1 and a zero.
    Bytes b = U32(DWORD(s.size() + 1));
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return b;
}
Bytes GuidBytes(const CGUID& g)
{
    // A leading number 1 comes before the sixteen raw bytes, so a handle takes 20 bytes. The
    // damaged record with the bad handle counts back those 20 bytes to reach that number.
    Bytes b = U32(1);
    const BYTE* p = reinterpret_cast<const BYTE*>(&g.Get());
    b.insert(b.end(), p, p + 16);
    return b;
}

// The values every record test gives its item.
void Fill(Trovel& t, Script* hook)
{
    // The name buffers have 256 bytes, the size the fixture registers for DT_FILENAME.
    char sound[256] = "Sounds\\Clank.wav";
    t.SetCollisionSound(sound);
    char identify[256] = "Items\\KeyBig.bmp";
    t.SetIdentifyBitmap(identify);
    char slot[256] = "Items\\Slots.bmp";
    t.SetSlotBitmap(slot);
    std::int8_t index = 12;
    t.SetSlotBitmapIndex(&index);
    // The four sizes differ from each other and from a fresh item's values, so a swapped or
    // skipped field shows up in the record.
    int w = 42, h = 36, bw = 128, bh = 64, vanish = 30;
    t.SetSlotItemWidth(&w);
    t.SetSlotItemHeight(&h);
    t.SetSlotBitmapWidth(&bw);
    t.SetSlotBitmapHeight(&bh);
    t.SetVanishTime(&vanish);
    float range = 2.5f, fall = 7.0f, speed = 9.5f;
    t.SetUseRange(&range);
    t.SetVelocityOfFall(&fall);
    t.SetObjectSpeed(&speed);
    // IsWeapon is left false between two flags that are set. The record then holds 1, 0, 1, and a
    // flag written in the wrong place changes the pattern.
    bool on = true;
    t.SetTooBigForInventory(&on);
    t.SetUseParent(&on);
    DWORD running = 1234;
    t.SetRunningTime(&running);
    if (hook)
    {
        // The script is handed over as the GUID of its handle, not as a pointer. With a null hook
        // the item's script is left as it was.
        _GUID g = hook->GetHandle().Get();
        t.SetScript(&g);
    }
}

// The item's own part of a record of Fill's values, version 2.
Bytes OwnPart(const CGUID& hook)
{
    // The order here is the storage order. With these values the part is 126 bytes long: the sound
    // name's length stands at offset 4, its text at offset 8, and the handle takes the last 20
    // bytes.
    return Cat({U32(2),
                Text("Sounds\\Clank.wav"),
                Text("Items\\KeyBig.bmp"),
                Text("Items\\Slots.bmp"),
                {12},
                U32(42),
                U32(36),
                U32(128),
                U32(64),
                FloatBytes(2.5f),
                U32(30),
                {1, 0, 1},
                FloatBytes(7.0f),
                FloatBytes(9.5f),
                U32(1234),
                GuidBytes(hook)});
}
} // namespace

// The order of the rows matters as much as their content, since rows are also addressed by index.
// The type numbers and flags are written out as plain values, so a change in the item's table
// cannot pass by changing the expectation with it.
TEST_F(TrovelTest, AttributeTableFreshValuesAndPhysics)
{
    auto t = MakeItem("Key");
    struct Expected
    {
        const char* name;
        DWORD type;
        bool f1, f2, f3;
    };
    // The three flags are compared with flag1, copy and convert, in that order.
    const Expected rows[] = {{"CollisionSound", 11, 1, 1, 1},
                             {"UseRange", 3, 1, 1, 1},
                             {"VelocityOfFall", 3, 1, 1, 1},
                             {"ObjectSpeed", 3, 1, 1, 1},
                             {"Script", 32, 1, 1, 1},
                             {"MinDistance3DS", 3, 1, 0, 0},
                             {"MaxDistance3DS", 3, 1, 0, 0},
                             {"RunningTime", 12, 0, 0, 1},
                             {"IdentifyBitmap", 11, 0, 0, 1},
                             {"SlotBitmap", 11, 0, 0, 1},
                             {"SlotBitmapIndex", 1, 0, 0, 1},
                             {"SlotItemWidth", 2, 0, 0, 1},
                             {"SlotItemHeight", 2, 0, 0, 1},
                             {"SlotBitmapWidth", 2, 0, 0, 1},
                             {"SlotBitmapHeight", 2, 0, 0, 1},
                             {"VanishTime", 2, 0, 0, 1},
                             {"TooBigForInventory", 8, 0, 0, 1},
                             {"IsWeapon", 8, 0, 0, 1},
                             {"UseParent", 8, 0, 0, 1}};
    for (DWORD i = 0; i < 19; ++i)
    {
        Attribute row{};
        char cls[64] = {};
        ASSERT_TRUE(t->GetAttributeInfo(i, &row, cls, false));
        EXPECT_STREQ(row.name, rows[i].name);
        EXPECT_EQ(DWORD(row.type), rows[i].type) << rows[i].name;
        EXPECT_EQ(DWORD(row.count), 1u);
        EXPECT_EQ(row.flag1, rows[i].f1) << rows[i].name;
        EXPECT_EQ(row.copy, rows[i].f2) << rows[i].name;
        EXPECT_EQ(row.convert, rows[i].f3) << rows[i].name;
        EXPECT_STREQ(cls, "Trovel");
    }
    Attribute row{};
    char cls[64] = {};
    // Index 19 is the first one behind the item's own rows. It is refused when only own rows are
    // asked for, and with the last argument true it reaches the first inherited row, whose class
    // name is the parent's.
    EXPECT_FALSE(t->GetAttributeInfo(19, &row, cls, false));
    ASSERT_TRUE(t->GetAttributeInfo(19, &row, cls, true));
    EXPECT_STREQ(row.name, "ItemScript");
    EXPECT_STREQ(cls, "Raumding");
    // GetParentAttr leaves the item's own rows out: index 7 is RunningTime in the table above, but
    // ExternalMovement here.
    ASSERT_TRUE(t->GetParentAttr(7, &row, cls));
    EXPECT_STREQ(row.name, "ExternalMovement");

    // A fresh item as the inventory sees it.
    ISCO_Item* item = t.get();
    EXPECT_EQ(item->GetSlotItemWidth(), 84);
    EXPECT_EQ(item->GetSlotItemHeight(), 72);
    EXPECT_EQ(item->GetSlotBitmapWidth(), 256);
    EXPECT_EQ(item->GetSlotBitmapHeight(), 256);
    EXPECT_EQ(item->GetSlotBitmapIndex(), 0);
    // The interface does not hand out the stored number. A fresh record holds 10.0 for the use
    // range, and the answer here is 32 times that.
    EXPECT_FLOAT_EQ(item->GetUseRange(), 320.0f);
    EXPECT_STREQ(item->GetSlotBitmap(), "");
    EXPECT_FALSE(item->IsWeapon() || item->TooBigForInventory() || item->UseParent());
    float f = 0;
    Get(*t, "VelocityOfFall", &f);
    EXPECT_FLOAT_EQ(f, 5.0f);
    Get(*t, "ObjectSpeed", &f);
    EXPECT_FLOAT_EQ(f, 5.0f);
    // The start value 0 differs from the expected -1, so a getter that writes nothing is noticed.
    // The "x" in the sound buffer below serves the same end.
    int vanish = 0;
    Get(*t, "VanishTime", &vanish);
    EXPECT_EQ(vanish, -1);
    EXPECT_TRUE(t->IsExternalMovement()) << "items move by physics";
    char sound[256] = "x";
    Get(*t, "CollisionSound", sound);
    EXPECT_STREQ(sound, "");

    // The body it is given.
    EXPECT_LT(t->GetFootAngle(), 0.0f);
    EXPECT_LT(t->GetGlueAngle(), 0.0f);
    // The angles are kept in radians: 40 degrees is about 0.6981 and 30 degrees about 0.5236. The
    // tolerance takes up the rounding of the float.
    EXPECT_NEAR(t->GetAdhesionAngle(), 40.0 * M_PI / 180.0, 1e-4);
    EXPECT_NEAR(t->GetSlideAngle(), 30.0 * M_PI / 180.0, 1e-4);
    EXPECT_FLOAT_EQ(t->GetElasticity(), 0.1f);
    EXPECT_FALSE(t->GetRolling());
}

TEST_F(TrovelTest, InterfacesAndSight)
{
    auto t = MakeItem("Key");
    _CCoordSystem<float> pos;
    pos.m_Translation = _Point3<float>(3, -4, 5);
    t->SetPos(pos);
    for (DWORD id : {DWORD(ID_ISCO_Item), DWORD(ID_ISCO_PassiveContact), DWORD(ID_ISCO_3DObject),
                     DWORD(ID_ISCO_RollOver), DWORD(ID_ISCO_PhysicalObject)})
    {
        // Asking with an out pointer takes a reference, which the release gives back. Asking with
        // null only tells whether the interface exists and takes none, so the count has to be 0 at
        // the end of each pass for the next one to see 1.
        void* part = nullptr;
        ASSERT_TRUE(t->QueryInterface(id, &part)) << id;
        EXPECT_EQ(t->GetRefCount(), 1u) << id;
        static_cast<ISCO_Unknown*>(part)->ReleaseInterface();
        EXPECT_TRUE(t->QueryInterface(id, nullptr));
        EXPECT_EQ(t->GetRefCount(), 0u);
    }
    ISCO_PassiveContact* contact = t.get();
    EXPECT_EQ(contact->GetSROType(), eSR_ITEM);
    // Even a line of no length, from a point to itself, is reported as blocked.
    EXPECT_TRUE(contact->IsBlockingLine(_Point3<float>(0, 0, 0), _Point3<float>(0, 0, 0)));
    EXPECT_EQ(contact->GetNumSightSamplePoints(), 1u);
    // Index 7 lies beyond the single sample point and still gives the item's position.
    EXPECT_TRUE(contact->GetSightSamplePoint(7) == _Point3<float>(3, -4, 5));
}

TEST_F(TrovelTest, SettersClampCutAndTellTheEditor)
{
    auto script = Make<Script>("Hooks");
    auto t = MakeItem("Key");
    t->EnableFeedback();
    struct Clamp
    {
        const char* name;
        float in, stored;
    };
    // Both speeds are held between 0 and 500: 501 becomes 500, -0.5 becomes 0, and 12 passes
    // unchanged. The setter answers true even when it had to clamp.
    for (const Clamp& c : {Clamp{"ObjectSpeed", 600, 500}, Clamp{"ObjectSpeed", -1, 0}, Clamp{"ObjectSpeed", 12, 12},
                           Clamp{"VelocityOfFall", 501, 500}, Clamp{"VelocityOfFall", -0.5f, 0}})
    {
        float v = c.in, back = -7;
        ASSERT_TRUE(Set(*t, c.name, &v));
        Get(*t, c.name, &back);
        EXPECT_FLOAT_EQ(back, c.stored) << c.name << " " << c.in;
    }
    for (auto [in, stored] : {std::pair<int, int>{-5, 0}, {100, 64}, {64, 64}, {30, 30}})
    {
        // Both 100 and -5 fit into a signed byte, so it is the setter's range of 0 to 64 that
        // changes them and not the cast.
        std::int8_t v = std::int8_t(in), back = -1;
        ASSERT_TRUE(Set(*t, "SlotBitmapIndex", &v));
        Get(*t, "SlotBitmapIndex", &back);
        EXPECT_EQ(back, stored) << in;
    }
    // Bitmap names are cut to 255 characters.
    const std::string longName(300, 'b');
    char text[512];
    std::strcpy(text, longName.c_str());
    ASSERT_TRUE(Set(*t, "SlotBitmap", text));
    ASSERT_TRUE(Set(*t, "IdentifyBitmap", text));
    // The buffer has room for exactly 255 characters and the closing zero, the longest name the
    // getter may write.
    char back[256];
    Get(*t, "SlotBitmap", back);
    EXPECT_EQ(std::string(back), std::string(255, 'b'));
    EXPECT_EQ(std::string(t->GetIdentifyBitmap()), std::string(255, 'b'));

    // The vanish time restarts the timer's clock but not the time gathered.
    DWORD running = 900;
    // The gathered time is set before the clock is moved, so the two can be told apart afterwards:
    // 4321 comes from the runtime's clock when VanishTime is set, and 900 has to survive that
    // call.
    Set(*t, "RunningTime", &running);
    rts.now = 4321;
    int vanish = 3;
    ASSERT_TRUE(Set(*t, "VanishTime", &vanish));
    EXPECT_EQ(t->GetLastRunTime(), 4321u);
    EXPECT_EQ(t->GetRunningTimeValue(), 900u);

    // The class-wide 3D distances, shared by every item; no buffer, no answer.
    auto other = MakeItem("Lamp");
    // The value is set through one item and read through another, which works only if both use the
    // same storage.
    float nearDistance = 250;
    ASSERT_TRUE(Set(*t, "MinDistance3DS", &nearDistance));
    float seen = 0;
    Get(*other, "MinDistance3DS", &seen);
    EXPECT_FLOAT_EQ(seen, 250.0f);
    EXPECT_FALSE(Find(*t, "MaxDistance3DS").get(t.get(), nullptr));
    EXPECT_FALSE(Find(*t, "MinDistance3DS").set(t.get(), nullptr));
    // The distance outlives this test because it is static. The factory test expects 300 in its
    // record, so the value is put back here.
    nearDistance = 300;
    Set(*t, "MinDistance3DS", &nearDistance);

    char sound[256] = "Sounds\\Clank.wav";
    Set(*t, "CollisionSound", sound);
    _GUID g = script->GetHandle().Get();
    Set(*t, "Script", &g);
    // The runtime's feedback lists the reported changes in order. The speeds, the slot index, the
    // bitmap names, the running time and the distance were set in this test too and must not
    // appear.
    std::vector<std::string> changed;
    for (const auto& c : rts.lines.changes)
        changed.push_back(c.attribute);
    EXPECT_EQ(changed, (std::vector<std::string>{"VanishTime", "CollisionSound", "Script"}));
}

TEST_F(TrovelTest, HookScriptAnswersTakeDropAndCombine)
{
    auto hooks = Make<Script>("Hooks");
    auto logic = Make<Script>("Logic");
    auto t = MakeItem("Key");
    // Without a hook script the hooks keep their start values.
    auto door = MakePlain("Door");
    // The record goes in as the other object and can come back as the result, which is why
    // OnCombine takes its address.
    tagSCO other = door->GetHandle().ToSCO();
    EXPECT_TRUE(t->OnTake());
    EXPECT_TRUE(t->OnDrop());
    EXPECT_FALSE(t->OnCombine(&other));

    // An object that is no script object leaves the hook script empty.
    auto plain = MakePlain("Rock");
    _GUID g = plain->GetHandle().Get();
    // The call succeeds although no script is held afterwards, and the handle read back is null
    // too, not the GUID of the plain object.
    EXPECT_TRUE(t->SetScript(&g));
    EXPECT_EQ(t->GetHookScript(), nullptr);
    _GUID back{};
    t->GetScript(&back);
    EXPECT_TRUE(Handle(back).IsNull());

    // The functions have to be in the set before SetScript, since that call looks the hooks up.
    // One added later is seen only after the script is set again, as is done for "OnCombine"
    // below.
    hooks->functions = {"OnTake", "OnDrop"};
    g = hooks->GetHandle().Get();
    ASSERT_TRUE(t->SetScript(&g));
    t->GetScript(&back);
    EXPECT_EQ(Handle(back), hooks->GetHandle());
    EXPECT_EQ(hooks->GetRefCount(), 1u) << "the item holds one reference";
    EXPECT_NE(t->GetHookFunction(Trovel::HookOnTake), nullptr);
    EXPECT_EQ(t->GetHookFunction(Trovel::HookOnCombine), nullptr);

    hooks->Answer(false);
    EXPECT_FALSE(t->OnTake());
    EXPECT_FALSE(t->OnDrop());
    // A script without "OnCombine" is not run for it.
    EXPECT_FALSE(t->OnCombine(&other));
    EXPECT_EQ(hooks->calls, (std::vector<std::string>{"OnTake by Key", "OnDrop by Key"}));

    // With it, the script answers and writes the result object into the caller's record.
    hooks->functions.insert("OnCombine");
    t->SetScript(&g);
    EXPECT_EQ(hooks->GetRefCount(), 1u) << "the old reference went back";
    hooks->Answer(true);
    auto result = MakePlain("OpenDoor");
    hooks->wroteObject = result->GetHandle();
    EXPECT_TRUE(t->OnCombine(&other));
    // The fake notes the parameter's name before it writes the result. The log therefore still
    // says "Door" while the record already holds the handle of "OpenDoor".
    EXPECT_EQ(hooks->calls.back(), "OnCombine by Key Door");
    EXPECT_EQ(Handle(other), result->GetHandle());
    // A value the script could not return leaves the start value.
    hooks->failReturn = true;
    EXPECT_TRUE(t->OnTake());
    hooks->failReturn = false;
    // The script's answer is still true, so the false that follows can come only from OnCombine's
    // start value: after a failed run the answer is not used.
    hooks->failRun = true;
    EXPECT_FALSE(t->OnCombine(&other));

    // The item script decides drops when it is one: without "OnDropItem", yes, and the hook
    // script is not asked.
    _GUID l = logic->GetHandle().Get();
    ASSERT_TRUE(t->SetItemScript(&l));
    hooks->calls.clear();
    hooks->failRun = false;
    // The hook script would now refuse the drop, so a true from OnDrop shows that its answer
    // played no part.
    hooks->Answer(false);
    EXPECT_TRUE(t->OnDrop());
    EXPECT_TRUE(hooks->calls.empty());
    // Unlike the hooks, "OnDropItem" is found without setting the item script again, so it is
    // looked up when the item is dropped.
    logic->functions = {"OnDropItem"};
    logic->Answer(false);
    EXPECT_FALSE(t->OnDrop());
    EXPECT_EQ(logic->calls, (std::vector<std::string>{"OnDropItem by Key"}));

    // The item gives up its reference here, while the script object is still alive.
    t->OnBeforeDelete();
    EXPECT_EQ(hooks->GetRefCount(), 0u);
    EXPECT_EQ(t->GetHookScript(), nullptr);
}

TEST_F(TrovelTest, EditorTemplates)
{
    auto t = MakeItem("Key");
    char script[] = "Script";
    char item[] = "ItemScript";
    const char* names[] = {"OnTake", "OnDrop", "OnCombine"};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_STREQ(t->GetDefaultScriptName(i, script), names[i]);
        EXPECT_NE(std::string(t->GetDefaultScriptCode(i, script)).find(std::string("function bool ") + names[i]),
                  std::string::npos);
    }
    // Numbers outside the three hooks give an empty string and not null, so the result can be used
    // as text without a check.
    EXPECT_STREQ(t->GetDefaultScriptName(3, script), "");
    EXPECT_STREQ(t->GetDefaultScriptCode(3, script), "");
    EXPECT_STREQ(t->GetDefaultScriptName(-1, script), "");
    // The hook names belong to the "Script" attribute alone. With "ItemScript" the same number 0
    // gives a different name.
    EXPECT_STREQ(t->GetDefaultScriptName(0, item), "Item: ItemScript");
    EXPECT_EQ(std::string(t->GetDefaultScriptCode(1, script)),
              "rem Called when the player drops this item.\nrem If the routine does not exist the return value is "
              "true.\nfunction bool OnDrop()\nbegin\n  Dump(\"OnDrop\")\n  return true\nend");
}

TEST_F(TrovelTest, RecordByteForByteAndBack)
{
    auto hooks = Make<Script>("Hooks");
    hooks->functions = {"OnTake"};
    auto t = MakeItem("Key");
    Fill(*t, hooks.get());

    // Serialize works both ways, and the storage decides: an empty one is written to, and one
    // built from bytes is read from.
    MemoryStorage out;
    ASSERT_NE(t->Serialize(&out), 0);
    const Bytes own = OwnPart(hooks->GetHandle());
    const Bytes& bytes = out.Bytes();
    ASSERT_GT(bytes.size(), own.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(own.size())), own);
    // The own part fills bytes 0 to 125, so the byte at 126 is the first of the parent's part, and
    // nothing may lie between the two.
    EXPECT_EQ(bytes[own.size()], Raumding::Version) << "the usable object's part follows at once";

    auto loaded = MakeItem("Loaded");
    MemoryStorage in(bytes);
    ASSERT_NE(loaded->Serialize(&in), 0);
    // Stored again as it was read, before it starts.
    MemoryStorage again;
    // The script is not looked up until AfterLoad, so the item has to keep the handle it read. If
    // it did not, this second record would end its own part with a null handle.
    ASSERT_NE(loaded->Serialize(&again), 0);
    EXPECT_EQ(again.Bytes(), bytes);
    loaded->AfterLoad();
    EXPECT_EQ(loaded->GetHookScript(), static_cast<ISCO_Script*>(hooks.get()));
    EXPECT_NE(loaded->GetHookFunction(Trovel::HookOnTake), nullptr) << "the hooks are looked up after loading";
    EXPECT_STREQ(loaded->GetCollisionSoundName(), "Sounds\\Clank.wav");
    EXPECT_NE(loaded->GetCollisionSoundHandle(), nullptr) << "the sound is loaded after loading";
    EXPECT_EQ(loaded->GetSlotBitmapIndex(), 12);
    EXPECT_TRUE(loaded->TooBigForInventory() && loaded->UseParent() && !loaded->IsWeapon());

    // Without a hook script the handle is stored null.
    auto bare = MakeItem("Bare");
    MemoryStorage plain;
    ASSERT_NE(bare->Serialize(&plain), 0);
    // Three empty names take five bytes each, the vanish time of -1 is stored as four bytes of
    // 0xFF, and the null handle keeps its leading number 1, so the field has the same length with
    // and without a script.
    const Bytes fresh = Cat({U32(2),
                             Text(""),
                             Text(""),
                             Text(""),
                             {0},
                             U32(84),
                             U32(72),
                             U32(256),
                             U32(256),
                             FloatBytes(10.0f),
                             U32(DWORD(-1)),
                             {0, 0, 0},
                             FloatBytes(5.0f),
                             FloatBytes(5.0f),
                             U32(0),
                             GuidBytes(CGUID())});
    EXPECT_EQ(Bytes(plain.Bytes().begin(), plain.Bytes().begin() + std::ptrdiff_t(fresh.size())), fresh);
}

TEST_F(TrovelTest, OlderVersionAndDamagedRecordsAreRefused)
{
    auto hooks = Make<Script>("Hooks");
    auto t = MakeItem("Key");
    Fill(*t, hooks.get());
    MemoryStorage out;
    ASSERT_NE(t->Serialize(&out), 0);
    const Bytes bytes = out.Bytes();
    const Bytes own = OwnPart(hooks->GetHandle());
    // Everything behind the own part is reused as it stands, so the old and the current form
    // differ only in the item's own fields.
    const Bytes base(bytes.begin() + std::ptrdiff_t(own.size()), bytes.end());

    // The old form: the name's length without the zero, no hook script.
    const std::string name20 = "Sounds\\Clank2345.wav";
    ASSERT_EQ(name20.size(), 20u);
    // The length is passed apart from the name and no closing zero is added. Behind the number
    // 1234 the parent's part follows directly, as this form has no handle.
    const auto oldRecord = [&](DWORD nameLength, const std::string& name)
    {
        Bytes b = Cat({U32(1), U32(nameLength)});
        b.insert(b.end(), name.begin(), name.end());
        return Cat({b,
                    Text("Items\\KeyBig.bmp"),
                    Text("Items\\Slots.bmp"),
                    {12},
                    U32(42),
                    U32(36),
                    U32(128),
                    U32(64),
                    FloatBytes(2.5f),
                    U32(30),
                    {1, 0, 1},
                    FloatBytes(7.0f),
                    FloatBytes(9.5f),
                    U32(1234),
                    base});
    };
    auto old = MakeItem("Old");
    MemoryStorage oldIn(oldRecord(20, name20));
    ASSERT_NE(old->Serialize(&oldIn), 0);
    EXPECT_STREQ(old->GetCollisionSoundName(), name20.c_str());
    EXPECT_EQ(old->GetHookScript(), nullptr);
    // Apart from the name and the hook script it stores as the current item does.
    char sound[256] = "Sounds\\Clank.wav";
    // The item came from a version 1 record, yet once the name and script match it must give the
    // same bytes as the current item. What is written is the current form, whatever form was read.
    old->SetCollisionSound(sound);
    _GUID g = hooks->GetHandle().Get();
    old->SetScript(&g);
    MemoryStorage oldOut;
    ASSERT_NE(old->Serialize(&oldOut), 0);
    EXPECT_EQ(oldOut.Bytes(), bytes);

    struct Case
    {
        const char* what;
        Bytes record;
    };
    Bytes newer = bytes;
    newer[0] = 3;
    // The name with its zero has 17 bytes. Putting 283 more in front makes 300, which matches the
    // new length, so the fields behind it stay in step and only the length can be the reason for
    // refusal.
    Bytes longName = bytes;
    const DWORD tooLong = 300;
    std::memcpy(longName.data() + 4, &tooLong, 4);
    longName.insert(longName.begin() + 8, 300 - 17, 'x');
    // A length of 0 does not even cover the closing zero. An empty name has length 1.
    Bytes emptyName = bytes;
    std::memset(emptyName.data() + 4, 0, 4);
    Bytes badHandle = bytes;
    // This is the first byte of the number in front of the hook's GUID, at offset 106. The GUID
    // itself stays intact.
    badHandle[own.size() - 20] = 5;
    const Bytes oldOk = oldRecord(20, name20);
    // In the old form 256 characters are already too many, because the closing zero that the
    // record leaves out has to fit into the same 256 bytes.
    const Case cases[] = {
        {"a later version", newer},
        {"an old record with a name of 300 bytes", oldRecord(300, std::string(300, 'n'))},
        {"an old record with a name of 256 bytes", oldRecord(256, std::string(256, 'n'))},
        {"an old record cut in its fields", Bytes(oldOk.begin(), oldOk.begin() + 60)},
        {"a name longer than its buffer", longName},
        {"a name without its zero", emptyName},
        {"a hook script of an unknown form", badHandle},
        {"cut in the slot sizes", Bytes(bytes.begin(), bytes.begin() + 60)},
        {"cut in the hook script", Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(own.size()) - 4)},
        {"cut in the usable object's part", Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(own.size()) + 30)},
    };
    for (const Case& c : cases)
    {
        auto item = MakeItem("Damaged");
        MemoryStorage in(c.record);
        // A refusal may come as a 0 or as the storage's exception, and both end up as 0. The start
        // value 1 does not count as a refusal.
        int result = 1;
        try
        {
            result = item->Serialize(&in);
        }
        catch (const TestStorageFault&)
        {
            result = 0;
        }
        EXPECT_EQ(result, 0) << c.what;
        // A result below 256 means that a zero lies inside the buffer, so the name can still be
        // read as a string after the failed load.
        EXPECT_LT(strnlen(item->GetCollisionSoundName(), 256), 256u) << c.what;
    }
}

TEST_F(TrovelTest, CopyCarriesEveryValueAndAssetsNameTheFiles)
{
    auto hooks = Make<Script>("Hooks");
    auto t = MakeItem("Key");
    Fill(*t, hooks.get());
    // Fill leaves IsWeapon false, the same as in a fresh copy, so it has to be set here for its
    // copying to be seen.
    bool on = true;
    t->SetIsWeapon(&on);
    auto copy = MakeItem("Copy");
    Handle h = copy->GetHandle();
    ASSERT_TRUE(t->OnCopyObject(h));
    for (DWORD i = 0; i < Trovel::OwnAttributeCount; ++i)
    {
        // Both buffers start as zeros, so the bytes a getter does not write are equal and the
        // whole 256 can be compared. Rows whose copy flag is false, such as RunningTime, have to
        // match as well.
        BYTE a[256] = {}, b[256] = {};
        Row(*t, i).get(t.get(), a);
        Row(*copy, i).get(copy.get(), b);
        EXPECT_EQ(0, std::memcmp(a, b, sizeof(a))) << Row(*t, i).name;
    }
    EXPECT_NE(copy->GetCollisionSoundHandle(), nullptr);
    EXPECT_NE(copy->GetCollisionSoundHandle(), t->GetCollisionSoundHandle()) << "each item has its own sound";
    // No object with this GUID was added to the runtime, so there is nothing to copy into and the
    // call has to fail.
    Handle missing(Guid(4711));
    EXPECT_FALSE(t->OnCopyObject(missing));

    // The callbacks below capture nothing, and a static list can be reached without a capture. It
    // also keeps its content between runs of the test, hence the clear.
    static std::vector<std::string> assets;
    assets.clear();
    t->GetAssetInfo(
        [](const tagASSETINFO& info)
        { assets.push_back(std::to_string(info.dwKind) + " " + std::to_string(info.dwFlag) + " " + info.szName); });
    EXPECT_EQ(assets,
              (std::vector<std::string>{"6 0 Sounds\\Clank.wav", "6 0 Items\\KeyBig.bmp", "6 0 Items\\Slots.bmp"}));
    assets.clear();
    MakeItem("Bare")->GetAssetInfo([](const tagASSETINFO& info) { assets.push_back(info.szName); });
    EXPECT_TRUE(assets.empty());
}

TEST_F(TrovelTest, VanishTimerDeactivatesAndKeepsTheItemAwake)
{
    auto t = MakeItem("Key");
    EXPECT_EQ(t->OnFallAsleep(), Kinetra(Guid(1), CGUID(CLSID_Kinetra), nullptr).OnFallAsleep())
        << "without a vanish time the motion base decides";
    int vanish = 2;
    t->SetVanishTime(&vanish);
    // A vanish time of 2 stands for 2000 on the game clock. Activated at 1000 and run every 100,
    // the item gathers 2000 with its twentieth run, at 3000.
    rts.now = 1000;
    t->Activate(Handle(), rts.now);
    // The item deactivates itself before its bases run; an item without an animation is also
    // deactivated by the animated base in every run, after the item's own step.
    int vanishedAt = 0;
    for (DWORD now = 1100; now <= 4000 && !vanishedAt; now += 100)
    {
        // The log is emptied before each run so that its size tells the cases apart: one entry is
        // the base's deactivation alone, two mean that the item's own came first.
        rts.log.clear();
        rts.now = now;
        t->Run(now);
        if (!rts.log.empty() && rts.log.size() == 2)
            vanishedAt = int(now);
        EXPECT_NE(t->OnFallAsleep(), 0u) << now;
    }
    EXPECT_EQ(vanishedAt, 3000);
    EXPECT_EQ(t->GetRunningTimeValue(), 2000u);
    EXPECT_EQ(t->GetLastRunTime(), 3000u);

    // The running time gathers across the wrap of the game clock.
    auto w = MakeItem("Wrap");
    w->SetVanishTime(&vanish);
    // The clock goes from 0xFFFFFF00 through zero to 0x100. Unsigned subtraction still gives
    // 0x200, which is 512 and well below the vanish time.
    rts.now = 0xFFFFFF00u;
    w->Activate(Handle(), rts.now);
    w->Run(0x00000100u);
    EXPECT_EQ(w->GetRunningTimeValue(), 0x200u);
}

TEST_F(TrovelTest, FactoryNamesTheClassAndStoresTheDistances)
{
    TrovelFactory factory;
    // The class id is compared as its sixteen bytes lie in memory, so the order within its number
    // fields follows the machine.
    EXPECT_EQ(std::memcmp(&CLSID_Trovel, "\xA1\x45\x7D\xF2\xEF\x66\xD4\x11\xAD\x23\x00\xA0\x24\xA6\xDB\x21", 16), 0);
    EXPECT_EQ(factory.GetSCOVersion().GetVersion(), 2);
    EXPECT_STREQ(factory.GetSCOGroup(0), "Outdated");
    EXPECT_EQ(factory.GetSCOGroup(1), nullptr);
    MemoryStorage out;
    ASSERT_EQ(factory.Serialize(&out), 1);
    // The record is a version and the two class-wide distances, twelve bytes. It expects their
    // default values, so a test that changes them has to restore them.
    EXPECT_EQ(out.Bytes(), Cat({U32(2), FloatBytes(300.0f), FloatBytes(3000.0f)}));
    // Any version is read, with the two distances.
    MemoryStorage in(Cat({U32(7), FloatBytes(100.0f), FloatBytes(900.0f)}));
    ASSERT_EQ(factory.Serialize(&in), 1);
    EXPECT_FLOAT_EQ(Trovel::m_fMinDistance3DS, 100.0f);
    EXPECT_FLOAT_EQ(Trovel::m_fMaxDistance3DS, 900.0f);
    // The record ends after the first distance. Keeping the 1.0 that was already there would leave
    // a half-read pair, so both have to be read before either is stored.
    MemoryStorage cut(Cat({U32(2), FloatBytes(1.0f)}));
    EXPECT_EQ(factory.Serialize(&cut), 0);
    EXPECT_FLOAT_EQ(Trovel::m_fMinDistance3DS, 100.0f) << "a short record changes nothing";
    Trovel::m_fMinDistance3DS = 300.0f;
    Trovel::m_fMaxDistance3DS = 3000.0f;
    // The factory hands over a bare pointer, and the unique_ptr takes on deleting it.
    std::unique_ptr<RtsObject> made(factory.New(Guid(5), CGUID(CLSID_Trovel), nullptr));
    ASSERT_NE(dynamic_cast<Trovel*>(made.get()), nullptr);
}
