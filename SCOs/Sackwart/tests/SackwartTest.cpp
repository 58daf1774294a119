// The slot item handler against the object model's fakes: the slots filled from the character's
// children, the cut of the slot pictures, the script protocol, the GUI's world, slot and
// identify messages, the interest and identify timing, and the stored record.
#include "Sackwart.h"
#include "InventoryTestObjects.h"

#include "MemoryStorage.h"

#include <SCOInterfacePtr.h>

#include <ISCO_3DObject.h>
#include <ISCO_Camera.h>
#include <ISCO_Character2.h>
#include <ISCO_Player.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Log = std::vector<std::string>;

// A character whose right hand is a plain handle, so that tests can set and read it directly. Both
// SetRightHand overloads succeed for every item, including null, and do nothing about the item
// held before.
class TestCharacter : public RtsObject, public ISCO_Character2
{
public:
    Handle rightHand;
    explicit TestCharacter(ISCODescriptor* d) : RtsObject(NewGuid(), NewGuid(), d) {}
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Character2)
            return OfferInterface(static_cast<ISCO_Character2*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    tagSCO GetLeftHand() override { return tagSCO{}; }
    tagSCO GetRightHand() override { return rightHand.ToSCO(); }
    bool SetLeftHand(tagSCO) override { return false; }
    // The assignment binds tighter than the comma, so the hand is set first and the result is true
    // whatever the handle holds.
    bool SetRightHand(tagSCO item, bool) override { return rightHand = Handle(item), true; }
    bool SetRightHand(tagSCO item) override { return rightHand = Handle(item), true; }
    bool Throw(const tagVector&) override { return false; }
    bool IsObjectVisible(tagSCO) override { return true; }
    bool IsObjectVisibleInCone(tagSCO, bool) override { return true; }
    bool DropItem(tagSCO) override { return true; }
    bool TakeItem(tagSCO, bool) override { return true; }
    bool GiveItemToTarget(tagSCO, tagSCO, bool) override { return false; }
    void OnNoiseEvent(tagSCO) override {}
    void OnUserEvent(tagSCO, int, tagSCO) override {}
};

// Leads the handler from the player to the character through GetCharacter2 and records throws as
// text instead of moving anything.
class TestPlayer : public RtsObject, public ISCO_Player
{
public:
    Handle character;
    std::vector<std::string> throws;
    explicit TestPlayer(ISCODescriptor* d) : RtsObject(NewGuid(), NewGuid(), d) {}
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Player)
            return OfferInterface(static_cast<ISCO_Player*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    void SetInputData(tagCInputElement*, DWORD) override {}
    bool ThrowItem(Handle item, float power) override
    {
        char text[64];
        // %g drops trailing zeros, which is why a power of 2.75 is logged as "D 2.75".
        std::snprintf(text, sizeof(text), "%s %g", ::GetObjectName(item), power);
        throws.push_back(text);
        return true;
    }
    Handle GetCharacter2() override { return character; }
    bool LookAt(tagSCO) override { return false; }
    float GetClickRange() override { return 0; }
    float GetRollOverRange() override { return 0; }
    void SetFirstPersonCamera(bool) override {}
    bool GetFirstPersonCamera() override { return false; }
    float GetMaxSpeed() override { return 0; }
};

class TestCamera : public RtsObject, public ISCO_Camera
{
public:
    TestCamera() : RtsObject(NewGuid(), NewGuid(), nullptr) {}
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Camera)
            return OfferInterface(static_cast<ISCO_Camera*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    void Render() override {}
    void SetFov(float) override {}
    float GetFov() const override { return 1; }
    void SetClippingPlanes(float, float) override {}
    float GetNearPlane() const override { return 1; }
    float GetFarPlane() const override { return 100; }
    // A unit vector, since 0.36 + 0.64 = 1: scaled by a throw power it has exactly that length.
    _Point3<float> GetDirectionFromScreen(int, int) const override { return _Point3<float>(0.6f, 0.8f, 0); }
    CRECamera GetRECamera() const override { return CRECamera(); }
    _CCoordSystem<float> GetLastRenderPos() override { return _CCoordSystem<float>(); }
    void LookAt(tagVector) override {}
};

// An item that can be used: each use is logged; the test decides the answer and what it does.
class HandItem : public TestItem, public ISCO_3DObject
{
public:
    // Left empty, every use is refused, which is how the tests make a combination fail.
    std::function<bool(Handle target, eUSEMODE mode, Handle* result)> use;
    std::vector<std::string>* uses = nullptr;
    explicit HandItem(ISCODescriptor* d) : TestItem(d) {}
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_3DObject)
            return OfferInterface(static_cast<ISCO_3DObject*>(this), out);
        return TestItem::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return TestItem::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { TestItem::ReleaseInterface(); }
    bool UseWith(Handle, Handle target, eUSEMODE mode, Handle* result) override
    {
        // Logged before the answer is worked out, so that refused uses appear as well.
        if (uses)
            uses->push_back(std::string(GetName()) + " mode " + std::to_string(mode) + " on " +
                            ::GetObjectName(target));
        return use ? use(target, mode, result) : false;
    }
};

