/*
 * Runs the game host from start to end: it settles the settings, opens the window, loads the
 * managers in order of dependence, ticks the game from the message loop and takes everything down
 * again. The calls go Init, StartUp, RunMessageLoop. m_state decides what a tick does, and
 * m_statusList.owner whether window messages reach the host: it is set when loading is done and
 * cleared before unloading begins, so they cannot touch half-loaded managers. A failed step stores
 * its code through Fail, and ShutDown then cleans up however far loading got.
 */
#include "CLudex.h"

#include "AktenhofTypes.h"
#include "CLocalStorage.h"
#include "IAktenhof.h"
#include "IDatatypeCompiler.h"
#include "IEingabor.h"
#include "IRTS.h"
#include "ISCO_LevelGfx.h"
#include "ISCO_RtsObject.h"
#include "Pixelwerk.h"
#include "RECamera.h"
#include "RtsGlobals.h"
#include "TSoundManagerDll.h"

#include <plat/Clock.h>
#include <plat/Com.h>
#include <plat/File.h>
#include <plat/Module.h>
#include <plat/Path.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Stays 0 until StartUp registers the message. WindowProc tests for that, so a message numbered 0
// is not taken for a restart.
UINT CLudex::s_resetMessage = 0;

namespace
{
using QueryFn = int (*)(void** out);
using SetIRTSFn = IRTS* (*)(IRTS* rts);
using GetIRTSFn = IRTS* (*)();
using InitRezitaFn = void (*)(IRTS* rts, DWORD reserved, ISCOFeedback* feedback);

constexpr DWORD kComContext = plat::com::CLSCTX_SERVER; // 7: every server kind
constexpr DWORD kEditorFlags = 0x3;
constexpr float kClearGreen[4] = {0.0f, 1.0f, 0.0f, 1.0f};
constexpr float kTextWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Counts for the whole process, not per host object, so restarting the game goes on with the
// numbering, while a new process begins at 0000 again.
DWORD g_screenshotCounter = 0;

bool IsNullHandle(const Handle& handle)
{
    return handle == 0;
}

void RemoveFile(const std::string& name)
{
    plat::File::Delete(name.c_str());
}

// The fixed frame of LUDEX_FRAME_MS: from the runtime's shortest frame to its longest; 0 when
// the setting is missing or cannot be used (said on stderr).
DWORD FixedFrameSetting()
{
    const char* value = std::getenv("LUDEX_FRAME_MS");
    if (!value || !*value)
        return 0;
    char* end = nullptr;
    // strtol stops at the first character that is no digit, so "40ms" leaves end on the 'm' and is
    // refused, as are 19 and 501.
    const long ms = std::strtol(value, &end, 10);
    if (*end != '\0' || ms < 20 || ms > 500)
    {
        std::fprintf(stderr,
                     "LUDEX_FRAME_MS=%s: a frame is a whole number of milliseconds from 20 to 500; "
                     "the frames follow the system clock\n",
                     value);
        return 0;
    }
    return DWORD(ms);
}
} // namespace

CLudex::CLudex(HINSTANCE instance, CHostServices services) : m_services(std::move(services)), m_hInstance(instance)
{
    // Through the services as they are when a line changes, since a caller may replace them
    // before start-up.
    m_statusList.repaint = [this](const CStatusList& list)
    {
        if (m_services.showStatus)
            m_services.showStatus(list);
    };
    m_dwFixedFrame = FixedFrameSetting();
    if (m_dwFixedFrame)
    {
        // The system's source is kept before it is replaced: the destructor puts it back, and
        // RunMessageLoop paces on it, because the manual clock moves only when Tick advances it.
        m_pSystemClock = plat::Clock::Source();
        m_pFixedClock = std::make_unique<plat::ManualClock>(1000);
        plat::Clock::SetSource(m_pFixedClock.get());
    }
}

// The window handler and the clock source both refer to this object, so neither may outlive it.
// After ShutDown the window is already null and only the clock is left to restore.
CLudex::~CLudex()
{
    if (m_statusList.window)
        plat::MessageQueue::Current().SetWindowProc(m_statusList.window, nullptr);
    if (m_pFixedClock)
        plat::Clock::SetSource(m_pSystemClock);
}

void CLudex::ResetScreenshotCounter()
{
    g_screenshotCounter = 0;
}

std::string CLudex::ModulePath(const char* name) const
{
    if (m_services.moduleFolder.empty())
        return name;
    return m_services.moduleFolder + "/" + name;
}

// Returns false so that a load step can end with it directly. Code 0 means no error; ShutDown
// reads the code to choose between the error box and writing the registry.
bool CLudex::Fail(int code)
{
    m_errorCode = code;
    return false;
}

