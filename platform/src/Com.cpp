// The process's class table: class objects registered in memory and the server modules loaded
// for classes found in the registry. One mutex guards both; it is never held while a server's
// code runs (DllGetClassObject, a factory, Release), since that code may call back into here.
#include "plat/Com.h"

#include "plat/Guid.h"
#include "plat/Module.h"
#include "plat/Path.h"
#include "plat/Registry.h"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace plat::com
{
namespace
{
struct RegisteredClass
{
    CLSID clsid;
    IUnknown* classObject;
    DWORD context;
    DWORD cookie;
};

struct LoadedServer
{
    std::string path;
    HMODULE module;
    DllGetClassObjectFn getClassObject;
    DllCanUnloadNowFn canUnloadNow; // null: the module never unloads
    LONG busy;                      // calls into DllGetClassObject under way
};

struct ClassTable
{
    std::mutex lock;
    std::mutex freeLock;
    LONG initCount = 0;
    DWORD nextCookie = 1;
    std::vector<RegisteredClass> classes;
    std::vector<LoadedServer> servers;
};

// Never destroyed: modules that are unloaded at exit may still call CoUninitialize from their
// static destructors after this library's own have run.
ClassTable& Table()
{
    static ClassTable* const table = new ClassTable;
    return *table;
}

std::string ClassKey(REFCLSID clsid)
{
    return "CLSID\\" + GuidToRegistryString(clsid);
}

// Takes a reference on the first registered class object that serves the context.
IUnknown* FindRegisteredClass(ClassTable& table, REFCLSID clsid, DWORD context)
{
    for (const RegisteredClass& entry : table.classes)
        if (entry.clsid == clsid && (entry.context & context) != 0)
        {
            entry.classObject->AddRef();
            return entry.classObject;
        }
    return nullptr;
}

// The loaded server for a module path, loading it on first use, marked busy until the caller has
// called into it (FinishCall), so that it cannot be freed under the call. Module loading runs the
// server's static constructors, which may call back into here, so it happens outside the lock.
HRESULT StartCall(ClassTable& table, const std::string& path, DllGetClassObjectFn* out)
{
    {
        std::lock_guard<std::mutex> guard(table.lock);
        for (LoadedServer& server : table.servers)
            if (server.path == path)
            {
                ++server.busy;
                *out = server.getClassObject;
                return S_OK;
            }
    }
    HMODULE module = Module::Load(path.c_str());
    if (!module)
        return CO_E_DLLNOTFOUND;
    auto getClassObject = Module::Function<DllGetClassObjectFn>(module, "DllGetClassObject");
    if (!getClassObject)
    {
        Module::Free(module);
        return CO_E_ERRORINDLL;
    }
    auto canUnloadNow = Module::Function<DllCanUnloadNowFn>(module, "DllCanUnloadNow");
    std::lock_guard<std::mutex> guard(table.lock);
    for (LoadedServer& server : table.servers)
        if (server.module == module)
        {
            // Another thread loaded it meanwhile: keep one reference only.
            Module::Free(module);
            ++server.busy;
            *out = server.getClassObject;
            return S_OK;
        }
    table.servers.push_back({path, module, getClassObject, canUnloadNow, 1});
    *out = getClassObject;
    return S_OK;
}

void FinishCall(ClassTable& table, DllGetClassObjectFn getClassObject)
{
    std::lock_guard<std::mutex> guard(table.lock);
    for (LoadedServer& server : table.servers)
        if (server.getClassObject == getClassObject && server.busy > 0)
        {
            --server.busy;
            return;
        }
}

std::vector<std::string>& ClassFolders()
{
    static std::vector<std::string>* const folders = new std::vector<std::string>;
    return *folders;
}

// The folders whose class tables are read, in order: those named by the program, the program's
// own folder and the current folder (a game's base folder).
std::vector<std::string> TableFolders()
{
    std::vector<std::string> folders;
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        folders = ClassFolders();
    }
    folders.push_back(Module::ProgramFolder());
    folders.push_back(Path::CurrentFolder());
    return folders;
}

// The module of a class in the table of one folder, as a path in that folder; empty when the
// table does not name the class.
std::string TableServer(const std::string& folder, REFCLSID clsid)
{
    std::ifstream table(Path::Join(folder, kClassTableName));
    const std::string wanted = GuidToRegistryString(clsid);
    std::string line;
    while (std::getline(table, line))
    {
        const std::size_t space = line.find(' ');
        if (line.empty() || line[0] == '#' || space == std::string::npos)
            continue;
        if (!Path::EqualNoCase(std::string_view(line).substr(0, space), wanted))
            continue;
        const std::string module = line.substr(space + 1);
        return module.empty() ? std::string() : Path::Join(folder, module);
    }
    return std::string();
}

std::string ServerPath(REFCLSID clsid)
{
    for (const std::string& folder : TableFolders())
    {
        std::string path = TableServer(folder, clsid);
        if (!path.empty())
            return path;
    }
    std::string path;
    const std::string key = ClassKey(clsid) + "\\InprocServer32";
    if (Registry::GetString(Hive::ClassesRoot, key.c_str(), "", &path) != static_cast<LONG>(ERROR_SUCCESS))
        return std::string();
    return path;
}

// What a user needs to mend a class that cannot be had: which class, and where it was sought.
void ReportMissingClass(REFCLSID clsid, const std::string& path, HRESULT hr)
{
    const std::string id = GuidToRegistryString(clsid);
    if (!path.empty())
    {
        std::fprintf(stderr, "COM: class %s: its module '%s' does not load (0x%08X)\n", id.c_str(), path.c_str(),
                     static_cast<unsigned>(hr));
        return;
    }
    std::string where;
    for (const std::string& folder : TableFolders())
    {
        where += '\'';
        where += Path::Join(folder, kClassTableName);
        where += "', ";
    }
    std::fprintf(stderr, "COM: class %s is not registered: looked in %sand in HKEY_CLASSES_ROOT of '%s'\n", id.c_str(),
                 where.c_str(), Registry::Folder().c_str());
}

// Frees the servers that agree to unload. One walk at a time (freeLock), so that no server is
// asked after another walk freed it. DllCanUnloadNow and the unloading itself (the server's
// static destructors) run outside the table's lock.
void FreeUnusedServers(ClassTable& table)
{
    std::lock_guard<std::mutex> walk(table.freeLock);
    std::vector<LoadedServer> candidates;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        candidates = table.servers;
    }
    for (const LoadedServer& candidate : candidates)
    {
        if (!candidate.canUnloadNow || candidate.busy > 0 || candidate.canUnloadNow() != S_OK)
            continue;
        bool unload = false;
        {
            std::lock_guard<std::mutex> guard(table.lock);
            for (auto it = table.servers.begin(); it != table.servers.end(); ++it)
                if (it->module == candidate.module && it->busy == 0)
                {
                    table.servers.erase(it);
                    unload = true;
                    break;
                }
        }
        if (unload)
            Module::Free(candidate.module);
    }
}

