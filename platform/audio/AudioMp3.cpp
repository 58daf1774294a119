// MP3 through libmpg123: whole files into WAVE images, and the stream decoder.
#include "AudioMp3.h"

#include <mpg123.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat::audio
{
namespace
{
// Turns MP3 data into 16-bit PCM in two ways, both on handles limited to that output by NewHandle.
// DecompressMp3 feeds a whole file from memory, gathers the samples behind space kept for a
// header, and returns one WAVE image. OpenMp3Stream instead lets mpg123 pull bytes through the
// client's file callbacks and hands the handle to a decoder that reads on demand. The library is
// initialised once, before the first handle is made.
void InitMpg123()
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

// Output is always signed 16-bit at the file's own rate and channel count.
mpg123_handle* NewHandle()
{
    InitMpg123();
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    if (!h)
        return nullptr;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // A new handle accepts many formats. Clearing them and allowing just 16-bit at each rate, mono
    // or stereo, keeps other encodings such as float out of buffers that are read as 16-bit
    // values.
    mpg123_format_none(h);
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i)
        mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    return h;
}

void PutU32(std::uint8_t* p, std::uint32_t v)
{
    // Lowest byte first, whatever the machine's order: 44 is stored as 2C 00 00 00.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (i * 8));
}

void PutU16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Owns the handle it is given, which must be open with its format already known.
class Mp3StreamDecoder : public StreamDecoder
{
public:
    Mp3StreamDecoder(mpg123_handle* handle, int ch, DWORD r) : m_handle(handle)
    {
        channels = ch;
        rate = r;
    }
    ~Mp3StreamDecoder() override
    {
        // Closing also makes mpg123 call CleanupThrough, which frees the CallbackFile.
        mpg123_close(m_handle);
        mpg123_delete(m_handle);
    }
    DWORD Read(std::int16_t* out, DWORD maxFrames) override
    {
        std::size_t got = 0;
        const std::size_t bytes = static_cast<std::size_t>(maxFrames) * channels * 2;
        int err = mpg123_read(m_handle, reinterpret_cast<unsigned char*>(out), bytes, &got);
        // The final read may report the end and still deliver bytes, so these codes go on to the
        // count below. Other codes give 0, which the caller takes as the end of the data.
        if (err != MPG123_OK && err != MPG123_DONE && err != MPG123_NEW_FORMAT)
            return 0;
        // Bytes become frames: 2000 bytes of stereo are 500 frames.
        return static_cast<DWORD>(got / (static_cast<std::size_t>(channels) * 2));
    }
    bool Rewind() override { return mpg123_seek(m_handle, 0, SEEK_SET) >= 0; }

private:
    mpg123_handle* m_handle;
};

struct CallbackFile
{
    std::uintptr_t handle;
};

// The callback is looked up at each read, so replacing the file callbacks also affects streams
// already open. Without one, -1 tells mpg123 that the read failed.
ssize_t ReadThrough(void* h, void* buffer, size_t bytes)
{
    State& s = GetState();
    if (!s.fileRead)
        return -1;
    return static_cast<ssize_t>(s.fileRead(static_cast<CallbackFile*>(h)->handle, buffer, static_cast<DWORD>(bytes)));
}

off_t SeekThrough(void* h, off_t offset, int whence)
{
    State& s = GetState();
    if (!s.fileSeek)
        return -1;
    // The client's seek types are 0 from the start, 1 from the current position and 2 from the
    // end.
    const DWORD type = whence == SEEK_SET ? 0 : whence == SEEK_END ? 2 : 1;
    const LONG pos = s.fileSeek(static_cast<CallbackFile*>(h)->handle, static_cast<LONG>(offset), type);
    return pos < 0 ? static_cast<off_t>(-1) : static_cast<off_t>(pos);
}

void CleanupThrough(void* h)
{
    // Frees only the wrapper; the client's file stays open and is left to whoever opened it.
    delete static_cast<CallbackFile*>(h);
}
} // namespace

