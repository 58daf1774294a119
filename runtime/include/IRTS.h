// IRTS: the runtime system's interface, through which every module reaches objects, time, the
// message channel and the managers the host registered. The order of the 71 operations is the
// binary interface between separately built modules: never insert, remove or reorder one.
//
// Operations that give back a Handle or CGUID write it into the caller's object (first argument)
// and return that pointer; an object without descriptor gives the null handle, NULL or false.
#pragma once

#include <plat/WinTypes.h>

class CGUID;
class Handle;
class RtsObject;
class RtsObjectFactory;
class IRTSDebug;
class ISystemValue;
class IMessageListener;
class IEingabor;
class ISCOFeedback;
class IDatatypeManager;
class IAktenhof;
namespace CollSys
{
class CCollSys;
}

class IRTS
{
public:
    virtual HRESULT Init(const char* baseFolder, const char* plugInFolder, HWND window, HINSTANCE instance,
                         UINT resetMessage) = 0;
    virtual HRESULT LoadDB(const char* baseDatabase, const char* saveName) = 0;
    // saveName NULL: the current save.
    virtual HRESULT SaveDB(const char* saveName) = 0;
    virtual void CloseDB() = 0;
    // Returns 1.
    virtual int Uninit() = 0;
    virtual BOOL IsDBLoaded() = 0;
    // Never null: the built-in debug module when no recording one is current.
    virtual IRTSDebug* GetDebug() = 0;
    virtual void CreateDebug() = 0;
    virtual void DeleteDebug() = 0;
    virtual bool HasDebug() = 0;
    virtual BOOL MergeDB(const char* name) = 0;

    virtual Handle* CreateObject(Handle* out, const char* className, const char* name, Handle parent) = 0;
    // The bool is not used.
    virtual bool DeleteObject(Handle object, bool unused) = 0;
    virtual Handle* GetObjectByName(Handle* out, const char* name) = 0;
    virtual Handle* CopyObject(Handle* out, const Handle& source, const Handle& parent, const char* name) = 0;
    virtual RtsObjectFactory* GetFactory(int index) = 0;
    // The children's GUIDs in list order, at most max of them.
    virtual void GetChildren(const Handle& container, GUID* out, int max) = 0;
    virtual int GetChildCount(const Handle& container) = 0;
    virtual Handle* GetParent(Handle* out, const Handle& object) = 0;
    virtual const char* GetName(const Handle& object) = 0;
    virtual const char* GetClassName(const Handle& object) = 0;
    virtual const char* GetClassNameByGUID(const CGUID& classGUID) = 0;
    virtual CGUID* GetClassGUID(CGUID* out, const Handle& object) = 0;
    // Loads the object when needed; each success counts one interface reference. out NULL asks
    // only whether the interface is offered.
    virtual bool QueryInterface(const Handle& object, DWORD interfaceId, void** out) = 0;
    // Gives one interface reference of the instance back.
    virtual void ReleaseInterface(RtsObject* instance) = 0;
    virtual bool IsFromLoadedDB(const Handle& object) = 0;
    virtual bool HasOtherParent(const Handle& parent, const Handle& object) = 0;
    virtual bool IsActive(const Handle& object) = 0;
    virtual bool IsLoaded(const Handle& object) = 0;
    virtual bool IsInRunList(const Handle& object) = 0;
    virtual bool MoveObject(Handle newParent, Handle object) = 0;
    virtual void AddToRunList(Handle object) = 0;
    virtual void Activate(Handle activator, Handle target, bool callActivate, bool wake) = 0;
    virtual void Deactivate(Handle deactivator, Handle target, bool callDeactivate) = 0;
    virtual BOOL Start() = 0;
    virtual void Run(DWORD fixedDelta) = 0;
    virtual void Stop() = 0;

    virtual DWORD SetTimeStamp(DWORD stamp) = 0;
    virtual DWORD GetTimeStamp() = 0;
    virtual Handle* GetCamera() = 0;
    virtual void SetCamera(const Handle& camera) = 0;
    // Game time in milliseconds; wraps like every 32-bit time.
    virtual DWORD GetTime() = 0;
    virtual DWORD GetCollisionTime() = 0;
    virtual DWORD GetObjectRunTime() = 0;

    virtual ISystemValue* CreateSystemValue(const GUID& id, DWORD flags, DWORD size) = 0;
    virtual void RemoveSystemValue(const GUID& id) = 0;
    virtual ISystemValue* FindSystemValue(const GUID& id) = 0;
    virtual DWORD GetReferenceCount(const Handle& object) = 0;

    // Formats into 256 characters (255 and the NUL) and hands the text to the listener.
    // Levels: 0 notes, 1 warnings, 2 failures.
    virtual void Message(int level, const char* source, const char* format, ...)
        __attribute__((format(printf, 4, 5))) = 0;
    virtual void SetMessageListener(IMessageListener* listener) = 0;
    virtual IEingabor* SetInputDevice(IEingabor* device) = 0;
    virtual IEingabor* GetInputDevice() = 0;
    virtual HMODULE SetFunctionLibrary(HMODULE library) = 0;
    virtual HMODULE GetFunctionLibrary() = 0;
    // Never null.
    virtual ISCOFeedback* GetFeedback() = 0;
    // NULL selects the built-in feedback; returns the one now current.
    virtual ISCOFeedback* SetFeedback(ISCOFeedback* feedback) = 0;
    virtual IDatatypeManager* GetDatatypeManager() = 0;
    virtual IDatatypeManager* SetDatatypeManager(IDatatypeManager* manager) = 0;
    virtual IAktenhof* GetFileManager() = 0;
    virtual IAktenhof* SetFileManager(IAktenhof* manager) = 0;
    virtual DWORD* GetFlags(DWORD* out) = 0;
    virtual DWORD SetFlags(DWORD flags) = 0;
    virtual CollSys::CCollSys* GetCollSys() = 0;
    virtual HWND GetHWND() = 0;
    virtual HINSTANCE GetHINSTANCE() = 0;
    virtual void UnloadPendingObjects() = 0;
    virtual int PushContext(const char* name) = 0;
    virtual int PopContext(int length) = 0;
    virtual const char* GetContext() = 0;
    virtual bool RenameObject(Handle object, const char* newName) = 0;
    virtual UINT GetResetMessage() = 0;

protected:
    ~IRTS() = default;
};
