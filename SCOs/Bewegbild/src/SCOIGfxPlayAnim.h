// SCOIGfxPlayAnim: plays one controlled indoor animation over game time. While active it moves
// its keyframe position by the durations of the level's keyframe segments, eases it at flagged
// keyframes, hands it to the controlled animation, activates objects as keyframes are passed,
// loops or turns back at the ends, and stops at its end position, activating a follow-up object.
// It runs after the camera and the GUI and before the player character, so that everything that
// stands on the animated geometry sees this frame's pose.
#pragma once

#include <ISCO_DoAfterLoad.h>
#include <ISCO_IGfxPlayAnim.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>
#include <VarStructArray.h>

#include <plat/Export.h>

class ISCO_BoundingBox;
class ISCO_IGfxCtrlAnim;
class CAnimationInfo;
class CIndoorScene;
struct tagIGPKeyframe;

class LUDEX_EXPORT SCOIGfxPlayAnim : public RtsObject, public ISCO_IGfxPlayAnim, public ISCO_DoAfterLoad
{
public:
    static constexpr int Version = 1;
    // More activation entries than this in a stored record mark it as damaged.
    static constexpr DWORD MaxActivationEntries = 65536;

    SCOIGfxPlayAnim(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    // Copies take the values, not the counted interfaces of the controlled animation: a copy
    // binds on its own.
    SCOIGfxPlayAnim(const SCOIGfxPlayAnim& other);
    SCOIGfxPlayAnim& operator=(const SCOIGfxPlayAnim& other);
    ~SCOIGfxPlayAnim() override;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD value) override;
    void Deactivate(Handle deactivator, DWORD value) override;
    DWORD Run(DWORD now) override;
    void AfterLoad() override;
    void OnBeforeDelete() override;
    DWORD OnFallAsleep() override;
    DWORD OnWakeUp() override;
    eRUNPRIORITY GetRunPriority() override { return RUNPRIORITY_INDOORANIMATION; }
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;

    // The plain attributes: the caller's buffer in or out; false for a null buffer.
    virtual bool GetCyclic(void* value);
    virtual bool SetCyclic(void* value);
    virtual bool GetSynchronized(void* value);
    virtual bool SetSynchronized(void* value);
    virtual bool GetActivateAtEnd(void* value);
    virtual bool SetActivateAtEnd(void* value);
    virtual bool GetDirectionForward(void* value);
    virtual bool SetDirectionForward(void* value);
    virtual bool GetNumCycles(void* value);
    virtual bool SetNumCycles(void* value);
    virtual bool GetTimeLastRun(void* value);
    virtual bool SetTimeLastRun(void* value);

    // ISCO_Unknown
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // ISCO_IGfxPlayAnim
    void SetCtrlAnim(tagSCO ctrlAnim) override;
    tagSCO GetCtrlAnim() const override { return m_CtrlAnim.ToSCO(); }
    unsigned int GetNumKeyframes() const override;
    void Play(float endPos, bool directionForward) override;
    void UpdatePosition() override;

    // ISCO_DoAfterLoad: called by the controlled animation once the level is ready.
    void DoAfterLoad(Handle ctrlAnim) override;

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

    // Read access for tests and scripts.
    bool IsBound() const { return m_pCtrl != nullptr; }
    float CurrentAnimPos() const { return m_CurrentAnimPos; }
    float EndPos() const { return m_EndPos; }
    bool DirectionForward() const { return m_DirectionForward; }
    int NumCycles() const { return m_NumCycles; }
    DWORD TimeLastRun() const { return m_TimeLastRun; }
    const CVarStructArray<tagSCO>& ActivateAtKeyframe() const { return m_ActivateAtKeyframe; }

    // The data of the runtime's frame-delta value: milliseconds of the current frame.
    static DWORD* m_pdwFrameTime;

private:
    bool GetCurrentAnimPos(void* value);
    bool SetCurrentAnimPos(void* value);
    bool GetEndPos(void* value);
    bool SetEndPos(void* value);
    bool GetActivateAtKeyframeSize(void* value);
    bool SetActivateAtKeyframeSize(void* value);
    bool GetActivateAtKeyframe(void* value);
    bool SetActivateAtKeyframe(void* value);
    bool GetCtrlAnim(void* value);
    bool SetCtrlAnim(void* value);

    // Moves the position by the given time; the number of ends passed.
    int UpdatePosition(DWORD milliseconds, bool activate);
    // The position eased at flagged keyframes, for the controlled animation.
    float GetPositionFromTime() const;
    // Applies a position to the controlled animation and moves the player to the geometry.
    void SetCtrlAnimPos(float position);
    // A catch-up over the game time since TimeLastRun, without activations.
    void CatchUp();

    // The bound record, while the level still holds the data it was bound to.
    const CAnimationInfo* Record() const;
    const tagIGPKeyframe& Keyframe(std::uint32_t k) const;
    float SegmentMs(std::uint32_t k) const;
    void ActivateEntry(DWORD i);
    void Report(const char* attribute);
    void ReleaseCtrl();
    const char* Name();

    CVar<bool> m_Cyclic{false};
    CVar<bool> m_Synchronized{false};
    Handle m_ActivateAtEnd;
    CVar<bool> m_DirectionForward{true};
    CVar<int> m_NumCycles{0};
    CVar<DWORD> m_TimeLastRun{0};
    ISCO_IGfxCtrlAnim* m_pCtrl = nullptr;
    ISCO_BoundingBox* m_pCtrlBox = nullptr;
    Handle m_CtrlAnim;
    DWORD m_dwLastUpdate = 0;
    CVar<float> m_CurrentAnimPos{0.0f};
    CVar<float> m_EndPos{-1.0f};
    const CIndoorScene* m_pScene = nullptr;
    const CAnimationInfo* m_pAnimation = nullptr;
    CVarStructArray<tagSCO> m_ActivateAtKeyframe;
    bool m_bAfterLoad = false;
    const std::uint8_t* m_pBoundImage = nullptr;
};

class LUDEX_EXPORT SCOIGfxPlayAnimFactory : public RtsObjectFactory
{
public:
    SCOIGfxPlayAnimFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    void OnAfterInit() override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {A6AEFE81-4619-11D4-A1E9-008048DB379B}
constexpr _GUID CLSID_SCOIGfxPlayAnim = {0xA6AEFE81, 0x4619, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
