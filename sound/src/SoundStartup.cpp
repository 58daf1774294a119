// Binding, start-up and shut-down of the client: settings, sound cards, 3D providers and the
// file callbacks through which the sound library reads the game's data.
#include "SoundLists.h"
#include "SoundState.h"
#include "Tonwart.h"

#include <IAktenhof.h>
#include <IMFile.h>
#include <IRTS.h>

#include <plat/Module.h>

#include <cstring>
#include <map>
#include <string>

namespace pa = plat::audio;

namespace
{
const char kSettingsKey[] = "Software\\Grauwolk\\Tonwart";

// Stands for the default device, which the enumeration reports without a GUID.
constexpr GUID kDefaultDeviceMarker = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// One output device. The strings own the text that GetSoundcardInfo points to, so its pointers
// last as long as the map entry.
struct CSoundcard
{
    std::string description;
    std::string module;
    GUID guid;
};

// One 3D provider as enumerated. samples stays 0 when the provider did not open, and
// HaveWithSamples then counts it as absent.
struct CProviderInfo
{
    std::string name;
    pa::Provider handle;
    int samples;
};

// The client's state lives on the heap, so that it is there whatever the order in which the
// statics of the process are made and undone; the unload guard closes the library and then gives
// it back.
tonwart::CSoundState*& StateSlot()
{
    static tonwart::CSoundState* state = new tonwart::CSoundState;
    return state;
}

std::map<std::string, CSoundcard>*& SoundcardsSlot()
{
    // Null until Soundcards() is first asked, so the devices are not enumerated before someone
    // needs them.
    static std::map<std::string, CSoundcard>* cards = nullptr;
    return cards;
}

std::map<std::string, CProviderInfo>*& ProvidersSlot()
{
    static std::map<std::string, CProviderInfo>* providers = new std::map<std::string, CProviderInfo>;
    return providers;
}

std::map<std::string, CSoundcard>& Soundcards()
{
    // Filled once per process.
    std::map<std::string, CSoundcard>*& cards = SoundcardsSlot();
    // The map is not built again while it exists: GetSoundcardGUID gives out pointers into it, and
    // the state keeps one of them as deviceGuid. The key is the description, so of two devices
    // with the same description the later one stays.
    if (!cards)
    {
        cards = new std::map<std::string, CSoundcard>;
        for (const pa::DeviceInfo& d : pa::EnumerateDevices())
            (*cards)[d.description] = CSoundcard{d.description, d.module, d.isDefault ? kDefaultDeviceMarker : d.guid};
    }
    return *cards;
}

std::map<std::string, CProviderInfo>& Providers()
{
    std::map<std::string, CProviderInfo>*& providers = ProvidersSlot();
    if (!providers)
        providers = new std::map<std::string, CProviderInfo>;
    return *providers;
}

// The one object that both Query and GetSoundManager give out.
TSoundManagerDll g_Dll;

bool EnumerateProviders()
{
    // Clearing destroys the strings whose addresses GetProviderInfo gave out, so names obtained
    // earlier end here.
    Providers().clear();
    std::uintptr_t next = 0;
    pa::Provider handle = 0;
    const char* name = nullptr;
    while (pa::EnumerateProviders(&next, &handle, &name))
    {
        CProviderInfo info{name ? name : "", handle, 0};
        // Opened just long enough to ask for the sample count. A provider that does not open stays
        // in the map with 0 samples.
        if (pa::OpenProvider(handle) == 0)
        {
            pa::ProviderAttribute(handle, "Maximum supported samples", &info.samples);
            pa::CloseProvider(handle);
        }
        Providers()[info.name] = info;
    }
    return true;
}

bool HaveWithSamples(const char* name)
{
    auto it = Providers().find(name);
    return it != Providers().end() && it->second.samples > 0;
}

// Fills an empty slot if the named provider is known and opens; otherwise slot and name stay as
// they are. Calls can therefore be written one after the other in order of preference, and the
// first provider that opens wins.
void OpenIntoSlot(const char* name, pa::Provider& slot, std::string& slotName)
{
    if (slot)
        return;
    auto it = Providers().find(name);
    if (it == Providers().end())
        return;
    if (pa::OpenProvider(it->second.handle) == 0)
    {
        slot = it->second.handle;
        slotName = name;
    }
}

std::string RedistFolder(HINSTANCE instance)
{
    std::string path = plat::Module::FileName(instance);
    const std::size_t slash = path.find_last_of('/');
    // slash + 1 keeps the separator: "/opt/game/sound.so" becomes "/opt/game/MSS". A path without
    // a slash gives the plain relative name "MSS".
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "MSS";
}

// Works down from the provider asked for to the plainest ones, each step doing nothing once the
// primary slot is taken. With technology 3 and no EAX, for example, the hardware provider comes
// next, then the software providers for the given quality, then the two at the end. The order of
// the statements is the order of preference. The provider map must have been filled before.
void ChooseProviders(int technology, int quality)
{
    tonwart::CSoundState& s = tonwart::State();
    if (technology == 2 && HaveA3D())
        OpenIntoSlot("Aureal A3D Interactive (TM)", s.primary, s.primaryName);
    if (technology == 3 && HaveEAX())
    {
        OpenIntoSlot("Creative Labs EAX 2 (TM)", s.primary, s.primaryName);
        OpenIntoSlot("Creative Labs EAX (TM)", s.primary, s.primaryName);
    }
    if (technology == 4)
        OpenIntoSlot("Dolby Surround", s.primary, s.primaryName);
    // Not tied to one technology: any value but 0 comes here when its own provider is missing, and
    // technology 1 comes here directly.
    if (technology != 0 && HaveDS3D())
        OpenIntoSlot("DirectSound3D Hardware Support", s.primary, s.primaryName);
    if (quality == 1)
        OpenIntoSlot("DirectSound3D 7+ Software - Light HRTF", s.primary, s.primaryName);
    else if (quality == 2)
    {
        OpenIntoSlot("RAD Game Tools RSX 3D Audio", s.primary, s.primaryName);
        OpenIntoSlot("DirectSound3D 7+ Software - Full HRTF", s.primary, s.primaryName);
        OpenIntoSlot("DirectSound3D 7+ Software - Light HRTF", s.primary, s.primaryName);
    }
    // With a primary already chosen, the first of these two that opens becomes the fallback.
    // Without one, the first that opens becomes the primary, and the second name is then tried as
    // the fallback. The fallback may stay empty; OpenMiles asks for a primary only.
    for (const char* name : {"Miles Fast 2D Positional Audio", "DirectSound3D 7+ Software - Pan and Volume"})
    {
        if (!s.primary)
            OpenIntoSlot(name, s.primary, s.primaryName);
        else
            OpenIntoSlot(name, s.fallback, s.fallbackName);
    }
}

void CloseSlots()
{
    tonwart::CSoundState& s = tonwart::State();
    if (s.primary)
        pa::CloseProvider(s.primary);
    if (s.fallback)
        pa::CloseProvider(s.fallback);
    // Zeroed so that a second call closes nothing twice and OpenIntoSlot can fill the slots at the
    // next start.
    s.primary = s.fallback = 0;
    s.primaryName.clear();
    s.fallbackName.clear();
}

void WriteMru()
{
    tonwart::CSoundState& s = tonwart::State();
    // No settings could be opened, so there is nowhere to write the names.
    if (!s.registry)
        return;
    s.registry->WriteString("MRU Primary", s.primaryName.c_str());
    s.registry->WriteString("MRU Fallback", s.fallbackName.c_str());
}

// File callbacks: the sound library's file handle is the IMFile.
DWORD FileOpen(const char* name, std::uintptr_t* handle)
{
    IAktenhof* fm = tonwart::State().fileManager;
    IMFile* file = nullptr;
    // S_OK without a file counts as a failure too, since the pointer itself becomes the handle.
    if (!fm || !name || !handle || fm->Open(name, 0, 0, &file) != S_OK || !file)
    {
        SetError("Unable to open file %s.", GetFilenameFromPath(name));
        return 0;
    }
    *handle = reinterpret_cast<std::uintptr_t>(file);
    return 1;
}

void FileClose(std::uintptr_t handle)
{
    // A zero handle is ignored.
    if (auto* file = reinterpret_cast<IMFile*>(handle))
        file->Close();
}

LONG FileSeek(std::uintptr_t handle, LONG offset, DWORD type)
{
    auto* file = reinterpret_cast<IMFile*>(handle);
    // Type 0 counts from the start and 2 from the end; other values count from the current
    // position. For type 2 the sign is turned: an offset of -10 becomes a distance of 10. The
    // negation is done in 64 bits, because the lowest LONG has no positive counterpart in 32.
    const tagMFILE_SEEK method = type == 0 ? MFILE_BEGIN : type == 2 ? MFILE_END : MFILE_CURRENT;
    // The file manager counts a distance from the end backwards; the library gives it negative.
    const DWORD distance = static_cast<DWORD>(method == MFILE_END ? -static_cast<std::int64_t>(offset) : offset);
    DWORD position = 0;
    // -1 tells the library that the seek failed; a good seek answers the new position.
    if (!file || file->SetPosition(method, distance, &position) != S_OK)
        return -1;
    return static_cast<LONG>(position);
}

DWORD FileRead(std::uintptr_t handle, void* buffer, DWORD bytes)
{
    auto* file = reinterpret_cast<IMFile*>(handle);
    DWORD read = 0;
    // A failed read answers 0 bytes, whatever count the file may have stored in read.
    if (!file || file->Read(static_cast<char*>(buffer), bytes, &read) != S_OK)
        return 0;
    return read;
}

// The library's own unload closes what the host left open and gives back the client's state.
struct CUnloadGuard
{
    // The order matters. Closing releases the sounds, which needs the lists, their lock and the
    // state, so it comes first and the state goes last. The slots are set to null so that a later
    // access makes a new object instead of using a deleted one.
    ~CUnloadGuard()
    {
        CloseSoundManager();
        tonwart::FreeSoundLists();
        delete ProvidersSlot();
        ProvidersSlot() = nullptr;
        delete SoundcardsSlot();
        SoundcardsSlot() = nullptr;
        delete StateSlot();
        StateSlot() = nullptr;
    }
} g_UnloadGuard;
} // namespace

