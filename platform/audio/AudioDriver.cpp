// Layer state, errors, start-up, the output device, device enumeration and the service thread.
#include "AudioInternal.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace plat::audio
{
namespace
{
// Opens one output device at a time and keeps its sounds moving from a background thread. Opening
// picks a real device, a loopback device, or a loopback device mixed to nowhere when no real one
// opens, then starts the service thread. About every 5 ms that thread feeds streams, notices
// voices that ended and runs their callbacks with the layer lock released. Closing joins the
// thread before taking that lock, because the thread needs it to finish. Driver, voices and
// counters live in one shared State behind a recursive lock; the error text has its own mutex, so
// it can be set with or without that lock.
std::mutex g_errorLock;
std::string g_error;

// A stable GUID for a device name, so that a stored choice finds the same device again.
GUID GuidFromName(const std::string& name)
{
    // Two independent hashes run over the same bytes to fill 128 bits. Changing a constant or the
    // byte order gives every device a new GUID, so a choice stored earlier would no longer match.
    std::uint64_t h1 = 1469598103934665603ull;
    std::uint64_t h2 = 1099511628211ull;
    for (unsigned char c : name)
    {
        h1 = (h1 ^ c) * 1099511628211ull;
        h2 = (h2 + c) * 6364136223846793005ull + 1442695040888963407ull;
    }
    GUID g{};
    g.Data1 = static_cast<std::uint32_t>(h1);
    g.Data2 = static_cast<std::uint16_t>(h1 >> 32);
    // The top four bits become 4, the version field of a random-style GUID: 0xABCD turns into
    // 0x4BCD. Data4[0] gets its variant bits the same way, so 0xFF turns into 0xBF.
    g.Data3 = static_cast<std::uint16_t>((h1 >> 48 & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<std::uint8_t>(h2 >> (i * 8));
    g.Data4[0] = static_cast<std::uint8_t>((g.Data4[0] & 0x3F) | 0x80);
    return g;
}

std::vector<std::string> DeviceNames()
{
    std::vector<std::string> names;
    const bool all = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE;
    const ALCchar* list = alcGetString(nullptr, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
    // OpenAL returns the names as one block, each ended by a zero byte and the whole by an empty
    // name: "A\0B\0\0" gives A and B. A null list gives no names.
    while (list && *list)
    {
        names.emplace_back(list);
        list += std::strlen(list) + 1;
    }
    return names;
}

std::uint64_t ThreadCpuMicroseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

std::uint64_t MonotonicMicroseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

// Needs the layer lock held and the driver's context still current, since the AL deletions act on
// the current context.
void CloseDriverLocked(Driver* driver)
{
    State& s = GetState();
    // Voices left open by the client die with their device.
    while (!s.voices.empty())
    {
        Voice* v = s.voices.back();
        if (v->kind == VoiceKind::Stream)
            DestroyStreamResources(static_cast<Stream*>(v));
        else
        {
            // The source goes first because OpenAL refuses to delete a buffer still attached to
            // one. The Sample cast also fits 3D samples, which derive from Sample.
            alDeleteSources(1, &v->source);
            alDeleteBuffers(1, &static_cast<Sample*>(v)->buffer);
        }
        RetireVoice(v);
    }
    if (driver->efx)
    {
        // Emptying the slot releases its hold on the effect. The slot itself can go only now that
        // no source sends to it.
        alAuxiliaryEffectSloti(driver->effectSlot, AL_EFFECTSLOT_EFFECT, AL_EFFECTSLOT_NULL);
        alDeleteEffects(1, &driver->effect);
        alDeleteAuxiliaryEffectSlots(1, &driver->effectSlot);
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(driver->context);
    alcCloseDevice(driver->device);
    for (ProviderEntry& p : s.providers)
        p.open = false;
    if (s.driver == driver)
        s.driver = nullptr;
    delete driver;
}

// The callbacks are copied while the lock is held, because RetireVoice clears them in the voice
// and may run before they are called.
struct DueCallback
{
    Voice* voice;
    SampleCallback sample;
    Sample3DCallback sample3D;
    StreamCallback stream;
};

// One pass: notice ends, restart loops, feed streams; gives the voices whose callback is due.
std::vector<DueCallback> ServicePass()
{
    State& s = GetState();
    std::vector<DueCallback> due;
    for (Voice* v : s.voices)
    {
        if (!v->active || v->paused)
            continue;
        if (v->kind == VoiceKind::Stream)
        {
            auto* st = static_cast<Stream*>(v);
            FeedStream(st);
            ALint queued = 0;
            alGetSourcei(st->source, AL_BUFFERS_QUEUED, &queued);
            // A stream ends only when the decoder has no more data and the last queued buffer is
            // gone; a source that merely ran dry is not an end.
            if (st->decoderDone && queued == 0)
                v->active = false;
        }
        else
        {
            ALint state = 0;
            alGetSourcei(v->source, AL_SOURCE_STATE, &state);
            if (state == AL_STOPPED || state == AL_INITIAL)
                v->active = false;
        }
        // The voice is inactive from here on, so the next pass skips it and one end gives one
        // callback. The raised count keeps RetireVoice from freeing it before ServiceLoop lowers
        // the count again.
        if (!v->active && v->HasCallback())
        {
            ++v->dispatching;
            due.push_back({v, v->sampleCallback, v->sample3DCallback, v->streamCallback});
        }
    }
    return due;
}

// Mixes what the clock says a card would have played by now, into nowhere.
void MixSilent(Driver* driver)
{
    // At 22050 Hz, 5000 microseconds after the start give 110 frames due. Working from the start
    // time rather than the last pass keeps rounding from adding up.
    const std::uint64_t due = (MonotonicMicroseconds() - driver->silentStartUs) * driver->rate / 1000000u;
    if (due <= driver->framesRendered)
        return;
    // After a stall, catch up at most half a second.
    const DWORD frames = static_cast<DWORD>(std::min<std::uint64_t>(due - driver->framesRendered, driver->rate / 2));
    static thread_local std::vector<std::int16_t> sink;
    sink.resize(static_cast<std::size_t>(frames) * 2);
    MixLoopback(driver, sink.data(), frames);
    // A gap still over one second after the catch-up is dropped by moving the count to the clock.
    // At 22050 Hz a 3 s stall mixes about 11025 frames and skips the rest, while a 1.2 s stall is
    // caught up over later passes.
    if (due - driver->framesRendered > driver->rate)
        driver->framesRendered = due;
}

// The lock is held except while callbacks run and during the wait at the end of a pass.
void ServiceLoop()
{
    State& s = GetState();
    std::unique_lock<std::recursive_mutex> lock(s.lock);
    while (!s.stopService)
    {
        const std::uint64_t cpuStart = ThreadCpuMicroseconds();
        if (s.driver && s.driver->silent)
            MixSilent(s.driver);
        else if (s.driver && !s.driver->loopback)
            s.driver->framesRendered = MonotonicMicroseconds() * s.driver->rate / 1000000u;
        std::vector<DueCallback> due = ServicePass();
        lock.unlock();
        // The client's callbacks run without the layer lock: they take their own locks and call
        // back into the layer. A voice released meanwhile stays allocated until they return.
        for (const DueCallback& d : due)
        {
            if (d.sample)
                d.sample(static_cast<Sample*>(d.voice));
            else if (d.sample3D)
                d.sample3D(static_cast<Sample3D*>(d.voice));
            else if (d.stream)
                d.stream(static_cast<Stream*>(d.voice));
        }
        lock.lock();
        for (const DueCallback& d : due)
        {
            // The last callback to finish frees a voice that was retired meanwhile, here under the
            // lock so that the count and the dead flag agree.
            if (--d.voice->dispatching == 0 && d.voice->dead)
                delete d.voice;
        }
        // Counted after the callbacks have returned, so a caller of ServiceSync also waits for
        // them.
        ++s.passes;
        s.serviceCpuUs += ThreadCpuMicroseconds() - cpuStart;
        s.wake.notify_all();
        // A notify from ServiceSync or StopServiceThread cuts the wait short.
        s.wake.wait_for(lock, std::chrono::milliseconds(5));
    }
}
} // namespace

State& GetState()
{
    static State* state = new State; // lives until the process ends, past static destructors
    return *state;
}

void SetError(const char* text)
{
    std::lock_guard<std::mutex> lock(g_errorLock);
    g_error = text ? text : "";
}

std::string LastError()
{
    std::lock_guard<std::mutex> lock(g_errorLock);
    return g_error;
}

void SetRedistDirectory(const char* folder)
{
    State& s = GetState();
    std::lock_guard<std::recursive_mutex> lock(s.lock);
    s.redistDirectory = folder ? folder : "";
}

bool Startup()
{
    State& s = GetState();
    std::lock_guard<std::recursive_mutex> lock(s.lock);
    // Starts are counted, and Shutdown acts only on the last one. The provider table is filled
    // only when empty, so entries already there survive a restart.
    if (s.startups++ == 0 && s.providers.empty())
    {
        for (const ProviderSpec& spec : BuiltInProviders())
            s.providers.push_back(ProviderEntry{spec});
    }
    return true;
}

void Shutdown()
{
    State& s = GetState();
    std::unique_lock<std::recursive_mutex> lock(s.lock);
    if (s.startups == 0 || --s.startups > 0)
        return;
    if (s.driver)
    {
        // WaveOutClose joins the service thread, which cannot leave its loop without this lock.
        lock.unlock();
        WaveOutClose(s.driver);
        lock.lock();
    }
}

// Fails with null and a text in LastError, leaving the layer as it was. Of the format, only the
// rate reaches the device; the channel count is just checked.
Driver* WaveOutOpen(const GUID* device, const WaveFormat& format)
{
    State& s = GetState();
    std::unique_lock<std::recursive_mutex> lock(s.lock);
    if (s.startups == 0)
    {
        SetError("The sound system is not started");
        return nullptr;
    }
    if (s.driver)
    {
        SetError("The output device is already open");
        return nullptr;
    }
    if (format.formatTag != 1 || format.samplesPerSec == 0 || (format.channels != 1 && format.channels != 2))
    {
        SetError("Unsupported output format");
        return nullptr;
    }
    auto driver = std::make_unique<Driver>();
    driver->rate = format.samplesPerSec;
    driver->loopback = s.loopbackWanted;
    if (driver->loopback)
        driver->device = alcLoopbackOpenDeviceSOFT(nullptr);
    else
    {
        std::string name;
        if (device)
        {
            // A GUID that matches no present device leaves the name empty, which opens the default
            // device instead of failing.
            for (const DeviceInfo& info : EnumerateDevices())
                if (!info.isDefault && info.guid == *device)
                    name = info.description;
        }
        driver->device = alcOpenDevice(name.empty() ? nullptr : name.c_str());
        if (!driver->device)
        {
            driver->device = alcLoopbackOpenDeviceSOFT(nullptr);
            // Both flags are set together: loopback selects the attributes below, and silent makes
            // the service thread do the mixing.
            driver->loopback = driver->silent = driver->device != nullptr;
            driver->silentStartUs = MonotonicMicroseconds();
        }
    }
    if (!driver->device)
    {
        SetError("No sound output device could be opened");
        return nullptr;
    }
    std::vector<ALCint> attrs = {ALC_FREQUENCY, static_cast<ALCint>(driver->rate)};
    if (driver->loopback)
    {
        // A loopback device has no format of its own, so it must be told one. It has to stay
        // 16-bit stereo, because MixLoopback counts two 16-bit values per frame.
        attrs.insert(attrs.end(), {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT});
    }
    attrs.push_back(0);
    driver->context = alcCreateContext(driver->device, attrs.data());
    if (!driver->context || alcMakeContextCurrent(driver->context) != ALC_TRUE)
    {
        if (driver->context)
            alcDestroyContext(driver->context);
        alcCloseDevice(driver->device);
        SetError("The sound output device refused the output format");
        return nullptr;
    }
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    driver->efx = alcIsExtensionPresent(driver->device, "ALC_EXT_EFX") == ALC_TRUE;
    if (driver->efx)
    {
        // Clears any older error, so that the check below speaks only for these two calls.
        alGetError();
        alGenAuxiliaryEffectSlots(1, &driver->effectSlot);
        alGenEffects(1, &driver->effect);
        if (alGetError() != AL_NO_ERROR)
            driver->efx = false;
    }
    s.driver = driver.release();
    // The new thread blocks on the layer lock until this function returns, so it sees a finished
    // driver.
    StartServiceThread();
    return s.driver;
}

void WaveOutClose(Driver* driver)
{
    if (!driver)
        return;
    // Must come before the lock is taken, and the caller must not hold it either, or the join
    // would wait forever. When called from a callback on the service thread this does nothing, and
    // the thread runs on without a driver.
    StopServiceThread();
    State& s = GetState();
    std::lock_guard<std::recursive_mutex> lock(s.lock);
    // The pointer is only compared here, so closing a driver that is no longer current has no
    // effect.
    if (s.driver == driver)
        CloseDriverLocked(driver);
}

Driver* CurrentDriver()
{
    State& s = GetState();
    std::lock_guard<std::recursive_mutex> lock(s.lock);
    return s.driver;
}

std::vector<DeviceInfo> EnumerateDevices()
{
    std::vector<DeviceInfo> out;
    DeviceInfo primary;
    primary.isDefault = true;
    primary.description = "Primary Sound Driver";
    out.push_back(primary);
    for (const std::string& name : DeviceNames())
    {
        DeviceInfo info;
        info.guid = GuidFromName(name);
        info.description = name;
        info.module = "OpenAL Soft";
        out.push_back(info);
    }
    return out;
}

void SetFileCallbacks(FileOpenCallback open, FileCloseCallback close, FileSeekCallback seek, FileReadCallback read)
{
    State& s = GetState();
    std::lock_guard<std::recursive_mutex> lock(s.lock);
    s.fileOpen = open;
    s.fileClose = close;
    s.fileSeek = seek;
    s.fileRead = read;
}

void SetLoopback(bool on)
{
    State& s = GetState();
    std::lock_guard<std::recursive_mutex> lock(s.lock);
    // Read by WaveOutOpen, so a change takes effect at the next opening.
    s.loopbackWanted = on;
}

bool RenderLoopback(Driver* driver, std::int16_t* frames, DWORD frameCount)
{
    State& s = GetState();
    std::lock_guard<std::recursive_mutex> lock(s.lock);
    // A silent driver is refused because the service thread already mixes it, and a second reader
    // would take frames from its timeline.
    if (!driver || driver != s.driver || !driver->loopback || driver->silent || !frames)
        return false;
    return MixLoopback(driver, frames, frameCount);
}

bool MixLoopback(Driver* driver, std::int16_t* frames, DWORD frameCount)
{
    State& s = GetState();
    // Small steps keep the stream queues fed as a real device's period would.
    constexpr DWORD kStep = 512;
    constexpr DWORD kBlock = Driver::kRenderBlock;
    static_assert(kStep % kBlock == 0);
    // Frames left from the last call go out first. With 3 waiting and 1 asked for, one is
    // delivered and two move to the front; the loop below runs only once the carry is empty, so
    // its tail can overwrite it.
    DWORD done = std::min(driver->carryFrames, frameCount);
    std::copy_n(driver->carry, done * 2, frames);
    std::copy(driver->carry + done * 2, driver->carry + driver->carryFrames * 2, driver->carry);
    driver->carryFrames -= done;
    while (done < frameCount)
    {
        const DWORD wanted = std::min(kStep, frameCount - done);
        // Rounds up to whole blocks: 110 wanted frames give n = 112 and direct = 108. The tail
        // renders 4 more, delivers 2 and carries 2. Since kStep is a multiple of the block, only
        // the last step can have a tail.
        const DWORD n = (wanted + kBlock - 1) / kBlock * kBlock;
        for (Voice* v : s.voices)
            if (v->kind == VoiceKind::Stream && v->active && !v->paused)
                FeedStream(static_cast<Stream*>(v));
        std::int16_t* out = frames + static_cast<std::size_t>(done) * 2;
        const DWORD direct = wanted / kBlock * kBlock;
        if (direct > 0)
            alcRenderSamplesSOFT(driver->device, out, static_cast<ALCsizei>(direct));
        if (direct < n)
        {
            // The tail: one more block, the part not wanted kept for the next call.
            std::int16_t block[kBlock * 2];
            alcRenderSamplesSOFT(driver->device, block, static_cast<ALCsizei>(kBlock));
            const DWORD take = wanted - direct;
            std::copy_n(block, take * 2, out + static_cast<std::size_t>(direct) * 2);
            std::copy(block + take * 2, block + kBlock * 2, driver->carry);
            driver->carryFrames = kBlock - take;
        }
        // Carried frames are counted now, when rendered, and not again when a later call hands
        // them out.
        driver->framesRendered += n;
        done += wanted;
    }
    return true;
}

void ServiceSync()
{
    State& s = GetState();
    std::unique_lock<std::recursive_mutex> lock(s.lock);
    if (!s.service.joinable())
        return;
    // One pass may be half done at this moment, so the first count can belong to it. The second
    // proves that a whole pass began after this call. It must not be called from a callback, as
    // the thread would wait for itself.
    const std::uint64_t target = s.passes + 2;
    s.wake.notify_all();
    s.wake.wait(lock, [&] { return s.passes >= target || !s.service.joinable(); });
}

std::uint64_t ServiceCpuMicroseconds()
{
    State& s = GetState();
    std::lock_guard<std::recursive_mutex> lock(s.lock);
    return s.serviceCpuUs;
}

// Any OpenAL source and buffers must be deleted beforehand, since only the object is dealt with
// here. The pointer may be invalid once this returns.
void RetireVoice(Voice* voice)
{
    State& s = GetState();
    s.voices.erase(std::remove(s.voices.begin(), s.voices.end(), voice), s.voices.end());
    voice->sampleCallback = nullptr;
    voice->sample3DCallback = nullptr;
    voice->streamCallback = nullptr;
    voice->user[0] = voice->user[1] = 0;
    voice->active = false;
    if (voice->dispatching > 0)
        voice->dead = true;
    else
        delete voice;
}

void StartServiceThread()
{
    State& s = GetState();
    if (s.service.joinable())
        return;
    s.stopService = false;
    s.service = std::thread(ServiceLoop);
}

void StopServiceThread()
{
    State& s = GetState();
    std::thread worker;
    {
        std::lock_guard<std::recursive_mutex> lock(s.lock);
        // A thread cannot join itself, so a call from a callback leaves it running, and
        // StartServiceThread later finds and keeps it.
        if (!s.service.joinable() || s.service.get_id() == std::this_thread::get_id())
            return;
        s.stopService = true;
        s.wake.notify_all();
        // Moving the thread out under the lock makes the shared one not joinable, so a second
        // caller returns early instead of joining twice.
        worker = std::move(s.service);
    }
    worker.join();
    std::lock_guard<std::recursive_mutex> lock(s.lock);
    // Wakes waiters in ServiceSync, whose condition also accepts that the thread is gone.
    s.wake.notify_all();
}
} // namespace plat::audio
