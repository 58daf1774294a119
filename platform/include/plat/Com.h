// The component layer in place of COM and the few parts of ATL the engine uses.
//
// Clients: CoInitialize once (the count is per process), then CoCreateInstance by class id. A
// class is found first among the class objects registered in this process (CoRegisterClassObject,
// which tests and the runtime use to offer a class without a module), then in the class tables
// (kClassTableName) of the folders named by AddClassFolder, of the program's folder and of the
// current folder, and last under HKEY_CLASSES_ROOT "CLSID\{...}\InprocServer32", whose default
// value names the server module. A game folder thus carries its own table and loads its own
// modules wherever it is copied. A class that cannot be had is reported on stderr with where it
// was looked for.
// The module is loaded with plat::Module and asked for the class object through its export
// DllGetClassObject. It stays loaded while its objects live: CoFreeUnusedLibraries (and the last
// CoUninitialize) frees only the modules whose DllCanUnloadNow answers S_OK.
//
// Servers: export DllGetClassObject, DllCanUnloadNow, DllRegisterServer and DllUnregisterServer
// (LUDEX_EXPORT_C, the signatures below), count their live objects and locks in a ServerModule,
// hand out ClassFactory<T>, and write their registry entries with RegisterServerClass. A module
// that serves one class keeps a SingleClassServer<T> and writes its exports with
// LUDEX_COM_SERVER_EXPORTS.
//
// All functions are thread-safe. No lock is held while a server's code runs, so a server may
// create other objects from its constructors.
#pragma once

#include "plat/Export.h"
#include "plat/WinTypes.h"

#include <atomic>
#include <new>

namespace plat::com
{
// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00000001-0000-0000-C000-000000000046}
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Class contexts. Only in-process servers exist here; the other bits are accepted so that a
// caller asking for "any server" (7) finds in-process classes.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

// CoRegisterClassObject flags.
constexpr DWORD REGCLS_SINGLEUSE = 0;
constexpr DWORD REGCLS_MULTIPLEUSE = 1;

// Results as Windows gives them (REGDB_E_CLASSNOTREG, CO_E_NOTINITIALIZED, CLASS_E_NOAGGREGATION
// and CLASS_E_CLASSNOTAVAILABLE are in WinTypes.h).
constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9u);
constexpr HRESULT CO_E_OBJNOTREG = MakeHResult(0x800401FBu);
constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3u);
constexpr HRESULT SELFREG_E_CLASS = MakeHResult(0x80040201u);

// Slots 0 to 2 of every interface.
struct IUnknown
{
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Objects die through Release, never through an interface pointer.
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown
{
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

// What a server module exports, bound by name.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID iid, void** out);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

// S_OK on the first call of the process, S_FALSE on every further one; each call needs its
// CoUninitialize. The argument is reserved and ignored.
PLAT_API HRESULT CoInitialize(void* reserved);
// Drops one count. The last one releases the class objects still registered and frees the
// modules that can unload; a module with live objects stays loaded.
PLAT_API void CoUninitialize();
// True between the first CoInitialize and the last CoUninitialize.
PLAT_API bool IsInitialized();

// The class object (usually an IClassFactory) of a class. CO_E_NOTINITIALIZED before
// CoInitialize; REGDB_E_CLASSNOTREG when the class is neither registered in this process nor in
// the registry for the context; CO_E_DLLNOTFOUND when the module named there does not load;
// CO_E_ERRORINDLL when it lacks DllGetClassObject; else what DllGetClassObject answers.
PLAT_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, REFIID iid, void** out);
// Creates one object through the class's factory. *out is null on every failure.
PLAT_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);

// Offers a class object to this process without a module; it is found before the registry. The
// layer holds one reference until CoRevokeClassObject (or the last CoUninitialize). A class
// registered twice is served by the first registration still standing. Every registration serves
// any number of requests: the flags are accepted and not used.
PLAT_API HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD context, DWORD flags,
                                       DWORD* cookie);
// CO_E_OBJNOTREG for a cookie that is not (or no longer) registered.
PLAT_API HRESULT CoRevokeClassObject(DWORD cookie);
// Frees every loaded server module whose DllCanUnloadNow answers S_OK.
PLAT_API void CoFreeUnusedLibraries();

// A class table: a text file, one class a line, "{CLSID} Module.so", the module named relative
// to the table's folder; lines starting with '#' are comments.
inline constexpr const char* kClassTableName = "ComClasses.txt";
// Reads the class table of this folder too, before the program's and the current folder's.
PLAT_API void AddClassFolder(const char* folder);
// Number of server modules the layer holds loaded (for tests and diagnostics).
PLAT_API DWORD LoadedServerCount();

// The class id registered under HKEY_CLASSES_ROOT "<progId>\CLSID"; CO_E_CLASSSTRING when absent.
PLAT_API HRESULT CLSIDFromProgID(const char* progId, CLSID* out);
// A new GUID (CoCreateGuid).
PLAT_API HRESULT CoCreateGuid(GUID* out);

