// The flat sound functions: loading, playing and changing one sound, the category functions and
// the walks over all sounds.
#include "CSound2D.h"
#include "CSound3D.h"
#include "CSoundStream.h"
#include "SoundLists.h"
#include "SoundState.h"
#include "Tonwart.h"

#include <Handle.h>
#include <IAktenhof.h>
#include <IMFile.h>
#include <IRTS.h>
#include <ISCO_Camera.h>

#include <cstdio>
#include <mutex>

namespace
{
// The fixed reason for null handles; they are reported with this text instead of the sound
// library's last error.
constexpr char kInvalidArg[] = "Invalid Arg";

// A null handle: the "Invalid Arg" report and false.
bool Invalid(const char* caller, const char* label, int level = 2)
{
    tonwart::Report(level, caller, label, kInvalidArg);
    return false;
}

// What a sound's operation answered: a failure is reported as the call's error.
bool Reported(bool ok, const char* caller, const char* label)
{
    // Passes the result through, so a caller can report and return in one statement.
    if (!ok)
        tonwart::ReportError(2, caller, label);
    return ok;
}

// The caller owns the returned file: it must close it or hand it to a sound. Each failure sets the
// error text, which SoundLoad reports later.
IMFile* OpenFile(const char* name)
{
    IAktenhof* fm = tonwart::State().fileManager;
    if (!fm || !name)
    {
        SetError("%s", "Invalid Argument.");
        return nullptr;
    }
    IMFile* file = nullptr;
    // A successful answer without a file counts as a failure too, so a non-null result is all the
    // caller has to check.
    if (fm->Open(name, 0, 0, &file) != S_OK || !file)
    {
        SetError("Unable to open file %s.", GetFilenameFromPath(name));
        return nullptr;
    }
    return file;
}

// Opens the file and builds a loaded, listed sound, or returns null with nothing left open. Until
// the sound object exists, each failure path must close the file itself; afterwards the object
// owns it. A stream is opened before its object is built, while 2D and 3D sounds get their handle
// from Restore.
CSound* CreateSound(const char* name, int type, bool detail, int channel)
{
    if (type < 0 || type > 2)
    {
        SetError("Unknown sound type %d", type);
        return nullptr;
    }
    IMFile* file = OpenFile(name);
    if (!file)
        return nullptr;
    CSound* sound = nullptr;
    if (type == SOUNDTYPE_STREAM)
    {
        _STREAM* stream = GetStreamHandle(file, name, detail);
        if (!stream)
        {
            file->Close();
            return nullptr;
        }
        sound = new (std::nothrow) CSoundStream(file, name, detail, channel, stream);
        // No object took over the stream, so it is closed here; the file is closed in the shared
        // failure branch below.
        if (!sound)
            ReleaseStreamHandle(stream);
    }
    else if (type == SOUNDTYPE_3D)
        sound = new (std::nothrow) CSound3D(file, name, detail, channel);
    else
        sound = new (std::nothrow) CSound2D(file, name, detail, channel);
    if (!sound)
    {
        SetError("%s", "Failed to create sound object.");
        file->Close();
        return nullptr;
    }
    // A stream sound was given its open stream in the constructor, so only the sample kinds still
    // have to load.
    if (type != SOUNDTYPE_STREAM && !sound->Restore())
    {
        delete sound; // gives the file back
        return nullptr;
    }
    // Listed only after loading has succeeded, so the walks over all sounds do not meet one that
    // is about to be thrown away.
    sound->AddToList();
    return sound;
}

// The listener a positioned play hands to a sound that has none yet: the camera's model-view
// transform, which the camera gives every frame through SetSoundListenerPosition.
// The listener for a sound placed now: the model-view transform of the runtime's current camera.
// Without a camera that answers ISCO_Camera the listener the camera handed over last serves.
const CRETransform* CameraListener()
{
    // Static so that the returned pointer outlives the call; the next call overwrites the
    // transform.
    static CRETransform s_cameraListener;
    IRTS* rts = tonwart::State().rts;
    const Handle* camera = rts ? rts->GetCamera() : nullptr;
    void* part = nullptr;
    // Each step guards the next: no runtime, no camera, a null camera handle or a missing
    // interface all end at the stored listener.
    if (!camera || camera->IsNull() || !rts->QueryInterface(*camera, ID_ISCO_Camera, &part) || !part)
        return &tonwart::State().listener;
    auto* cameraInterface = static_cast<ISCO_Camera*>(part);
    // Copied out before the interface is released, so the result does not point into the camera.
    s_cameraListener = cameraInterface->GetRECamera().modelView;
    cameraInterface->ReleaseInterface();
    return &s_cameraListener;
}

// The shared path of the category loaders: it turns the system number into a mixer channel and
// loads a detail sound that does not loop. Note that start is the opposite of SoundLoad's
// dontStart.
bool CategoryLoad(const char* caller, tagFilename* file, int type, bool start, int system, CSoundHandle** inOut,
                  float minDistance, float maxDistance)
{
    if (!SoundLoad(caller, file, type, true, !start, false, inOut, MixerGetSystemChannel(system)))
        return false;
    // Only 3D sounds have distances. The result is not passed on, so the load still counts as done
    // if setting them fails.
    if (type == SOUNDTYPE_3D)
        SoundSetMinMaxDistance(caller, *inOut, minDistance, maxDistance);
    return true;
}
} // namespace

