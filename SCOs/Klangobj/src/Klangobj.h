// Klangobj: the base of the sound objects. It holds one sound file with its volume, loop, mixer
// channel and debug switches, and at most one sound of the sound manager client, loaded lazily
// (when the object plays or the level precaches it) and given up when the object falls asleep
// or is deleted. The base itself never plays; its subclasses decide how the sound is heard.
#pragma once

#include <ISCO_AssetInfo.h>
#include <ISCO_PrecacheData.h>
#include <ISCO_Sound.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>
#include <Tonwart.h>
#include <Var.h>

class Klangobj : public RtsObject, public ISCO_Sound, public ISCO_PrecacheData, public ISCO_AssetInfo
{
public:
    static constexpr int Version = 4;

    Klangobj(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    // A copy takes the values, never the sound.
    Klangobj(const Klangobj& other);
    Klangobj& operator=(const Klangobj& other);
    ~Klangobj() override;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    void OnBeforeDelete() override;
    DWORD OnFallAsleep() override;
    bool OnCopyObject(Handle& copy) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // Each copies the value in or out; false for a null pointer.
    virtual bool GetDetail(void* value);
    virtual bool SetDetail(void* value);
    virtual bool GetLocalDebug(void* value);
    virtual bool SetLocalDebug(void* value);
    virtual bool GetPrecache(void* value);
    virtual bool SetPrecache(void* value);
    virtual bool GetKlangobjGlobalDebug(void* value);
    virtual bool SetKlangobjGlobalDebug(void* value);
    // Loads the sound when it is not loaded; true when the object then holds one.
    virtual bool RestoreHandle();
    virtual void DiscardHandle();

    // ISCO_Sound
    bool IsPlaying() override;
    bool Is3D() override;
    bool Is2D() override;

    // ISCO_PrecacheData
    float NeededTime() override;
    void LoadData(float part) override;
    void UnloadData() override;

    // ISCO_AssetInfo: the sound file; false in every case.
    bool GetAssetInfo(AssetInfoCallback callback) override;

    bool SetFilename(const char* name);
    bool SetVolume(const float* volume);
    bool SetLoop(const bool* loop);
    bool SetChannel(const int* channel);

    const char* GetFilename() const { return m_szFilename; }
    float GetVolume() const { return m_fVolume; }
    bool GetLoop() const { return m_bLoop; }
    int GetChannel() const { return m_iChannel; }
    CSoundHandle* GetSound() const { return m_pSound; }
    bool Debug() const { return m_bLocalDebug && sm_bGlobalDebug; }

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    static bool SetFilenameX(RtsObject* object, void* value);
    static bool SetVolumeX(RtsObject* object, void* value);
    static bool SetLoopX(RtsObject* object, void* value);
    static bool SetChannelX(RtsObject* object, void* value);

    // The class-wide debug switch, stored by the factory.
    static bool sm_bGlobalDebug;

protected:
    // A debug message with the object's name, sent only while debugging.
    void DebugMessage(int level, const char* className, const char* format);
    // The object deactivates itself without its own Deactivate being called.
    void DeactivateSelf();
    const char* ObjectName();
    // Copies the rows of one class's own table from this object to the copy, getter to setter.
    bool CopyRows(AttributeWalk walk, Handle& copy);
    // Tells the editor that the attribute changed.
    void Changed(const char* attribute);
    // Releases the sound, reported under the class name.
    void ReleaseSound(const char* className);

    CVar<bool> m_bDetail;
    CVar<bool> m_bLocalDebug;
    CVar<bool> m_bPrecache;
    char m_szFilename[256] = {};
    CVar<float> m_fVolume;
    CVar<bool> m_bLoop;
    CVar<int> m_iChannel;
    CSoundHandle* m_pSound = nullptr;
    // Activation or a wake-up started this object's sound since it was made. An object found
    // active without it was active when the world was stored and has just been read back.
    bool m_bStarted = false;
};

// The runtime flags: objects run unless the editor holds them.
bool ObjectsRun();
bool InEditor();

class KlangobjFactory : public RtsObjectFactory
{
public:
    KlangobjFactory();
    // The version, then the class-wide debug switch (1 byte).
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {4431D801-6314-11D4-AA4C-009027A283D7}
constexpr _GUID CLSID_Klangobj = {0x4431D801, 0x6314, 0x11D4, {0xAA, 0x4C, 0x00, 0x90, 0x27, 0xA2, 0x83, 0xD7}};