// The message is zeroed first, so fields not set here are 0. The name is not copied and must
// outlive the message, which the string literals in the tests do. For a button release in the
// world, extra is the hold time in ms.
tagGUIMsg Msg(DWORD bits, DWORD group, const char* name = nullptr, const Handle& object = Handle(), DWORD extra = 0)
{
    tagGUIMsg m{};
    m.bits = bits;
    m.objectGroup = group;
    m.name = const_cast<char*>(name);
    m.object = object.ToSCO();
    m.extra = extra;
    return m;
}

// Builds a small world: a GUI with two slot widgets and one identify widget, a player whose
// character is the hero, and the hero's children A to D and a rock. No script is attached until
// UseScript is called, so without it the handler acts by itself.
class SackwartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come before the placing below, and before the handler is built, so that they all
        // work against this runtime.
        rts.SetAsRuntime();
        rts.Place(&gui, &dGui, "gloGUI", Handle());
        rts.Place(&player, &dPlayer, "player", Handle());
        rts.Place(&hero, &dHero, "hero", Handle());
        rts.Place(&camera, &dCamera, "camera", Handle());
        rts.SetCamera(camera.GetHandle());
        rts.Place(&script, &dScript, "batch", Handle());
        rts.Place(&tooFar, &dTooFar, "tooFar", Handle());
        rts.Place(&cantUse, &dCantUse, "cantUse", Handle());
        handler = std::make_unique<Sackwart>(NewGuid(), CLSID_Sackwart, &dHandler);
        rts.Place(handler.get(), &dHandler, "slots", gui.GetHandle());
        const char* names[] = {"A", "B", "C", "D"};
        // The order matters: the slots are filled in the order in which the items were placed
        // under the hero.
        for (int i = 0; i < 4; ++i)
        {
            items[i] = std::make_unique<HandItem>(&dItems[i]);
            items[i]->slotBitmap = std::string("slot") + names[i] + ".bmp";
            items[i]->identifyBitmap = std::string("id") + names[i] + ".bmp";
            items[i]->uses = &uses;
            rts.Place(items[i].get(), &dItems[i], names[i], hero.GetHandle());
        }
        // Also a child of the hero but without an item interface, so filling the slots has to pass
        // over it.
        rts.Place(&rock, &dRock, "rock", hero.GetHandle());
        player.character = hero.GetHandle();
        gui.player = player.GetHandle();
        // Lets the script log show parameters as object names, such as "A", instead of GUIDs.
        script.nameOf = [this](const _GUID& g) { return rts.NameOf(g); };
        slot1 = gui.Add("Slot1", 5);
        slot2 = gui.Add("Slot2", 5);
        identify = gui.Add("Identify", 6);
        // Starts hidden, so that a test can tell when the handler shows it.
        identify->visible = false;
        // The setters take untyped pointers and therefore need variables of the right type to
        // point to. 5 and 6 match the groups the widgets were added with.
        DWORD groups[2] = {5, 6};
        handler->SetItemSlotGroup(&groups[0]);
        handler->SetItemIdentifyGroup(&groups[1]);
        tagSCO dialogs[2] = {tooFar.GetHandle().ToSCO(), cantUse.GetHandle().ToSCO()};
        handler->SetTooFarDialog(&dialogs[0]);
        handler->SetCantUseDialog(&dialogs[1]);
    }

    // An empty set means that the script has every function. With names given it has just those,
    // and a call to another one counts as not handled.
    void UseScript(bool answer, std::set<std::string> functions = {})
    {
        tagSCO s = script.GetHandle().ToSCO();
        handler->SetBatch(&s);
        script.answer = answer;
        script.allFunctions = functions.empty();
        script.functions = functions;
    }
    void Init()
    {
        // The logs are emptied afterwards so that a test sees its own calls alone. The GUI's
        // registrations and the runtime's messages are kept, as the first test checks them.
        handler->InitItemHandler(gui.GetHandle());
        script.log.clear();
        uses.clear();
    }
    // Taken by value because OnGuiMsg wants a pointer to a message it may change.
    void Send(tagGUIMsg m) { handler->OnGuiMsg(&m); }
    HandItem& Item(int i) { return *items[i]; }
    std::string Hand() { return rts.NameOf(hero.rightHand.Get()); }

    // Members are destroyed in reverse order: the runtime and the descriptors come first here so
    // that they outlive the objects built on them.
    InventoryRts rts;
    FakeDescriptor dGui, dPlayer, dHero, dCamera, dScript, dTooFar, dCantUse, dHandler, dItems[4], dRock;
    TestGUI gui{&dGui};
    TestPlayer player{&dPlayer};
    TestCharacter hero{&dHero};
    TestCamera camera;
    HookScript script{&dScript};
    PlainObject tooFar{&dTooFar}, cantUse{&dCantUse};
    PlainObject rock{&dRock};
    std::unique_ptr<Sackwart> handler;
    std::unique_ptr<HandItem> items[4];
    Log uses;
    TestWidget *slot1 = nullptr, *slot2 = nullptr, *identify = nullptr;
};

