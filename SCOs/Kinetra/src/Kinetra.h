// Kinetra: an animated object that can be commanded to move. Each command names a target phase;
// the animation's transition matrix gives the phases that lead there from the running one, and
// they are handed to the animation one at a time at each phase end. It turns towards a look-at
// target, activates an end activator when a motion is over and is driven by masters (the way
// graph, motion masters, dialogs) that lock it through the slave protocol. Characters, items and
// usable objects derive from it, so the class is exported.
#pragma once

#include "TransMatrix.h"

#include <CSlave.h>
#include <DynString.h>
#include <ISCO_Motion.h>
#include <ISCO_MotionCallback.h>
#include <ISCO_MotionControl.h>
#include <ISCO_UserMotion.h>
#include <Tessaro.h>

#include <vector>

// A forward declaration is enough here, since the header only holds a pointer to this type.
class ISCO_RtsObject;

// Two ids carry the motion state, the current phase and the wanted one. Setting a start phase and
// loading give both the same id, so no other phase is left to reach; a click on a phase name in
// the console changes the wanted id alone.
class LUDEX_EXPORT Kinetra : public CSlave, public Tessaro
{
public:
    // Stored in front of the object's data. Loading refuses a higher number but still reads the
    // layouts 1 and 2, so a change to the stored fields needs a new number here and a branch for
    // the older layouts.
    static constexpr int Version = 3;
    // Must match both the attribute table and the table of row sizes. Static assertions stop the
    // build when a row is added to just one of them.
    static constexpr DWORD OwnAttributeCount = 8;
    // Stands for "no such phase". Results of GetPhaseID are compared with it before the id is
    // used, and the current and wanted phase both start out with it.
    static constexpr DWORD NoPhase = 0xFFFFFFFF;
    // Has the same bits as NoPhase but belongs to times. m_dwDueTime starts at 0, so a new object
    // does not begin with this marker.
    static constexpr DWORD NoDueTime = 0xFFFFFFFF;
    static constexpr DWORD ExceptionDelay = 20000;

    // Pairs one angle with a phase id for each direction, so a single entry serves a turn to
    // either side.
    struct CTurnPhase
    {
        float fAngle;
        DWORD dwPhaseLeft;
        DWORD dwPhaseRight;
    };

