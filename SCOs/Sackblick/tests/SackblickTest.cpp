// The free-look item handler against the object model's fakes: the inventory over its rotated
// child list, the two slot widgets, the hooks its GUI messages call, and its stored record.
#include "Sackblick.h"
#include "InventoryTestObjects.h"

#include "MemoryStorage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Log = std::vector<std::string>;

tagSCO SCO(RtsObject& o)
{
    return o.GetHandle().ToSCO();
}

// The braces zero the fields not set here. extra carries the throw power as raw float bits, see
// FloatBits.
tagGUIMsg Msg(DWORD bits, const Handle& object = Handle(), DWORD extra = 0)
{
    tagGUIMsg m{};
    m.bits = bits;
    m.object = object.ToSCO();
    m.extra = extra;
    return m;
}

// Copies the bit pattern instead of converting the number: 0.5 becomes 0x3F000000, where a cast to
// DWORD would give 0.
DWORD FloatBits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, sizeof(d));
    return d;
}

// Each test gets a handler named bag inside a GUI, four items and a player lying in the world, and
// a script that at first just records its hooks. Start attaches the script and loads the handler,
// Fill puts items in, and Send plays the GUI's messages. The tests then compare the hooks logged,
// the order of the list and the bitmaps of the slots.
class SackblickTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rts.SetAsRuntime();
        // The GUI and the world come before what lies in them, since Place enters a child only in
        // the list of a parent it already knows.
        rts.Place(&gui, &dGui, "gloGUI", Handle());
        rts.Place(&world, &dWorld, "world", Handle());
        bag = std::make_unique<Sackblick>(NewGuid(), CLSID_Sackblick, &dBag);
        rts.Place(bag.get(), &dBag, "bag", gui.GetHandle());
        for (TestItem* item : {&a, &b, &c, &d})
        {
            static const char* names[] = {"A", "B", "C", "D"};
            const int i = static_cast<int>(item - &a);
            item->slotBitmap = std::string("slot") + names[i] + ".bmp";
            rts.Place(item, &dItems[i], names[i], world.GetHandle());
        }
        rts.Place(&player, &dPlayer, "player", world.GetHandle());
        rts.Place(&script, &dScript, "script", Handle());
        script.nameOf = [this](const _GUID& g) { return rts.NameOf(g); };
        // The groups 1001 and 1002 are the ones the handler looks for unless it is told otherwise,
        // so these two widgets become its slots.
        selectedSlot = gui.Add("SelectedSlot", 1001);
        preparedSlot = gui.Add("PreparedSlot", 1002);
        gui.Add("Other", 7);
    }

    // Runs while the GUI, the runtime and the descriptors still exist.
    void TearDown() override { bag->OnBeforeDelete(); }

    // The script does what the inventory callbacks of the script function library do.
    void ScriptActsLikeTheLibrary()
    {
        // By itself HookScript changes nothing, and the handler's requests have no effect. This
        // reaction completes them by calling back into the handler from within the hook.
        script.react = [this](const std::string& hook, std::vector<HookScript::Pushed>& p)
        {
            // Reads a parameter as an object. It mustn't be used on the third parameter of
            // ThrowItem, which is a float.
            auto at = [&](std::size_t i)
            {
                tagSCO s;
                std::memcpy(&s, p[i].data, sizeof(s));
                return s;
            };
            // The Set call carries the change out. ChangeSelectedItem would ask the script again,
            // as the item isn't selected yet, and the hook would call itself without end.
            if (hook == "ChangeSelectedItem")
                bag->SetSelectedItem(at(0));
            else if (hook == "ChangePreparedItem")
                bag->SetPreparedItem(at(0));
            else if (hook == "TakeItem")
            {
                // The item goes in first, because ChangeSelectedItem refuses an item that isn't in
                // the list.
                bag->PutItemIntoInventory(at(0));
                bag->ChangeSelectedItem(at(0));
            }
            else if (hook == "DropItem" || hook == "ThrowItem")
                bag->RemoveItemFromInventory(at(0));
            else if (hook == "CombineItems" && p.size() == 3)
            {
                // A combination without a result skips this and just uses up its parts.
                if (!Handle(at(2)).IsNull())
                {
                    bag->PutItemIntoInventory(at(2));
                    bag->ChangeSelectedItem(at(2));
                }
                // Either part may be something that isn't carried, such as the player; removing it
                // then changes nothing.
                bag->RemoveItemFromInventory(at(0));
                bag->RemoveItemFromInventory(at(1));
            }
        };
    }

    // Sets the script through the attribute table, as a loader would, and runs AfterLoad. The log
    // is cleared so that tests don't see OnInitialize. A failed assertion leaves this function but
    // not the test that called it.
    void Start()
    {
        tagSCO s = SCO(script);
        Attribute row;
        ASSERT_TRUE(bag->GetAttributeInfo(0, &row, nullptr, false));
        ASSERT_TRUE(row.set(bag.get(), &s));
        bag->AfterLoad();
        script.log.clear();
    }

    // Puts the items in one by one and drops the hooks this causes. With the library's reactions
    // the first item ends up selected; with the idle script nothing does, so such tests select an
    // item themselves.
    void Fill(std::initializer_list<TestItem*> items)
    {
        for (TestItem* item : items)
            ASSERT_TRUE(bag->PutItemIntoInventory(SCO(*item)));
        script.log.clear();
    }

    // The names from head to tail in one string, such as "BCA". GetNext moves pos on and leaves it
    // null after the last item.
    std::string List()
    {
        std::string text;
        SCOPOSITION pos = bag->GetHeadPosition();
        while (pos)
            text += rts.NameOf(bag->GetNext(pos).Get());
        return text;
    }
    std::string Selected() { return rts.NameOf(bag->GetSelectedItem()); }
    std::string Prepared() { return rts.NameOf(bag->GetPreparedItem()); }

    void Send(tagGUIMsg m) { bag->OnGuiMsg(&m); }

    // Members are destroyed in reverse order, so the runtime and the descriptors declared first
    // outlive the objects that point at them.
    InventoryRts rts;
    FakeDescriptor dGui, dWorld, dBag, dItems[4], dPlayer, dScript;
    TestGUI gui{&dGui};
    PlainObject world{&dWorld};
    std::unique_ptr<Sackblick> bag;
    TestItem a{&dItems[0]}, b{&dItems[1]}, c{&dItems[2]}, d{&dItems[3]};
    PlainObject player{&dPlayer};
    HookScript script{&dScript};
    // Borrowed from gui, which owns its widgets.
    TestWidget* selectedSlot = nullptr;
    TestWidget* preparedSlot = nullptr;
};

