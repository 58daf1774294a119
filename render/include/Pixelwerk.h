// The render engine library's exports. Clients import RE and REU as data and call the objects
// they point to; they never free them.
#pragma once

#include "IRenderEngineUtility.h"
#include "RenderEngine.h"

#include "plat/Export.h"
#include "plat/WinTypes.h"

// The device of the loaded device library; null until a device is selected and after a failed
// selection.
LUDEX_EXPORT_C CRenderEngine* RE;
// The render utilities, made when the library is loaded.
LUDEX_EXPORT_C IRenderEngineUtility* REU;

// Device ids of RESelectDevice.
enum eREDEVICE : int
{
    REDEVICE_GLIMMHAUS = 2,
    REDEVICE_GLANZHAUS = 3,
    REDEVICE_BLITZHAUS = 4,
};

// Shuts down and unloads the current device, then loads the device library of the id from the
// folder of this library and takes its device. Null (and no device) for an unknown id, a missing
// library or one without CreateRenderDevice.
LUDEX_EXPORT_C CRenderEngine* RESelectDevice(int id);
LUDEX_EXPORT_C IRenderEngineUtility* RESelectUtility();
LUDEX_EXPORT_C DWORD REGetVersion();

constexpr DWORD kRenderEngineVersion = 0x020C0002;
