// Tonwart, the sound manager client: one flat function interface for every module that plays
// sound. Sounds are loaded from the game's data through the file manager and played as 2D
// samples, 3D samples placed relative to the listener (the camera), or streams; they are grouped
// into mixer channels, and speech files carry lip-sync envelopes.
//
// Callers check SoundManagerAvailable() first: while it is false no other function may be
// called. Every function runs on the main thread; none throws. Failures are reported through the
// runtime's message channel with the source "SoundManager" as "caller[function]: reason".
//
// Units: volumes 0..1, pans -1 (left) .. 1 (right), distances and positions in world units (32
// to the metre), times in milliseconds.
#pragma once

#include "TSoundManagerDll.h"

#include <plat/Export.h>
#include <plat/WinTypes.h>

#include <CoordSystem.h>

class IRTS;
class IAktenhof;
class IMFile;
struct CRETransform;
class CSound;

namespace plat::audio
{
struct Sample;
struct Sample3D;
struct Stream;
} // namespace plat::audio

// One loaded sound, owned by the caller until it is released or handed to an auto-release.
using CSoundHandle = CSound;

using _SAMPLE = plat::audio::Sample;
using h3DPOBJECT = plat::audio::Sample3D;
using _STREAM = plat::audio::Stream;

// One file name as the file manager knows it (backslashes, any case).
struct tagFilename
{
    char name[256];
};
static_assert(sizeof(tagFilename) == 256, "a file name record is 256 characters");

// Sound types of SoundLoad.
enum eSOUNDTYPE : int
{
    SOUNDTYPE_2D = 0,
    SOUNDTYPE_3D = 1,
    SOUNDTYPE_STREAM = 2,
};

// Binding by name (the host) and state.
LUDEX_EXPORT_C int Query(void** out);
LUDEX_EXPORT_C IRTS* SetIRTS(IRTS* rts);
LUDEX_EXPORT HRESULT InitSoundManager(HWND window, HINSTANCE instance, IAktenhof* fileManager);
LUDEX_EXPORT void CloseSoundManager();
LUDEX_EXPORT HRESULT GetSoundManager(ISoundManager** out);
LUDEX_EXPORT HRESULT GetSoundManagerVersion(DWORD* version);
LUDEX_EXPORT bool SoundManagerAvailable();

// Loading. *inOut is released first when it holds a sound; on failure it stays null.
LUDEX_EXPORT bool SoundLoad(const char* caller, tagFilename* file, int type, bool detail, bool dontStart, bool loop,
                            CSoundHandle** inOut, int channel);
LUDEX_EXPORT bool StepSoundLoad(tagFilename* file, CSoundHandle** inOut, float minDistance, float maxDistance);
LUDEX_EXPORT bool NPCStepSoundLoad(tagFilename* file, CSoundHandle** inOut, float minDistance, float maxDistance);
LUDEX_EXPORT bool ItemSoundLoad(tagFilename* file, CSoundHandle** inOut, float minDistance, float maxDistance);
LUDEX_EXPORT bool NPCSoundLoad(tagFilename* file, CSoundHandle** inOut, float minDistance, float maxDistance);
LUDEX_EXPORT bool DialogSoundLoad(tagFilename* file, CSoundHandle** inOut, float minDistance, float maxDistance);
LUDEX_EXPORT bool GuiSoundLoad(tagFilename* file, CSoundHandle** inOut);

// One sound.
LUDEX_EXPORT bool SoundPlay(const char* caller, CSoundHandle* sound);
LUDEX_EXPORT bool SoundPlay(const char* caller, CSoundHandle* sound, float pan);
LUDEX_EXPORT bool SoundPlay(const char* caller, CSoundHandle* sound, const _CCoordSystem<float>* pos);
LUDEX_EXPORT bool SoundStop(const char* caller, CSoundHandle* sound);
LUDEX_EXPORT bool SoundRelease(const char* caller, CSoundHandle*& sound);
// The sound frees itself when it ends; the caller must not use the handle again.
LUDEX_EXPORT bool SoundAutoRelease(const char* caller, CSoundHandle*& sound);
LUDEX_EXPORT bool SoundSetVolume(const char* caller, CSoundHandle* sound, float volume);
LUDEX_EXPORT bool SoundSetPosition(const char* caller, CSoundHandle* sound, const _CCoordSystem<float>* pos);
LUDEX_EXPORT bool SoundSetPosition(const char* caller, CSoundHandle* sound, float pan);
LUDEX_EXPORT bool SoundIsNearCamera(const char* caller, CSoundHandle* sound);
LUDEX_EXPORT bool SoundSetMinMaxDistance(const char* caller, CSoundHandle* sound, float minDistance, float maxDistance);
LUDEX_EXPORT bool SoundSetLoopMode(const char* caller, CSoundHandle* sound, bool loop);
LUDEX_EXPORT bool SoundSetChannel(const char* caller, CSoundHandle* sound, int channel);
LUDEX_EXPORT int SoundGetChannel(const char* caller, CSoundHandle* sound);
LUDEX_EXPORT bool SoundDuration(const char* caller, CSoundHandle* sound, DWORD* ms);
LUDEX_EXPORT bool SoundIsPlaying(const char* caller, CSoundHandle* sound);
LUDEX_EXPORT bool SoundVerify(const char* caller, CSoundHandle* sound);

