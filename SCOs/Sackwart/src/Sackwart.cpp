/*
 * Connects the player's inventory on screen with the character that owns the items.
 * InitItemHandler stores the GUI, registers for its messages, deals the carried items out to the
 * slot widgets and joins the run list; from then on OnGuiMsg sorts messages by widget group into
 * world, slot and identify handling. Clicks are first offered to the batch script through
 * CallScript, and the built-in action follows only when the script returns false. The picture
 * dragged at the cursor mirrors the character's right hand, so code that changes the hand also
 * calls SetDragItem. Hover timers are set by the message handlers and run out in Run.
 */
#include "Sackwart.h"

#include <IRTS.h>
#include <ISCO_3DObject.h>
#include <ISCO_Camera.h>
#include <ISCO_Character2.h>
#include <ISCO_Item.h>
#include <ISCO_Player.h>
#include <ISCO_RtsObject.h>
#include <ISCO_Script.h>
#include <RtsMessage.h>
#include <SCOInterfacePtr.h>
#include <SCOVersion.h>
#include <StoredField.h>

#include <cstring>
#include <iterator>
#include <new>

namespace
{
const char* const s_Groups[] = {"Outdated", nullptr};
const char* const s_Source = "Sackwart";

// Builds the fixed-size name that the GUI lookups take by pointer. The struct starts zeroed and at
// most size minus one characters are copied, so the text stays terminated; a longer name is cut
// and a null text gives an empty name.
tagString64 Name64(const char* text)
{
    tagString64 name{};
    if (text)
        std::strncpy(name.text, text, sizeof(name.text) - 1);
    return name;
}

// Finds the container whose widget groups hold the item slots and the identify picture. The result
// is null when the GUI has no container of that name, which the callers check before walking a
// group.
IGUI_Container* Global(ISCO_GUI* gui)
{
    tagString64 name = Name64("Global");
    return gui->GetContainer(&name);
}

// Sizes the widget to the item's cell of its slot picture and cuts the texture to it. A cell of
// no width or height counts as an index outside the grid.
void CutCell(IGUI_Object* widget, ISCO_Item* item)
{
    // The item is used before any check, so callers pass one they have already tested; the widget
    // may be null.
    const int cw = item->GetSlotItemWidth();
    const int ch = item->GetSlotItemHeight();
    if (!widget || cw <= 0 || ch <= 0)
        return;
    // The index is stored as a character: '0' to '9' pick cells 0 to 9, and anything else falls
    // back to cell 0. A picture can therefore offer at most ten cells to choose from.
    const char c = item->GetSlotBitmapIndex();
    const int index = c >= '0' && c <= '9' ? c - '0' : 0;
    // Whole cells only: a remainder at the right or bottom edge is ignored. The size check above
    // has already ruled out a division by zero.
    const int columns = item->GetSlotBitmapWidth() / cw;
    const int rows = item->GetSlotBitmapHeight() / ch;
    if (columns <= 0 || rows <= 0 || index >= columns * rows)
        return;
    // Cells are counted row by row from the top left. With a 128 x 64 picture and 32 x 32 cells
    // there are 4 columns and 2 rows; index 5 gives column 1, row 1, and the texture rectangle 32,
    // 32, 64, 64.
    const int column = index % columns;
    const int row = index / columns;
    widget->SetSize(cw, ch);
    widget->SetTexRect(column * cw, row * ch, (column + 1) * cw, (row + 1) * ch);
}

// Entry i here belongs to entry i of s_ScriptCodes, so both arrays must keep the same length and
// order. The function names must match those CallScript looks up, and the parameters in the
// templates follow the order in which it pushes them.
const char* const s_ScriptNames[] = {"function OnSlotAction", "function OnWorldAction", "function OnIdentifyAction",
                                     "function OnLockInterest", "function OnLooseInterest"};

// The texts are Latin-1, as the editor shows them.
const char* const s_ScriptCodes[] = {
    "function bool OnSlotAction(SCO RightHand,SCO SlotItem,eITEMHANDLERMODE Mode)\nbegin\n"
    "    rem ITEMHANDLER_TAKESLOT = Item soll aus Slot aufgenommen werden (RightHand = 0L)\n"
    "    rem ITEMHANDLER_DROPSLOT = Item soll in Slot abgelegt werden (SlotItem = 0L)\n"
    "    rem ITEMHANDLER_COMBINESLOT = Item in RightHand soll mit SlotItem kombiniert werden (oder ausgetauscht)\n"
    "\n    return false\nend\n",
    "function bool OnWorldAction(SCO RightHand,SCO WorldObject,eITEMHANDLERMODE Mode)\nbegin\n"
    "    rem ITEMHANDLER_TAKEWORLD = WorldObject aufnehmen (RightHand = 0L)\n"
    "    rem ITEMHANDLER_DROPWORLD = RightHand wegwerfen (WorldObject = 0L)\n"
    "    rem ITEMHANDLER_COMBINEWORLD = RightHand mit WorldObject kombinieren\n"
    "\n    return false\nend\n",
    "function bool OnIdentifyAction(SCO IdentifyItem,eITEMHANDLERMODE Mode)\nbegin\n"
    "    rem ITEMHANDLER_IDENTIFYSHOW = Die Identify Bitmap des IdentifyItem soll angezeigt werden\n"
    "    rem ITEMHANDLER_IDENTIFYHIDE = Die Identify Bitmap soll wieder versteckt werden\n"
    "\n    return false\nend\n",
    "function void OnLockInterest(SCO Item)\nbegin\n"
    "    rem Wird aufgerufen wenn der Cursor auf einem Objekt l\xE4ngere Zeit als LockInterestTime stehenbleibt\n"
    "    rem Oder sofort aufgerufen wenn ein neues Objekt anvisiert wurde\nend\n",
    "function void OnLooseInterest(SCO Item)\nbegin\n"
    "    rem Wird aufgerufen wenn der Cursor das Objekt wieder verl\xE4sst und l\xE4nger als LooseInterestTime "
    "wegbleibt\n"
    "    rem Oder sofort aufgerufen wenn ein neues Objekt anvisiert wurde\nend\n",
};
} // namespace

Sackwart::Sackwart(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor)
{
}

