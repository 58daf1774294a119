// The objects that set the global sound state through the sound manager client's mixer:
// KlangobjControl the master volume and the mixer channels of the six sound categories,
// KlangobjMixer the volumes of mixer channels 1 onwards, at once or as a linear fade, and
// KlangobjFXControl the room-effect level and a fixed environment in place of the level's rooms.
// Each applies its values when activated and again when an attribute changes while it is active;
// what they set stays in the client after they are deactivated.
#pragma once

#include <ISCO_AssetInfo.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>
#include <ScriptTypes.h>
#include <Var.h>

// What the three share: the asset interface that reports nothing, and the version rule.
class KlangobjSetting : public RtsObject, public ISCO_AssetInfo
{
public:
    static constexpr int Version = 4;

    bool QueryInterface(DWORD interfaceId, void** out) override;
    void ReleaseInterface() override;
    bool GetAssetInfo(AssetInfoCallback callback) override;

protected:
    using RtsObject::RtsObject;
    // The sound manager is there and the object is active.
    bool Applies() const;
    // The version word; false when reading a newer one.
    static bool SerializeVersion(IClassStorage* storage);
    bool CopyRows(AttributeWalk walk, Handle& copy);
};

class KlangobjControl : public KlangobjSetting
{
public:
    // The system channels of the categories: dialog, step, item, NPC voice, NPC step, GUI.
    static constexpr int CategoryCount = 6;

    KlangobjControl(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);

    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD time) override;
    bool OnCopyObject(Handle& copy) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;

    bool SetMasterVolume(const float* volume);
    // system: 0 dialog .. 5 GUI.
    bool SetCategoryChannel(int system, const int* channel);
    float GetMasterVolume() const { return m_fMasterVolume; }
    int GetCategoryChannel(int system) const { return m_aChannel[system]; }

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

private:
    CVar<float> m_fMasterVolume;
    CVar<int> m_aChannel[CategoryCount];
};

class KlangobjMixer : public KlangobjSetting
{
public:
    static constexpr int ChannelCount = 8;

    KlangobjMixer(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);

    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD time) override;
    void Deactivate(Handle deactivator, DWORD time) override;
    DWORD Run(DWORD now) override;
    bool OnCopyObject(Handle& copy) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;

    virtual bool GetFadeTime(void* value);
    virtual bool SetFadeTime(void* value);
    bool SetChannel(const float* volumes);
    const float* GetChannels() const { return m_aVolume; }
    bool IsFading() const { return m_bFading; }

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    static bool GetFadeTimeX(RtsObject* object, void* value);
    static bool SetFadeTimeX(RtsObject* object, void* value);
    static bool GetChannelX(RtsObject* object, void* value);
    static bool SetChannelX(RtsObject* object, void* value);

private:
    CVar<int> m_iFadeTime;
    float m_aVolume[ChannelCount];
    float m_aStart[ChannelCount] = {};
    DWORD m_dwStart = 0;
    int m_iDuration = 0;
    bool m_bFading = false;
};

class KlangobjFXControl : public KlangobjSetting
{
public:
    KlangobjFXControl(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);

    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD time) override;
    bool OnCopyObject(Handle& copy) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;

    bool SetEffectVolume(const float* volume);
    bool SetDisableRoomFX(const bool* disable);
    bool SetSoundEnvironment(const int* environment);
    float GetEffectVolume() const { return m_fEffectVolume; }
    bool GetDisableRoomFX() const { return m_bDisableRoomFX; }
    int GetSoundEnvironment() const { return m_iEnvironment; }

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

private:
    void ApplyMask();

    CVar<float> m_fEffectVolume;
    CVar<bool> m_bDisableRoomFX;
    CVar<int> m_iEnvironment;
};

// The datatype of the room-acoustics enumeration.

// One factory for each of the three: the version only, group "Sound". The factories keep a
// version of their own, apart from the objects' stream version.
template <class T> class KlangobjSettingFactory : public RtsObjectFactory
{
public:
    static constexpr int FactoryVersion = 1;

    KlangobjSettingFactory(const char* className, const _GUID& classGUID)
        : RtsObjectFactory(className), m_ClassGUID(classGUID)
    {
    }
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override { return m_ClassGUID; }
    CSCOVersion GetSCOVersion() override { return CSCOVersion(FactoryVersion); }
    const char* GetSCOGroup(DWORD i) override;

private:
    _GUID m_ClassGUID;
};

using KlangobjControlFactory = KlangobjSettingFactory<KlangobjControl>;
using KlangobjMixerFactory = KlangobjSettingFactory<KlangobjMixer>;
using KlangobjFXControlFactory = KlangobjSettingFactory<KlangobjFXControl>;

// {E9776280-A68A-11D4-AA4D-009027A283D7}
constexpr _GUID CLSID_KlangobjControl = {0xE9776280, 0xA68A, 0x11D4, {0xAA, 0x4D, 0x00, 0x90, 0x27, 0xA2, 0x83, 0xD7}};
// {5F140A40-AAAD-11D4-AA4D-009027A283D7}
constexpr _GUID CLSID_KlangobjMixer = {0x5F140A40, 0xAAAD, 0x11D4, {0xAA, 0x4D, 0x00, 0x90, 0x27, 0xA2, 0x83, 0xD7}};
// {76AE8540-AAAD-11D4-AA4D-009027A283D7}
constexpr _GUID CLSID_KlangobjFXControl = {
    0x76AE8540, 0xAAAD, 0x11D4, {0xAA, 0x4D, 0x00, 0x90, 0x27, 0xA2, 0x83, 0xD7}};