// Replaces the sound in *inOut. The old one is released first, even if the new load then fails,
// and in that case *inOut stays null because SoundRelease clears it.
bool SoundLoad(const char* caller, tagFilename* file, int type, bool detail, bool dontStart, bool loop,
               CSoundHandle** inOut, int channel)
{
    if (inOut && *inOut)
        SoundRelease(caller, *inOut);
    const char* name = file ? file->name : nullptr;
    char label[300];
    // Long names are cut to fit the label; the file is opened with the full name.
    std::snprintf(label, sizeof(label), "SoundLoad: '%s'", name ? name : "");
    if (!inOut)
    {
        SetError("%s", "Invalid Argument.");
        tonwart::ReportError(2, caller, label);
        return false;
    }
    CSound* sound = CreateSound(name, type, detail, channel);
    if (!sound)
    {
        tonwart::ReportError(2, caller, label);
        return false;
    }
    // Set before Start so that playback begins with the right loop mode.
    sound->SetLoop(loop);
    // The answer of Start is not checked: a sound that loaded is handed out even if it did not
    // begin to play.
    if (!dontStart)
        sound->Start();
    *inOut = sound;
    return true;
}

// The category loaders differ only in sound type, in whether playback starts at once, and in the
// system number that picks the mixer channel. Steps load silently and wait for StepSoundPlay.
bool StepSoundLoad(tagFilename* file, CSoundHandle** inOut, float minDistance, float maxDistance)
{
    return CategoryLoad("StepSoundLoad", file, SOUNDTYPE_3D, false, 1, inOut, minDistance, maxDistance);
}

bool NPCStepSoundLoad(tagFilename* file, CSoundHandle** inOut, float minDistance, float maxDistance)
{
    return CategoryLoad("NPCStepSoundLoad", file, SOUNDTYPE_3D, false, 4, inOut, minDistance, maxDistance);
}

bool ItemSoundLoad(tagFilename* file, CSoundHandle** inOut, float minDistance, float maxDistance)
{
    return CategoryLoad("ItemSoundLoad", file, SOUNDTYPE_3D, false, 2, inOut, minDistance, maxDistance);
}

bool NPCSoundLoad(tagFilename* file, CSoundHandle** inOut, float minDistance, float maxDistance)
{
    return CategoryLoad("NPCSoundLoad", file, SOUNDTYPE_3D, false, 3, inOut, minDistance, maxDistance);
}

