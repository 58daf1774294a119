// Using an item: taking it into the right hand, giving it to another character, combining it
// with an item of the inventory or an object of the level. The item script says whether the use
// is possible and answers with an item command in an out parameter; the item carries the command
// out on the user's hand, the containers and the level. A step that fails reports and ends the
// use with false, leaving the steps before it done.
#include "Trovel.h"

#include <IRTS.h>
#include <ISCOFeedback.h>
#include <ISCO_Character2.h>
#include <ISCO_Script.h>
#include <RtsMessage.h>
#include <SCOInterfacePtr.h>

#include <string>

namespace
{
// Every mode and shared step reports under this one name, so the message texts have to tell the
// modes and item commands apart.
constexpr const char* kUseSource = "Trovel::UseWith";

// Reports by name that the contents of a container changed. It is called after the move. A handle
// that gives no object, a missing runtime or missing feedback makes it do nothing, and the use
// goes on.
void ChildrenChanged(const Handle& container)
{
    CSCOInterfacePtr<ISCO_RtsObject> object(container);
    if (!object || !g_pRTS)
        return;
    if (ISCOFeedback* feedback = g_pRTS->GetFeedback())
        feedback->OnChildrenChanged(object->GetName());
}
} // namespace

// ---- the item script's functions --------------------------------------------------------------

bool Trovel::CallItemFunction(ISCO_Script* script, const char* function, const Handle& target, tagSCO* newItem,
                              std::int32_t& command)
{
    // Shared by the three use functions, which differ in name and in whether there is a new item.
    // False means that the script said no or that the call failed; a failed call is reported here,
    // so the callers stop without a message of their own. The string has to live as long as src,
    // which points into it.
    const std::string source = std::string("Trovel::scoFunction_") + function;
    const char* src = source.c_str();
    // The one %s takes the item's name. The function name is joined into the format itself, so it
    // must hold no percent sign. The result is always false, which lets a step report and leave in
    // one statement.
    const auto fail = [&](int level, const std::string& format)
    {
        RtsMessage(level, src, format.c_str(), ObjectName());
        return false;
    };
    if (!script->StackReset())
        return fail(2, "%s - Error calling StackReset");
    // The script's parameters refer to these variables, so what it assigns comes back in them.
    tagSCO targetRecord = target.ToSCO();
    if (!script->StackPushParameter(DT_SCO, 1, &targetRecord, false))
        return fail(2, "%s - Error calling StackPushParameter for inTarget");
    // The pushes run in the order target, new item, command. GiveItemToTarget passes no new item
    // and so pushes two parameters, the combine functions three.
    if (newItem && !script->StackPushParameter(DT_SCO, 1, newItem, false))
        return fail(2, "%s - Error calling StackPushParameter for outNewItem");
    if (!script->StackPushParameter(DT_ITEMCOMMAND, 1, &command, false))
        return fail(2, "%s - Error calling StackPushParameter for outItemCommando");
    // Called by name, without the FindRezitation lookup that lets OnTakeItem and OnDropItem pass
    // quietly over a script that lacks the function.
    if (!script->RunRezitation(function, nullptr, GetHandle()))
        return fail(2, std::string("%s - Error calling Script-Function '") + function + "'");
    DATATYPEID type = DT_UNDEFINED;
    int count = 0;
    void* data = nullptr;
    if (!script->GetReturnValue(type, count, data))
        return fail(2, "%s - Error in StackPopParameter, reading function-return-value failed");
    if (type != DT_BOOL)
        return fail(2, std::string("%s - Error in StackPopParameter, return value from '") + function +
                           "'-function is not from type bool");
    // A wrong count is only reported, as the result of fail is dropped here: with a count of 2 the
    // first value still decides, with 0 the next check answers no.
    if (count != 1)
        fail(1, std::string("%s - Error in StackPopParameter, wrong array-size by the return-value from '") + function +
                    "'-function");
    // An empty value answers no.
    if (!data || count < 1)
        return false;
    return *static_cast<const BYTE*>(data) != 0;
}

bool Trovel::scoFunction_GiveItemToTarget(ISCO_Script* script, const Handle& target, std::int32_t& command)
{
    return CallItemFunction(script, "GiveItemToTarget", target, nullptr, command);
}

