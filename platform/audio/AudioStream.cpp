// Streams: a file opened by name through the file callbacks, decoded a little at a time into a
// short queue of OpenAL buffers that the service thread (or the loopback render) keeps fed.
#include "AudioMp3.h"

#include <cstring>

namespace plat::audio
{
namespace
{
// PCM RIFF WAVE read through the file callbacks; 8-bit data is widened to 16 bits.
class WaveStreamDecoder : public StreamDecoder
{
public:
    explicit WaveStreamDecoder(std::uintptr_t file) : m_file(file) {}

    // Null when the stream plays; else why not. isWave tells a RIFF WAVE file that cannot be
    // played from a file of another kind.
    const char* Open(bool* isWave)
    {
        *isWave = false;
        // The file's size, then the same chunk walk as samples and durations.
        const LONG size = GetState().fileSeek(m_file, 0, 2);
        if (size < 0)
            return "The stream's file cannot be read";
        const riff::ReadAt read = [this](std::uint64_t offset, void* buffer, std::size_t n) -> std::size_t
        {
            if (!Seek(offset))
                return 0;
            return GetState().fileRead(m_file, buffer, static_cast<DWORD>(n));
        };
        riff::WaveLayout layout;
        WaveChunkFormat format;
        const riff::Problem problem = riff::ReadWave(read, static_cast<std::uint64_t>(size), &layout);
        *isWave = problem != riff::Problem::NotRiffWave;
        if (problem != riff::Problem::None)
            return riff::Describe(problem);
        if (const char* why = CheckWaveFormat(layout.format, &format))
            return why;
        channels = format.channels;
        rate = format.rate;
        m_align = format.align;
        m_bits = format.bits;
        m_dataStart = layout.data.offset;
        m_dataSize = layout.data.size - layout.data.size % static_cast<std::uint32_t>(m_align);
        m_read = 0;
        return Seek(m_dataStart) ? nullptr : "The stream's file cannot be read";
    }

    DWORD Read(std::int16_t* out, DWORD maxFrames) override
    {
        const std::uint64_t left = (m_dataSize - m_read) / m_align;
        const DWORD frames = static_cast<DWORD>(std::min<std::uint64_t>(left, maxFrames));
        if (frames == 0)
            return 0;
        m_raw.resize(static_cast<std::size_t>(frames) * m_align);
        const DWORD got = GetState().fileRead(m_file, m_raw.data(), static_cast<DWORD>(m_raw.size()));
        const DWORD whole = got / m_align;
        m_read += static_cast<std::uint64_t>(whole) * m_align;
        const std::size_t values = static_cast<std::size_t>(whole) * channels;
        for (std::size_t i = 0; i < values; ++i)
            out[i] = ReadPcm(&m_raw[i * (m_bits / 8)], m_bits);
        if (whole < frames)
            m_read = m_dataSize; // a short file ends the stream
        return whole;
    }

    bool Rewind() override
    {
        m_read = 0;
        return Seek(m_dataStart);
    }

private:
    bool Seek(std::uint64_t pos)
    {
        return pos <= 0x7FFFFFFF && GetState().fileSeek(m_file, static_cast<LONG>(pos), 0) == static_cast<LONG>(pos);
    }
    bool ReadAll(void* buffer, DWORD bytes) { return GetState().fileRead(m_file, buffer, bytes) == bytes; }

