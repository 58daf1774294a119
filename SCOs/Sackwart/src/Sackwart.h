// Sackwart: the older item handler. It shows the player's character's carried items in a row of
// GUI slot widgets, the right-hand item as the GUI's drag picture and an item's identify picture
// when the cursor rests on its slot, and carries out taking, dropping, combining and throwing.
// Every action is first offered to the "Batch" script; the handler acts itself only when the
// script has no such function or answers false.
#pragma once

#include "ISCO_ItemHandler.h"

#include <ISCO_AssetInfo.h>
#include <ISCO_GUI.h>
#include <ISCO_GUIMsgCallBack.h>
#include <ISCO_SzenarixFeedback.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>
#include <ScriptTypes.h>

// GUI messages enter through OnGuiMsg and are sorted into world, slot and identify messages, while
// Run measures how long the cursor has rested on something. Where an action is due, it gets one of
// these modes and goes to CallScript first; on false the handler changes hand, slots and pictures
// itself. Modes 0 to 7 also reach the script as a parameter, so their values must not be
// renumbered. InitItemHandler has to come before any of this, because it registers for the
// messages.
enum eITEMHANDLERMODE : int
{
    ITEMHANDLER_TAKESLOT = 0,
    ITEMHANDLER_DROPSLOT = 1,
    ITEMHANDLER_COMBINESLOT = 2,
    ITEMHANDLER_TAKEWORLD = 3,
    ITEMHANDLER_DROPWORLD = 4,
    ITEMHANDLER_COMBINEWORLD = 5,
    ITEMHANDLER_IDENTIFYSHOW = 6,
    ITEMHANDLER_IDENTIFYHIDE = 7,
    ITEMHANDLER_LOCKINTEREST = 8,
    ITEMHANDLER_LOOSEINTEREST = 9,
};

// The script datatype of eITEMHANDLERMODE.