TEST_F(SackblickTest, LoadingRegistersForTheItemMessagesAndInitialisesTheScript)
{
    tagSCO s = SCO(script);
    // The script has to be known before AfterLoad, which runs its OnInitialize.
    bag->SetScript(&s);
    bag->AfterLoad();
    EXPECT_EQ(gui.registrations, (Log{"0x3F800/0"}));
    EXPECT_EQ(script.log, (Log{"OnInitialize()"}));
    ASSERT_EQ(script.callers.size(), 1u);
    // The handler names itself as the caller of its hooks.
    EXPECT_EQ(script.callers[0], bag->GetHandle());
    EXPECT_EQ(selectedSlot->bitmap, "<none>");
    EXPECT_EQ(preparedSlot->bitmap, "<none>");
    EXPECT_TRUE(rts.messages.empty());
}

TEST_F(SackblickTest, PuttingItemsSelectsTheFirstAndAppendsTheRest)
{
    ScriptActsLikeTheLibrary();
    Start();
    EXPECT_TRUE(bag->PutItemIntoInventory(SCO(a)));
    // The first item in an empty inventory is put forward for selection at once.
    EXPECT_EQ(script.log, (Log{"ChangeSelectedItem(A)"}));
    EXPECT_EQ(Selected(), "A");
    EXPECT_EQ(selectedSlot->bitmap, "slotA.bmp");
    // Places other than the origin, so that the reset on putting an item in shows up.
    a.GetPos()->m_Translation = _Point3<float>(1, 2, 3);
    b.GetPos()->m_Translation = _Point3<float>(4, 5, 6);
    EXPECT_TRUE(bag->PutItemIntoInventory(SCO(b)));
    EXPECT_EQ(List(), "AB");
    EXPECT_EQ(Selected(), "A");
    // The second item is appended behind the selected one without asking the script, so the log
    // still holds the one entry.
    EXPECT_EQ(script.log.size(), 1u);
    // Taken out of the world: its parent is the handler, its place the identity.
    EXPECT_EQ(b.GetParent(), bag->GetHandle());
    // The world started with four items and the player; two items have left it.
    EXPECT_EQ(dWorld.GetChildCount(), 3);
    EXPECT_EQ(b.GetPos()->m_Translation.x, 0.0f);
    // The player has no item interface and is refused.
    EXPECT_FALSE(bag->PutItemIntoInventory(SCO(player)));
    EXPECT_TRUE(bag->IsItemInInventory(SCO(a)));
    EXPECT_FALSE(bag->IsItemInInventory(SCO(c)));
    EXPECT_FALSE(bag->IsItemInInventory(tagSCO{}));
}