// The script writes the new item through the address of newItem; if it names none, the caller's
// empty record stays as it was.
bool Trovel::scoFunction_CombineWithSlot(ISCO_Script* script, const Handle& target, tagSCO& newItem,
                                         std::int32_t& command)
{
    return CallItemFunction(script, "CombineWithSlot", target, &newItem, command);
}

bool Trovel::scoFunction_CombineWithObject(ISCO_Script* script, const Handle& target, tagSCO& newItem,
                                           std::int32_t& command)
{
    return CallItemFunction(script, "CombineWithObject", target, &newItem, command);
}

// The default is the reverse of CallItemFunction: there anything but a readable yes stops the use,
// here only a readable no does. The lookup comes first, so a script without OnTakeItem is neither
// run nor reported.
bool Trovel::scoFunction_OnTakeItem(ISCO_Script* script)
{
    // Every failure lets the item be taken.
    const char* source = "Trovel::scoFunction_OnTakeItem";
    void* function = script->FindRezitation("OnTakeItem");
    if (!function)
        return true;
    if (!script->StackReset())
    {
        Say(2, source, "%s - Error calling StackReset");
        return true;
    }
    if (!script->RunRezitation(nullptr, function, GetHandle()))
    {
        Say(2, source, "%s - Error calling Script-Function 'OnTakeItem'");
        return true;
    }
    DATATYPEID type = DT_UNDEFINED;
    int count = 0;
    void* data = nullptr;
    if (!script->GetReturnValue(type, count, data))
    {
        Say(2, source, "%s - Error in StackPopParameter, reading function-return-value failed");
        return true;
    }
    if (type != DT_BOOL)
    {
        Say(2, source,
            "%s - Error in StackPopParameter, return value from 'OnTakeItem'-function is not from type bool");
        return true;
    }
    // More than one value is reported, but the first still counts: two values starting with 0
    // refuse the item.
    if (count != 1)
        Say(1, source,
            "%s - Error in StackPopParameter, wrong array-size by the return-value from 'OnTakeItem'-function");
    if (!data || count < 1)
        return true;
    return *static_cast<const BYTE*>(data) != 0;
}

bool Trovel::scoFunction_OnDropItem(ISCO_Script* script)
{
    // Every failure lets the item be dropped.
    const char* source = "Trovel::scoFunction_OnDropItem";
    void* function = script->FindRezitation("OnDropItem");
    if (!function)
        return true;
    // A failed reset keeps the function from running on a stack that was not cleared; both
    // failures share one message.
    if (!script->StackReset() || !script->RunRezitation(nullptr, function, GetHandle()))
    {
        Say(2, source, "%s - Error calling Script-Function 'OnDropItem'");
        return true;
    }
    DATATYPEID type = DT_UNDEFINED;
    int count = 0;
    void* data = nullptr;
    // Stricter than OnTakeItem: anything but exactly one bool is reported and answers yes, so two
    // values starting with 0 refuse there and agree here.
    if (script->GetReturnValue(type, count, data) && type == DT_BOOL && count == 1 && data)
        return *static_cast<const BYTE*>(data) != 0;
    Say(2, source, "%s - Error in StackPopParameter, reading function-return-value failed");
    return true;
}

// ---- shared steps -----------------------------------------------------------------------------

bool Trovel::ClearHand(const Handle& user, const char* failure)
{
    // Only the hand is emptied; the item itself is not moved, which is left to the caller's next
    // step. The message comes from the caller because it names the mode and the command.
    CSCOInterfacePtr<ISCO_Character2> character(user);
    if (!character)
        return Refuse(2, kUseSource, failure);
    // The form that lets go of the held object.
    character->SetRightHand(tagSCO{});
    return true;
}

// The level comes from the user, as UseRightHand cleared the item's own when it was taken. It is
// set again only once the move has succeeded.
bool Trovel::DropIntoLevel(const Handle& user, const char* noObject, const char* moveFailed)
{
    CSCOInterfacePtr<ISCO_RtsObject> object(user);
    if (!object)
        return Refuse(2, kUseSource, noObject);
    const Handle level = object->GetLevel();
    if (!GetHandle().MoveTo(level))
        return Refuse(2, kUseSource, moveFailed);
    SetLevel(level);
    return true;
}

