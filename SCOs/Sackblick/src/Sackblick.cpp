/*
 * Keeps the player's items as a child list under a GUI object and turns GUI messages into calls of
 * script hooks. OnGuiMsg picks a hook and Notify runs it; as a rule the list changes when the
 * script calls back SetSelectedItem, SetPreparedItem and their relatives. The head of the list is
 * the item shown as selected, while a prepared item is taken out of the list and remembered by its
 * slot widget. Selection and preparation are read back from the widgets, so without a GUI both are
 * null. AfterLoad has to run first, since it binds the GUI, the script and the hook table.
 */
#include "Sackblick.h"

#include <IRTS.h>
#include <ISCO_Item.h>
#include <ISCO_RtsObject.h>
#include <RtsMessage.h>
#include <SCOVersion.h>
#include <StoredField.h>

#include <cstring>
#include <iterator>
#include <new>

namespace
{
// Null-terminated: GroupAt is handed the array with no separate length.
const char* const s_Groups[] = {"Special", nullptr};

// The cast is unchecked, so the attribute functions below may be applied to Sackblick objects
// only.
Sackblick* Self(RtsObject* object)
{
    return static_cast<Sackblick*>(object);
}

bool GetSelectedItemX(RtsObject* o, void* v)
{
    const tagSCO item = Self(o)->GetSelectedItem();
    return CopyAttributeOut(v, &item, sizeof(item));
}
// Writes straight through SetSelectedItem, so setting the attribute does not run the
// ChangeSelectedItem hook. The value arrives as an untyped pointer and is copied bytewise before
// use; a null pointer is refused.
bool SetSelectedItemX(RtsObject* o, void* v)
{
    if (!v)
        return false;
    tagSCO item;
    std::memcpy(&item, v, sizeof(item));
    return AttributeSet(o, "SelectedItem", Self(o)->SetSelectedItem(item));
}
bool GetPreparedItemX(RtsObject* o, void* v)
{
    const tagSCO item = Self(o)->GetPreparedItem();
    return CopyAttributeOut(v, &item, sizeof(item));
}
// Like the selected item, this bypasses the script hook. A null item is a valid value here and
// empties the slot.
bool SetPreparedItemX(RtsObject* o, void* v)
{
    if (!v)
        return false;
    tagSCO item;
    std::memcpy(&item, v, sizeof(item));
    return AttributeSet(o, "PreparedItem", Self(o)->SetPreparedItem(item));
}

// Stands for "no item": the getters return it when the slot widget is not found, and
// SetPreparedItem takes it to put the prepared item back into the list.
tagSCO NullSCO()
{
    return tagSCO{};
}

// The name is what the script is searched for, the code is the text offered to the editor. The
// rows of the table must stay in the order of ITEMHANDLERTRIGGER, because the same index is used
// for s_Hooks and m_Hooks. A hook added to the enum without a row would leave null pointers at the
// end of the table.
struct Hook
{
    const char* name;
    const char* code;
};

// The editor's template per hook, in table order.
const Hook s_Hooks[IHT_COUNT] = {
    {"ChangeSelectedItem",
     "rem Called when another item of the inventory is to become the selected one.\n"
     "function void ChangeSelectedItem(SCO Item)\n"
     "begin\n"
     "    rem Only the callback form may be used here: the plain form would call this hook again.\n"
     "    gIHCBSetSelectedItem(Item)\n"
     "end\n"},
    {"ChangePreparedItem",
     "rem Called when an item is to be prepared, or with a null item to unprepare it.\n"
     "function void ChangePreparedItem(SCO Item)\n"
     "begin\n"
     "    rem Only the callback form may be used here: the plain form would call this hook again.\n"
     "    gIHCBSetPreparedItem(Item)\n"
     "end\n"},
    {"TakeItem", "rem Called when the player uses an item of the world that agrees to be taken.\n"
                 "function void TakeItem(SCO Item)\n"
                 "begin\n"
                 "    rem Only the callback form may be used here: the plain form would call this hook again.\n"
                 "    gIHCBTakeItem(Item)\n"
                 "end\n"},
    {"DropItem", "rem Called when the selected item is to be dropped by the player.\n"
                 "function void DropItem(SCO Item, SCO Player)\n"
                 "begin\n"
                 "    rem Only the callback form may be used here: the plain form would call this hook again.\n"
                 "    gIHCBDropItem(Item, Player)\n"
                 "end\n"},
    {"ThrowItem", "rem Called when the selected item is to be thrown by the player with a power.\n"
                  "function void ThrowItem(SCO Item, SCO Player, float Power)\n"
                  "begin\n"
                  "    rem Only the callback form may be used here: the plain form would call this hook again.\n"
                  "    gIHCBThrowItem(Item, Player, Power)\n"
                  "end\n"},
    {"CombineItems", "rem Called when the selected item is combined with the prepared item or an object.\n"
                     "rem The third parameter is the result of the combination.\n"
                     "rem The first two are removed from the inventory and the third is inserted.\n"
                     "function void CombineItems(SCO Item, SCO Object, SCO Result)\n"
                     "begin\n"
                     "    rem Only the callback form may be used here: the plain form would call this hook again.\n"
                     "    gIHCBCombineItems(Item, Object, Result)\n"
                     "end\n"},
    {"OnInitialize", "rem Called once the item handler has been loaded.\n"
                     "function void OnInitialize()\n"
                     "begin\n"
                     "    rem The inventory must be set before any other inventory function is called.\n"
                     "    gIHCBSetInventory(Caller)\n"
                     "end\n"},
    {"OnFocusChanged", "rem Called when another object comes under the cursor.\n"
                       "function void OnFocusChanged(SCO Object)\n"
                       "begin\n"
                       "    Dump(\"New object in focus:\")\n"
                       "    Dump(Object)\n"
                       "end\n"},
    {"OnTakeItemFailed", "rem Called when an item of the world refuses to be taken.\n"
                         "function void OnTakeItemFailed(SCO Item)\n"
                         "begin\n"
                         "    Dump(\"Can't take the item\")\n"
                         "    Dump(Item)\n"
                         "    Dump(\"because the itemscript is refusing it.\")\n"
                         "end\n"},
    {"OnDropItemFailed", "rem Called when the selected item refuses to be dropped or thrown.\n"
                         "function void OnDropItemFailed(SCO Item)\n"
                         "begin\n"
                         "    Dump(\"Can't drop the item\")\n"
                         "    Dump(Item)\n"
                         "    Dump(\"because the itemscript is refusing it.\")\n"
                         "end\n"},
    {"OnCombineItemsFailed", "rem Called when the selected item refuses to be combined with the prepared item.\n"
                             "function void OnCombineItemsFailed(SCO Item, SCO Object)\n"
                             "begin\n"
                             "    Dump(\"Can't combine the objects\")\n"
                             "    Dump(Item)\n"
                             "    Dump(\"and\")\n"
                             "    Dump(Object)\n"
                             "    Dump(\"because the itemscript is refusing it.\")\n"
                             "end\n"},
};
} // namespace

