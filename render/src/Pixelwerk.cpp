// The render engine library: the globals RE and REU, and the selection of the device library.
//
// A device library is loaded only from the folder this library was loaded from, by its full
// path, so that no library of that name elsewhere (the current folder, the search path) can be
// picked up instead.
#include "Pixelwerk.h"

#include "CREUtility.h"

#include "plat/Module.h"
#include "plat/Path.h"

#include <string>

namespace
{
CREUtility s_utility;
HMODULE s_deviceLibrary = nullptr;

const char* DeviceLibraryName(int id)
{
    switch (id)
    {
    case REDEVICE_GLIMMHAUS:
        return "Glimmhaus.so";
    case REDEVICE_GLANZHAUS:
        return "Glanzhaus.so";
    case REDEVICE_BLITZHAUS:
        return "Blitzhaus.so";
    default:
        return nullptr;
    }
}

std::string DeviceLibraryPath(const char* name)
{
    const std::string self =
        plat::Module::FileName(plat::Module::FromAddress(reinterpret_cast<const void*>(&RESelectDevice)));
    return plat::Path::Join(plat::Path::Folder(self), name);
}

void ReleaseDevice()
{
    if (RE)
    {
        RE->Shutdown();
        RE = nullptr;
    }
    if (s_deviceLibrary)
    {
        if (auto destroy = plat::Module::Function<REDestroyRenderDeviceFn>(s_deviceLibrary, "DestroyRenderDevice"))
            destroy();
        plat::Module::Free(s_deviceLibrary);
        s_deviceLibrary = nullptr;
    }
}
} // namespace

CRenderEngine* RE = nullptr;
IRenderEngineUtility* REU = &s_utility;

CRenderEngine* RESelectDevice(int id)
{
    ReleaseDevice();
    const char* name = DeviceLibraryName(id);
    if (!name)
        return nullptr;
    const std::string path = DeviceLibraryPath(name);
    if (!plat::Path::Exists(path))
        return nullptr;
    s_deviceLibrary = plat::Module::Load(path.c_str());
    if (!s_deviceLibrary)
        return nullptr;
    auto create = plat::Module::Function<RECreateRenderDeviceFn>(s_deviceLibrary, "CreateRenderDevice");
    if (!create)
    {
        plat::Module::Free(s_deviceLibrary);
        s_deviceLibrary = nullptr;
        return nullptr;
    }
    RE = create();
    return RE;
}

IRenderEngineUtility* RESelectUtility()
{
    return REU;
}

DWORD REGetVersion()
{
    return kRenderEngineVersion;
}
