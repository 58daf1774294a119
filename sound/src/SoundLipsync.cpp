// Lip-sync envelopes read from the 'lenv' chunk of speech files.
#include "CLipsync.h"
#include "CWaveFile.h"
#include "SoundState.h"
#include "Tonwart.h"

#include <IAktenhof.h>
#include <IMFile.h>

#include <new>

namespace
{
// Null stands for the shared default envelope, so duration and value can be asked even when no
// data was loaded.
CLipsync& Envelope(void* envelope)
{
    return envelope ? *static_cast<CLipsync*>(envelope) : CLipsync::Default();
}

// The envelope of the file's 'lenv' chunk; null, with the reason as the library's error text.
CLipsync* ReadEnvelope(IMFile* file)
{
    const char* base = nullptr;
    DWORD length = 0;
    if (file->GetBaseMemPointer(&base) != S_OK || file->GetLength(&length) != S_OK || !base)
    {
        SetError("%s", "Failed to get base/length of file.");
        return nullptr;
    }
    const char* data = nullptr;
    DWORD size = 0;
    // A chunk that claims more bytes than the file holds is refused like a missing one.
    if (!tonwart::CWaveFile(base, length).FindChunk("lenv", &data, &size) || size > 0x7FFFFFFFu)
    {
        SetError("%s", "Missing or damaged 'lenv' chunk in file.");
        return nullptr;
    }
    auto* envelope = new (std::nothrow) CCopyLipsync;
    if (!envelope)
    {
        SetError("%s", "Out of memory");
        return nullptr;
    }
    // The size was held to 0x7FFFFFFF above, so the cast keeps its value; 0x80000000 would turn
    // negative.
    if (envelope->SetData(data, static_cast<int>(size)) < 0)
    {
        delete envelope;
        SetError("%s", "Invalid 'lenv' chunk in file.");
        return nullptr;
    }
    return envelope;
}
} // namespace

// Hands the caller an envelope to free with LipSyncRelease. On failure the caller's variable keeps
// what it held.
bool LipSyncGetData(tagFilename* file, void*& envelope)
{
    if (!SoundManagerAvailable())
        return false;
    IAktenhof* fm = tonwart::State().fileManager;
    const char* name = file ? file->name : nullptr;
    IMFile* mfile = nullptr;
    CLipsync* made = nullptr;
    if (!fm || !name)
        SetError("%s", "Invalid Argument.");
    else if (fm->Open(name, 0, 0, &mfile) != S_OK || !mfile)
        SetError("Unable to open file %s.", GetFilenameFromPath(name));
    else
    {
        made = ReadEnvelope(mfile);
        // Closed whether or not an envelope was made, so the envelope must not depend on the
        // file's memory from here on.
        mfile->Close();
    }
    if (!made)
    {
        tonwart::ReportError(2, "LipSync", "LipSyncGetData");
        return false;
    }
    // An envelope already in the variable is not released here; the caller has to do that first.
    envelope = made;
    return true;
}

DWORD LipSyncGetEnvelopeDuration(void* envelope)
{
    return Envelope(envelope).GetDuration();
}

float LipSyncGetEnvelopeValue(void* envelope, DWORD ms)
{
    return Envelope(envelope).GetValue(ms);
}

void LipSyncRelease(void*& envelope)
{
    // The pointer went into the void* as a CLipsync*, so it must come back as that type. Null is
    // fine, and the default envelope is never handed out, so it cannot end up here.
    delete static_cast<CLipsync*>(envelope);
    envelope = nullptr;
}