TEST_F(SackwartTest, InitialisingRegistersAndFillsTheSlotsFromTheCharactersChildren)
{
    hero.rightHand = Item(1).GetHandle();
    Init();
    // The number after the slash is the widget group: 0 for the world, 5 for the slots, 6 for the
    // identify picture. The world's mask 0x305 includes the bits 0x100 and 0x200 that the interest
    // test sends.
    EXPECT_EQ(gui.registrations, (Log{"0x305/0", "0x35/5", "0x1/6"}));
    // B is in the hand, the rock is no item, D finds no slot left.
    EXPECT_EQ(rts.NameOf(slot1->script.Get()), "A");
    EXPECT_EQ(slot1->bitmap, "slotA.bmp");
    EXPECT_EQ(rts.NameOf(slot2->script.Get()), "C");
    EXPECT_EQ(gui.global.drag.bitmap, "slotB.bmp");
    EXPECT_EQ(rts.NameOf(gui.global.drag.script.Get()), "B");
    // Neither the rock nor the item left without a slot counts as an error.
    EXPECT_TRUE(rts.messages.empty());

    // Emptied hand and a refreshed inventory: the slots are cleared first.
    hero.rightHand = Handle();
    slot2->script = Handle();
    // With the hand empty B is no longer left out, so A and B take the two slots and C gets none.
    handler->UpdateInventory();
    EXPECT_EQ(rts.NameOf(slot2->script.Get()), "B");
    // Still the three from Init: refreshing must not register the callbacks again.
    EXPECT_EQ(gui.registrations.size(), 3u);
}

TEST_F(SackwartTest, TheSlotPictureIsCutToTheItemsCell)
{
    struct Case
    {
        // A character, not a number: '7' means cell 7, and a character that is no digit, such as
        // 'x', is taken as cell 0.
        char index;
        int cw, ch;
        int size[2];
        int rect[4];
    };
    // Cells are counted row by row across a picture 128 wide. For '7' with 32 by 32 cells there
    // are 4 columns, so column 7 % 4 = 3 and row 7 / 4 = 1 give x 96 to 128 and y 32 to 64. For
    // '5' with 64 by 16 there are 2 columns, giving column 1 and row 2. '8' would fall into a
    // third row and is not cut, nor is a cell with a side of 0 or one wider than the picture.
    const Case cases[] = {
        {'7', 32, 32, {32, 32}, {96, 32, 128, 64}}, {'8', 32, 32, {10, 10}, {0, 0, 0, 0}},
        {'x', 32, 32, {32, 32}, {0, 0, 32, 32}},    {'5', 64, 16, {64, 16}, {64, 32, 128, 48}},
        {'1', 0, 32, {10, 10}, {0, 0, 0, 0}},       {'0', 32, 0, {10, 10}, {0, 0, 0, 0}},
        {'0', 256, 32, {10, 10}, {0, 0, 0, 0}},
    };
    Init();
    for (const Case& k : cases)
    {
        // A size of 10 and a zeroed rectangle mark the widget as untouched. The cases expecting
        // these values show that a refused cut still sets the bitmap but leaves size and rectangle
        // alone.
        slot1->w = slot1->h = 10;
        std::memset(slot1->tex, 0, sizeof(slot1->tex));
        Item(0).slotIndex = k.index;
        Item(0).cellWidth = k.cw;
        Item(0).cellHeight = k.ch;
        EXPECT_TRUE(handler->SetItemBitmap("Slot1", Item(0).GetHandle()));
        EXPECT_EQ(slot1->bitmap, "slotA.bmp");
        EXPECT_EQ((std::vector<int>{slot1->w, slot1->h}), (std::vector<int>{k.size[0], k.size[1]})) << k.index;
        EXPECT_EQ((std::vector<int>(slot1->tex, slot1->tex + 4)), (std::vector<int>(k.rect, k.rect + 4))) << k.index;
    }
    // Without an item the picture is removed, and that counts as success; an unknown widget name
    // is what fails.
    EXPECT_TRUE(handler->SetItemBitmap("Slot1", Handle()));
    EXPECT_EQ(slot1->bitmap, "<none>");
    EXPECT_FALSE(handler->SetItemBitmap("Nowhere", Item(0).GetHandle()));
}

