/*
 * Holds settings of the sound manager as objects of the world: a master volume with a channel
 * mapping, a set of channel volumes with an optional fade, and effect settings. The setters keep a
 * value in the object and pass on what the sound manager needs only while Applies holds.
 * Activation sends the whole set at once, or, for a mixer with a fade time, leaves the work to
 * Run. Attribute calls arrive through static row functions that unpack an untyped pointer, and
 * copying goes through the same rows.
 */
#include "KlangobjControls.h"

#include "KlangobjPanned.h"

#include <IRTS.h>
#include <RtsGlobals.h>
#include <SCOVersion.h>
#include <Tonwart.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

namespace
{
const char* const kFX = "KlangobjFXControl";

// The cast is unchecked, so a row function may be called only with an object of the class whose
// table it stands in.
template <class T> T* As(RtsObject* object)
{
    return static_cast<T*>(object);
}

// Copies bytewise because value is untyped and may be unaligned. On null, out stays untouched, so
// callers must test the result before using it.
template <typename T> bool Read(void* value, T* out)
{
    if (!value)
        return false;
    std::memcpy(out, value, sizeof(T));
    return true;
}

// Accessors of one category row of KlangobjControl, by system channel.
template <int System> bool GetCategoryX(RtsObject* object, void* value)
{
    const int channel = As<KlangobjControl>(object)->GetCategoryChannel(System);
    return CopyAttributeOut(value, &channel, sizeof(channel));
}

// A table row holds plain function pointers, which cannot carry a channel number, so the number is
// a template argument. The extra name does not fit the row's signature either, hence the small
// lambdas in the table.
template <int System> bool SetCategoryX(RtsObject* object, void* value, const char* name)
{
    int channel;
    if (!Read(value, &channel))
        return false;
    return AttributeSet(object, name, As<KlangobjControl>(object)->SetCategoryChannel(System, &channel));
}

bool GetMasterVolumeX(RtsObject* object, void* value)
{
    const float v = As<KlangobjControl>(object)->GetMasterVolume();
    return CopyAttributeOut(value, &v, sizeof(v));
}

bool SetMasterVolumeX(RtsObject* object, void* value)
{
    float v;
    return Read(value, &v) && AttributeSet(object, "MasterVolume", As<KlangobjControl>(object)->SetMasterVolume(&v));
}

bool GetEffectVolumeX(RtsObject* object, void* value)
{
    const float v = As<KlangobjFXControl>(object)->GetEffectVolume();
    return CopyAttributeOut(value, &v, sizeof(v));
}

bool SetEffectVolumeX(RtsObject* object, void* value)
{
    float v;
    return Read(value, &v) && AttributeSet(object, "EffectVolume", As<KlangobjFXControl>(object)->SetEffectVolume(&v));
}

bool GetDisableRoomFXX(RtsObject* object, void* value)
{
    const bool v = As<KlangobjFXControl>(object)->GetDisableRoomFX();
    return CopyAttributeOut(value, &v, sizeof(v));
}

bool SetDisableRoomFXX(RtsObject* object, void* value)
{
    if (!value)
        return false;
    // Taken from a byte, so that a value such as 2 becomes true instead of an invalid bool.
    const bool v = *static_cast<const BYTE*>(value) != 0;
    return AttributeSet(object, "DisableRoomFX", As<KlangobjFXControl>(object)->SetDisableRoomFX(&v));
}

bool GetSoundEnvironmentX(RtsObject* object, void* value)
{
    const int v = As<KlangobjFXControl>(object)->GetSoundEnvironment();
    return CopyAttributeOut(value, &v, sizeof(v));
}

bool SetSoundEnvironmentX(RtsObject* object, void* value)
{
    int v;
    return Read(value, &v) &&
           AttributeSet(object, "SoundEnvironment", As<KlangobjFXControl>(object)->SetSoundEnvironment(&v));
}
} // namespace

// ---- shared ----------------------------------------------------------------------------------

