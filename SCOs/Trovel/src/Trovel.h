// Trovel: an inventory item. A usable 3D object that a character takes into its right hand and
// its container, gives to another character, combines with an inventory item or a level object,
// and drops. It tells the inventory how to show it, reacts to hard collisions with a sound and a
// call of its item script, can deactivate itself after a running time, and runs the hooks of a
// second script object ("Script") when it is taken, dropped or combined.
#pragma once

#include <ISCO_Item.h>
#include <ISCO_PassiveContact.h>
#include <Raumding.h>
#include <ScriptTypes.h>
#include <Tonwart.h>

#include <cstdint>

class ISCO_Script;

// The sound manager client's item-sound functions the item calls; tests put their own in.
struct CTrovelSound
{
    bool (*Available)();
    bool (*Load)(tagFilename* file, CSoundHandle** inOut, float minDistance, float maxDistance);
    bool (*Play)(CSoundHandle* sound, const _CCoordSystem<float>* pos);
    bool (*IsPlaying)(CSoundHandle* sound);
    void (*Release)(CSoundHandle*& sound);
};

// The item command an item script answers with (datatype 29 on the script's stack).
enum eIB_FLAGS : std::int32_t
{
    eIB_UNKNOWN = 0,
    eIB_REMOVE_RHAND_ITEM = 1,
    eIB_GIVE_ITEM_TO_TARGET = 2,
    eIB_INSERT_NEW_ITEM = 3,
    eIB_REPLACE_WITH_NEW_ITEM = 4,
};
static_assert(sizeof(eIB_FLAGS) == 4);

class LUDEX_EXPORT Trovel : public Raumding, public ISCO_Item, public ISCO_PassiveContact
{
public:
    static constexpr int Version = 2;
    static constexpr DWORD OwnAttributeCount = 19;
    static constexpr unsigned FileNameMax = 255;
    static constexpr DWORD SoundReleaseDelay = 15000;
    static constexpr DATATYPEID DT_ITEMCOMMAND = DT_IB_FLAGS;
    static constexpr float MetresToUnits = 32.0f;
    enum Hook
    {
        HookOnTake,
        HookOnDrop,
        HookOnCombine,
        HookCount
    };