TEST_F(SackblickTest, NextAndPreviousRotateTheListThroughTheScript)
{
    struct Case
    {
        DWORD bits;
        const char* hook;
        const char* list;
    };
    // The rows build on one another: each starts from the list the row before left. Next moves the
    // head to the tail, ABC to BCA, and previous brings the tail to the front, ABC to CAB, which
    // is also how the last row wraps round.
    const Case cases[] = {
        {eGUIMSG_NEXTITEM, "ChangeSelectedItem(B)", "BCA"}, {eGUIMSG_NEXTITEM, "ChangeSelectedItem(C)", "CAB"},
        {eGUIMSG_PREVITEM, "ChangeSelectedItem(B)", "BCA"}, {eGUIMSG_PREVITEM, "ChangeSelectedItem(A)", "ABC"},
        {eGUIMSG_PREVITEM, "ChangeSelectedItem(C)", "CAB"},
    };
    ScriptActsLikeTheLibrary();
    Start();
    Fill({&a, &b, &c});
    ASSERT_EQ(List(), "ABC");
    for (const Case& k : cases)
    {
        script.log.clear();
        Send(Msg(k.bits));
        EXPECT_EQ(script.log, (Log{k.hook})) << k.list;
        EXPECT_EQ(List(), k.list);
        // The selected item is the head of the list, so turning the list is what changes the
        // selection.
        EXPECT_EQ(Selected(), std::string(1, k.list[0]));
        EXPECT_EQ(selectedSlot->bitmap, std::string("slot") + k.list[0] + ".bmp");
    }
}

TEST_F(SackblickTest, WithOneItemOrNoneNextAndPreviousDoNothing)
{
    ScriptActsLikeTheLibrary();
    Start();
    Send(Msg(eGUIMSG_NEXTITEM));
    Fill({&a});
    // With one item, both neighbours are the item itself, so there is no change to ask the script
    // for.
    Send(Msg(eGUIMSG_NEXTITEM));
    Send(Msg(eGUIMSG_PREVITEM));
    EXPECT_TRUE(script.log.empty());
}

TEST_F(SackblickTest, PreparingTakesTheItemOutAndCancellingPutsItBackSelected)
{
    ScriptActsLikeTheLibrary();
    Start();
    Fill({&a, &b, &c});
    // Selecting turns the list until the item is at its head, ABC to BCA, and calls no hook.
    bag->SetSelectedItem(SCO(b));
    ASSERT_EQ(List(), "BCA");
    Send(Msg(eGUIMSG_PREPARE));
    EXPECT_EQ(script.log, (Log{"ChangePreparedItem(B)"}));
    EXPECT_EQ(List(), "CA");
    EXPECT_EQ(Prepared(), "B");
    EXPECT_EQ(preparedSlot->bitmap, "slotB.bmp");
    // C moved up to the head when B left, and so is selected without a ChangeSelectedItem.
    EXPECT_EQ(Selected(), "C");
    EXPECT_FALSE(bag->IsItemInInventory(SCO(b)));

    script.log.clear();
    Send(Msg(eGUIMSG_CANCEL));
    EXPECT_EQ(script.log, (Log{"ChangePreparedItem(null)"}));
    // The item returns at the head rather than to its old place in the order, which makes it the
    // selected one again.
    EXPECT_EQ(List(), "BCA");
    EXPECT_EQ(Selected(), "B");
    EXPECT_EQ(Prepared(), "null");
    EXPECT_EQ(preparedSlot->bitmap, "<none>");

    // Nothing prepared: cancel asks nothing.
    script.log.clear();
    Send(Msg(eGUIMSG_CANCEL));
    EXPECT_TRUE(script.log.empty());
}