    std::uintptr_t m_file;
    int m_align = 0;
    int m_bits = 0;
    std::uint64_t m_dataStart = 0;
    std::uint64_t m_dataSize = 0;
    std::uint64_t m_read = 0;
    std::vector<std::uint8_t> m_raw;
};

DWORD FramesPerBuffer(const Stream* s)
{
    return s->decoder->rate / 10 + 1;
}

// Decodes one buffer's worth; loops back to the start as the loop count asks.
DWORD Decode(Stream* s)
{
    const DWORD want = FramesPerBuffer(s);
    s->scratch.resize(static_cast<std::size_t>(want) * s->decoder->channels);
    DWORD got = 0;
    for (int attempts = 0; got < want && attempts < 3; ++attempts)
    {
        const DWORD n =
            s->decoder->Read(s->scratch.data() + static_cast<std::size_t>(got) * s->decoder->channels, want - got);
        got += n;
        if (n == 0)
        {
            const bool again = s->loopCount == 0 || s->loopsLeft > 1;
            if (!again || !s->decoder->Rewind())
            {
                s->decoderDone = true;
                break;
            }
            if (s->loopCount != 0)
                --s->loopsLeft;
        }
    }
    return got;
}

bool QueueOne(Stream* s, ALuint buffer)
{
    if (s->decoderDone)
        return false;
    const DWORD frames = Decode(s);
    if (frames == 0)
        return false;
    const ALenum format = s->decoder->channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    alBufferData(buffer, format, s->scratch.data(),
                 static_cast<ALsizei>(static_cast<std::size_t>(frames) * s->decoder->channels * 2),
                 static_cast<ALsizei>(s->decoder->rate));
    alSourceQueueBuffers(s->source, 1, &buffer);
    return true;
}

void Unqueue(Stream* s)
{
    alSourceStop(s->source);
    alSourcei(s->source, AL_BUFFER, 0);
}

void Restart(Stream* s)
{
    Unqueue(s);
    s->decoderDone = !s->decoder->Rewind();
    s->loopsLeft = s->loopCount;
    s->lastProcessed = -1;
    for (ALuint b : s->buffers)
        if (!QueueOne(s, b))
            break;
}

// OpenAL Soft 1.19 can leave a queue that was refilled around a change of its loop count
// "playing" without mixing it again. A queue that has not moved while the device mixed more
// than a whole buffer is stopped, so that feeding goes on (or the stream ends).
void WatchProgress(Stream* s)
{
    Driver* driver = GetState().driver;
    if (!driver || !s->decoder)
        return;
    ALint processed = 0;
    ALint offset = 0;
    alGetSourcei(s->source, AL_BUFFERS_PROCESSED, &processed);
    alGetSourcei(s->source, AL_SAMPLE_OFFSET, &offset);
    if (processed != s->lastProcessed || offset != s->lastOffset)
    {
        s->lastProcessed = processed;
        s->lastOffset = offset;
        s->framesAtLastProgress = driver->framesRendered;
        return;
    }
    const std::uint64_t limit = 2ull * FramesPerBuffer(s) * driver->rate / s->decoder->rate + driver->rate / 10;
    if (driver->framesRendered - s->framesAtLastProgress > limit)
    {
        alSourceStop(s->source);
        s->lastProcessed = -1;
        s->framesAtLastProgress = driver->framesRendered;
    }
}

} // namespace

void FeedStream(Stream* s)
{
    ALint processed = 0;
    alGetSourcei(s->source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0)
    {
        ALuint b = 0;
        alSourceUnqueueBuffers(s->source, 1, &b);
        QueueOne(s, b);
    }
    ALint state = 0;
    ALint queued = 0;
    alGetSourcei(s->source, AL_SOURCE_STATE, &state);
    alGetSourcei(s->source, AL_BUFFERS_QUEUED, &queued);
    if (state == AL_PLAYING && queued > 0)
        WatchProgress(s);
    // An underrun stops the source although data is left: carry on.
    if (state != AL_PLAYING && queued > 0 && s->active && !s->paused)
        alSourcePlay(s->source);
}

void DestroyStreamResources(Stream* s)
{
    Unqueue(s);
    alDeleteSources(1, &s->source);
    alDeleteBuffers(Stream::kBuffers, s->buffers);
    s->decoder.reset();
    State& st = GetState();
    if (s->fileOpen && st.fileClose)
        st.fileClose(s->file);
    s->fileOpen = false;
}

Stream* OpenStream(Driver* driver, const char* name, int memory)
{
    LOCKED;
    State& st = GetState();
    if (!driver || driver != st.driver || !name)
    {
        SetError("Invalid argument");
        return nullptr;
    }
    if (!st.fileOpen || !st.fileRead || !st.fileSeek)
    {
        SetError("No file callbacks");
        return nullptr;
    }
    auto s = std::make_unique<Stream>();
    s->kind = VoiceKind::Stream;
    if (st.fileOpen(name, &s->file) == 0)
        return nullptr; // the callback set the reason
    s->fileOpen = true;
    auto wave = std::make_unique<WaveStreamDecoder>(s->file);
    bool isWave = false;
    const char* why = wave->Open(&isWave);
    if (!why)
        s->decoder = std::move(wave);
    else if (isWave)
    {
        // A WAVE file that cannot be played is refused for the same reason as its sample.
        SetError(why);
        if (st.fileClose)
            st.fileClose(s->file);
        return nullptr;
    }
    else
    {
        st.fileSeek(s->file, 0, 0);
        s->decoder = OpenMp3Stream(s->file);
    }
    alGetError();
    alGenSources(1, &s->source);
    const bool haveSource = alGetError() == AL_NO_ERROR;
    if (haveSource)
        alGenBuffers(Stream::kBuffers, s->buffers);
    if (!s->decoder || !haveSource || alGetError() != AL_NO_ERROR)
    {
        SetError(s->decoder ? "No free stream handle" : "The stream is no playable WAVE or MP3 file");
        if (!haveSource)
            s->source = 0;
        DestroyStreamResources(s.get());
        return nullptr;
    }
    alSourcei(s->source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(s->source, AL_ROLLOFF_FACTOR, 0.0f);
    ApplyPan(s.get());
    st.voices.push_back(s.get());
    return s.release();
}

void CloseStream(Stream* stream)
{
    LOCKED;
    if (Stream* s = Live(stream))
    {
        DestroyStreamResources(s);
        RetireVoice(s);
    }
}

void StartStream(Stream* stream)
{
    LOCKED;
    if (Stream* s = Live(stream))
    {
        Restart(s);
        s->paused = false;
        s->active = true;
        alSourcePlay(s->source);
    }
}

void PauseStream(Stream* stream, int pause)
{
    LOCKED;
    Stream* s = Live(stream);
    if (!s || !s->active)
        return;
    s->paused = pause != 0;
    if (s->paused)
    {
        alSourcePause(s->source);
        return;
    }
    // A queue paused before the mixer reached it does not move again on a plain play here:
    // nothing of it was heard, so it starts afresh.
    ALint offset = 0;
    ALint processed = 0;
    alGetSourcei(s->source, AL_SAMPLE_OFFSET, &offset);
    alGetSourcei(s->source, AL_BUFFERS_PROCESSED, &processed);
    if (offset == 0 && processed == 0)
        alSourceRewind(s->source);
    alSourcePlay(s->source);
}

void SetStreamLoopCount(Stream* stream, int count)
{
    LOCKED;
    if (Stream* s = Live(stream))
    {
        s->loopCount = count;
        s->loopsLeft = count;
    }
}

void SetStreamVolume(Stream* stream, int volume)
{
    LOCKED;
    if (Stream* s = Live(stream))
        SetVolume(s, volume);
}

void SetStreamPan(Stream* stream, int pan)
{
    LOCKED;
    if (Stream* s = Live(stream))
        SetPan(s, pan);
}

DWORD StreamStatus(Stream* stream)
{
    LOCKED;
    Stream* s = Live(stream);
    return s ? StatusOf(s) : SMP_FREE;
}

void SetStreamUserData(Stream* stream, int index, std::uintptr_t value)
{
    LOCKED;
    if (Stream* s = Live(stream))
        SetUserData(s, index, value);
}

std::uintptr_t StreamUserData(Stream* stream, int index)
{
    LOCKED;
    Stream* s = Live(stream);
    return s ? UserData(s, index) : 0;
}

void RegisterStreamCallback(Stream* stream, StreamCallback callback)
{
    LOCKED;
    if (Stream* s = Live(stream))
        s->streamCallback = callback;
}
} // namespace plat::audio