// ---- script calls ----------------------------------------------------------------------------

bool Sackwart::CallScript(const Handle& rightHand, const Handle& other, int mode)
{
    // Without a batch script no action counts as handled, so the callers go on with their built-in
    // behaviour. A missing function, a failed run or a result that is not a bool ends the same
    // way.
    if (m_hBatch.IsNull())
        return false;
    return Guarded(s_Source, "CallScript", false,
                   [&]() -> bool
                   {
                       CSCOInterfacePtr<ISCO_Script> script(m_hBatch);
                       if (!script)
                       {
                           RtsMessage(2, s_Source, "Query for ISCO_Script Interface failed");
                           return false;
                       }
                       // The stack is reset before anything is pushed, so leftovers of an earlier
                       // call cannot shift the arguments of this one.
                       if (!script->StackReset())
                       {
                           RtsMessage(2, s_Source, "Failed to reset stack!");
                           return false;
                       }
                       // The branches below compare ranges and end in a plain else, so a mode
                       // outside 0 to 9 has to be turned away here or it would be run as one of
                       // the script functions.
                       if (mode < 0 || mode > 9)
                       {
                           RtsMessage(2, s_Source, "Invalid Action Parameter for CallScript");
                           return false;
                       }
                       // The parameters are pushed by address. These locals are declared outside
                       // the branches so that they outlive both the script run and popAll.
                       tagSCO hand = rightHand.ToSCO();
                       tagSCO target = other.ToSCO();
                       std::int32_t value = mode;
                       int pushed = 0;
                       // Takes off exactly as many parameters as were pushed successfully. The
                       // counter drops even when a pop fails, so the loop ends in any case.
                       auto popAll = [&]()
                       {
                           for (; pushed > 0; --pushed)
                           {
                               DATATYPEID type;
                               int count;
                               void* data;
                               if (!script->StackPopParameter(type, count, data))
                                   RtsMessage(2, s_Source, "Error on StackPopParameter");
                           }
                       };
                       // Reports its own failure text and returns false, which lets the && chains
                       // below stop at the first parameter that cannot be pushed.
                       auto push = [&](DATATYPEID type, void* data, const char* failure)
                       {
                           if (!script->StackPushParameter(type, 1, data, false))
                           {
                               RtsMessage(2, s_Source, "%s", failure);
                               return false;
                           }
                           ++pushed;
                           return true;
                       };
                       bool ok = true;
                       const char* function = nullptr;
                       // The choice rests on the order of the mode values: slot modes first, then
                       // world, identify and interest modes. A new mode has to be placed in its
                       // range, and the limit of 9 above moved along with it.
                       if (mode <= ITEMHANDLER_COMBINEWORLD)
                       {
                           const bool slot = mode <= ITEMHANDLER_COMBINESLOT;
                           function = slot ? "OnSlotAction" : "OnWorldAction";
                           ok = push(DT_SCO, &hand, "Failed to set RightHand - Parameter") &&
                                push(DT_SCO, &target,
                                     slot ? "Failed to set SlotItem - Parameter"
                                          : "Failed to set WorldItem - Parameter") &&
                                push(DT_ITEMHANDLERMODE, &value, "Failed to set Mode - Parameter");
                       }
                       else if (mode <= ITEMHANDLER_IDENTIFYHIDE)
                       {
                           function = "OnIdentifyAction";
                           ok = push(DT_SCO, &target, "Failed to set IdentifyItem - Parameter") &&
                                push(DT_ITEMHANDLERMODE, &value, "Failed to set Mode - Parameter");
                       }
                       else
                       {
                           const bool lock = mode == ITEMHANDLER_LOCKINTEREST;
                           function = lock ? "OnLockInterest" : "OnLooseInterest";
                           // The interest functions take one object, and it travels in the
                           // rightHand argument of CallScript; other is not used for them.
                           ok = push(DT_SCO, &hand,
                                     lock ? "Failed to set OnLockInterest - Parameter"
                                          : "Failed to set OnLooseInterest - Parameter");
                       }
                       bool result = false;
                       // After a failed push the function is not even looked up, but popAll below
                       // still removes the parameters that did get onto the stack.
                       void* code = ok ? script->FindRezitation(function) : nullptr;
                       if (code)
                       {
                           if (!script->RunRezitation(function, code, GetHandle()))
                               RtsMessage(2, s_Source, "Error running Script");
                           else
                           {
                               DATATYPEID type = DT_NONE;
                               int count = 0;
                               void* data = nullptr;
                               // Only a bool with at least one value counts as an answer. For
                               // functions declared void, such as OnLockInterest, the callers
                               // ignore the result.
                               if (!script->GetReturnValue(type, count, data))
                                   RtsMessage(2, s_Source, "Failed to get return value from Script");
                               else if (type == DT_BOOL && data && count > 0)
                                   result = *static_cast<const unsigned char*>(data) != 0;
                           }
                       }
                       popAll();
                       return result;
                   });
}

// ---- inventory display -----------------------------------------------------------------------

void Sackwart::InitItemHandler(Handle gui)
{
    // The GUI handle must be stored first, because InitInventory and the picture helpers all reach
    // the GUI through it. Joining the run list is what gets Run called, and with it the hover
    // timers.
    m_hGUI = gui;
    InitInventory(true);
    if (g_pRTS)
        g_pRTS->AddToRunList(GetHandle());
}

// Deals the items out afresh without registering the callbacks a second time. Slots are filled
// from the first one on in container order, so a place the player chose for an item is not kept.
void Sackwart::UpdateInventory()
{
    InitInventory(false);
}

// Empties each slot widget of the group: its script handle is set to null, and SetItemBitmap with
// a null item removes the picture. The character's items are not touched.
void Sackwart::ClearInventory(ISCO_GUI* gui)
{
    Guarded(s_Source, "Sackwart::ClearInventory",
            [&]
            {
                IGUI_Container* global = Global(gui);
                if (!global)
                    return;
                for (IGUI_Object* w = global->GetFirstByGroup(m_dwItemSlotGroup); w; w = global->GetNextByGroup(w))
                {
                    w->SetScript(Handle());
                    SetItemBitmap(w->GetName(), Handle());
                }
            });
}