// Category play, stop, duration, playing and release functions.
LUDEX_EXPORT bool StepSoundPlay(CSoundHandle* sound, const _CCoordSystem<float>* pos);
LUDEX_EXPORT bool NPCStepSoundPlay(CSoundHandle* sound, const _CCoordSystem<float>* pos);
LUDEX_EXPORT bool ItemSoundPlay(CSoundHandle* sound, const _CCoordSystem<float>* pos);
LUDEX_EXPORT bool NPCSoundPlay(CSoundHandle* sound, const _CCoordSystem<float>* pos);
LUDEX_EXPORT bool DialogSoundPlay(CSoundHandle* sound, const _CCoordSystem<float>* pos);
LUDEX_EXPORT bool GuiSoundPlay(CSoundHandle* sound, float pan);
LUDEX_EXPORT bool StepSoundStop(CSoundHandle* sound);
LUDEX_EXPORT bool NPCStepSoundStop(CSoundHandle* sound);
LUDEX_EXPORT bool ItemSoundStop(CSoundHandle* sound);
LUDEX_EXPORT bool NPCSoundStop(CSoundHandle* sound);
LUDEX_EXPORT bool DialogSoundStop(CSoundHandle* sound);
LUDEX_EXPORT bool GuiSoundStop(CSoundHandle* sound);
LUDEX_EXPORT bool StepSoundDuration(CSoundHandle* sound, DWORD* ms);
LUDEX_EXPORT bool NPCStepSoundDuration(CSoundHandle* sound, DWORD* ms);
LUDEX_EXPORT bool ItemSoundDuration(CSoundHandle* sound, DWORD* ms);
LUDEX_EXPORT bool NPCSoundDuration(CSoundHandle* sound, DWORD* ms);
LUDEX_EXPORT bool DialogSoundDuration(CSoundHandle* sound, DWORD* ms);
LUDEX_EXPORT bool GuiSoundDuration(CSoundHandle* sound, DWORD* ms);
LUDEX_EXPORT bool StepSoundIsPlaying(CSoundHandle* sound);
LUDEX_EXPORT bool NPCStepSoundIsPlaying(CSoundHandle* sound);
LUDEX_EXPORT bool ItemSoundIsPlaying(CSoundHandle* sound);
LUDEX_EXPORT bool NPCSoundIsPlaying(CSoundHandle* sound);
LUDEX_EXPORT bool DialogSoundIsPlaying(CSoundHandle* sound);
LUDEX_EXPORT bool GuiSoundIsPlaying(CSoundHandle* sound);
LUDEX_EXPORT void StepSoundRelease(CSoundHandle*& sound);
LUDEX_EXPORT void NPCStepSoundRelease(CSoundHandle*& sound);
LUDEX_EXPORT void ItemSoundRelease(CSoundHandle*& sound);
LUDEX_EXPORT void NPCSoundRelease(CSoundHandle*& sound);
LUDEX_EXPORT void DialogSoundRelease(CSoundHandle*& sound);
LUDEX_EXPORT void GuiSoundRelease(CSoundHandle*& sound);
LUDEX_EXPORT void DialogSoundAutoRelease(CSoundHandle*& sound);

