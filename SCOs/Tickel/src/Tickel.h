// Tickel: an invisible timer. While active it waits a fixed or random period, then activates or
// deactivates each of its children, or hands the firing count to children that are triggers. It
// can fire once and switch itself off, and it can alternate between activating and deactivating.
#pragma once

#include <ISCO_BoundingBox.h>
#include <ISCO_SzenarixFeedback.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>
#include <Var.h>

class Tickel : public RtsObject, public ISCO_BoundingBox, public ISCO_SzenarixFeedback
{
public:
    static constexpr int Version = 1;
    // Half the edge of the box the level sees.
    static constexpr float Extent = 16.0f;

    // The source of random periods: values of at least 0. Tests replace it; null restores the
    // built-in generator.
    using RandomSource = int (*)();
    static void SetRandomSource(RandomSource source);

    Tickel(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD time) override;
    void Deactivate(Handle deactivator, DWORD time) override;
    DWORD Run(DWORD now) override;
    void AfterLoad() override;
    DWORD OnFallAsleep() override;
    bool OnCopyObject(Handle& copy) override;
    bool IsPosValid() override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // Each copies the value to or from the caller's buffer and answers true.
    virtual bool GetInterval(void* value);
    virtual bool SetInterval(void* value);
    virtual bool GetMinRandomInterval(void* value);
    virtual bool SetMinRandomInterval(void* value);
    virtual bool GetMaxRandomInterval(void* value);
    virtual bool SetMaxRandomInterval(void* value);
    virtual bool GetRandom(void* value);
    virtual bool SetRandom(void* value);
    virtual bool GetOneShot(void* value);
    virtual bool SetOneShot(void* value);
    virtual bool GetToggle(void* value);
    virtual bool SetToggle(void* value);
    virtual bool GetDoActivate(void* value);
    virtual bool SetDoActivate(void* value);
    virtual bool GetActivate(void* value);
    virtual bool SetActivate(void* value);

    // ISCO_BoundingBox: a fixed box around the position.
    void GetBBox(_Point3<float>* min, _Point3<float>* max) override;
    void GetBSphere(_Point3<float>* centre, float* radius) override;
    void PotentiallyVisible() override;

    // ISCO_SzenarixFeedback: opening the object shows its firing trace.
    void OnOpen() override;
    void OnClose() override;
    void OnConsoleChar(char c, int x, int y) override;
    void OnConsoleLButton(int x, int y) override;
    void OnAttributChanged(char* attribute) override;
    void OnPositionChanged() override;
    const char* GetDefaultScriptName(int index, char* attribute) override;
    const char* GetDefaultScriptCode(int index, char* attribute) override;

    int GetFiringCount() const { return m_iFiringCount; }
    DWORD GetCurrentInterval() const { return m_dwCurrentInterval; }

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

private:
    // Starts a new period at the given time.
    void Setup(DWORD time);
    // Switches or triggers every child, in child order.
    void Fire(DWORD time);
    void PrintLine(const char* format, DWORD time, const char* name = nullptr);
    const char* ObjectName();

    CVar<DWORD> m_dwInterval;
    CVar<DWORD> m_dwMinRandomInterval;
    CVar<DWORD> m_dwMaxRandomInterval;
    CVar<bool> m_bRandom;
    CVar<bool> m_bOneShot;
    CVar<bool> m_bToggle;
    CVar<bool> m_bDoActivate;
    CVar<bool> m_bActivate;
    CVar<bool> m_bStop;
    CVar<bool> m_bNeedsSetup;
    CVar<bool> m_bFirst;
    // Kept in the record for the files that carry it; nothing reads it.
    CVar<DWORD> m_dwStoredWord;
    CVar<DWORD> m_dwCurrentInterval;
    CVar<DWORD> m_dwPeriodStart;
    int m_iFiringCount = 0;
};

class TickelFactory : public RtsObjectFactory
{
public:
    static constexpr int Version = 1;

    TickelFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {4BA5DE21-66F1-11D4-A1E9-008048DB379B}
constexpr _GUID CLSID_Tickel = {0x4BA5DE21, 0x66F1, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
