// The one state of the sound manager client: what is open, the providers, the mixer, the
// listener and the runtime pointer for reports.
#pragma once

#include "CRegistry.h"

#include <plat/Audio.h>
#include <plat/Sync.h>
#include <plat/WinTypes.h>

#include <RETransform.h>

#include <string>

class IRTS;
class IAktenhof;

namespace tonwart
{
constexpr int kMixerChannels = 9;
constexpr int kSystemChannels = 6;

struct CSoundState
{
    bool managerOpen = false;
    bool libraryOpen = false;
    plat::audio::Driver* driver = nullptr;
    plat::audio::Provider primary = 0;
    plat::audio::Provider fallback = 0;
    std::string primaryName;
    std::string fallbackName;
    GUID* deviceGuid = nullptr;
    IAktenhof* fileManager = nullptr;
    CRegistry* registry = nullptr;
    IRTS* rts = nullptr;

    float volumes[kMixerChannels] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    int systemChannels[kSystemChannels] = {0, 0, 0, 0, 0, 0};
    float fxLevel = 1.0f;

    int roomType = -1;
    DWORD roomTypeMask = 0xFFFFFFFFu;
    CRETransform listener;
};

CSoundState& State();

// The sound list lock: guards the three lists; the end-of-sample handlers take it too.
plat::CriticalSection& SoundListLock();

// IRTS::Message(level, "SoundManager", "%s[%s]: %s", caller, label, reason); nowhere before
// SetIRTS delivered the runtime.
void Report(int level, const char* caller, const char* label, const char* reason);
// The same with the sound library's current error text as the reason.
void ReportError(int level, const char* caller, const char* label);
} // namespace tonwart
