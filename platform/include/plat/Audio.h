// Sound output in place of the Miles Sound System and DirectSound's device enumeration, on OpenAL
// Soft (EFX reverb for room types) and libmpg123.
//
// One output device (the digital driver) with 2D samples, 3D samples placed relative to the
// listener, and streams that decode from files read through the file callbacks. Samples play RIFF
// WAVE images from memory; MP3 files are turned into WAVE images first (DecompressMp3).
//
// Rules the client relies on:
// - Status values: 2 done, 4 playing, 8 stopped (paused). A loop count of 0 loops for ever.
// - Volumes and pans are 0..127 (pan 63 is the centre).
// - End-of-sample callbacks run on the layer's own service thread, never inside a call of the
//   client, and never with a layer lock held, so they may call back into the layer. Once a
//   release function has returned, no callback starts for that handle; a callback already under
//   way sees the handle's user data cleared.
// - 3D positions are listener-relative in library units: x right, y forward, z up.
// - There is one process-wide error text (SetError/LastError).
//
// All functions may be called from any thread. No OpenAL or mpg123 type appears here.
#pragma once

#include "plat/Export.h"
#include "plat/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat::audio
{
struct Driver;
struct Sample;
struct Sample3D;
struct Stream;

// 3D providers are small ids; 0 is no provider.
using Provider = std::uintptr_t;

enum SampleStatus : DWORD
{
    SMP_FREE = 1,
    SMP_DONE = 2,
    SMP_PLAYING = 4,
    SMP_STOPPED = 8,
    SMP_PLAYINGBUTRELEASED = 16,
};

enum FileType : int
{
    FILETYPE_UNKNOWN = 0,
    FILETYPE_WAVE = 1,
    FILETYPE_MP3 = 13,
};

// The output format asked of the driver (a WAVEFORMATEX in spirit).
struct WaveFormat
{
    WORD formatTag = 1;
    WORD channels = 2;
    DWORD samplesPerSec = 22050;
    DWORD avgBytesPerSec = 88200;
    WORD blockAlign = 4;
    WORD bitsPerSample = 16;
};

// File callbacks: the layer reads every file it opens by name through them. The handle is
// pointer-sized. open gives 1 on success; seek types are 0 start, 1 current, 2 end and give the
// new position or -1; read gives the bytes read.
using FileOpenCallback = DWORD (*)(const char* name, std::uintptr_t* handle);
using FileCloseCallback = void (*)(std::uintptr_t handle);
using FileSeekCallback = LONG (*)(std::uintptr_t handle, LONG offset, DWORD type);
using FileReadCallback = DWORD (*)(std::uintptr_t handle, void* buffer, DWORD bytes);

using SampleCallback = void (*)(Sample* sample);
using Sample3DCallback = void (*)(Sample3D* sample);
using StreamCallback = void (*)(Stream* stream);

// Errors.
PLAT_API void SetError(const char* text);
PLAT_API std::string LastError();

// Start-up. Startup is counted; the last Shutdown closes whatever the client left open.
PLAT_API void SetRedistDirectory(const char* folder);
PLAT_API bool Startup();
PLAT_API void Shutdown();

// The output device: a null device GUID opens the default device. Null on failure, with the
// reason in LastError.
PLAT_API Driver* WaveOutOpen(const GUID* device, const WaveFormat& format);
PLAT_API void WaveOutClose(Driver* driver);
// The open output device, or null.
PLAT_API Driver* CurrentDriver();

// Output devices, in place of DirectSound's enumeration: the default device first (null GUID),
// then every device OpenAL lists, each with a GUID derived from its name.
struct DeviceInfo
{
    bool isDefault = false;
    GUID guid{};
    std::string description;
    std::string module;
};
PLAT_API std::vector<DeviceInfo> EnumerateDevices();

// 3D providers. EnumerateProviders walks them: start with *next = 0; false after the last.
PLAT_API bool EnumerateProviders(std::uintptr_t* next, Provider* provider, const char** name);
// 0 on success. A provider needs an open driver.
PLAT_API int OpenProvider(Provider provider);
PLAT_API void CloseProvider(Provider provider);
// "Maximum supported samples" (int). False for an unknown attribute.
PLAT_API bool ProviderAttribute(Provider provider, const char* name, int* value);
// "EAX effect volume" (float 0..1): the level of the room effect.
PLAT_API void SetProviderPreference(Provider provider, const char* name, const void* value);
// Room types: 0 none, 1..26 the environments in RoomTypeName's order.
PLAT_API void SetRoomType(Provider provider, int roomType);
PLAT_API int RoomType(Provider provider);
PLAT_API const char* RoomTypeName(int roomType);
PLAT_API int RoomTypeCount();

// A provider as a test describes it: its name, the samples it offers and whether opening fails.
struct ProviderSpec
{
    std::string name;
    int maxSamples = 64;
    // Opens that succeed before every further one fails; -1 never fails.
    int opensAllowed = -1;
};
// Replaces the provider table (tests); an empty list restores the built-in one.
PLAT_API void SetProviderTable(const std::vector<ProviderSpec>& providers);

PLAT_API void SetFileCallbacks(FileOpenCallback open, FileCloseCallback close, FileSeekCallback seek,
                               FileReadCallback read);

// Data: FileType tells a RIFF WAVE (1) from MP3 (13). DecompressMp3 turns an MP3 file into a
// 16-bit PCM RIFF WAVE image allocated with malloc (free it with MemFree); false, with the reason
// in LastError, when the data does not decode.
PLAT_API int FileType(const void* data, DWORD size);
PLAT_API bool DecompressMp3(const void* data, DWORD size, void** image, DWORD* imageSize);
PLAT_API void MemFree(void* memory);

// 2D samples.
PLAT_API Sample* AllocateSample(Driver* driver);
PLAT_API void InitSample(Sample* sample);
// The image must stay valid while the sample uses it. False (LastError) for data that is no
// playable PCM RIFF WAVE.
PLAT_API bool SetSampleFile(Sample* sample, const void* image, DWORD size);
PLAT_API void ReleaseSample(Sample* sample);
PLAT_API void StartSample(Sample* sample);
PLAT_API void StopSample(Sample* sample);
PLAT_API void ResumeSample(Sample* sample);
PLAT_API void EndSample(Sample* sample);
PLAT_API void SetSampleLoopCount(Sample* sample, int count);
PLAT_API void SetSampleVolume(Sample* sample, int volume);
PLAT_API void SetSamplePan(Sample* sample, int pan);
PLAT_API DWORD SampleStatus(Sample* sample);
PLAT_API void SetSampleUserData(Sample* sample, int index, std::uintptr_t value);
PLAT_API std::uintptr_t SampleUserData(Sample* sample, int index);
PLAT_API void RegisterSampleCallback(Sample* sample, SampleCallback callback);

// 3D samples, allocated from a provider (at most its "Maximum supported samples" at once).
PLAT_API Sample3D* Allocate3DSample(Provider provider);
PLAT_API bool Set3DSampleFile(Sample3D* sample, const void* image, DWORD size);
PLAT_API void Release3DSample(Sample3D* sample);
PLAT_API void Start3DSample(Sample3D* sample);
PLAT_API void Stop3DSample(Sample3D* sample);
PLAT_API void Resume3DSample(Sample3D* sample);
PLAT_API void End3DSample(Sample3D* sample);
PLAT_API void Set3DSampleLoopCount(Sample3D* sample, int count);
PLAT_API void Set3DSampleVolume(Sample3D* sample, int volume);
PLAT_API void Set3DPosition(Sample3D* sample, float x, float y, float z);
PLAT_API void Set3DSampleDistances(Sample3D* sample, float maxDistance, float minDistance);
PLAT_API DWORD Sample3DStatus(Sample3D* sample);
PLAT_API void Set3DUserData(Sample3D* sample, int index, std::uintptr_t value);
PLAT_API std::uintptr_t Get3DUserData(Sample3D* sample, int index);
PLAT_API void Register3DSampleCallback(Sample3D* sample, Sample3DCallback callback);

// Streams, opened by name through the file callbacks (RIFF WAVE PCM or MP3).
PLAT_API Stream* OpenStream(Driver* driver, const char* name, int memory);
PLAT_API void CloseStream(Stream* stream);
PLAT_API void StartStream(Stream* stream);
PLAT_API void PauseStream(Stream* stream, int pause);
PLAT_API void SetStreamLoopCount(Stream* stream, int count);
PLAT_API void SetStreamVolume(Stream* stream, int volume);
PLAT_API void SetStreamPan(Stream* stream, int pan);
PLAT_API DWORD StreamStatus(Stream* stream);
PLAT_API void SetStreamUserData(Stream* stream, int index, std::uintptr_t value);
PLAT_API std::uintptr_t StreamUserData(Stream* stream, int index);
PLAT_API void RegisterStreamCallback(Stream* stream, StreamCallback callback);

// Rendering into memory instead of a sound card, for tests and tools. While loopback is on (set
// it before WaveOutOpen), the driver plays nothing by itself: RenderLoopback mixes the next
// frames (interleaved 16-bit stereo at the driver's rate) and feeds the streams as it goes.
PLAT_API void SetLoopback(bool on);
PLAT_API bool RenderLoopback(Driver* driver, std::int16_t* frames, DWORD frameCount);
// Waits until the service thread has finished a full pass begun after the call, so that every
// end of playback rendered so far has had its callback.
PLAT_API void ServiceSync();
// CPU time the service thread has used, in microseconds.
PLAT_API std::uint64_t ServiceCpuMicroseconds();
} // namespace plat::audio
