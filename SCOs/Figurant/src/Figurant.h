// Figurant: the non-player character. A motion object that scripts react to: it watches what
// comes into its view and its contact range, hears noises and user events posted near it,
// reacts to hard collisions, holds items in two hands, sounds its steps and draws its senses in
// the editor. Notifications from others are only recorded; its own Run handles them.
#pragma once

#include "ISCO_Character2.h"
#include "ISCO_HasEye.h"
#include "Kinetra.h"

#include <DynString.h>
#include <ISCO_PassiveContact.h>
#include <ISCO_SZDrawSelf.h>
#include <Position.h>
#include <Var.h>

// Combines the motion base Kinetra with interface parts for the character, contact, editor drawing
// and eye roles, and adds a factory for the class. Other objects reach a part through
// QueryInterface, while the runtime drives the lifecycle overrides and Run. The state falls into
// configured values such as handles, angles and ranges, values derived from them in AfterLoad, and
// working state such as pending flags, contact lists and sound handles. Sound calls go through one
// replaceable function table shared by all characters.
class CSound;
using CSoundHandle = CSound;
struct tagFilename;
class ISCO_LevelGfx;
class ISCO_Script;
struct CRECamera;
class CRenderEngine;
class IRenderEngineUtility;

// The sound functions the character calls; the sound manager client's unless a test puts its own.
struct CFigurantSound
{
    bool (*Available)();
    // The caller passes the address of its handle, and the result tells whether loading worked.
    // The distances are given at load time.
    bool (*Load)(tagFilename* file, CSoundHandle** inOut, float minDistance, float maxDistance);
    bool (*Play)(CSoundHandle* sound, const _CCoordSystem<float>* pos);
    bool (*IsPlaying)(CSoundHandle* sound);
    // Takes the handle by reference, so the function can change the caller's pointer; callers must
    // pass the variable that owns the sound.
    void (*Release)(CSoundHandle*& sound);
    // Step sounds have their own set of functions. A handle obtained with StepLoad goes back
    // through StepRelease, and one from Load through Release.
    bool (*StepLoad)(tagFilename* file, CSoundHandle** inOut, float minDistance, float maxDistance);
    bool (*StepPlay)(CSoundHandle* sound, const _CCoordSystem<float>* pos);
    void (*StepRelease)(CSoundHandle*& sound);
};

