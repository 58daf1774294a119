// 2D and 3D samples playing RIFF WAVE images from memory.
#include "AudioInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace plat::audio
{
namespace
{
// Returns false so that a caller can record the error and leave in one statement.
bool Fail(const char* text)
{
    SetError(text);
    return false;
}

// Creates the OpenAL source and lists the voice in the shared state. Callers check their limits
// before and raise their counters only after a non-null result, so a failure here leaves the
// counts right.
Sample* NewSample(VoiceKind kind, Provider provider)
{
    State& st = GetState();
    Sample* s = kind == VoiceKind::Sample3D ? new Sample3D : new Sample;
    s->kind = kind;
    s->provider = provider;
    // Clears an older error, which would otherwise be taken for a failure of alGenSources.
    alGetError();
    alGenSources(1, &s->source);
    if (alGetError() != AL_NO_ERROR)
    {
        delete s;
        SetError("No free sample handle");
        return nullptr;
    }
    // Positions count from the listener for both kinds: a 2D pan stays put, and a 3D position is
    // an offset from the listener.
    alSourcei(s->source, AL_SOURCE_RELATIVE, AL_TRUE);
    if (kind == VoiceKind::Sample2D)
    {
        // No rolloff, so distance never changes the loudness of a 2D sample.
        alSourcef(s->source, AL_ROLLOFF_FACTOR, 0.0f);
        ApplyPan(s);
    }
    else
        ConnectToRoomEffect(st.driver, s->source);
    st.voices.push_back(s);
    return s;
}

// The source is deleted before the buffer because OpenAL refuses to delete a buffer that a source
// still uses. The voice is retired last, since its fields are read until then.
void FreeSample(Sample* s)
{
    State& st = GetState();
    alSourceStop(s->source);
    alSourcei(s->source, AL_BUFFER, 0);
    alDeleteSources(1, &s->source);
    if (s->buffer)
        alDeleteBuffers(1, &s->buffer);
    if (s->kind == VoiceKind::Sample3D)
    {
        // The provider table may have been replaced since the sample was allocated, so the index
        // is checked again and the count is kept from going below zero.
        if (s->provider >= 1 && s->provider <= st.providers.size() && st.providers[s->provider - 1].samplesInUse > 0)
            --st.providers[s->provider - 1].samplesInUse;
    }
    else if (st.driver && st.driver->samples2D > 0)
        --st.driver->samples2D;
    RetireVoice(s);
}

// Mixes the image into 16-bit PCM; 3D samples must be mono to be placed, so they are downmixed.
bool LoadBuffer(Sample* s, const void* image, DWORD size)
{
    WaveImage w;
    // A bad image leaves the sample's earlier sound attached and its state untouched.
    if (!ParseWave(image, size, &w))
        return false;
    const bool mono = s->kind == VoiceKind::Sample3D || w.channels == 1;
    // One frame is a value for each channel: 16-bit stereo takes 2 * 16 / 8 = 4 bytes, so 1000
    // bytes hold 250 frames.
    const DWORD frames = w.size / static_cast<DWORD>(w.channels * w.bits / 8);
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * (mono ? 1 : 2));
    for (DWORD f = 0; f < frames; ++f)
    {
        int sum = 0;
        int values[2] = {0, 0};
        for (int c = 0; c < w.channels; ++c)
        {
            const std::uint8_t* p = w.data + (static_cast<std::size_t>(f) * w.channels + c) * (w.bits / 8);
            values[c] = ReadPcm(p, w.bits);
            sum += values[c];
        }
        // The average, unlike the plain sum, always fits 16 bits: 1000 on the left and -400 on the
        // right give 300.
        if (mono)
            pcm[f] = static_cast<std::int16_t>(sum / w.channels);
        else
        {
            pcm[f * 2] = static_cast<std::int16_t>(values[0]);
            pcm[f * 2 + 1] = static_cast<std::int16_t>(values[1]);
        }
    }
    // OpenAL does not refill a buffer that is attached to a source, so playback ends and the
    // buffer is detached first. The same buffer object serves later loads.
    alSourceStop(s->source);
    alSourcei(s->source, AL_BUFFER, 0);
    if (!s->buffer)
        alGenBuffers(1, &s->buffer);
    alGetError();
    // OpenAL copies the data here, so neither pcm nor the caller's image is needed for playback
    // afterwards.
    alBufferData(s->buffer, mono ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, pcm.data(),
                 static_cast<ALsizei>(pcm.size() * sizeof(std::int16_t)), static_cast<ALsizei>(w.rate));
    if (alGetError() != AL_NO_ERROR)
        return Fail("The sample data could not be loaded");
    alSourcei(s->source, AL_BUFFER, static_cast<ALint>(s->buffer));
    s->active = false;
    s->paused = false;
    return true;
}

// Always plays from the beginning, even when the sample is paused or already playing. Without a
// loaded buffer it does nothing, and the status does not change.
void Start(Sample* s)
{
    if (!s->buffer)
        return;
    s->paused = false;
    s->active = true;
    alSourceStop(s->source);
    // Detaching clears the source's static buffer or old queue. Buffers cannot be queued on a
    // source that holds a static one.
    alSourcei(s->source, AL_BUFFER, 0);
    if (s->loopCount > 1)
    {
        // A counted loop is the buffer queued that many times: seamless, and over by itself.
        const std::vector<ALuint> queue(static_cast<std::size_t>(std::min(s->loopCount, 1024)), s->buffer);
        // Looping on a queued source would repeat the whole queue without end.
        alSourcei(s->source, AL_LOOPING, AL_FALSE);
        alSourceQueueBuffers(s->source, static_cast<ALsizei>(queue.size()), queue.data());
    }
    else
    {
        alSourcei(s->source, AL_BUFFER, static_cast<ALint>(s->buffer));
        alSourcei(s->source, AL_LOOPING, s->loopCount == 0 ? AL_TRUE : AL_FALSE);
    }
    alSourcePlay(s->source);
}

// Pauses rather than ends: the position is kept for Resume, and active stays set while paused is
// what StatusOf reports.
void Stop(Sample* s)
{
    if (!s->active)
        return;
    s->paused = true;
    alSourcePause(s->source);
}

void Resume(Sample* s)
{
    if (!s->buffer)
        return;
    // Already playing: another alSourcePlay would start the sound over from the beginning.
    if (!s->paused && s->active)
        return;
    s->paused = false;
    s->active = true;
    // A paused source goes on from its position; one that was ended or never started plays from
    // the beginning.
    alSourcePlay(s->source);
}

void End(Sample* s)
{
    s->paused = false;
    s->active = false;
    alSourceStop(s->source);
}

// Endless and single loops apply at once; a counted loop takes effect at the next start.
void SetLoop(Sample* s, int count)
{
    // Zero means endless and one means a single pass; negative counts are taken as one.
    s->loopCount = count < 0 ? 1 : count;
    if (s->loopCount <= 1)
        alSourcei(s->source, AL_LOOPING, s->loopCount == 0 ? AL_TRUE : AL_FALSE);
}
} // namespace

