// Weckbox: an invisible activation volume. It watches a list of objects (typically the player)
// and, when one of them enters or leaves a sphere or an oriented box around it, calls the enter
// and leave functions of a script object and of its own script children, and activates or
// deactivates its children (optionally the whole subtree). Level designers use it for doors that
// open when the player comes near and scripts that fire once on first entry.
#pragma once

#include <ISCO_DrawSelf3D.h>
#include <ISCO_SZDrawSelf.h>
#include <ISCO_SzenarixFeedback.h>
#include <ISCO_Weckbox.h>
#include <Point3.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>
#include <Var.h>
#include <VarStructArray.h>
#include <tagSCO.h>

class CRenderEngine;
class IRenderEngineUtility;

class Weckbox : public RtsObject,
                public ISCO_Weckbox,
                public ISCO_DrawSelf3D,
                public ISCO_SZDrawSelf,
                public ISCO_SzenarixFeedback
{
public:
    static constexpr int Version = 3;

    // Watch states of one watched object.
    enum eWatchState : int
    {
        eWS_UNKNOWN = 0,
        eWS_INSIDE = 1,
        eWS_OUTSIDE = -1,
    };

    Weckbox(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD time) override;
    void Deactivate(Handle deactivator, DWORD time) override;
    DWORD Run(DWORD now) override;
    void AfterLoad() override;
    void BeforeSave() override;
    void AfterSave() override;
    void OnBeforeDelete() override;
    bool OnCopyObject(Handle& other) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;
    bool OnBeforeRemove(Handle child) override;

    // Each copies the value to or from the caller's buffer; false for a null buffer.
    virtual bool GetRecurseActivate(void* value);
    virtual bool SetRecurseActivate(void* value);
    virtual bool GetOnlyObjEnteredCanDeact(void* value);
    virtual bool SetOnlyObjEnteredCanDeact(void* value);
    virtual bool GetActivateOnEnter(void* value);
    virtual bool SetActivateOnEnter(void* value);
    virtual bool GetAutoDeactivate(void* value);
    virtual bool SetAutoDeactivate(void* value);
    virtual bool GetDebugOn(void* value);
    virtual bool SetDebugOn(void* value);
    virtual bool GetObjectEnteredFirst(void* value);
    virtual bool SetObjectEnteredFirst(void* value);
    virtual bool GetEnterLeaveScript(void* value);
    virtual bool SetEnterLeaveScript(void* value);
    virtual bool GetLastFrameRun(void* value);
    virtual bool SetLastFrameRun(void* value);
    virtual bool GetRunEveryFrames(void* value);
    virtual bool SetRunEveryFrames(void* value);
    virtual bool GetRange(void* value);
    virtual bool SetRange(void* value);
    virtual bool GetWidth(void* value);
    virtual bool SetWidth(void* value);
    virtual bool GetHeight(void* value);
    virtual bool SetHeight(void* value);
    virtual bool GetDepth(void* value);
    virtual bool SetDepth(void* value);
    virtual bool GetTriggerAlways(void* value);
    virtual bool SetTriggerAlways(void* value);
    virtual bool GetAlreadyTriggered(void* value);
    virtual bool SetAlreadyTriggered(void* value);
    virtual void LoadDetailData();
    virtual void UnloadDetailData();

    // The rows whose accessors are not virtual.
    bool GetIsSphere(void* value);
    bool SetIsSphere(void* value);
    bool GetHandleListSize(void* value);
    bool SetHandleListSize(void* value);
    bool GetHandleList(void* value);
    bool SetHandleList(void* value);
    // Resizes the three per-object lists together, keeping the first entries.
    bool SetHandleListSizeInternal(DWORD n);

    // ISCO_Weckbox: every watched object is observed afresh at the next evaluation.
    void ReInit() override;

    // Whether an object whose position is now `current` and was `previous` at the last
    // evaluation counts as inside: the volume itself for an object that stood still, the whole
    // path for one that moved, so that a fast object cannot jump through between evaluations.
    bool IsObjectInRange(const _CCoordSystem<float>& current, const _Point3<float>& previous);

    // ISCO_DrawSelf3D / ISCO_BoundingBox
    void GetBBox(_Point3<float>* min, _Point3<float>* max) override;
    void GetBSphere(_Point3<float>* centre, float* radius) override;
    void PotentiallyVisible() override;
    void Render(const CRECamera& camera) override;
    void RenderTransparent(const CRECamera& camera) override;
    bool IsTransparent() override;

    // ISCO_SZDrawSelf
    void Draw3D(ISZ_DrawSelfParameter* parameter) override;
    void Draw2D(ISZ_DrawSelfParameter* parameter) override;

    // ISCO_SzenarixFeedback
    void OnOpen() override;
    void OnClose() override;
    void OnConsoleChar(char c, int x, int y) override;
    void OnConsoleLButton(int x, int y) override;
    void OnAttributChanged(char* attribute) override;
    void OnPositionChanged() override;
    const char* GetDefaultScriptName(int index, char* attribute) override;
    const char* GetDefaultScriptCode(int index, char* attribute) override;

    // The translucent marker of the volume, drawn in the container's own frame.
    void DrawSelf3d(const CRECamera& camera);

    // For tests and tools.
    DWORD GetHandleCount() const { return m_HandleList.GetSize(); }
    int GetWatchState(DWORD i) const { return i < m_WatchStates.GetSize() ? *m_WatchStates[i] : 0; }
    _Point3<float> GetLastPosition(DWORD i) const
    {
        return i < m_LastPositions.GetSize() ? ToPoint(*m_LastPositions[i]) : _Point3<float>();
    }
    DWORD GetLastEvaluationTime() const { return m_dwLastEvaluation; }

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

private:
    // The reset of step 1 of an evaluation: stale states after a stored time stamp, or game time
    // that went back.
    void ResetStaleStates(DWORD now);
    void CallEnterLeaveScript(const Handle& object, int entered);
    void RecursivelyCallEnterLeaveScript(const Handle& container, bool entered);
    void RecursivelyActivateDeactivate(const Handle& container, bool activate, bool entering);
    void SwitchChild(const Handle& child, bool activate);
    void PrintLine(const char* text);
    const char* ObjectName();
    bool InEditor() const;

    DWORD m_dwLastEvaluation;
    CVarStructArray<tagSCO> m_HandleList;
    CVarStructArray<int> m_WatchStates;
    CVarStructArray<tagVector> m_LastPositions;
    CVar<bool> m_bIsSphere;
    CVar<bool> m_bRecurseActivate;
    CVar<bool> m_bOnlyObjEnteredCanDeact;
    CVar<bool> m_bActivateOnEnter;
    CVar<bool> m_bAutoDeactivate;
    CVar<bool> m_bDebugOn;
    Handle m_hObjectEnteredFirst;
    Handle m_hEnterLeaveScript;
    CVar<DWORD> m_dwLastFrameRun;
    CVar<DWORD> m_dwRunEveryFrames;
    CVar<float> m_fRange;
    CVar<float> m_fWidth;
    CVar<float> m_fHeight;
    CVar<float> m_fDepth;
    CVar<bool> m_bTriggerAlways;
    CVar<bool> m_bAlreadyTriggered;
};

class WeckboxFactory : public RtsObjectFactory
{
public:
    static constexpr int Version = 3;

    WeckboxFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {F246C881-4783-11D4-A1E9-008048DB379B}
constexpr _GUID CLSID_Weckbox = {0xF246C881, 0x4783, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
