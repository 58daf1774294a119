// Items in the running runtime: a world that the world builder wrote, with two characters in a
// level, a key, a lamp and a match with their animations read by the file manager from a compound
// file, and script objects from a probe plug-in. The key is taken into a character's hand and
// inventory, combined with the lamp in the inventory, given to the other character, saved and
// loaded back byte for byte; the match vanishes after its time; an old record loads and damaged
// ones are refused with the runtime's message.
#include "IRTS.h"
#include "ISCO_3DObject.h"
#include "ISCO_ATT.h"
#include "ISCO_Character2.h"
#include "ISCO_Item.h"
#include "ISCO_PhysicalObject.h"
#include "MtxWriter.h"
#include "RETransform.h"
#include "RtsObject.h"
#include "RuntimeWorld.h"
#include "TanmWriter.h"
#include "Tonwart.h"
#include "TrovelProbe.h"
#include "WaveWriter.h"

#include <plat/Audio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace rtworld;
using Names = std::vector<std::string>;

constexpr DWORD kFrame = 50;
constexpr std::uint32_t kRate = 22050;

const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object TrovelProbeLevel Hall RtsBaseObject\n"
                           "object TrovelProbeScript KeyLogic RtsBaseObject\n"
                           "object TrovelProbeScript KeyHooks RtsBaseObject\n"
                           "object Figurant bob Hall\n"
                           "level bob Hall\n"
                           "object Figurant alice Hall\n"
                           "level alice Hall\n"
                           "object Trovel Key Hall\n"
                           "set Key FileName anim\\Item.anp\n"
                           "set Key GravityMass 0\n"
                           "set Key ItemScript KeyLogic\n"
                           "set Key Script KeyHooks\n"
                           "set Key SlotBitmap Items\\Slots.bmp\n"
                           "set Key IdentifyBitmap Items\\Key.bmp\n"
                           "set Key SlotBitmapIndex 3\n"
                           "set Key UseRange 2\n"
                           "set Key KeyName SCHLUESSEL\n"
                           "level Key Hall\n"
                           "activate Key\n"
                           "object Trovel Lamp Hall\n"
                           "set Lamp FileName anim\\Item.anp\n"
                           "set Lamp GravityMass 0\n"
                           "level Lamp Hall\n"
                           "object Trovel Oil RtsBaseObject\n"
                           "object Trovel Match Hall\n"
                           "set Match FileName anim\\Item.anp\n"
                           "set Match GravityMass 0\n"
                           "set Match VanishTime 1\n"
                           "level Match Hall\n"
                           "activate Match\n"
                           "object Trovel Bell Hall\n"
                           "set Bell FileName anim\\Item.anp\n"
                           "set Bell GravityMass 0\n"
                           "set Bell CollisionSound Sounds\\Clank.wav\n"
                           "level Bell Hall\n";

// Where the item's own fields lie in its record: the 32-bit count, the version, then the
// collision sound's length.
constexpr size_t kVersionAt = 4;
constexpr size_t kSoundLengthAt = 8;

tanmwriter::Cell Quad(std::uint32_t endTime)
{
    return tanmwriter::SquareCell(endTime, "brass");
}

// One phase of two cells.
Bytes ItemFile()
{
    tanmwriter::Writer w(104, 1.0f);
    w.BeginContainer('1', "item");
    w.AddBmp("brass", 2, 2, 0xC0A040);
    w.BeginContainer('1', "Normal");
    w.AddCell(Quad(1));
    w.BeginPhase("Idle", 0, 0);
    auto second = Quad(2 * kFrame);
    second.hasTopology = false;
    w.AddCell(Quad(kFrame));
    w.AddCell(second);
    w.End();
    w.End();
    w.End();
    return w.Finish();
}

Bytes ItemMatrix()
{
    std::vector<mtxwriter::Row> rows(1);
    rows[0] = {0, {0}, {{}}};
    return mtxwriter::Write(6, {"Idle"}, rows);
}

class ItemsInTheRuntime : public RuntimeWorld
{
protected:
    ItemsInTheRuntime() : RuntimeWorld(ClockMode::MovedByTest) {}
    static void SetUpTestSuite() { StartRuntime(kWorld, "TROVEL_TEST_PLUGINS", true); }
    static void TearDownTestSuite() { StopRuntime(); }

