// Panelor: the GUI object ("gloGUI"). Each frame it turns the input device's events into the
// player's input records, picks the object under the cursor through the level's ray, routes
// clicks and drags to widgets, scripts and message receivers, and draws its widget tree and its
// small console when the camera asks.
#pragma once

#include "GUIWidgets.h"

#include <ISCO_GUI.h>
#include <ISCO_Pause.h>
#include <tagCInputElement.h>

#include <DynString.h>
#include <ISCO_AssetInfo.h>
#include <ISCO_SzenarixFeedback.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>
#include <Var.h>

#include <map>
#include <memory>

// Forward declarations are enough here because this header holds and passes pointers to these
// interfaces and never calls through them.
class ISCO_Player;
class ISCO_Script;
class ISCO_ItemHandler;

// Several interfaces are base classes, so one object has a different address for each base. Code
// that hands out an interface as a void pointer must convert to that base first, because the
// script table casts the pointer straight back to ISCO_GUI. The drawing tests bring an object up
// in this order: construct, register with the runtime, SetLoading(false), SetDescFile, AfterLoad,
// then DrawGUI.
class Panelor : public RtsObject,
                public ISCO_GUI,
                public ISCO_AssetInfo,
                public ISCO_Pause,
                public ISCO_SzenarixFeedback
{
public:
    static constexpr int Version = 6;
    static constexpr DWORD MaxRecords = 256;

    Panelor(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    ~Panelor() override;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    DWORD Run(DWORD now) override;
    void AfterLoad() override;
    void OnBeforeDelete() override;
    bool OnCopyObject(Handle& copy) override;
    eRUNPRIORITY GetRunPriority() override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    void ReleaseInterface() override;

    // ISCO_GUI
    IGUI_Object* GetObjectA(tagString64* name) override;
    IGUI_Anim* GetAnim(tagString64* name) override;
    IGUI_Bitmap* GetBitmap(tagString64* name) override;
    IGUI_Button* GetButton(tagString64* name) override;
    IGUI_Container* GetContainer(tagString64* name) override;
    IGUI_Cursor* GetCursor(tagString64* name) override;
    IGUI_Text* GetText(tagString64* name) override;
    // The parent is given by name, not by pointer; the drawing test creates a text under "global"
    // with posZ 5, then sets its rectangle, visibility and text itself.
    IGUI_Object* CreateObject(eGUIOBJECTTYPE type, tagString64* parent, tagString64* name, int posZ) override;
    bool RegisterCallback(DWORD mask, DWORD group, Handle receiver) override;
    bool UnRegisterCallback(DWORD mask, DWORD group, Handle receiver) override;
    bool DrawGUI() override;
    Handle GetPlayer() override;
    // Hands out the object's own state, not a copy, so a write through the pointer changes what
    // the GUI holds. The drawing test places the mouse that way.
    tagMouseState* GetMouseState() override { return &m_Mouse; }
    // The bitmap is a file name. The picture's size and texture rectangle are set afterwards on
    // the widget that GetDragObject returns.
    bool SetDragObject(Handle object, const char* bitmap) override;
    IGUI_Object* GetDragObject() override;
    IGUI_Object* GetFirstObject(DWORD group) override;
    // The caller carries the position of the walk by passing back the widget it got last, starting
    // with the result of GetFirstObject.
    IGUI_Object* GetNextObject(IGUI_Object* previous) override;
    void SetInvertMouse(bool invert) override { m_bInvertMouse = invert; }
    bool GetInvertMouse() override { return m_bInvertMouse; }

    // ISCO_AssetInfo, ISCO_Pause
    bool GetAssetInfo(AssetInfoCallback callback) override;
    void Pause(DWORD now, DWORD gameTime) override;

    // ISCO_SzenarixFeedback
    void OnOpen() override {}
    void OnClose() override {}
    void OnConsoleChar(char, int, int) override {}
    void OnConsoleLButton(int, int) override {}
    void OnAttributChanged(char*) override {}
    void OnPositionChanged() override {}
    const char* GetDefaultScriptName(int index, char* attribute) override;
    const char* GetDefaultScriptCode(int index, char* attribute) override;

    // Attribute accessors.
    bool SetTextFile(void* value);
    // The value arrives untyped. The drawing test passes the address of a writable,
    // zero-terminated file name, and AfterLoad has to follow before the described widgets can be
    // looked up.
    bool SetDescFile(void* value);
    bool SetPlayer(void* value);
    bool SetCursorModeAvailable(void* value);
    // Static, so it has no object of its own and works on the one passed in as the first argument.
    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

    // For the tests and the console.
    CGUIContainer* Root() { return m_pRoot.get(); }
    // Points into the member array, so the entries are lent, not copied; RecordCount says how many
    // from the start are filled.
    const tagCInputElement* Records() const { return m_Records; }
    DWORD RecordCount() const { return m_dwRecords; }
    bool IsConsoleOpen() const { return m_bConsoleOpen; }
    // The index is not checked and must be 0 to 4. The result is null for a line that has not been
    // created.
    CGUIText* ConsoleLine(int i) { return m_pConsole[i].get(); }
    bool IsFreeLook() const { return m_bFreeLook; }
    Handle GetRollOverObject() const { return m_hRollOver; }
    void CheckRollOver(int x, int y);
    void OnKey(DWORD key, bool up);
    void OnMouse(DWORD sub, DWORD data1, DWORD data2);

    // Attribute fields (the static table reaches them by offset through the accessors).
    char m_szTextFile[256] = {};
    // The fixed size includes the terminating zero, which leaves 255 characters for the name.
    char m_szDescFile[256] = {};
    Handle m_hBatch;
    Handle m_hPlayer;
    Handle m_hConfig;
    DWORD m_dwRollOverTime = 200;
    CVar<float> m_fSensitivity;
    CVar<int> m_iGuiWidth;
    CVar<int> m_iGuiHeight;
    bool m_bCursorModeAvailable = false;
    DWORD m_dwMinThrow = 300;
    DWORD m_dwMaxThrow = 1000;

private:
    void CheckInput();
    void CenterMouse();
    void TakeSystemCursor();
    void ApplyMode();
    void SendGUIMsg(DWORD bits, tagSCO object, DWORD extra);
    void SendThrowOrDrop(DWORD hold);
    void AppendRecord(int dx, int dy);
    void ConsoleKey(DWORD key);
    void ShowConsole(bool show);
    void SetInputLine();
    void TargetSize(DWORD& w, DWORD& h);
    void ReleaseDragScript();
    bool DrawShade(float grey, int height);

    struct Callback
    {
        // A registration keeps the mask and the receiver's handle; the group given to
        // RegisterCallback has no field here.
        DWORD mask;
        Handle receiver;
    };
    std::vector<Callback> m_Callbacks;
    // The tree is owned here, so the raw pointer from Root is valid no longer than this object and
    // must not be deleted by the caller.
    std::unique_ptr<CGUIContainer> m_pRoot;
    ISCO_ItemHandler* m_pItemHandler = nullptr;
    ISCO_Player* m_pPlayer = nullptr;
    Handle m_hItemHandler;
    Handle m_hRollOver;
    ISCO_Script* m_pDragScript = nullptr;
    DWORD m_dwRollOverTimer = 0;
    int m_iCursorX = 0, m_iCursorY = 0;
    DWORD m_dwRightDown = 0;
    DWORD m_dwLabelGroup = 500;
    // Zeroed from the start, so GetMouseState gives defined values even before the first input.
    tagMouseState m_Mouse{};
    // Free look is on in a new object, so widgets marked free-look-only are drawn until the mode
    // changes.
    bool m_bFreeLook = true;
    bool m_bChildGUIActive = false;
    DWORD m_dwLeftDown = 0;
    std::map<DWORD, DWORD> m_KeyMap;
    std::map<DWORD, DWORD> m_KeyDown;
    bool m_bInvertMouse = false;
    // One element more than MaxRecords, so index 256 still lies inside the array when 256 records
    // are counted.
    tagCInputElement m_Records[MaxRecords + 1] = {};
    DWORD m_dwRecords = 0;
    bool m_bConsoleOpen = false;
    bool m_bShift = false;
    // The lines are owned here and start as null pointers, so they need creating before use.
    std::unique_ptr<CGUIText> m_pConsole[5];
    char m_szConsoleInput[256] = {};
};

// Kept apart from the script table: the plug-in derives its own factory from this one and adds the
// table there.
class PanelorFactory : public RtsObjectFactory
{
public:
    PanelorFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {E3A4C201-48F5-11D4-A1E9-008048DB379B}
constexpr _GUID CLSID_Panelor = {0xE3A4C201, 0x48F5, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