// The bases lie at different addresses within the object, so a pointer to one part must not be
// reinterpreted as another; QueryInterface makes the proper conversion.
class LUDEX_EXPORT Figurant : public Kinetra,
                              public ISCO_Character2,
                              public ISCO_PassiveContact,
                              public ISCO_SZDrawSelf,
                              public ISCO_HasEye
{
public:
    static constexpr int Version = 3;
    // Matches the accessors declared below: thirty pairs of the character's own plus the
    // overridden CollisionScript pair. A new attribute has to be counted here too.
    static constexpr DWORD OwnAttributeCount = 31;
    // The fixed length of both contact lists; a count may never exceed it.
    static constexpr int ContactSlots = 8;
    // The length of the step sound table, both the constant one and each character's copy. Valid
    // states as an index are 0 to 17.
    static constexpr int StepStates = 18;
    // In the same unit as the time passed to Run, which compares against it.
    static constexpr DWORD CollisionSoundHoldTime = 15000;
    // What Run returns instead of Kinetra's answer when the level is missing.
    static constexpr DWORD MissingLevelDelay = 10000;
    static constexpr float MetresToUnits = 32.0f;

    // One slot of a contact list. The contact pointer only identifies the slot: it is compared,
    // never counted.
    struct CSRInfo
    {
        ISCO_PassiveContact* contact = nullptr;
        bool inside = true;
        // The contact pointer holds no reference, so the object behind it may be gone; the handle
        // is a value of its own and names the object without following that pointer.
        Handle handle;
        bool changed = false;
    };

    Figurant(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    ~Figurant() override;

    // ISCO_Unknown (every part)
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // The attribute accessors; each copies the value to or from the buffer and answers true
    // (false for a null buffer) unless stated.
    virtual bool SetLeftHand(void* v);
    // The void* form copies into a buffer for the attribute system; the overload without
    // parameters further down returns the item itself. The right hand has the same two forms.
    virtual bool GetLeftHand(void* v);
    virtual bool SetRightHand(void* v);
    virtual bool GetRightHand(void* v);
    virtual bool SetNoiseScript(void* v);
    virtual bool GetNoiseScript(void* v);
    virtual bool SetEventScript(void* v);
    virtual bool GetEventScript(void* v);
    virtual bool SetRangeScript(void* v);
    virtual bool GetRangeScript(void* v);
    virtual bool SetSightScript(void* v);
    virtual bool GetSightScript(void* v);
    virtual bool SetVViewAngle(void* v);
    virtual bool GetVViewAngle(void* v);
    virtual bool SetCollisionAlwayser(void* v);
    virtual bool GetCollisionAlwayser(void* v);
    virtual bool SetSoundConfig(void* v);
    virtual bool GetSoundConfig(void* v);
    virtual bool SetHViewAngle(void* v);
    virtual bool GetHViewAngle(void* v);
    virtual bool SeteObjectsForSightTest(void* v);
    virtual bool GeteObjectsForSightTest(void* v);
    virtual bool SeteObjectsForRangeTest(void* v);
    virtual bool GeteObjectsForRangeTest(void* v);
    virtual bool SetCollisionSound(void* v);
    virtual bool GetCollisionSound(void* v);
    virtual bool GetHearRange(void* v);
    virtual bool SetHearRange(void* v);
    virtual bool GetContactRange(void* v);
    virtual bool SetContactRange(void* v);
    virtual bool GetThrowPower(void* v);
    virtual bool SetThrowPower(void* v);
    virtual bool GetSightRange(void* v);
    virtual bool SetSightRange(void* v);
    virtual bool GetViewWidth(void* v);
    virtual bool SetViewWidth(void* v);
    virtual bool GetDebugMode(void* v);
    virtual bool SetDebugMode(void* v);
    virtual bool GetReactOnRollOver(void* v);
    virtual bool SetReactOnRollOver(void* v);
    virtual bool GetKeyName(void* v);
    // Shares its name with the overload for const char*. A string argument selects that other one,
    // so the attribute form needs a real void*, and a bare nullptr is ambiguous.
    virtual bool SetKeyName(void* v);
    virtual bool GetOnClickObject(void* v);
    virtual bool SetOnClickObject(void* v);
    virtual bool GetFrameTimeForSRTest(void* v);
    virtual bool SetFrameTimeForSRTest(void* v);
    virtual bool GetEyePosition(void* v);
    virtual bool SetEyePosition(void* v);
    virtual bool GetThrowPosition(void* v);
    virtual bool SetThrowPosition(void* v);
    virtual bool GetLineTest(void* v);
    virtual bool SetLineTest(void* v);
    virtual bool GetVelocityOfFall(void* v);
    virtual bool SetVelocityOfFall(void* v);
    virtual bool GetObjectSpeed(void* v);
    virtual bool SetObjectSpeed(void* v);
    virtual bool GetFigurantMinDistance3DS(void* v);
    // Stands among the object's accessors, but the distance exists once per class, so it is not a
    // setting of one character.
    virtual bool SetFigurantMinDistance3DS(void* v);
    virtual bool GetFigurantMaxDistance3DS(void* v);
    virtual bool SetFigurantMaxDistance3DS(void* v);

    // RtsObject / Massoria
    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD time) override;
    void Deactivate(Handle deactivator, DWORD time) override;
    DWORD Run(DWORD now) override;
    void AfterLoad() override;
    void OnBeforeDelete() override;
    DWORD OnFallAsleep() override;
    DWORD OnWakeUp() override;
    bool OnCopyObject(Handle& target) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    // The physics base's "CollisionScript" row and the character's act on one handle.
    bool GetCollisionScript(void* v) override;
    bool SetCollisionScript(void* v) override;

    // Tessaro hooks
    void OnStepSound() override;
    void OnLoadedATT(const char* fileName) override;

    // ISCO_PhysicalObject
    void CollisionWithObject(Handle other) override;
    void CollisionWithScene() override;

    // ISCO_DynamicShadow
    void PotentiallyVisible() override {}
    void RenderTransparent(const CRECamera& camera) override;
    bool IsTransparent() override;

    // ISCO_RollOver
    const char* GetKeyName() override;
    bool SetKeyName(const char* name) override;
    Handle GetObjectToActivate() override;
    bool ReactOnRollover() override;

    // ISCO_AssetInfo, ISCO_SzenarixFeedback
    bool GetAssetInfo(AssetInfoCallback callback) override;
    const char* GetDefaultScriptName(int index, char* attribute) override;
    const char* GetDefaultScriptCode(int index, char* attribute) override;

    // ISCO_Character2
    tagSCO GetLeftHand() override;
    tagSCO GetRightHand() override;
    bool SetLeftHand(tagSCO item) override;
    bool SetRightHand(tagSCO item, bool dropOld) override;
    bool SetRightHand(tagSCO item) override;
    bool Throw(const tagVector& target) override;
    bool IsObjectVisible(tagSCO object) override;
    bool IsObjectVisibleInCone(tagSCO object, bool lineTest) override;
    bool DropItem(tagSCO item) override;
    bool TakeItem(tagSCO item, bool intoRightHand) override;
    bool GiveItemToTarget(tagSCO item, tagSCO target, bool intoTargetsRightHand) override;
    void OnNoiseEvent(tagSCO source) override;
    void OnUserEvent(tagSCO trigger, int value, tagSCO object) override;

    // ISCO_PassiveContact
    eSR_OBJECT_TYPE GetSROType() override { return eSR_CHARACTER; }
    // Both points are ignored: there is no geometry test, so a caller has to establish by itself
    // that the line comes near the character.
    bool IsBlockingLine(const _Point3<float>&, const _Point3<float>&) const override { return true; }
    // Goes together with GetSightSamplePoint, which ignores its index. Raising the number would
    // yield the same point repeatedly unless that method changes as well.
    unsigned int GetNumSightSamplePoints() const override { return 1; }
    _Point3<float> GetSightSamplePoint(unsigned int index) override;

    // ISCO_SZDrawSelf
    void Draw3D(ISZ_DrawSelfParameter* parameter) override;
    void Draw2D(ISZ_DrawSelfParameter*) override {}

    // ISCO_HasEye
    _CCoordSystem<float> GetEyeCoordSystem(DWORD eye, float& fieldOfView) override;
    // Goes with GetEyeCoordSystem, which ignores the eye number.
    int GetEyeCount() override { return 1; }

    // The parts of Run and the senses, open to tests.
    void ContactTests();
    // Static, with the count, the list and the owner passed in, so one routine can serve both the
    // sight and the range list and can be tested without a character.
    static void UpdateSRObjects(int& count, CSRInfo* list, int found, ISCO_PassiveContact** contacts,
                                ISCO_PassiveContact* self, const char* ownerName);
    // Run checks the pending flag before the call and lowers it afterwards. A test that calls one
    // of these three directly has to look after the flag itself.
    void ReactOnCollision();
    void ReactOnNoiseEvent();
    void ReactOnUserEvent();
    void DrawMe(const CRECamera& camera);
    void DrawMyViewCone();
    // Takes the full opening angle: 120 degrees gives the tangent of 60, about 1.73, and 160 gives
    // the tangent of 80, about 5.67. The value grows without bound towards 180.
    static float TanHalfAngle(float degrees);
    // The right-step file that belongs to a left-step file.
    static void RightStepFile(const char* left, char* right);

    // State that tests read.
    int GetSightCount() const { return m_iSightCount; }
    int GetRangeCount() const { return m_iRangeCount; }
    // Points into the character, not to a copy, so it is good only while the character lives and
    // its content changes with later contact tests.
    const CSRInfo* GetSightInfo() const { return m_aSightInfo; }
    const CSRInfo* GetRangeInfo() const { return m_aRangeInfo; }
    float GetTanHalfH() const { return m_fTanHalfHViewAngle; }
    float GetTanHalfV() const { return m_fTanHalfVViewAngle; }
    bool IsCollisionPending() const { return m_bCollisionPending; }
    bool IsNoisePending() const { return m_bNoisePending; }
    bool IsEventPending() const { return m_bEventPending; }
    // Borrowed, not to be released by the caller. It is null when no sound is loaded and becomes
    // null again when Run or Deactivate lets the sound go.
    CSoundHandle* GetCollisionSoundHandle() const { return m_pCollisionSound; }
    CSoundHandle* GetLeftStepSound() const { return m_pLeftStepSound; }
    CSoundHandle* GetRightStepSound() const { return m_pRightStepSound; }
    const char* GetCollisionSoundName() const { return m_szCollisionSound; }
    // Reads (-1, -1, -1) until an eye position is set or a model has been loaded.
    const _Point3<float>& GetEyePositionValue() const { return m_EyePosition; }

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    // Class-wide: the 3D distances of the collision sound, stored by the factory.
    static float sm_fMinDistance3DS;
    // Both distances are handed over when LoadCollisionSound loads the sound; changing them does
    // not by itself affect a sound already loaded.
    static float sm_fMaxDistance3DS;
    // Class-wide: 0 = the next step is a left step.
    static int sm_iFootToggle;
    // A replacement affects every character at once, including the destructors of those still
    // alive, so a test should restore the table only after its characters are gone.
    static CFigurantSound s_Sound;

protected:
    // A script hook through the common calling protocol: the own handle first, then the values.
    struct CHookParam
    {
        // Must describe what data points to, since the pointer itself carries no type. The value
        // is pushed as a single element and has to stay alive until CallHook returns.
        DATATYPEID type;
        void* data;
    };
    void CallHook(ISCO_Script* script, const char* hook, const char* source, const char* failure,
                  const CHookParam* params, int count);
    void CallSRHook(ISCO_Script* script, const char* hook, const Handle& source, bool getInto);
    // Handle and script pointer come in by reference, so the script attributes can share this one
    // setter, each with its own pair of members.
    bool SetScriptHandle(void* v, Handle& handle, ISCO_Script*& script, const char* source);
    bool SetCheckedHandle(void* v, Handle& handle, DWORD interfaceId, int level, const char* source,
                          const char* failure);
    // The source is the name of the calling method and is used only as the origin shown in
    // messages.
    void RefreshLevel(const char* source);
    void ReleaseScripts();
    void LoadCollisionSound(const char* source, bool afterLoad);
    void ReleaseCollisionSound(const char* line);
    void FeedbackLine(const char* text);
    void MoveItemToCharacter(const Handle& item);
    void MoveItemToLevelGfx(const Handle& item);
    bool CheckItem(tagSCO item, const char* source);
    // Whether the object is one of the character's children in the runtime's object tree.
    bool IsChild(const Handle& object);
    _CCoordSystem<float> EyeFrame() const;
    // The motion state a step sounds for; the motion class's current one.
    virtual int StepState() { return GetCurrentState(); }

public:
    // Derived from m_fVViewAngle in AfterLoad. Writing the angle field alone leaves this value as
    // it was; the same holds for the horizontal pair.
    float m_fTanHalfVViewAngle = 0.0f;
    float m_fTanHalfHViewAngle = 0.0f;
    // Set by Run and Activate; the difference to the next Run is what the contact test timer
    // gains.
    DWORD m_dwLastRunTime = 0;
    // Starts again from 0 when a test is due. Activate does not touch it, so time gathered before
    // a sleep still counts afterwards.
    DWORD m_dwSRTestTime = 0;
    // Has no initial value here; the constructor fills it from the standard table.
    int m_aiStepSoundIndex[StepStates];
    // -1 lies outside the valid states, so at the start it equals none of them.
    int m_iLastStepState = -1;
    int m_iReloadStepSounds = -1;
    // Owned by the character until the destructor releases it, like the right one.
    CSoundHandle* m_pLeftStepSound = nullptr;
    CSoundHandle* m_pRightStepSound = nullptr;
    CSoundHandle* m_pCollisionSound = nullptr;
    // Kept per object, so one character's hold time can differ from the default.
    DWORD m_dwCollisionSoundHoldTime = CollisionSoundHoldTime;
    // 0 stands for no recorded start; Run then does not release the sound by time, and only
    // Deactivate does so among the lifecycle methods.
    DWORD m_dwCollisionSoundStart = 0;
    tagSCO m_scoNoiseSource{};
    bool m_bNoisePending = false;
    // Together with the two values below, the room for one user event. There is no queue, so at
    // most one can wait for the next Run.
    tagSCO m_scoEventTrigger{};
    tagSCO m_scoEventSCO{};
    int m_iEventInt = 0;
    bool m_bEventPending = false;
    Handle m_hCollisionPartner;
    bool m_bCollisionPending = false;
    // Counts the entries in use in m_aSightInfo and must stay between 0 and ContactSlots;
    // m_iRangeCount does the same for the range list.
    int m_iSightCount = 0;
    int m_iRangeCount = 0;
    CSRInfo m_aSightInfo[ContactSlots];
    CSRInfo m_aRangeInfo[ContactSlots];
    // The character's own counted references; the physics base keeps its own apart.
    ISCO_LevelGfx* m_pLevelGfx = nullptr;
    // These five pointers are null until AfterLoad resolves the matching handles, and
    // ReleaseScripts clears them. CallHook accepts null as "no script".
    ISCO_Script* m_pCollisionScript = nullptr;
    ISCO_Script* m_pNoiseScript = nullptr;
    ISCO_Script* m_pEventScript = nullptr;
    ISCO_Script* m_pRangeScript = nullptr;
    ISCO_Script* m_pSightScript = nullptr;
    // The CollisionScript handle is the physics base's m_hCollisionScript.
    Handle m_hLeftHand;
    // Null means an empty hand. Otherwise AfterLoad makes sure that the item is a child of the
    // character.
    Handle m_hRightHand;
    // A null script handle is skipped by AfterLoad without a message, whereas one that cannot be
    // resolved is reported.
    Handle m_hNoiseScript;
    Handle m_hEventScript;
    Handle m_hRangeScript;
    Handle m_hSightScript;
    Handle m_hCollisionAlwayser;
    Handle m_hSoundConfig;
    // The full vertical opening in degrees; half of it goes into the cached tangent.
    CVar<float> m_fVViewAngle{120.0f};
    CVar<float> m_fHViewAngle{160.0f};
    DWORD m_eObjectsForSightTest = 0;
    DWORD m_eObjectsForRangeTest = 0;
    // An empty string means that no sound is loaded. The name is read when LoadCollisionSound
    // runs, so changing the text alone leaves a loaded sound in place.
    char m_szCollisionSound[256] = {};
    CVar<float> m_fHearRange{50.0f};
    CVar<float> m_fContactRange{20.0f};
    CVar<float> m_fThrowPower{15.0f};
    CVar<float> m_fSightRange{100.0f};
    CVar<float> m_fViewWidth{0.2f};
    bool m_bDebugMode = false;
    CVar<bool> m_bReactOnRollOver{false};
    // May hold no string at all, which is why GetKeyName replaces null by an empty text.
    CDynString m_KeyName;
    Handle m_hOnClickObject;
    // The time that must be exceeded, not just reached, between two contact tests. With 0 a test
    // follows in every Run in which the clock has moved.
    CVar<DWORD> m_dwFrameTimeForSRTest{500};
    // Relative to the character, in its own axes. The point (-1, -1, -1) is reserved as "not set"
    // and is replaced when a model is loaded.
    CPosition m_EyePosition;
    _Point3<float> m_ThrowPosition;
    CVar<bool> m_bLineTest{true};
    CVar<float> m_fVelocityOfFall{5.0f};
    CVar<float> m_fObjectSpeed{5.0f};
};

// Stands for the class rather than a single character, which is why values shared by all
// characters are stored here and not with each object.
class LUDEX_EXPORT FigurantFactory : public RtsObjectFactory
{
public:
    FigurantFactory();
    // Takes the same three arguments as the Figurant constructor and returns the object as its
    // RtsObject base.
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    int Serialize(IClassStorage* storage) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {B2836D61-6796-11D4-AD23-00A024A6DB21}
constexpr _GUID CLSID_Figurant = {0xB2836D61, 0x6796, 0x11D4, {0xAD, 0x23, 0x00, 0xA0, 0x24, 0xA6, 0xDB, 0x21}};