    void SetUp() override
    {
        RuntimeWorld::SetUp();
        if (!HasFatalFailure())
            LoadAndStart("TH");
    }
    void AddData(packwriter::CPackWriter& pack) override
    {
        const Bytes anim = ItemFile();
        const Bytes matrix = ItemMatrix();
        pack.Add("anim\\Item.anp", std::string(anim.begin(), anim.end()));
        pack.Add("anim\\Item.mtx", std::string(matrix.begin(), matrix.end()));
        wavwriter::WaveSpec clank;
        clank.rate = kRate;
        clank.samples = wavwriter::Sine(880.0, 0.2, kRate, 1);
        const Bytes wave = wavwriter::WaveFile(clank);
        pack.Add("Sounds\\Clank.wav", std::string(wave.begin(), wave.end()));
    }

    // An interface of an object; the reference goes back at once, the runtime keeps the object.
    template <class T> static T* Part(const char* name, DWORD id)
    {
        void* part = nullptr;
        if (!Object(name).QueryInterface(id, &part) || !part)
            return nullptr;
        auto* typed = static_cast<T*>(part);
        typed->ReleaseInterface();
        return typed;
    }
    static ISCO_3DObject* Use(const char* name) { return Part<ISCO_3DObject>(name, ID_ISCO_3DObject); }
    static ISCO_Character2* Character(const char* name) { return Part<ISCO_Character2>(name, ID_ISCO_Character2); }
    static ProbeScript* Script(const char* name)
    {
        auto* script = Part<ISCO_Script>(name, ID_ISCO_Script);
        return script ? static_cast<ProbeScript*>(script) : nullptr;
    }
    static std::string NameOf(const Handle& h)
    {
        const char* name = h.IsNull() ? nullptr : s_rts->GetName(h);
        return name ? name : "-";
    }
    static std::string ParentOf(const char* name)
    {
        Handle parent;
        s_rts->GetParent(&parent, Object(name));
        return NameOf(parent);
    }
    static std::string LevelOf(const char* name)
    {
        auto* object = Part<ISCO_RtsObject>(name, ID_ISCO_RtsObject);
        return object ? NameOf(object->GetLevel()) : "?";
    }
    static Names Children(const char* name)
    {
        Names out;
        const Handle container = Object(name);
        std::vector<GUID> children(16);
        const int count = std::min(s_rts->GetChildCount(container), 16);
        s_rts->GetChildren(container, children.data(), count);
        for (int i = 0; i < count; ++i)
            out.push_back(NameOf(Handle(children[size_t(i)])));
        std::sort(out.begin(), out.end());
        return out;
    }
    // An attribute's value read through the object's own table, as the editor and scripts read it.
    static Bytes AttributeValue(const char* object, const char* attribute, DWORD size)
    {
        Bytes value;
        auto* o = Part<ISCO_RtsObject>(object, ID_ISCO_RtsObject);
        if (!o)
            return value;
        auto* rts = static_cast<RtsObject*>(o);
        Attribute row{};
        char owner[64] = {};
        for (DWORD i = 0; rts->GetAttributeInfo(i, &row, owner, true); ++i)
            if (std::strcmp(row.name, attribute) == 0 && row.get)
            {
                value.assign(size, 0);
                if (!row.get(rts, value.data()))
                    value.clear();
                break;
            }
        return value;
    }
    void Frame()
    {
        m_clock.Advance(kFrame);
        s_rts->Run(kFrame);
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    Bytes Record(const char* save, const CGUID& object) { return Records(save, {object}).front(); }
};
} // namespace

