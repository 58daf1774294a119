// Sound library handles for the sounds: samples play from the file manager's block (WAVE) or
// from a WAVE image decoded once per load (MP3); streams open their file by name.
#include "SoundState.h"
#include "Tonwart.h"

#include <IMFile.h>

namespace pa = plat::audio;

namespace
{
// The playable image of an open file; *toFree is the decoded image to free with the handle.
bool PrepareData(IMFile* file, const void** data, DWORD* size, void** toFree)
{
    *toFree = nullptr;
    const char* base = nullptr;
    DWORD length = 0;
    // The base is checked for null as well, since the type test below reads from it.
    if (file->GetBaseMemPointer(&base) != S_OK || file->GetLength(&length) != S_OK || !base)
    {
        SetError("%s", "Error accessing compoundfile");
        return false;
    }
    // The type is judged by the file's content, not by its name.
    switch (pa::FileType(base, length))
    {
    case pa::FILETYPE_WAVE:
        *data = base;
        *size = length;
        // The data points straight into the file's own block and nothing is copied, so the file
        // must stay open as long as the handle uses it.
        return true;
    case pa::FILETYPE_MP3:
    {
        void* image = nullptr;
        DWORD imageSize = 0;
        if (!pa::DecompressMp3(base, length, &image, &imageSize))
            return false;
        *data = image;
        *size = imageSize;
        *toFree = image;
        // The decoded image now belongs to the caller, which must free it after the handle is done
        // with it.
        return true;
    }
    default:
        SetError("%s", "Unknown file type.");
        return false;
    }
}
} // namespace

_SAMPLE* Get2DHandle(IMFile* file, const char* name, bool detail)
{
    tonwart::CSoundState& s = tonwart::State();
    if (!file || !s.driver)
    {
        SetError("%s", "Invalid Arg.");
        return nullptr;
    }
    _SAMPLE* sample = pa::AllocateSample(s.driver);
    if (!sample)
        return nullptr;
    pa::InitSample(sample);
    const void* data = nullptr;
    DWORD size = 0;
    void* toFree = nullptr;
    // If decoding worked but the library refuses the image, toFree is set and is freed below; for
    // a WAVE it is still null.
    if (!PrepareData(file, &data, &size, &toFree) || !pa::SetSampleFile(sample, data, size))
    {
        pa::MemFree(toFree);
        pa::ReleaseSample(sample);
        return nullptr;
    }
    // Slot 1 keeps the image for Release2DHandle. Slot 0 is taken by the end handler, which stores
    // the sound's pointer there.
    pa::SetSampleUserData(sample, 1, reinterpret_cast<std::uintptr_t>(toFree));
    return sample;
}

void Release2DHandle(_SAMPLE* sample)
{
    if (!sample)
        return;
    // Read before the release, after which the sample can no longer be asked.
    void* toFree = reinterpret_cast<void*>(pa::SampleUserData(sample, 1));
    pa::SetSampleUserData(sample, 1, 0);
    // The sample goes first because it may still be playing from the image.
    pa::ReleaseSample(sample);
    pa::MemFree(toFree);
}

h3DPOBJECT* Get3DHandle(IMFile* file, const char* name, bool detail)
{
    tonwart::CSoundState& s = tonwart::State();
    // One provider is enough; the order below skips the missing one.
    if (!s.primary && !s.fallback)
    {
        SetError("%s", "No Provider.");
        return nullptr;
    }
    if (!file)
    {
        SetError("%s", "Invalid Arg.");
        return nullptr;
    }
    // Detail sounds (steps, voices, items) take the fallback provider first, so that the
    // primary keeps its samples for the rest.
    const pa::Provider first = detail ? s.fallback : s.primary;
    const pa::Provider second = detail ? s.primary : s.fallback;
    // A detail sound whose fallback provider has no free sample gets one from the primary; with no
    // fallback at all, first is null and the primary is asked directly.
    h3DPOBJECT* sample = first ? pa::Allocate3DSample(first) : nullptr;
    if (!sample && second)
        sample = pa::Allocate3DSample(second);
    if (!sample)
        return nullptr;
    const void* data = nullptr;
    DWORD size = 0;
    void* toFree = nullptr;
    if (!PrepareData(file, &data, &size, &toFree) || !pa::Set3DSampleFile(sample, data, size))
    {
        pa::MemFree(toFree);
        pa::Release3DSample(sample);
        return nullptr;
    }
    // As with 2D samples, slot 1 holds the decoded image and slot 0 is left to the end handler.
    pa::Set3DUserData(sample, 1, reinterpret_cast<std::uintptr_t>(toFree));
    return sample;
}

void Release3DHandle(h3DPOBJECT* sample)
{
    if (!sample)
        return;
    void* toFree = reinterpret_cast<void*>(pa::Get3DUserData(sample, 1));
    pa::Set3DUserData(sample, 1, 0);
    // Same order as for 2D: the sample is released before the memory it plays from.
    pa::Release3DSample(sample);
    pa::MemFree(toFree);
}

_STREAM* GetStreamHandle(IMFile* file, const char* name, bool detail)
{
    tonwart::CSoundState& s = tonwart::State();
    if (!s.driver || !name)
    {
        SetError("%s", "Invalid Arg.");
        return nullptr;
    }
    // The library opens the file itself by name, so neither the file's memory block nor a decoded
    // image is involved and there is nothing extra to free later.
    return pa::OpenStream(s.driver, name, 0);
}

void ReleaseStreamHandle(_STREAM* stream)
{
    if (stream)
        pa::CloseStream(stream);
}