// One coclass's self-registration, as DllRegisterServer writes it under HKEY_CLASSES_ROOT:
//   CLSID\{clsid}                         = description
//   CLSID\{clsid}\InprocServer32          = the module's full path, ThreadingModel = threadingModel
//   CLSID\{clsid}\ProgID                  = progId
//   CLSID\{clsid}\VersionIndependentProgID = versionIndependentProgId
//   CLSID\{clsid}\TypeLib                 = {typeLib}
//   <progId>                              = description, <progId>\CLSID = {clsid}
//   <versionIndependentProgId>            = description, \CLSID = {clsid}, \CurVer = progId
// Every text but the description may be null (then that entry is left out). Default values are
// the values with the empty name.
struct ClassRegistration
{
    CLSID clsid;
    const char* description;
    const char* progId;
    const char* versionIndependentProgId;
    const char* threadingModel;
    const GUID* typeLib;
};

// Writes the entries for a class served by the module that contains addressInModule (pass any
// function of the server, e.g. its DllGetClassObject). The class id's key is removed first, so a
// re-registration leaves no stale values. SELFREG_E_CLASS when the module or a key cannot be
// found or written.
PLAT_API HRESULT RegisterServerClass(const ClassRegistration& registration, const void* addressInModule);
// Removes what RegisterServerClass wrote; S_OK also when nothing was there.
PLAT_API HRESULT UnregisterServerClass(const ClassRegistration& registration);

// The QueryInterface of an object that offers IUnknown and one interface I, whose id is `own`:
// that interface with a reference added, or null and E_NOINTERFACE.
template <typename I> HRESULT QueryOneInterface(I* self, REFIID own, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == own)
    {
        *out = self;
        self->AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// A server module's count of live objects and LockServer locks, for DllCanUnloadNow. Each server
// keeps one as a global of its own.
class ServerModule
{
public:
    void Lock() { m_locks.fetch_add(1, std::memory_order_relaxed); }
    void Unlock() { m_locks.fetch_sub(1, std::memory_order_relaxed); }
    LONG LockCount() const { return m_locks.load(std::memory_order_relaxed); }
    HRESULT CanUnloadNow() const { return LockCount() == 0 ? S_OK : S_FALSE; }

private:
    std::atomic<LONG> m_locks{0};
};

// Holds a server lock for the lifetime of an object: make it a member of every coclass so that
// the module stays loaded while the object lives.
class ServerLock
{
public:
    explicit ServerLock(ServerModule& module) : m_module(module) { m_module.Lock(); }
    ~ServerLock() { m_module.Unlock(); }
    ServerLock(const ServerLock&) = delete;
    ServerLock& operator=(const ServerLock&) = delete;

private:
    ServerModule& m_module;
};

// The class factory of a coclass T that is default-constructible from a ServerModule& and
// starts with a reference count of 1 (its creator's reference). No aggregation.
template <typename T> class ClassFactory final : public IClassFactory
{
public:
    explicit ClassFactory(ServerModule& module) : m_module(module) { m_module.Lock(); }
    ~ClassFactory() { m_module.Unlock(); }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        return QueryOneInterface<IClassFactory>(this, IID_IClassFactory, iid, out);
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        T* object = new (std::nothrow) T(m_module);
        if (!object)
            return E_OUTOFMEMORY;
        const HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override
    {
        if (lock)
            m_module.Lock();
        else
            m_module.Unlock();
        return S_OK;
    }

private:
    ServerModule& m_module;
    std::atomic<ULONG> m_refs{1};
};

// DllGetClassObject's usual body for one coclass: a new factory of T when clsid matches.
template <typename T>
HRESULT GetClassObjectFor(ServerModule& module, REFCLSID wanted, REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (clsid != wanted)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) ClassFactory<T>(module);
    if (!factory)
        return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
}

// Everything a module that serves one coclass T needs behind its four exports: the count of its
// live objects and locks, the class factory, and the class's self-registration. The module keeps
// one as a global of its own and defines the exports with LUDEX_COM_SERVER_EXPORTS.
template <typename T> class SingleClassServer
{
public:
    explicit constexpr SingleClassServer(const ClassRegistration& registration) : m_registration(registration) {}

    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out)
    {
        return GetClassObjectFor<T>(m_module, m_registration.clsid, clsid, iid, out);
    }
    HRESULT CanUnloadNow() const { return m_module.CanUnloadNow(); }
    HRESULT Register(const void* addressInModule) const { return RegisterServerClass(m_registration, addressInModule); }
    HRESULT Unregister() const { return UnregisterServerClass(m_registration); }

private:
    ServerModule m_module;
    ClassRegistration m_registration;
};
} // namespace plat::com

// Defines a server module's four exports on a SingleClassServer (or any object with its four
// functions). The exports live in the module itself: the layer finds them by name in each module.
#define LUDEX_COM_SERVER_EXPORTS(server)                                                                               \
    LUDEX_EXPORT_C HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)                                   \
    {                                                                                                                  \
        return (server).GetClassObject(clsid, iid, out);                                                               \
    }                                                                                                                  \
    LUDEX_EXPORT_C HRESULT DllCanUnloadNow()                                                                           \
    {                                                                                                                  \
        return (server).CanUnloadNow();                                                                                \
    }                                                                                                                  \
    LUDEX_EXPORT_C HRESULT DllRegisterServer()                                                                         \
    {                                                                                                                  \
        return (server).Register(reinterpret_cast<const void*>(&DllGetClassObject));                                   \
    }                                                                                                                  \
    LUDEX_EXPORT_C HRESULT DllUnregisterServer()                                                                       \
    {                                                                                                                  \
        return (server).Unregister();                                                                                  \
    }