// The handle is written on failure too, as null, which lets the matching unload method run without
// a special case.
bool CLudex::LoadModule(HMODULE& module, const char* name, int code)
{
    module = plat::Module::Load(ModulePath(name).c_str());
    return module ? true : Fail(code);
}

void CLudex::FreeModule(HMODULE& module)
{
    if (module)
        plat::Module::Free(module);
    module = nullptr;
}

// Restart passes false down to here and so leaves the status lines as they are.
void CLudex::ShowLine(bool showStatus, int line, bool green)
{
    if (showStatus)
        m_statusList.SetLine(line, green);
}

// ---- settings and start-up -------------------------------------------------------------------

bool CLudex::Init()
{
    m_settings.exec = FitPath(plat::Path::CurrentFolder());
    m_settings.game = FitPath(m_settings.exec + "\\Data\\TH.od2");
    m_settings.cfdir = FitPath(m_settings.exec + "\\Data\\");
    m_settings.directoryFile = FitPath(m_settings.exec + "\\Data\\1N.df");
    m_settings.startobj = "gloStart";
    m_settings.texturedepth = 0;
    // Applied after the defaults so that they win, and before the launcher so that "dialog=0" can
    // skip it.
    for (const std::string& assignment : m_developerSettings)
        m_settings.SetHidden(assignment);
    if (!m_settings.dialog)
        return true;
    // The launcher edits a copy, so Quit leaves the settings alone. FromDialog runs even without a
    // launcher and derives the save paths: with exec "C:\G", the game "C:\G\Data\TH.od2" becomes
    // "C:\G\Data\TH" and the save name "C:\G\Data\newgame".
    CHostDialogData data = m_settings.ToDialog();
    if (m_services.launcher && !m_services.launcher(data))
        return false;
    m_settings.FromDialog(data);
    m_settings.Validate();
    return true;
}

bool CLudex::StartUp()
{
    const HRESULT com = m_services.coInitialize ? m_services.coInitialize() : plat::com::CoInitialize(nullptr);
    // S_FALSE means that COM was already initialised on this thread. It still has to be matched by
    // one uninitialise call, so both results lead to the flag that ShutDown checks.
    if (com != S_OK && com != S_FALSE)
    {
        Fail(1);
        ShutDown();
        return false;
    }
    m_bComInitialized = true;
    plat::Path::SetCurrentFolder(plat::Path::Native(m_settings.exec));
    s_resetMessage = plat::MessageQueue::RegisterMessage("RESET_RTS");

    const std::string title = CErrorTexts::ToUtf8(m_errorTexts.Entry(CErrorTexts::kWindowTitle)).substr(0, 255);
    const CREDisplayMode& mode = m_settings.mode;
    HWND window = m_services.createWindow
                      ? m_services.createWindow(title.c_str(), mode.bFullscreen, int(mode.uiWidth), int(mode.uiHeight))
                      : nullptr;
    m_statusList.fullscreen = mode.bFullscreen;
    if (!window)
    {
        Fail(2);
        ShutDown();
        return false;
    }
    m_statusList.window = window;
    // Set before the managers load, so that a paint or close request dispatched meanwhile is
    // handled. With no owner yet, WindowProc repaints the status list and only remembers the
    // close.
    plat::MessageQueue::Current().SetWindowProc(window, [this](HWND w, UINT m, WPARAM wp, LPARAM lp)
                                                { return WindowProc(w, m, wp, lp); });

    // The order matters: the sound manager and the runtime are given the file manager, the runtime
    // also takes the input and datatype managers, and the sound library is given the runtime. The
    // error texts are read through the file manager, so they are loaded as soon as it works,
    // before the next step can fail.
    bool ok = LoadRenderEngine(true) && LoadFileManager(true);
    if (ok)
        m_errorTexts.Load(m_pFileManager);
    ok = ok && LoadVideoManager(true) && LoadSoundManager(true) && LoadEingabor(true) && LoadDatatypeManager(true) &&
         LoadRuntimeSystem(true) && LoadDatabase(true);
    if (!ok)
    {
        ShutDown();
        return false;
    }
    m_state = STATE_RUNNING;
    m_bActive = true;
    // From here on window messages act on the host. Test mode is entered after STATE_RUNNING is
    // set, because it replaces that state.
    m_statusList.owner = this;
    if (m_settings.testmode)
        EnterTestMode();
    // StartUp returns true even if this ends the host; the quit message that ShutDown posted then
    // ends the message loop.
    QuitIfClosedMeanwhile();
    return true;
}

