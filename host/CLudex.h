// The host: binds the managers in a fixed order, loads the game database, activates the start
// object and runs the game frame by frame; suspends, resumes, restarts and shuts down.
//
// Each manager has one load and one unload operation, shared by start-up, shut-down,
// suspension, resumption and restart. A load that fails stores its numbered error and returns
// false; an unload of a manager that is not loaded does nothing.
#pragma once

#include "CFreeLookView.h"
#include "CHostServices.h"
#include "CHostSettings.h"
#include "CStatusList.h"
#include "ErrorTexts.h"
#include "ILudex.h"

#include "Handle.h"

#include <plat/Clock.h>
#include <plat/MessageQueue.h>
#include <plat/WinTypes.h>

#include <memory>
#include <string>
#include <vector>

class IAktenhof;
class IDatatypeManager;
class IEingabor;
class IRTS;
class ISCO_LevelGfx;
struct TSoundManagerDll;
class CRenderEngine;

class CLudex : public ILudex
{
public:
    enum eSTATE : DWORD
    {
        STATE_STOPPED = 0,
        STATE_RUNNING = 1,
        STATE_TESTMODE = 2,
        STATE_SUSPENDED = 3,
    };

    explicit CLudex(HINSTANCE instance, CHostServices services = CHostServices::Platform());
    virtual ~CLudex();
    CLudex(const CLudex&) = delete;
    CLudex& operator=(const CLudex&) = delete;

    // Settles the settings through the launcher; false when it was cancelled. The developer's
    // settings (CHostSettings::SetHidden assignments, each valid) apply before the launcher runs.
    bool Init();
    void SetDeveloperSettings(std::vector<std::string> assignments) { m_developerSettings = std::move(assignments); }
    // Starts every manager, the database and the start object; on a failure shuts down again
    // and shows the error box.
    bool StartUp();
    // Runs the message loop until the quit message; returns its parameter. Between messages it
    // ticks at most once per IdleTickInterval milliseconds, sleeping until the next tick is due;
    // with a fixed frame, once per frame length of the system's clock.
    int RunMessageLoop();
    static constexpr DWORD IdleTickInterval = 20;

    // ILudex
    void Tick() override;
    HWND SetSuspendCallback(LudexSuspendCallback callback, GUID resumeObject, void* context) override;
    void SetActive(bool active) override;
    void SetFocus(bool focus) override;
    void Screenshot() override;
    void Quit() override;
    DWORD StoreValue(DWORD value) override;
    bool Restart(const char* startObject) override;

    // The window procedure of the host window.
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    CHostSettings& Settings() { return m_settings; }
    // The services, for a caller that replaces some before start-up.
    CHostServices& Services() { return m_services; }
    const CStatusList& StatusList() const { return m_statusList; }
    const CErrorTexts& ErrorTexts() const { return m_errorTexts; }
    const CFreeLookView& View() const { return m_view; }
    int ErrorCode() const { return m_errorCode; }
    DWORD State() const { return m_state; }
    bool IsActive() const { return m_bActive; }
    IRTS* Runtime() const { return m_pRTS; }
    HWND Window() const { return m_statusList.window; }
    UINT ResetMessage() const { return s_resetMessage; }
    bool HasTestLevel() const { return m_pTestLevel != nullptr; }

    // The process's screenshot counter (a new run starts at 0).
    static void ResetScreenshotCounter();

private:
    std::string ModulePath(const char* name) const;
    bool Fail(int code);
    bool LoadModule(HMODULE& module, const char* name, int code);
    static void FreeModule(HMODULE& module);
    void ShowLine(bool showStatus, int line, bool green);

    bool LoadRenderEngine(bool showStatus);
    void UnloadRenderEngine(bool showStatus);
    bool LoadFileManager(bool showStatus);
    void UnloadFileManager(bool showStatus);
    bool LoadVideoManager(bool showStatus);
    void UnloadVideoManager(bool showStatus);
    bool LoadSoundManager(bool showStatus);
    void UnloadSoundManager(bool showStatus);
    bool LoadEingabor(bool showStatus);
    void UnloadEingabor(bool showStatus);
    bool LoadDatatypeManager(bool showStatus);
    void UnloadDatatypeManager(bool showStatus);
    bool CompileBaseScript(void* compiler);
    bool LoadRezitations(bool showStatus);
    void UnloadRezitations(bool showStatus);
    bool LoadRuntimeSystem(bool showStatus);
    void UnloadRuntimeSystem(bool showStatus);

    // The managers that restart and resumption bind again, after the render engine.
    bool LoadGameManagers(bool showStatus, bool withVideo);
    void UnloadGameManagers(bool showStatus, bool withVideo);
    bool LoadDatabase(bool showStatus);
    void DeleteTemporarySave() const;

    void Suspend();
    bool Resume();
    void ShutDown();
    void QuitIfClosedMeanwhile();
    void EnterTestMode();
    void LeaveTestMode();
    void TestFrame();

    CHostServices m_services;
    DWORD m_storedValue = 0;
    CStatusList m_statusList;
    CHostSettings m_settings;
    std::vector<std::string> m_developerSettings;
    CErrorTexts m_errorTexts;
    HINSTANCE m_hInstance = nullptr;
    bool m_bActive = false;
    DWORD m_state = STATE_STOPPED;
    int m_errorCode = 0;
    bool m_bSuspend = false;
    LudexSuspendCallback m_suspendCallback = nullptr;
    Handle m_resumeObject;
    void* m_pCallbackContext = nullptr;
    bool m_bShutDown = false;
    // A resumption failed: the temporary save holds the game and outlives the shut-down.
    bool m_bKeepTemporarySave = false;
    // A close came while the host was between states; taken once it has a state again.
    bool m_bClosedMeanwhile = false;
    bool m_bComInitialized = false;

    HMODULE m_hRuntime = nullptr;
    HMODULE m_hVideo = nullptr;
    HMODULE m_hSound = nullptr;
    HMODULE m_hDatatypes = nullptr;
    HMODULE m_hRezita = nullptr;
    HMODULE m_hEingabor = nullptr;

    CRenderEngine* m_pRenderEngine = nullptr;
    IAktenhof* m_pFileManager = nullptr;
    IEingabor* m_pInput = nullptr;
    TSoundManagerDll* m_pSound = nullptr;
    IDatatypeManager* m_pDatatypes = nullptr;
    IRTS* m_pRTS = nullptr;

    CFreeLookView m_view;
    ISCO_LevelGfx* m_pTestLevel = nullptr;
    bool m_bHaveTestFrame = false;
    DWORD m_lastTestFrame = 0;

    // With LUDEX_FRAME_MS set, the host's clock moves by that many milliseconds a frame and by
    // nothing else, so that a run does the same on every machine.
    std::unique_ptr<plat::ManualClock> m_pFixedClock;
    plat::ClockSource* m_pSystemClock = nullptr;
    DWORD m_dwFixedFrame = 0;

    static UINT s_resetMessage;
};