void Sackwart::InitInventory(bool registerCallbacks)
{
    CSCOInterfacePtr<ISCO_GUI> gui(m_hGUI);
    if (!gui)
        return;
    Guarded(s_Source, "InitInventory",
            [&]
            {
                // Only the call from InitItemHandler registers. The group numbers are those of
                // this moment, and group 0 stands for the world, as in OnGuiMsg. A failed
                // registration is reported and the rest of the setup goes on.
                if (registerCallbacks)
                {
                    if (!gui->RegisterCallback(0x305, 0, GetHandle()))
                        RtsMessage(2, s_Source, "RegisterCallback for World failed!");
                    if (!gui->RegisterCallback(0x35, m_dwItemSlotGroup, GetHandle()))
                        RtsMessage(2, s_Source, "RegisterCallback for ItemSlots failed!");
                    if (!gui->RegisterCallback(0x1, m_dwItemIdentifyGroup, GetHandle()))
                        RtsMessage(2, s_Source, "RegisterCallback for ItemIdentify failed!");
                }
                // Clearing comes before the player is looked up, so without a player or character
                // the slots end up empty. It also leaves the slots behind the last item blank,
                // since the loop below touches only those it fills.
                ClearInventory(gui);
                CSCOInterfacePtr<ISCO_Player> player(gui->GetPlayer());
                if (!player)
                    return;
                // This is where the character is remembered that the hand, take, drop and use
                // methods work on. It has to be set before GetRightHand, which reads it.
                m_hCharacter = player->GetCharacter2();
                if (m_hCharacter.IsNull())
                    return;
                const Handle rightHand = GetRightHand();
                CSCOInterfacePtr<ISCO_SCOContainer> children(m_hCharacter);
                IGUI_Container* global = Global(gui);
                if (children && children->GetCount() > 0 && global)
                {
                    SCOPOSITION pos = children->GetHeadPosition();
                    // Walks slots and children side by side, and stops when either runs out; items
                    // beyond the last slot are not shown. With children A in the right hand, B not
                    // an item, and C and D items, the first slot gets C and the second D.
                    for (IGUI_Object* w = global->GetFirstByGroup(m_dwItemSlotGroup); w && pos;
                         w = global->GetNextByGroup(w))
                    {
                        Handle item;
                        while (pos && item.IsNull())
                        {
                            const Handle child = children->GetNext(pos);
                            // The item in the right hand is skipped because it is shown at the
                            // cursor instead. QueryInterface with a null target only asks whether
                            // the child is an item.
                            if (!(child == rightHand) && child.QueryInterface(ID_ISCO_Item, nullptr))
                                item = child;
                        }
                        // The children ran out before another item was found, so this slot and
                        // those after it stay cleared.
                        if (item.IsNull())
                            break;
                        w->SetScript(item);
                        SetItemBitmap(w->GetName(), item);
                    }
                }
                if (!rightHand.IsNull())
                    SetDragItem(rightHand);
            });
}

// Shows the item's slot picture in the widget of that name, or removes the picture when the item
// is null. Only the picture changes; the widget's script handle is set separately by the callers.
// Returns false when the GUI, the bitmap or the item interface is missing.
bool Sackwart::SetItemBitmap(const char* widgetName, const Handle& item)
{
    return Guarded(
        [&]() -> bool
        {
            CSCOInterfacePtr<ISCO_GUI> gui(m_hGUI);
            if (!gui)
                return false;
            tagString64 name = Name64(widgetName);
            IGUI_Bitmap* bitmap = gui->GetBitmap(&name);
            IGUI_Object* widget = gui->GetObjectA(&name);
            if (!bitmap)
                return false;
            // The comma expression makes this true whatever SetBitmapFile reports.
            if (item.IsNull())
                return bitmap->SetBitmapFile(nullptr), true;
            CSCOInterfacePtr<ISCO_Item> asItem(item);
            if (!asItem)
                return false;
            bitmap->SetBitmapFile(asItem->GetSlotBitmap());
            // The same name is looked up twice, as a bitmap for the file and as a general widget
            // for size and texture cut. If the second lookup finds nothing, CutCell leaves the
            // picture uncut.
            CutCell(widget, asItem);
            return true;
        },
        [&]() -> bool
        {
            RtsMessage(2, s_Source, "Exception in SetItemBitmap for \"%s\"", widgetName ? widgetName : "");
            return false;
        });
}

// Makes the cursor drag the item's slot picture; a null item ends the drag. This changes the
// display alone, while the right hand itself is changed by SetRightHand or by using an item.
bool Sackwart::SetDragItem(const Handle& item)
{
    return Guarded(s_Source, "SetDragItem", false,
                   [&]() -> bool
                   {
                       CSCOInterfacePtr<ISCO_GUI> gui(m_hGUI);
                       if (!gui)
                           return false;
                       if (item.IsNull())
                           return gui->SetDragObject(Handle(), nullptr);
                       CSCOInterfacePtr<ISCO_Item> asItem(item);
                       if (!asItem)
                           return false;
                       const bool result = gui->SetDragObject(item, asItem->GetSlotBitmap());
                       // The widget to cut is fetched after SetDragObject, so the cell is cut from
                       // the object that was just set.
                       CutCell(gui->GetDragObject(), asItem);
                       return result;
                   });
}

// Puts the item into the character's right hand, or empties the hand for a null handle. The cursor
// picture follows only when the character accepted the change, so a refusal leaves both as they
// were.
bool Sackwart::SetRightHand(const Handle& item)
{
    return Guarded(s_Source, "SetRightHand", false,
                   [&]() -> bool
                   {
                       CSCOInterfacePtr<ISCO_Character2> character(m_hCharacter);
                       if (!character || !character->SetRightHand(item.ToSCO()))
                           return false;
                       SetDragItem(item);
                       return true;
                   });
}

// Same order as the overload above, with dropOld handed on to the character. The slot handling
// passes false when the held item moves into a slot.
bool Sackwart::SetRightHand(const Handle& item, bool dropOld)
{
    return Guarded(s_Source, "SetRightHand", false,
                   [&]() -> bool
                   {
                       CSCOInterfacePtr<ISCO_Character2> character(m_hCharacter);
                       if (!character || !character->SetRightHand(item.ToSCO(), dropOld))
                           return false;
                       SetDragItem(item);
                       return true;
                   });
}