int CLudex::RunMessageLoop()
{
    plat::MessageQueue& queue = plat::MessageQueue::Current();
    plat::Message message;
    // With an empty queue the loop condition still needs a value to test. A quit message already
    // at the front skips the loop altogether.
    if (!queue.Peek(message, false))
        message.message = plat::WM_NULL;
    // With a fixed frame the game's clock stands still between ticks, so the ticks are paced on
    // the system's clock, a frame's length apart: a recording plays at the speed it was made.
    plat::ClockSource& pacing = m_pFixedClock ? *m_pSystemClock : *plat::Clock::Source();
    // The last idle tick is also set back by this length. The subtraction is unsigned and may wrap
    // on a clock that has just started; the distance to the current time is still right.
    const DWORD interval = m_pFixedClock ? m_dwFixedFrame : IdleTickInterval;
    // The first idle tick comes at once.
    DWORD lastIdleTick = pacing.Milliseconds() - interval;
    // An active host looks into the queue without blocking and ticks when it is empty. An inactive
    // one blocks in Get, so a minimised game does not keep the processor busy.
    while (message.message != plat::WM_QUIT)
    {
        // GetMessage's false for the quit message still ends in one more tick, as it always did.
        const bool taken = m_bActive ? queue.Peek(message, true) : queue.Get(message);
        if (taken)
            queue.Dispatch(message);
        else
        {
            // No more than one idle tick per frame time, whatever the tick does (a runtime frame
            // paces itself the same way; a test-mode frame or a suspended host would not): the
            // loop sleeps until the next one is due instead of spinning.
            plat::Clock::WaitUntilElapsed(pacing, lastIdleTick, interval);
            lastIdleTick = pacing.Milliseconds();
            Tick();
        }
    }
    return int(message.wParam);
}

// ---- the managers ----------------------------------------------------------------------------

bool CLudex::LoadRenderEngine(bool showStatus)
{
    const int id = CHostSettings::DeviceId(m_settings.device);
    m_pRenderEngine = m_services.selectDevice ? m_services.selectDevice(id) : nullptr;
    if (!m_pRenderEngine)
        return Fail(8);
    const CRERenderQuality quality = m_settings.Quality();
    if (!m_pRenderEngine->Open(m_statusList.window, &m_settings.mode, &quality))
        return Fail(9);
    ShowLine(showStatus, CStatusList::LINE_RENDERENGINE, true);
    return true;
}

void CLudex::UnloadRenderEngine(bool showStatus)
{
    ShowLine(showStatus, CStatusList::LINE_RENDERENGINE, false);
    if (m_pRenderEngine)
        m_pRenderEngine->Close();
}

bool CLudex::LoadFileManager(bool showStatus)
{
    void* object = nullptr;
    if (FAILED(plat::com::CoCreateInstance(CLSID_Aktenhof, nullptr, kComContext, IID_IAktenhof, &object)) || !object)
        return Fail(3);
    m_pFileManager = static_cast<IAktenhof*>(object);
    const tagFM_OPMODE mode = m_settings.allowlocalfiles ? FMOP_USESINGLEFILES : FMOP_NORMAL;
    // The object was stored before Init, so after failure 4 UnloadFileManager still finds it and
    // releases it.
    if (m_pFileManager->Init(mode, m_settings.swapFolder.c_str(), m_settings.directoryFile.c_str(),
                             m_settings.cfdir.c_str()) != S_OK)
        return Fail(4);
    ShowLine(showStatus, CStatusList::LINE_FILEMANAGER, true);
    return true;
}

void CLudex::UnloadFileManager(bool showStatus)
{
    ShowLine(showStatus, CStatusList::LINE_FILEMANAGER, false);
    if (!m_pFileManager)
        return;
    m_pFileManager->Uninit();
    // The compound files hold the manager and the manager holds them: only releasing down to
    // zero ends the circle.
    while (m_pFileManager->Release() != 0)
    {
    }
    m_pFileManager = nullptr;
}

bool CLudex::LoadVideoManager(bool showStatus)
{
    // The host takes no function from this library and only keeps it loaded. It stays through a
    // suspension, since Suspend unloads the managers with withVideo false.
    if (!LoadModule(m_hVideo, "SCOs\\Filmor.dll", 5))
        return false;
    ShowLine(showStatus, CStatusList::LINE_VIDEOMANAGER, true);
    return true;
}

void CLudex::UnloadVideoManager(bool showStatus)
{
    ShowLine(showStatus, CStatusList::LINE_VIDEOMANAGER, false);
    FreeModule(m_hVideo);
}