// Puts the object the script made into the user's container. The handle is passed out before any
// check, so the caller has it even when the move fails. If the script made nothing, the caller
// gets a null handle and the step counts as done.
bool Trovel::InsertNewItem(const Handle& user, const tagSCO& item, Handle* newItem, const char* moveFailed)
{
    const Handle made(item);
    if (newItem)
        *newItem = made;
    if (made.IsNull())
        return true;
    CSCOInterfacePtr<ISCO_RtsObject> object(made);
    // An object the runtime cannot reach cannot be moved either.
    if (!object)
        return Refuse(2, kUseSource, moveFailed);
    // An item in a container belongs to no level, the rule UseRightHand also keeps for the item
    // itself.
    object->SetLevel(Handle());
    if (!object->GetHandle().MoveTo(user))
        return Refuse(2, kUseSource, moveFailed);
    ChildrenChanged(user);
    return true;
}

// ---- the modes --------------------------------------------------------------------------------

bool Trovel::UseWith(Handle user, Handle target, eUSEMODE mode, Handle* newItem)
{
    if (user.IsNull())
        return Refuse(2, kUseSource, "%s - Handle from Figurant is NULL, check the Character2-Attribute in Heldor");
    // Only the two combine modes can write newItem; the others leave the caller's handle
    // untouched. The target is not checked here, and the right-hand mode ignores it.
    switch (mode)
    {
    case eUM_RIGHTHAND:
        return UseRightHand(user);
    case eUM_GIVE:
        return UseGive(user, target);
    case eUM_COMBINE_OBJECT:
        return UseCombineObject(user, target, newItem);
    case eUM_COMBINE_SLOT:
        return UseCombineSlot(user, target, newItem);
    default:
        return Refuse(1, kUseSource, "%s - Flag not supported");
    }
}

bool Trovel::UseRightHand(const Handle& user)
{
    {
        // The script is asked before the hand or a container changes, so its no leaves them as
        // they were. An item without a reachable script is taken unasked, while giving and
        // combining need one.
        CSCOInterfacePtr<ISCO_Script> script(m_hItemScript);
        if (script && !scoFunction_OnTakeItem(script))
            return false;
    }
    {
        CSCOInterfacePtr<ISCO_Character2> character(user);
        if (!character)
            return Refuse(2, kUseSource, "%s - eUM_RIGHTHAND: Character2-Interface failure");
        // A full hand ends the use without a message and nothing is swapped. OnTakeItem has
        // already run by then, so its call does not prove that the item was taken.
        if (!Handle(character->GetRightHand()).IsNull())
            return false;
        character->SetRightHand(GetHandle().ToSCO());
    }
    SetLevel(Handle());
    // A failed move is only reported here: the hand keeps the item, the notice and the
    // deactivation still follow, and the result is true.
    if (!GetHandle().MoveTo(user))
        Say(2, kUseSource, "%s - eUM_RIGHTHAND: Couldn't move the item into the Character2-Container");
    ChildrenChanged(user);
    // The item in the hand stops running.
    if (g_pRTS)
        g_pRTS->Deactivate(GetHandle(), GetHandle(), true);
    return true;
}