// Asks the character each time instead of keeping a copy, since using or combining an item can
// change the hand. Without a character the hand counts as empty.
Handle Sackwart::GetRightHand()
{
    return Guarded(s_Source, "GetRightHand", Handle(),
                   [&]() -> Handle
                   {
                       CSCOInterfacePtr<ISCO_Character2> character(m_hCharacter);
                       return character ? Handle(character->GetRightHand()) : Handle();
                   });
}

// Shows the identify picture of an item. The script gets the first chance with
// ITEMHANDLER_IDENTIFYSHOW; otherwise the first widget of the identify group receives the item's
// bitmap and is made visible. OnIdentifyMessage hides it again.
bool Sackwart::SetIdentify(const Handle& item)
{
    return Guarded(s_Source, "SetIdentify", false,
                   [&]() -> bool
                   {
                       if (CallScript(Handle(), item, ITEMHANDLER_IDENTIFYSHOW))
                           return true;
                       CSCOInterfacePtr<ISCO_GUI> gui(m_hGUI);
                       CSCOInterfacePtr<ISCO_Item> asItem(item);
                       IGUI_Container* global = gui ? Global(gui) : nullptr;
                       IGUI_Object* widget = global ? global->GetFirstByGroup(m_dwItemIdentifyGroup) : nullptr;
                       if (!widget || !asItem)
                           return false;
                       tagString64 name = Name64(widget->GetName());
                       IGUI_Bitmap* bitmap = gui->GetBitmap(&name);
                       if (!bitmap)
                           return false;
                       bitmap->SetBitmapFile(asItem->GetIdentifyBitmap());
                       widget->SetVisible(true);
                       return true;
                   });
}

// Tells whether the player stands close enough to take the item. The straight distance between the
// two positions is compared with the item's own use range, and a distance exactly equal to the
// range still counts. A missing interface counts as out of reach.
bool Sackwart::CheckDistance(const Handle& item)
{
    return Guarded(s_Source, "CheckDistance", false,
                   [&]() -> bool
                   {
                       CSCOInterfacePtr<ISCO_Item> asItem(item);
                       CSCOInterfacePtr<ISCO_GUI> gui(m_hGUI);
                       if (!asItem || !gui)
                           return false;
                       CSCOInterfacePtr<ISCO_RtsObject> player(gui->GetPlayer());
                       CSCOInterfacePtr<ISCO_RtsObject> object(item);
                       if (!player || !object)
                           return false;
                       const _Point3<float> d = player->GetPos()->m_Translation - object->GetPos()->m_Translation;
                       return d.Length() <= asItem->GetUseRange();
                   });
}

bool Sackwart::TakeItemInternal(const Handle& item)
{
    return Guarded(s_Source, "Sackwart::TakeItemInternal", false,
                   [&]() -> bool
                   {
                       // Taking needs an empty hand. The world handler comes here only with
                       // nothing held, but the hand is asked again because a script may have run
                       // in between.
                       if (!GetRightHand().IsNull())
                       {
                           RtsMessage(1, s_Source, "Can't take item because RightHand is not empty!");
                           return false;
                       }
                       CSCOInterfacePtr<ISCO_3DObject> use(item);
                       if (!item.QueryInterface(ID_ISCO_Item, nullptr) || !use)
                           return false;
                       if (!use->UseWith(m_hCharacter, Handle(), eUM_RIGHTHAND, nullptr))
                           return false;
                       // The hand is read back from the character, so the cursor shows what it
                       // really holds after the use.
                       SetDragItem(GetRightHand());
                       return true;
                   });
}

// Has the character drop the item, then deals out the slots again. When the character refuses, the
// display is left alone.
bool Sackwart::DropItem(tagSCO item)
{
    return Guarded(s_Source, "Sackwart::DropItem", false,
                   [&]() -> bool
                   {
                       CSCOInterfacePtr<ISCO_Character2> character(m_hCharacter);
                       if (!character || !character->DropItem(item))
                           return false;
                       UpdateInventory();
                       return true;
                   });
}

// Counterpart of DropItem. With intoRightHand set, the refresh leaves the item out of the slots
// and puts it at the cursor, because InitInventory treats the held item that way.
bool Sackwart::TakeItem(tagSCO item, bool intoRightHand)
{
    return Guarded(s_Source, "Sackwart::TakeItem", false,
                   [&]() -> bool
                   {
                       CSCOInterfacePtr<ISCO_Character2> character(m_hCharacter);
                       if (!character || !character->TakeItem(item, intoRightHand))
                           return false;
                       UpdateInventory();
                       return true;
                   });
}

// ---- frame -----------------------------------------------------------------------------------

DWORD Sackwart::Run(DWORD now)
{
    // A start time of 0 means the timer is not running. The unsigned subtraction stays right when
    // the clock wraps around. With an IdentifyTime of 500 and a start at 1000, the first time that
    // passes is 1501. This check stands before the early return because identifying a slot item
    // does not depend on the world interest.
    if (!m_hIdentifyCandidate.IsNull() && m_dwIdentifyStart != 0 && now - m_dwIdentifyStart > m_dwIdentifyTime)
        SetIdentify(m_hIdentifyCandidate);
    if (m_hInterest.IsNull())
        return 0;
    if (m_dwLockStart != 0 && now - m_dwLockStart > m_dwLockInterestTime)
    {
        // Clearing the start time marks the interest as locked. OnWorldMessage relies on this: an
        // interest with a start time of 0 has been reported to the script and must be released
        // with a loose call.
        m_dwLockStart = 0;
        CallScript(m_hInterest, Handle(), ITEMHANDLER_LOCKINTEREST);
    }
    if (m_dwLooseStart != 0 && now - m_dwLooseStart > m_dwLooseInterestTime)
    {
        m_dwLooseStart = 0;
        CallScript(m_hInterest, Handle(), ITEMHANDLER_LOOSEINTEREST);
        // The interest is dropped after the call, since the script still needs the object as its
        // parameter. Coming back to the same object later starts a new lock.
        m_hInterest = Handle();
    }
    return 0;
}

void Sackwart::BeforeSave() {}
void Sackwart::AfterSave() {}