bool CLudex::LoadSoundManager(bool showStatus)
{
    if (!LoadModule(m_hSound, "Tonwart.dll", 12))
        return false;
    const auto query = plat::Module::Function<QueryFn>(m_hSound, "Query");
    void* object = nullptr;
    // A missing export, a negative result and a null object all end in code 12, like a failed
    // load; only InitSoundManager gives 13. What has been set by then is left for
    // UnloadSoundManager.
    if (!query || query(&object) < 0 || !object)
        return Fail(12);
    m_pSound = static_cast<TSoundManagerDll*>(object);
    DWORD version = 0;
    if (m_pSound->GetSoundManagerVersion(&version) < 0)
        return Fail(12);
    if (m_pSound->InitSoundManager(m_statusList.window, m_hInstance, m_pFileManager) < 0)
        return Fail(13);
    ShowLine(showStatus, CStatusList::LINE_SOUNDMANAGER, true);
    return true;
}

void CLudex::UnloadSoundManager(bool showStatus)
{
    ShowLine(showStatus, CStatusList::LINE_SOUNDMANAGER, false);
    // The object's code lives in the library, so it is closed and forgotten before the library is
    // freed.
    if (m_pSound)
        m_pSound->CloseSoundManager();
    m_pSound = nullptr;
    FreeModule(m_hSound);
}

bool CLudex::LoadEingabor(bool showStatus)
{
    if (!LoadModule(m_hEingabor, "Eingabor.dll", 11))
        return false;
    const auto get = plat::Module::Function<GetEingaborFn>(m_hEingabor, "GetEingabor");
    m_pInput = get ? get() : nullptr;
    if (!m_pInput || m_pInput->Init(m_statusList.window, m_hInstance, 1) < 0)
        return Fail(11);
    ShowLine(showStatus, CStatusList::LINE_EINGABOR, true);
    return true;
}

void CLudex::UnloadEingabor(bool showStatus)
{
    ShowLine(showStatus, CStatusList::LINE_EINGABOR, false);
    // The library goes even when it gave no input object, so a failed load leaves nothing behind.
    FreeModule(m_hEingabor);
    m_pInput = nullptr;
}

bool CLudex::LoadDatatypeManager(bool showStatus)
{
    if (!LoadModule(m_hDatatypes, "Typhaus.DLL", 14))
        return false;
    const auto getManager = plat::Module::Function<GetIDatatypeManagerFn>(m_hDatatypes, "GetIDatatypeManager");
    const auto getCompiler = plat::Module::Function<GetIDatatypeCompilerFn>(m_hDatatypes, "GetIDatatypeCompiler");
    if (!getManager || !getCompiler)
        return Fail(14);
    m_pDatatypes = getManager();
    if (!m_pDatatypes)
        return Fail(15);
    IDatatypeCompiler* compiler = getCompiler();
    if (!compiler)
        return Fail(15);
    ShowLine(showStatus, CStatusList::LINE_DATATYPEMANAGER, true);
    // The manager's line is already green here, so when the script does not compile the status
    // list shows which half failed, although both use code 15.
    if (!CompileBaseScript(compiler))
        return Fail(15);
    ShowLine(showStatus, CStatusList::LINE_BASESCRIPT, true);
    return true;
}

// Looks for the script in the exec folder and adds a separator only where one is needed: "C:\G"
// gives "C:\G\BaseScr.pcs". The storage is closed before the result is judged, so a script that
// fails does not leave it open.
bool CLudex::CompileBaseScript(void* compiler)
{
    std::string path = m_settings.exec;
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    path += "BaseScr.pcs";
    CLocalStorage storage;
    if (FAILED(storage.Open(plat::Path::Native(path).c_str(), 1)))
        return false;
    const int compiled = static_cast<IDatatypeCompiler*>(compiler)->CompileBaseScript(&storage);
    storage.Close();
    return compiled != 0;
}

void CLudex::UnloadDatatypeManager(bool showStatus)
{
    if (showStatus)
    {
        m_statusList.SetLine(CStatusList::LINE_BASESCRIPT, false);
        m_statusList.SetLine(CStatusList::LINE_DATATYPEMANAGER, false);
    }
    m_pDatatypes = nullptr;
    FreeModule(m_hDatatypes);
}

bool CLudex::LoadRezitations(bool showStatus)
{
    if (!LoadModule(m_hRezita, "Rezita.DLL", 18))
        return false;
    // The runtime gets the library before InitRezita runs, and both come before the runtime's own
    // Init, because LoadRuntimeSystem calls this method in the middle of its set-up.
    m_pRTS->SetFunctionLibrary(m_hRezita);
    const auto init = plat::Module::Function<InitRezitaFn>(m_hRezita, "InitRezita");
    if (!init)
        return Fail(18);
    init(m_pRTS, 0, m_pRTS->GetFeedback());
    ShowLine(showStatus, CStatusList::LINE_REZITATIONS, true);
    return true;
}

