// The server module's exports: the class factory of the old-format database and its
// self-registration.
#include "CGnarlDatabase1.h"

namespace
{
plat::com::ServerModule g_module;

const plat::com::ClassRegistration kRegistration = {
    CLSID_GnarlDatabase1, "GnarlDatabase1 Class", nullptr, nullptr, "Apartment", nullptr};
} // namespace

LUDEX_EXPORT_C HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    return plat::com::GetClassObjectFor<CGnarlDatabase1>(g_module, CLSID_GnarlDatabase1, clsid, iid, out);
}

LUDEX_EXPORT_C HRESULT DllCanUnloadNow()
{
    return g_module.CanUnloadNow();
}

LUDEX_EXPORT_C HRESULT DllRegisterServer()
{
    return plat::com::RegisterServerClass(kRegistration, reinterpret_cast<const void*>(&DllGetClassObject));
}

LUDEX_EXPORT_C HRESULT DllUnregisterServer()
{
    return plat::com::UnregisterServerClass(kRegistration);
}
