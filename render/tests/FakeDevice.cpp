// A device library for the selection test: it logs its life to the file named by
// RENDER_FAKE_DEVICE_LOG, one line an event, so the test can see creation, shut-down, destruction
// and unloading after the library is gone.
#include "RecordingDevice.h"

#include "plat/Export.h"

#include <cstdio>
#include <cstdlib>

namespace
{
void Log(const char* event)
{
    if (const char* path = std::getenv("RENDER_FAKE_DEVICE_LOG"))
        if (std::FILE* f = std::fopen(path, "a"))
        {
            std::fprintf(f, "%s %s\n", FAKE_DEVICE_NAME, event);
            std::fclose(f);
        }
}

class CLoggingDevice final : public CRecordingDevice
{
public:
    void Shutdown() override
    {
        Log("shutdown");
        CRecordingDevice::Shutdown();
    }
};

CLoggingDevice* s_device = nullptr;

struct CUnloadLog
{
    ~CUnloadLog() { Log("unload"); }
} s_unloadLog;
} // namespace

#ifndef FAKE_DEVICE_NO_CREATE
LUDEX_EXPORT_C CRenderEngine* CreateRenderDevice()
{
    Log("create");
    if (!s_device)
        s_device = new CLoggingDevice;
    return s_device;
}
#endif

LUDEX_EXPORT_C void DestroyRenderDevice()
{
    Log("destroy");
    delete s_device;
    s_device = nullptr;
}
