// Heldor: the player. A physical object that the user steers: each frame it steps the GUI's input
// records in 4 ms steps through its movement model, hands the resulting velocities to the
// physics base, moves its eye with head bob and lean, and holds the current camera as its slave.
// In third-person view the character named by "Character2" is the body and the player rests.
#pragma once

#include "ISCO_Player.h"
#include "Massoria.h"

#include <ISCO_HasEye.h>
#include <ISCO_Master.h>
#include <ISCO_PassiveContact.h>
#include <ISCO_SZDrawSelf.h>

class Heldor : public ISCO_Player,
               public Massoria,
               public ISCO_HasEye,
               public ISCO_Master,
               public ISCO_PassiveContact,
               public ISCO_SZDrawSelf
{
public:
    static constexpr int Version = 8;
    static constexpr DWORD OwnAttributeCount = 52;
    // Length of one movement step, ms.
    static constexpr DWORD StepTime = 4;
    // The most steps one frame replays after the player was without the camera for a while.
    static constexpr DWORD MaxCatchUpSteps = 250;

    Heldor(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);

    // ISCO_Unknown (every part)
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // ISCO_Player
    void SetInputData(tagCInputElement* records, DWORD count) override;
    bool ThrowItem(Handle item, float power) override;
    Handle GetCharacter2() override;
    bool LookAt(tagSCO target) override;
    float GetClickRange() override;
    float GetRollOverRange() override;
    void SetFirstPersonCamera(bool firstPerson) override;
    bool GetFirstPersonCamera() override;
    float GetMaxSpeed() override;

    // The attribute accessors; each copies the value to or from the buffer and answers true
    // (false for a null buffer) unless stated.
    // A handle that is not a character's is refused with a message and cleared.
    virtual bool SetCharacter2(void* value);
    virtual bool GetCharacter2(void* value);
    // Switches the view when the object is loaded and has a body.
    virtual bool SetFirstPersonCamera(void* value);
    virtual bool GetFirstPersonCamera(void* value);

    // RtsObject / Massoria
    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD time) override;
    void Deactivate(Handle deactivator, DWORD time) override;
    DWORD Run(DWORD now) override;
    DWORD OnFallAsleep() override;
    DWORD OnWakeUp() override;
    bool OnCopyObject(Handle& target) override;
    eRUNPRIORITY GetRunPriority() override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;

    // ISCO_CollObj
    float GetRadius() override;
    // ISCO_DynamicShadow: the player itself is never drawn.
    void GetBBox(_Point3<float>* min, _Point3<float>* max) override;
    void GetBSphere(_Point3<float>* centre, float* radius) override;
    void PotentiallyVisible() override {}
    void Render(const CRECamera&) override {}
    // ISCO_SzenarixFeedback
    const char* GetDefaultScriptName(int index, char* attribute) override;
    const char* GetDefaultScriptCode(int index, char* attribute) override;
    // ISCO_HasEye
    _CCoordSystem<float> GetEyeCoordSystem(DWORD eye, float& fieldOfView) override;
    int GetEyeCount() override { return 1; }
    // ISCO_Master
    bool AquireControl(Handle, Handle) override { return true; }
    // ISCO_PassiveContact
    eSR_OBJECT_TYPE GetSROType() override { return eSR_PLAYER; }
    bool IsBlockingLine(const _Point3<float>&, const _Point3<float>&) const override { return true; }
    unsigned int GetNumSightSamplePoints() const override { return 1; }
    _Point3<float> GetSightSamplePoint(unsigned int index) override;
    // ISCO_SZDrawSelf: the editor marker.
    void Draw3D(ISZ_DrawSelfParameter* parameter) override;
    void Draw2D(ISZ_DrawSelfParameter*) override {}

    // The frame loop's parts, open to tests.
    void ResetInputData();
    void RunIn4MS(DWORD actions);
    void UpdateEye();
    void LockCamera();
    void UnlockCamera();
    void SetCharacterPos();
    const _CCoordSystem<float>& GetEye() const { return m_csEye; }

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    static void SetFrameTimeSource(const DWORD* frameTime) { m_pdwFrameTime = frameTime; }

    // Class-wide: the frame-delta value (ms) and the flight bit of the previous step.
    static const DWORD* m_pdwFrameTime;
    static bool sm_bFlightBitBefore;

    // The tuning attributes, in table order.
    struct CTuning
    {
        float RotationYBounder = 0.4f * 3.14159265f;
        DWORD AccelerateNSlowdownStepsWalk = 20;
        DWORD AccelerateNSlowdownStepsSneak = 10;
        DWORD AccelerateNSlowdownStepsRun = 40;
        float ForwardSpeedSlowdownFactor = 0.04f;
        float SideSpeedSlowdownFactor = 0.05f;
        float RotationSpeedSlowdownFactor = 0.13f;
        float MaxForwardSpeedSneak = 0.7f;
        float MaxForwardSpeedWalk = 2.5f;
        float MaxForwardSpeedRun = 7.7f;
        float MaxForwardStepLengthSneak = 0.6f;
        float MaxForwardStepLengthWalk = 0.9f;
        float MaxForwardStepLengthRun = 1.7f;
        float MaxBackwardSpeedSneak = 0.5f;
        float MaxBackwardSpeedWalk = 1.9f;
        float MaxBackwardSpeedRun = 3.0f;
        DWORD HeadbobStepTime = 350;
        DWORD HeadbobSlowdownTime = 30;
        float MaxStrafeSpeedSneak = 0.65f;
        float MaxStrafeSpeedWalk = 1.75f;
        float MaxStrafeSpeedRun = 2.5f;
        float MaxRotationSpeedX = 3.14159265f / 2.0f;
        float MaxRotationSpeedY = 3.14159265f / 3.0f;
        float MaxHeadBobbingAmplitudeUpDown = 0.4f;
        float MaxHeadBobbingAmplitudeLR = 0.2f;
        float MaxHeadRollingAmplitude = 0.0004f;
        float BoundingSphereRadius = 12.0f;
        float FOV = 1.2f;
        _Point3<float> EyeOffset{0.0f, 0.0f, 42.0f};
        float ClickRange = 96.0f;
        float RollOverRange = 320.0f;
        float AirControlFactor = 0.2f;
        float JumpHeightSneak = 0.2f;
        float JumpHeightWalk = 0.5f;
        float JumpHeightRun = 0.9f;
        DWORD LeanForwardSteps = 320;
        DWORD LeanBackwardSteps = 200;
        float LeanDistanceX = 0.3f;
        float LeanDistanceY = 0.15f;
        float MouseSensitivityX = 1.25f;
        float MouseSensitivityY = 1.0f;
        float BobDownFactor = 0.4f;
        DWORD ForceX = 0;
        DWORD ForceY = 0;
        DWORD ForceZ = 0;
        float MaxSpeedDueForceX = 7.7f;
        float MaxSpeedDueForceY = 2.5f;
        float MaxSpeedDueForceZ = 2.5f;
    };

    // Public for the attribute table and the tests: the fields by their attribute names.
    Handle m_hCharacter2;
    CVar<bool> m_bFirstPersonCamera{true};
    _Point3<float> m_vSavedVelocity;
    _Point3<float> m_vSavedAngularVelocity;
    Handle m_hCurrentMaster;
    Handle m_hLastMaster;
    CVar<bool> m_bAllowTrueFlight{true};
    CTuning m_T;

    tagCInputElement* m_pInput = nullptr;
    DWORD m_dwInputCount = 0;
    float m_fForwardSpeed = 0.0f;
    float m_fStrafeSpeed = 0.0f;
    float m_fYawRate = 0.0f;
    float m_fPitchRate = 0.0f;
    float m_fPitch = 0.0f;
    float m_fBobAmplitudeUpDown = 0.0f;
    float m_fBobAmplitudeLR = 0.0f;
    float m_fBobUD = 0.0f;
    float m_fBobUDRate = 0.0f;
    float m_fBobLR = 0.0f;
    float m_fBobLRRate = 0.0f;
    BYTE m_bInAir = 0;
    BYTE m_bJumpedOff = 0;
    float m_fVerticalSpeed = 0.0f;
    BYTE m_bFlying = 0;
    float m_fSavedFootAngle = 0.0f;
    float m_fSavedGravityMass = 0.0f;
    _CCoordSystem<float> m_csEye;
    BYTE m_nGait = 1;
    BYTE m_bJumpReleased = 0;
    float m_fLean = 0.0f;
    DWORD m_dwActions = 0;
    DWORD m_dwStepTime = 0;
    DWORD m_dwLastGroundTime = 0;
    float m_fLastVerticalSpeed = 0.0f;
    float m_fStepDistance = 0.0f;

private:
    tagSCO Self() const;
    void ActivateNamed(const char* name);
    bool SwitchView(bool firstPerson);
    // The body's accessors for the attribute table.
    char m_szScriptCode[2][96] = {};
};

class HeldorFactory : public RtsObjectFactory
{
public:
    HeldorFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    void OnAfterInit() override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {C06A41C1-48FA-11D4-A1E9-008048DB379B}
constexpr _GUID CLSID_Heldor = {0xC06A41C1, 0x48FA, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
