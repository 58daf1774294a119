// Test stand-ins for the runtime (messages only) and the file manager (files in memory).
#pragma once

#include <Guid.h>
#include <Handle.h>
#include <IRTS.h>
#include <Interfaces.h>
#include <MemFileManager.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace tonwart_test
{
// Stands in for the runtime that the sound manager reports to and asks for the camera. FakeRTS
// formats each message and stores it under a lock; a test later takes a copy and checks level,
// source and text. A test can also plug in a camera by filling camera and cameraPart: GetCamera
// hands out the handle, and QueryInterface answers for that handle with the part. The remaining
// operations do nothing or return null, zero or false. The aliases at the end bring the in-memory
// file manager into the same namespace.
struct Message
{
    int level;
    std::string source;
    std::string text;
};

// Records the messages; every other operation answers nothing.
class FakeRTS : public IRTS
{
public:
    void Message(int level, const char* source, const char* format, ...) override
    {
        // Text beyond 255 characters is cut, and vsnprintf still ends it with a zero. A test that
        // expects a longer report would compare against the cut text.
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        // Taken after the formatting, which works on a local buffer, so the lock covers just the
        // change to the list.
        std::lock_guard<std::mutex> lock(m_lock);
        // A null source becomes an empty string, because a std::string must not be built from a
        // null pointer.
        m_messages.push_back({level, source ? source : "", text});
    }
    // Returns a copy, so a test can walk through it while another thread adds messages. The type
    // needs its namespace here, as the method Message hides the struct's name inside the class.
    std::vector<tonwart_test::Message> Messages()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_messages;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_messages.clear();
    }

    HRESULT Init(const char* baseFolder, const char* plugInFolder, HWND window, HINSTANCE instance,
                 UINT resetMessage) override
    {
        // An empty HRESULT is 0, which equals S_OK: a caller sees success although nothing was
        // done. In the BOOL methods below the same expression means FALSE.
        return {};
    }
    HRESULT LoadDB(const char* baseDatabase, const char* saveName) override { return {}; }
    HRESULT SaveDB(const char* saveName) override { return {}; }
    void CloseDB() override {}
    int Uninit() override { return {}; }
    BOOL IsDBLoaded() override { return {}; }
    IRTSDebug* GetDebug() override { return nullptr; }
    void CreateDebug() override {}
    void DeleteDebug() override {}
    bool HasDebug() override { return false; }
    BOOL MergeDB(const char* name) override { return {}; }
    Handle* CreateObject(Handle* out, const char* className, const char* name, Handle parent) override
    {
        // Returns null instead of out and leaves out unwritten, as do the other Handle methods
        // here apart from GetCamera. Code under test that needs a real object cannot run on this
        // fake.
        return nullptr;
    }
    bool DeleteObject(Handle object, bool unused) override { return false; }
    Handle* GetObjectByName(Handle* out, const char* name) override { return nullptr; }
    Handle* CopyObject(Handle* out, const Handle& source, const Handle& parent, const char* name) override
    {
        return nullptr;
    }
    RtsObjectFactory* GetFactory(int index) override { return nullptr; }
    void GetChildren(const Handle& container, GUID* out, int max) override {}
    int GetChildCount(const Handle& container) override { return {}; }
    Handle* GetParent(Handle* out, const Handle& object) override { return nullptr; }
    const char* GetName(const Handle& object) override { return nullptr; }
    const char* GetClassName(const Handle& object) override { return nullptr; }
    const char* GetClassNameByGUID(const CGUID& classGUID) override { return nullptr; }
    CGUID* GetClassGUID(CGUID* out, const Handle& object) override { return nullptr; }
    bool QueryInterface(const Handle& object, DWORD interfaceId, void** out) override
    {
        // Three conditions must hold: a camera part is set, the object is the current camera, and
        // the camera interface is asked for. With cameraPart null, as by default, the answer is
        // false and out keeps its value.
        if (!cameraPart || !(object == camera) || interfaceId != ID_ISCO_Camera)
            return false;
        // A null out asks merely whether the interface is there.
        if (out)
            *out = cameraPart;
        return true;
    }
    // Counts nothing. A test that wants to see the camera given back counts the calls on its own
    // camera object.
    void ReleaseInterface(RtsObject* instance) override {}
    bool IsFromLoadedDB(const Handle& object) override { return false; }
    bool HasOtherParent(const Handle& parent, const Handle& object) override { return false; }
    bool IsActive(const Handle& object) override { return false; }
    bool IsLoaded(const Handle& object) override { return false; }
    bool IsInRunList(const Handle& object) override { return false; }
    bool MoveObject(Handle newParent, Handle object) override { return false; }
    void AddToRunList(Handle object) override {}
    void Activate(Handle activator, Handle target, bool callActivate, bool wake) override {}
    void Deactivate(Handle deactivator, Handle target, bool callDeactivate) override {}
    BOOL Start() override { return {}; }
    void Run(DWORD fixedDelta) override {}
    void Stop() override {}
    DWORD SetTimeStamp(DWORD stamp) override { return {}; }
    DWORD GetTimeStamp() override { return {}; }
    // Gives the address of the member, so the result is not null even when no camera was set; the
    // pointer is valid as long as this object lives.
    Handle* GetCamera() override { return &camera; }
    // The parameter hides the member of the same name and is ignored. Tests change the camera by
    // writing the field.
    void SetCamera(const Handle& camera) override {}
    DWORD GetTime() override { return {}; }
    DWORD GetCollisionTime() override { return {}; }
    DWORD GetObjectRunTime() override { return {}; }
    ISystemValue* CreateSystemValue(const GUID& id, DWORD flags, DWORD size) override { return nullptr; }
    void RemoveSystemValue(const GUID& id) override {}
    ISystemValue* FindSystemValue(const GUID& id) override { return nullptr; }
    DWORD GetReferenceCount(const Handle& object) override { return {}; }
    void SetMessageListener(IMessageListener* listener) override {}
    IEingabor* SetInputDevice(IEingabor* device) override { return nullptr; }
    IEingabor* GetInputDevice() override { return nullptr; }
    HMODULE SetFunctionLibrary(HMODULE library) override { return {}; }
    HMODULE GetFunctionLibrary() override { return {}; }
    ISCOFeedback* GetFeedback() override { return nullptr; }
    ISCOFeedback* SetFeedback(ISCOFeedback* feedback) override { return nullptr; }
    IDatatypeManager* GetDatatypeManager() override { return nullptr; }
    IDatatypeManager* SetDatatypeManager(IDatatypeManager* manager) override { return nullptr; }
    IAktenhof* GetFileManager() override { return nullptr; }
    IAktenhof* SetFileManager(IAktenhof* manager) override { return nullptr; }
    DWORD* GetFlags(DWORD* out) override { return nullptr; }
    DWORD SetFlags(DWORD flags) override { return {}; }
    CollSys::CCollSys* GetCollSys() override { return nullptr; }
    HWND GetHWND() override { return {}; }
    HINSTANCE GetHINSTANCE() override { return {}; }
    void UnloadPendingObjects() override {}
    int PushContext(const char* name) override { return {}; }
    int PopContext(int length) override { return {}; }
    const char* GetContext() override { return nullptr; }
    bool RenameObject(Handle object, const char* newName) override { return false; }
    UINT GetResetMessage() override { return 0; }

    // The current camera: its handle and the ISCO_Camera part that QueryInterface hands out.
    Handle camera;
    // Not owned: the test keeps the object alive and clears this before the object goes. It must
    // hold a pointer already converted to ISCO_Camera, since a void pointer cannot be adjusted
    // later.
    void* cameraPart = nullptr;

private:
    // Guards m_messages, which is written by reporting threads and read by the test.
    std::mutex m_lock;
    std::vector<tonwart_test::Message> m_messages;
};

// The shared in-memory file manager, as the tests here name it.
using aktenhof_test::MemFile;
using aktenhof_test::MemFileManager;
} // namespace tonwart_test