namespace tonwart
{
CSoundState& State()
{
    CSoundState*& state = StateSlot();
    // Null after the unload guard ran; a caller that comes later gets a fresh state with default
    // values.
    if (!state)
        state = new CSoundState;
    return *state;
}

void Report(int level, const char* caller, const char* label, const char* reason)
{
    // Null texts are sent as empty ones, because %s needs a real string.
    if (IRTS* rts = State().rts)
        rts->Message(level, "SoundManager", "%s[%s]: %s", caller ? caller : "", label ? label : "",
                     reason ? reason : "");
}

void ReportError(int level, const char* caller, const char* label)
{
    // The error text is fetched at this moment, so call this before anything that could set
    // another error.
    Report(level, caller, label, GetError());
}
} // namespace tonwart

int Query(void** out)
{
    // The object is static, so the caller has nothing to free. A null out is skipped and the
    // result is still 0.
    if (out)
        *out = &g_Dll;
    return 0;
}

IRTS* SetIRTS(IRTS* rts)
{
    tonwart::State().rts = rts;
    return rts;
}

HRESULT TSoundManagerDll::InitSoundManager(HWND window, HINSTANCE instance, IAktenhof* fileManager)
{
    // The :: is needed: without it the name would find this method again and the call would
    // recurse without end. The same goes for the three methods below.
    return ::InitSoundManager(window, instance, fileManager);
}