// Listener and room type.
LUDEX_EXPORT bool SoundSetListenerPosition(const char* caller, const CRETransform* listener);
LUDEX_EXPORT bool SetSoundListenerPosition(const CRETransform* listener);
LUDEX_EXPORT bool SoundSetRoomType(const char* caller, int type);
// source: 0 the camera, 1 the room-effect control object; ignored while its enable bit is clear.
LUDEX_EXPORT bool SoundSetRoomTypeEx(const char* caller, int type, int source);
LUDEX_EXPORT bool SetSoundRoomType(int type);
LUDEX_EXPORT DWORD SoundEnableSetRoomType(const char* caller, DWORD mask, DWORD bits);

// Mixer: channels 0..8, 0 the master; system channels 0..5 map the categories onto channels.
LUDEX_EXPORT bool MixerMapSystemChannel(int system, int channel);
LUDEX_EXPORT int MixerGetSystemChannel(int system);
LUDEX_EXPORT bool MixerSetVolume(int channel, float volume);
LUDEX_EXPORT float MixerGetVolume(int channel);
LUDEX_EXPORT bool MixerSetVolumeEx(int first, int count, const float* volumes);
LUDEX_EXPORT bool MixerGetVolumeEx(int first, int count, float* volumes);
LUDEX_EXPORT bool MixerSetFXLevel(float level);
LUDEX_EXPORT float MixerGetFXLevel();
LUDEX_EXPORT float MixerAdjustVolume(float volume, int channel);

// All sounds.
LUDEX_EXPORT void StopAllSound();
LUDEX_EXPORT bool SuspendAllSounds();
LUDEX_EXPORT bool RestoreAllSounds();
LUDEX_EXPORT bool ResumeAllSounds();
LUDEX_EXPORT void ReleaseAllSounds();

// Lip sync. A null envelope stands for the built-in 333 ms mouth curve.
LUDEX_EXPORT bool LipSyncGetData(tagFilename* file, void*& envelope);
LUDEX_EXPORT DWORD LipSyncGetEnvelopeDuration(void* envelope);
LUDEX_EXPORT float LipSyncGetEnvelopeValue(void* envelope, DWORD ms);
LUDEX_EXPORT void LipSyncRelease(void*& envelope);

// The sound library's error text.
LUDEX_EXPORT void SetError(const char* format, ...) __attribute__((format(printf, 1, 2)));
LUDEX_EXPORT void PrependError(const char* text);
LUDEX_EXPORT const char* GetError();
LUDEX_EXPORT const char* GetFilenameFromPath(const char* path);

// Lower level: library handles, start-up, sound cards and 3D providers.
LUDEX_EXPORT _SAMPLE* Get2DHandle(IMFile* file, const char* name, bool detail);
LUDEX_EXPORT void Release2DHandle(_SAMPLE* sample);
LUDEX_EXPORT h3DPOBJECT* Get3DHandle(IMFile* file, const char* name, bool detail);
LUDEX_EXPORT void Release3DHandle(h3DPOBJECT* sample);
LUDEX_EXPORT _STREAM* GetStreamHandle(IMFile* file, const char* name, bool detail);
LUDEX_EXPORT void ReleaseStreamHandle(_STREAM* stream);
LUDEX_EXPORT bool OpenMiles(HINSTANCE instance, IAktenhof* fileManager, const char* device, int technology,
                            int quality);
LUDEX_EXPORT void CloseMiles();
LUDEX_EXPORT int GetSoundcardCount();
LUDEX_EXPORT bool GetSoundcardInfo(int index, const char** description, const char** module, GUID** guid);
LUDEX_EXPORT bool HaveSoundcard(const char* description);
LUDEX_EXPORT GUID* GetSoundcardGUID(const char* description);
LUDEX_EXPORT bool InitProviderInfo(const char* device);
LUDEX_EXPORT int GetProviderCount();
LUDEX_EXPORT bool GetProviderInfo(int index, const char** name, int* samples);
LUDEX_EXPORT bool GetProviderHandle(const char* name, DWORD& handle);
LUDEX_EXPORT bool GetProviderSampleCount(const char* name, int& samples);
LUDEX_EXPORT bool OpenProvider(const char* name, DWORD& handle);
LUDEX_EXPORT bool HaveEAX();
LUDEX_EXPORT bool HaveA3D();
LUDEX_EXPORT bool HaveDS3D();
LUDEX_EXPORT bool HaveDolby();

// The names of the providers that opened, for settings dialogs and tests ("" for none).
LUDEX_EXPORT const char* GetPrimaryProviderName();
LUDEX_EXPORT const char* GetFallbackProviderName();