bool KlangobjSetting::QueryInterface(DWORD interfaceId, void** out)
{
    if (interfaceId == ID_ISCO_AssetInfo)
        return OfferInterface(static_cast<ISCO_AssetInfo*>(this), out);
    return RtsObject::QueryInterface(interfaceId, out);
}

void KlangobjSetting::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

bool KlangobjSetting::GetAssetInfo(AssetInfoCallback)
{
    return false;
}

bool KlangobjSetting::Applies() const
{
    // A setter on an inactive object therefore only changes the kept value; activation delivers it
    // later.
    return SoundManagerAvailable() && IsActive();
}

bool KlangobjSetting::SerializeVersion(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return false;
    // Writing needs no check; on loading, a number above Version is refused.
    return !storage->IsLoading() || version.GetVersion() <= Version;
}

// Carries this class's own rows to the copy, each by getter into a buffer and by setter out of it,
// so the setters' limits apply. Those setters cast unchecked, so the copy must be of the same
// class as this object.
bool KlangobjSetting::CopyRows(AttributeWalk walk, Handle& copy)
{
    void* part = nullptr;
    if (!copy.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return false;
    // The void pointer must first become the interface it was handed out as; only then does the
    // step to RtsObject find the right address.
    auto* target = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    IDatatypeManager* types = g_pRTS ? g_pRTS->GetDatatypeManager() : nullptr;
    Attribute row{};
    for (DWORD i = 0; walk(this, i, &row, nullptr, false); ++i)
    {
        DWORD elementSize = 0;
        // Without a type manager, or for a type it does not know, a bool counts as 1 byte and
        // anything else as 4.
        if (!types || !types->GetTypeInfo(row.type, nullptr, &elementSize, nullptr, nullptr) || !elementSize)
            elementSize = row.type == DT_BOOL ? 1 : 4;
        // The eight floats of the mixer's Channel row, for instance, need 4 * 8 = 32 bytes. A row
        // that cannot be read is skipped, and the copy keeps its own value there.
        std::vector<BYTE> buffer(std::size_t(elementSize) * row.count);
        if (!buffer.empty() && row.get && row.set && row.get(this, buffer.data()))
            row.set(target, buffer.data());
    }
    target->ReleaseInterface();
    return true;
}

template <class T> int KlangobjSettingFactory<T>::Serialize(IClassStorage* storage)
{
    return SerializeVersionOnly(storage, FactoryVersion);
}

template <class T>
RtsObject* KlangobjSettingFactory<T>::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return new (std::nothrow) T(objectGUID, classGUID, descriptor);
}

template <class T> const char* KlangobjSettingFactory<T>::GetSCOGroup(DWORD i)
{
    return SoundGroup(i);
}

// The template bodies stand in this source file, so each settings class needs its instantiation
// here, or its factory does not link.
template class KlangobjSettingFactory<KlangobjControl>;
template class KlangobjSettingFactory<KlangobjMixer>;
template class KlangobjSettingFactory<KlangobjFXControl>;

// ---- KlangobjControl -------------------------------------------------------------------------