TEST_F(SackwartTest, TheThrowPowerFollowsTheHoldTime)
{
    struct Case
    {
        int minTime, maxTime;
        DWORD hold;
        float power;
    };
    // The powers are the defaults 0.5 and 5.0. 3000 ms gives (3000 - 1000) / 4000 = 0.5 of the
    // way, hence 2.75, while 200 and 9000 are clamped to the ends. Equal times would make the span
    // 0 and swapped ones make it negative; both must give the minimum power.
    const Case cases[] = {
        {1000, 5000, 3000, 2.75f}, {1000, 5000, 200, 0.5f},  {1000, 5000, 9000, 5.0f},
        {1000, 5000, 1000, 0.5f},  {2000, 2000, 3000, 0.5f}, {3000, 1000, 2000, 0.5f},
    };
    for (const Case& k : cases)
    {
        int times[2] = {k.minTime, k.maxTime};
        handler->SetMinThrowTime(&times[0]);
        handler->SetMaxThrowTime(&times[1]);
        EXPECT_FLOAT_EQ(handler->ThrowPower(k.hold), k.power) << k.minTime << " " << k.maxTime << " " << k.hold;
    }
}

TEST_F(SackwartTest, ScriptCallsCarryTheirParametersAndAreUndoneAfterwards)
{
    struct Case
    {
        int mode;
        bool hand, other;
        const char* call;
    };
    // Modes 0 to 2 go to one function, 3 to 5 to the next and 6 and 7 to the identify function,
    // with the mode as the last parameter. The identify function gets no hand item, and the
    // interest functions get neither a second object nor the mode. An absent object is still
    // passed, as null, so that the parameter count stays the same.
    const Case cases[] = {
        {0, false, true, "OnSlotAction(null, B, #38:0)"},
        {1, true, false, "OnSlotAction(A, null, #38:1)"},
        {2, true, true, "OnSlotAction(A, B, #38:2)"},
        {3, false, true, "OnWorldAction(null, B, #38:3)"},
        {4, true, false, "OnWorldAction(A, null, #38:4)"},
        {5, true, true, "OnWorldAction(A, B, #38:5)"},
        {6, false, true, "OnIdentifyAction(B, #38:6)"},
        {7, false, false, "OnIdentifyAction(null, #38:7)"},
        {8, true, false, "OnLockInterest(A)"},
        {9, true, false, "OnLooseInterest(A)"},
    };
    UseScript(true);
    for (const Case& k : cases)
    {
        script.log.clear();
        script.pops = 0;
        const Handle hand = k.hand ? Item(0).GetHandle() : Handle();
        const Handle other = k.other ? Item(1).GetHandle() : Handle();
        EXPECT_TRUE(handler->CallScript(hand, other, k.mode)) << k.mode;
        EXPECT_EQ(script.log, (Log{k.call}));
        // The parameters pushed for a call have to be taken off again, or they would pile up on
        // the script's stack from one call to the next.
        EXPECT_TRUE(script.stack.empty()) << k.mode;
        EXPECT_EQ(script.callers.back(), handler->GetHandle());
        for (const HookScript::Pushed& p : script.stack)
            EXPECT_FALSE(p.copy);
    }
    // 10 is one past the last mode. It is reported and answered with false even though the script
    // would answer true.
    EXPECT_FALSE(handler->CallScript(Handle(), Handle(), 10));
    EXPECT_EQ(rts.messages, (Log{"2 Sackwart: Invalid Action Parameter for CallScript"}));

    rts.messages.clear();
    // A call that leaves no return value is not taken as handled, so the handler would act itself.
    script.returnsValue = false;
    EXPECT_FALSE(handler->CallScript(Handle(), Handle(), 7));
    EXPECT_EQ(rts.messages, (Log{"2 Sackwart: Failed to get return value from Script"}));

    rts.messages.clear();
    // The rock exists but offers no script interface, so the query fails before any function is
    // called.
    tagSCO notAScript = rock.GetHandle().ToSCO();
    handler->SetBatch(&notAScript);
    EXPECT_FALSE(handler->CallScript(Handle(), Handle(), 7));
    EXPECT_EQ(rts.messages, (Log{"2 Sackwart: Query for ISCO_Script Interface failed"}));
}