Sackblick::Sackblick(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor)
{
}

Sackblick::~Sackblick()
{
    // What it holds was given back in OnBeforeDelete; an inventory destroyed without it (the
    // database closing) may outlive its GUI and its script, which are then no longer there.
    m_pGUI.Forget();
    m_pScript.Forget();
    m_pInventory.Forget();
}

// Valid indices run from 0 to 10; IHT_COUNT itself (11) and negative values give null.
const char* Sackblick::HookName(int hook)
{
    return hook >= 0 && hook < IHT_COUNT ? s_Hooks[hook].name : nullptr;
}

// ---- lifecycle -------------------------------------------------------------------------------

DWORD Sackblick::Run(DWORD)
{
    // There is no timed work: the inventory acts on GUI messages and on calls through its
    // interfaces.
    return 0;
}

void Sackblick::Activate(Handle, DWORD) {}
void Sackblick::Deactivate(Handle, DWORD) {}

// Binds the object to its surroundings in a fixed order: interfaces first, then the callbacks and
// the hook table, then the two slots, and the script's OnInitialize last, so that the hook finds
// everything in place. A parent that is no GUI is reported and loading goes on; the slot functions
// then do nothing.
void Sackblick::AfterLoad()
{
    RtsObject::AfterLoad();
    m_pInventory = CSCOInterfacePtr<ISCO_Inventory>(GetHandle());
    const Handle parent = GetParent();
    m_pGUI = CSCOInterfacePtr<ISCO_GUI>(parent);
    if (!m_pGUI)
        RtsMessage(2, "Sackblick::AfterLoad", "Container '%s' is not a GUI.", ::GetObjectName(parent));
    // The stored script handle is resolved here, once every object of the record is readable.
    if (!m_pScript && !m_hScript.IsNull())
        TakeScript(m_hScript);
    // The hook table has to be filled before the Notify below, which skips a hook whose entry is
    // null. The prepared slot starts empty because BeforeSave put a prepared item back into the
    // list.
    RegisterGUICallbacks();
    InitRezitations();
    UpdateSelectedItem();
    UpdatePreparedItem(Handle());
    Notify(IHT_ONINITIALIZE, {});
}

