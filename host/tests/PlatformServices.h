// A host made by the host tests on the platform's own window, render device, screenshots and
// key state under the headless video driver; the error box and the status record stay the
// test's.
#pragma once

#include "CLudex.h"

#include <plat/Window.h>

#include <SDL2/SDL.h>

// The GL driver stays loaded when the window goes, so that what it keeps until the process ends
// is still known by module when the leak check runs.
inline bool KeepVideoLoaded()
{
    static const bool loaded = plat::AcquireVideo() && SDL_GL_LoadLibrary(nullptr) == 0;
    return loaded;
}

inline void UsePlatformWindow(CLudex& host)
{
    const CHostServices platform = CHostServices::Platform();
    CHostServices& services = host.Services();
    services.createWindow = platform.createWindow;
    services.destroyWindow = platform.destroyWindow;
    services.selectDevice = platform.selectDevice;
    services.utility = platform.utility;
    services.keyDown = platform.keyDown;
}