void TSoundManagerDll::CloseSoundManager()
{
    ::CloseSoundManager();
}

HRESULT TSoundManagerDll::GetSoundManager(ISoundManager** out)
{
    return ::GetSoundManager(out);
}

HRESULT TSoundManagerDll::GetSoundManagerVersion(DWORD* version)
{
    return ::GetSoundManagerVersion(version);
}

HRESULT InitSoundManager(HWND, HINSTANCE instance, IAktenhof* fileManager)
{
    tonwart::CSoundState& s = tonwart::State();
    // The A3D servers were registered here at every start; registration is the installer's
    // work and there is nothing to register on this platform.
    delete s.registry;
    s.registry = new tonwart::CRegistry;
    // Settings that do not open are no failure. The null registry makes the start use the defaults
    // below, and WriteMru then writes nothing.
    if (!s.registry->Open(kSettingsKey))
    {
        delete s.registry;
        s.registry = nullptr;
    }
    // Technology 1 asks for the hardware 3D provider and quality 1 for the light HRTF one, should
    // the settings give no other values.
    DWORD quality = 1;
    DWORD technology = 1;
    char device[260] = "";
    if (s.registry)
    {
        quality = s.registry->ReadDWORD("Quality", 1);
        technology = s.registry->ReadDWORD("Technology", 1);
        s.registry->ReadString("Device", device);
    }
    // When the library is already open this answers true at once, and the settings just read have
    // no effect on it.
    if (!OpenMiles(instance, fileManager, device, static_cast<int>(technology), static_cast<int>(quality)))
    {
        delete s.registry;
        s.registry = nullptr;
        return E_FAIL;
    }
    s.managerOpen = true;
    return S_OK;
}