// A prepared item is out of the child list, which is all that is stored of the inventory: for
// the save it goes back in front of the head and is prepared again afterwards, so that saving
// neither loses it nor changes what the player sees.
void Sackblick::BeforeSave()
{
    m_hPreparedForSave = Handle(GetPreparedItem());
    if (!m_hPreparedForSave.IsNull())
        SetPreparedItem(NullSCO());
}

void Sackblick::AfterSave()
{
    if (m_hPreparedForSave.IsNull())
        return;
    // The member is cleared before the item is prepared again, so a second AfterSave without a new
    // BeforeSave does nothing.
    const Handle item = m_hPreparedForSave;
    m_hPreparedForSave = Handle();
    SetPreparedItem(item);
}

// Gives the interfaces back while the objects behind them can still be reached; the destructor
// only forgets them. m_pInventory is an interface of this very object, fetched in AfterLoad, and
// has to go as well. The base class comes last.
void Sackblick::OnBeforeDelete()
{
    m_pGUI.Release();
    m_pScript.Release();
    m_hScript = Handle();
    m_pInventory.Release();
    RtsObject::OnBeforeDelete();
}

// Names this object as the receiver, so that the GUI delivers the messages of the mask to
// OnGuiMsg. A refusal or an exception is reported and not passed on; the inventory then still
// works through its interface.
void Sackblick::RegisterGUICallbacks()
{
    if (!m_pGUI)
        return;
    Guarded(
        [&]
        {
            if (!m_pGUI->RegisterCallback(RegisteredMessages, 0, GetHandle()))
                RtsMessage(2, "Sackblick::RegisterGUICallbacks", "RegisterCallback for World failed!");
        },
        [&] { RtsMessage(2, "Sackblick::RegisterGUICallbacks", "Exception."); });
}

// ---- hooks -----------------------------------------------------------------------------------

void Sackblick::TakeScript(const Handle& script)
{
    // An object without a script interface leaves both members null, whatever was set before. The
    // pointers in m_Hooks belong to the previous script after this, so InitRezitations has to
    // follow before the next Notify.
    m_pScript = CSCOInterfacePtr<ISCO_Script>(script);
    m_hScript = m_pScript ? script : Handle();
}

// Looks the functions up once by name and keeps the results, so Notify needs no search. A function
// the script lacks gives a null entry, and without a script the whole table becomes null.
void Sackblick::InitRezitations()
{
    for (int i = 0; i < IHT_COUNT; ++i)
        m_Hooks[i] = m_pScript ? m_pScript->FindRezitation(s_Hooks[i].name) : nullptr;
}

// Runs one hook with the inventory as the caller. The index is not checked and must be below
// IHT_COUNT. Nothing tells the caller whether the hook exists or what it did. Parameters are
// passed by address, so they must be variables that live until this returns.
void Sackblick::Notify(int hook, std::initializer_list<Param> params)
{
    if (!m_pScript || !m_Hooks[hook])
        return;
    // The script may change its own functions while it runs: hold the interface for the call.
    CSCOInterfacePtr<ISCO_Script> script = m_pScript;
    if (!script)
        return;
    // The reset comes before the pushes, so parameters of an earlier call cannot mix with these.
    // They are pushed in the order of the hook's signature.
    script->StackReset();
    for (const Param& p : params)
        script->StackPushParameter(p.type, 1, p.data, false);
    script->RunRezitation(s_Hooks[hook].name, m_Hooks[hook], GetHandle());
}

// ---- the child list --------------------------------------------------------------------------

Handle Sackblick::Head()
{
    return GetAt(GetHeadPosition());
}

// GetNext moves the position on from the head; with a single item there is no next position and
// the result is a null handle. OnGuiMsg asks only when the list holds more than one item.
Handle Sackblick::Second()
{
    SCOPOSITION pos = GetHeadPosition();
    GetNext(pos);
    return pos ? GetAt(pos) : Handle();
}

Handle Sackblick::Last()
{
    return GetAt(GetTailPosition());
}

// Asks the child list alone, so a prepared item counts as not in the inventory while it sits in
// its slot. A null item is never in it.
bool Sackblick::IsItemInInventory(tagSCO item)
{
    const Handle h(item);
    return !h.IsNull() && Find(nullptr, h) != nullptr;
}