TEST_F(SackwartTest, SlotClicksTakeDropExchangeAndCombineUnlessTheScriptTakesOver)
{
    Init();
    // The steps below build on each other from this state, so the test stops here if it does not
    // hold.
    ASSERT_EQ(rts.NameOf(slot1->script.Get()), "A");
    // Take A from its slot into the empty hand.
    Send(Msg(eGUIMSG_LBUTTONUP, 5, "Slot1", Item(0).GetHandle()));
    EXPECT_EQ(Hand(), "A");
    EXPECT_TRUE(slot1->script.IsNull());
    // Taking an item empties both the slot's object and its picture; the picture moves to the drag
    // widget.
    EXPECT_EQ(slot1->bitmap, "<none>");
    EXPECT_EQ(gui.global.drag.bitmap, "slotA.bmp");

    // Drop A into the empty slot.
    Send(Msg(eGUIMSG_LBUTTONUP, 5, "Slot1"));
    EXPECT_EQ(Hand(), "null");
    EXPECT_EQ(rts.NameOf(slot1->script.Get()), "A");
    EXPECT_EQ(slot1->bitmap, "slotA.bmp");
    EXPECT_EQ(gui.global.drag.bitmap, "<none>");

    // C in the hand cannot be combined with B in the second slot: the two change places.
    hero.rightHand = Item(2).GetHandle();
    // Combining is tried first. C has no use function and refuses, and that refusal is what makes
    // the handler exchange the two.
    Send(Msg(eGUIMSG_LBUTTONUP, 5, "Slot2", Item(1).GetHandle()));
    EXPECT_EQ(uses, (Log{"C mode 2 on B"}));
    EXPECT_EQ(Hand(), "B");
    EXPECT_EQ(rts.NameOf(slot2->script.Get()), "C");
    EXPECT_EQ(slot2->bitmap, "slotC.bmp");

    // B combines with C into D, which the slot then shows.
    uses.clear();
    Item(1).use = [this](Handle, eUSEMODE, Handle* result)
    {
        *result = Item(3).GetHandle();
        // Empties the hand as a combination that uses up the held item would. The handler has to
        // read the hand again afterwards, or the drag picture would go on showing B.
        hero.rightHand = Handle();
        return true;
    };
    Send(Msg(eGUIMSG_LBUTTONUP, 5, "Slot2", Item(2).GetHandle()));
    EXPECT_EQ(uses, (Log{"B mode 2 on C"}));
    // The result passed back through the pointer goes into the slot that was clicked, although D
    // had found no slot during Init.
    EXPECT_EQ(slot2->bitmap, "slotD.bmp");
    EXPECT_EQ(gui.global.drag.bitmap, "<none>");

    // A script that answers true does the work: the handler leaves everything as it is.
    UseScript(true);
    Send(Msg(eGUIMSG_LBUTTONUP, 5, "Slot1", Item(0).GetHandle()));
    EXPECT_EQ(script.log, (Log{"OnSlotAction(null, A, #38:0)"}));
    // The script claims the click but moves nothing, so the hand stays empty and A is still in the
    // first slot for the next step.
    EXPECT_EQ(Hand(), "null");
    // One that answers false, or lacks the function, lets the handler act.
    UseScript(false);
    Send(Msg(eGUIMSG_LBUTTONUP, 5, "Slot1", Item(0).GetHandle()));
    EXPECT_EQ(Hand(), "A");
    UseScript(true, {"OnWorldAction"});
    // A is in the hand and the first slot is empty. Since the script lacks OnSlotAction the
    // handler drops A itself, despite the answer being true.
    Send(Msg(eGUIMSG_LBUTTONUP, 5, "Slot1"));
    EXPECT_EQ(Hand(), "null");
}

TEST_F(SackwartTest, WorldClicksTakeWhatIsInReachAndThrowWhatIsHeld)
{
    Init();
    // Player and item are 100 apart along x, the distance that the reach is compared with below.
    player.GetPos()->m_Translation = _Point3<float>(0, 0, 0);
    Item(3).GetPos()->m_Translation = _Point3<float>(100, 0, 0);
    Item(3).use = [this](Handle, eUSEMODE mode, Handle*)
    {
        // For an item in the world the taking is done by its own use function: the handler asks
        // for right-hand use and then shows what the hand holds. Other modes succeed without
        // changing the hand.
        if (mode == eUM_RIGHTHAND)
            hero.rightHand = Item(3).GetHandle();
        return true;
    };
    // A click on nothing with an empty hand does nothing.
    Send(Msg(eGUIMSG_LBUTTONUP, 0));
    EXPECT_TRUE(uses.empty());
    // Out of reach: the too-far dialog.
    Send(Msg(eGUIMSG_LBUTTONUP, 0, nullptr, Item(3).GetHandle()));
    EXPECT_TRUE(uses.empty());
    EXPECT_EQ(rts.switches, (Log{"A tooFar"}));
    // In reach: into the right hand.
    Item(3).useRange = 100.0f;
    // The range equals the distance exactly, so an item at the very edge still counts as in reach.
    Send(Msg(eGUIMSG_LBUTTONUP, 0, nullptr, Item(3).GetHandle()));
    EXPECT_EQ(uses, (Log{"D mode 3 on unknown"}));
    EXPECT_EQ(Hand(), "D");
    EXPECT_EQ(gui.global.drag.bitmap, "slotD.bmp");

    // Used on a character: a gift; on anything else: a combination that fails.
    uses.clear();
    // The hero offers the character interface, which selects mode 0; the rock does not and gets
    // mode 1. The use function still answers true here, so the gift brings up no dialog.
    Send(Msg(eGUIMSG_LBUTTONUP, 0, nullptr, hero.GetHandle()));
    Item(3).use = nullptr;
    Send(Msg(eGUIMSG_LBUTTONUP, 0, nullptr, rock.GetHandle()));
    EXPECT_EQ(uses, (Log{"D mode 0 on hero", "D mode 1 on rock"}));
    // Just one entry is added, for the refused use on the rock.
    EXPECT_EQ(rts.switches, (Log{"A tooFar", "A cantUse"}));

    // Into the world: held 3000 ms, the direction of length 1 scaled to 2.75.
    Send(Msg(eGUIMSG_LBUTTONUP, 0, nullptr, Handle(), 3000));
    // With no object under the cursor the held item is thrown, its power worked out from the 3000
    // ms in extra. Hand and drag picture must be cleared along with it.
    EXPECT_EQ(player.throws, (Log{"D 2.75"}));
    EXPECT_EQ(Hand(), "null");
    EXPECT_EQ(gui.global.drag.bitmap, "<none>");
}