// The point keeps a distance of 1 from the listener, so panning changes direction only. Pan 0
// gives -1, 127 gives 1, and 63 gives about -0.008, practically the centre.
void ApplyPan(Voice* v)
{
    // A mono source placed on a half circle in front of the listener: -1 left, 1 right.
    float p = static_cast<float>(v->pan) / 63.5f - 1.0f;
    // Keeps 1 - p * p from going negative under the square root.
    p = std::fmax(-1.0f, std::fmin(1.0f, p));
    alSource3f(v->source, AL_POSITION, p, 0.0f, -std::sqrt(1.0f - p * p));
}

void SetPan(Voice* v, int pan)
{
    v->pan = pan < 0 ? 0 : pan > 127 ? 127 : pan;
    ApplyPan(v);
}

void SetVolume(Voice* v, int volume)
{
    v->volume = volume < 0 ? 0 : volume > 127 ? 127 : volume;
    alSourcef(v->source, AL_GAIN, static_cast<float>(v->volume) / 127.0f);
}

// Paused is tested first because a stopped sample is still active; the other order would report it
// as playing.
DWORD StatusOf(const Voice* v)
{
    if (v->paused)
        return SMP_STOPPED;
    if (v->active)
        return SMP_PLAYING;
    return SMP_DONE;
}

void SetUserData(Voice* v, int index, std::uintptr_t value)
{
    if (index >= 0 && index < 2)
        v->user[index] = value;
}

std::uintptr_t UserData(const Voice* v, int index)
{
    return index >= 0 && index < 2 ? v->user[index] : 0;
}

// Returns null for a format that can be played, else the reason as a constant string. Samples and
// WAVE streams share this check, so they refuse the same files. The output is filled in even when
// the format is refused.
const char* CheckWaveFormat(const riff::WaveFormat& in, WaveChunkFormat* out)
{
    out->channels = in.channels;
    out->rate = in.rate;
    out->align = in.align;
    out->bits = in.bits;
    if (out->channels < 1 || out->channels > 2 || (out->bits != 8 && out->bits != 16))
        return "The WAVE format is not 8 or 16 bits mono or stereo";
    // For 16-bit stereo the align must be 2 * 16 / 8 = 4. Later code divides by the align and
    // steps through frames by channels and bits, so both must describe the same frame size.
    if (out->rate == 0 || out->align == 0 || out->align != out->channels * out->bits / 8)
        return "The WAVE format has a zero rate or a wrong block align";
    // Buffers are sized by the rate (a stream's holds a tenth of a second), so a rate no sound
    // has is refused before it sizes one.
    if (out->rate > kMaxWaveRate)
        return "The WAVE format has a sample rate above 384000";
    return nullptr;
}