    Kinetra(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    // The runtime copies objects through OnCopyObject; a C++ copy would share interface references.
    Kinetra(const Kinetra&) = delete;
    Kinetra& operator=(const Kinetra&) = delete;
    ~Kinetra() override;

    // ISCO_Unknown, shared by every part
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // ISCO_Slave2
    bool Lock(const tagSCO& master) override;
    bool Unlock(const tagSCO& master) override;
    Handle GetSlaveHandle() override { return GetHandle(); }

    // Attribute accessors of the primary table.
    virtual bool SetLookAtTarget(void* v);
    // The untyped pointer must lead to a buffer in the attribute's own format: 16 bytes for the
    // two object references, 32 for StartPhase, 4 for modes and floats, 1 for flags. The getter
    // writes that many bytes without knowing the buffer's size.
    virtual bool GetLookAtTarget(void* v);
    virtual bool SetePlayMode(void* v);
    virtual bool GetePlayMode(void* v);
    virtual bool SeteDebugMode(void* v);
    virtual bool GeteDebugMode(void* v);
    virtual bool SetStartPhase(void* v);
    virtual bool GetStartPhase(void* v);
    // Unlike the plain setters, this one starts a looping motion of the given type and returns
    // whether SetNewMotion accepted it.
    virtual bool SeteCurrentPT(void* v);
    virtual bool GeteCurrentPT(void* v);
    virtual bool GetLookAtSpeed(void* v);
    virtual bool SetLookAtSpeed(void* v);
    virtual bool GetLoopMotion(void* v);
    virtual bool SetLoopMotion(void* v);
    virtual bool GetDebugOn(void* v);
    virtual bool SetDebugOn(void* v);
    virtual bool GetEndActivator(void* v);
    virtual bool SetEndActivator(void* v);

    // RtsObject, Massoria and Tessaro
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
    void OnLoadedATT(const char* fileName) override;
    DWORD OnNextPhase() override;
    void CollisionWithObject(Handle other) override;
    void CollisionWithScene() override;
    bool GetAssetInfo(AssetInfoCallback callback) override;

    // ISCO_SzenarixFeedback
    void OnOpen() override;
    void OnConsoleChar(char c, int x, int y) override;
    void OnConsoleLButton(int x, int y) override;
    const char* GetDefaultScriptName(int index, char* attribute) override;
    // The result may point into a static buffer that the next call overwrites, so a caller that
    // keeps the text has to copy it.
    const char* GetDefaultScriptCode(int index, char* attribute) override;

    // The motion commands (ISCO_Motion, ISCO_UserMotion and ISCO_MotionControl answer through
    // them; names that the three interfaces share are told apart here).
    bool Sneak(bool loop);
    bool SneakBack(bool loop);
    bool Walk(bool loop);
    bool WalkBack(bool loop);
    // Named apart from Run(DWORD now), which a bool argument would also match by conversion.
    bool RunMotion(bool loop);
    bool Jump(bool loop, float angle, float impulse);
    bool JumpTo(const tagVector& target, float impulse);
    bool JumpUp(bool loop);
    bool Turn(float heading, DWORD timeMs);
    bool TurnLeft(bool loop);
    bool TurnRight(bool loop);
    bool LookAt(tagSCO target);
    bool PickUp(ePICKUPMODE mode);
    bool Default(bool loop);
    bool StrafeLeft(bool loop);
    bool StrafeRight(bool loop);
    bool StepForward(bool loop);
    bool StepBackward(bool loop);
    bool Crawl(bool loop);
    void StopLoop();
    bool CombatAction(int combatIndex);
    ePLAYMODE SetPlayMode(ePLAYMODE mode);
    bool SetPhaseByName(const char* phaseName, bool loop);
    bool SetPhaseAct(const char* phaseName, bool loop, tagSCO endActivator);
    bool SetPhaseCat(const char* phaseName, const char* category, bool loop);
    void SetMotionPause(bool pause);
    ePHASETYPE GetCurrentState();
    DWORD GetCurrentPhaseId() const { return m_dwCurrentPhase; }
    bool SupportState(ePHASETYPE state);
    bool GoToPoint(int mode, const tagVector& point, tagSCO activator);
    bool GoToLocation(int mode, const char* placeName, tagSCO activator);
    bool GoToLocation32(int mode, tagString32 placeName, tagSCO activator);
    bool Follow(int mode, tagSCO target, float distance, bool flag, tagSCO activator);
    bool Flee(int mode, tagSCO target, float distance, bool flag, tagSCO activator);
    bool FreeFromWGMaster();
    bool GetCurrentWaygraphCommand(tagWaygraphCommand& out);
    bool SetCurrentWaygraphCommand(const tagWaygraphCommand& order);
    // ISCO_UserMotion
    bool SetStdPhaseWithActivator(ePHASETYPE type, bool loop, tagSCO endActivator);
    bool LookAtWithActivator(tagSCO target, tagSCO endActivator);
    const char* GetCurrentPhaseName();
    // ISCO_MotionControl
    bool SetStdPhaseWithFactors(ePHASETYPE type, float movementFactor, float transitionSpeedFactor);
    void TurnAtOnce(float heading);

    // State that tests and subclasses read.
    DWORD GetWantedPhase() const { return m_dwWantedPhase; }
    int GetTransitionCount() const { return m_nTransitionCount; }
    int GetTransitionPos() const { return m_nTransitionPos; }
    const CTransMatrix& GetMatrix() const { return m_TransMatrix; }
    const std::vector<CTurnPhase>& GetTurnPhases() const { return m_TurnPhases; }
    // Hands out a reference to the member, so a later change of the end activator shows through
    // it. Copy the handle to keep the earlier value.
    const Handle& GetEndActivatorHandle() const { return m_hEndActivator; }
    const Handle& GetLookAtTargetHandle() const { return m_hLookAtTarget; }
    // Tests the interface pointer and not the handle. The two can differ: loading fills in the
    // handle alone, without a call to BindLookAt.
    bool IsLookAtBound() const { return m_pLookAtObject != nullptr; }
    bool IsTurnPhaseRunning() const { return m_bTurnPhaseRunning; }
    DWORD GetDueTime() const { return m_dwDueTime; }
    // Shares its name with the attribute getter. The attribute table still gets the void* form,
    // because its template parameter's type selects the overload.
    bool GetLoopMotion() const { return m_bLoopMotion; }
    float GetWantedHeading() const { return m_fWantedHeading; }
    float GetTurnTimeSeconds() const { return m_fTurnTime; }
    float GetSpeedScaleValue() const { return m_fSpeedScale; }
    float GetTransitionSpeedFactor() const { return m_fTransitionSpeedFactor; }
    bool HasMotionCallback() const { return m_pMotionCallback != nullptr; }

    // The flag comes before the type here, while SetStdPhaseWithActivator takes the type first.
    // Swapped arguments do not compile, since a bool does not convert to the enumeration.
    bool SetNewMotion(bool loop, ePHASETYPE type);
    bool CheckForNewPhase(DWORD& next);
    DWORD NextPhaseOfTheMotion();
    void ActivateEndActivator();
    bool TurnTo();
    void InitTurnPhases();
    const CTurnPhase* FindTurnPhase(float angle) const;
    void PrintDebugInfo(const char* tag, DWORD phase);
    void PrintDebugInfo(const char* tag, DWORD from, DWORD to);
    void PrintDebugError(const char* text);
    void AcquireConsole();
    void PrintMenu();
    void PrintMatrixInfo();
    void PrintPhaseNames();

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    // The click counter of the editor console, one for all motion objects.
    static int s_iConsoleClicks;

protected:
    // Needs both the switch and a common bit. With mode 15 a mask of 4 passes, with mode 11 it
    // does not, and with m_bDebugOn false no mask does.
    bool Debug(DWORD mask) const { return m_bDebugOn && (m_dweDebugMode & mask) != 0; }
    void Line(const char* text);
    void SetEndActivatorKeeping(tagSCO activator);
    void BindLookAt();
    void ReleaseLookAt();
    void ReleaseMotionCallback();
    // Expects a non-null text, as it reads the first character at once. The length limit of 31 is
    // applied by SetStartPhase before the call.
    bool SetStartPhaseText(const char* text);
    Handle GetWaygraph();
    const char* PhaseNameOrNotFound(DWORD phase);

    CTransMatrix m_TransMatrix;
    ePLAYMODE m_ePlayMode = ePM_FIRST;
    DWORD m_dwCurrentPhase = NoPhase;
    // Not part of the stored form; loading sets it to the current phase.
    DWORD m_dwWantedPhase = NoPhase;
    int m_nTransitionCount = 0;
    // Null with a count of 0 until there is a list. The pointer carries no length of its own, so
    // it has to change together with m_nTransitionCount.
    const DWORD* m_pdwTransitions = nullptr;
    int m_nTransitionPos = 0;
    bool m_bKeepEndActivator = false;
    DWORD m_dwDueTime = 0;
    bool m_bDropLookAtWhenDue = false;
    ISCO_RtsObject* m_pLookAtObject = nullptr;
    ISCO_MotionCallback* m_pMotionCallback = nullptr;
    Handle m_hLookAtTarget;
    // The default 15 sets the lowest four bits (8 + 4 + 2 + 1), but m_bDebugOn starts false and
    // keeps Debug() from passing any of them.
    DWORD m_dweDebugMode = 15;
    CDynString m_StartPhase;
    float m_fLookAtSpeed = 360.0f;
    bool m_bLoopMotion = false;
    bool m_bDebugOn = false;
    Handle m_hEndActivator;
    std::vector<CTurnPhase> m_TurnPhases;
    // Stored since layout 2. Data of layout 1 has no value for it, so loading that leaves the
    // field as it was.
    bool m_bTurnPhaseRunning = false;
    float m_fTransitionSpeedFactor = 1.0f;

private:
    // These classes are only declared here. Pointers to them need no definition, which keeps their
    // layout out of the exported header.
    class CMotionPart;
    class CUserMotionPart;
    class CMotionControlPart;
    CMotionPart* m_pMotion;
    CUserMotionPart* m_pUserMotion;
    CMotionControlPart* m_pMotionControl;
};

// Reports the same version constant that the objects store, so the number is kept in one place.
class LUDEX_EXPORT KinetraFactory : public RtsObjectFactory
{
public:
    KinetraFactory();
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    int Serialize(IClassStorage* storage) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {AE59CDC1-63AD-11D4-AD23-00A024A6DB21}
constexpr _GUID CLSID_Kinetra = {0xAE59CDC1, 0x63AD, 0x11D4, {0xAD, 0x23, 0x00, 0xA0, 0x24, 0xA6, 0xDB, 0x21}};
