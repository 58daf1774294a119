// A fake runtime for object model tests: a small directory of live instances with names,
// parents and active flags, a recording feedback channel and a datatype manager. Everything the
// tests do not use is a harmless stub. Install it with SetAsRuntime(); the destructor restores
// the previous runtime pointer.
#pragma once

#include "FakeDatatypeManager.h"
#include "RecordingFeedback.h"

#include "Handle.h"
#include "RtsGlobals.h"
#include "RtsObject.h"

#include <IRTS.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

// Instances, names, parents and active flags sit in separate maps keyed by GUID, so a handle can
// have a name or parent without a registered instance. Add stores a plain pointer and takes no
// ownership: an object must stay alive as long as calls may look it up, or be taken out with
// Remove.
class FakeRts : public IRTS
{
public:
    struct Key
    {
        GUID g;
        // Gives the maps a strict order by comparing raw bytes. The order itself has no meaning,
        // which is why children are listed from m_Order instead.
        bool operator<(const Key& o) const { return std::memcmp(&g, &o.g, sizeof(GUID)) < 0; }
    };

    RecordingFeedback feedback;
    FakeDatatypeManager types;
    std::vector<std::string> messages;
    // Counts the interfaces handed out, while releases counts those given back, so a test can
    // compare the two to check that its code balances them.
    int queries = 0;
    int releases = 0;

    FakeRts() = default;
    ~FakeRts()
    {
        // Without the flag, a fake that was not installed would overwrite the current runtime
        // pointer with its null m_pPrevious.
        if (m_bInstalled)
            g_pRTS = m_pPrevious;
    }

    void SetAsRuntime()
    {
        // Call this once per fake: a second call would save the fake as its own predecessor.
        // Nested fakes must be destroyed in reverse order of installation for the pointers to
        // unwind correctly.
        m_pPrevious = g_pRTS;
        g_pRTS = this;
        m_bInstalled = true;
    }

    // Makes an instance known under its own handle.
    void Add(RtsObject* object, const char* name = nullptr, const Handle& parent = Handle())
    {
        const Key k{object->GetHandle().Get()};
        m_Objects[k] = object;
        if (name)
            m_Names[k] = name;
        // Without a parent argument the empty handle is recorded, so the object is listed as a
        // child of the empty handle.
        SetParent(object->GetHandle(), parent);
    }
    // Drops only the instance. Name, parent and active flag remain, so IsLoaded turns false while
    // GetName and GetParent still answer.
    void Remove(const Handle& object) { m_Objects.erase(Key{object.Get()}); }
    void SetParent(const Handle& object, const Handle& parent)
    {
        // The map holds the current parent alone, while the order list grows with each call,
        // repeats included; Children filters those out.
        m_Parents[Key{object.Get()}] = parent.Get();
        m_Order.push_back(object.Get());
    }
    void SetActive(const Handle& object, bool active)
    {
        if (active)
            m_Active.insert(Key{object.Get()});
        else
            m_Active.erase(Key{object.Get()});
    }