// The result points into the caller's image and copies nothing, so it is valid only as long as
// that memory. On failure the error text is set and the output is not written.
bool ParseWave(const void* image, DWORD size, WaveImage* out)
{
    riff::WaveLayout layout;
    // A null image is handed on as one of size zero.
    const riff::Problem problem = riff::ReadWave(image, image ? size : 0, &layout);
    if (problem != riff::Problem::None)
        return Fail(riff::Describe(problem));
    WaveChunkFormat format;
    if (const char* why = CheckWaveFormat(layout.format, &format))
        return Fail(why);
    out->channels = format.channels;
    out->rate = format.rate;
    out->bits = format.bits;
    out->data = static_cast<const std::uint8_t*>(image) + layout.data.offset;
    // Drops an incomplete last frame: with an align of 4, 1003 bytes become 1000.
    out->size = layout.data.size - layout.data.size % static_cast<DWORD>(format.align);
    return true;
}

// Looks only at the first bytes, so a known type does not promise that the data decodes.
int FileType(const void* data, DWORD size)
{
    const auto* b = static_cast<const std::uint8_t*>(data);
    if (!b || size < 4)
        return FILETYPE_UNKNOWN;
    if (size >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WAVE", 4) == 0)
        return FILETYPE_WAVE;
    if (std::memcmp(b, "ID3", 3) == 0)
        return FILETYPE_MP3;
    // An MPEG audio frame sync with layer III.
    if (b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && (b[1] & 0x06) == 0x02)
        return FILETYPE_MP3;
    return FILETYPE_UNKNOWN;
}

// For memory that came from malloc; null is accepted and does nothing.
void MemFree(void* memory)
{
    std::free(memory);
}

Sample* AllocateSample(Driver* driver)
{
    LOCKED;
    State& st = GetState();
    if (!driver || driver != st.driver)
    {
        SetError("Invalid driver");
        return nullptr;
    }
    // At most 64 2D samples exist at once; FreeSample gives the place back.
    if (driver->samples2D >= 64)
    {
        SetError("No free sample handle");
        return nullptr;
    }
    // 2D samples carry provider 0, which is no valid provider handle.
    Sample* s = NewSample(VoiceKind::Sample2D, 0);
    if (s)
        ++driver->samples2D;
    return s;
}

// Puts the playback settings back to one pass, full volume and centre pan. A loaded buffer stays,
// so the sample can be started again without loading.
void InitSample(Sample* sample)
{
    LOCKED;
    Sample* s = Live(sample);
    if (!s)
        return;
    End(s);
    SetLoop(s, 1);
    SetVolume(s, 127);
    SetPan(s, 63);
}

bool SetSampleFile(Sample* sample, const void* image, DWORD size)
{
    LOCKED;
    Sample* s = Live(sample);
    return s ? LoadBuffer(s, image, size) : Fail("Invalid sample handle");
}

void ReleaseSample(Sample* sample)
{
    LOCKED;
    if (Sample* s = Live(sample))
        FreeSample(s);
}

void StartSample(Sample* sample)
{
    LOCKED;
    if (Sample* s = Live(sample))
        Start(s);
}

void StopSample(Sample* sample)
{
    LOCKED;
    if (Sample* s = Live(sample))
        Stop(s);
}

void ResumeSample(Sample* sample)
{
    LOCKED;
    if (Sample* s = Live(sample))
        Resume(s);
}

void EndSample(Sample* sample)
{
    LOCKED;
    if (Sample* s = Live(sample))
        End(s);
}

void SetSampleLoopCount(Sample* sample, int count)
{
    LOCKED;
    if (Sample* s = Live(sample))
        SetLoop(s, count);
}

void SetSampleVolume(Sample* sample, int volume)
{
    LOCKED;
    if (Sample* s = Live(sample))
        SetVolume(s, volume);
}

void SetSamplePan(Sample* sample, int pan)
{
    LOCKED;
    if (Sample* s = Live(sample))
        SetPan(s, pan);
}

// A handle that Live does not accept reads as SMP_FREE, not as an error.
DWORD SampleStatus(Sample* sample)
{
    LOCKED;
    Sample* s = Live(sample);
    return s ? StatusOf(s) : SMP_FREE;
}

void SetSampleUserData(Sample* sample, int index, std::uintptr_t value)
{
    LOCKED;
    if (Sample* s = Live(sample))
        SetUserData(s, index, value);
}

std::uintptr_t SampleUserData(Sample* sample, int index)
{
    LOCKED;
    Sample* s = Live(sample);
    return s ? UserData(s, index) : 0;
}

void RegisterSampleCallback(Sample* sample, SampleCallback callback)
{
    LOCKED;
    if (Sample* s = Live(sample))
        s->sampleCallback = callback;
}

// Needs an open provider and a driver. The limit is counted per provider, apart from the 64 places
// of the 2D samples.
Sample3D* Allocate3DSample(Provider provider)
{
    LOCKED;
    State& st = GetState();
    if (provider == 0 || provider > st.providers.size() || !st.providers[provider - 1].open || !st.driver)
    {
        SetError("The 3D provider is not open");
        return nullptr;
    }
    ProviderEntry& p = st.providers[provider - 1];
    if (p.samplesInUse >= p.spec.maxSamples)
    {
        SetError("No free 3D sample handle");
        return nullptr;
    }
    Sample* s = NewSample(VoiceKind::Sample3D, provider);
    if (!s)
        return nullptr;
    // Counted only once the source exists, so a failed allocation uses up no place.
    ++p.samplesInUse;
    alSourcef(s->source, AL_REFERENCE_DISTANCE, 1.0f);
    alSourcef(s->source, AL_MAX_DISTANCE, 1000.0f);
    // The cast holds because NewSample creates a Sample3D for this kind.
    return static_cast<Sample3D*>(s);
}

bool Set3DSampleFile(Sample3D* sample, const void* image, DWORD size)
{
    LOCKED;
    Sample3D* s = Live(sample);
    return s ? LoadBuffer(s, image, size) : Fail("Invalid sample handle");
}

void Release3DSample(Sample3D* sample)
{
    LOCKED;
    if (Sample3D* s = Live(sample))
        FreeSample(s);
}

void Start3DSample(Sample3D* sample)
{
    LOCKED;
    if (Sample3D* s = Live(sample))
        Start(s);
}

void Stop3DSample(Sample3D* sample)
{
    LOCKED;
    if (Sample3D* s = Live(sample))
        Stop(s);
}

void Resume3DSample(Sample3D* sample)
{
    LOCKED;
    if (Sample3D* s = Live(sample))
        Resume(s);
}

void End3DSample(Sample3D* sample)
{
    LOCKED;
    if (Sample3D* s = Live(sample))
        End(s);
}

void Set3DSampleLoopCount(Sample3D* sample, int count)
{
    LOCKED;
    if (Sample3D* s = Live(sample))
        SetLoop(s, count);
}

void Set3DSampleVolume(Sample3D* sample, int volume)
{
    LOCKED;
    if (Sample3D* s = Live(sample))
        SetVolume(s, volume);
}

// The position is relative to the listener. The library's (2, 5, 1), five ahead and one up,
// becomes (2, 1, -5).
void Set3DPosition(Sample3D* sample, float x, float y, float z)
{
    LOCKED;
    // Library space has y forward and z up; OpenAL looks down -z with y up.
    if (Sample3D* s = Live(sample))
        alSource3f(s->source, AL_POSITION, x, z, -y);
}

// The maximum comes before the minimum in the argument list.
void Set3DSampleDistances(Sample3D* sample, float maxDistance, float minDistance)
{
    LOCKED;
    if (Sample3D* s = Live(sample))
    {
        // The reference distance is kept above zero, and the maximum is never below it: a maximum
        // of 0.5 with a minimum of 2 sets both to 2.
        const float minimum = minDistance > 0.0f ? minDistance : 0.0001f;
        alSourcef(s->source, AL_REFERENCE_DISTANCE, minimum);
        alSourcef(s->source, AL_MAX_DISTANCE, maxDistance > minimum ? maxDistance : minimum);
    }
}

DWORD Sample3DStatus(Sample3D* sample)
{
    LOCKED;
    Sample3D* s = Live(sample);
    return s ? StatusOf(s) : SMP_FREE;
}

void Set3DUserData(Sample3D* sample, int index, std::uintptr_t value)
{
    LOCKED;
    if (Sample3D* s = Live(sample))
        SetUserData(s, index, value);
}

std::uintptr_t Get3DUserData(Sample3D* sample, int index)
{
    LOCKED;
    Sample3D* s = Live(sample);
    return s ? UserData(s, index) : 0;
}

// Kept in a field of its own, apart from the 2D callback; a later call replaces the earlier
// callback.
void Register3DSampleCallback(Sample3D* sample, Sample3DCallback callback)
{
    LOCKED;
    if (Sample3D* s = Live(sample))
        s->sample3DCallback = callback;
}
} // namespace plat::audio