// Unlike the other 3D categories, speech starts as soon as it is loaded.
bool DialogSoundLoad(tagFilename* file, CSoundHandle** inOut, float minDistance, float maxDistance)
{
    return CategoryLoad("DialogSoundLoad", file, SOUNDTYPE_3D, true, 0, inOut, minDistance, maxDistance);
}

// Interface sounds are 2D, so the two zero distances are never applied.
bool GuiSoundLoad(tagFilename* file, CSoundHandle** inOut)
{
    return CategoryLoad("GuiSoundLoad", file, SOUNDTYPE_2D, true, 5, inOut, 0, 0);
}

// Playing a sound that already plays is a success and does not restart it.
bool SoundPlay(const char* caller, CSoundHandle* sound)
{
    if (!sound)
        return Invalid(caller, "SoundPlay");
    if (sound->GetStatus() & SOUNDSTATUS_PLAYING)
        return true;
    return Reported(sound->Start(), caller, "SoundPlay");
}

// The pan is set before playback starts, and it also takes effect on a sound that is already
// playing, where the call below returns early.
bool SoundPlay(const char* caller, CSoundHandle* sound, float pan)
{
    if (!sound)
        return Invalid(caller, "SoundPlay");
    sound->SetPan(pan);
    return SoundPlay(caller, sound);
}

bool SoundPlay(const char* caller, CSoundHandle* sound, const _CCoordSystem<float>* pos)
{
    if (!sound)
        return Invalid(caller, "SoundPlay");
    // Placed before it starts, so it is heard from the right spot at once. Without a position the
    // sound plays wherever it was last placed.
    if (pos)
        sound->SetPosition(pos, CameraListener());
    return SoundPlay(caller, sound);
}

bool SoundStop(const char* caller, CSoundHandle* sound)
{
    // A null handle is reported at level 1 here; the other functions use the default level 2.
    if (!sound)
        return Invalid(caller, "SoundStop", 1);
    // A sound that is not playing is left as it is, so its stopped bit is not set and
    // ResumeAllSounds will not start it.
    if (!(sound->GetStatus() & SOUNDSTATUS_PLAYING))
        return true;
    return Reported(sound->Stop(), caller, "SoundStop");
}

// Takes the pointer by reference and clears it, so the caller's variable cannot be used after the
// delete. Null is accepted and counts as success.
bool SoundRelease(const char*, CSoundHandle*& sound)
{
    if (sound)
        tonwart::DeleteSound(sound);
    sound = nullptr;
    return true;
}

bool SoundAutoRelease(const char*, CSoundHandle*& sound)
{
    if (!sound)
        return true;
    // The end callbacks delete sounds under this same lock, so none of them can remove the sound
    // while AutoRelease runs. The caller's pointer is not cleared here, unlike in SoundRelease.
    std::lock_guard<plat::CriticalSection> lock(tonwart::SoundListLock());
    sound->AutoRelease();
    return true;
}

bool SoundSetVolume(const char* caller, CSoundHandle* sound, float volume)
{
    if (!sound)
        return Invalid(caller, "SoundSetVolume");
    return Reported(sound->SetVolume(volume), caller, "SoundSetVolume");
}

bool SoundSetPosition(const char* caller, CSoundHandle* sound, const _CCoordSystem<float>* pos)
{
    if (!sound)
        return Invalid(caller, "SoundSetPosition");
    // A null position is reported as a failure without reaching the sound.
    return Reported(pos && sound->SetPosition(pos, CameraListener()), caller, "SoundSetPosition (3D)");
}

bool SoundSetPosition(const char* caller, CSoundHandle* sound, float pan)
{
    if (!sound)
        return Invalid(caller, "SoundSetPosition");
    // Keeps the pan within -1 to 1: 1.5 becomes 1, -3 becomes -1 and 0.25 stays.
    const float p = pan < -1.0f ? -1.0f : pan > 1.0f ? 1.0f : pan;
    return Reported(sound->SetPan(p), caller, "SoundSetPosition (2D)");
}