TEST_F(ItemsInTheRuntime, ATakenKeyIsCombinedInTheInventoryAndGivenAway)
{
    ASSERT_NE(Use("Key"), nullptr) << m_messages.All();
    EXPECT_FALSE(m_messages.Has("Script-Interface failure")) << m_messages.All();
    Frames(3);
    EXPECT_TRUE(s_rts->IsActive(Object("Key")));
    EXPECT_EQ(ParentOf("Key"), "Hall");
    auto* item = Part<ISCO_Item>("Key", ID_ISCO_Item);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->GetSlotBitmap(), "Items\\Slots.bmp");
    EXPECT_EQ(item->GetSlotBitmapIndex(), 3);
    EXPECT_FLOAT_EQ(item->GetUseRange(), 64.0f);
    EXPECT_TRUE(item->OnTake());
    EXPECT_EQ(Script("KeyHooks")->calls, (Names{"OnTake by Key"}));

    // bob takes the key into his right hand: it leaves the level and stops running.
    ProbeScript* logic = Script("KeyLogic");
    ASSERT_NE(logic, nullptr);
    ASSERT_TRUE(Use("Key")->UseWith(Object("bob"), Handle(), eUM_RIGHTHAND, nullptr)) << m_messages.All();
    EXPECT_EQ(logic->calls, (Names{"OnTakeItem by Key"}));
    EXPECT_EQ(NameOf(Handle(Character("bob")->GetRightHand())), "Key");
    EXPECT_EQ(ParentOf("Key"), "bob");
    EXPECT_EQ(LevelOf("Key"), "-");
    EXPECT_FALSE(s_rts->IsActive(Object("Key")));
    // A second item does not fit the full hand.
    EXPECT_FALSE(Use("Lamp")->UseWith(Object("bob"), Handle(), eUM_RIGHTHAND, nullptr));
    EXPECT_EQ(ParentOf("Lamp"), "Hall");

    // The lamp goes into his inventory; the key in the hand is combined with it into oil.
    ASSERT_TRUE(Character("bob")->TakeItem(Object("Lamp").ToSCO(), false)) << m_messages.All();
    logic->command = 3;
    logic->made = Object("Oil");
    Handle made;
    ASSERT_TRUE(Use("Key")->UseWith(Object("bob"), Object("Lamp"), eUM_COMBINE_SLOT, &made)) << m_messages.All();
    EXPECT_EQ(logic->calls.back(), "CombineWithSlot by Key Lamp -");
    EXPECT_EQ(NameOf(made), "Oil");
    EXPECT_EQ(Children("bob"), (Names{"Key", "Lamp", "Oil"}));
    Frames(2);

    // He gives the key to alice.
    logic->command = 2;
    ASSERT_TRUE(Use("Key")->UseWith(Object("bob"), Object("alice"), eUM_GIVE, nullptr)) << m_messages.All();
    EXPECT_EQ(logic->calls.back(), "GiveItemToTarget by Key alice");
    EXPECT_TRUE(Handle(Character("bob")->GetRightHand()).IsNull());
    EXPECT_EQ(ParentOf("Key"), "alice");
    EXPECT_EQ(Children("bob"), (Names{"Lamp", "Oil"}));
    // An item without an item script cannot be given.
    EXPECT_FALSE(Use("Lamp")->UseWith(Object("bob"), Object("Hall"), eUM_GIVE, nullptr));
    EXPECT_TRUE(m_messages.Has("2 Trovel::UseWith: Lamp - eUM_GIVE: Script-Interface failure or ItemScript is NULL"))
        << m_messages.All();
    Frames(2);
    EXPECT_FALSE(m_messages.Has("Trovel::Run")) << m_messages.All();
}

TEST_F(ItemsInTheRuntime, TheInventoryAndTheItemsAreSavedAndLoadedBackByteForByte)
{
    const CGUID key = Object("Key");
    const CGUID hooks = Object("KeyHooks");
    ProbeScript* logic = Script("KeyLogic");
    ASSERT_NE(logic, nullptr) << m_messages.All();
    ASSERT_TRUE(Use("Key")->UseWith(Object("bob"), Handle(), eUM_RIGHTHAND, nullptr)) << m_messages.All();
    ASSERT_TRUE(Character("bob")->TakeItem(Object("Lamp").ToSCO(), false));
    Frames(3);
    SaveAndClose("Saved");

    const Bytes stored = Record("Saved", key);
    ASSERT_GT(stored.size(), kSoundLengthAt + 8);
    EXPECT_EQ(stored[kVersionAt], 2u) << "version 2 first";
    DWORD soundLength = 0;
    std::memcpy(&soundLength, stored.data() + kSoundLengthAt, 4);
    EXPECT_EQ(soundLength, 1u) << "an empty collision sound keeps its zero";
    const std::string text(stored.begin(), stored.end());
    EXPECT_NE(text.find("Items\\Slots.bmp"), std::string::npos);
    // The hook script's handle closes the item's own part.
    const Bytes hookBytes(reinterpret_cast<const BYTE*>(&hooks.Get()),
                          reinterpret_cast<const BYTE*>(&hooks.Get()) + 16);
    EXPECT_NE(std::search(stored.begin(), stored.end(), hookBytes.begin(), hookBytes.end()), stored.end());
    LoadAndStart("Saved");

    // Loaded back: the key in bob's hand and inventory, the lamp beside it, the hooks bound.
    EXPECT_EQ(NameOf(Handle(Character("bob")->GetRightHand())), "Key") << m_messages.All();
    EXPECT_EQ(Children("bob"), (Names{"Key", "Lamp"}));
    EXPECT_FALSE(s_rts->IsActive(Object("Key")));
    EXPECT_TRUE(Part<ISCO_Item>("Key", ID_ISCO_Item)->OnTake());
    EXPECT_EQ(Script("KeyHooks")->calls, (Names{"OnTake by Key"}));
    const Bytes script = AttributeValue("Key", "Script", 16);
    ASSERT_EQ(script.size(), 16u);
    EXPECT_EQ(std::memcmp(script.data(), &hooks.Get(), 16), 0);
    EXPECT_STREQ(Part<ISCO_Item>("Key", ID_ISCO_Item)->GetIdentifyBitmap(), "Items\\Key.bmp");
    SaveAndClose("Again");
    EXPECT_EQ(Record("Again", key), stored);

    // It goes on: the key is given from the loaded inventory.
    LoadAndStart("Again");
    Script("KeyLogic")->command = 2;
    ASSERT_TRUE(Use("Key")->UseWith(Object("bob"), Object("alice"), eUM_GIVE, nullptr)) << m_messages.All();
    EXPECT_EQ(ParentOf("Key"), "alice");
}