// ---- GUI messages ----------------------------------------------------------------------------

float Sackwart::ThrowPower(DWORD holdTime) const
{
    // No span of hold times: every throw gets the least power.
    if (m_iMaxThrowTime <= m_iMinThrowTime)
        return m_fMinThrowPower;
    // The wider signed type holds each DWORD hold time as well as the int limits, so the
    // comparisons below do not mix signed and unsigned values.
    long long hold = holdTime;
    if (hold < m_iMinThrowTime)
        hold = m_iMinThrowTime;
    if (hold > m_iMaxThrowTime)
        hold = m_iMaxThrowTime;
    // Linear between the two limits. With times from 200 to 1200 and powers from 2 to 10, a hold
    // of 700 gives 2 + 8 * 500 / 1000 = 6; a hold of 100 is raised to 200 and gives 2, and one of
    // 5000 is cut to 1200 and gives 10.
    return m_fMinThrowPower + (m_fMaxThrowPower - m_fMinThrowPower) * static_cast<float>(hold - m_iMinThrowTime) /
                                  static_cast<float>(m_iMaxThrowTime - m_iMinThrowTime);
}

void Sackwart::OnGuiMsg(tagGUIMsg* message)
{
    if (!message)
        return;
    // Group 0 is tested first, so the slot and identify groups must be set to something else to
    // receive their messages. If both share one number, the slots win.
    if (message->objectGroup == 0)
        OnWorldMessage(*message);
    else if (message->objectGroup == m_dwItemSlotGroup)
        OnSlotMessage(*message);
    else if (message->objectGroup == m_dwItemIdentifyGroup)
        OnIdentifyMessage(*message);
}

// Uses the held item on an object in the world. The script decides first; if it does not handle
// the case, the item is given to a character or combined with any other object. When the use
// fails, the CantUseDialog is activated if one is set.
void Sackwart::CombineWithWorld(const Handle& rightHand, const Handle& object)
{
    Guarded(
        [&]
        {
            if (CallScript(rightHand, object, ITEMHANDLER_COMBINEWORLD))
                return;
            CSCOInterfacePtr<ISCO_3DObject> use(rightHand);
            if (!use)
                return;
            const eUSEMODE mode = object.QueryInterface(ID_ISCO_Character2, nullptr) ? eUM_GIVE : eUM_COMBINE_OBJECT;
            // The use may consume or replace the held item, so the hand is read again for the
            // cursor picture.
            if (use->UseWith(m_hCharacter, object, mode, nullptr))
                SetDragItem(GetRightHand());
            else if (!m_hCantUseDialog.IsNull() && g_pRTS)
                g_pRTS->Activate(GetHandle(), m_hCantUseDialog, true, true);
        },
        [&] { RtsMessage(2, s_Source, "Exception while trying to combine item with object"); });
}

// Lets go of the held item into the world, with a strength that grows with the time the button was
// held. The script may take over with ITEMHANDLER_DROPWORLD, in which case hand and cursor are
// left to it.
void Sackwart::ThrowAway(const Handle& rightHand, DWORD holdTime)
{
    Guarded(
        [&]
        {
            if (CallScript(rightHand, Handle(), ITEMHANDLER_DROPWORLD))
                return;
            CSCOInterfacePtr<ISCO_GUI> gui(m_hGUI);
            if (!gui || !g_pRTS)
                return;
            CSCOInterfacePtr<ISCO_Player> player(gui->GetPlayer());
            Handle* camera = g_pRTS->GetCamera();
            CSCOInterfacePtr<ISCO_Camera> view(camera ? *camera : Handle());
            const tagMouseState* mouse = gui->GetMouseState();
            if (!player || !view || !mouse)
                return;
            // The view direction under the mouse is scaled by ThrowPower, and the length of the
            // result is the strength that ThrowItem receives.
            const _Point3<float> direction = view->GetDirectionFromScreen(mouse->x, mouse->y) * ThrowPower(holdTime);
            if (player->ThrowItem(rightHand, direction.Length()))
            {
                SetRightHand(Handle());
                // SetRightHand clears the cursor picture only if the character accepts the empty
                // hand; this call clears it in either case once the item has been thrown.
                SetDragItem(Handle());
            }
        },
        [&] { RtsMessage(2, s_Source, "Exception when trying to throw item away"); });
}

void Sackwart::OnWorldMessage(const tagGUIMsg& message)
{
    const Handle rightHand = GetRightHand();
    const Handle object(message.object);
    const DWORD now = g_pRTS ? g_pRTS->GetTime() : 0;
    switch (message.bits)
    {
    // What a click does depends on hand and target: a full hand on an object combines, a full hand
    // on nothing throws, and an empty hand on an object takes it. An empty hand on nothing does
    // nothing.
    case eGUIMSG_LBUTTONUP:
        if (!rightHand.IsNull())
        {
            // For a throw, the extra value of the message serves as the hold time that ThrowPower
            // turns into strength.
            if (!object.IsNull())
                CombineWithWorld(rightHand, object);
            else
                ThrowAway(rightHand, message.extra);
            return;
        }
        if (object.IsNull())
            return;
        Guarded(
            [&]
            {
                if (CallScript(Handle(), object, ITEMHANDLER_TAKEWORLD))
                    return;
                // Reach is checked only after the script has declined, so a script can allow
                // taking from farther away. An object out of reach activates the TooFarDialog if
                // one is set.
                if (CheckDistance(object))
                    TakeItemInternal(object);
                else if (!m_hTooFarDialog.IsNull() && g_pRTS)
                    g_pRTS->Activate(GetHandle(), m_hTooFarDialog, true, true);
            },
            [&] { RtsMessage(2, s_Source, "Exception when trying to take item from world"); });
        return;
    case 0x100:
        // A new object becomes the interest and starts the lock timer. The old one gets a loose
        // call at once, but only if its lock was already reported, so the script sees lock and
        // loose in pairs.
        if (!(object == m_hInterest))
        {
            if (!m_hInterest.IsNull() && m_dwLockStart == 0)
                CallScript(m_hInterest, Handle(), ITEMHANDLER_LOOSEINTEREST);
            m_hInterest = object;
            m_dwLockStart = now;
        }
        // Reaching an object stops a running loose timer. If it is the same object as before, the
        // interest simply goes on, with no further script call.
        m_dwLooseStart = 0;
        return;
    case 0x200:
        // Starts the loose timer once; repeated messages do not push it back.
        if (!m_hInterest.IsNull() && m_dwLooseStart == 0)
            m_dwLooseStart = now;
        // The lock was still pending, so the script never heard of this object. The interest is
        // dropped silently, and Run then ignores the loose timer until the next object resets it.
        if (m_dwLockStart != 0)
        {
            m_dwLockStart = 0;
            m_hInterest = Handle();
        }
        return;
    default:
        return;
    }
}

