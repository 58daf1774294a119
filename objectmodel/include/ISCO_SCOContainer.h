// ISCO_SCOContainer (interface id 45): an object's child list, kept by its descriptor, and the
// hooks with which the object's class can refuse or observe changes. A refusal is no error: the
// operation gives a null position or handle and the list stays as it was.
#pragma once

#include "Handle.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"

#include <ISCODescriptor.h>

class ISCO_SCOContainer : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_SCOContainer;

    virtual SCOPOSITION GetHeadPosition() = 0;
    virtual SCOPOSITION GetTailPosition() = 0;
    virtual SCOPOSITION InsertBefore(SCOPOSITION pos, Handle child) = 0;
    virtual SCOPOSITION InsertAfter(SCOPOSITION pos, Handle child) = 0;
    virtual SCOPOSITION MoveUp(SCOPOSITION pos) = 0;
    virtual SCOPOSITION MoveDown(SCOPOSITION pos) = 0;
    // The position that followed; null after the last.
    virtual SCOPOSITION RemoveAt(SCOPOSITION pos) = 0;
    virtual void RemoveAll() = 0;
    // The handle that stood there; null when refused.
    virtual Handle SetAt(SCOPOSITION pos, Handle child) = 0;
    virtual Handle GetAt(SCOPOSITION pos) = 0;
    // The entry at pos; pos then moves on (null after the last, or before the first).
    virtual Handle GetNext(SCOPOSITION& pos) = 0;
    virtual Handle GetPrev(SCOPOSITION& pos) = 0;
    // The first entry from start (null: the head) naming the same object; null when none.
    virtual SCOPOSITION Find(SCOPOSITION start, const Handle& child) = 0;
    virtual int GetCount() = 0;
    // The container that holds this object.
    virtual Handle GetParent() = 0;

    virtual void OnAfterRemove(Handle removed) = 0;
    virtual bool OnBeforeRemove(Handle child) = 0;
    virtual bool OnBeforeInsert(Handle child, SCOPOSITION pos) = 0;
    virtual void OnAfterInsert(Handle child, SCOPOSITION pos) = 0;
    virtual bool OnBeforeSetAt(Handle newChild, SCOPOSITION pos) = 0;
    virtual void ReservedHook(Handle child, SCOPOSITION pos) = 0;
    // After a move; direction 0 up, 1 down.
    virtual void OnChildMoved(SCOPOSITION pos, int direction) = 0;

protected:
    ~ISCO_SCOContainer() = default;
};
