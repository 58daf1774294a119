// The item handler runtime tests' objects: a GUI object with a "Global" container holding the
// two slot widgets, an item, and a script object whose hooks do what the inventory callbacks of
// the script function library do, on the inventory that called them.
#pragma once

#include <Attribute.h>
#include <IRTS.h>
#include <ISCO_GUI.h>
#include <ISCO_Inventory.h>
#include <ISCO_Item.h>
#include <ISCO_Script.h>
#include <RtsGlobals.h>
#include <RtsObject.h>
#include <SCOInterfacePtr.h>

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

// Three runtime objects each answer QueryInterface for one interface of their own and pass other
// ids to RtsObject. The GUI object hands out two fixed widgets by name or group and records
// callback registrations, and the item derives its bitmap name from its object name. The script
// object collects pushed object parameters, logs a hook call together with them, and then changes
// the inventory found behind the caller's handle. Parameters therefore have to be pushed before
// the hook is run. Widget state, registrations and the log are public, so they can be read
// directly.
class ProbeWidget : public IGUI_Object, public IGUI_Bitmap
{
public:
    std::string name;
    DWORD group = 0;
    Handle script;
    std::string bitmap;

    // Null is refused and leaves the old name; the comma expression assigns and then yields true.
    bool SetName(char* n) override { return n && (name = n, true); }
    const char* GetName() override { return name.c_str(); }
    eGUIOBJECTTYPE GetType() override { return eGUIOT_BITMAP; }
    void SetScript(Handle s) override { script = s; }
    Handle GetScript() override { return script; }
    void SetVisible(bool) override {}
    bool IsVisible() override { return true; }
    void SetEnabled(bool) override {}
    bool IsEnabled() override { return true; }
    void SetPosZ(int) override {}
    int GetPosZ() override { return 0; }
    void SetObjectGroup(DWORD g) override { group = g; }
    DWORD GetObjectGroup() override { return group; }
    void SetObjectID(DWORD) override {}
    DWORD GetObjectID() override { return 0; }
    void SetRect(int, int, int, int) override {}
    void GetRect(int*, int*, int*, int*) override {}
    void SetTexRect(int, int, int, int) override {}
    void GetTexRect(int*, int*, int*, int*) override {}
    void SetPos(int, int) override {}
    void GetPos(int*, int*) override {}
    void SetSize(int, int) override {}
    void GetSize(int*, int*) override {}
    void SetOpacity(float) override {}
    float GetOpacity() override { return 1; }
    void SetFreeLookOnly(bool) override {}
    bool GetFreeLookOnly() override { return false; }
    bool SetBitmapFile(const char* file) override
    {
        // Null clears the name, because a std::string cannot be assigned from a null pointer.
        bitmap = file ? file : "";
        return true;
    }
};

class ProbeGUI : public RtsObject, public ISCO_GUI, public IGUI_Container
{
public:
    ProbeWidget slots[2];
    std::vector<std::string> registrations;