bool Sackblick::PutItemIntoInventory(tagSCO item)
{
    const Handle h(item);
    // Asks for the interface without fetching it: anything that is not an item is refused before
    // its level or position is touched.
    if (!h.QueryInterface(ID_ISCO_Item, nullptr))
        return false;
    CSCOInterfacePtr<ISCO_RtsObject> object(h);
    if (!object)
        return false;
    object->SetLevel(Handle());
    object->SetPos(_CCoordSystem<float>());
    // The runtime's move takes the item out of the container that held it and appends it here,
    // so it is never listed by two containers.
    if (!IsItemInInventory(item) && !h.MoveTo(GetHandle()))
        return false;
    // Covers a move that succeeded without listing the item here; the test keeps it from being
    // listed twice.
    if (!IsItemInInventory(item))
        InsertAfter(nullptr, h);
    // The first item of an empty inventory becomes the selected one, but by way of the hook, so
    // the script can still hold it back. Later items are appended and leave the selection alone.
    if (GetCount() == 1)
        ChangeSelectedItem(item);
    return true;
}

// Takes an item out of the list without moving it anywhere else. Returns false when the item is
// null or is neither listed nor prepared.
bool Sackblick::RemoveItemFromInventory(tagSCO item)
{
    const Handle h(item);
    // A prepared item is not in the list, so Find would miss it. Unpreparing puts it in front of
    // the head first, which also makes it the selected item.
    if (!h.IsNull() && Handle(GetPreparedItem()) == h)
        SetPreparedItem(NullSCO());
    const SCOPOSITION pos = h.IsNull() ? nullptr : Find(nullptr, h);
    if (!pos)
        return false;
    // Has to be read before the removal. If the item was selected, the new head is proposed to the
    // hook, and the slot goes on showing the removed item until the script answers. With an empty
    // list the proposal is a null item.
    const bool wasSelected = Handle(GetSelectedItem()) == h;
    RemoveAt(pos);
    if (wasSelected)
        ChangeSelectedItem(Head());
    return true;
}

// The answer comes from the script handle stored in the slot widget, not from the head of the
// list. The two agree after UpdateSelectedItem, but can differ between a change of the list and
// that call.
tagSCO Sackblick::GetSelectedItem()
{
    IGUI_Bitmap* bitmap = nullptr;
    IGUI_Object* widget = GetGuiObjectForItem(m_dwSelectedGroup, &bitmap);
    return widget ? widget->GetScript().ToSCO() : NullSCO();
}

tagSCO Sackblick::GetPreparedItem()
{
    IGUI_Bitmap* bitmap = nullptr;
    IGUI_Object* widget = GetGuiObjectForItem(m_dwPreparedGroup, &bitmap);
    return widget ? widget->GetScript().ToSCO() : NullSCO();
}

// This is the callback form: it changes the list at once and runs no hook. The list is turned, not
// sorted, so the cyclic order of the items is kept. With A, B, C and C wanted, A and then B go to
// the end, which gives C, A, B after two turns. A null item turns nothing and just redraws the
// slot from the head.
bool Sackblick::SetSelectedItem(tagSCO item)
{
    const Handle h(item);
    if (h == Handle(GetSelectedItem()))
        return true;
    if (!h.IsNull())
    {
        // Without this check an unlisted item would never reach the head, and the loop would turn
        // the whole list for nothing.
        if (!IsItemInInventory(item))
            return false;
        // Bounded by the list's length: a container hook that refuses a move cannot loop.
        for (int turns = GetCount(); turns > 0 && !(Head() == h); --turns)
        {
            const Handle head = Head();
            RemoveAt(GetHeadPosition());
            InsertAfter(nullptr, head);
        }
    }
    UpdateSelectedItem();
    return true;
}

// Swaps the prepared item without a hook. The old one goes back in front of the head before the
// new one leaves the list. With P prepared and A, B listed, preparing A gives P, A, B and then P,
// B, so P is now selected. A null item only does the first half: P, A, B with an empty prepared
// slot.
bool Sackblick::SetPreparedItem(tagSCO item)
{
    const Handle h(item);
    const Handle prepared(GetPreparedItem());
    // The membership test keeps an item from being listed twice when its slot still names it
    // though it is already back in the list.
    if (!prepared.IsNull() && !IsItemInInventory(prepared))
    {
        const SCOPOSITION head = GetHeadPosition();
        if (head)
            InsertBefore(head, prepared);
        else
            InsertAfter(nullptr, prepared);
    }
    // Done after the old item is back, so preparing the same item again takes it out once more and
    // the list ends as it was.
    if (const SCOPOSITION pos = h.IsNull() ? nullptr : Find(nullptr, h))
        RemoveAt(pos);
    // Both slots are redrawn, since the head may have changed through the insertion as well as
    // through the removal.
    UpdateSelectedItem();
    UpdatePreparedItem(h);
    return true;
}