void CloseSoundManager()
{
    tonwart::CSoundState& s = tonwart::State();
    delete s.registry;
    s.registry = nullptr;
    // A repeated call finds the flag false and does no more. A library opened through OpenMiles
    // alone also stays open here and needs its own CloseMiles.
    if (s.managerOpen)
    {
        s.managerOpen = false;
        CloseMiles();
    }
}

HRESULT GetSoundManager(ISoundManager** out)
{
    if (!tonwart::State().managerOpen)
        return E_FAIL;
    // out may be null when the caller just wants to know whether the manager is open.
    if (out)
        *out = reinterpret_cast<ISoundManager*>(&g_Dll);
    return S_OK;
}

HRESULT GetSoundManagerVersion(DWORD*)
{
    return S_OK;
}

bool SoundManagerAvailable()
{
    return tonwart::State().managerOpen;
}

bool OpenMiles(HINSTANCE instance, IAktenhof* fileManager, const char* device, int technology, int quality)
{
    tonwart::CSoundState& s = tonwart::State();
    // A second open changes nothing and takes no further reference on the file manager, so a
    // single CloseMiles undoes them all.
    if (s.libraryOpen)
        return true;
    // The empty names are written out before anything is opened, so a start that fails leaves no
    // provider names of an earlier run in the settings.
    s.primaryName.clear();
    s.fallbackName.clear();
    WriteMru();
    // Null for an unknown card as well as for the default device; both then open the output
    // without a GUID.
    s.deviceGuid = device ? GetSoundcardGUID(device) : nullptr;
    s.fxLevel = 1.0f;
    for (int& c : s.systemChannels)
        c = 0;
    for (float& v : s.volumes)
        v = 1.0f;
    s.roomType = -1;

    pa::SetRedistDirectory(RedistFolder(instance).c_str());
    pa::Startup();
    s.driver = pa::WaveOutOpen(s.deviceGuid, pa::WaveFormat{});
    // From here on failures are noted in ok instead of returning, so that each of them passes
    // through the one clean-up below.
    bool ok = s.driver != nullptr;
    if (!ok)
        SetError("Failed to open 2d provider: %s\n", pa::LastError().c_str());
    if (ok)
        EnumerateProviders();
    if (ok && !fileManager)
    {
        SetError("%s", "Invalid argument (filemanager)");
        ok = false;
    }
    if (ok)
    {
        ChooseProviders(technology, quality);
        // A primary provider is required, while a missing fallback is accepted.
        if (!s.primary)
        {
            SetError("%s", "Unable to open primary provider !");
            ok = false;
        }
    }
    if (!ok)
    {
        // Undoes the start in reverse: providers, then the driver if it was opened, then the
        // library. The file manager has not been referenced yet, so it must not be released here.
        CloseSlots();
        if (s.driver)
            pa::WaveOutClose(s.driver);
        s.driver = nullptr;
        pa::Shutdown();
        return false;
    }
    // This reference is held until CloseMiles gives it back.
    fileManager->AddRef();
    s.fileManager = fileManager;
    s.libraryOpen = true;
    // Called after the primary is open, since MixerSetFXLevel passes the level on to an open
    // provider only.
    MixerSetFXLevel(1.0f);
    WriteMru();
    // Installed once the state has the file manager, which FileOpen takes from there.
    pa::SetFileCallbacks(FileOpen, FileClose, FileSeek, FileRead);
    return true;
}

void CloseMiles()
{
    tonwart::CSoundState& s = tonwart::State();
    if (!s.libraryOpen)
        return;
    // The sounds go first, while the callbacks, providers and driver they work with are still in
    // place. The file manager is released after the library has shut down, when no callback can
    // ask for it any more.
    ReleaseAllSounds();
    pa::SetFileCallbacks(nullptr, nullptr, nullptr, nullptr);
    CloseSlots();
    pa::WaveOutClose(s.driver);
    s.driver = nullptr;
    pa::Shutdown();
    if (s.fileManager)
        s.fileManager->Release();
    s.fileManager = nullptr;
    s.libraryOpen = false;
}