// UnloadRuntimeSystem calls this first, while m_pRTS is still set and can be told that its
// function library is gone. Without a loaded library the runtime is left alone.
void CLudex::UnloadRezitations(bool showStatus)
{
    ShowLine(showStatus, CStatusList::LINE_REZITATIONS, false);
    if (!m_hRezita)
        return;
    plat::Module::Free(m_hRezita);
    m_hRezita = nullptr;
    if (m_pRTS)
        m_pRTS->SetFunctionLibrary(nullptr);
}

bool CLudex::LoadRuntimeSystem(bool showStatus)
{
    if (!LoadModule(m_hRuntime, "Corvane.DLL", 16))
        return false;
    const auto getIRTS = plat::Module::Function<GetIRTSFn>(m_hRuntime, "GetIRTS");
    if (!getIRTS)
        return Fail(16);
    m_pRTS = getIRTS();
    // The global is set along with the member for code that reaches the runtime through it;
    // UnloadRuntimeSystem clears both, so neither points into a freed library.
    g_pRTS = getIRTS();
    if (!m_pRTS)
        return Fail(16);
    DWORD flags = 0;
    // Clears the two lowest flag bits and keeps the others: 0x7 becomes 0x4.
    m_pRTS->SetFlags(*m_pRTS->GetFlags(&flags) & ~kEditorFlags);
    m_pRTS->SetDatatypeManager(m_pDatatypes);
    if (!LoadRezitations(showStatus))
        return false;
    m_pRTS->SetFileManager(m_pFileManager);
    m_pRTS->SetInputDevice(m_pInput);
    m_pRTS->SetMessageListener(nullptr);
    const std::string plugIns = m_settings.exec + "\\SCOs";
    if (m_pRTS->Init(m_settings.exec.c_str(), plugIns.c_str(), m_statusList.window, m_hInstance, s_resetMessage) < 0)
        return Fail(17);
    // The sound library was loaded before there was a runtime, so it is given one only here, after
    // Init has succeeded. If it lacks SetIRTS, the whole step fails with 17.
    const auto setIRTS = m_hSound ? plat::Module::Function<SetIRTSFn>(m_hSound, "SetIRTS") : nullptr;
    if (!setIRTS)
        return Fail(17);
    setIRTS(m_pRTS);
    ShowLine(showStatus, CStatusList::LINE_RUNTIMESYSTEM, true);
    return true;
}

void CLudex::UnloadRuntimeSystem(bool showStatus)
{
    UnloadRezitations(showStatus);
    ShowLine(showStatus, CStatusList::LINE_RUNTIMESYSTEM, false);
    if (m_pRTS)
        m_pRTS->Uninit();
    m_pRTS = nullptr;
    g_pRTS = nullptr;
    FreeModule(m_hRuntime);
}

bool CLudex::LoadGameManagers(bool showStatus, bool withVideo)
{
    // The chain stops at the first failure with its code stored, and what was loaded by then is
    // left for ShutDown. Restart passes withVideo true because it unloaded that library as well;
    // Resume finds it still loaded.
    return (!withVideo || LoadVideoManager(showStatus)) && LoadSoundManager(showStatus) && LoadEingabor(showStatus) &&
           LoadDatatypeManager(showStatus) && LoadRuntimeSystem(showStatus);
}

// The exact reverse of LoadGameManagers, so the runtime goes before the managers it was given.
void CLudex::UnloadGameManagers(bool showStatus, bool withVideo)
{
    UnloadRuntimeSystem(showStatus);
    UnloadDatatypeManager(showStatus);
    UnloadEingabor(showStatus);
    UnloadSoundManager(showStatus);
    if (withVideo)
        UnloadVideoManager(showStatus);
}

bool CLudex::LoadDatabase(bool showStatus)
{
    // A start or a restart begins without old files under the save name. Resume calls LoadDB
    // itself instead of using this method, so files kept through a suspension are not deleted.
    DeleteTemporarySave();
    if (m_pRTS->LoadDB(m_settings.game.c_str(), m_settings.saveName.c_str()) < 0)
        return Fail(20);
    m_pRTS->Start();
    ShowLine(showStatus, CStatusList::LINE_DATABASE, true);
    Handle start;
    m_pRTS->GetObjectByName(&start, m_settings.startobj.c_str());
    // The database line is green by now, but a missing start object still fails with 21, and
    // ShutDown turns the line back.
    if (IsNullHandle(start))
        return Fail(21);
    m_pRTS->Activate(Handle(), start, true, true);
    return true;
}

// The results of the deletions are not used, so a file that does not exist is no error and the
// method can run before a first save as well as twice in a row.
void CLudex::DeleteTemporarySave() const
{
    RemoveFile(m_settings.saveName + ".od2");
    RemoveFile(m_settings.saveName + ".oi2");
    RemoveFile(m_settings.saveName + ".od2.spare");
}

// ---- running ---------------------------------------------------------------------------------