class Sackwart : public RtsObject,
                 public ISCO_ItemHandler,
                 public ISCO_GUIMsgCallBack,
                 public ISCO_AssetInfo,
                 public ISCO_SzenarixFeedback
{
public:
    // Stored as the first value of the record. Serialize still reads version 1, turning its throw
    // times from seconds into ms and keeping the default interest times it lacks; an unknown
    // version such as 3 is refused.
    static constexpr int Version = 2;

    Sackwart(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    Sackwart(const Sackwart&) = delete;
    Sackwart& operator=(const Sackwart&) = delete;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    DWORD Run(DWORD now) override;
    void BeforeSave() override;
    void AfterSave() override;
    bool OnCopyObject(Handle& target) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    void ReleaseInterface() override;

    // The attribute pairs in table order.
    virtual bool GetBatch(void* v);
    // The untyped pointer must point to the type the attribute table gives: tagSCO for the script
    // and dialogs, DWORD for groups and interest times, int for throw times, float for powers.
    virtual bool SetBatch(void* v);
    virtual bool GetItemSlotGroup(void* v);
    virtual bool SetItemSlotGroup(void* v);
    virtual bool GetItemIdentifyGroup(void* v);
    virtual bool SetItemIdentifyGroup(void* v);
    virtual bool GetIdentifyTime(void* v);
    virtual bool SetIdentifyTime(void* v);
    virtual bool GetLockInterestTime(void* v);
    virtual bool SetLockInterestTime(void* v);
    virtual bool GetLooseInterestTime(void* v);
    virtual bool SetLooseInterestTime(void* v);
    virtual bool GetTooFarDialog(void* v);
    virtual bool SetTooFarDialog(void* v);
    virtual bool GetCantUseDialog(void* v);
    virtual bool SetCantUseDialog(void* v);
    virtual bool GetMinThrowTime(void* v);
    virtual bool SetMinThrowTime(void* v);
    virtual bool GetMaxThrowTime(void* v);
    virtual bool SetMaxThrowTime(void* v);
    virtual bool GetMinThrowPower(void* v);
    virtual bool SetMinThrowPower(void* v);
    virtual bool GetMaxThrowPower(void* v);
    virtual bool SetMaxThrowPower(void* v);

    // ISCO_ItemHandler
    void InitItemHandler(Handle gui) override;
    // Clears and refills the slots without registering for GUI messages a second time.
    void UpdateInventory() override;
    bool DropItem(tagSCO item) override;
    bool TakeItem(tagSCO item, bool intoRightHand) override;

    // ISCO_GUIMsgCallBack
    void OnGuiMsg(tagGUIMsg* message) override;

    // ISCO_AssetInfo: the handler uses no files of its own.
    bool GetAssetInfo(AssetInfoCallback callback) override;

    // ISCO_SzenarixFeedback
    void OnOpen() override;
    void OnClose() override;
    void OnConsoleChar(char c, int x, int y) override;
    void OnConsoleLButton(int x, int y) override;
    void OnAttributChanged(char* attribute) override;
    void OnPositionChanged() override;
    const char* GetDefaultScriptName(int index, char* attribute) override;
    const char* GetDefaultScriptCode(int index, char* attribute) override;

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

    // The throw power for a hold time in ms.
    float ThrowPower(DWORD holdTime) const;

    // True means the script has done the work. An unknown mode, a missing function, an object
    // without the script interface and a call without a return value all give false. For the two
    // interest modes the object is passed as rightHand.
    bool CallScript(const Handle& rightHand, const Handle& other, int mode);
    void InitInventory(bool registerCallbacks);
    // A null item removes the picture; false means that no widget has this name.
    bool SetItemBitmap(const char* widgetName, const Handle& item);
    bool SetDragItem(const Handle& item);
    bool SetRightHand(const Handle& item);
    bool SetRightHand(const Handle& item, bool dropOld);
    Handle GetRightHand();
    bool SetIdentify(const Handle& item);
    bool CheckDistance(const Handle& item);
    bool TakeItemInternal(const Handle& item);

private:
    void ClearInventory(ISCO_GUI* gui);
    void OnWorldMessage(const tagGUIMsg& message);
    void OnSlotMessage(const tagGUIMsg& message);
    void OnIdentifyMessage(const tagGUIMsg& message);
    void CombineWithWorld(const Handle& rightHand, const Handle& object);
    void ThrowAway(const Handle& rightHand, DWORD holdTime);

    Handle m_hGUI;
    Handle m_hCharacter;
    // The item under the cursor and the time it was entered. The picture is due once more than
    // m_dwIdentifyTime ms have passed; leaving the slot ends the wait.
    Handle m_hIdentifyCandidate;
    DWORD m_dwIdentifyStart = 0;
    // The object of interest with its two timers: one runs until it is locked, the other from the
    // moment the cursor leaves it.
    Handle m_hInterest;
    DWORD m_dwLockStart = 0;
    DWORD m_dwLooseStart = 0;
    Handle m_hBatch;
    DWORD m_dwItemSlotGroup = 0;
    DWORD m_dwItemIdentifyGroup = 0;
    DWORD m_dwIdentifyTime = 1500;
    DWORD m_dwLockInterestTime = 1000;
    DWORD m_dwLooseInterestTime = 2000;
    Handle m_hTooFarDialog;
    Handle m_hCantUseDialog;
    // A hold time between the two limits is mapped linearly onto the powers below and clamped
    // outside them: 3000 ms is halfway from 1000 to 5000, so 0.5 + 0.5 * 4.5 = 2.75. If the
    // maximum is not above the minimum, the minimum power applies.
    int m_iMinThrowTime = 1000;
    int m_iMaxThrowTime = 5000;
    float m_fMinThrowPower = 0.5f;
    float m_fMaxThrowPower = 5.0f;
};

class SackwartFactory : public RtsObjectFactory
{
public:
    static constexpr int Version = 2;

    SackwartFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {929EF440-63DD-11D4-9BAB-009027A49078}
constexpr _GUID CLSID_Sackwart = {0x929EF440, 0x63DD, 0x11D4, {0x9B, 0xAB, 0x00, 0x90, 0x27, 0xA4, 0x90, 0x78}};
