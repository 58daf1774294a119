/*
 * Brings the runtime up and down and serves the services other code reaches through it. Init
 * prepares system values, plug-ins, database and collision system in that order, and Uninit takes
 * them down starting with the open database. Debug and feedback fall back to dummy objects, so
 * their getters and users need no null test. The context path is a stack of names in one buffer:
 * PushContext returns the length that PopContext must be given back.
 */
#include "CRTS.h"

#include "CRTSDebug.h"
#include "CSCODescriptor.h"
#include "CorvaneGlobals.h"
#include "RuntimeText.h"

#include "IGnarlDatabase.h"
#include "IMessageListener.h"

#include "RtsObjectFactory.h"
#include <CollSys.h>

#include <plat/Com.h>
#include <plat/Module.h>
#include <plat/Path.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

namespace
{
const HANDLE InvalidHandleValue = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// {3407E0E1-4C3B-11D4-A1E9-008048DB379B}
constexpr GUID FrameDeltaValue = {0x3407E0E1, 0x4C3B, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};

constexpr DWORD FlagsAtConstruction = 0x10;
} // namespace

CRTS::CRTS() : m_RunList(this), m_pFeedback(&m_DummyFeedback), m_dwFlags(FlagsAtConstruction)
{
    // Objects of the runtime's own classes reach the runtime through the module's global, like
    // the objects of any plug-in.
    SetModuleRTS(this);
}

CRTS::~CRTS()
{
    // Uninit runs while debug object and listener still exist; the listener hears of the close
    // afterwards.
    if (m_bInitialised)
        Uninit();
    DeleteDebug();
    if (m_pListener)
        m_pListener->OnClose(InvalidHandleValue);
    SetDatabase(nullptr);
    // The global is cleared only if it still refers to this runtime, so another one registered
    // since is left alone.
    if (ModuleRTS() == this)
        SetModuleRTS(nullptr);
}

void CRTS::EnterBaseFolder()
{
    if (!m_BaseFolderPath.empty())
        plat::Path::SetCurrentFolder(m_BaseFolderPath);
}

HRESULT CRTS::Init(const char* baseFolder, const char* plugInFolder, HWND window, HINSTANCE instance, UINT resetMessage)
{
    // A second call succeeds without looking at its arguments until Uninit has run.
    if (m_bInitialised)
        return 0;
    m_hWnd = window;
    m_hInstance = instance;
    CopyName(m_szBaseFolder, baseFolder);
    CopyName(m_szPlugInFolder, plugInFolder);
    std::error_code error;
    // Made absolute now, so that EnterBaseFolder finds the folder after the current one has
    // changed.
    m_BaseFolderPath = baseFolder && baseFolder[0]
                           ? std::filesystem::absolute(plat::Path::Native(baseFolder), error).string()
                           : std::string();

    // Stored values are loaded first, so an existing frame delta is reused and only a missing one
    // is created.
    SerializeSystemValues(TRUE);
    ISystemValue* delta = FindSystemValue(FrameDeltaValue);
    if (delta && delta->GetSize() < sizeof(DWORD))
        delta->SetSize(sizeof(DWORD));
    if (!delta)
        delta = CreateSystemValue(FrameDeltaValue, 0, sizeof(DWORD));
    if (!delta || !delta->GetDataPtr())
        return E_FAIL;
    // Taken after any resize, so the cached pointer refers to the final data. The value starts at
    // 1 whatever was stored.
    m_pdwFrameDelta = static_cast<DWORD*>(delta->GetDataPtr());
    *m_pdwFrameDelta = 1;

    // Remembered so that a failed plug-in load leaves the process in the folder it started from.
    const std::string previousFolder = plat::Path::CurrentFolder();
    if (!LoadPlugIns(plugInFolder))
    {
        plat::Path::SetCurrentFolder(previousFolder);
        return E_FAIL;
    }
    EnterBaseFolder();

    // A database given through SetDatabase beforehand is kept.
    if (!m_pDatabase)
    {
        void* database = nullptr;
        const HRESULT hr = plat::com::CoCreateInstance(CLSID_GnarlDatabase, nullptr, 7, IID_IGnarlDatabase, &database);
        if (FAILED(hr))
            return hr;
        // CoCreateInstance already returned a counted reference, so no AddRef is made; SetDatabase
        // releases it later.
        m_pDatabase = static_cast<IGnarlDatabase*>(database);
    }
    m_pCollSys = NewCollSys();
    // Factories are told only now, when database and collision system both exist.
    for (auto& entry : m_FactoriesByGUID)
        entry.second->OnAfterInit();
    m_uResetMessage = resetMessage;
    m_bInitialised = TRUE;
    return 0;
}