void CLudex::Tick()
{
    if (!m_bActive || m_state == STATE_STOPPED)
        return;
    // m_bSuspend is the request and m_state the fact. The change is made here, between two frames,
    // because Suspend frees the game's libraries and the request may come from code running inside
    // one of them.
    if (m_bSuspend && m_state == STATE_RUNNING)
        Suspend();
    else if (!m_bSuspend && m_state == STATE_SUSPENDED)
    {
        if (!Resume())
        {
            // After a failed resume the save files may be all that is left of the suspended game,
            // so ShutDown is told not to delete them.
            m_bKeepTemporarySave = true;
            ShutDown();
            return;
        }
        m_state = STATE_RUNNING;
    }
    // The clock moves before the frame, so the runtime and TestFrame see the new time. It stands
    // still during a suspension, so the pause does not look like one very long frame afterwards.
    if (m_pFixedClock && (m_state == STATE_RUNNING || m_state == STATE_TESTMODE))
        m_pFixedClock->Advance(m_dwFixedFrame);
    switch (m_state)
    {
    case STATE_RUNNING:
        // The argument is 0 unless LUDEX_FRAME_MS gave a usable fixed frame.
        if (m_pRTS)
            m_pRTS->Run(m_dwFixedFrame);
        break;
    case STATE_TESTMODE:
        TestFrame();
        break;
    case STATE_SUSPENDED:
        // Without a callback nothing could ever end the suspension (the window refuses to close
        // while suspended), so the game resumes at the next tick.
        m_bSuspend = m_suspendCallback ? m_suspendCallback(m_pCallbackContext) != 0 : false;
        break;
    default:
        break;
    }
}

// Only records the request; a later Tick carries it out. Ticks of the suspended host then call the
// callback with this context, and a nonzero answer keeps it suspended. With a null resumeObject
// nothing is activated on return.
HWND CLudex::SetSuspendCallback(LudexSuspendCallback callback, GUID resumeObject, void* context)
{
    m_suspendCallback = callback;
    m_resumeObject = Handle(resumeObject);
    m_pCallbackContext = context;
    m_bSuspend = true;
    return m_statusList.window;
}

void CLudex::SetActive(bool active)
{
    m_bActive = active;
}

void CLudex::SetFocus(bool focus)
{
    if (m_pInput)
        m_pInput->SetFocus(focus);
}

void CLudex::Screenshot()
{
    char name[32];
    // The counter is raised after use, so the first picture is "Screenshot0000.bmp" and the eighth
    // "Screenshot0007.bmp". The number is used up even when there is no utility to save it.
    std::snprintf(name, sizeof(name), "Screenshot%04u.bmp", unsigned(g_screenshotCounter++));
    IRenderEngineUtility* utility = m_services.utility ? m_services.utility() : REU;
    if (utility)
        utility->SaveScreenshot(name);
}

void CLudex::Quit()
{
    ShutDown();
}

DWORD CLudex::StoreValue(DWORD value)
{
    return m_storedValue = value;
}

void CLudex::Suspend()
{
    // State and owner change first, so that a message handled while the managers are going neither
    // ticks the game nor reaches them.
    m_state = STATE_STOPPED;
    m_statusList.owner = nullptr;
    // The test level comes from the runtime's objects, so its interface is released before the
    // runtime is unloaded.
    LeaveTestMode();
    m_statusList.SetLine(CStatusList::LINE_DATABASE, false);
    if (m_pRTS)
    {
        // The game is stopped before it is saved, so that it does not change under the save, and
        // the database closes last because SaveDB needs it open.
        m_pRTS->Stop();
        m_pRTS->SaveDB(nullptr);
        m_pRTS->CloseDB();
    }
    // The window, the file manager, the video library and COM stay, and Resume builds on them: it
    // reloads only the render engine and the other managers.
    UnloadGameManagers(true, false);
    UnloadRenderEngine(true);
    m_state = STATE_SUSPENDED;
}

// Whichever step returns false has already stored its code, and Tick answers by shutting down. The
// state stays STATE_STOPPED until everything is loaded, so no tick can run in between.
bool CLudex::Resume()
{
    m_state = STATE_STOPPED;
    if (!LoadRenderEngine(true) || !LoadGameManagers(true, false))
        return false;
    if (m_pRTS->LoadDB(m_settings.game.c_str(), m_settings.saveName.c_str()) < 0)
        return Fail(20);
    m_pRTS->Start();
    m_statusList.SetLine(CStatusList::LINE_DATABASE, true);
    Handle start;
    m_pRTS->GetObjectByName(&start, m_settings.startobj.c_str());
    if (!IsNullHandle(m_resumeObject))
        m_pRTS->Activate(Handle(), m_resumeObject, true, true);
    m_state = STATE_RUNNING;
    m_statusList.owner = this;
    if (m_settings.testmode)
        EnterTestMode();
    QuitIfClosedMeanwhile();
    return true;
}

