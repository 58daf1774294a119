// What the host takes from its surroundings: the windowing system, the render device selection,
// the keyboard state and the error box. The program fills them from the platform layers; tests
// fill them with stand-ins, so that start-up can run without a display.
#pragma once

#include <plat/WinTypes.h>

#include <functional>
#include <string>

class CRenderEngine;
class IRenderEngineUtility;
class CStatusList;
struct CHostDialogData;

struct CHostServices
{
    // The folder the managers are loaded from; empty: the program's folder, then the current
    // folder, as LoadLibrary looks.
    std::string moduleFolder;
    std::function<HRESULT()> coInitialize;
    std::function<void()> coUninitialize;
    // The host window; null when the window cannot be made.
    std::function<HWND(const char* title, bool fullscreen, int width, int height)> createWindow;
    std::function<void(HWND window)> destroyWindow;
    // RESelectDevice with a device id.
    std::function<CRenderEngine*(int deviceId)> selectDevice;
    std::function<IRenderEngineUtility*()> utility;
    // Whether a key (virtual key code) is held down now.
    std::function<bool(int virtualKey)> keyDown;
    std::function<void(const std::u16string& text, const std::u16string& title)> errorBox;
    // Shows the status list after a line changed, and when the window asks for paint.
    std::function<void(const CStatusList& list)> showStatus;
    // The launcher: edits the dialog copy of the settings; false for Quit. Without one the
    // defaults are taken as they stand.
    std::function<bool(CHostDialogData& data)> launcher;

    // Services on the real platform layers (the window and key state, the error box on
    // stderr and the message box, the render engine's RESelectDevice).
    static CHostServices Platform();
};