TEST_F(ItemsInTheRuntime, AMatchVanishesAfterItsTime)
{
    EXPECT_TRUE(s_rts->IsInRunList(Object("Match")));
    int frames = 0;
    while (s_rts->IsActive(Object("Match")) && frames < 100)
    {
        Frame();
        ++frames;
    }
    // One second of running: the timer starts with the game time, at 0 when the run list wakes it.
    EXPECT_EQ(frames, int(1000 / kFrame)) << m_messages.All();
    const Bytes running = AttributeValue("Match", "RunningTime", 4);
    ASSERT_EQ(running.size(), 4u);
    DWORD ms = 0;
    std::memcpy(&ms, running.data(), 4);
    EXPECT_EQ(ms, 1000u);
    // Once vanished it stays so, while the others run on.
    Frames(5);
    EXPECT_FALSE(s_rts->IsActive(Object("Match")));
    EXPECT_TRUE(s_rts->IsActive(Object("Key")));
}

TEST_F(ItemsInTheRuntime, AnOldRecordLoadsAndDamagedOnesAreRefused)
{
    const CGUID key = Object("Key");
    SaveAndClose("Saved");
    const Bytes stored = Record("Saved", key);
    // The current record of an item without a collision sound: count, version, the name with its
    // zero, then the fields; the hook script's handle (20 bytes) closes the item's part.
    DWORD identifyLength = 0;
    std::memcpy(&identifyLength, stored.data() + 13, 4);
    DWORD slotLength = 0;
    std::memcpy(&slotLength, stored.data() + 17 + identifyLength, 4);
    const size_t fieldsEnd = 17 + identifyLength + 4 + slotLength + 1 + 16 + 4 + 4 + 3 + 8 + 4;
    const size_t ownEnd = fieldsEnd + 20;
    ASSERT_GT(stored.size(), ownEnd);

    // The old form: the name's length without the zero, and no hook script.
    Bytes old(stored.begin(), stored.begin() + 4);
    const Bytes oldOwn = [&]
    {
        Bytes b = {1, 0, 0, 0, 4, 0, 0, 0, 'B', 'o', 'n', 'k'};
        b.insert(b.end(), stored.begin() + 13, stored.begin() + std::ptrdiff_t(fieldsEnd));
        return b;
    }();
    old.insert(old.end(), oldOwn.begin(), oldOwn.end());
    old.insert(old.end(), stored.begin() + std::ptrdiff_t(ownEnd), stored.end());
    const DWORD count = DWORD(old.size() - 4);
    std::memcpy(old.data(), &count, 4);
    Replace("Saved", key, old);
    LoadAndStart("Saved");
    char sound[256] = {};
    const Bytes name = AttributeValue("Key", "CollisionSound", 256);
    ASSERT_EQ(name.size(), 256u) << m_messages.All();
    std::memcpy(sound, name.data(), 256);
    EXPECT_STREQ(sound, "Bonk");
    EXPECT_STREQ(Part<ISCO_Item>("Key", ID_ISCO_Item)->GetSlotBitmap(), "Items\\Slots.bmp");
    const Bytes script = AttributeValue("Key", "Script", 16);
    EXPECT_EQ(script, Bytes(16, 0)) << "the old form had no hook script";
    s_rts->Stop();
    s_rts->CloseDB();

    struct Case
    {
        const char* what;
        Bytes record;
    };
    Bytes newer = stored;
    newer[kVersionAt] = 3;
    Bytes longName = stored;
    const DWORD tooLong = 300;
    std::memcpy(longName.data() + kSoundLengthAt, &tooLong, 4);
    longName.insert(longName.begin() + 13, 299, 'x');
    Bytes oldLong = old;
    std::memcpy(oldLong.data() + kSoundLengthAt, &tooLong, 4);
    Bytes cut(stored.begin(), stored.begin() + std::ptrdiff_t(fieldsEnd + 6));
    const Case cases[] = {{"a later version", newer},
                          {"a collision sound longer than its buffer", longName},
                          {"an old record whose name is too long", oldLong},
                          {"a record cut in the hook script", cut}};
    for (const Case& c : cases)
    {
        Bytes record = c.record;
        const DWORD size = DWORD(record.size() - 4);
        std::memcpy(record.data(), &size, 4);
        Replace("Saved", key, record);
        m_messages.list.clear();
        ASSERT_EQ(s_rts->LoadDB(nullptr, Save("Saved").c_str()), S_OK) << c.what << "\n" << m_messages.All();
        ASSERT_TRUE(s_rts->Start()) << c.what;
        Frame();
        EXPECT_TRUE(m_messages.Has("Object 'Key' failed") || m_messages.Has("of 'Key' failed")) << c.what << "\n"
                                                                                                << m_messages.All();
        EXPECT_EQ(Use("Key"), nullptr) << c.what;
        // The objects around it are not harmed.
        EXPECT_NE(Character("bob"), nullptr) << c.what;
        EXPECT_NE(Script("KeyHooks"), nullptr) << c.what;
        s_rts->Stop();
        s_rts->CloseDB();
    }
}