void Sackwart::OnSlotMessage(const tagGUIMsg& message)
{
    CSCOInterfacePtr<ISCO_GUI> gui(m_hGUI);
    if (!gui)
        return;
    tagString64 name = Name64(message.name);
    // The widget may be missing; the branches below then skip SetScript but still update hand and
    // picture.
    IGUI_Object* widget = gui->GetObjectA(&name);
    const Handle slotItem(message.object);
    // Taken once before the switch. The swap and drop branches depend on this handle still naming
    // the old item after the character's hand has changed.
    const Handle rightHand = GetRightHand();
    switch (message.bits)
    {
    case eGUIMSG_LBUTTONUP:
        if (!rightHand.IsNull() && !slotItem.IsNull())
        {
            Guarded(
                [&]
                {
                    CSCOInterfacePtr<ISCO_3DObject> use(rightHand);
                    // The use interface is checked before the script, so for a held object without
                    // it neither the script nor the swap takes place.
                    if (!use || CallScript(rightHand, slotItem, ITEMHANDLER_COMBINESLOT))
                        return;
                    Handle result;
                    if (use->UseWith(m_hCharacter, slotItem, eUM_COMBINE_SLOT, &result))
                    {
                        // A combination may yield a new item, which is then shown in the slot.
                        // Without a result the slot picture stays, and the cursor follows whatever
                        // the hand holds now.
                        if (!result.IsNull())
                            SetItemBitmap(name.text, result);
                        SetDragItem(GetRightHand());
                    }
                    else
                    {
                        // The two items cannot be combined, so they change places: the slot takes
                        // the held item and the hand takes the slot's item. SetRightHand also
                        // updates the cursor, and the slot picture is then drawn from the handle
                        // saved earlier.
                        if (widget)
                            widget->SetScript(rightHand);
                        SetRightHand(slotItem);
                        SetItemBitmap(name.text, rightHand);
                    }
                },
                [&] {
                    RtsMessage(2, s_Source, "Exception while trying to drop item in slot (or exhange with other item");
                });
        }
        else if (!rightHand.IsNull())
        {
            Guarded(
                [&]
                {
                    if (CallScript(rightHand, Handle(), ITEMHANDLER_DROPSLOT))
                        return;
                    if (widget)
                        widget->SetScript(rightHand);
                    // Empties the hand with dropOld false, because the held item goes into this
                    // slot and not into the world.
                    SetRightHand(Handle(), false);
                    SetItemBitmap(name.text, rightHand);
                },
                [&] { RtsMessage(2, s_Source, "Exception while trying to drop item in slot"); });
        }
        else if (!slotItem.IsNull())
        {
            Guarded(
                [&]
                {
                    if (CallScript(Handle(), slotItem, ITEMHANDLER_TAKESLOT))
                        return;
                    // Taking from a slot moves three things together: the slot forgets the item,
                    // the hand and cursor receive it, and the slot picture is removed.
                    if (widget)
                        widget->SetScript(Handle());
                    SetRightHand(slotItem);
                    SetItemBitmap(name.text, Handle());
                },
                [&] { RtsMessage(2, s_Source, "Exception while trying to take item from inventory to right hand"); });
        }
        return;
    case eGUIMSG_ENTER:
        // Only remembers the item and the time; Run shows the identify picture once IdentifyTime
        // has passed. For an empty slot the candidate is null and Run skips it.
        m_hIdentifyCandidate = slotItem;
        m_dwIdentifyStart = g_pRTS ? g_pRTS->GetTime() : 0;
        return;
    case eGUIMSG_LEAVE:
        // Stops the wait for the identify picture. A picture already shown stays until it is
        // clicked.
        m_hIdentifyCandidate = Handle();
        m_dwIdentifyStart = 0;
        return;
    default:
        return;
    }
}

void Sackwart::OnIdentifyMessage(const tagGUIMsg& message)
{
    if (message.bits != eGUIMSG_LBUTTONDOWN)
        return;
    Guarded(
        [&]
        {
            // The script gets no item here, just a null handle and the hide mode, so it cannot
            // tell from its parameters which item was shown.
            if (CallScript(Handle(), Handle(), ITEMHANDLER_IDENTIFYHIDE))
                return;
            CSCOInterfacePtr<ISCO_GUI> gui(m_hGUI);
            if (!gui)
                return;
            tagString64 name = Name64(message.name);
            // The widget that was clicked is the one hidden, found by the name in the message.
            if (IGUI_Object* widget = gui->GetObjectA(&name))
                widget->SetVisible(false);
        },
        [&] { RtsMessage(2, s_Source, "Exception while trying to hide identify bitmap"); });
}

// ---- editor ----------------------------------------------------------------------------------

bool Sackwart::GetAssetInfo(AssetInfoCallback)
{
    return false;
}

void Sackwart::OnOpen() {}
void Sackwart::OnClose() {}
void Sackwart::OnConsoleChar(char, int, int) {}
void Sackwart::OnConsoleLButton(int, int) {}
void Sackwart::OnAttributChanged(char*) {}
void Sackwart::OnPositionChanged() {}

// Gives the heading of a default script function. An index outside the table yields an empty text,
// never null.
const char* Sackwart::GetDefaultScriptName(int index, char*)
{
    return index >= 0 && index < static_cast<int>(std::size(s_ScriptNames)) ? s_ScriptNames[index] : "";
}

// The body that belongs to the name at the same index, with the same rule for an index out of
// range.
const char* Sackwart::GetDefaultScriptCode(int index, char*)
{
    return index >= 0 && index < static_cast<int>(std::size(s_ScriptCodes)) ? s_ScriptCodes[index] : "";
}