bool Ok(LONG result)
{
    return result == static_cast<LONG>(ERROR_SUCCESS);
}

bool WriteDefault(const std::string& key, const char* value)
{
    return Ok(Registry::CreateKey(Hive::ClassesRoot, key.c_str())) &&
           Ok(Registry::SetString(Hive::ClassesRoot, key.c_str(), "", value));
}

bool WriteProgId(const char* progId, const char* description, const std::string& clsidText, const char* curVer)
{
    const std::string key = progId;
    if (!WriteDefault(key, description ? description : "") || !WriteDefault(key + "\\CLSID", clsidText.c_str()))
        return false;
    return !curVer || WriteDefault(key + "\\CurVer", curVer);
}
} // namespace

HRESULT CoInitialize(void*)
{
    ClassTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    ClassTable& table = Table();
    std::vector<IUnknown*> released;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        if (table.initCount == 0 || --table.initCount > 0)
            return;
        for (const RegisteredClass& entry : table.classes)
            released.push_back(entry.classObject);
        table.classes.clear();
    }
    for (IUnknown* classObject : released)
        classObject->Release();
    FreeUnusedServers(table);
}

bool IsInitialized()
{
    ClassTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.initCount > 0;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ClassTable& table = Table();
    DllGetClassObjectFn getClassObject = nullptr;
    IUnknown* registered = nullptr;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        if (table.initCount == 0)
            return CO_E_NOTINITIALIZED;
        registered = FindRegisteredClass(table, clsid, context);
    }
    if (registered)
    {
        const HRESULT hr = registered->QueryInterface(iid, out);
        registered->Release();
        return hr;
    }
    if ((context & CLSCTX_INPROC_SERVER) == 0)
        return REGDB_E_CLASSNOTREG;
    const std::string path = ServerPath(clsid);
    if (path.empty())
    {
        ReportMissingClass(clsid, path, REGDB_E_CLASSNOTREG);
        return REGDB_E_CLASSNOTREG;
    }
    HRESULT hr = StartCall(table, path, &getClassObject);
    if (FAILED(hr))
    {
        ReportMissingClass(clsid, path, hr);
        return hr;
    }
    hr = getClassObject(clsid, iid, out);
    FinishCall(table, getClassObject);
    if (FAILED(hr))
        *out = nullptr;
    return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    if (!factory)
        return E_UNEXPECTED;
    hr = factory->CreateInstance(outer, iid, out);
    factory->Release();
    if (FAILED(hr))
        *out = nullptr;
    return hr;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD context, DWORD, DWORD* cookie)
{
    if (!classObject || !cookie)
        return E_INVALIDARG;
    *cookie = 0;
    ClassTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    if (table.initCount == 0)
        return CO_E_NOTINITIALIZED;
    classObject->AddRef();
    const DWORD id = table.nextCookie++;
    table.classes.push_back({clsid, classObject, context, id});
    *cookie = id;
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie)
{
    ClassTable& table = Table();
    IUnknown* classObject = nullptr;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        for (auto it = table.classes.begin(); it != table.classes.end(); ++it)
            if (it->cookie == cookie)
            {
                classObject = it->classObject;
                table.classes.erase(it);
                break;
            }
    }
    if (!classObject)
        return CO_E_OBJNOTREG;
    classObject->Release();
    return S_OK;
}

