// The entry points of Corvane and the life of its one runtime system: made when the library is
// loaded, destroyed when it is unloaded (which uninitialises it when the host did not).
#include "CMoxelRTS.h"
#include "CRTS.h"
#include "SCORoot.h"

#include <plat/Com.h>
#include <plat/Export.h>

#include <cstdlib>
#include <new>

namespace
{
CRTS* g_pCRTS = nullptr;
IRTS* g_pIRTS = nullptr;

// {C5675909-180A-4CA1-9C65-1F8CA7AB7607}
constexpr GUID CorvaneGUID = {0xC5675909, 0x180A, 0x4CA1, {0x9C, 0x65, 0x1F, 0x8C, 0xA7, 0xAB, 0x76, 0x07}};

void DetachCorvane()
{
    delete g_pCRTS;
    g_pCRTS = nullptr;
    g_pIRTS = nullptr;
    plat::com::CoUninitialize();
}

// The detach work is an exit handler of this library rather than its destructor: it then runs
// when the library is unloaded and, at process exit, before the platform layer's own state goes.
__attribute__((constructor)) void AttachCorvane()
{
    plat::com::CoInitialize(nullptr);
    g_pCRTS = new (std::nothrow) CRTS;
    g_pIRTS = g_pCRTS;
    std::atexit(DetachCorvane);
}
} // namespace

LUDEX_EXPORT_C IRTS* GetIRTS()
{
    return g_pIRTS;
}

LUDEX_EXPORT_C RtsObjectFactory** GetObjectFactories()
{
    return CorvaneOwnFactories();
}

LUDEX_EXPORT_C const GUID* GetGUID()
{
    return &CorvaneGUID;
}

// The runtime's classes for the module framework.
LUDEX_EXPORT_C CMoxelFactory* GetMoxelFactory()
{
    return TheMoxelRTSFactory();
}