int CRTS::Uninit()
{
    CloseDB();
    try
    {
        // An exception from here is swallowed so that the rest of the shutdown still runs.
        DeleteCollSys(m_pCollSys);
    }
    catch (...)
    {
    }
    m_pCollSys = nullptr;
    SetDatabase(nullptr);
    for (HMODULE module : m_PlugIns)
        plat::Module::Free(module);
    m_PlugIns.clear();
    m_FactoriesByGUID.clear();
    m_FactoriesByName.clear();
    SerializeSystemValues(FALSE);
    m_bInitialised = FALSE;
    return 1;
}

void CRTS::SetDatabase(IGnarlDatabase* database)
{
    // Adding the new reference before releasing the old one keeps the object alive when the same
    // database is set again.
    if (database)
        database->AddRef();
    if (m_pDatabase)
        m_pDatabase->Release();
    m_pDatabase = database;
}

IRTSDebug* CRTS::GetDebug()
{
    return m_pDebug ? m_pDebug : &m_DebugDummy;
}

void CRTS::CreateDebug()
{
    // The new object is made first, so when memory runs out the previous one stays in use.
    auto* debug = new (std::nothrow) CRTSDebug;
    if (!debug)
        return;
    delete m_pDebug;
    m_pDebug = debug;
}

void CRTS::DeleteDebug()
{
    delete m_pDebug;
    m_pDebug = nullptr;
}

ISCOFeedback* CRTS::SetFeedback(ISCOFeedback* feedback)
{
    m_pFeedback = feedback ? feedback : &m_DummyFeedback;
    return m_pFeedback;
}

DWORD* CRTS::GetFlags(DWORD* out)
{
    if (out)
        *out = m_dwFlags;
    return out;
}

void CRTS::Message(int level, const char* source, const char* format, ...)
{
    if (!m_pListener || !format)
        return;
    // Longer texts are cut at 255 characters.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    m_pListener->OnMessage(InvalidHandleValue, level, source, text);
}

// --- context path -----------------------------------------------------------------------------

int CRTS::PushContext(const char* name)
{
    if (!name)
        return 0;
    // The count for the NUL stands in for the leading backslash: "Tree" gives 5, and 5 is what the
    // path grows by.
    const DWORD n = static_cast<DWORD>(std::strlen(name) + 1);
    // The terminator lands at index length + n, which must stay inside the buffer. A refused push
    // returns 0, so popping that value removes nothing.
    if (m_dwContextLength + n >= ContextSize)
        return 0;
    m_szContext[m_dwContextLength] = '\\';
    std::memcpy(m_szContext + m_dwContextLength + 1, name, n);
    m_dwContextLength += n;
    return static_cast<int>(n);
}

int CRTS::PopContext(int length)
{
    const DWORD n = length > 0 ? static_cast<DWORD>(length) : 0;
    // While an exception unwinds, the path stays readable once more so that the handler that
    // reports the failure can name where it happened.
    if (std::uncaught_exceptions() > 0)
        m_dwPendingPop += n;
    else
        m_dwContextLength = n > m_dwContextLength ? 0 : m_dwContextLength - n;
    return length;
}

// Returns the path without its leading backslash, then carries out the pops held back during
// unwinding. With "\A\B" and 2 pending, the caller gets "A\B" and "\A" remains. The text is per
// thread and overwritten by that thread's next call.
const char* CRTS::GetContext()
{
    m_szContext[m_dwContextLength] = '\0';
    if (m_dwContextLength == 0)
        return "";
    static thread_local char path[ContextSize];
    // Starting one byte in, this length takes in the terminator just written.
    std::memcpy(path, m_szContext + 1, m_dwContextLength);
    m_dwContextLength = m_dwPendingPop > m_dwContextLength ? 0 : m_dwContextLength - m_dwPendingPop;
    m_dwPendingPop = 0;
    m_szContext[m_dwContextLength] = '\0';
    return path;
}

// --- IGnarlObjectIterate2 ---------------------------------------------------------------------

HRESULT CRTS::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == plat::com::IID_IUnknown || iid == IID_IGnarlObjectIterate2)
    {
        *out = static_cast<IGnarlObjectIterate2*>(this);
        AddRef();
        return 0;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CRTS::AddRef()
{
    return static_cast<ULONG>(++m_lCallbackRefs);
}

// The count stops at 0 and never deletes the object, whose lifetime does not depend on these
// references.
ULONG CRTS::Release()
{
    if (m_lCallbackRefs > 0)
        --m_lCallbackRefs;
    return static_cast<ULONG>(m_lCallbackRefs);
}