    ProbeGUI(const CGUID& object, const CGUID& cls, ISCODescriptor* d) : RtsObject(object, cls, d)
    {
        // Find and GetFirstByGroup stop at the first match, so names and groups have to differ
        // between the slots.
        slots[0].name = "SelectedSlot";
        slots[0].group = 1001;
        slots[1].name = "PreparedSlot";
        slots[1].group = 1002;
    }
    bool QueryInterface(DWORD id, void** out) override
    {
        // The cast selects the ISCO_GUI base. With several bases its address can differ from that
        // of the RtsObject part, and an untyped out pointer cannot be adjusted later.
        if (id == ID_ISCO_GUI)
            return OfferInterface(static_cast<ISCO_GUI*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    // Overrides the method for whichever base declares it, so the attribute rows come from
    // RtsObject whatever pointer the call came through.
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    // Case does not matter: "selectedslot" finds the first slot. The name must not be null; an
    // unknown one gives null. The result points into slots and is valid as long as this object.
    ProbeWidget* Find(const char* name)
    {
        for (ProbeWidget& w : slots)
            if (strcasecmp(w.name.c_str(), name) == 0)
                return &w;
        return nullptr;
    }
    IGUI_Object* GetObjectA(tagString64* name) override { return Find(name->text); }
    IGUI_Anim* GetAnim(tagString64*) override { return nullptr; }
    // The same widget as from GetObjectA, converted to its other base; a null from Find stays null
    // through the conversion.
    IGUI_Bitmap* GetBitmap(tagString64* name) override { return Find(name->text); }
    IGUI_Button* GetButton(tagString64*) override { return nullptr; }
    IGUI_Container* GetContainer(tagString64* name) override
    {
        // There is no separate container object: the GUI returns itself for this one name.
        return strcasecmp(name->text, "global") == 0 ? this : nullptr;
    }
    IGUI_Cursor* GetCursor(tagString64*) override { return nullptr; }
    IGUI_Text* GetText(tagString64*) override { return nullptr; }
    IGUI_Object* CreateObject(eGUIOBJECTTYPE, tagString64*, tagString64*, int) override { return nullptr; }
    bool RegisterCallback(DWORD mask, DWORD group, Handle receiver) override
    {
        // Mask 3 and group 1001 for a receiver named Inv are kept as "3/1001 Inv". Entries stay in
        // call order, repeats included.
        registrations.push_back(std::to_string(mask) + "/" + std::to_string(group) + " " + ::GetObjectName(receiver));
        return true;
    }
    // Reports success but leaves registrations untouched, so that list tells what was registered,
    // not what is still active.
    bool UnRegisterCallback(DWORD, DWORD, Handle) override { return true; }
    bool DrawGUI() override { return true; }
    Handle GetPlayer() override { return Handle(); }
    tagMouseState* GetMouseState() override { return &m_Mouse; }
    bool SetDragObject(Handle, const char*) override { return false; }
    IGUI_Object* GetDragObject() override { return nullptr; }
    IGUI_Object* GetFirstObject(DWORD) override { return nullptr; }
    IGUI_Object* GetNextObject(IGUI_Object*) override { return nullptr; }
    void SetInvertMouse(bool) override {}
    bool GetInvertMouse() override { return false; }

    IGUI_Object* GetFirstByGroup(DWORD group) override
    {
        for (ProbeWidget& w : slots)
            if (w.group == group)
                return &w;
        return nullptr;
    }
    // As constructed, a group holds one slot, so a walk through a group ends after
    // GetFirstByGroup.
    IGUI_Object* GetNextByGroup(IGUI_Object*) override { return nullptr; }
    IGUI_Object* GetFirstByType(eGUIOBJECTTYPE) override { return nullptr; }
    IGUI_Object* GetNextByType(IGUI_Object*) override { return nullptr; }

private:
    tagMouseState m_Mouse{};
};

class ProbeItem : public RtsObject, public ISCO_Item
{
public:
    ProbeItem(const CGUID& object, const CGUID& cls, ISCODescriptor* d) : RtsObject(object, cls, d) {}
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Item)
            return OfferInterface(static_cast<ISCO_Item*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    // The name is built anew on each call and kept in m_Bitmap, so the returned pointer is good
    // until the next call or the item's end. An item named Sword gives "Sword.bmp", one without a
    // name "?.bmp".
    const char* GetSlotBitmap() override
    {
        m_Bitmap = std::string(GetName() ? GetName() : "?") + ".bmp";
        return m_Bitmap.c_str();
    }
    const char* GetIdentifyBitmap() override { return ""; }
    char GetSlotBitmapIndex() override { return '0'; }
    int GetSlotItemWidth() override { return 32; }
    int GetSlotItemHeight() override { return 32; }
    int GetSlotBitmapWidth() override { return 32; }
    int GetSlotBitmapHeight() override { return 32; }
    float GetUseRange() override { return 64; }
    bool IsWeapon() override { return false; }
    bool TooBigForInventory() override { return false; }
    bool UseParent() override { return false; }
    bool OnTake() override { return true; }
    bool OnDrop() override { return true; }
    bool OnCombine(tagSCO*) override { return false; }

private:
    std::string m_Bitmap;
};

class ProbeScript : public RtsObject, public ISCO_Script
{
public:
    std::vector<std::string> log;

    ProbeScript(const CGUID& object, const CGUID& cls, ISCODescriptor* d) : RtsObject(object, cls, d) {}
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Script)
            return OfferInterface(static_cast<ISCO_Script*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    bool RunScript(Handle) override { return false; }
    // The name pointer itself serves as the function's handle, so a non-null name counts as found.
    // RunRezitation ignores that handle: a run with the handle alone is logged as "?" and returns
    // false.
    void* FindRezitation(const char* name) override { return const_cast<char*>(name); }
    // Logs before it checks anything, so calls that find no inventory are in the log too. With A
    // and B pushed, the entry reads "TakeItem A B". An unknown hook name is logged and still
    // returns true.
    bool RunRezitation(const char* name, void*, Handle caller) override
    {
        std::string entry = name ? name : "?";
        for (const tagSCO& p : m_Stack)
            entry += std::string(" ") + ::GetObjectName(Handle(p));
        log.push_back(entry);
        CSCOInterfacePtr<ISCO_Inventory> inventory(caller);
        if (!inventory || !name)
            return false;
        const std::string hook = name;
        // With nothing pushed, an empty reference is passed on. It is a copy, so it stays valid
        // even if an inventory call below comes back here and resets the stack.
        const tagSCO first = m_Stack.empty() ? tagSCO{} : m_Stack[0];
        // The two Change hooks set their slot directly. TakeItem selects the item only when
        // putting it into the inventory succeeded, as && stops at false; that outcome does not
        // affect the return value.
        if (hook == "ChangeSelectedItem")
            inventory->SetSelectedItem(first);
        else if (hook == "ChangePreparedItem")
            inventory->SetPreparedItem(first);
        else if (hook == "TakeItem")
            inventory->PutItemIntoInventory(first) && inventory->ChangeSelectedItem(first);
        return true;
    }
    // A run does not empty the stack. Without a reset between calls, old parameters stay in front
    // and m_Stack[0] is still the item of the earlier call.
    bool StackReset() override
    {
        m_Stack.clear();
        return true;
    }
    bool StackPushParameter(DATATYPEID type, int, void* data, bool) override
    {
        // Only object references are kept; another type is refused and leaves the stack as it was.
        if (type != DT_SCO)
            return false;
        // Exactly one tagSCO is copied from data, which must not be null; the count and the copy
        // flag are ignored, and the caller may reuse its memory afterwards.
        tagSCO value;
        std::memcpy(&value, data, sizeof(value));
        m_Stack.push_back(value);
        return true;
    }
    bool StackPopParameter(DATATYPEID&, int&, void*&) override { return false; }
    bool GetReturnValue(DATATYPEID&, int&, void*&) override { return false; }
    bool Compile(const char*) override { return false; }
    void ClearEmbeddedScript() override {}
    bool IsEmbeddedScript() override { return false; }
    char* GetScriptFileName() override { return nullptr; }
    bool SetScriptFileName(char*) override { return false; }
    bool SaveScript(bool, char*) override { return false; }
    char* GetScriptCode() override { return nullptr; }
    void* GetCompiler() override { return nullptr; }

private:
    std::vector<tagSCO> m_Stack;
};