namespace
{
// The same world with the sound manager client open, as the host opens it, rendering into memory
// so that what the items play is heard in the samples.
class ItemSoundsInTheRuntime : public ItemsInTheRuntime
{
protected:
    void BeforeInit() override
    {
        plat::audio::SetLoopback(true);
        SetIRTS(s_rts);
        ASSERT_EQ(InitSoundManager(nullptr, nullptr, m_files), S_OK) << GetError();
        CRETransform origin;
        origin.matrix.Set(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
        origin.inverse.SetRigidInverse(origin.matrix);
        ASSERT_TRUE(SetSoundListenerPosition(&origin));
    }
    void BeforeUninit() override
    {
        CloseSoundManager();
        SetIRTS(nullptr);
    }
    // The loudness of the next ms of the mix, both channels.
    static double Loudness(double ms)
    {
        const DWORD frames = static_cast<DWORD>(ms * kRate / 1000.0);
        std::vector<std::int16_t> mix(std::size_t(frames) * 2);
        plat::audio::RenderLoopback(plat::audio::CurrentDriver(), mix.data(), frames);
        plat::audio::ServiceSync();
        double sum = 0;
        for (std::int16_t sample : mix)
            sum += double(sample) * sample;
        return mix.empty() ? 0.0 : std::sqrt(sum / double(mix.size()));
    }
    // A collision with the level at a speed, as the collision system reports it, then the frame.
    void HitTheFloor(float speed)
    {
        auto* body = Part<ISCO_PhysicalObject>("Bell", ID_ISCO_PhysicalObject);
        ASSERT_NE(body, nullptr);
        body->SetVelocity(_Point3<float>(0, 0, -speed));
        body->CollisionWithScene();
        Frame();
    }
};
} // namespace

TEST_F(ItemSoundsInTheRuntime, AHardFallOnTheFloorRingsTheBellOnce)
{
    ASSERT_TRUE(SoundManagerAvailable());
    EXPECT_FALSE(m_messages.Has("Bell - Couldn't load collision-sound")) << m_messages.All();
    s_rts->Activate(Object("Bell"), Object("Bell"), true, true);
    Frames(2);
    EXPECT_LT(Loudness(100), 1.0) << "nothing before the fall";

    // A fall at the threshold speed makes no sound; above it the bell rings, once.
    HitTheFloor(5.0f);
    EXPECT_LT(Loudness(100), 1.0);
    HitTheFloor(12.0f);
    EXPECT_GT(Loudness(100), 500.0) << m_messages.All();
    Loudness(300);
    Frames(2);
    EXPECT_LT(Loudness(100), 1.0) << "one fall, one ring";
    EXPECT_FALSE(m_messages.Has("Error playing collision-sound")) << m_messages.All();

    // Deactivated, it lets the sound go; the next fall after waking loads and rings it again.
    s_rts->Deactivate(Object("Bell"), Object("Bell"), true);
    s_rts->Activate(Object("Bell"), Object("Bell"), true, true);
    Frame();
    HitTheFloor(12.0f);
    EXPECT_GT(Loudness(100), 500.0) << m_messages.All();
    EXPECT_FALSE(m_messages.Has("Couldn't reload Collisionsound")) << m_messages.All();
}