TEST_F(SackblickTest, PreparingWithAnItemPreparedCombinesOrReportsTheRefusal)
{
    ScriptActsLikeTheLibrary();
    Start();
    Fill({&a, &b, &c});
    // Leaves BC with B selected, so the next prepare message meets a prepared item and tries to
    // combine the two.
    bag->SetPreparedItem(SCO(a));
    ASSERT_EQ(List(), "BC");
    b.combines = false;
    Send(Msg(eGUIMSG_PREPARE));
    // The selected item is asked and named first, the prepared one second. Nothing is moved on a
    // refusal.
    EXPECT_EQ(script.log, (Log{"OnCombineItemsFailed(B, A)"}));

    script.log.clear();
    b.combines = true;
    b.combineResult = d.GetHandle();
    Send(Msg(eGUIMSG_PREPARE));
    // The script puts the result in, selects it and removes the two combined items.
    // Removing the prepared A puts it back at the head for a moment, so D is asked for again.
    EXPECT_EQ(script.log, (Log{"CombineItems(B, A, D)", "ChangeSelectedItem(D)", "ChangeSelectedItem(D)"}));
    // BC becomes BCD with the result, DBC once D is selected and DC without B. A then passes
    // through the head and out again, which leaves DC.
    EXPECT_EQ(List(), "DC");
    EXPECT_EQ(Selected(), "D");
    EXPECT_EQ(Prepared(), "null");
}

TEST_F(SackblickTest, UseTakesItemsAndCombinesTheSelectedItemWithOtherObjects)
{
    ScriptActsLikeTheLibrary();
    Start();
    Fill({&a});
    c.takes = false;
    Send(Msg(eGUIMSG_USE, c.GetHandle()));
    // An item that refuses in OnTake never reaches the inventory; the script is just told.
    EXPECT_EQ(script.log, (Log{"OnTakeItemFailed(C)"}));
    EXPECT_EQ(List(), "A");

    script.log.clear();
    Send(Msg(eGUIMSG_USE, b.GetHandle()));
    EXPECT_EQ(script.log, (Log{"TakeItem(B)", "ChangeSelectedItem(B)"}));
    // B was appended, giving AB, and then selected, which turned the list to BA.
    EXPECT_EQ(List(), "BA");

    script.log.clear();
    b.combineResult = d.GetHandle();
    Send(Msg(eGUIMSG_USE, player.GetHandle()));
    // The player isn't an item that can be taken, so the selected B is combined with it instead.
    EXPECT_EQ(script.log, (Log{"CombineItems(B, player, D)", "ChangeSelectedItem(D)"}));

    script.log.clear();
    // D is selected now. Its refusal to combine with a used object stays silent, unlike the
    // refusal of a prepared item, which has a hook of its own.
    d.combines = false;
    Send(Msg(eGUIMSG_USE, player.GetHandle()));
    Send(Msg(eGUIMSG_USE, Handle()));
    EXPECT_TRUE(script.log.empty());
}

TEST_F(SackblickTest, ThrowAndDropTurnThePowerIntoTheScriptsCall)
{
    struct Case
    {
        DWORD bits;
        float power;
        bool drops;
        const char* hook;
    };
    // A throw of 0.5 with the default MaxThrowVelocityPerKg of 10 reaches the script as 5. A power
    // of zero or below turns the throw into a drop, and a drop message ignores the power it
    // carries. A refusing item gives the same hook for both messages.
    const Case cases[] = {
        {eGUIMSG_THROW, 0.5f, true, "ThrowItem(A, player, 5)"}, {eGUIMSG_THROW, 0.0f, true, "DropItem(A, player)"},
        {eGUIMSG_THROW, -1.0f, true, "DropItem(A, player)"},    {eGUIMSG_DROP, 0.7f, true, "DropItem(A, player)"},
        {eGUIMSG_THROW, 0.5f, false, "OnDropItemFailed(A)"},    {eGUIMSG_DROP, 0.0f, false, "OnDropItemFailed(A)"},
    };
    // The library's reactions are left out on purpose: the hooks then remove nothing, and A is
    // still selected for every row.
    Start();
    Fill({&a, &b});
    bag->SetSelectedItem(SCO(a));
    for (const Case& k : cases)
    {
        script.log.clear();
        a.drops = k.drops;
        Send(Msg(k.bits, player.GetHandle(), FloatBits(k.power)));
        EXPECT_EQ(script.log, (Log{k.hook})) << k.power;
    }
}

TEST_F(SackblickTest, ADropWithAnItemPreparedOnlyUnpreparesIt)
{
    ScriptActsLikeTheLibrary();
    Start();
    Fill({&a, &b});
    bag->SetPreparedItem(SCO(b));
    Send(Msg(eGUIMSG_DROP, player.GetHandle()));
    EXPECT_TRUE(script.log.empty());
    EXPECT_EQ(Prepared(), "null");
    // B went back to the head without ChangePreparedItem being asked, and A, although selected
    // before, wasn't dropped.
    EXPECT_EQ(List(), "BA");
}