    Trovel(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    // The runtime copies objects through OnCopyObject; a C++ copy would share the collision sound
    // and the counted hook script.
    Trovel(const Trovel&) = delete;
    Trovel& operator=(const Trovel&) = delete;
    ~Trovel() override;

    // ISCO_Unknown, shared by every part
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // Attribute accessors of the primary table.
    virtual bool SetCollisionSound(void* v);
    virtual bool GetCollisionSound(void* v);
    virtual bool SetVanishTime(void* v);
    virtual bool GetVanishTime(void* v);
    virtual bool GetSlotBitmapIndex(void* v);
    virtual bool SetSlotBitmapIndex(void* v);
    virtual bool GetSlotBitmap(void* v);
    virtual bool SetSlotBitmap(void* v);
    virtual bool GetSlotItemWidth(void* v);
    virtual bool SetSlotItemWidth(void* v);
    virtual bool GetSlotItemHeight(void* v);
    virtual bool SetSlotItemHeight(void* v);
    virtual bool GetSlotBitmapWidth(void* v);
    virtual bool SetSlotBitmapWidth(void* v);
    virtual bool GetSlotBitmapHeight(void* v);
    virtual bool SetSlotBitmapHeight(void* v);
    virtual bool SetScript(void* v);
    virtual bool GetScript(void* v);
    virtual bool GetIdentifyBitmap(void* v);
    virtual bool SetIdentifyBitmap(void* v);
    virtual bool GetUseRange(void* v);
    virtual bool SetUseRange(void* v);
    virtual bool GetTooBigForInventory(void* v);
    virtual bool SetTooBigForInventory(void* v);
    virtual bool GetIsWeapon(void* v);
    virtual bool SetIsWeapon(void* v);
    virtual bool GetUseParent(void* v);
    virtual bool SetUseParent(void* v);
    virtual bool GetRunningTime(void* v);
    virtual bool SetRunningTime(void* v);
    virtual bool GetVelocityOfFall(void* v);
    virtual bool SetVelocityOfFall(void* v);
    virtual bool GetObjectSpeed(void* v);
    virtual bool SetObjectSpeed(void* v);
    virtual bool GetTrovelMinDistance3DS(void* v);
    virtual bool SetTrovelMinDistance3DS(void* v);
    virtual bool GetTrovelMaxDistance3DS(void* v);
    virtual bool SetTrovelMaxDistance3DS(void* v);

    // RtsObject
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

    // ISCO_PhysicalObject: the collision reaction's thresholds.
    void CollisionWithObject(Handle other) override;
    void CollisionWithScene() override;

    // ISCO_DynamicShadow
    void GetBBox(_Point3<float>* min, _Point3<float>* max) override;
    void GetBSphere(_Point3<float>* centre, float* radius) override;
    void PotentiallyVisible() override;

    // ISCO_AssetInfo
    bool GetAssetInfo(AssetInfoCallback callback) override;

    // ISCO_SzenarixFeedback
    const char* GetDefaultScriptName(int index, char* attribute) override;
    const char* GetDefaultScriptCode(int index, char* attribute) override;

    // ISCO_3DObject: taking, giving and combining, as the item script decides.
    bool UseWith(Handle user, Handle target, eUSEMODE mode, Handle* newItem) override;

    // ISCO_Item
    const char* GetSlotBitmap() override;
    const char* GetIdentifyBitmap() override;
    char GetSlotBitmapIndex() override;
    int GetSlotItemWidth() override;
    int GetSlotItemHeight() override;
    int GetSlotBitmapWidth() override;
    int GetSlotBitmapHeight() override;
    float GetUseRange() override;
    bool IsWeapon() override;
    bool TooBigForInventory() override;
    bool UseParent() override;
    bool OnTake() override;
    bool OnDrop() override;
    bool OnCombine(tagSCO* other) override;

    // ISCO_PassiveContact: an item, seen at its own position, hiding what lies behind it.
    eSR_OBJECT_TYPE GetSROType() override;
    bool IsBlockingLine(const _Point3<float>& from, const _Point3<float>& to) const override;
    unsigned int GetNumSightSamplePoints() const override;
    _Point3<float> GetSightSamplePoint(unsigned int index) override;

    // The stream of version 1 (no hook script yet); false when a field is missing or damaged.
    bool LoadVersion1(IClassStorage* storage);

    // State that tests read.
    const char* GetCollisionSoundName() const { return m_szCollisionSound; }
    CSoundHandle* GetCollisionSoundHandle() const { return m_pCollisionSound; }
    bool IsCollisionPending() const { return m_bCollisionPending; }
    bool IsSoundPending() const { return m_bSoundPending; }
    const Handle& GetCollisionPartner() const { return m_hCollisionPartner; }
    DWORD GetSoundStarted() const { return m_dwSoundStarted; }
    DWORD GetLastRunTime() const { return m_dwLastRunTime; }
    DWORD GetRunningTimeValue() const { return m_dwRunningTime; }
    ISCO_Script* GetHookScript() const { return m_pHookScript; }
    void* GetHookFunction(int hook) const { return hook >= 0 && hook < HookCount ? m_apHookFunctions[hook] : nullptr; }

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    static const char* HookName(DWORD index);
    static const char* HookTemplate(DWORD index);

    // The near and far distances of the 3D collision sound, one pair for all items.
    static float m_fMinDistance3DS;
    static float m_fMaxDistance3DS;
    static CTrovelSound s_Sound;

private:
    struct CParam
    {
        DATATYPEID type;
        void* data;
    };

    // Collision reaction and sound (TrovelCollision.cpp).
    void ReactOnCollision();
    void scoFunction_OnCollision(ISCO_Script* script);
    bool LoadCollisionSound();
    void ReleaseCollisionSound(const char* line);

    // Item script calls (TrovelUse.cpp).
    bool scoFunction_GiveItemToTarget(ISCO_Script* script, const Handle& target, std::int32_t& command);
    bool scoFunction_CombineWithSlot(ISCO_Script* script, const Handle& target, tagSCO& newItem, std::int32_t& command);
    bool scoFunction_CombineWithObject(ISCO_Script* script, const Handle& target, tagSCO& newItem,
                                       std::int32_t& command);
    bool scoFunction_OnTakeItem(ISCO_Script* script);
    bool scoFunction_OnDropItem(ISCO_Script* script);
    bool CallItemFunction(ISCO_Script* script, const char* function, const Handle& target, tagSCO* newItem,
                          std::int32_t& command);
    bool UseRightHand(const Handle& user);
    bool UseGive(const Handle& user, const Handle& target);
    bool UseCombineObject(const Handle& user, const Handle& target, Handle* newItem);
    bool UseCombineSlot(const Handle& user, const Handle& target, Handle* newItem);
    bool ClearHand(const Handle& user, const char* failure);
    bool DropIntoLevel(const Handle& user, const char* noObject, const char* moveFailed);
    bool InsertNewItem(const Handle& user, const tagSCO& item, Handle* newItem, const char* moveFailed);

    // Hook script (Trovel.cpp).
    void Notify(int hook, bool& result, const CParam* params, int count);
    void InitRezitations();
    void ReleaseHookScript();
    void BindHookScript(const Handle& script);
    Handle HookScriptHandle() const;
    void FeedbackLine(const char* text);
    // A message naming the item (the format's one %s).
    void Say(int level, const char* source, const char* format);
    // The same message, for a step that fails: always false.
    bool Refuse(int level, const char* source, const char* format);

    bool m_bSoundPending = false;
    bool m_bCollisionPending = false;
    Handle m_hCollisionPartner;
    DWORD m_dwSoundReleaseDelay = SoundReleaseDelay;
    CSoundHandle* m_pCollisionSound = nullptr;
    DWORD m_dwSoundStarted = 0;
    DWORD m_dwLastRunTime = 0;
    char m_szCollisionSound[256] = {};
    int m_iVanishTime = -1;
    std::int8_t m_cSlotBitmapIndex = 0;
    CDynString m_SlotBitmap;
    int m_iSlotItemWidth = 84;
    int m_iSlotItemHeight = 72;
    int m_iSlotBitmapWidth = 256;
    int m_iSlotBitmapHeight = 256;
    CDynString m_IdentifyBitmap;
    float m_fUseRange = 10.0f;
    bool m_bTooBigForInventory = false;
    bool m_bIsWeapon = false;
    bool m_bUseParent = false;
    DWORD m_dwRunningTime = 0;
    float m_fVelocityOfFall = 5.0f;
    float m_fObjectSpeed = 5.0f;
    ISCO_Script* m_pHookScript = nullptr;
    // The bound hook script's handle, read without touching the script: when the database closes,
    // the runtime stores and destroys its objects one by one, and the script may go first.
    Handle m_hHookScript;
    void* m_apHookFunctions[HookCount] = {};
};

class LUDEX_EXPORT TrovelFactory : public RtsObjectFactory
{
public:
    TrovelFactory();
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    int Serialize(IClassStorage* storage) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {F27D45A1-66EF-11D4-AD23-00A024A6DB21}
constexpr _GUID CLSID_Trovel = {0xF27D45A1, 0x66EF, 0x11D4, {0xAD, 0x23, 0x00, 0xA0, 0x24, 0xA6, 0xDB, 0x21}};