// This is the asking form: it only runs the hook, and the script makes the change by calling
// SetSelectedItem. True therefore means that the request was valid, not that the selection has
// changed. Null is allowed, which RemoveItemFromInventory needs when the last item goes.
bool Sackblick::ChangeSelectedItem(tagSCO item)
{
    Handle h(item);
    if (h == Handle(GetSelectedItem()))
        return true;
    if (!h.IsNull() && !IsItemInInventory(item))
        return false;
    tagSCO value = item;
    Notify(IHT_CHANGESELECTEDITEM, {{DT_SCO, &value}});
    return true;
}

// Asks the script as ChangeSelectedItem does. An item that is already prepared succeeds without a
// hook call; another one has to be in the list.
bool Sackblick::ChangePreparedItem(tagSCO item)
{
    if (Handle(item) == Handle(GetPreparedItem()))
        return true;
    if (!IsItemInInventory(item))
        return false;
    tagSCO value = item;
    Notify(IHT_CHANGEPREPAREDITEM, {{DT_SCO, &value}});
    return true;
}

// ---- widgets ---------------------------------------------------------------------------------

IGUI_Object* Sackblick::GetGuiObjectForItem(DWORD group, IGUI_Bitmap** bitmap)
{
    *bitmap = nullptr;
    if (!m_pGUI)
        return nullptr;
    tagString64 global{"Global"};
    IGUI_Container* container = m_pGUI->GetContainer(&global);
    if (!container)
        return nullptr;
    // The first widget carrying the group number is the slot. It is returned even when it is no
    // bitmap, and then the bitmap stays null.
    IGUI_Object* widget = container->GetFirstByGroup(group);
    if (widget && widget->GetType() == eGUIOT_BITMAP)
    {
        // The buffer starts zeroed and at most its size less one is copied, so the name stays
        // terminated even when it is cut.
        tagString64 name{};
        if (const char* text = widget->GetName())
            std::strncpy(name.text, text, sizeof(name.text) - 1);
        *bitmap = m_pGUI->GetBitmap(&name);
    }
    return widget;
}

// Writes the state as well as the picture: the script handle stored in the widget is what
// GetSelectedItem and GetPreparedItem read back.
void Sackblick::SetItem(DWORD group, const Handle& item)
{
    Guarded("Sackblick", "InitInventory",
            [&]
            {
                IGUI_Bitmap* bitmap = nullptr;
                IGUI_Object* widget = GetGuiObjectForItem(group, &bitmap);
                // Without a bitmap the handle is not stored either, so the slot keeps its old
                // state as a whole.
                if (!widget || !bitmap)
                    return;
                // A null handle or an object that is no item ends in the other branch, which
                // clears handle and picture together.
                CSCOInterfacePtr<ISCO_Item> asItem(item);
                if (asItem)
                {
                    widget->SetScript(item);
                    bitmap->SetBitmapFile(asItem->GetSlotBitmap());
                }
                else
                {
                    widget->SetScript(Handle());
                    bitmap->SetBitmapFile(nullptr);
                }
            });
}

void Sackblick::UpdateSelectedItem()
{
    SetItem(m_dwSelectedGroup, Head());
}

void Sackblick::UpdatePreparedItem(const Handle& item)
{
    SetItem(m_dwPreparedGroup, item);
}

// ---- GUI messages ----------------------------------------------------------------------------

void Sackblick::OnGuiMsg(tagGUIMsg* message)
{
    if (!message)
        return;
    // One message leads to one action: the tests form a chain, and if several bits are set the
    // first match wins.
    const DWORD bits = message->bits;
    if (bits & eGUIMSG_USE)
        OnUse(Handle(message->object));
    else if (bits & eGUIMSG_PREPARE)
        OnPrepare();
    else if (bits & eGUIMSG_NEXTITEM)
    {
        // With A, B, C the next item is B. Once the script calls SetSelectedItem, the list turns
        // to B, C, A. A single item has no next one, and no hook runs.
        if (GetCount() > 1)
        {
            tagSCO item = Second().ToSCO();
            Notify(IHT_CHANGESELECTEDITEM, {{DT_SCO, &item}});
        }
    }
    else if (bits & eGUIMSG_PREVITEM)
    {
        // The previous item is the tail, because turning moves passed items there. From A, B, C
        // the hook gets C, and selecting it gives C, A, B.
        if (GetCount() > 1)
        {
            tagSCO item = Last().ToSCO();
            Notify(IHT_CHANGESELECTEDITEM, {{DT_SCO, &item}});
        }
    }
    else if (bits & eGUIMSG_DROP)
        OnThrow(message->object, 0.0f);
    else if (bits & eGUIMSG_THROW)
    {
        // The field carries the bits of a float, so they are copied; a conversion of the value
        // would give a different power.
        float power = 0.0f;
        std::memcpy(&power, &message->extra, sizeof(power));
        OnThrow(message->object, power);
    }
    else if (bits & eGUIMSG_CANCEL)
    {
        // Cancelling only asks the script to unprepare, by handing it a null item; with nothing
        // prepared no hook runs.
        if (!Handle(GetPreparedItem()).IsNull())
        {
            tagSCO none = NullSCO();
            Notify(IHT_CHANGEPREPAREDITEM, {{DT_SCO, &none}});
        }
    }
    else if (bits & eGUIMSG_FOCUSCHANGED)
    {
        tagSCO object = message->object;
        Notify(IHT_ONFOCUSCHANGED, {{DT_SCO, &object}});
    }
}