TEST_F(SackblickTest, ThrowingWithNothingSelectedDoesNothingAndTheLastRemovalEmptiesTheSlot)
{
    ScriptActsLikeTheLibrary();
    Start();
    // Sent while the inventory is still empty; the log is checked before Fill clears it.
    Send(Msg(eGUIMSG_THROW, player.GetHandle(), FloatBits(1.0f)));
    EXPECT_TRUE(script.log.empty());
    Fill({&a});
    ASSERT_EQ(selectedSlot->bitmap, "slotA.bmp");
    Send(Msg(eGUIMSG_DROP, player.GetHandle()));
    // The script's own removal of the last item makes the handler ask for an empty selection,
    // which then clears the slot.
    EXPECT_EQ(script.log, (Log{"DropItem(A, player)", "ChangeSelectedItem(null)"}));
    EXPECT_EQ(List(), "");
    EXPECT_EQ(Selected(), "null");
    EXPECT_EQ(selectedSlot->bitmap, "<none>");
    // The item is already out, so a second removal reports failure.
    EXPECT_FALSE(bag->RemoveItemFromInventory(SCO(a)));
}

TEST_F(SackblickTest, TheChangeOperationsAskTheScriptOnlyForARealChange)
{
    Start();
    Fill({&a, &b});
    // The script does nothing here: the widget still shows what was selected before.
    bag->SetSelectedItem(SCO(a));
    struct Case
    {
        bool prepared;
        tagSCO item;
        bool result;
        const char* hook;
    };
    // Because the idle script carries nothing out, A stays selected and nothing is prepared
    // throughout, and the rows don't affect one another. Asking for the present state succeeds
    // without a hook, an item outside the list fails without one, and a null item counts as a
    // change only where something is set.
    const Case cases[] = {
        {false, SCO(a), true, nullptr},
        {false, SCO(b), true, "ChangeSelectedItem(B)"},
        {false, SCO(c), false, nullptr},
        {false, tagSCO{}, true, "ChangeSelectedItem(null)"},
        {true, SCO(b), true, "ChangePreparedItem(B)"},
        {true, SCO(c), false, nullptr},
        {true, tagSCO{}, true, nullptr},
    };
    for (const Case& k : cases)
    {
        script.log.clear();
        const bool result = k.prepared ? bag->ChangePreparedItem(k.item) : bag->ChangeSelectedItem(k.item);
        EXPECT_EQ(result, k.result) << rts.NameOf(k.item);
        EXPECT_EQ(script.log, k.hook ? Log{k.hook} : Log{}) << rts.NameOf(k.item);
    }
    // With an item prepared, a null item is a change but not an item of the list.
    bag->SetPreparedItem(SCO(b));
    EXPECT_FALSE(bag->ChangePreparedItem(tagSCO{}));
    // B is prepared and therefore out of the list, so it can't be selected. A null item can, as it
    // means no selection.
    EXPECT_FALSE(bag->SetSelectedItem(SCO(b)));
    EXPECT_TRUE(bag->SetSelectedItem(tagSCO{}));
}

TEST_F(SackblickTest, HooksMissingFromTheScriptAreSkippedSilently)
{
    script.allFunctions = false;
    script.functions = {"DropItem"};
    Start();
    Fill({&a, &b});
    bag->SetSelectedItem(SCO(a));
    Send(Msg(eGUIMSG_NEXTITEM));
    Send(Msg(eGUIMSG_FOCUSCHANGED, b.GetHandle()));
    Send(Msg(eGUIMSG_DROP, player.GetHandle()));
    // The missing ChangeSelectedItem also kept the selection on A, since the next item is
    // requested through that hook. The drop therefore still names A.
    EXPECT_EQ(script.log, (Log{"DropItem(A, player)"}));
    EXPECT_TRUE(rts.messages.empty());
}

TEST_F(SackblickTest, FocusChangesGoToTheirHookAndEachMessageDoesOneThing)
{
    Start();
    Fill({&a, &b});
    Send(Msg(eGUIMSG_FOCUSCHANGED, c.GetHandle()));
    EXPECT_EQ(script.log, (Log{"OnFocusChanged(C)"}));
    script.log.clear();
    // Use comes before next item when both bits are set.
    Send(Msg(eGUIMSG_USE | eGUIMSG_NEXTITEM, c.GetHandle()));
    // Had the next item been handled too, ChangeSelectedItem(B) would be in the log as well.
    EXPECT_EQ(script.log, (Log{"TakeItem(C)"}));
}

