// The mixer channels, the listener and the room type.
#include "CSound.h"
#include "SoundLists.h"
#include "SoundState.h"
#include "Tonwart.h"

#include <algorithm>

namespace pa = plat::audio;

namespace
{
float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

// Channel and mixer changes reach every loaded sound at once.
void ReapplyVolumes()
{
    // Handing each sound the volume it already has runs its SetVolume again, now that the mixer
    // values have changed.
    tonwart::ForEachSound([](CSound* s) { return s->SetVolume(s->GetVolume()); });
}

// MixerSetVolumeEx reaches channels 0..7 only; channel 8 is set one at a time.
constexpr int kVolumeExEnd = 8;
} // namespace

// system runs from 0 to 5 and channel from 0 to 8; outside these ranges nothing is changed. The
// table entry is all that is written, no volume is applied again here.
bool MixerMapSystemChannel(int system, int channel)
{
    if (system < 0 || system >= tonwart::kSystemChannels || channel < 0 || channel >= tonwart::kMixerChannels)
        return false;
    tonwart::State().systemChannels[system] = channel;
    return true;
}

int MixerGetSystemChannel(int system)
{
    // The 0 for a bad index is also the mapping every entry starts with, so the caller cannot tell
    // the two apart.
    if (system < 0 || system >= tonwart::kSystemChannels)
        return 0;
    return tonwart::State().systemChannels[system];
}

bool MixerSetVolume(int channel, float volume)
{
    if (channel < 0 || channel >= tonwart::kMixerChannels)
        return false;
    tonwart::State().volumes[channel] = Clamp01(volume);
    ReapplyVolumes();
    return true;
}

float MixerGetVolume(int channel)
{
    if (channel < 0 || channel >= tonwart::kMixerChannels)
        return 1.0f;
    return tonwart::State().volumes[channel];
}

bool MixerSetVolumeEx(int first, int count, const float* volumes)
{
    if (!volumes || count <= 0)
        return false;
    // volumes[0] belongs to channel first even when first is negative: first = -2 with count = 4
    // covers channels 0 and 1, taken from volumes[2] and volumes[3].
    const long long begin = std::max(first, 0);
    // The sum is made in 64 bits, since first + count could overflow an int.
    const long long end = std::min<long long>(static_cast<long long>(first) + count, kVolumeExEnd);
    if (begin >= end)
        return false;
    for (long long c = begin; c < end; ++c)
        tonwart::State().volumes[c] = volumes[c - first];
    ReapplyVolumes();
    return true;
}

bool MixerGetVolumeEx(int first, int count, float* volumes)
{
    if (!volumes || count <= 0)
        return false;
    // Entries without a channel in 0..7 read as full volume: first = 6 with count = 4 gives the
    // volumes of channels 6 and 7, then 1.0 twice. The array is filled this way even when the
    // answer is false.
    for (int i = 0; i < count; ++i)
        volumes[i] = 1.0f;
    const long long begin = std::max(first, 0);
    const long long end = std::min<long long>(static_cast<long long>(first) + count, kVolumeExEnd);
    for (long long c = begin; c < end; ++c)
        volumes[c - first] = tonwart::State().volumes[c];
    return begin < end;
}

bool MixerSetFXLevel(float level)
{
    tonwart::CSoundState& s = tonwart::State();
    s.fxLevel = Clamp01(level);
    // Without a primary provider the level is just remembered and the call still succeeds.
    if (s.primary)
        pa::SetProviderPreference(s.primary, "EAX effect volume", &s.fxLevel);
    return true;
}

float MixerGetFXLevel()
{
    return tonwart::State().fxLevel;
}

float MixerAdjustVolume(float volume, int channel)
{
    // Channel 0 scales all the others: a volume of 0.5 on channel 3 set to 0.8, with channel 0 at
    // 0.5, gives 0.5 * 0.8 * 0.5 = 0.2. On channel 0 itself its volume counts once. Channels out
    // of range are drawn to 0 or 8, so the index stays inside the table.
    const int c = channel < 0 ? 0 : channel > 8 ? 8 : channel;
    float v = Clamp01(volume) * tonwart::State().volumes[c];
    if (c > 0)
        v *= tonwart::State().volumes[0];
    return v;
}

bool SoundSetListenerPosition(const char* caller, const CRETransform* listener)
{
    if (!SetSoundListenerPosition(listener))
    {
        tonwart::ReportError(1, caller, "SoundSetListenerPosition");
        return false;
    }
    return true;
}

bool SetSoundListenerPosition(const CRETransform* listener)
{
    if (!listener)
        return false;
    // Stored before the sounds are asked, so the state has the new position even when one of them
    // refuses it.
    tonwart::State().listener = *listener;
    return tonwart::ForEachSound(tonwart::SoundList::Samples3D,
                                 [listener](CSound* s) { return s->SetListener(listener); });
}

bool SoundSetRoomType(const char* caller, int type)
{
    return SoundSetRoomTypeEx(caller, type, 0);
}

bool SoundSetRoomTypeEx(const char* caller, int type, int source)
{
    // Each source owns one bit of the mask. The unsigned modulo keeps the shift below 32 for any
    // source: 33 shares bit 1 with source 1, and -1 gives bit 31.
    const DWORD bit = 1u << (static_cast<unsigned>(source) % 32u);
    // A source that is switched off gets true, so the caller sees no error although the room type
    // stays as it was.
    if (!(tonwart::State().roomTypeMask & bit))
        return true;
    if (!SetSoundRoomType(type))
    {
        tonwart::ReportError(1, caller, "SoundSetRoomType");
        return false;
    }
    return true;
}

bool SetSoundRoomType(int type)
{
    tonwart::CSoundState& s = tonwart::State();
    // OpenMiles starts the stored type at -1, so a first type of 0 after opening still gets past
    // this test and reaches the provider.
    if (type == s.roomType)
        return true;
    s.roomType = type;
    if (!s.primary)
        return true;
    pa::SetRoomType(s.primary, type);
    if (type == 0)
    {
        // Room type 0 has no effect to hear; a later room type does not bring the level back.
        const float silent = 0.0f;
        pa::SetProviderPreference(s.primary, "EAX effect volume", &silent);
    }
    // The type is read back to learn whether the provider accepted it.
    if (pa::RoomType(s.primary) != type)
    {
        SetError("The 3D provider did not take room type %d", type);
        return false;
    }
    return true;
}

DWORD SoundEnableSetRoomType(const char*, DWORD mask, DWORD bits)
{
    tonwart::CSoundState& s = tonwart::State();
    // A zero mask is the way to read the current value without changing it.
    if (mask == 0)
        return s.roomTypeMask;
    // mask names the bits to change and bits gives their new values: from 0xFFFFFFFF, mask 6 with
    // bits 2 keeps bit 1 set, clears bit 2 and gives 0xFFFFFFFB.
    s.roomTypeMask = (bits & mask) | (s.roomTypeMask & ~mask);
    return s.roomTypeMask;
}