// An item is asked whether it can be taken, and its answer picks the hook. Any other object is
// combined with the selected item. The list is not touched here; that is left to the script.
void Sackblick::OnUse(const Handle& object)
{
    if (object.IsNull())
        return;
    tagSCO target = object.ToSCO();
    if (CSCOInterfacePtr<ISCO_Item> item{object})
    {
        const bool agrees = item->OnTake();
        Notify(agrees ? IHT_TAKEITEM : IHT_ONTAKEITEMFAILED, {{DT_SCO, &target}});
        return;
    }
    // With nothing selected, or when the selected item refuses, the use ends without a hook call.
    tagSCO selected = GetSelectedItem();
    CSCOInterfacePtr<ISCO_Item> selectedItem{Handle(selected)};
    if (!selectedItem)
        return;
    // The combination's result comes back in the reference handed to the item: the hook gets the
    // selected item, the object and that result, as on the prepare road.
    tagSCO result = target;
    if (selectedItem->OnCombine(&result))
        Notify(IHT_COMBINEITEMS, {{DT_SCO, &selected}, {DT_SCO, &target}, {DT_SCO, &result}});
}

// The first press prepares the selected item through the hook; a press with an item already
// prepared tries to combine the two.
void Sackblick::OnPrepare()
{
    tagSCO prepared = GetPreparedItem();
    tagSCO selected = GetSelectedItem();
    if (Handle(prepared).IsNull())
    {
        if (!Handle(selected).IsNull())
            Notify(IHT_CHANGEPREPAREDITEM, {{DT_SCO, &selected}});
        return;
    }
    CSCOInterfacePtr<ISCO_Item> selectedItem{Handle(selected)};
    // The variable goes in as the prepared item and comes out as the result, so the original is
    // kept separately for the hook. A null selection ends in the failure hook too.
    tagSCO result = prepared;
    if (selectedItem && selectedItem->OnCombine(&result))
        Notify(IHT_COMBINEITEMS, {{DT_SCO, &selected}, {DT_SCO, &prepared}, {DT_SCO, &result}});
    else
        Notify(IHT_ONCOMBINEITEMSFAILED, {{DT_SCO, &selected}, {DT_SCO, &prepared}});
}

// Serves both dropping and throwing; a drop comes in with power 0. The item is asked first, and
// the script then carries out the action.
void Sackblick::OnThrow(tagSCO player, float power)
{
    tagSCO selected = GetSelectedItem();
    if (Handle(selected).IsNull())
        return;
    // With an item prepared, the command just puts it back into the list and ends there, directly
    // and without a hook. A second command is needed to drop something.
    if (!Handle(GetPreparedItem()).IsNull())
    {
        SetPreparedItem(NullSCO());
        return;
    }
    CSCOInterfacePtr<ISCO_Item> item{Handle(selected)};
    if (!item)
    {
        RtsMessage(2, "Sackblick::OnThrow",
                   "Can't throw/drop item because I. no valid item or II. no player/no playerlevel.");
        return;
    }
    if (!item->OnDrop())
    {
        Notify(IHT_ONDROPITEMFAILED, {{DT_SCO, &selected}});
        return;
    }
    // The product decides the hook: power 0.5 with the default factor 10 gives 5 and runs
    // ThrowItem, while power 0 gives 0 and runs DropItem. A negative product counts as a drop.
    float p = power * m_fMaxThrowVelocityPerKg;
    if (p > 0.0f)
        Notify(IHT_THROWITEM, {{DT_SCO, &selected}, {DT_SCO, &player}, {DT_FLOAT, &p}});
    else
        Notify(IHT_DROPITEM, {{DT_SCO, &selected}, {DT_SCO, &player}});
}