TEST_F(SackblickTest, ScriptsAndParentsThatAreNotWhatTheyShouldBeAreReported)
{
    tagSCO notAScript = SCO(player);
    // The call succeeds even so: the object is reported, and the handler is left without a script.
    EXPECT_TRUE(bag->SetScript(&notAScript));
    EXPECT_EQ(rts.messages, (Log{"2 Sackblick::SetScript: Object 'player' has no script interface."}));
    tagSCO out;
    bag->GetScript(&out);
    EXPECT_TRUE(Handle(out).IsNull());

    rts.messages.clear();
    FakeDescriptor dLost;
    Sackblick lost(NewGuid(), CLSID_Sackblick, &dLost);
    // The world is no GUI, so AfterLoad finds neither slots nor a place to register its callbacks.
    rts.Place(&lost, &dLost, "lost", world.GetHandle());
    lost.AfterLoad();
    EXPECT_EQ(rts.messages, (Log{"2 Sackblick::AfterLoad: Container 'world' is not a GUI."}));
    // Without a GUI nothing is selected and a put item is still listed.
    EXPECT_TRUE(lost.PutItemIntoInventory(SCO(a)));
    EXPECT_TRUE(Handle(lost.GetSelectedItem()).IsNull());
    EXPECT_TRUE(lost.IsItemInInventory(SCO(a)));
    // Called by hand because TearDown looks after bag alone, and before dLost goes out of scope.
    lost.OnBeforeDelete();

    rts.messages.clear();
    // Start loads the handler again, this time with a GUI that turns the registration down.
    gui.registerResult = false;
    Start();
    EXPECT_EQ(rts.messages, (Log{"2 Sackblick::RegisterGUICallbacks: RegisterCallback for World failed!"}));
}

TEST_F(SackblickTest, AttributeTableAndDefaultScripts)
{
    struct Row
    {
        const char* name;
        DATATYPEID type;
        bool f1, f2, f3;
    };
    // The order matters: attributes are addressed by index, and Start relies on Script being
    // number 0.
    const Row rows[] = {
        {"Script", DT_SCO, true, true, true},
        {"GUISelectedItemSlotGroup", DT_DWORD, false, false, true},
        {"GUIPreparedItemSlotGroup", DT_DWORD, false, false, true},
        {"MaxThrowVelocityPerKg", DT_FLOAT, true, true, true},
        {"SelectedItem", DT_SCO, false, false, true},
        {"PreparedItem", DT_SCO, false, false, true},
    };
    for (DWORD i = 0; i < std::size(rows); ++i)
    {
        Attribute row{};
        char cls[64] = {};
        ASSERT_TRUE(bag->GetAttributeInfo(i, &row, cls, true));
        EXPECT_STREQ(row.name, rows[i].name);
        EXPECT_STREQ(cls, "Sackblick");
        EXPECT_EQ(row.type, rows[i].type);
        EXPECT_EQ(row.count, 1u);
        EXPECT_EQ(row.flag1, rows[i].f1);
        EXPECT_EQ(row.copy, rows[i].f2);
        EXPECT_EQ(row.convert, rows[i].f3);
    }
    Attribute row{};
    // The handler's own six rows end at index 5; with base classes included, the next index goes
    // on into theirs.
    ASSERT_TRUE(bag->GetAttributeInfo(6, &row, nullptr, true));
    EXPECT_STREQ(row.name, "ObjectPos");

    EXPECT_STREQ(bag->GetDefaultScriptName(0, nullptr), "ChangeSelectedItem");
    EXPECT_STREQ(bag->GetDefaultScriptName(10, nullptr), "OnCombineItemsFailed");
    // Numbers 0 to 10 are the single hooks and 11 is all of them in one script. Beyond that the
    // answer is an empty string, not null.
    EXPECT_STREQ(bag->GetDefaultScriptName(11, nullptr), "Complete ItemHandlerScript");
    EXPECT_STREQ(bag->GetDefaultScriptName(12, nullptr), "");
    EXPECT_STREQ(bag->GetDefaultScriptCode(12, nullptr), "");
    std::string all;
    for (int i = 0; i < 11; ++i)
    {
        const std::string code = bag->GetDefaultScriptCode(i, nullptr);
        // Ties the script texts to HookName: a hook renamed in one place but not the other would
        // be looked up in vain.
        EXPECT_NE(code.find(std::string("function void ") + Sackblick::HookName(i) + "("), std::string::npos) << i;
        all += code + "\n\n";
    }
    // Every part is followed by a blank line, the last one included.
    EXPECT_EQ(bag->GetDefaultScriptCode(11, nullptr), all);
    EXPECT_NE(all.find("gIHCBThrowItem(Item, Player, Power)"), std::string::npos);
    EXPECT_NE(all.find("because the itemscript is refusing it."), std::string::npos);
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
    // Lowest byte first, so 77 is written as 4D 00 00 00.
    return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
}
std::vector<BYTE> Guid(const Handle& h)
{
    // A stored handle is the number 1 followed by the 16 bytes of the GUID, 20 bytes in all.
    std::vector<BYTE> out = U32(1);
    const BYTE* p = reinterpret_cast<const BYTE*>(&h.Get());
    out.insert(out.end(), p, p + 16);
    return out;
}
std::vector<BYTE> RtsPart(RtsObject& o)
{
    MemoryStorage s;
    s.Open(nullptr, 0);
    // The qualified name bypasses the virtual call, so this writes the base class's part alone,
    // which ends the handler's record.
    o.RtsObject::Serialize(&s);
    return s.Bytes();
}