// Reloads the managers and the database, while the window, the render engine and the file manager
// stay. A new start object is copied into the settings, since WindowProc frees the name after this
// call; null keeps the one already set. A failure has been dealt with by ShutDown, so the result
// is true either way.
bool CLudex::Restart(const char* startObject)
{
    if (m_state != STATE_STOPPED)
    {
        m_state = STATE_STOPPED;
        m_statusList.owner = nullptr;
        LeaveTestMode();
        if (m_pRTS)
        {
            m_pRTS->Stop();
            m_pRTS->CloseDB();
        }
        UnloadGameManagers(false, true);
        DeleteTemporarySave();
    }
    // A longer name would not fit the settings' field; it is cut like every other field.
    if (startObject)
        m_settings.startobj = FitPath(startObject);
    if (!LoadGameManagers(false, true) || !LoadDatabase(false))
    {
        ShutDown();
        return true;
    }
    m_state = STATE_RUNNING;
    m_bActive = true;
    m_statusList.owner = this;
    QuitIfClosedMeanwhile();
    return true;
}

// A close (the window's close box, or the system asking the program to end) that came while the
// host was starting, resuming or restarting had nobody to take it: it is taken now.
void CLudex::QuitIfClosedMeanwhile()
{
    if (!m_bClosedMeanwhile)
        return;
    m_bClosedMeanwhile = false;
    Quit();
}

// Runs once, whoever comes first: Quit, or a failed start, resume or restart. Each unload method
// copes with a manager that was not loaded, which is why a start that broke off at any step can
// end here.
void CLudex::ShutDown()
{
    if (m_bShutDown)
        return;
    m_bShutDown = true;
    m_state = STATE_STOPPED;
    m_statusList.owner = nullptr;
    LeaveTestMode();
    m_statusList.SetLine(CStatusList::LINE_DATABASE, false);
    if (m_pRTS)
    {
        m_pRTS->Stop();
        m_pRTS->CloseDB();
    }
    // The runtime goes first, then what it was given. The file manager comes last, because the
    // sound manager and the runtime were handed its pointer and may use it until they are closed.
    UnloadGameManagers(true, false);
    UnloadRenderEngine(true);
    UnloadVideoManager(true);
    UnloadFileManager(true);
    if (m_bComInitialized)
    {
        if (m_services.coUninitialize)
            m_services.coUninitialize();
        else
            plat::com::CoUninitialize();
        m_bComInitialized = false;
    }
    // Waits until the database is closed and its library gone, since the files may still be open
    // before that.
    if (!m_bKeepTemporarySave)
        DeleteTemporarySave();
    if (m_statusList.window)
    {
        plat::MessageQueue::Current().SetWindowProc(m_statusList.window, nullptr);
        if (m_services.destroyWindow)
            m_services.destroyWindow(m_statusList.window);
        m_statusList.window = nullptr;
    }
    std::u16string text;
    // The box comes after the window is gone, so a fullscreen window cannot cover it. The settings
    // are stored only when no error code was set.
    if (m_errorCode != 0)
    {
        if (m_errorTexts.BoxText(m_errorCode, &text) && m_services.errorBox)
            m_services.errorBox(text, m_errorTexts.Entry(CErrorTexts::kErrorBoxTitle));
    }
    else
        m_settings.WriteToRegistry();
    // Ends RunMessageLoop; posted during start-up, it waits in the queue until the loop looks.
    plat::MessageQueue::Current().PostQuit(0);
}

// ---- test mode -------------------------------------------------------------------------------

void CLudex::EnterTestMode()
{
    m_state = STATE_TESTMODE;
    m_bHaveTestFrame = false;
    // From here a missing piece only leaves something out: without a camera object the view keeps
    // its present values, and without a level the frames show just the clear colour and the text.
    // Test mode itself is already on.
    if (!m_pRTS)
        return;
    const Handle camera = *m_pRTS->GetCamera();
    ISCO_RtsObject* object = nullptr;
    if (!camera.QueryInterface(ID_ISCO_RtsObject, reinterpret_cast<void**>(&object)) || !object)
        return;
    if (const _CCoordSystem<float>* pos = object->GetPos())
        m_view.SetFromCoordSystem(*pos);
    const Handle level = object->GetLevel();
    void* levelGfx = nullptr;
    // This interface is kept for drawing until LeaveTestMode releases it, while the camera object
    // is released at the end of this method.
    if (level.QueryInterface(ID_ISCO_LevelGfx, &levelGfx))
        m_pTestLevel = static_cast<ISCO_LevelGfx*>(levelGfx);
    object->ReleaseInterface();
}