// False means either that the sound is not near or that the handle was null; only the second is
// reported.
bool SoundIsNearCamera(const char* caller, CSoundHandle* sound)
{
    if (!sound)
        return Invalid(caller, "SoundIsNearCamera");
    return sound->IsNear();
}

bool SoundSetMinMaxDistance(const char* caller, CSoundHandle* sound, float minDistance, float maxDistance)
{
    if (!sound)
        return Invalid(caller, "SoundSetMinMaxDistance");
    return Reported(sound->SetMinMaxDistance(minDistance, maxDistance), caller, "SoundSetMinMaxDistance");
}

bool SoundSetLoopMode(const char* caller, CSoundHandle* sound, bool loop)
{
    if (!sound)
        return Invalid(caller, "SoundSetLoopMode");
    return sound->SetLoop(loop);
}

bool SoundSetChannel(const char* caller, CSoundHandle* sound, int channel)
{
    if (!sound)
        return Invalid(caller, "SoundSetChannel");
    sound->SetChannel(channel);
    return true;
}

int SoundGetChannel(const char* caller, CSoundHandle* sound)
{
    if (!sound)
    {
        // The false from Invalid is dropped because this function answers with a number; a null
        // handle gives 0.
        Invalid(caller, "SoundGetChannel");
        return 0;
    }
    return sound->GetChannel();
}

bool SoundDuration(const char* caller, CSoundHandle* sound, DWORD* ms)
{
    if (!sound)
        return Invalid(caller, "SoundDuration");
    return Reported(sound->GetDuration(ms), caller, "SoundDuration");
}

bool SoundIsPlaying(const char* caller, CSoundHandle* sound)
{
    if (!sound)
        return Invalid(caller, "SoundIsPlaying");
    return (sound->GetStatus() & SOUNDSTATUS_PLAYING) != 0;
}

// Tests for null only and tells nothing about what a non-null pointer refers to.
bool SoundVerify(const char* caller, CSoundHandle* sound)
{
    if (!sound)
        return Invalid(caller, "SoundVerify");
    return true;
}