bool Trovel::UseGive(const Handle& user, const Handle& target)
{
    CSCOInterfacePtr<ISCO_Script> script(m_hItemScript);
    if (!script)
        return Refuse(2, kUseSource, "%s - eUM_GIVE: Script-Interface failure or ItemScript is NULL");
    // A script that agrees but leaves the command alone ends the use as a success with nothing
    // moved.
    std::int32_t command = eIB_UNKNOWN;
    if (!scoFunction_GiveItemToTarget(script, target, command))
        return false;
    // The answer is in command by now. The interface is given back before the item moves, so
    // script must not be used below.
    script.Release();
    switch (command)
    {
    case eIB_UNKNOWN:
        return true;
    case eIB_REMOVE_RHAND_ITEM:
        // The drop runs only after the hand was cleared. If the drop fails, the hand stays empty.
        return ClearHand(user, "%s - eUM_GIVE, eIB_REMOVE_RHAND_ITEM: Character2-Interface failure") &&
               DropIntoLevel(user, "%s - eUM_GIVE, eIB_REMOVE_RHAND_ITEM: RtsObject-Interface failure.",
                             "%s - eUM_GIVE, eIB_REMOVE_RHAND_ITEM: Couldn't move Item into LevelGfx-Container.");
    case eIB_GIVE_ITEM_TO_TARGET:
    {
        const char* noCharacter = "%s - eUM_GIVE, eIB_GIVE_ITEM_TO_TARGET: Character2-Interface failure";
        if (!user.QueryInterface(ID_ISCO_Character2, nullptr))
            return Refuse(2, kUseSource, noCharacter);
        if (!ClearHand(user, noCharacter))
            return false;
        // The target is tested after the hand was cleared, so a target that is no character ends
        // the use with an empty hand and the item not moved.
        if (!target.QueryInterface(ID_ISCO_Character2, nullptr))
            return Refuse(2, kUseSource,
                          "%s - eUM_GIVE, eIB_GIVE_ITEM_TO_TARGET: Character2-Interface from Target failure");
        if (!GetHandle().MoveTo(target))
            return Refuse(2, kUseSource,
                          "%s - eUM_GIVE, eIB_GIVE_ITEM_TO_TARGET: Couldn't move Item to Target-Container");
        ChildrenChanged(target);
        return true;
    }
    // Both commands need a new item, for which GiveItemToTarget has no parameter. They are
    // reported and change nothing, but the use still returns true.
    case eIB_INSERT_NEW_ITEM:
    case eIB_REPLACE_WITH_NEW_ITEM:
        Say(1, kUseSource, "%s - eUM_GIVE: wrong Item-Commando for this case");
        return true;
    default:
        Say(2, kUseSource, "%s - eUM_GIVE: unknown Item-Commando, check your Script");
        return true;
    }
}

// The target goes only to the script; the commands carried out here touch the user, this item and
// the new one.
bool Trovel::UseCombineObject(const Handle& user, const Handle& target, Handle* newItem)
{
    CSCOInterfacePtr<ISCO_Script> script(m_hItemScript);
    if (!script)
        return Refuse(2, kUseSource, "%s - UM_COMBINE_OBJECT: Script-Interface failure or ItemScript=NULL");
    std::int32_t command = eIB_UNKNOWN;
    tagSCO made{};
    if (!scoFunction_CombineWithObject(script, target, made, command))
        return false;
    script.Release();
    switch (command)
    {
    case eIB_UNKNOWN:
        return true;
    case eIB_REMOVE_RHAND_ITEM:
        return ClearHand(user, "%s - UM_COMBINE_OBJECT, eIB_REMOVE_RHAND_ITEM: Character2-Interface failure") &&
               DropIntoLevel(
                   user, "%s - UM_COMBINE_OBJECT, eIB_REMOVE_RHAND_ITEM: RtsObject-Interface failure.",
                   "%s - UM_COMBINE_OBJECT, eIB_REMOVE_RHAND_ITEM: Couldn't move Item into LevelGfx-Container.");
    case eIB_GIVE_ITEM_TO_TARGET:
        Say(1, kUseSource, "%s - UM_COMBINE_OBJECT: unsupported Item-Commando for this case");
        return true;
    case eIB_INSERT_NEW_ITEM:
        // The item in the hand stays there; the new one is only added to the user's container.
        return InsertNewItem(user, made, newItem,
                             "%s - UM_COMBINE_OBJECT, eIB_INSERT_NEW_ITEM: Couldn't move the item into the "
                             "Character2-Container");
    case eIB_REPLACE_WITH_NEW_ITEM:
    {
        const char* noCharacter = "%s - UM_COMBINE_OBJECT, eIB_REPLACE_WITH_NEW_ITEM: Character2-Interface failure";
        if (!user.QueryInterface(ID_ISCO_Character2, nullptr))
            return Refuse(2, kUseSource, noCharacter);
        // Passed out before the steps below, so the caller knows the new object even when one of
        // them fails.
        if (newItem)
            *newItem = Handle(made);
        if (!ClearHand(user, noCharacter) ||
            !DropIntoLevel(user, "%s - UM_COMBINE_OBJECT, eIB_REPLACE_WITH_NEW_ITEM: RtsObject-Interface failure.",
                           "%s - UM_COMBINE_OBJECT, eIB_REPLACE_WITH_NEW_ITEM: Couldn't move Item into "
                           "LevelGfx-Container."))
            return false;
        // The new item goes in through the character's TakeItem, not through InsertNewItem as in
        // the slot mode, so this code neither clears its level nor calls ChildrenChanged for it.
        CSCOInterfacePtr<ISCO_Character2> character(user);
        if (!character || !character->TakeItem(made, true))
            return Refuse(2, kUseSource,
                          "%s - UM_COMBINE_OBJECT, eIB_REPLACE_WITH_NEW_ITEM: Couldn't insert new Item into the "
                          "Inventory from Character");
        return true;
    }
    default:
        Say(1, kUseSource, "%s - UM_COMBINE_OBJECT: unknown Item-Commando");
        return true;
    }
}