TEST_F(SackblickTest, TheRecordIsWrittenByteForByteAndReadBack)
{
    tagSCO s = SCO(script);
    bag->SetScript(&s);
    // These differ from the defaults 1002 and 10 and from each other, so a swapped or forgotten
    // field changes the bytes.
    DWORD groups[2] = {77, 78};
    float power = 2.5f;
    bag->SetGUISelectedItemSlotGroup(&groups[0]);
    bag->SetGUIPreparedItemSlotGroup(&groups[1]);
    bag->SetMaxThrowVelocityPerKg(&power);
    MemoryStorage out;
    out.Open(nullptr, 0);
    ASSERT_EQ(bag->Serialize(&out), 1);
    const std::vector<BYTE> expected =
        Bytes({U32(4), Guid(script.GetHandle()), U32(77), U32(78), U32(FloatBits(2.5f)), RtsPart(*bag)});
    EXPECT_EQ(out.Bytes(), expected);

    FakeDescriptor dCopy;
    Sackblick loaded(bag->GetHandle(), CLSID_Sackblick, &dCopy);
    MemoryStorage in(out.Bytes());
    ASSERT_EQ(loaded.Serialize(&in), 1);
    MemoryStorage again;
    again.Open(nullptr, 0);
    ASSERT_EQ(loaded.Serialize(&again), 1);
    // Writing the loaded copy gives the same bytes only if every field was read into its place.
    EXPECT_EQ(again.Bytes(), expected);
}

TEST_F(SackblickTest, OlderRecordsKeepTheDefaultsOfWhatTheyDoNotHold)
{
    struct Case
    {
        int version;
        std::vector<BYTE> fields;
        DWORD prepared;
        float power;
    };
    // Version 1 ends after the selected group, so 1002 and 10 remain. Versions 2 and 3 hold one
    // more number behind the prepared group, here 0xDEAD, which has to be read past. If it
    // weren't, the 3.0 of version 3 would be missed and the base part read from the wrong offset.
    // Version 4 no longer has that number.
    const Case cases[] = {
        {1, U32(5), 1002, 10.0f},
        {2, Bytes({U32(5), U32(6), U32(0xDEAD)}), 6, 10.0f},
        {3, Bytes({U32(5), U32(6), U32(0xDEAD), U32(FloatBits(3.0f))}), 6, 3.0f},
        {4, Bytes({U32(5), U32(6), U32(FloatBits(4.0f))}), 6, 4.0f},
    };
    for (const Case& k : cases)
    {
        FakeDescriptor dOld;
        Sackblick old(NewGuid(), CLSID_Sackblick, &dOld);
        MemoryStorage in(Bytes({U32(k.version), Guid(script.GetHandle()), k.fields, RtsPart(old)}));
        ASSERT_EQ(old.Serialize(&in), 1) << k.version;
        DWORD selected = 0, prepared = 0;
        float power = 0;
        old.GetGUISelectedItemSlotGroup(&selected);
        old.GetGUIPreparedItemSlotGroup(&prepared);
        old.GetMaxThrowVelocityPerKg(&power);
        EXPECT_EQ(selected, 5u) << k.version;
        EXPECT_EQ(prepared, k.prepared) << k.version;
        EXPECT_EQ(power, k.power) << k.version;
    }
}

