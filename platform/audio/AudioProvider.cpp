// 3D providers and room types. Every provider plays through the one OpenAL device; they differ
// only in name and sample count, which is what the client's provider choice looks at.
#include "AudioInternal.h"

#include <AL/efx-presets.h>

#include <cstring>

namespace plat::audio
{
namespace
{
// Room types in the order of the classic environment list; 0 is the generic room.
struct RoomPreset
{
    const char* name;
    EFXEAXREVERBPROPERTIES reverb;
};

// The index into this table is the room type number, so a new row belongs at the end: a row put in
// the middle would renumber every room after it. Underwater, for example, is room 22.
const RoomPreset kRooms[] = {
    {"Generic", EFX_REVERB_PRESET_GENERIC},
    {"Padded cell", EFX_REVERB_PRESET_PADDEDCELL},
    {"Room", EFX_REVERB_PRESET_ROOM},
    {"Bathroom", EFX_REVERB_PRESET_BATHROOM},
    {"Living room", EFX_REVERB_PRESET_LIVINGROOM},
    {"Stone room", EFX_REVERB_PRESET_STONEROOM},
    {"Auditorium", EFX_REVERB_PRESET_AUDITORIUM},
    {"Concert hall", EFX_REVERB_PRESET_CONCERTHALL},
    {"Cave", EFX_REVERB_PRESET_CAVE},
    {"Arena", EFX_REVERB_PRESET_ARENA},
    {"Hangar", EFX_REVERB_PRESET_HANGAR},
    {"Carpeted hallway", EFX_REVERB_PRESET_CARPETEDHALLWAY},
    {"Hallway", EFX_REVERB_PRESET_HALLWAY},
    {"Stone corridor", EFX_REVERB_PRESET_STONECORRIDOR},
    {"Alley", EFX_REVERB_PRESET_ALLEY},
    {"Forest", EFX_REVERB_PRESET_FOREST},
    {"City", EFX_REVERB_PRESET_CITY},
    {"Mountains", EFX_REVERB_PRESET_MOUNTAINS},
    {"Quarry", EFX_REVERB_PRESET_QUARRY},
    {"Plain", EFX_REVERB_PRESET_PLAIN},
    {"Parking lot", EFX_REVERB_PRESET_PARKINGLOT},
    {"Sewer pipe", EFX_REVERB_PRESET_SEWERPIPE},
    {"Underwater", EFX_REVERB_PRESET_UNDERWATER},
    {"Drugged", EFX_REVERB_PRESET_DRUGGED},
    {"Dizzy", EFX_REVERB_PRESET_DIZZY},
    {"Psychotic", EFX_REVERB_PRESET_PSYCHOTIC},
};
// Follows the table by itself; with 26 rows the valid room types run from 0 to 25.
constexpr int kRoomCount = static_cast<int>(sizeof(kRooms) / sizeof(kRooms[0]));

// Fills the effect object only. The slot hears nothing of it until ApplyRoomEffect attaches the
// effect again. The plain reverb model is used, so preset fields that exist only for the EAX
// reverb are left out.
void LoadReverb(ALuint effect, const EFXEAXREVERBPROPERTIES& r)
{
    // The type comes first: setting it resets the parameters to their defaults, and the AL_REVERB
    // values below are accepted only on an effect of this type.
    alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    alEffectf(effect, AL_REVERB_DENSITY, r.flDensity);
    alEffectf(effect, AL_REVERB_DIFFUSION, r.flDiffusion);
    alEffectf(effect, AL_REVERB_GAIN, r.flGain);
    alEffectf(effect, AL_REVERB_GAINHF, r.flGainHF);
    alEffectf(effect, AL_REVERB_DECAY_TIME, r.flDecayTime);
    alEffectf(effect, AL_REVERB_DECAY_HFRATIO, r.flDecayHFRatio);
    alEffectf(effect, AL_REVERB_REFLECTIONS_GAIN, r.flReflectionsGain);
    alEffectf(effect, AL_REVERB_REFLECTIONS_DELAY, r.flReflectionsDelay);
    alEffectf(effect, AL_REVERB_LATE_REVERB_GAIN, r.flLateReverbGain);
    alEffectf(effect, AL_REVERB_LATE_REVERB_DELAY, r.flLateReverbDelay);
    alEffectf(effect, AL_REVERB_AIR_ABSORPTION_GAINHF, r.flAirAbsorptionGainHF);
    alEffectf(effect, AL_REVERB_ROOM_ROLLOFF_FACTOR, r.flRoomRolloffFactor);
    alEffecti(effect, AL_REVERB_DECAY_HFLIMIT, r.iDecayHFLimit);
}

// Provider handles are the table index plus one, so 0 is never valid. The pointer refers into the
// vector and must not be kept past the caller's lock, since SetProviderTable rebuilds the table.
ProviderEntry* Entry(Provider provider)
{
    State& s = GetState();
    return provider >= 1 && provider <= s.providers.size() ? &s.providers[provider - 1] : nullptr;
}
} // namespace

std::vector<ProviderSpec> BuiltInProviders()
{
    return {
        {"DirectSound3D 7+ Software - Light HRTF", 64, -1},
        {"DirectSound3D 7+ Software - Full HRTF", 64, -1},
        {"Miles Fast 2D Positional Audio", 64, -1},
        {"DirectSound3D 7+ Software - Pan and Volume", 64, -1},
    };
}

// Replaces the whole table, so open flags, room types and sample counts start again from their
// defaults. An empty list selects the built-in providers.
void SetProviderTable(const std::vector<ProviderSpec>& providers)
{
    LOCKED;
    State& s = GetState();
    s.providers.clear();
    for (const ProviderSpec& spec : providers.empty() ? BuiltInProviders() : providers)
        s.providers.push_back(ProviderEntry{spec});
}

// The caller starts with *next at 0 and calls until false. With four providers the handles 1 to 4
// come out, and the fifth call fails with *next still 4. The name points into the table and dies
// with the next SetProviderTable.
bool EnumerateProviders(std::uintptr_t* next, Provider* provider, const char** name)
{
    LOCKED;
    State& s = GetState();
    if (!next || *next >= s.providers.size())
        return false;
    const std::size_t i = (*next)++;
    if (provider)
        *provider = i + 1;
    if (name)
        *name = s.providers[i].spec.name.c_str();
    return true;
}

int OpenProvider(Provider provider)
{
    LOCKED;
    ProviderEntry* p = Entry(provider);
    if (!p)
    {
        SetError("Unknown 3D provider");
        return -1;
    }
    // A negative opensAllowed means no limit. A positive one is used up by successful opens and
    // not given back by CloseProvider: with 2, the third open fails here.
    if (!GetState().driver || p->spec.opensAllowed == 0)
    {
        SetError("The 3D provider could not be opened");
        return -1;
    }
    if (p->spec.opensAllowed > 0)
        --p->spec.opensAllowed;
    p->open = true;
    return 0;
}

// Forgets the room type, so RoomType gives -1 again. The effect volume stays for the next open.
void CloseProvider(Provider provider)
{
    LOCKED;
    if (ProviderEntry* p = Entry(provider))
    {
        p->open = false;
        p->roomType = -1;
    }
}

bool ProviderAttribute(Provider provider, const char* name, int* value)
{
    LOCKED;
    ProviderEntry* p = Entry(provider);
    if (!p || !name || !value || std::strcmp(name, "Maximum supported samples") != 0)
        return false;
    *value = p->spec.maxSamples;
    return true;
}

void SetProviderPreference(Provider provider, const char* name, const void* value)
{
    LOCKED;
    ProviderEntry* p = Entry(provider);
    if (!p || !name || !value || std::strcmp(name, "EAX effect volume") != 0)
        return;
    // The value arrives as an untyped pointer to a float; copying the bytes makes no demand on its
    // alignment.
    float level = 0.0f;
    std::memcpy(&level, value, sizeof(level));
    p->effectVolume = level < 0.0f ? 0.0f : level > 1.0f ? 1.0f : level;
    // While the provider is closed the level is only stored; it reaches the slot with the next
    // ApplyRoomEffect.
    if (p->open)
        ApplyRoomEffect(GetState().driver, *p);
}

void SetRoomType(Provider provider, int roomType)
{
    LOCKED;
    ProviderEntry* p = Entry(provider);
    if (!p || !p->open)
        return;
    // Stored unchecked, so RoomType returns what was set; ApplyRoomEffect treats a number outside
    // the table as no reverb.
    p->roomType = roomType;
    ApplyRoomEffect(GetState().driver, *p);
}

int RoomType(Provider provider)
{
    LOCKED;
    ProviderEntry* p = Entry(provider);
    return p ? p->roomType : -1;
}

const char* RoomTypeName(int roomType)
{
    return roomType >= 0 && roomType < kRoomCount ? kRooms[roomType].name : nullptr;
}

int RoomTypeCount()
{
    return kRoomCount;
}

// Takes no lock itself; the callers here hold it. Without EFX support nothing is done, and the
// room type and volume remain stored values.
void ApplyRoomEffect(Driver* driver, const ProviderEntry& entry)
{
    if (!driver || !driver->efx)
        return;
    alAuxiliaryEffectSloti(driver->effectSlot, AL_EFFECTSLOT_EFFECT, AL_EFFECTSLOT_NULL);
    if (entry.roomType >= 0 && entry.roomType < kRoomCount)
        LoadReverb(driver->effect, kRooms[entry.roomType].reverb);
    else
        alEffecti(driver->effect, AL_EFFECT_TYPE, AL_EFFECT_NULL);
    // A slot takes a copy of the effect's parameters when it is attached, so edits to the effect
    // stay unheard without this call.
    alAuxiliaryEffectSloti(driver->effectSlot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(driver->effect));
    alAuxiliaryEffectSlotf(driver->effectSlot, AL_EFFECTSLOT_GAIN, entry.effectVolume);
}

// Joins the source's first auxiliary send to the driver's one effect slot, unfiltered. The slot is
// shared, so later room changes reach sources connected earlier.
void ConnectToRoomEffect(Driver* driver, ALuint source)
{
    if (driver && driver->efx)
        alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(driver->effectSlot), 0, AL_FILTER_NULL);
}
} // namespace plat::audio