TEST_F(SackwartTest, InterestIsLockedAfterItsTimeAndLetGoAfterTheCursorStaysAway)
{
    UseScript(false);
    Init();
    // The start time is taken from the runtime's clock when the message arrives, while the end is
    // measured by the time given to Run, so both have to be set.
    rts.now = 100;
    Send(Msg(0x100, 0, nullptr, Item(0).GetHandle()));
    handler->Run(1000);
    EXPECT_TRUE(script.log.empty());
    // At 1000 just 900 ms have passed; at 1101 it is 1001, more than the lock time of 1000, and
    // the script is called.
    handler->Run(1101);
    EXPECT_EQ(script.log, (Log{"OnLockInterest(A)"}));
    // A second object: the first is let go at once, the second locked after its time.
    rts.now = 2000;
    Send(Msg(0x100, 0, nullptr, Item(1).GetHandle()));
    // A was already locked, so it is let go in the message itself, without waiting for the loose
    // time or the next Run.
    EXPECT_EQ(script.log, (Log{"OnLockInterest(A)", "OnLooseInterest(A)"}));
    handler->Run(3001);
    EXPECT_EQ(script.log.back(), "OnLockInterest(B)");
    // Leaving it: let go once the loose time has passed.
    rts.now = 4000;
    Send(Msg(0x200, 0));
    handler->Run(5000);
    // 1000 of the 2000 ms have passed, so nothing is let go yet. B is not locked again either,
    // although the script answered false: unlike the identify call, an interest call is made once.
    EXPECT_EQ(script.log.size(), 3u);
    handler->Run(6001);
    EXPECT_EQ(script.log.back(), "OnLooseInterest(B)");
    // Moving away before the lock fired forgets the object without a call.
    script.log.clear();
    rts.now = 7000;
    Send(Msg(0x100, 0, nullptr, Item(2).GetHandle()));
    Send(Msg(0x200, 0));
    // Letting go is reported for objects that were locked before. C never was, so even this long
    // wait makes no call.
    handler->Run(20000);
    EXPECT_TRUE(script.log.empty());
}

TEST_F(SackwartTest, TheIdentifyPictureShowsWhileTheCursorRestsAndHidesOnAClick)
{
    UseScript(false);
    Init();
    rts.now = 100;
    Send(Msg(eGUIMSG_ENTER, 5, "Slot1", Item(0).GetHandle()));
    // Exactly 1500 ms have passed, which is not enough: the time must be exceeded, as it is at
    // 1601.
    handler->Run(1600);
    EXPECT_TRUE(script.log.empty());
    handler->Run(1601);
    handler->Run(1620);
    // The script is asked every frame; it refuses, so the handler shows the picture itself.
    EXPECT_EQ(script.log, (Log{"OnIdentifyAction(A, #38:6)", "OnIdentifyAction(A, #38:6)"}));
    EXPECT_EQ(identify->bitmap, "idA.bmp");
    EXPECT_TRUE(identify->visible);
    // Leaving ends the questions to the script but does not hide a picture already shown.
    Send(Msg(eGUIMSG_LEAVE, 5, "Slot1", Item(0).GetHandle()));
    handler->Run(5000);
    EXPECT_EQ(script.log.size(), 2u);
    EXPECT_TRUE(identify->visible);
    // Releasing the button over the picture does nothing; pressing it is what hides it. This keeps
    // the two apart.
    Send(Msg(eGUIMSG_LBUTTONUP, 6, "Identify"));
    EXPECT_TRUE(identify->visible);
    Send(Msg(eGUIMSG_LBUTTONDOWN, 6, "Identify"));
    // Hiding is offered to the script as well, with null for the item. It answers false, so the
    // handler hides the widget itself.
    EXPECT_EQ(script.log.back(), "OnIdentifyAction(null, #38:7)");
    EXPECT_FALSE(identify->visible);
}