// ---- editor ----------------------------------------------------------------------------------

void Sackblick::OnOpen() {}
void Sackblick::OnClose() {}
void Sackblick::OnConsoleChar(char, int, int) {}
void Sackblick::OnConsoleLButton(int, int) {}
void Sackblick::OnAttributChanged(char*) {}
void Sackblick::OnPositionChanged() {}

// Indices 0 to 10 name the single hooks, 11 the complete script, and others give an empty string.
const char* Sackblick::GetDefaultScriptName(int index, char*)
{
    if (index >= 0 && index < IHT_COUNT)
        return s_Hooks[index].name;
    return index == IHT_COUNT ? "Complete ItemHandlerScript" : "";
}

// Uses the same indices as GetDefaultScriptName, so name and code of an entry belong together.
const char* Sackblick::GetDefaultScriptCode(int index, char*)
{
    if (index >= 0 && index < IHT_COUNT)
        return s_Hooks[index].code;
    if (index != IHT_COUNT)
        return "";
    // The joined text is kept in a member so that the returned pointer outlives the call; it holds
    // until the complete script is asked for again. Clearing first keeps repeated calls from
    // adding up.
    m_Text.clear();
    for (const Hook& hook : s_Hooks)
        m_Text.append(hook.code).append("\n\n");
    return m_Text.c_str();
}

// ---- persistence -----------------------------------------------------------------------------

int Sackblick::Serialize(IClassStorage* storage)
{
    // Reads and writes by one path, so the order of the fields is the stored format. Saving uses
    // the current version. Version 1 has the script and the selected group, version 2 adds the
    // prepared group and an extra value, version 3 the throw factor, and version 4 leaves the
    // extra value out.
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    const bool loading = storage->IsLoading() != 0;
    const int v = loading ? version.GetVersion() : Version;
    if (v > Version)
    {
        RtsMessage(0, "Sackblick::Serialize", "Unknown version %d of the stored item handler.", v);
        return 0;
    }
    Handle script = m_hScript;
    if (!script.Serialize(storage) || !Transfer(storage, loading, &m_dwSelectedGroup, 4))
        return 0;
    if (v >= 2 && !Transfer(storage, loading, &m_dwPreparedGroup, 4))
        return 0;
    // The value is read and dropped to bring the storage to the next field; skipping it would
    // shift the throw factor of version 3 and the base class data.
    if (loading && (v == 2 || v == 3))
    {
        DWORD unused = 0;
        if (!Transfer(storage, loading, &unused, 4))
            return 0;
    }
    if (v >= 3 && !Transfer(storage, loading, &m_fMaxThrowVelocityPerKg, 4))
        return 0;
    if (loading)
    {
        // Only the handle is taken over, because its object may not be readable yet. The old
        // interface has to go, since AfterLoad resolves the handle only while m_pScript is empty.
        m_pScript.Release();
        m_hScript = script;
    }
    return RtsObject::Serialize(storage);
}

bool Sackblick::OnCopyObject(Handle& target)
{
    CSCOInterfacePtr<ISCO_RtsObject> other(target);
    if (other)
    {
        RtsObject* copy = static_cast<RtsObject*>(other.Get());
        Attribute row;
        // Copies this class's own rows through their getters and setters, so the copy resolves its
        // script and hook table itself. The base class is left to the call at the end.
        for (DWORD i = 0; ClassAttributes(this, i, &row, nullptr, false); ++i)
        {
            // Sixteen bytes hold the largest value among the rows, an object's GUID; a larger
            // attribute type would need a larger buffer.
            unsigned char buffer[16] = {};
            if (row.get && row.set && row.get(this, buffer))
                row.set(copy, buffer);
        }
    }
    return RtsObject::OnCopyObject(target);
}

// ---- attributes ------------------------------------------------------------------------------