// ---- persistence -----------------------------------------------------------------------------

int Sackwart::Serialize(IClassStorage* storage)
{
    // The version goes first, as it decides how the rest is read. The fields follow without tags,
    // so reading and writing share this one fixed sequence; a new field needs a higher version and
    // a check on v like the one for the interest times.
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    const bool loading = storage->IsLoading() != 0;
    const int v = loading ? version.GetVersion() : Version;
    // Can only happen on loading, because v equals Version when storing. A newer record may hold
    // fields in an unknown layout, so it is refused before any member is changed.
    if (v > Version)
    {
        RtsMessage(0, s_Source, "Unknown version %d of the stored item handler.", v);
        return 0;
    }
    if (!m_hBatch.Serialize(storage) || !m_hTooFarDialog.Serialize(storage) || !m_hCantUseDialog.Serialize(storage) ||
        !Transfer(storage, loading, &m_dwItemSlotGroup, 4) || !Transfer(storage, loading, &m_dwItemIdentifyGroup, 4) ||
        !Transfer(storage, loading, &m_dwIdentifyTime, 4) || !Transfer(storage, loading, &m_iMinThrowTime, 4) ||
        !Transfer(storage, loading, &m_iMaxThrowTime, 4))
        return 0;
    // Records before version 2 lack these two times. They are skipped there and the members keep
    // the values they had, while the throw powers follow directly.
    if (v >= 2 && (!Transfer(storage, loading, &m_dwLockInterestTime, 4) ||
                   !Transfer(storage, loading, &m_dwLooseInterestTime, 4)))
        return 0;
    if (!Transfer(storage, loading, &m_fMinThrowPower, 4) || !Transfer(storage, loading, &m_fMaxThrowPower, 4))
        return 0;
    // The first records held the throw times in seconds.
    if (loading && v < 2)
    {
        // A stored 2 becomes 2000. The scaling is limited to loading, so storing leaves the
        // members as they are.
        m_iMinThrowTime *= 1000;
        m_iMaxThrowTime *= 1000;
    }
    // The base class data comes last in the record, after the fields of this class.
    return RtsObject::Serialize(storage);
}

bool Sackwart::OnCopyObject(Handle& target)
{
    CSCOInterfacePtr<ISCO_RtsObject> other(target);
    // Copies the attributes of this class by reading each row here and writing it to the copy. The
    // setters in the rows are members of Sackwart, so the target has to be one too. GUI, character
    // and timers have no row and are not carried over.
    if (other)
    {
        RtsObject* copy = static_cast<RtsObject*>(other.Get());
        Attribute row;
        // Base attributes are left out here and are the business of RtsObject::OnCopyObject below.
        // The walk ends at the first index that has no row.
        for (DWORD i = 0; ClassAttributes(this, i, &row, nullptr, false); ++i)
        {
            // Each value passes through these 16 bytes, so the value of a new attribute must fit
            // in them.
            unsigned char buffer[16] = {};
            if (row.get && row.set && row.get(this, buffer))
                row.set(copy, buffer);
        }
    }
    return RtsObject::OnCopyObject(target);
}

// ---- attributes ------------------------------------------------------------------------------