// ---- the stored record -----------------------------------------------------------------------

std::vector<BYTE> Bytes(std::initializer_list<std::vector<BYTE>> parts)
{
    std::vector<BYTE> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
std::vector<BYTE> U32(DWORD v)
{
    // Lowest byte first, so 1500, which is 0x5DC, becomes DC 05 00 00.
    return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
}
std::vector<BYTE> F32(float f)
{
    DWORD d;
    // Copies the bit pattern; a cast would convert the value to a whole number and lose the
    // fraction.
    std::memcpy(&d, &f, 4);
    return U32(d);
}
std::vector<BYTE> Guid(const Handle& h)
{
    // A stored handle takes 20 bytes: a marker of 1 and the 16 bytes of the GUID. A null handle is
    // written the same way.
    std::vector<BYTE> out = U32(1);
    const BYTE* p = reinterpret_cast<const BYTE*>(&h.Get());
    out.insert(out.end(), p, p + 16);
    return out;
}
std::vector<BYTE> RtsPart(RtsObject& o)
{
    MemoryStorage s;
    s.Open(nullptr, 0);
    // The qualified name bypasses the override, so this yields just the base class's bytes, which
    // the record ends with.
    o.RtsObject::Serialize(&s);
    return s.Bytes();
}

TEST_F(SackwartTest, TheRecordIsWrittenByteForByteAndOlderOnesAreConverted)
{
    UseScript(false);
    MemoryStorage out;
    out.Open(nullptr, 0);
    ASSERT_EQ(handler->Serialize(&out), 1);
    // The order in the file differs from the attribute table: both throw times follow the identify
    // time, and the interest times come after them. Three handles and five numbers make 80 bytes.
    const auto fields = Bytes({Guid(script.GetHandle()), Guid(tooFar.GetHandle()), Guid(cantUse.GetHandle()), U32(5),
                               U32(6), U32(1500), U32(1000), U32(5000)});
    const auto expected = Bytes({U32(2), fields, U32(1000), U32(2000), F32(0.5f), F32(5.0f), RtsPart(*handler)});
    EXPECT_EQ(out.Bytes(), expected);

    FakeDescriptor dCopy;
    Sackwart loaded(NewGuid(), CLSID_Sackwart, &dCopy);
    MemoryStorage in(expected);
    ASSERT_EQ(loaded.Serialize(&in), 1);
    MemoryStorage again;
    again.Open(nullptr, 0);
    loaded.Serialize(&again);
    // The base part is taken from the loaded object itself, so the comparison holds even where its
    // base data differs from the first handler's.
    EXPECT_EQ(again.Bytes(), Bytes({U32(2), fields, U32(1000), U32(2000), F32(0.5f), F32(5.0f), RtsPart(loaded)}));

    // Version 1: the throw times in seconds, no interest times.
    const auto v1 = Bytes({U32(1), Guid(script.GetHandle()), Guid(Handle()), Guid(Handle()), U32(5), U32(6), U32(1500),
                           U32(1), U32(5), F32(1.0f), F32(2.0f), RtsPart(loaded)});
    // In this record the powers follow the throw times directly. Reading interest times here would
    // take the bytes of the powers for them and shift everything after.
    Sackwart old(NewGuid(), CLSID_Sackwart, &dCopy);
    MemoryStorage inOld(v1);
    ASSERT_EQ(old.Serialize(&inOld), 1);
    int minTime = 0, maxTime = 0;
    DWORD lock = 0, loose = 0;
    float maxPower = 0;
    old.GetMinThrowTime(&minTime);
    old.GetMaxThrowTime(&maxTime);
    old.GetLockInterestTime(&lock);
    old.GetLooseInterestTime(&loose);
    old.GetMaxThrowPower(&maxPower);
    // 1 and 5 seconds have become 1000 and 5000 ms.
    EXPECT_EQ(minTime, 1000);
    EXPECT_EQ(maxTime, 5000);
    // Both interest times are missing from the old record and so keep the class defaults.
    EXPECT_EQ(lock, 1000u);
    EXPECT_EQ(loose, 2000u);
    EXPECT_EQ(maxPower, 2.0f);
}

TEST_F(SackwartTest, CorruptRecordsAreRefused)
{
    UseScript(false);
    MemoryStorage out;
    out.Open(nullptr, 0);
    ASSERT_EQ(handler->Serialize(&out), 1);
    FakeDescriptor dCopy;
    Sackwart loaded(NewGuid(), CLSID_Sackwart, &dCopy);
    std::vector<BYTE> bad = out.Bytes();
    // The lowest byte of the version, so 2 becomes 3 and the rest of the record stays valid.
    bad[0] = 3;
    MemoryStorage in(bad);
    EXPECT_EQ(loaded.Serialize(&in), 0);
    EXPECT_EQ(rts.messages, (Log{"0 Sackwart: Unknown version 3 of the stored item handler."}));
    bad = out.Bytes();
    // 4 bytes of version and 20 of the first handle come before it, so it is at offset 24.
    bad[4 + 20] = 7; // the marker of the second handle
    MemoryStorage in2(bad);
    EXPECT_EQ(loaded.Serialize(&in2), 0);
    // Each cut falls inside a value: 3 in the version, 40 in the second handle (24 to 44), 70 in
    // the identify group (68 to 72) and 90 in the loose interest time (88 to 92). Every read has
    // to be checked, because the missing bytes may begin anywhere.
    for (std::size_t cut : {std::size_t(3), std::size_t(40), std::size_t(70), std::size_t(90)})
    {
        MemoryStorage inCut(std::vector<BYTE>(out.Bytes().begin(), out.Bytes().begin() + static_cast<long>(cut)));
        EXPECT_EQ(loaded.Serialize(&inCut), 0) << cut;
    }
}

TEST_F(SackwartTest, TableTemplatesFactoryAndCopy)
{
    const char* names[] = {
        "Batch",        "ItemSlotGroup", "ItemIdentifyGroup", "IdentifyTime", "LockInterestTime", "LooseInterestTime",
        "TooFarDialog", "CantUseDialog", "MinThrowTime",      "MaxThrowTime", "MinThrowPower",    "MaxThrowPower"};
    const DATATYPEID types[] = {DT_SCO, DT_DWORD, DT_DWORD, DT_DWORD, DT_DWORD, DT_DWORD,
                                DT_SCO, DT_SCO,   DT_INT,   DT_INT,   DT_FLOAT, DT_FLOAT};
    for (DWORD i = 0; i < 12; ++i)
    {
        Attribute row{};
        ASSERT_TRUE(handler->GetAttributeInfo(i, &row, nullptr, false));
        EXPECT_STREQ(row.name, names[i]);
        EXPECT_EQ(row.type, types[i]);
        // Set for the first eight rows, up to the dialogs, and clear for the four throw values.
        EXPECT_EQ(row.flag1, i < 8);
        EXPECT_TRUE(row.convert);
    }
    // The templates are numbered from 0, so the fifth and last is at index 4, and 5 is just past
    // the end.
    EXPECT_STREQ(handler->GetDefaultScriptName(4, nullptr), "function OnLooseInterest");
    EXPECT_STREQ(handler->GetDefaultScriptName(5, nullptr), "");
    // The umlaut is stored as the single byte E4; the search would fail if the template text were
    // saved as UTF-8, where it takes two bytes.
    EXPECT_NE(std::string(handler->GetDefaultScriptCode(4, nullptr)).find("verl\xE4sst und l\xE4nger"),
              std::string::npos);
    // With a start of 0, rfind looks at the beginning alone, so this checks that the code opens
    // with this signature.
    EXPECT_EQ(
        std::string(handler->GetDefaultScriptCode(0, nullptr)).rfind("function bool OnSlotAction(SCO RightHand,", 0),
        0u);

    SackwartFactory factory;
    EXPECT_STREQ(factory.GetClassName(), "Sackwart");
    EXPECT_STREQ(factory.GetSCOGroup(0), "Outdated");
    EXPECT_EQ(factory.GetSCOVersion().GetVersion(), 2);

    FakeDescriptor dCopy;
    Sackwart copy(NewGuid(), CLSID_Sackwart, &dCopy);
    // OnCopyObject receives a handle, so the copy has to be placed in the runtime before it can be
    // found.
    rts.Place(&copy, &dCopy, "copy", Handle());
    float power = 9.0f;
    handler->SetMaxThrowPower(&power);
    Handle target = copy.GetHandle();
    EXPECT_TRUE(handler->OnCopyObject(target));
    float copied = 0;
    copy.GetMaxThrowPower(&copied);
    // The changed value must arrive, not the default of 5.0 that the copy was built with.
    EXPECT_EQ(copied, 9.0f);
    tagSCO dialog{};
    copy.GetCantUseDialog(&dialog);
    // The copied dialog refers to the same object as the original's; the dialog itself is not
    // duplicated.
    EXPECT_EQ(Handle(dialog), cantUse.GetHandle());
}
} // namespace