bool Sackblick::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    static const Attribute rows[] = {
        {DT_SCO, 1, "Script", true, true, true, GetRow<&Sackblick::GetScript>,
         NotifyRow<&Sackblick::SetScript, "Script">},
        {DT_DWORD, 1, "GUISelectedItemSlotGroup", false, false, true, GetRow<&Sackblick::GetGUISelectedItemSlotGroup>,
         SetRow<&Sackblick::SetGUISelectedItemSlotGroup>},
        {DT_DWORD, 1, "GUIPreparedItemSlotGroup", false, false, true, GetRow<&Sackblick::GetGUIPreparedItemSlotGroup>,
         SetRow<&Sackblick::SetGUIPreparedItemSlotGroup>},
        {DT_FLOAT, 1, "MaxThrowVelocityPerKg", true, true, true, GetRow<&Sackblick::GetMaxThrowVelocityPerKg>,
         SetRow<&Sackblick::SetMaxThrowVelocityPerKg>},
        {DT_SCO, 1, "SelectedItem", false, false, true, GetSelectedItemX, SetSelectedItemX},
        {DT_SCO, 1, "PreparedItem", false, false, true, GetPreparedItemX, SetPreparedItemX},
    };
    return WalkAttributes(rows, std::size(rows), "Sackblick", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool Sackblick::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

// Starts at the base class's table, so the rows of this class are left out.
bool Sackblick::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool Sackblick::GetScript(void* v)
{
    return CopyAttributeOut(v, &m_hScript.Get(), sizeof(_GUID));
}

// The return value says only that a value was given. An object without a script interface is
// reported, and the inventory is left without a script.
bool Sackblick::SetScript(void* v)
{
    if (!v)
        return false;
    _GUID guid;
    std::memcpy(&guid, v, sizeof(guid));
    const Handle script(guid);
    TakeScript(script);
    if (!m_pScript)
        RtsMessage(2, "Sackblick::SetScript", "Object '%s' has no script interface.", ::GetObjectName(script));
    // Refreshes the function pointers at once, as the old ones came from the previous script.
    InitRezitations();
    return true;
}

bool Sackblick::GetGUISelectedItemSlotGroup(void* v)
{
    return CopyAttributeOut(v, &m_dwSelectedGroup, 4);
}
// Only the number is stored. GetSelectedItem looks at the new widget from now on, while its
// picture and handle stay as they are until the next UpdateSelectedItem.
bool Sackblick::SetGUISelectedItemSlotGroup(void* v)
{
    return CopyAttributeIn(&m_dwSelectedGroup, v, 4);
}
bool Sackblick::GetGUIPreparedItemSlotGroup(void* v)
{
    return CopyAttributeOut(v, &m_dwPreparedGroup, 4);
}
// As with the selected group, the new slot is not filled here, so GetPreparedItem returns whatever
// the new widget holds.
bool Sackblick::SetGUIPreparedItemSlotGroup(void* v)
{
    return CopyAttributeIn(&m_dwPreparedGroup, v, 4);
}
bool Sackblick::GetMaxThrowVelocityPerKg(void* v)
{
    return CopyAttributeOut(v, &m_fMaxThrowVelocityPerKg, 4);
}
// The factor is not range-checked; at 0 each throw becomes a drop in OnThrow.
bool Sackblick::SetMaxThrowVelocityPerKg(void* v)
{
    return CopyAttributeIn(&m_fMaxThrowVelocityPerKg, v, 4);
}

// ---- interfaces ------------------------------------------------------------------------------

bool Sackblick::QueryInterface(DWORD interfaceId, void** out)
{
    // Each interface is a separate base with its own address in the object, so the cast has to
    // come before the pointer is turned into a void pointer.
    switch (interfaceId)
    {
    case ID_ISCO_Inventory:
        return OfferInterface(static_cast<ISCO_Inventory*>(this), out);
    case ID_ISCO_GUIMsgCallBack:
        return OfferInterface(static_cast<ISCO_GUIMsgCallBack*>(this), out);
    case ID_ISCO_SzenarixFeedback:
        return OfferInterface(static_cast<ISCO_SzenarixFeedback*>(this), out);
    default:
        return RtsObject::QueryInterface(interfaceId, out);
    }
}

void Sackblick::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

// ---- factory ---------------------------------------------------------------------------------

SackblickFactory::SackblickFactory() : RtsObjectFactory("Sackblick") {}

int SackblickFactory::Serialize(IClassStorage* storage)
{
    // The stored class version is read and not judged: every version this class wrote loads.
    CSCOVersion version(Version);
    return version.Serialize(storage) ? 1 : 0;
}

RtsObject* SackblickFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Gives null instead of an exception when memory runs out, so the caller has to check the
    // result.
    return new (std::nothrow) Sackblick(objectGUID, classGUID, descriptor);
}

_GUID SackblickFactory::GetClassGUID()
{
    return CLSID_Sackblick;
}

CSCOVersion SackblickFactory::GetSCOVersion()
{
    return CSCOVersion(Version);
}

const char* SackblickFactory::GetSCOGroup(DWORD i)
{
    return RtsObjectFactory::GroupAt(s_Groups, i);
}
