// State shared by the parts of the audio layer. Only the layer's own sources include this.
#pragma once

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include "plat/Audio.h"
#include "plat/RiffWave.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plat::audio
{
enum class VoiceKind
{
    Sample2D,
    Sample3D,
    Stream,
};

// Decodes a stream's file into 16-bit PCM.
class StreamDecoder
{
public:
    virtual ~StreamDecoder() = default;
    // Fills up to maxFrames frames; 0 at the end of the data (or on a read error).
    virtual DWORD Read(std::int16_t* out, DWORD maxFrames) = 0;
    virtual bool Rewind() = 0;
    int channels = 0;
    DWORD rate = 0;
};

// What every sample and stream has: one OpenAL source, user data, an end callback.
struct Voice
{
    virtual ~Voice() = default;
    VoiceKind kind = VoiceKind::Sample2D;
    ALuint source = 0;
    Provider provider = 0;
    std::uintptr_t user[2] = {0, 0};
    SampleCallback sampleCallback = nullptr;
    Sample3DCallback sample3DCallback = nullptr;
    StreamCallback streamCallback = nullptr;
    bool HasCallback() const { return sampleCallback || sample3DCallback || streamCallback; }
    int loopCount = 1;
    int loopsLeft = 1;
    bool active = false; // started and not yet seen to end
    bool paused = false;
    bool dead = false;   // released while a callback for it was under way
    int dispatching = 0; // callbacks under way on the service thread
    int volume = 127;
    int pan = 63;
};

struct Sample : Voice
{
    ALuint buffer = 0;
};

struct Sample3D : Sample
{
};

struct Stream : Voice
{
    static constexpr int kBuffers = 4;
    ALuint buffers[kBuffers] = {};
    std::uintptr_t file = 0;
    bool fileOpen = false;
    std::unique_ptr<StreamDecoder> decoder;
    bool decoderDone = false;
    std::vector<std::int16_t> scratch;
    // Progress of the queue, to notice one that stopped moving.
    ALint lastProcessed = -1;
    ALint lastOffset = -1;
    std::uint64_t framesAtLastProgress = 0;
};

struct Driver
{
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    DWORD rate = 22050;
    bool loopback = false;
    // No device opened: a loopback device that the service thread mixes in real time and
    // throws away, so that sounds still play and end as they would on a card.
    bool silent = false;
    std::uint64_t silentStartUs = 0;
    // Frames mixed so far: counted by the loopback render, estimated from the clock otherwise.
    std::uint64_t framesRendered = 0;
    // The loopback renderer is only ever asked for whole blocks (its reverb overruns its own
    // buffers on a count that is not a multiple of four); frames of the last block that the
    // caller did not take wait here for the next call.
    static constexpr DWORD kRenderBlock = 4;
    std::int16_t carry[kRenderBlock * 2] = {};
    DWORD carryFrames = 0;
    bool efx = false;
    ALuint effectSlot = 0;
    ALuint effect = 0;
    int samples2D = 0;
};

struct ProviderEntry
{
    ProviderSpec spec;
    bool open = false;
    int roomType = -1;
    float effectVolume = 1.0f;
    int samplesInUse = 0;
};

struct State
{
    std::recursive_mutex lock;
    int startups = 0;
    std::string redistDirectory;
    bool loopbackWanted = false;
    Driver* driver = nullptr;
    std::vector<ProviderEntry> providers;
    std::vector<Voice*> voices;
    FileOpenCallback fileOpen = nullptr;
    FileCloseCallback fileClose = nullptr;
    FileSeekCallback fileSeek = nullptr;
    FileReadCallback fileRead = nullptr;

    // Service thread.
    std::thread service;
    std::condition_variable_any wake;
    bool stopService = false;
    std::uint64_t passes = 0;
    std::uint64_t serviceCpuUs = 0;
};

State& GetState();

#define LOCKED std::lock_guard<std::recursive_mutex> guard(GetState().lock)

// A locked view of a voice: null when the handle was released (or is null).
template <typename T> T* Live(T* voice)
{
    return voice && !voice->dead ? voice : nullptr;
}

// What samples and streams do alike; each runs with the lock held on a live voice.
void ApplyPan(Voice* voice);
void SetPan(Voice* voice, int pan);
void SetVolume(Voice* voice, int volume);
DWORD StatusOf(const Voice* voice);
void SetUserData(Voice* voice, int index, std::uintptr_t value);
std::uintptr_t UserData(const Voice* voice, int index);

// Little-endian fields of RIFF files.
inline std::uint32_t ReadU32(const std::uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint16_t ReadU16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
// One PCM value widened to 16 bits: 8-bit data is unsigned, 16-bit data signed.
inline std::int16_t ReadPcm(const std::uint8_t* p, int bits)
{
    return bits == 8 ? static_cast<std::int16_t>((p[0] - 128) << 8) : static_cast<std::int16_t>(ReadU16(p));
}

// The highest sample rate a WAVE file may have.
constexpr DWORD kMaxWaveRate = 384000;
// The fields of a WAVE 'fmt ' chunk that playing needs.
struct WaveChunkFormat
{
    int channels = 0;
    DWORD rate = 0;
    int align = 0;
    int bits = 0;
};
// A format the shared RIFF reader found: null for 8- or 16-bit PCM, mono or stereo, with a block
// align that fits; otherwise why it cannot be played.
const char* CheckWaveFormat(const riff::WaveFormat& in, WaveChunkFormat* out);

// Parsed PCM RIFF WAVE image.
struct WaveImage
{
    int channels = 0;
    DWORD rate = 0;
    int bits = 0;
    const std::uint8_t* data = nullptr;
    DWORD size = 0;
};
// False, with the reason in LastError, for an image that is no playable PCM RIFF WAVE.
bool ParseWave(const void* image, DWORD size, WaveImage* out);

// The provider table built in when no test replaced it.
std::vector<ProviderSpec> BuiltInProviders();
void ApplyRoomEffect(Driver* driver, const ProviderEntry& entry);
void ConnectToRoomEffect(Driver* driver, ALuint source);

// Streams: refill queued buffers; true while the stream still has data to play.
void FeedStream(Stream* stream);
void DestroyStreamResources(Stream* stream);

// Runs with the lock held: forgets a voice; frees it unless a callback for it is under way.
void RetireVoice(Voice* voice);
// Mixes frames on a loopback device (lock held), feeding the streams as it goes.
bool MixLoopback(Driver* driver, std::int16_t* frames, DWORD frameCount);
void StartServiceThread();
void StopServiceThread();
} // namespace plat::audio
