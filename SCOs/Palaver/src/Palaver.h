// Palaver: one conversation dialog. It names a dialog file, a folder of speech files and a
// dialog script object; activated, it plays the conversation through its CDialogManager, shows
// the texts in the GUI and lets the player click a thought to reply.
#pragma once

#include "CameraSetting.h"
#include "DialogManager.h"

#include <ISCO_AssetInfo.h>
#include <ISCO_BoundingBox.h>
#include <ISCO_Dialog.h>
#include <ISCO_GUIMsgCallBack.h>
#include <ISCO_HasEye.h>
#include <ISCO_Master.h>
#include <ISCO_MotionCallback.h>
#include <ISCO_SZDrawSelf.h>
#include <ISCO_SzenarixFeedback.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>

// Holds a conversation's settings as attributes and hands the node graph, its running and its
// camera work to a CDialogManager. A value goes in through a Set method as an untyped pointer, and
// the attribute table offers the same rows by number to the copy. Naming a dialog file leads to a
// load, whose outcome IsLoaded tells. The shot table and the display time are static, so a change
// made through one dialog holds for every dialog; the factory stores the shot table. Script calls,
// GUI messages and asset queries arrive through the interfaces the class inherits.
class Palaver : public RtsObject,
                public ISCO_Dialog,
                public ISCO_GUIMsgCallBack,
                public ISCO_Master,
                public ISCO_HasEye,
                public ISCO_MotionCallback,
                public ISCO_BoundingBox,
                public ISCO_SZDrawSelf,
                public ISCO_AssetInfo,
                public ISCO_SzenarixFeedback
{
public:
    // Stands first in the object's record. A record that starts with another number is refused, so
    // a change to the stored fields needs a new number here.
    static constexpr int Version = 1;
    // One row per Get/Set pair below, numbered 0 to 14 in their order: row 0 is the dialog file,
    // row 11 the shot table, row 14 the display time.
    static constexpr DWORD RowCount = 15;

    Palaver(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    ~Palaver() override;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD time) override;
    void Deactivate(Handle deactivator, DWORD time) override;
    DWORD Run(DWORD now) override;
    void AfterLoad() override;
    DWORD OnFallAsleep() override;
    DWORD OnWakeUp() override;
    // Carries the rows over through the attribute table. A row whose datatype has no known size is
    // skipped, so the target keeps its own value; a handle the runtime cannot resolve gives false.
    bool OnCopyObject(Handle& other) override;
    eRUNPRIORITY GetRunPriority() override;
    DWORD GetStayAwakeTime() override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // Attributes.
    bool GetDialogFile(void* out);
    // Once the object is no longer loading, setting the name loads the dialog at once. A file that
    // fails leaves IsLoaded() false even if an earlier dialog had loaded.
    bool SetDialogFile(void* in);
    virtual bool GetWavePath(void* out);
    // Loading a dialog can fill this path from the dialog's folder: Data\Dialog\talk.dlg gives
    // Data\Dialog\wav\. A path of one's own is therefore set after the file name.
    virtual bool SetWavePath(void* in);
    virtual bool GetDialogBatch(void* out);
    virtual bool SetDialogBatch(void* in);
    virtual bool GetModal(void* out);
    virtual bool SetModal(void* in);
    virtual bool GetStartNode(void* out);
    // A name longer than 63 characters is cut to fit the field and reported, but still taken, and
    // the result is true.
    virtual bool SetStartNode(void* in);
    virtual bool GetActiveNode(void* out);
    virtual bool SetActiveNode(void* in);
    virtual bool GetBatchPeriod(void* out);
    virtual bool SetBatchPeriod(void* in);
    virtual bool GetGUI(void* out);
    virtual bool SetGUI(void* in);
    virtual bool GetThoughtGroupID(void* out);
    virtual bool SetThoughtGroupID(void* in);
    virtual bool GetPCGroupID(void* out);
    virtual bool SetPCGroupID(void* in);
    virtual bool GetNPCGroupID(void* out);
    virtual bool SetNPCGroupID(void* in);
    virtual bool GetPalaverNewCameraSettings(void* out);
    // Writes the whole static table, so the new shots hold for every dialog and not just this one.
    virtual bool SetPalaverNewCameraSettings(void* in);
    virtual bool GetDoLookAt(void* out);
    virtual bool SetDoLookAt(void* in);
    virtual bool GetFlipDialogAxis(void* out);
    virtual bool SetFlipDialogAxis(void* in);
    virtual bool GetPalaverNodeDisplayTime(void* out);
    virtual bool SetPalaverNodeDisplayTime(void* in);

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

    // ISCO_Dialog
    bool ActivateNode(tagString64 name) override;
    tagDialogNodeInfo GetActiveNodeInfo() override;
    // The name is matched without regard to case, and the record returned carries the node's own
    // spelling: asking for "hello" gives "Hello".
    tagDialogNodeInfo GetDialogNodeInfo(tagString64 name) override;
    int GetSubNodeCount() override;
    tagString64 GetSubNode(int index) override;

    // ISCO_GUIMsgCallBack
    void OnGuiMsg(tagGUIMsg* message) override;
    // ISCO_Master
    bool AquireControl(Handle requester, Handle slave) override;
    // ISCO_HasEye
    _CCoordSystem<float> GetEyeCoordSystem(DWORD eye, float& fieldOfView) override;
    int GetEyeCount() override;
    // ISCO_MotionCallback
    void OnMotionStopped(Handle slave) override;
    bool OnMotionLooped(Handle slave) override;
    void OnMotionCollision(Handle slave, Handle other) override;
    void OnMotionError(Handle slave, int error) override;
    // ISCO_BoundingBox
    void GetBBox(_Point3<float>* min, _Point3<float>* max) override;
    void GetBSphere(_Point3<float>* centre, float* radius) override;
    void PotentiallyVisible() override;
    // ISCO_SZDrawSelf
    void Draw3D(ISZ_DrawSelfParameter* parameter) override;
    void Draw2D(ISZ_DrawSelfParameter* parameter) override;
    // ISCO_AssetInfo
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

    // Class-wide: the shot table and the display time of node texts.
    static tagCameraSettingDlg m_NewCameraSettings[CameraShotCount];
    // Static like the shots: a value set through one dialog outlives that dialog and holds for the
    // next.
    static DWORD m_dwNodeDisplayTime;

    // Dereferences the pointer unchecked, so it may be called only while m_pManager is set.
    CDialogManager& Manager() { return *m_pManager; }
    bool IsLoaded() const { return m_bLoaded; }
    const char* ActiveNodeText() const { return m_szActiveNode; }

private:
    void Load();
    void CallScriptInitEnd(bool init);
    void FirstRun();
    // Reads a dialog or text file as one block; false, reported, when it cannot.
    struct FileBlock;
    const char* OwnName();

    // Has no initialiser here, unlike the plain fields below, so the constructor must set it
    // before Manager() is used.
    CDialogManager* m_pManager;
    char m_szDialogFile[256] = {};
    bool m_bLoaded = false;
    bool m_bStartPending = true;
    bool m_bSpeakersLocked = false;
    char m_szWavePath[256] = {};
    Handle m_hDialogBatch;
    CVar<bool> m_bModal{true};
    char m_szStartNode[64] = {};
    // The 64 bytes include the closing zero, which leaves 63 characters for a node name.
    char m_szActiveNode[64] = {};
    CVar<int> m_iBatchPeriod{5};
    Handle m_hGUI;
    // A left press on a text of this group picks the thought on show; the same press on the PC
    // group does nothing.
    CVar<DWORD> m_dwThoughtGroup{500};
    CVar<DWORD> m_dwPCGroup{501};
    CVar<DWORD> m_dwNPCGroup{502};
    CVar<bool> m_bDoLookAt{true};
    CVar<bool> m_bFlipDialogAxis{false};
};

class PalaverFactory : public RtsObjectFactory
{
public:
    // Counts the layout of the factory's own record, apart from the version in each dialog's
    // record.
    static constexpr int Version = 1;

    PalaverFactory();
    // The class-wide shot table: a version, then its 2760 bytes.
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {44A3D080-6310-11D4-9BAB-009027A49078}
constexpr _GUID CLSID_Palaver = {0x44A3D080, 0x6310, 0x11D4, {0x9B, 0xAB, 0x00, 0x90, 0x27, 0xA4, 0x90, 0x78}};