bool DecompressMp3(const void* data, DWORD size, void** image, DWORD* imageSize)
{
    if (!data || !image || !imageSize || size == 0)
    {
        SetError("Invalid argument");
        return false;
    }
    mpg123_handle* h = NewHandle();
    if (!h || mpg123_open_feed(h) != MPG123_OK)
    {
        if (h)
            mpg123_delete(h);
        SetError("The MP3 decoder could not be started");
        return false;
    }
    // The first 44 bytes are kept for the header, which can be written only once the format and
    // length are known.
    std::vector<std::uint8_t> pcm(44);
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    unsigned char chunk[16384];
    int err = mpg123_feed(h, static_cast<const unsigned char*>(data), size);
    // All input was fed at once, so a request for more data means it is used up and ends the loop
    // just as an error does. What was decoded until then is kept.
    while (err == MPG123_OK || err == MPG123_NEW_FORMAT)
    {
        std::size_t got = 0;
        err = mpg123_read(h, chunk, sizeof(chunk), &got);
        if (err == MPG123_NEW_FORMAT)
        {
            long r = 0;
            int c = 0;
            mpg123_getformat(h, &r, &c, &encoding);
            if ((rate && r != rate) || (channels && c != channels))
                break; // a change of format half-way is not one WAVE image
            rate = r;
            channels = c;
        }
        if (got)
        {
            // Keeps the image below 2 GB, so its sizes fit the 32-bit header fields; longer audio
            // is cut here.
            if (pcm.size() + got > 0x7FFFFFFFu)
                break;
            pcm.insert(pcm.end(), chunk, chunk + got);
        }
    }
    mpg123_delete(h);
    const std::size_t dataBytes = pcm.size() - 44;
    if (rate <= 0 || channels <= 0 || dataBytes == 0)
    {
        SetError("The MP3 data does not decode");
        return false;
    }
    std::uint8_t* head = pcm.data();
    std::memcpy(head, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 1000 data bytes make 1044 in all, giving
    // 1036 here and 1000 in the data chunk.
    PutU32(head + 4, static_cast<std::uint32_t>(pcm.size() - 8));
    std::memcpy(head + 8, "WAVEfmt ", 8);
    PutU32(head + 16, 16);
    PutU16(head + 20, 1);
    PutU16(head + 22, static_cast<std::uint16_t>(channels));
    PutU32(head + 24, static_cast<std::uint32_t>(rate));
    PutU32(head + 28, static_cast<std::uint32_t>(rate * channels * 2));
    PutU16(head + 32, static_cast<std::uint16_t>(channels * 2));
    PutU16(head + 34, 16);
    std::memcpy(head + 36, "data", 4);
    PutU32(head + 40, static_cast<std::uint32_t>(dataBytes));
    // The image comes from malloc and passes to the caller, to be released with free. The outputs
    // are written only on success.
    void* out = std::malloc(pcm.size());
    if (!out)
    {
        SetError("Out of memory");
        return false;
    }
    std::memcpy(out, pcm.data(), pcm.size());
    *image = out;
    *imageSize = static_cast<DWORD>(pcm.size());
    return true;
}

std::unique_ptr<StreamDecoder> OpenMp3Stream(std::uintptr_t file)
{
    mpg123_handle* h = NewHandle();
    if (!h)
        return nullptr;
    mpg123_replace_reader_handle(h, ReadThrough, SeekThrough, CleanupThrough);
    if (mpg123_open_handle(h, new CallbackFile{file}) != MPG123_OK)
    {
        mpg123_delete(h);
        return nullptr;
    }
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    // This makes mpg123 read up to the first frame, so a file without usable MP3 data fails here
    // and not at the first Read.
    if (mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0)
    {
        mpg123_close(h);
        mpg123_delete(h);
        return nullptr;
    }
    // From here the decoder owns the handle and closes it when destroyed.
    return std::make_unique<Mp3StreamDecoder>(h, channels, static_cast<DWORD>(rate));
}
} // namespace plat::audio
