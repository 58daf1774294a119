// ISCODescriptor: the runtime's record of one object, which every RtsObject points to. It keeps
// the object's child list, so the list exists whether or not the object is loaded. Handle and
// SCOPOSITION results are written through the caller's pointer, which is also returned. The order
// of the 19 operations is the binary interface between modules.
#pragma once

class Handle;
class ISCO_SCOContainer;

// The position of one entry of a child list; null means none. Pointer-sized in memory, valid
// while the entry stays in the list, and never stored.
struct SCOPOSITION__;
using SCOPOSITION = SCOPOSITION__*;

class ISCODescriptor
{
public:
    virtual int GetChildCount() = 0;
    virtual void RemoveAllChildren(ISCO_SCOContainer* notify) = 0;
    virtual SCOPOSITION* GetFirstChild(SCOPOSITION* out) = 0;
    virtual SCOPOSITION* GetLastChild(SCOPOSITION* out) = 0;
    // notify is the container whose hooks are asked and told; InsertChildAfter accepts NULL.
    virtual SCOPOSITION* InsertChildBefore(SCOPOSITION* out, ISCO_SCOContainer* notify, SCOPOSITION pos,
                                           Handle child) = 0;
    virtual SCOPOSITION* InsertChildAfter(SCOPOSITION* out, ISCO_SCOContainer* notify, SCOPOSITION pos,
                                          Handle child) = 0;
    virtual SCOPOSITION* MoveChildUp(SCOPOSITION* out, SCOPOSITION pos) = 0;
    virtual SCOPOSITION* MoveChildDown(SCOPOSITION* out, SCOPOSITION pos) = 0;
    // The position that followed, null after the last.
    virtual SCOPOSITION* RemoveChildAt(SCOPOSITION* out, ISCO_SCOContainer* notify, SCOPOSITION pos) = 0;
    // The handle that stood there, null when refused.
    virtual Handle* ReplaceChildAt(Handle* out, ISCO_SCOContainer* notify, SCOPOSITION pos, Handle newChild) = 0;
    virtual Handle* GetChildAt(Handle* out, SCOPOSITION pos) = 0;
    // The entry at *pos; *pos then moves on (null after the last, or before the first).
    virtual Handle* GetNextChild(Handle* out, SCOPOSITION* pos) = 0;
    virtual Handle* GetPrevChild(Handle* out, SCOPOSITION* pos) = 0;
    // The first entry from start (null: the head) with the same 16 GUID bytes; null when none.
    virtual SCOPOSITION* FindChild(SCOPOSITION* out, SCOPOSITION start, const Handle& child) = 0;
    virtual Handle* GetParent(Handle* out) = 0;
    virtual bool IsInRunList() = 0;
    virtual int IsActive() = 0;
    virtual bool IsDeleted() = 0;
    virtual void ReleaseInstance(bool deferred, bool callOnBeforeDelete) = 0;

protected:
    ~ISCODescriptor() = default;
};
