// Sackblick: the player's inventory in the free-look game. A child of the GUI object; its own
// children are the items, kept rotated so that the head is the selected item. Every GUI item
// message becomes a call of a hook function in the script object named by "Script"; the script
// decides and calls back through ISCO_Inventory, so a game can delay or veto every change.
#pragma once

#include "ISCO_Inventory.h"

#include <ISCO_GUI.h>
#include <ISCO_GUIMsgCallBack.h>
#include <ISCO_Script.h>
#include <ISCO_SzenarixFeedback.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>
#include <SCOInterfacePtr.h>

#include <initializer_list>
#include <string>

// The hooks, in the order of the script function table.
enum ITEMHANDLERTRIGGER : int
{
    IHT_CHANGESELECTEDITEM = 0,
    IHT_CHANGEPREPAREDITEM,
    IHT_TAKEITEM,
    IHT_DROPITEM,
    IHT_THROWITEM,
    IHT_COMBINEITEMS,
    IHT_ONINITIALIZE,
    IHT_ONFOCUSCHANGED,
    IHT_ONTAKEITEMFAILED,
    IHT_ONDROPITEMFAILED,
    IHT_ONCOMBINEITEMSFAILED,
    IHT_COUNT
};

class Sackblick : public RtsObject, public ISCO_Inventory, public ISCO_GUIMsgCallBack, public ISCO_SzenarixFeedback
{
public:
    static constexpr int Version = 4;
    static constexpr DWORD RegisteredMessages = 0x3F800;

    Sackblick(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    ~Sackblick() override;
    Sackblick(const Sackblick&) = delete;
    Sackblick& operator=(const Sackblick&) = delete;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    DWORD Run(DWORD now) override;
    void Activate(Handle activator, DWORD value) override;
    void Deactivate(Handle deactivator, DWORD value) override;
    void AfterLoad() override;
    void BeforeSave() override;
    void AfterSave() override;
    void OnBeforeDelete() override;
    bool OnCopyObject(Handle& target) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    void ReleaseInterface() override;

    virtual bool GetGUISelectedItemSlotGroup(void* value);
    virtual bool SetGUISelectedItemSlotGroup(void* value);
    virtual bool GetGUIPreparedItemSlotGroup(void* value);
    virtual bool SetGUIPreparedItemSlotGroup(void* value);
    virtual bool GetMaxThrowVelocityPerKg(void* value);
    virtual bool SetMaxThrowVelocityPerKg(void* value);

    // The "Script" row: the object whose hook functions are called.
    bool GetScript(void* value);
    bool SetScript(void* value);

    // ISCO_Inventory
    bool PutItemIntoInventory(tagSCO item) override;
    bool RemoveItemFromInventory(tagSCO item) override;
    tagSCO GetSelectedItem() override;
    bool SetSelectedItem(tagSCO item) override;
    bool ChangeSelectedItem(tagSCO item) override;
    tagSCO GetPreparedItem() override;
    bool SetPreparedItem(tagSCO item) override;
    bool ChangePreparedItem(tagSCO item) override;
    bool IsItemInInventory(tagSCO item) override;

    // ISCO_GUIMsgCallBack
    void OnGuiMsg(tagGUIMsg* message) override;

    // ISCO_SzenarixFeedback: only the default scripts say anything.
    void OnOpen() override;
    void OnClose() override;
    void OnConsoleChar(char c, int x, int y) override;
    void OnConsoleLButton(int x, int y) override;
    void OnAttributChanged(char* attribute) override;
    void OnPositionChanged() override;
    const char* GetDefaultScriptName(int index, char* attribute) override;
    const char* GetDefaultScriptCode(int index, char* attribute) override;

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    static const char* HookName(int hook);

private:
    struct Param
    {
        DATATYPEID type;
        void* data;
    };

    void Notify(int hook, std::initializer_list<Param> params);
    void InitRezitations();
    void RegisterGUICallbacks();
    void TakeScript(const Handle& script);

    // The widget of a group in the "Global" container, and its bitmap part when it is a bitmap.
    IGUI_Object* GetGuiObjectForItem(DWORD group, IGUI_Bitmap** bitmap);
    void SetItem(DWORD group, const Handle& item);
    void UpdateSelectedItem();
    void UpdatePreparedItem(const Handle& item);
    Handle Head();
    Handle Second();
    Handle Last();

    void OnUse(const Handle& object);
    void OnPrepare();
    void OnThrow(tagSCO player, float power);

    DWORD m_dwSelectedGroup = 1001;
    DWORD m_dwPreparedGroup = 1002;
    float m_fMaxThrowVelocityPerKg = 10.0f;
    CSCOInterfacePtr<ISCO_Inventory> m_pInventory;
    CSCOInterfacePtr<ISCO_GUI> m_pGUI;
    CSCOInterfacePtr<ISCO_Script> m_pScript;
    // The object behind m_pScript: null whenever m_pScript is.
    Handle m_hScript;
    void* m_Hooks[IHT_COUNT] = {};
    // A prepared item put back into the list for a save, prepared again after it.
    Handle m_hPreparedForSave;
    std::string m_Text;
};

class SackblickFactory : public RtsObjectFactory
{
public:
    static constexpr int Version = 4;

    SackblickFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {D9C03E60-0405-11D5-8560-0090275A3192}
constexpr _GUID CLSID_Sackblick = {0xD9C03E60, 0x0405, 0x11D5, {0x85, 0x60, 0x00, 0x90, 0x27, 0x5A, 0x31, 0x92}};
