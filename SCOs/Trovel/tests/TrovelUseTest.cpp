// Using an item, as a table of cases: each mode with the item script's answer and command, the
// user, the target and what follows on the hands, the containers, the level, the new item, the
// editor and the messages; and the protocol of the item script's calls.
#include "TrovelTestObjects.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

using namespace trovel_test;

namespace
{
using Lines = std::vector<std::string>;

// How the item script is set up for a case: none, or one that has the named function and
// answers with `answer` (or with an int where `intAnswer` is set), the command and the new item.
struct ScriptSetup
{
    // False leaves the item without any item script, since the test then skips SetItemScript. The
    // script object itself still exists, and its call list must stay empty.
    bool present = true;
    // Null leaves the script double's own function list as it is. The take cases put OnTakeItem
    // here, because that function is asked only where the script has it.
    const char* function = nullptr; // a function it has besides the three item functions
    // The yes or no the script function returns. A false answer ends the use with false and leaves
    // hands and containers alone, whatever command came with it.
    bool answer = true;
    // The command the script hands back: in the cases below 1 drops the item, 2 gives it to the
    // target, 3 inserts a new item and 4 replaces the used one. A mode accepts some of these and
    // reports the others, so command 3 is an error for giving but normal for combining.
    std::int32_t command = 0;
    // The name of the new item the script hands back, with "-" for a null handle.
    const char* made = "-";
    // Makes the script report DT_INT instead of DT_BOOL as its return type, which the item must
    // refuse as a failed call.
    bool intAnswer = false;
    // With 2 the item complains about the array size but still goes on with the answer, unlike the
    // wrong type above.
    int returnCount = 1;
    // Makes the run itself fail. The call is still recorded, so the row expects the call line
    // together with a false result.
    bool failRun = false;
};

// One row of the table, filled by position. The fields after the message have defaults, so a row
// can stop early, but a row that sets a late one must spell out those before it: takeFails needs
// both key fields and the two other flags written first.
struct UseCase
{
    // Names the test as well as describing it, so two rows may not differ in punctuation alone.
    const char* what;
    // An int rather than the enum, so that rows can pass values outside the supported modes, such
    // as 4 and -1.
    int mode;
    // User and target are object names, with "-" for a null handle. "Hall" and "Door" stand for
    // objects that exist but lack the character or item interface.
    const char* user;
    const char* target;
    ScriptSetup script;
    bool result;
    // A line holds the function, the caller after "by", the arguments and the command as it was
    // passed in. "GiveItemToTarget by Key Alice cmd0" thus also proves that the command enters the
    // call as 0, even where the script sets it to 2.
    Lines calls;         // what the item script was asked
    // "hand Key" puts the key into the hand, "hand -" empties it, and "take Lamp into hand" is the
    // character's own taking of a new item.
    Lines hands;         // what was done to Bob's hands
    Lines runtime;       // moves and deactivations, in order
    // "?" and "-" differ: "?" means the call never wrote to the pointer, "-" means it wrote a null
    // handle, as when the script makes nothing.
    const char* newItem; // what the out pointer received ("?" untouched)
    // The leading digit is the message level, so "2 Trovel::UseWith" and "1 Trovel::UseWith" are
    // different expectations.
    const char* message; // a message that must be among the messages, or null for none at level 1 or 2
    // Where the key must be afterwards. It starts in Hall, so "Hall" states that it did not move,
    // and null leaves the parent unchecked.
    const char* keyParent = nullptr;
    // The key's level afterwards, with "-" for none. It is kept apart from the parent because they
    // can disagree: when the move into Bob is refused, the key stays under Hall but has already
    // lost its level.
    const char* keyLevel = nullptr;
    // Puts a sword into Bob's right hand beforehand, which must make taking fail without any
    // change.
    bool handFull = false;
    // Makes the runtime refuse moves into Bob. Taking reports this and still succeeds, while a new
    // item from a slot combination that cannot move makes the use fail.
    bool refuseMoveIntoBob = false;
    // Makes Bob refuse the new item when an object combination replaces the used one. By then the
    // hand has been emptied and the out pointer written, and the row expects both to stay so.
    bool takeFails = false;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const UseCase& c, std::ostream* os)
{
    *os << c.what;
}

// Joins the parameter of the current case with the item fixture, which supplies the runtime double
// and the makers of the test objects.
class TrovelUseTest : public ::testing::TestWithParam<UseCase>, public ItemFixture
{
protected:
    // The object of the name the cases give ("-" for none).
    void GetObjectByName(Handle& out, const char* name)
    {
        // Cleared first, so that "-" yields a null handle whatever the caller passed in.
        out = Handle();
        if (std::string(name) != "-")
            rts.GetObjectByName(&out, name);
    }
};

// Turns the level handle into a name, so that a failure shows "Hall" rather than an identifier.
std::string LevelName(TRts& rts, Trovel& t)
{
    return rts.Name(t.GetLevel());
}

// One case a few lines: the table reads as a table.
// clang-format off
const UseCase kCases[] = {
    // Taking into the right hand.
    {"take without an item script", eUM_RIGHTHAND, "Bob", "-", {.present = false}, true, {}, {"hand Key"},
     {"move Key to Bob", "deactivate Key"}, "?", nullptr, "Bob", "-"},
    {"take asks the script's OnTakeItem", eUM_RIGHTHAND, "Bob", "-", {.function = "OnTakeItem"}, true,
     {"OnTakeItem by Key"}, {"hand Key"}, {"move Key to Bob", "deactivate Key"}, "?", nullptr, "Bob", "-"},
    {"take refused by OnTakeItem", eUM_RIGHTHAND, "Bob", "-", {.function = "OnTakeItem", .answer = false}, false,
     {"OnTakeItem by Key"}, {}, {}, "?", nullptr, "Hall", "Hall"},
    {"take with a full hand", eUM_RIGHTHAND, "Bob", "-", {.present = false}, false, {}, {}, {}, "?", nullptr, "Hall",
     "Hall", true},
    {"take by a user who is no character", eUM_RIGHTHAND, "Hall", "-", {.present = false}, false, {}, {}, {}, "?",
     "2 Trovel::UseWith: Key - eUM_RIGHTHAND: Character2-Interface failure", "Hall", "Hall"},
    {"take whose move is refused goes on", eUM_RIGHTHAND, "Bob", "-", {.present = false}, true, {}, {"hand Key"},
     {"deactivate Key"}, "?", "2 Trovel::UseWith: Key - eUM_RIGHTHAND: Couldn't move the item into the Character2-Container",
     "Hall", "-", false, true},
    {"no user", eUM_RIGHTHAND, "-", "-", {}, false, {}, {}, {}, "?",
     "2 Trovel::UseWith: Key - Handle from Figurant is NULL, check the Character2-Attribute in Heldor"},
    {"mode 4", 4, "Bob", "Alice", {}, false, {}, {}, {}, "?", "1 Trovel::UseWith: Key - Flag not supported"},
    {"mode -1", -1, "Bob", "Alice", {}, false, {}, {}, {}, "?", "1 Trovel::UseWith: Key - Flag not supported"},

    // Giving.
    {"give without an item script", eUM_GIVE, "Bob", "Alice", {.present = false}, false, {}, {}, {}, "?",
     "2 Trovel::UseWith: Key - eUM_GIVE: Script-Interface failure or ItemScript is NULL"},
    {"give refused by the script", eUM_GIVE, "Bob", "Alice", {.answer = false, .command = 2}, false,
     {"GiveItemToTarget by Key Alice cmd0"}, {}, {}, "?", nullptr, "Hall", "Hall"},
    {"give answered with nothing to do", eUM_GIVE, "Bob", "Alice", {.command = 0}, true,
     {"GiveItemToTarget by Key Alice cmd0"}, {}, {}, "?", nullptr, "Hall", "Hall"},
    {"give to the target", eUM_GIVE, "Bob", "Alice", {.command = 2}, true, {"GiveItemToTarget by Key Alice cmd0"},
     {"hand -"}, {"move Key to Alice"}, "?", nullptr, "Alice"},
    {"give to a target that is no character", eUM_GIVE, "Bob", "Hall", {.command = 2}, false,
     {"GiveItemToTarget by Key Hall cmd0"}, {"hand -"}, {}, "?",
     "2 Trovel::UseWith: Key - eUM_GIVE, eIB_GIVE_ITEM_TO_TARGET: Character2-Interface from Target failure", "Hall"},
    {"give to no target", eUM_GIVE, "Bob", "-", {.command = 2}, false, {"GiveItemToTarget by Key - cmd0"},
     {"hand -"}, {}, "?",
     "2 Trovel::UseWith: Key - eUM_GIVE, eIB_GIVE_ITEM_TO_TARGET: Character2-Interface from Target failure", "Hall"},
    {"give answered with dropping", eUM_GIVE, "Bob", "Alice", {.command = 1}, true,
     {"GiveItemToTarget by Key Alice cmd0"}, {"hand -"}, {}, "?", nullptr, "Hall", "Hall"},
    {"give answered with a new item", eUM_GIVE, "Bob", "Alice", {.command = 3}, true,
     {"GiveItemToTarget by Key Alice cmd0"}, {}, {}, "?",
     "1 Trovel::UseWith: Key - eUM_GIVE: wrong Item-Commando for this case"},
    {"give answered with an unknown command", eUM_GIVE, "Bob", "Alice", {.command = 9}, true,
     {"GiveItemToTarget by Key Alice cmd0"}, {}, {}, "?",
     "2 Trovel::UseWith: Key - eUM_GIVE: unknown Item-Commando, check your Script"},
    {"give answered with an int", eUM_GIVE, "Bob", "Alice", {.command = 2, .intAnswer = true}, false,
     {"GiveItemToTarget by Key Alice cmd0"}, {}, {}, "?",
     "2 Trovel::scoFunction_GiveItemToTarget: Key - Error in StackPopParameter, return value from "
     "'GiveItemToTarget'-function is not from type bool"},
    {"give answered with two values goes on", eUM_GIVE, "Bob", "Alice", {.command = 2, .returnCount = 2}, true,
     {"GiveItemToTarget by Key Alice cmd0"}, {"hand -"}, {"move Key to Alice"}, "?",
     "1 Trovel::scoFunction_GiveItemToTarget: Key - Error in StackPopParameter, wrong array-size by the "
     "return-value from 'GiveItemToTarget'-function",
     "Alice"},

    // Combining with a level object.
    {"combine with an object, no item script", eUM_COMBINE_OBJECT, "Bob", "Door", {.present = false}, false, {}, {},
     {}, "?", "2 Trovel::UseWith: Key - UM_COMBINE_OBJECT: Script-Interface failure or ItemScript=NULL"},
    {"combine with an object making a new item", eUM_COMBINE_OBJECT, "Bob", "Door", {.command = 3, .made = "Lamp"},
     true, {"CombineWithObject by Key Door - cmd0"}, {}, {"move Lamp to Bob"}, "Lamp", nullptr, "Hall", "Hall"},
    {"combine with an object making nothing", eUM_COMBINE_OBJECT, "Bob", "Door", {.command = 3}, true,
     {"CombineWithObject by Key Door - cmd0"}, {}, {}, "-", nullptr, "Hall"},
    {"combine with an object replacing the item", eUM_COMBINE_OBJECT, "Bob", "Door", {.command = 4, .made = "Lamp"},
     true, {"CombineWithObject by Key Door - cmd0"}, {"hand -", "take Lamp into hand"}, {}, "Lamp", nullptr, "Hall",
     "Hall"},
    {"combine with an object whose new item the user does not take", eUM_COMBINE_OBJECT, "Bob", "Door",
     {.command = 4, .made = "Lamp"}, false, {"CombineWithObject by Key Door - cmd0"}, {"hand -", "take Lamp into hand"},
     {}, "Lamp",
     "2 Trovel::UseWith: Key - UM_COMBINE_OBJECT, eIB_REPLACE_WITH_NEW_ITEM: Couldn't insert new Item into the "
     "Inventory from Character",
     "Hall", "Hall", false, false, true},
    {"combine with no object making a new item", eUM_COMBINE_OBJECT, "Bob", "-", {.command = 3, .made = "Lamp"},
     true, {"CombineWithObject by Key - - cmd0"}, {}, {"move Lamp to Bob"}, "Lamp", nullptr, "Hall", "Hall"},
    {"combine with an object answered with giving", eUM_COMBINE_OBJECT, "Bob", "Door", {.command = 2}, true,
     {"CombineWithObject by Key Door - cmd0"}, {}, {}, "?",
     "1 Trovel::UseWith: Key - UM_COMBINE_OBJECT: unsupported Item-Commando for this case"},
    {"combine with an object answered with an unknown command", eUM_COMBINE_OBJECT, "Bob", "Door", {.command = -3},
     true, {"CombineWithObject by Key Door - cmd0"}, {}, {}, "?",
     "1 Trovel::UseWith: Key - UM_COMBINE_OBJECT: unknown Item-Commando"},
    {"combine with an object whose function fails", eUM_COMBINE_OBJECT, "Bob", "Door",
     {.command = 3, .made = "Lamp", .failRun = true}, false, {"CombineWithObject by Key Door - cmd0"}, {}, {}, "?",
     "2 Trovel::scoFunction_CombineWithObject: Key - Error calling Script-Function 'CombineWithObject'"},

    // Combining with an inventory item.
    {"combine with a slot that holds no item", eUM_COMBINE_SLOT, "Bob", "Door", {.command = 3}, false, {}, {}, {}, "?",
     "2 Trovel::UseWith: Key - eUM_COMBINE_SLOT: Item-Interface failure"},
    {"combine with a slot, no item script", eUM_COMBINE_SLOT, "Bob", "Rope", {.present = false}, false, {}, {}, {},
     "?", "2 Trovel::UseWith: Key - eUM_COMBINE_SLOT: Script-Interface failure from ItemScript"},
    {"combine with a slot making a new item", eUM_COMBINE_SLOT, "Bob", "Rope", {.command = 3, .made = "Lamp"}, true,
     {"CombineWithSlot by Key Rope - cmd0"}, {}, {"move Lamp to Bob"}, "Lamp", nullptr, "Hall", "Hall"},
    {"combine with a slot whose new item cannot move", eUM_COMBINE_SLOT, "Bob", "Rope", {.command = 3, .made = "Lamp"},
     false, {"CombineWithSlot by Key Rope - cmd0"}, {}, {}, "Lamp",
     "2 Trovel::UseWith: Key - eUM_COMBINE_SLOT, eIB_INSERT_NEW_ITEM: Couldn't move the item into the "
     "Character2-Container",
     "Hall", "Hall", false, true},
    {"combine with a slot replacing the item", eUM_COMBINE_SLOT, "Bob", "Rope", {.command = 4, .made = "Lamp"}, true,
     {"CombineWithSlot by Key Rope - cmd0"}, {"hand -"}, {"move Lamp to Bob"}, "Lamp", nullptr, "Hall", "Hall"},
    {"combine with a slot answered with nothing to do", eUM_COMBINE_SLOT, "Bob", "Rope", {.command = 0}, true,
     {"CombineWithSlot by Key Rope - cmd0"}, {}, {}, "?",
     "1 Trovel::UseWith: Key - eUM_COMBINE_SLOT: unsupported Item-Commando for this case"},
    {"combine with a slot answered with dropping", eUM_COMBINE_SLOT, "Bob", "Rope", {.command = 1}, true,
     {"CombineWithSlot by Key Rope - cmd0"}, {"hand -"}, {}, "?", nullptr, "Hall", "Hall"},
    {"combine with a slot answered with an unknown command", eUM_COMBINE_SLOT, "Bob", "Rope", {.command = 5}, true,
     {"CombineWithSlot by Key Rope - cmd0"}, {}, {}, "?",
     "2 Trovel::UseWith: Key - eUM_COMBINE_SLOT: unknown Item-Commando, check your Script, check your Script"},
    {"combine with a slot refused by the script", eUM_COMBINE_SLOT, "Bob", "Rope",
     {.answer = false, .command = 3, .made = "Lamp"}, false, {"CombineWithSlot by Key Rope - cmd0"}, {}, {}, "?",
     nullptr, "Hall", "Hall"},
};
// clang-format on

TEST_P(TrovelUseTest, CarriesOutWhatTheScriptAnswers)
{
    const UseCase& c = GetParam();
    // Every object a row can name is made before the first lookup by name further down, whether or
    // not the row uses it.
    auto logic = Make<Script>("Logic");
    auto bob = Make<Character>("Bob");
    auto alice = Make<Character>("Alice");
    auto hall = MakePlain("Hall");
    auto door = MakePlain("Door");
    auto sword = MakePlain("Sword");
    auto rope = MakeItem("Rope");
    auto lamp = MakeItem("Lamp");
    auto key = MakeItem("Key");
    bob->SetLevel(hall->GetHandle());
    // The key and the lamp both start inside Hall with Hall as their level, so a row can tell a
    // real move or a cleared level from a value that was never set.
    rts.SetParent(key->GetHandle(), hall->GetHandle());
    key->SetLevel(hall->GetHandle());
    rts.SetParent(lamp->GetHandle(), hall->GetHandle());
    lamp->SetLevel(hall->GetHandle());
    // The key starts active, because taking it has to deactivate it.
    rts.SetActive(key->GetHandle(), true);
    if (c.handFull)
        bob->right = sword->GetHandle();
    if (c.refuseMoveIntoBob)
        rts.refuseMovesInto.insert("Bob");
    bob->takeOk = !c.takeFails;

    if (c.script.function)
        logic->functions = {c.script.function};
    logic->Answer(c.script.answer);
    logic->command = c.script.command;
    // The type and the count of the return value are set apart from the answer, so a row can break
    // one of them and leave the rest valid.
    logic->returnType = c.script.intAnswer ? DT_INT : DT_BOOL;
    logic->returnCount = c.script.returnCount;
    logic->failRun = c.script.failRun;
    Handle made;
    // The name is resolved here, after the lamp exists; "-" gives the script a null handle to
    // return.
    GetObjectByName(made, c.script.made);
    logic->made = made;
    if (c.script.present)
    {
        // SetItemScript wants a pointer to a GUID, so the value needs a local variable to live in
        // during the call.
        _GUID g = logic->GetHandle().Get();
        ASSERT_TRUE(key->SetItemScript(&g));
    }

    Handle user, target;
    GetObjectByName(user, c.user);
    GetObjectByName(target, c.target);
    // A marker that is not null. Starting from a null handle, a pointer left alone could not be
    // told from one that received null.
    const Handle untouched(Guid(0xABCD));
    Handle newItem = untouched;
    // Messages from the set-up must not count. The runtime's log is not cleared, so the set-up
    // above must not add moves or deactivations to it.
    rts.messages.clear();

    // The item is used through the queried 3D object interface, as a caller holding only a handle
    // would do it. The reference gained here is given back right after the call, or the count
    // check at the end would fail.
    void* part = nullptr;
    ASSERT_TRUE(key->QueryInterface(ID_ISCO_3DObject, &part));
    auto* use = static_cast<ISCO_3DObject*>(part);
    EXPECT_EQ(use->UseWith(user, target, eUSEMODE(c.mode), &newItem), c.result);
    use->ReleaseInterface();

    EXPECT_EQ(logic->calls, c.calls);
    EXPECT_EQ(bob->log, c.hands);
    EXPECT_EQ(rts.log, c.runtime);
    // The marker is compared before the handle is turned into a name, which keeps "?" apart from
    // "-".
    EXPECT_EQ(newItem == untouched ? std::string("?") : rts.Name(newItem), c.newItem);
    // Only printed when an expectation fails, to show what the item said instead.
    const std::string first = rts.messages.empty() ? "" : rts.messages[0];
    if (c.message)
    {
        EXPECT_TRUE(rts.Said(c.message)) << first;
    }
    else
    {
        // A row without a message demands silence at both levels, so an unexpected complaint fails
        // the case even when the result is right.
        EXPECT_EQ(rts.Count("1 Trovel") + rts.Count("2 Trovel"), 0) << first;
    }
    if (c.keyParent)
    {
        EXPECT_EQ(rts.ParentName(key->GetHandle()), c.keyParent);
    }
    if (c.keyLevel)
    {
        EXPECT_EQ(LevelName(rts, *key), c.keyLevel);
    }
    // A new item moved into the user's container leaves its level.
    if (!rts.log.empty() && rts.log.back() == "move Lamp to Bob")
    {
        EXPECT_TRUE(lamp->GetLevel().IsNull());
    }
    // Checked on every path, including refused answers and failed runs, since each early return
    // could forget to release the script.
    EXPECT_EQ(logic->GetRefCount(), 0u) << "the item keeps no reference to its item script";
    EXPECT_EQ(key->GetRefCount(), 0u);
}

// Makes one test per row, so a failing case is reported by name and does not stop the others.
INSTANTIATE_TEST_SUITE_P(Modes, TrovelUseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<UseCase>& info)
                         {
                             std::string name;
                             // Test names may hold only letters, digits and underscores, so "mode
                             // -1" becomes "mode__1". The cast is needed because isalnum is
                             // undefined for negative char values.
                             for (const char* p = info.param.what; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// A fixture without a parameter, since the test below is one sequence in which each step builds on
// the one before.
class TrovelUseEditorTest : public ::testing::Test, public ItemFixture
{
};

// The editor hears of the containers that changed.
TEST_F(TrovelUseEditorTest, TheEditorHearsOfTheChangedContainers)
{
    auto logic = Make<Script>("Logic");
    auto bob = Make<Character>("Bob");
    auto alice = Make<Character>("Alice");
    auto hall = MakePlain("Hall");
    auto key = MakeItem("Key");
    auto lamp = MakeItem("Lamp");
    bob->SetLevel(hall->GetHandle());
    _GUID g = logic->GetHandle().Get();
    ASSERT_TRUE(key->SetItemScript(&g));

    // The three uses run on the same key: taken by Bob, given to Alice, then combined. The null
    // out pointer is passed in each of them, so none may write through it unchecked.
    ASSERT_TRUE(key->UseWith(bob->GetHandle(), Handle(), eUM_RIGHTHAND, nullptr));
    // The script's command is changed between the uses, as the same script object answers all of
    // them.
    logic->command = eIB_GIVE_ITEM_TO_TARGET;
    ASSERT_TRUE(key->UseWith(bob->GetHandle(), alice->GetHandle(), eUM_GIVE, nullptr));
    logic->command = eIB_INSERT_NEW_ITEM;
    logic->made = lamp->GetHandle();
    // Without an out pointer the new item still goes to the user.
    ASSERT_TRUE(key->UseWith(bob->GetHandle(), Handle(), eUM_COMBINE_OBJECT, nullptr));
    // The order and the number both matter. Giving the key from Bob to Alice announces only Alice,
    // the container that received it, and the last Bob comes from the lamp.
    EXPECT_EQ(rts.lines.events, (Lines{"ChildrenChanged:Bob", "ChildrenChanged:Alice", "ChildrenChanged:Bob"}));
    EXPECT_EQ(rts.ParentName(lamp->GetHandle()), "Bob");
}
} // namespace
