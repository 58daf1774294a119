// The server's entry points: class objects of the four coclasses and self-registration.
#include "plat/Module.h"
#include "CAktenhof.h"
#include "MCompoundFile.h"
#include "MFile.h"
#include "MLocalFile.h"
#include "ServerModule.h"
#include "plat/Com.h"
#include "plat/Export.h"
#include "plat/Guid.h"
#include "plat/Registry.h"

#include <string>

using namespace plat::com;

namespace
{
// One row for each class DllGetClassObject can build; registering and unregistering both walk this
// table. A new class needs a row here and a branch there, or it would be registered without being
// creatable, or the reverse.
const ClassRegistration kClasses[] = {
    {CLSID_Aktenhof, "Aktenhof Class", "Aktenhof.Aktenhof.1", "Aktenhof.Aktenhof", "Apartment", &LIBID_AKTENHOFLib},
    {CLSID_MFile, "MFile Class", "Aktenhof.MFile.1", "Aktenhof.MFile", "Apartment", &LIBID_AKTENHOFLib},
    {CLSID_MCompoundFile, "MCompoundFile Class", "Aktenhof.MCompoundFile.1", "Aktenhof.MCompoundFile", "Apartment",
     &LIBID_AKTENHOFLib},
    {CLSID_MLocalFile, "MLocalFile Class", "Aktenhof.MLocalFile.1", "Aktenhof.MLocalFile", "Apartment",
     &LIBID_AKTENHOFLib},
};

struct InterfaceName
{
    const GUID* iid;
    const char* name;
};

// Registering and unregistering walk the same table, so an interface added here is also removed
// again.
const InterfaceName kInterfaces[] = {
    {&IID_IAktenhof, "IAktenhof"},
    {&IID_IMFile, "IMFile"},
    {&IID_IMFileEnum, "IMFileEnum"},
    {&IID_IAktenhofStatusCallback, "IAktenhofStatusCallback"},
    {&IID_IAktenhofInternal, "IAktenhofInternal"},
    {&IID_IMCompoundFile, "IMCompoundFile"},
    {&IID_IMFileInternal, "IMFileInternal"},
    {&IID_IMLocalFile, "IMLocalFile"},
};

std::string TypeLibKey()
{
    return "TypeLib\\" + plat::GuidToRegistryString(LIBID_AKTENHOFLib);
}

std::string InterfaceKey(const GUID& iid)
{
    return "Interface\\" + plat::GuidToRegistryString(iid);
}

// The type library's entries, as a registered type library leaves them; the library itself is
// the module (there is no separate type information here).
bool RegisterTypeLibrary(const std::string& modulePath)
{
    const auto hive = plat::Hive::ClassesRoot;
    const std::string lib = TypeLibKey() + "\\1.0";
    // Keeps the slash: "/opt/game/server.so" gives "/opt/game/". Without a slash find_last_of
    // returns npos, npos + 1 wraps to 0 and the folder is empty.
    const std::string folder = modulePath.substr(0, modulePath.find_last_of('/') + 1);
    bool ok = plat::Registry::SetString(hive, lib.c_str(), "", "Aktenhof 1.0 Type Library") == ERROR_SUCCESS;
    // From here on "ok &&" skips each later write once one has failed; entries already written
    // stay.
    ok = ok && plat::Registry::SetString(hive, (lib + "\\409\\win32").c_str(), "", modulePath.c_str()) == 0;
    ok = ok && plat::Registry::SetString(hive, (lib + "\\FLAGS").c_str(), "", "0") == ERROR_SUCCESS;
    ok = ok && plat::Registry::SetString(hive, (lib + "\\HELPDIR").c_str(), "", folder.c_str()) == ERROR_SUCCESS;
    const std::string libId = plat::GuidToRegistryString(LIBID_AKTENHOFLib);
    for (const InterfaceName& i : kInterfaces)
    {
        // Each interface gets three values: its name in the key itself, then the library's id and
        // version under TypeLib.
        const std::string key = InterfaceKey(*i.iid);
        ok = ok && plat::Registry::SetString(hive, key.c_str(), "", i.name) == ERROR_SUCCESS;
        ok = ok && plat::Registry::SetString(hive, (key + "\\TypeLib").c_str(), "", libId.c_str()) == ERROR_SUCCESS;
        ok = ok && plat::Registry::SetString(hive, (key + "\\TypeLib").c_str(), "Version", "1.0") == ERROR_SUCCESS;
    }
    return ok;
}

// Deletes at the library key, one level above the version, and then at each interface key. Results
// are ignored, so one failed delete does not stop the rest.
void UnregisterTypeLibrary()
{
    plat::Registry::DeleteKey(plat::Hive::ClassesRoot, TypeLibKey().c_str());
    for (const InterfaceName& i : kInterfaces)
        plat::Registry::DeleteKey(plat::Hive::ClassesRoot, InterfaceKey(*i.iid).c_str());
}
} // namespace

// Compares the class id with the four known ones and lets the matching template instance answer
// for iid. All four get the same Server() object, which DllCanUnloadNow asks later.
LUDEX_EXPORT_C HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    ServerModule& server = aktenhof::Server();
    if (clsid == CLSID_Aktenhof)
        return GetClassObjectFor<aktenhof::CAktenhof>(server, CLSID_Aktenhof, clsid, iid, out);
    if (clsid == CLSID_MFile)
        return GetClassObjectFor<aktenhof::CMFile>(server, CLSID_MFile, clsid, iid, out);
    if (clsid == CLSID_MCompoundFile)
        return GetClassObjectFor<aktenhof::CMCompoundFile>(server, CLSID_MCompoundFile, clsid, iid, out);
    if (clsid == CLSID_MLocalFile)
        return GetClassObjectFor<aktenhof::CMLocalFile>(server, CLSID_MLocalFile, clsid, iid, out);
    // An unknown class leaves null in *out, so the caller cannot take an old value for an object.
    if (out)
        *out = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

LUDEX_EXPORT_C HRESULT DllCanUnloadNow()
{
    return aktenhof::Server().CanUnloadNow();
}

// Writes the classes first, then the type library, and flushes only when both went well. The first
// failure ends the call and keeps what was written before it.
LUDEX_EXPORT_C HRESULT DllRegisterServer()
{
    for (const ClassRegistration& c : kClasses)
    {
        const HRESULT hr = RegisterServerClass(c, reinterpret_cast<const void*>(&DllGetClassObject));
        if (FAILED(hr))
            return hr;
    }
    // The address of a function in this module leads to the module's own path; the path of the
    // host program would be the wrong one to register.
    const std::string path =
        plat::Module::FileName(plat::Module::FromAddress(reinterpret_cast<const void*>(&DllGetClassObject)));
    if (!RegisterTypeLibrary(path))
        return SELFREG_E_CLASS;
    plat::Registry::Flush();
    return S_OK;
}

LUDEX_EXPORT_C HRESULT DllUnregisterServer()
{
    for (const ClassRegistration& c : kClasses)
        UnregisterServerClass(c);
    UnregisterTypeLibrary();
    plat::Registry::Flush();
    return S_OK;
}