KlangobjControl::KlangobjControl(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : KlangobjSetting(objectGUID, classGUID, descriptor), m_fMasterVolume(1.0f)
{
}

bool KlangobjControl::SetMasterVolume(const float* volume)
{
    // Values outside 0 to 1 move to the nearer end, so 1.5 is kept as 1.0. Mixer channel 0 is the
    // master volume.
    m_fMasterVolume = std::clamp(*volume, 0.0f, 1.0f);
    if (Applies())
        MixerSetVolume(0, m_fMasterVolume);
    return true;
}

bool KlangobjControl::SetCategoryChannel(int system, const int* channel)
{
    // A wrong system number is refused because it indexes the array; a wrong channel is only
    // limited, so 12 becomes 8 and -1 becomes 0.
    if (system < 0 || system >= CategoryCount)
        return false;
    m_aChannel[system] = std::clamp(*channel, 0, 8);
    if (Applies())
        MixerMapSystemChannel(system, m_aChannel[system]);
    return true;
}

void KlangobjControl::Activate(Handle, DWORD)
{
    if (!SoundManagerAvailable())
        return;
    // The calls name no object, so of several controls the one activated last decides.
    MixerSetVolume(0, m_fMasterVolume);
    for (int system = 0; system < CategoryCount; ++system)
        MixerMapSystemChannel(system, m_aChannel[system]);
}

int KlangobjControl::Serialize(IClassStorage* storage)
{
    // The stored order is version, master volume, channels by system number, then the base's part.
    // A reordering would put stored data into the wrong fields.
    if (!SerializeVersion(storage) || !m_fMasterVolume.Serialize(storage))
        return 0;
    for (CVar<int>& channel : m_aChannel)
        if (!channel.Serialize(storage))
            return 0;
    return RtsObject::Serialize(storage);
}

bool KlangobjControl::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // A row's template number is both the system channel and the index into m_aChannel, from 0 for
    // dialog to 5 for GUI. The name given in the lambda must match the row's own.
    static const Attribute rows[] = {
        {DT_FLOAT, 1, "MasterVolume", true, true, true, GetMasterVolumeX, SetMasterVolumeX},
        {DT_INT, 1, "DialogChannel", true, true, true, GetCategoryX<0>,
         [](RtsObject* o, void* v) { return SetCategoryX<0>(o, v, "DialogChannel"); }},
        {DT_INT, 1, "StepChannel", true, true, true, GetCategoryX<1>,
         [](RtsObject* o, void* v) { return SetCategoryX<1>(o, v, "StepChannel"); }},
        {DT_INT, 1, "ItemChannel", true, true, true, GetCategoryX<2>,
         [](RtsObject* o, void* v) { return SetCategoryX<2>(o, v, "ItemChannel"); }},
        {DT_INT, 1, "NPCChannel", true, true, true, GetCategoryX<3>,
         [](RtsObject* o, void* v) { return SetCategoryX<3>(o, v, "NPCChannel"); }},
        {DT_INT, 1, "NPCStepChannel", true, true, true, GetCategoryX<4>,
         [](RtsObject* o, void* v) { return SetCategoryX<4>(o, v, "NPCStepChannel"); }},
        {DT_INT, 1, "GUIChannel", true, true, true, GetCategoryX<5>,
         [](RtsObject* o, void* v) { return SetCategoryX<5>(o, v, "GUIChannel"); }},
    };
    return WalkAttributes(rows, std::size(rows), "KlangobjControl", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool KlangobjControl::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool KlangobjControl::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // Starts at the base's table, so the rows of this class are left out.
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool KlangobjControl::OnCopyObject(Handle& copy)
{
    return CopyRows(&KlangobjControl::ClassAttributes, copy) && RtsObject::OnCopyObject(copy);
}

// ---- KlangobjMixer ---------------------------------------------------------------------------

KlangobjMixer::KlangobjMixer(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : KlangobjSetting(objectGUID, classGUID, descriptor), m_iFadeTime(0)
{
    std::fill(std::begin(m_aVolume), std::end(m_aVolume), 1.0f);
    // The eighth start value is never read from the mixer: it starts at its target.
    std::fill(std::begin(m_aStart), std::end(m_aStart), 1.0f);
}

bool KlangobjMixer::GetFadeTime(void* value)
{
    const int v = m_iFadeTime;
    return CopyAttributeOut(value, &v, sizeof(v));
}

bool KlangobjMixer::SetFadeTime(void* value)
{
    int v;
    if (!Read(value, &v))
        return false;
    // Not limited: zero or less means no fade, as Activate tests for more than zero. A fade under
    // way keeps the duration it started with.
    m_iFadeTime = v;
    return true;
}

bool KlangobjMixer::SetChannel(const float* volumes)
{
    // Run reads these targets anew each time, so a fade under way turns towards the new values.
    for (int i = 0; i < ChannelCount; ++i)
        m_aVolume[i] = std::clamp(volumes[i], 0.0f, 1.0f);
    if (Applies())
        MixerSetVolumeEx(1, ChannelCount, m_aVolume);
    return true;
}

void KlangobjMixer::Activate(Handle, DWORD time)
{
    if (m_iFadeTime > 0)
    {
        m_iDuration = m_iFadeTime;
        m_dwStart = time;
        // The fade starts from what the mixer holds now, not from an earlier setting. Nothing is
        // written to the mixer here; Run makes the first step.
        if (SoundManagerAvailable())
            MixerGetVolumeEx(1, ChannelCount - 1, m_aStart);
        // With start equal to target the mix in Run stays constant, so the eighth channel has its
        // final volume from the first step.
        m_aStart[ChannelCount - 1] = m_aVolume[ChannelCount - 1];
        m_bFading = true;
        return;
    }
    if (SoundManagerAvailable())
        MixerSetVolumeEx(1, ChannelCount, m_aVolume);
    m_bFading = false;
}

DWORD KlangobjMixer::Run(DWORD now)
{
    // The flag is set only in Activate for a fade time above zero, so the division below does not
    // meet a zero duration.
    if (!m_bFading)
        return 0;
    // Game time wraps: a time before the start is a huge difference and ends the fade.
    const double t = double(DWORD(now - m_dwStart)) / double(m_iDuration);
    if (t < 1.0)
    {
        // A linear mix by elapsed share: started at 1000 with a duration of 2000, at 1500 t is
        // 0.25, and a channel going from 0.2 to 1.0 gets 0.75 * 0.2 + 0.25 * 1.0 = 0.4.
        float v[ChannelCount];
        for (int i = 0; i < ChannelCount; ++i)
            v[i] = float((1.0 - t) * m_aStart[i] + t * m_aVolume[i]);
        if (SoundManagerAvailable())
            MixerSetVolumeEx(1, ChannelCount, v);
        return 0;
    }
    // Runs need not land exactly on t = 1, so the targets themselves are written once at the end;
    // without this the channels would stop short of them.
    if (SoundManagerAvailable())
        MixerSetVolumeEx(1, ChannelCount, m_aVolume);
    m_bFading = false;
    return 0;
}

void KlangobjMixer::Deactivate(Handle, DWORD)
{
    // The fade stops where it is: the mixer keeps the last mixed volumes and Run does nothing
    // more.
    m_bFading = false;
}

int KlangobjMixer::Serialize(IClassStorage* storage)
{
    if (!SerializeVersion(storage) || !m_iFadeTime.Serialize(storage))
        return 0;
    // The volumes are stored as one raw block of 32 bytes, so a change of ChannelCount changes the
    // stored format. A running fade is not stored.
    const HRESULT hr = storage->IsLoading() ? storage->Read(m_aVolume, sizeof(m_aVolume))
                                            : storage->Write(m_aVolume, sizeof(m_aVolume));
    if (FAILED(hr))
        return 0;
    return RtsObject::Serialize(storage);
}

bool KlangobjMixer::GetFadeTimeX(RtsObject* object, void* value)
{
    return As<KlangobjMixer>(object)->GetFadeTime(value);
}

bool KlangobjMixer::SetFadeTimeX(RtsObject* object, void* value)
{
    return AttributeSet(object, "FadeTime", As<KlangobjMixer>(object)->SetFadeTime(value));
}

bool KlangobjMixer::GetChannelX(RtsObject* object, void* value)
{
    return CopyAttributeOut(value, As<KlangobjMixer>(object)->m_aVolume, sizeof(m_aVolume));
}

bool KlangobjMixer::SetChannelX(RtsObject* object, void* value)
{
    float volumes[ChannelCount];
    if (!value)
        return false;
    // The attribute is one value of eight floats, so value must point to 32 bytes and a single
    // channel cannot be set alone.
    std::memcpy(volumes, value, sizeof(volumes));
    return AttributeSet(object, "Channel", As<KlangobjMixer>(object)->SetChannel(volumes));
}

bool KlangobjMixer::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    static const Attribute rows[] = {
        {DT_INT, 1, "FadeTime", true, true, true, GetFadeTimeX, SetFadeTimeX},
        {DT_FLOAT, ChannelCount, "Channel", true, true, true, GetChannelX, SetChannelX},
    };
    return WalkAttributes(rows, std::size(rows), "KlangobjMixer", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool KlangobjMixer::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool KlangobjMixer::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool KlangobjMixer::OnCopyObject(Handle& copy)
{
    return CopyRows(&KlangobjMixer::ClassAttributes, copy) && RtsObject::OnCopyObject(copy);
}

// ---- KlangobjFXControl -----------------------------------------------------------------------

KlangobjFXControl::KlangobjFXControl(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : KlangobjSetting(objectGUID, classGUID, descriptor), m_fEffectVolume(1.0f), m_bDisableRoomFX(false),
      m_iEnvironment(0)
{
}

// Selects exactly one source: with DisableRoomFX set the value is 2, only bit 1, and otherwise 1,
// only bit 0.
void KlangobjFXControl::ApplyMask()
{
    // Bit 0 lets the camera's rooms decide, bit 1 this object's environment.
    SoundEnableSetRoomType(kFX, 3, m_bDisableRoomFX ? 2 : 1);
}

bool KlangobjFXControl::SetEffectVolume(const float* volume)
{
    m_fEffectVolume = std::clamp(*volume, 0.0f, 1.0f);
    if (Applies())
        MixerSetFXLevel(m_fEffectVolume);
    return true;
}

bool KlangobjFXControl::SetDisableRoomFX(const bool* disable)
{
    m_bDisableRoomFX = *disable;
    if (Applies())
        ApplyMask();
    return true;
}

bool KlangobjFXControl::SetSoundEnvironment(const int* environment)
{
    // Passed on whether or not DisableRoomFX is set; ApplyMask alone chooses whose environment
    // counts.
    m_iEnvironment = *environment;
    if (Applies())
        SoundSetRoomTypeEx(kFX, m_iEnvironment, 1);
    return true;
}

void KlangobjFXControl::Activate(Handle, DWORD)
{
    if (!SoundManagerAvailable())
        return;
    // Sends all three settings, since changes made while inactive reached only the members.
    ApplyMask();
    MixerSetFXLevel(m_fEffectVolume);
    SoundSetRoomTypeEx(kFX, m_iEnvironment, 1);
}

int KlangobjFXControl::Serialize(IClassStorage* storage)
{
    // Each step runs only if the one before succeeded, and the chain fixes the stored order:
    // version, effect volume, switch, environment, then the base's part.
    if (!SerializeVersion(storage) || !m_fEffectVolume.Serialize(storage) || !m_bDisableRoomFX.Serialize(storage) ||
        !m_iEnvironment.Serialize(storage))
        return 0;
    return RtsObject::Serialize(storage);
}

bool KlangobjFXControl::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // SoundEnvironment has its own type, but its accessors move an int. The type must be as wide
    // as one, because CopyRows sizes its buffer by the type.
    static const Attribute rows[] = {
        {DT_FLOAT, 1, "EffectVolume", true, true, true, GetEffectVolumeX, SetEffectVolumeX},
        {DT_BOOL, 1, "DisableRoomFX", true, true, true, GetDisableRoomFXX, SetDisableRoomFXX},
        {DT_SOUNDENVIRONMENT, 1, "SoundEnvironment", true, true, true, GetSoundEnvironmentX, SetSoundEnvironmentX},
    };
    return WalkAttributes(rows, std::size(rows), kFX, object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool KlangobjFXControl::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool KlangobjFXControl::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool KlangobjFXControl::OnCopyObject(Handle& copy)
{
    // The base takes its turn only when the rows were copied; otherwise the copy fails as a whole.
    return CopyRows(&KlangobjFXControl::ClassAttributes, copy) && RtsObject::OnCopyObject(copy);
}
