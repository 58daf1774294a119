// Tessaro: a physical object that shows an animated, textured model. Each frame it plays the
// current phase of its animation, turns toward its wanted heading and hands the phase's root
// movement to the physics as the wanted end sphere. It can hang on a parent and follow it, plays
// close-ups driven by a speech envelope, and calls its batch script at phase ends and cell events.
// The class is exported: the motion object of another plug-in derives from it.
#pragma once

#include "ISCO_ATT.h"

#include <DynString.h>
#include <ISCO_AssetInfo.h>
#include <ISCO_RollOver.h>
#include <Massoria.h>
#include <Position.h>

class CAnimObjectPlayer;
struct CVec3;

// Four bases mean that the parts can sit at different addresses in one object. A pointer that
// passed through void* must be cast back to the type it had before, not straight to Tessaro.
class LUDEX_EXPORT Tessaro : public ISCO_ATT, public Massoria, public ISCO_RollOver, public ISCO_AssetInfo
{
public:
    static constexpr int Version = 4;
    static constexpr DWORD OwnAttributeCount = 21;

    Tessaro(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    // Overrides a virtual destructor, so deleting through a base pointer also runs the cleanup of
    // this class.
    ~Tessaro() override;

    // ISCO_Unknown, shared by every part
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // ISCO_ATT
    bool SetPhase(DWORD phaseId, DWORD nextPhaseId, DWORD& length) override;
    DWORD GetPhaseLength(const char* category, const char* phase) override;
    DWORD GetPhaseLength(DWORD phaseId) override;
    float GetPhaseMovement(const char* category, const char* phase) override;
    float GetPhaseMovement(DWORD phaseId) override;
    DWORD GetPhaseID(const char* category, const char* phase) override;
    void SetHeading(float heading, int turnTimeMs) override;
    DWORD SetCategoryAndPhase(const char* category, const char* phaseOrFile) override;
    void SetParent(const Handle& parent) override;
    DWORD GetActCell() override;
    bool GetData(_CCoordSystem<float>& pos, int& cell, int& nextCell, float& fraction) override;
    const char* GetActPhaseName() override;
    const char* GetNextPhaseName() override;
    const char* EnumeratePhasenames(int index, DWORD& phaseId) override;
    // Constness is part of the signature, so this and the overload below are two separate
    // virtuals. A derived class that changes the radius has to override both, or callers get
    // different values depending on the interface they use.
    float GetRadius() const override;
    // ISCO_CollObj asks the same radius.
    float GetRadius() override;
    DWORD GetNumPhases() override;
    void GetRenderPos(CRECamera& camera) override;
    void SetMovementToUseFactor(float factor) override;

    // Attribute accessors of the primary table.
    virtual bool GetTurnVelocity(void* v);
    // These accessors take an untyped pointer without a size, so the compiler cannot catch a wrong
    // buffer; the caller has to match the attribute's own type, a float for one and a DWORD for
    // another.
    virtual bool SetTurnVelocity(void* v);
    virtual bool GetTurnTime(void* v);
    virtual bool SetTurnTime(void* v);
    virtual bool GetCollSphereCorrectionFactor(void* v);
    virtual bool SetCollSphereCorrectionFactor(void* v);
    virtual bool GetSpeedScale(void* v);
    virtual bool SetSpeedScale(void* v);
    virtual bool GetTimeLastPhaseStarted(void* v);
    virtual bool SetTimeLastPhaseStarted(void* v);
    virtual bool GetActPhase(void* v);
    virtual bool SetActPhase(void* v);
    virtual bool GetNextPhase(void* v);
    virtual bool SetNextPhase(void* v);
    virtual bool GetActCell(void* v);
    virtual bool SetActCell(void* v);
    virtual bool GetColor(void* v);
    virtual bool SetColor(void* v);
    virtual bool GetLitObject(void* v);
    virtual bool SetLitObject(void* v);
    virtual bool GetATTEditorMode(void* v);
    virtual bool SetATTEditorMode(void* v);
    virtual bool GetPause(void* v);
    virtual bool SetPause(void* v);
    virtual bool GetBatch(void* v);
    virtual bool SetBatch(void* v);
    virtual bool GetParentWithPhase(void* v);
    virtual bool SetParentWithPhase(void* v);
    virtual bool GetExtAttributeInfo(char* buffer);
    virtual bool GetVersionNumber(void* v);
    virtual bool SetVersionNumber(void* v);
    // The virtuals without override are introduced by this class, and a derived class may replace
    // them. Inserting one between the others shifts the table slots behind it, so a plug-in that
    // derives from the class must be rebuilt along with it.
    virtual void OnStepSound();
    virtual void OnLoadedATT(const char* fileName);
    virtual void CallOnNextPhase();
    virtual const char* GetPhaseName(DWORD phaseId);
    virtual DWORD OnNextPhase();

    // RtsObject and Massoria
    int Serialize(IClassStorage* storage) override;
    bool OnCopyObject(Handle& target) override;
    void Activate(Handle activator, DWORD time) override;
    void Deactivate(Handle deactivator, DWORD time) override;
    DWORD Run(DWORD now) override;
    void AfterLoad() override;
    void SetPos(const _CCoordSystem<float>& pose) override;
    void OnBeforeDelete() override;
    DWORD OnWakeUp() override;
    bool SetObjectPos(void* value) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;

    // ISCO_DynamicShadow
    void GetBBox(_Point3<float>* min, _Point3<float>* max) override;
    void GetBSphere(_Point3<float>* centre, float* radius) override;
    void PotentiallyVisible() override;
    void Render(const CRECamera& camera) override;
    bool IsTransparent() override;
    unsigned int GetShadowTexture() const override;

    // ISCO_RollOver
    const char* GetKeyName() override;
    bool SetKeyName(const char* name) override;
    Handle GetObjectToActivate() override;
    bool ReactOnRollover() override;
    bool IsClickable() override;

    // ISCO_AssetInfo
    bool GetAssetInfo(AssetInfoCallback callback) override;

    // ISCO_SzenarixFeedback
    const char* GetDefaultScriptName(int index, char* attribute) override;
    const char* GetDefaultScriptCode(int index, char* attribute) override;

    // The class's own accessors behind the attribute rows.
    bool SetFileName(const char* name);
    // Gives an empty string when no name is held, so callers need no null test. The pointer comes
    // from m_FileName and should not be kept across a change of the name.
    const char* GetFileName() const { return m_FileName.GetString() ? m_FileName.GetString() : ""; }
    bool SetShadowTexture(const char* name);
    // Replaces null by an empty string in the same way. This is the name; GetShadowTexture returns
    // a number.
    const char* GetShadowTextureName() const { return m_ShadowTexture.GetString() ? m_ShadowTexture.GetString() : ""; }
    bool SetParentMode(const Handle& parent);
    // Returns a reference, which shows later changes of the parent too; copy the handle if the
    // earlier value is still needed.
    const Handle& GetParentHandle() const { return m_hParent; }
    bool SetSizeScale(float scale);
    float GetSizeScale() const { return m_fSizeScale; }
    bool SizeScale();
    void SetOffsetObjectCoordsystem(const _Point3<float>& offset);
    const CPosition& GetOffsetObjectCoordsystem() const { return m_OffsetObjectCoordsystem; }
    // A public field without a setter, so nothing in the class is told when it is written.
    float m_fOffsetZGlobalCoordsystem = 0.0f;

    bool LoadFile(bool load);
    bool LoadATT();
    bool LoadTexture();
    void OnCellEvent(DWORD event);
    _Point3<float> GetObjectOrigin();
    _CCoordSystem<float> GetModelToWorldCoords();

    // Null until a player has been assigned, so callers have to test it.
    CAnimObjectPlayer* GetPlayer() const { return m_pPlayer; }
    float GetMovementFactor() const { return m_fMovementFactor; }

    // Static, with the object passed in, so a derived class can hand this function on as the base
    // step of its own attribute walk, as Tastwerk does with RtsObject::ClassAttributes.
    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    // One pointer shared by all objects of the class. The value behind it cannot be changed
    // through it, but the pointer itself can be set from outside.
    static const DWORD* m_pdwFrameTime;

protected:
    bool GetParentPos();
    bool DeactivateCollision();
    void ProcessHeading(float seconds, const _Point3<float>& forward);
    _Point3<float> ModelOffset() const;

    // The fields from here on are part of the exported layout. A separately built derived class
    // has their offsets compiled in, so adding, removing or reordering one calls for a rebuild of
    // both sides.
    CDynString m_FileName;
    CDynString m_ShadowTexture;
    Handle m_hCachedParent;
    // The handle that GetParentHandle returns; the cached one above has no accessor here.
    Handle m_hParent;
    // Untyped, so it needs a cast before use, and deleting it as void* would run no destructor.
    void* m_pLipSync = nullptr;
    // A plain pointer that by itself does not keep the object behind it alive.
    ISCO_ATT* m_pParentATT = nullptr;
    float m_fSavedGravityMass = 1.0f;
    float m_fSavedFootAngle = 1.04719758f;
    // Starts below zero, a value that a real radius, even 0, cannot equal.
    float m_fPrevRadius = -1.0f;
    float m_fSizeScale = 1.0f;
    float m_fWantedHeading = 0.0f;
    CPosition m_OffsetObjectCoordsystem;
    float m_p3OffsetModel[3] = {0, 0, 0};
    DWORD m_dwSavedMask = 0;
    DWORD m_dwSavedGroup = 0;
    int m_iVersionNumber = 0;
    BYTE m_bMoved = 0;
    BYTE m_bLoaded = 0;
    float m_fMovementFactor = 1.0f;
    bool m_bSelfMoveSuppressed = false;
    float m_fTurnVelocity = 0.0f;
    float m_fTurnTime = 0.0f;
    float m_fCollSphereCorrectionFactor = 1.0f;
    float m_fSpeedScale = 1.0f;
    DWORD m_dwTimeLastPhaseStarted = 0;
    DWORD m_dwActPhase = 0;
    DWORD m_dwNextPhase = 0;
    DWORD m_dwActCell = 0;
    // All four bytes start at 255.
    DWORD m_dwColor = 0xFFFFFFFF;
    bool m_bLitObject = false;
    bool m_bATTEditorMode = false;
    bool m_bPause = false;
    Handle m_hBatch;
    // Starts as true, unlike the other bool members.
    bool m_bParentWithPhase = true;
    // The type is just forward-declared here, so code that deletes or calls the player needs its
    // full definition first.
    CAnimObjectPlayer* m_pPlayer = nullptr;
    // Starts with all bits set and not as 0, so a test against 0 does not recognise the initial
    // state.
    DWORD m_dwShadowTexture = 0xFFFFFFFF;

private:
    // Declared but not defined in the header: its contents can change without altering the size of
    // Tessaro, which holds just a pointer to it.
    class COwner;
    COwner* m_pOwner = nullptr;
    _Point3<float> m_p3LastOrigin;
};

// Declares no Serialize of its own, unlike TastwerkFactory, and so uses the inherited one; in
// return it hooks into OnAfterInit.
class LUDEX_EXPORT TessaroFactory : public RtsObjectFactory
{
public:
    TessaroFactory();
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    void OnAfterInit() override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {248950C6-631C-11D4-BDC0-0090275A3649}
constexpr _GUID CLSID_Tessaro = {0x248950C6, 0x631C, 0x11D4, {0xBD, 0xC0, 0x00, 0x90, 0x27, 0x5A, 0x36, 0x49}};