    // IRTS
    HRESULT Init(const char*, const char*, HWND, HINSTANCE, UINT) override { return S_OK; }
    HRESULT LoadDB(const char*, const char*) override { return S_OK; }
    HRESULT SaveDB(const char*) override { return S_OK; }
    void CloseDB() override {}
    int Uninit() override { return 1; }
    BOOL IsDBLoaded() override { return TRUE; }
    IRTSDebug* GetDebug() override { return nullptr; }
    void CreateDebug() override {}
    void DeleteDebug() override {}
    bool HasDebug() override { return false; }
    BOOL MergeDB(const char*) override { return FALSE; }
    Handle* CreateObject(Handle* out, const char*, const char*, Handle) override { return Null(out); }
    bool DeleteObject(Handle, bool) override { return false; }
    Handle* GetObjectByName(Handle* out, const char* name) override
    {
        // A null name matches nothing. If two objects share a name, the one whose GUID bytes sort
        // first is found.
        for (const auto& [k, n] : m_Names)
            if (name && n == name)
            {
                *out = Handle(k.g);
                return out;
            }
        return Null(out);
    }
    Handle* CopyObject(Handle* out, const Handle&, const Handle&, const char*) override { return Null(out); }
    RtsObjectFactory* GetFactory(int) override { return nullptr; }
    void GetChildren(const Handle& container, GUID* out, int max) override
    {
        // Writes at most max entries and reports no number, so the caller sizes the buffer with
        // GetChildCount.
        int n = 0;
        for (const GUID& g : Children(container))
            if (n < max)
                out[n++] = g;
    }
    int GetChildCount(const Handle& container) override { return static_cast<int>(Children(container).size()); }
    Handle* GetParent(Handle* out, const Handle& object) override
    {
        // An unknown object gives an empty handle, the same answer as an object added without a
        // parent.
        const auto it = m_Parents.find(Key{object.Get()});
        *out = it == m_Parents.end() ? Handle() : Handle(it->second);
        return out;
    }
    const char* GetName(const Handle& object) override
    {
        const auto it = m_Names.find(Key{object.Get()});
        // Points into the stored string, so it holds until the name is set again or the fake is
        // destroyed.
        return it == m_Names.end() ? nullptr : it->second.c_str();
    }
    const char* GetClassName(const Handle&) override { return nullptr; }
    const char* GetClassNameByGUID(const CGUID&) override { return nullptr; }
    CGUID* GetClassGUID(CGUID* out, const Handle&) override
    {
        *out = CGUID();
        return out;
    }
    bool QueryInterface(const Handle& object, DWORD interfaceId, void** out) override
    {
        // A handle without a registered instance fails and clears the output, even if its name or
        // parent is known.
        const auto it = m_Objects.find(Key{object.Get()});
        if (it == m_Objects.end())
        {
            if (out)
                *out = nullptr;
            return false;
        }
        const bool ok = it->second->QueryInterface(interfaceId, out);
        // A query without an output pointer only asks whether the interface exists. It hands
        // nothing out, so it is not counted.
        if (ok && out)
            ++queries;
        return ok;
    }
    void ReleaseInterface(RtsObject* instance) override
    {
        // Counted first, so the instance is not touched again once its reference is given up.
        ++releases;
        instance->ReleaseRefCount();
    }
    bool IsFromLoadedDB(const Handle&) override { return false; }
    bool HasOtherParent(const Handle& parent, const Handle& object) override
    {
        const auto it = m_Parents.find(Key{object.Get()});
        // True as well when no parent was recorded for the object; false only when the recorded
        // one equals the given parent.
        return it == m_Parents.end() || !(it->second == parent.Get());
    }
    bool IsActive(const Handle& object) override { return m_Active.count(Key{object.Get()}) != 0; }
    bool IsLoaded(const Handle& object) override { return m_Objects.count(Key{object.Get()}) != 0; }
    bool IsInRunList(const Handle&) override { return false; }
    bool MoveObject(Handle newParent, Handle object) override
    {
        // Changes only the parent recorded here; no descriptor or container hook is involved, and
        // the move cannot be refused.
        SetParent(object, newParent);
        return true;
    }
    void AddToRunList(Handle) override {}
    void Activate(Handle, Handle, bool, bool) override {}
    void Deactivate(Handle, Handle, bool) override {}
    BOOL Start() override { return TRUE; }
    void Run(DWORD) override {}
    void Stop() override {}
    // Returns the new stamp and not the previous one; SetFlags does the same with its flags.
    DWORD SetTimeStamp(DWORD stamp) override { return m_dwStamp = stamp; }
    DWORD GetTimeStamp() override { return m_dwStamp; }
    // Hands out the address of the member, so a later SetCamera changes what a kept pointer shows.
    Handle* GetCamera() override { return &m_Camera; }
    void SetCamera(const Handle& camera) override { m_Camera = camera; }
    DWORD GetTime() override { return 0; }
    DWORD GetCollisionTime() override { return 0; }
    DWORD GetObjectRunTime() override { return 0; }
    ISystemValue* CreateSystemValue(const GUID&, DWORD, DWORD) override { return nullptr; }
    void RemoveSystemValue(const GUID&) override {}
    ISystemValue* FindSystemValue(const GUID&) override { return nullptr; }
    DWORD GetReferenceCount(const Handle& object) override
    {
        const auto it = m_Objects.find(Key{object.Get()});
        return it == m_Objects.end() ? 0 : it->second->GetRefCount();
    }
    void Message(int level, const char* source, const char* format, ...) override
    {
        // Longer texts are cut at 255 characters, since vsnprintf keeps the last byte for the
        // terminator.
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        // Level 2, source "A" and text "b" are recorded as "2 A: b"; a null source leaves its
        // place empty.
        messages.push_back(std::to_string(level) + " " + (source ? source : "") + ": " + text);
    }
    void SetMessageListener(IMessageListener*) override {}
    IEingabor* SetInputDevice(IEingabor* device) override { return device; }
    IEingabor* GetInputDevice() override { return nullptr; }
    HMODULE SetFunctionLibrary(HMODULE library) override { return library; }
    HMODULE GetFunctionLibrary() override { return nullptr; }
    ISCOFeedback* GetFeedback() override { return &feedback; }
    // Ignores the argument, so tested code cannot displace the recorder the tests read from.
    ISCOFeedback* SetFeedback(ISCOFeedback*) override { return &feedback; }
    IDatatypeManager* GetDatatypeManager() override { return m_pTypes; }
    // Unlike the feedback, the manager can be replaced, even by null. The pointer is not owned,
    // and the return value is the new manager.
    IDatatypeManager* SetDatatypeManager(IDatatypeManager* manager) override { return m_pTypes = manager; }
    IAktenhof* GetFileManager() override { return nullptr; }
    IAktenhof* SetFileManager(IAktenhof* manager) override { return manager; }
    DWORD* GetFlags(DWORD* out) override
    {
        *out = m_dwFlags;
        return out;
    }
    DWORD SetFlags(DWORD flags) override { return m_dwFlags = flags; }
    CollSys::CCollSys* GetCollSys() override { return nullptr; }
    HWND GetHWND() override { return nullptr; }
    HINSTANCE GetHINSTANCE() override { return nullptr; }
    void UnloadPendingObjects() override {}
    int PushContext(const char*) override { return 0; }
    int PopContext(int) override { return 0; }
    const char* GetContext() override { return ""; }
    bool RenameObject(Handle, const char*) override { return false; }
    UINT GetResetMessage() override { return 0; }

private:
    // Shared answer of the calls that find or create nothing: an empty handle in the caller's
    // storage, and the same pointer back.
    static Handle* Null(Handle* out)
    {
        *out = Handle();
        return out;
    }
    // Goes through the recorded order and takes a GUID when its current parent is the container,
    // once only. With A and B under P, moving A to Q and back leaves the order A, B, A, A, and the
    // children of P come out as A, B.
    std::vector<GUID> Children(const Handle& container) const
    {
        std::vector<GUID> result;
        std::set<Key> seen;
        for (const GUID& g : m_Order)
        {
            const Key k{g};
            const auto it = m_Parents.find(k);
            if (it != m_Parents.end() && it->second == container.Get() && seen.insert(k).second)
                result.push_back(g);
        }
        return result;
    }

    std::map<Key, RtsObject*> m_Objects;
    std::map<Key, std::string> m_Names;
    std::map<Key, GUID> m_Parents;
    // Keeps the sequence of SetParent calls, so children come out in a predictable order instead
    // of sorted by GUID bytes.
    std::vector<GUID> m_Order;
    std::set<Key> m_Active;
    IDatatypeManager* m_pTypes = &types;
    Handle m_Camera;
    DWORD m_dwStamp = 0;
    DWORD m_dwFlags = 0;
    IRTS* m_pPrevious = nullptr;
    // A separate flag is needed because the previous runtime pointer may itself have been null.
    bool m_bInstalled = false;
};