bool Trovel::UseCombineSlot(const Handle& user, const Handle& target, Handle* newItem)
{
    // Tested before the script is asked, so CombineWithSlot is called only with a target that is
    // an item.
    if (!target.QueryInterface(ID_ISCO_Item, nullptr))
        return Refuse(2, kUseSource, "%s - eUM_COMBINE_SLOT: Item-Interface failure");
    CSCOInterfacePtr<ISCO_Script> script(m_hItemScript);
    if (!script)
        return Refuse(2, kUseSource, "%s - eUM_COMBINE_SLOT: Script-Interface failure from ItemScript");
    std::int32_t command = eIB_UNKNOWN;
    tagSCO made{};
    if (!scoFunction_CombineWithSlot(script, target, made, command))
        return false;
    script.Release();
    // One text serves both commands that insert, so it names eIB_INSERT_NEW_ITEM for a replacement
    // too.
    const char* insertFailed =
        "%s - eUM_COMBINE_SLOT, eIB_INSERT_NEW_ITEM: Couldn't move the item into the Character2-Container";
    switch (command)
    {
    // In this mode eIB_UNKNOWN is reported, while the other two accept it silently. A script that
    // agrees has to set a command to avoid the message; the result is true either way.
    case eIB_UNKNOWN:
    case eIB_GIVE_ITEM_TO_TARGET:
        Say(1, kUseSource, "%s - eUM_COMBINE_SLOT: unsupported Item-Commando for this case");
        return true;
    case eIB_REMOVE_RHAND_ITEM:
        return ClearHand(user, "%s - eUM_COMBINE_SLOT, eIB_REMOVE_RHAND_ITEM: Character2-Interface failure") &&
               DropIntoLevel(
                   user, "%s - eUM_COMBINE_SLOT, eIB_REMOVE_RHAND_ITEM: RtsObject-Interface failure.",
                   "%s - eUM_COMBINE_SLOT, eIB_REMOVE_RHAND_ITEM: Couldn't move Item into LevelGfx-Container.");
    case eIB_INSERT_NEW_ITEM:
        return InsertNewItem(user, made, newItem, insertFailed);
    case eIB_REPLACE_WITH_NEW_ITEM:
    {
        const char* noCharacter = "%s - eUM_COMBINE_SLOT, eIB_REPLACE_WITH_NEW_ITEM: Character2-Interface failure";
        if (!user.QueryInterface(ID_ISCO_Character2, nullptr))
            return Refuse(2, kUseSource, noCharacter);
        // Hand, level, new item: the chain stops at the first step that fails. newItem is written
        // in the last one, so unlike in UseCombineObject it stays untouched when clearing or
        // dropping fails.
        return ClearHand(user, noCharacter) &&
               DropIntoLevel(user, "%s - eUM_COMBINE_SLOT, eIB_REPLACE_WITH_NEW_ITEM: RtsObject-Interface failure.",
                             "%s - eUM_COMBINE_SLOT, eIB_REPLACE_WITH_NEW_ITEM: Couldn't move Item into "
                             "LevelGfx-Container.") &&
               InsertNewItem(user, made, newItem, insertFailed);
    }
    default:
        // As in the other modes, an unknown command moves nothing and the use still returns true.
        Say(2, kUseSource, "%s - eUM_COMBINE_SLOT: unknown Item-Commando, check your Script, check your Script");
        return true;
    }
}