int GetSoundcardCount()
{
    return static_cast<int>(Soundcards().size());
}

bool GetSoundcardInfo(int index, const char** description, const char** module, GUID** guid)
{
    if (index < 0 || index >= GetSoundcardCount())
        return false;
    // The index follows the order of the map, sorted by description, and not the order in which
    // the devices were enumerated. It is the same for the whole run, as the map is not refilled.
    auto it = std::next(Soundcards().begin(), index);
    if (description)
        *description = it->second.description.c_str();
    if (module)
        *module = it->second.module.c_str();
    // The marker stays internal: the caller gets null for the default device.
    if (guid)
        *guid = it->second.guid == kDefaultDeviceMarker ? nullptr : &it->second.guid;
    return true;
}

bool HaveSoundcard(const char* description)
{
    return description && Soundcards().count(description) > 0;
}

GUID* GetSoundcardGUID(const char* description)
{
    if (!description)
        return nullptr;
    auto it = Soundcards().find(description);
    // Null has two meanings here, an unknown card and the default device; HaveSoundcard tells them
    // apart.
    if (it == Soundcards().end() || it->second.guid == kDefaultDeviceMarker)
        return nullptr;
    return &it->second.guid;
}

// Fills the provider map without leaving the library open: the driver is opened for the
// enumeration and closed again, and Shutdown follows whether or not it opened. While the library
// is open, the map made by OpenMiles stands and device is not looked at.
bool InitProviderInfo(const char* device)
{
    if (tonwart::State().libraryOpen)
        return true;
    GUID* guid = device ? GetSoundcardGUID(device) : nullptr;
    pa::SetRedistDirectory(RedistFolder(nullptr).c_str());
    pa::Startup();
    pa::Driver* driver = pa::WaveOutOpen(guid, pa::WaveFormat{});
    bool ok = false;
    if (!driver)
        SetError("Failed to open 2d provider: %s\n", pa::LastError().c_str());
    else
    {
        ok = EnumerateProviders();
        pa::WaveOutClose(driver);
    }
    pa::Shutdown();
    return ok;
}

int GetProviderCount()
{
    return static_cast<int>(Providers().size());
}

bool GetProviderInfo(int index, const char** name, int* samples)
{
    if (index < 0 || index >= GetProviderCount())
        return false;
    // As with the sound cards, the index follows the names in sorted order. The name pointer holds
    // until the providers are enumerated again.
    auto it = std::next(Providers().begin(), index);
    if (name)
        *name = it->second.name.c_str();
    if (samples)
        *samples = it->second.samples;
    return true;
}

bool GetProviderHandle(const char* name, DWORD& handle)
{
    if (!name)
        return false;
    auto it = Providers().find(name);
    if (it == Providers().end())
        return false;
    handle = static_cast<DWORD>(it->second.handle);
    return true;
}

bool GetProviderSampleCount(const char* name, int& samples)
{
    if (!name)
        return false;
    auto it = Providers().find(name);
    if (it == Providers().end())
        return false;
    samples = it->second.samples;
    return true;
}

bool OpenProvider(const char* name, DWORD& handle)
{
    // handle is set before the provider is opened, so it may have changed even when the answer is
    // false.
    return GetProviderHandle(name, handle) && pa::OpenProvider(handle) == 0;
}

bool HaveEAX()
{
    // When the EAX 2 provider is listed, it alone decides, and the older one is not asked.
    if (Providers().count("Creative Labs EAX 2 (TM)"))
        return HaveWithSamples("Creative Labs EAX 2 (TM)");
    return HaveWithSamples("Creative Labs EAX (TM)");
}

bool HaveA3D()
{
    return HaveWithSamples("Aureal A3D Interactive (TM)");
}
bool HaveDS3D()
{
    return HaveWithSamples("DirectSound3D Hardware Support");
}
bool HaveDolby()
{
    // Does not consult the provider map; ChooseProviders tries the Dolby provider for technology 4
    // without asking here.
    return true;
}

const char* GetPrimaryProviderName()
{
    // Points into the string of the state, so copy it if it must outlast the next opening or
    // closing of the providers.
    return tonwart::State().primaryName.c_str();
}
const char* GetFallbackProviderName()
{
    return tonwart::State().fallbackName.c_str();
}
