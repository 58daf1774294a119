// Raumding: a usable 3D object. A motion object that carries an item script, three counters for
// the scripts, a key name and a click target for the player's pointer, and a flag that hands its
// movement to outside forces. Items derive from it and give UseWith its meaning, so the class is
// exported.
#pragma once

#include <ISCO_3DObject.h>
#include <Kinetra.h>

class LUDEX_EXPORT Raumding : public Kinetra, public ISCO_3DObject
{
public:
    static constexpr int Version = 1;
    static constexpr DWORD OwnAttributeCount = 8;
    static constexpr unsigned KeyNameMax = 63;
    static constexpr DWORD TemplateCount = 10;

    Raumding(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    // The motion base holds counted interface references, so C++ copies are refused there; the
    // runtime copies objects through OnCopyObject.
    Raumding(const Raumding&) = delete;
    Raumding& operator=(const Raumding&) = delete;
    ~Raumding() override;

    // ISCO_Unknown, shared by every part
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // Attribute accessors of the primary table (the item script's setter before its getter).
    virtual bool SetItemScript(void* v);
    virtual bool GetItemScript(void* v);
    virtual bool GetUseCount(void* v);
    virtual bool SetUseCount(void* v);
    virtual bool GetUseFaktor(void* v);
    virtual bool SetUseFaktor(void* v);
    virtual bool GetHitPoints(void* v);
    virtual bool SetHitPoints(void* v);
    virtual bool GetReactOnRollOver(void* v);
    virtual bool SetReactOnRollOver(void* v);
    virtual bool GetKeyName(void* v);
    virtual bool SetKeyName(void* v);
    virtual bool GetOnClickObject(void* v);
    virtual bool SetOnClickObject(void* v);
    virtual bool GetExternalMovement(void* v);
    virtual bool SetExternalMovement(void* v);

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD time) override;
    void Deactivate(Handle deactivator, DWORD time) override;
    DWORD Run(DWORD now) override;
    void AfterLoad() override;
    void OnBeforeDelete() override;
    bool OnCopyObject(Handle& target) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;

    // ISCO_DynamicShadow
    void GetBBox(_Point3<float>* min, _Point3<float>* max) override;
    void GetBSphere(_Point3<float>* centre, float* radius) override;
    void PotentiallyVisible() override;

    // ISCO_RollOver
    const char* GetKeyName() override;
    bool SetKeyName(const char* name) override;
    Handle GetObjectToActivate() override;
    bool ReactOnRollover() override;

    // ISCO_AssetInfo
    bool GetAssetInfo(AssetInfoCallback callback) override;

    // ISCO_SzenarixFeedback
    const char* GetDefaultScriptName(int index, char* attribute) override;
    const char* GetDefaultScriptCode(int index, char* attribute) override;

    // ISCO_3DObject: a plain usable object refuses every use.
    bool UseWith(Handle user, Handle target, eUSEMODE mode, Handle* newItem) override;

    // State that tests and subclasses read.
    const Handle& GetItemScriptHandle() const { return m_hItemScript; }
    const Handle& GetOnClickObjectHandle() const { return m_hOnClickObject; }
    bool IsExternalMovement() const { return m_bSelfMoveSuppressed; }

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    // The item-script templates, also offered by items.
    static const char* TemplateName(DWORD index);
    static const char* TemplateCode(DWORD index);

protected:
    Handle m_hItemScript;
    int m_iUseCount = 0;
    int m_iUseFaktor = 0;
    int m_iHitPoints = 0;
    bool m_bReactOnRollOver = false;
    CDynString m_KeyName;
    Handle m_hOnClickObject;
};

class LUDEX_EXPORT RaumdingFactory : public RtsObjectFactory
{
public:
    RaumdingFactory();
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    int Serialize(IClassStorage* storage) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {079C9A61-66E3-11D4-AD23-00A024A6DB21}
constexpr _GUID CLSID_Raumding = {0x079C9A61, 0x66E3, 0x11D4, {0xAD, 0x23, 0x00, 0xA0, 0x24, 0xA6, 0xDB, 0x21}};