TEST_F(SackblickTest, CorruptRecordsAreRefused)
{
    FakeDescriptor dOld;
    Sackblick old(NewGuid(), CLSID_Sackblick, &dOld);
    const std::vector<BYTE> good = Bytes({U32(4), Guid(script.GetHandle()), U32(1), U32(2), U32(0), RtsPart(old)});
    {
        // One above the newest version known. The record is otherwise well formed, so the version
        // alone causes the refusal.
        MemoryStorage in(Bytes({U32(5), Guid(script.GetHandle()), U32(1), U32(2), U32(0), RtsPart(old)}));
        EXPECT_EQ(old.Serialize(&in), 0);
        EXPECT_EQ(rts.messages, (Log{"0 Sackblick::Serialize: Unknown version 5 of the stored item handler."}));
    }
    std::vector<BYTE> badHandle = good;
    // Byte 4 is the first after the version, the low byte of the number in front of the script's
    // GUID; 2 isn't accepted there.
    badHandle[4] = 2;
    MemoryStorage in1(badHandle);
    EXPECT_EQ(old.Serialize(&in1), 0);
    // The version fills bytes 0 to 3, the handle 4 to 23 and the groups 24 to 31. The first four
    // cuts thus fall inside the version, the handle, the selected group and the prepared group;
    // the last takes five bytes off the end.
    for (std::size_t cut : {std::size_t(2), std::size_t(10), std::size_t(26), std::size_t(30), good.size() - 5})
    {
        MemoryStorage in(std::vector<BYTE>(good.begin(), good.begin() + static_cast<long>(cut)));
        EXPECT_EQ(old.Serialize(&in), 0) << cut;
    }
}

TEST_F(SackblickTest, SavingKeepsAPreparedItemInTheStoredList)
{
    ScriptActsLikeTheLibrary();
    Start();
    Fill({&a, &b, &c});
    bag->SetPreparedItem(SCO(a));
    ASSERT_EQ(List(), "BC");
    bag->BeforeSave();
    // A prepared item is outside the list, so it would be missing from what is saved. BeforeSave
    // puts it back at the head for that time.
    EXPECT_EQ(List(), "ABC");
    bag->AfterSave();
    // AfterSave takes it out again, so play goes on with A prepared and B selected as before.
    EXPECT_EQ(List(), "BC");
    EXPECT_EQ(Prepared(), "A");
    EXPECT_EQ(Selected(), "B");
}

TEST_F(SackblickTest, CopyingCarriesTheAttributes)
{
    Start();
    float power = 7.0f;
    bag->SetMaxThrowVelocityPerKg(&power);
    FakeDescriptor dCopy;
    Sackblick copy(NewGuid(), CLSID_Sackblick, &dCopy);
    // The copy is placed first because OnCopyObject gets a handle and has to find the object
    // behind it.
    rts.Place(&copy, &dCopy, "copy", gui.GetHandle());
    Handle target = copy.GetHandle();
    EXPECT_TRUE(bag->OnCopyObject(target));
    tagSCO s{};
    copy.GetScript(&s);
    EXPECT_EQ(Handle(s), script.GetHandle());
    float copied = 0;
    copy.GetMaxThrowVelocityPerKg(&copied);
    // 7 rather than the default 10, which the copy would show without any copying.
    EXPECT_EQ(copied, 7.0f);
    copy.OnBeforeDelete();
}

TEST_F(SackblickTest, TheFactoryNamesTheClass)
{
    SackblickFactory factory;
    EXPECT_STREQ(factory.GetClassName(), "Sackblick");
    // The same number that opens the handler's stored record; the factory's own record, checked
    // below, consists of it alone.
    EXPECT_EQ(factory.GetSCOVersion().GetVersion(), 4);
    EXPECT_STREQ(factory.GetSCOGroup(0), "Special");
    // Null marks the end of the groups.
    EXPECT_EQ(factory.GetSCOGroup(1), nullptr);
    const _GUID expected = {0xD9C03E60, 0x0405, 0x11D5, {0x85, 0x60, 0x00, 0x90, 0x27, 0x5A, 0x31, 0x92}};
    EXPECT_TRUE(factory.GetClassGUID() == expected);
    MemoryStorage out;
    out.Open(nullptr, 0);
    EXPECT_EQ(factory.Serialize(&out), 1);
    EXPECT_EQ(out.Bytes(), U32(4));
}
} // namespace