void AddClassFolder(const char* folder)
{
    if (!folder || !*folder)
        return;
    std::lock_guard<std::mutex> guard(Table().lock);
    ClassFolders().push_back(Path::Native(folder));
}

void CoFreeUnusedLibraries()
{
    FreeUnusedServers(Table());
}

DWORD LoadedServerCount()
{
    ClassTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    return static_cast<DWORD>(table.servers.size());
}

HRESULT CLSIDFromProgID(const char* progId, CLSID* out)
{
    if (!progId || !out)
        return E_INVALIDARG;
    std::string text;
    const std::string key = std::string(progId) + "\\CLSID";
    if (!Ok(Registry::GetString(Hive::ClassesRoot, key.c_str(), "", &text)) ||
        !GuidFromRegistryString(text.c_str(), out))
        return CO_E_CLASSSTRING;
    return S_OK;
}

HRESULT CoCreateGuid(GUID* out)
{
    return out ? CreateGuid(out) : E_INVALIDARG;
}

HRESULT RegisterServerClass(const ClassRegistration& registration, const void* addressInModule)
{
    HMODULE module = Module::FromAddress(addressInModule);
    if (!module)
        return SELFREG_E_CLASS;
    const std::string path = Module::FileName(module);
    if (path.empty())
        return SELFREG_E_CLASS;

    const std::string clsidText = GuidToRegistryString(registration.clsid);
    const std::string key = ClassKey(registration.clsid);
    const char* description = registration.description ? registration.description : "";
    Registry::DeleteKey(Hive::ClassesRoot, key.c_str());

    bool ok = WriteDefault(key, description) && WriteDefault(key + "\\InprocServer32", path.c_str());
    if (ok && registration.threadingModel)
        ok = Ok(Registry::SetString(Hive::ClassesRoot, (key + "\\InprocServer32").c_str(), "ThreadingModel",
                                    registration.threadingModel));
    if (ok && registration.progId)
        ok = WriteDefault(key + "\\ProgID", registration.progId) &&
             WriteProgId(registration.progId, description, clsidText, nullptr);
    if (ok && registration.versionIndependentProgId)
        ok = WriteDefault(key + "\\VersionIndependentProgID", registration.versionIndependentProgId) &&
             WriteProgId(registration.versionIndependentProgId, description, clsidText, registration.progId);
    if (ok && registration.typeLib)
        ok = WriteDefault(key + "\\TypeLib", GuidToRegistryString(*registration.typeLib).c_str());
    Registry::Flush();
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterServerClass(const ClassRegistration& registration)
{
    Registry::DeleteKey(Hive::ClassesRoot, ClassKey(registration.clsid).c_str());
    if (registration.progId)
        Registry::DeleteKey(Hive::ClassesRoot, registration.progId);
    if (registration.versionIndependentProgId)
        Registry::DeleteKey(Hive::ClassesRoot, registration.versionIndependentProgId);
    Registry::Flush();
    return S_OK;
}
} // namespace plat::com