bool Sackwart::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // The position in this table is the index by which an attribute is asked for. A new attribute
    // needs a row here to be listed and to be copied by OnCopyObject, and separately a place in
    // Serialize to be stored.
    static const Attribute rows[] = {
        {DT_SCO, 1, "Batch", true, true, true, GetRow<&Sackwart::GetBatch>, NotifyRow<&Sackwart::SetBatch, "Batch">},
        {DT_DWORD, 1, "ItemSlotGroup", true, true, true, GetRow<&Sackwart::GetItemSlotGroup>,
         NotifyRow<&Sackwart::SetItemSlotGroup, "ItemSlotGroup">},
        {DT_DWORD, 1, "ItemIdentifyGroup", true, true, true, GetRow<&Sackwart::GetItemIdentifyGroup>,
         NotifyRow<&Sackwart::SetItemIdentifyGroup, "ItemIdentifyGroup">},
        {DT_DWORD, 1, "IdentifyTime", true, true, true, GetRow<&Sackwart::GetIdentifyTime>,
         NotifyRow<&Sackwart::SetIdentifyTime, "IdentifyTime">},
        {DT_DWORD, 1, "LockInterestTime", true, true, true, GetRow<&Sackwart::GetLockInterestTime>,
         NotifyRow<&Sackwart::SetLockInterestTime, "LockInterestTime">},
        {DT_DWORD, 1, "LooseInterestTime", true, true, true, GetRow<&Sackwart::GetLooseInterestTime>,
         NotifyRow<&Sackwart::SetLooseInterestTime, "LooseInterestTime">},
        {DT_SCO, 1, "TooFarDialog", true, true, true, GetRow<&Sackwart::GetTooFarDialog>,
         NotifyRow<&Sackwart::SetTooFarDialog, "TooFarDialog">},
        {DT_SCO, 1, "CantUseDialog", true, true, true, GetRow<&Sackwart::GetCantUseDialog>,
         NotifyRow<&Sackwart::SetCantUseDialog, "CantUseDialog">},
        {DT_INT, 1, "MinThrowTime", false, false, true, GetRow<&Sackwart::GetMinThrowTime>,
         NotifyRow<&Sackwart::SetMinThrowTime, "MinThrowTime">},
        {DT_INT, 1, "MaxThrowTime", false, false, true, GetRow<&Sackwart::GetMaxThrowTime>,
         NotifyRow<&Sackwart::SetMaxThrowTime, "MaxThrowTime">},
        {DT_FLOAT, 1, "MinThrowPower", false, false, true, GetRow<&Sackwart::GetMinThrowPower>,
         NotifyRow<&Sackwart::SetMinThrowPower, "MinThrowPower">},
        {DT_FLOAT, 1, "MaxThrowPower", false, false, true, GetRow<&Sackwart::GetMaxThrowPower>,
         NotifyRow<&Sackwart::SetMaxThrowPower, "MaxThrowPower">},
    };
    // Passing the walker of RtsObject lets the search go on into the base attributes when
    // withBases is set.
    return WalkAttributes(rows, std::size(rows), "Sackwart", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool Sackwart::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

// Starts the walk at the base class, so the rows of this class are passed over and index 0 is the
// first one from RtsObject.
bool Sackwart::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

// The accessors from here on serve the attribute table. Object attributes go through HandleOut and
// HandleIn, while numbers are copied as four raw bytes, which must match the size of the member.
bool Sackwart::GetBatch(void* v)
{
    return HandleOut(v, m_hBatch);
}
bool Sackwart::SetBatch(void* v)
{
    return HandleIn(m_hBatch, v);
}
bool Sackwart::GetItemSlotGroup(void* v)
{
    return CopyAttributeOut(v, &m_dwItemSlotGroup, 4);
}
// OnGuiMsg compares with the new number at once, but the setter does not register a callback for
// it; that is done in InitItemHandler. The group should therefore be set before the GUI hands
// itself over. The same holds for the identify group.
bool Sackwart::SetItemSlotGroup(void* v)
{
    return CopyAttributeIn(&m_dwItemSlotGroup, v, 4);
}
bool Sackwart::GetItemIdentifyGroup(void* v)
{
    return CopyAttributeOut(v, &m_dwItemIdentifyGroup, 4);
}
bool Sackwart::SetItemIdentifyGroup(void* v)
{
    return CopyAttributeIn(&m_dwItemIdentifyGroup, v, 4);
}
bool Sackwart::GetIdentifyTime(void* v)
{
    return CopyAttributeOut(v, &m_dwIdentifyTime, 4);
}
// Run compares with the current value, so a change also affects a wait that is already in
// progress. The two interest times behave alike.
bool Sackwart::SetIdentifyTime(void* v)
{
    return CopyAttributeIn(&m_dwIdentifyTime, v, 4);
}
bool Sackwart::GetLockInterestTime(void* v)
{
    return CopyAttributeOut(v, &m_dwLockInterestTime, 4);
}
bool Sackwart::SetLockInterestTime(void* v)
{
    return CopyAttributeIn(&m_dwLockInterestTime, v, 4);
}
bool Sackwart::GetLooseInterestTime(void* v)
{
    return CopyAttributeOut(v, &m_dwLooseInterestTime, 4);
}
bool Sackwart::SetLooseInterestTime(void* v)
{
    return CopyAttributeIn(&m_dwLooseInterestTime, v, 4);
}
bool Sackwart::GetTooFarDialog(void* v)
{
    return HandleOut(v, m_hTooFarDialog);
}
// A null handle is allowed and means that no dialog is activated when an item lies out of reach.
bool Sackwart::SetTooFarDialog(void* v)
{
    return HandleIn(m_hTooFarDialog, v);
}
bool Sackwart::GetCantUseDialog(void* v)
{
    return HandleOut(v, m_hCantUseDialog);
}
bool Sackwart::SetCantUseDialog(void* v)
{
    return HandleIn(m_hCantUseDialog, v);
}
bool Sackwart::GetMinThrowTime(void* v)
{
    return CopyAttributeOut(v, &m_iMinThrowTime, 4);
}
// The value is taken without comparing it with the maximum. ThrowPower copes with a minimum at or
// above the maximum, so the two can be set in any order.
bool Sackwart::SetMinThrowTime(void* v)
{
    return CopyAttributeIn(&m_iMinThrowTime, v, 4);
}
bool Sackwart::GetMaxThrowTime(void* v)
{
    return CopyAttributeOut(v, &m_iMaxThrowTime, 4);
}
bool Sackwart::SetMaxThrowTime(void* v)
{
    return CopyAttributeIn(&m_iMaxThrowTime, v, 4);
}
bool Sackwart::GetMinThrowPower(void* v)
{
    return CopyAttributeOut(v, &m_fMinThrowPower, 4);
}
// The lower end of the power range, reached at or below the minimum hold time.
bool Sackwart::SetMinThrowPower(void* v)
{
    return CopyAttributeIn(&m_fMinThrowPower, v, 4);
}
bool Sackwart::GetMaxThrowPower(void* v)
{
    return CopyAttributeOut(v, &m_fMaxThrowPower, 4);
}
bool Sackwart::SetMaxThrowPower(void* v)
{
    return CopyAttributeIn(&m_fMaxThrowPower, v, 4);
}

// ---- interfaces ------------------------------------------------------------------------------

bool Sackwart::QueryInterface(DWORD interfaceId, void** out)
{
    // Each cast picks the base part that matches the requested interface. The parts can lie at
    // different addresses within the object, so handing out plain this through a void pointer
    // would give callers the wrong one. Ids not listed here are answered by RtsObject.
    switch (interfaceId)
    {
    case ID_ISCO_ItemHandler:
        return OfferInterface(static_cast<ISCO_ItemHandler*>(this), out);
    case ID_ISCO_GUIMsgCallBack:
        return OfferInterface(static_cast<ISCO_GUIMsgCallBack*>(this), out);
    case ID_ISCO_AssetInfo:
        return OfferInterface(static_cast<ISCO_AssetInfo*>(this), out);
    case ID_ISCO_SzenarixFeedback:
        return OfferInterface(static_cast<ISCO_SzenarixFeedback*>(this), out);
    default:
        return RtsObject::QueryInterface(interfaceId, out);
    }
}

void Sackwart::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

// ---- factory ---------------------------------------------------------------------------------

SackwartFactory::SackwartFactory() : RtsObjectFactory("Sackwart") {}

int SackwartFactory::Serialize(IClassStorage* storage)
{
    // The stored class version is read and not judged: every version this class wrote loads.
    CSCOVersion version(Version);
    return version.Serialize(storage) ? 1 : 0;
}

RtsObject* SackwartFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // With nothrow, a lack of memory gives a null pointer instead of an exception, so the caller
    // has to check the result.
    return new (std::nothrow) Sackwart(objectGUID, classGUID, descriptor);
}

_GUID SackwartFactory::GetClassGUID()
{
    return CLSID_Sackwart;
}

CSCOVersion SackwartFactory::GetSCOVersion()
{
    return CSCOVersion(Version);
}

const char* SackwartFactory::GetSCOGroup(DWORD i)
{
    return RtsObjectFactory::GroupAt(s_Groups, i);
}