// The category wrappers below add nothing but their own name, which appears as the caller in error
// reports.
bool StepSoundPlay(CSoundHandle* s, const _CCoordSystem<float>* pos)
{
    return SoundPlay("StepSoundPlay", s, pos);
}
bool NPCStepSoundPlay(CSoundHandle* s, const _CCoordSystem<float>* pos)
{
    return SoundPlay("NPCStepSoundPlay", s, pos);
}
bool ItemSoundPlay(CSoundHandle* s, const _CCoordSystem<float>* pos)
{
    return SoundPlay("ItemSoundPlay", s, pos);
}
bool NPCSoundPlay(CSoundHandle* s, const _CCoordSystem<float>* pos)
{
    return SoundPlay("NPCSoundPlay", s, pos);
}
bool DialogSoundPlay(CSoundHandle* s, const _CCoordSystem<float>* pos)
{
    return SoundPlay("DialogSoundPlay", s, pos);
}
// Interface sounds are placed by pan, where the other categories take a position in the world.
bool GuiSoundPlay(CSoundHandle* s, float pan)
{
    return SoundPlay("GuiSoundPlay", s, pan);
}
bool StepSoundStop(CSoundHandle* s)
{
    return SoundStop("StepSoundStop", s);
}
bool NPCStepSoundStop(CSoundHandle* s)
{
    return SoundStop("NPCStepSoundStop", s);
}
bool ItemSoundStop(CSoundHandle* s)
{
    return SoundStop("ItemSoundStop", s);
}
bool NPCSoundStop(CSoundHandle* s)
{
    return SoundStop("NPCSoundStop", s);
}
bool DialogSoundStop(CSoundHandle* s)
{
    return SoundStop("DialogSoundStop", s);
}
bool GuiSoundStop(CSoundHandle* s)
{
    return SoundStop("GuiSoundStop", s);
}
bool StepSoundDuration(CSoundHandle* s, DWORD* ms)
{
    return SoundDuration("StepSoundDuration", s, ms);
}
bool NPCStepSoundDuration(CSoundHandle* s, DWORD* ms)
{
    return SoundDuration("NPCStepSoundDuration", s, ms);
}
bool ItemSoundDuration(CSoundHandle* s, DWORD* ms)
{
    return SoundDuration("ItemSoundDuration", s, ms);
}
bool NPCSoundDuration(CSoundHandle* s, DWORD* ms)
{
    return SoundDuration("NPCSoundDuration", s, ms);
}
bool DialogSoundDuration(CSoundHandle* s, DWORD* ms)
{
    return SoundDuration("DialogSoundDuration", s, ms);
}
bool GuiSoundDuration(CSoundHandle* s, DWORD* ms)
{
    return SoundDuration("GuiSoundDuration", s, ms);
}
bool StepSoundIsPlaying(CSoundHandle* s)
{
    return SoundIsPlaying("StepSoundIsPlaying", s);
}
bool NPCStepSoundIsPlaying(CSoundHandle* s)
{
    return SoundIsPlaying("NPCStepSoundIsPlaying", s);
}
bool ItemSoundIsPlaying(CSoundHandle* s)
{
    return SoundIsPlaying("ItemSoundIsPlaying", s);
}
bool NPCSoundIsPlaying(CSoundHandle* s)
{
    return SoundIsPlaying("NPCSoundIsPlaying", s);
}
bool DialogSoundIsPlaying(CSoundHandle* s)
{
    return SoundIsPlaying("DialogSoundIsPlaying", s);
}
bool GuiSoundIsPlaying(CSoundHandle* s)
{
    return SoundIsPlaying("GuiSoundIsPlaying", s);
}
// The reference is passed on, so SoundRelease clears the variable of the wrapper's caller.
void StepSoundRelease(CSoundHandle*& s)
{
    SoundRelease("StepSoundRelease", s);
}
void NPCStepSoundRelease(CSoundHandle*& s)
{
    SoundRelease("NPCStepSoundRelease", s);
}
void ItemSoundRelease(CSoundHandle*& s)
{
    SoundRelease("ItemSoundRelease", s);
}
void NPCSoundRelease(CSoundHandle*& s)
{
    SoundRelease("NPCSoundRelease", s);
}
void DialogSoundRelease(CSoundHandle*& s)
{
    SoundRelease("DialogSoundRelease", s);
}
void GuiSoundRelease(CSoundHandle*& s)
{
    SoundRelease("GuiSoundRelease", s);
}
void DialogSoundAutoRelease(CSoundHandle*& s)
{
    SoundAutoRelease("DialogSoundAutoRelease", s);
}

// Each callback answers true whatever Stop returned, so a sound without a handle does not count as
// a failure of the walk.
void StopAllSound()
{
    tonwart::ForEachSound(
        [](CSound* s)
        {
            s->Stop();
            return true;
        });
}

// For a stream this closes the handle but keeps loop, volume and pan for RestoreAllSounds.
bool SuspendAllSounds()
{
    return tonwart::ForEachSound([](CSound* s) { return s->Suspend(); });
}

// Restored streams are loaded but silent, since suspending cleared their playing and stopped bits.
bool RestoreAllSounds()
{
    return tonwart::ForEachSound([](CSound* s) { return s->Restore(); });
}

bool ResumeAllSounds()
{
    // Sounds without the stopped bit are skipped and count as success. The bit does not tell who
    // stopped a sound, so one stopped singly through SoundStop is resumed as well.
    return tonwart::ForEachSound([](CSound* s) { return !(s->GetStatus() & SOUNDSTATUS_STOPPED) || s->Resume(); });
}

// The callback deletes the very sound the walk stands on, so ForEachSound has to cope with entries
// vanishing during the walk.
void ReleaseAllSounds()
{
    tonwart::ForEachSound(
        [](CSound* s)
        {
            tonwart::DeleteSound(s);
            return true;
        });
}