void CLudex::LeaveTestMode()
{
    if (m_pTestLevel)
        m_pTestLevel->ReleaseInterface();
    m_pTestLevel = nullptr;
}

void CLudex::TestFrame()
{
    const DWORD now = plat::Clock::Milliseconds();
    // The first frame counts as 0 ms, so the time spent loading does not throw the camera forward.
    if (!m_bHaveTestFrame)
    {
        m_lastTestFrame = now;
        m_bHaveTestFrame = true;
    }
    const DWORD t = now - m_lastTestFrame;
    m_view.MoveByKeys(m_services.keyDown, float(t));
    CRenderEngine* device = m_pRenderEngine;
    if (device)
    {
        CRECamera camera;
        std::uint32_t width = 0, height = 0;
        device->GetTargetSize(&width, &height);
        camera.SetViewport(0, 0, width, height);
        // The ratio is height over width, 480 / 640 = 0.75; a target without width gets 1 instead
        // of a division by zero.
        camera.SetPerspective(width ? float(height) / float(width) : 1.0f, 1.0f, 16.0f, 5000.0f);
        m_view.Apply(camera);
        device->Clear(3, kClearGreen, 1.0f);
        device->BeginScene();
        if (m_pTestLevel)
            m_pTestLevel->Render(camera);
        device->EndScene();
        char text[64];
        // Drawn after the scene has ended, so the line lies over the level. A frame of 20 ms reads
        // " 20 ms / 50.0 fps".
        std::snprintf(text, sizeof(text), "%3d ms / %3.1f fps", int(t), 1000.0 / double(t));
        device->DrawText(nullptr, kTextWhite, text, 10, 10);
        device->Present();
    }
    m_lastTestFrame = now;
}

// ---- the window procedure --------------------------------------------------------------------

LRESULT CLudex::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null while the host loads, is suspended or shuts down. Size, focus and key messages then
    // change nothing, and a paint shows the status list.
    ILudex* owner = m_statusList.owner;
    if (message != 0 && message == s_resetMessage)
    {
        // The name comes as a heap block whose ownership passes to this handler, so it is freed
        // even when no owner takes the restart.
        char* name = reinterpret_cast<char*>(wParam);
        if (owner)
            owner->Restart(name);
        std::free(name);
        return 0;
    }
    switch (message)
    {
    case plat::WM_SIZE:
        if (owner)
        {
            // Activity is set before the tick, because Tick does nothing while inactive: a
            // restored window gets a frame at once and a minimised one gets none.
            owner->SetActive(!(wParam == plat::SIZE_MINIMIZED || wParam == plat::SIZE_MAXHIDE));
            owner->Tick();
        }
        return 0;
    case plat::WM_SETFOCUS:
    case plat::WM_KILLFOCUS:
        if (owner)
            owner->SetFocus(message == plat::WM_SETFOCUS);
        return 0;
    // With an owner, a paint request is answered by a whole tick of the game rather than by
    // redrawing the last picture.
    case plat::WM_PAINT:
        if (owner)
            owner->Tick();
        else if (m_statusList.repaint)
            m_statusList.repaint(m_statusList);
        return 0;
    case plat::WM_CLOSE:
        // STATE_STOPPED without a shutdown means that loading or unloading is under way, so the
        // close is kept for QuitIfClosedMeanwhile. A suspended host has neither an owner nor that
        // state, and its close is dropped.
        if (owner)
            owner->Quit();
        else if (m_state == STATE_STOPPED && !m_bShutDown && m_statusList.window)
            m_bClosedMeanwhile = true;
        return 0;
    // 1 tells the system that the background is dealt with, which avoids a flash between the
    // game's frames; during loading 0 leaves the erasing to others.
    case plat::WM_ERASEBKGND:
        return owner ? 1 : 0;
    case plat::WM_KEYDOWN:
        if (owner && wParam == 0x7B) // F12
            owner->Screenshot();
        return 0;
    case plat::WM_SETCURSOR:
        return m_statusList.fullscreen ? 1 : 0;
    case plat::WM_SYSCOMMAND:
    {
        // A fullscreen window cannot be moved, sized or maximised, nor the monitor switched off.
        const WPARAM command = wParam & 0xFFF0;
        // The mask drops the four low bits, which the system uses for itself: 0xF012, sent when a
        // window is dragged by its title bar, becomes 0xF010 and is refused.
        const bool refused = command == 0xF000 || command == 0xF010 || command == 0xF030 || command == 0xF170;
        return m_statusList.fullscreen && refused ? 1 : 0;
    }
    case plat::WM_POWERBROADCAST:
        return wParam == 0 || wParam == 7 ? 1 : 0;
    default:
        return 0;
    }
}
