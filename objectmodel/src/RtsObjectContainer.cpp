// RtsObject's child list: every operation goes to the descriptor, which keeps the list and asks
// and tells this container's hooks.
#include "RtsObject.h"

SCOPOSITION RtsObject::GetHeadPosition()
{
    // Preset to null, so an object without a descriptor looks like an empty list.
    SCOPOSITION pos = nullptr;
    if (m_pDescriptor)
        m_pDescriptor->GetFirstChild(&pos);
    return pos;
}

SCOPOSITION RtsObject::GetTailPosition()
{
    SCOPOSITION pos = nullptr;
    if (m_pDescriptor)
        m_pDescriptor->GetLastChild(&pos);
    return pos;
}

SCOPOSITION RtsObject::InsertBefore(SCOPOSITION pos, Handle child)
{
    SCOPOSITION result = nullptr;
    // The container goes along because the descriptor calls the hooks at the end of this file on
    // it. MoveUp and MoveDown pass only the position.
    if (m_pDescriptor)
        m_pDescriptor->InsertChildBefore(&result, this, pos, child);
    return result;
}

SCOPOSITION RtsObject::InsertAfter(SCOPOSITION pos, Handle child)
{
    SCOPOSITION result = nullptr;
    if (m_pDescriptor)
        m_pDescriptor->InsertChildAfter(&result, this, pos, child);
    return result;
}

SCOPOSITION RtsObject::MoveUp(SCOPOSITION pos)
{
    SCOPOSITION result = nullptr;
    // pos names the child to move; the position to go on with is the returned one, which is null
    // without a descriptor.
    if (m_pDescriptor)
        m_pDescriptor->MoveChildUp(&result, pos);
    return result;
}

SCOPOSITION RtsObject::MoveDown(SCOPOSITION pos)
{
    SCOPOSITION result = nullptr;
    if (m_pDescriptor)
        m_pDescriptor->MoveChildDown(&result, pos);
    return result;
}

SCOPOSITION RtsObject::RemoveAt(SCOPOSITION pos)
{
    SCOPOSITION result = nullptr;
    if (m_pDescriptor)
        m_pDescriptor->RemoveChildAt(&result, this, pos);
    return result;
}

void RtsObject::RemoveAll()
{
    if (m_pDescriptor)
        m_pDescriptor->RemoveAllChildren(this);
}

Handle RtsObject::SetAt(SCOPOSITION pos, Handle child)
{
    Handle old;
    // The handle returned is whatever the descriptor puts into old; without a descriptor nothing
    // is replaced and a default handle comes back.
    if (m_pDescriptor)
        m_pDescriptor->ReplaceChildAt(&old, this, pos, child);
    return old;
}

Handle RtsObject::GetAt(SCOPOSITION pos)
{
    Handle child;
    if (m_pDescriptor)
        m_pDescriptor->GetChildAt(&child, pos);
    return child;
}

Handle RtsObject::GetNext(SCOPOSITION& pos)
{
    Handle child;
    // The descriptor updates pos in place. Without one, pos is set to null, so that a loop running
    // while pos is set ends instead of repeating forever.
    if (m_pDescriptor)
        m_pDescriptor->GetNextChild(&child, &pos);
    else
        pos = nullptr;
    return child;
}

Handle RtsObject::GetPrev(SCOPOSITION& pos)
{
    Handle child;
    // Same rule as GetNext, for a walk that starts from GetTailPosition.
    if (m_pDescriptor)
        m_pDescriptor->GetPrevChild(&child, &pos);
    else
        pos = nullptr;
    return child;
}

SCOPOSITION RtsObject::Find(SCOPOSITION start, const Handle& child)
{
    SCOPOSITION result = nullptr;
    if (m_pDescriptor)
        m_pDescriptor->FindChild(&result, start, child);
    return result;
}

int RtsObject::GetCount()
{
    return m_pDescriptor ? m_pDescriptor->GetChildCount() : 0;
}

Handle RtsObject::GetParent()
{
    Handle parent;
    // Asks the descriptor directly, so unlike Handle::GetParent this works without g_pRTS.
    if (m_pDescriptor)
        m_pDescriptor->GetParent(&parent);
    return parent;
}

void RtsObject::OnAfterRemove(Handle) {}

// The OnBefore hooks are the questions and answer true here, so this class objects to no removal,
// insertion or replacement. The hooks without a result are notifications and do nothing here.
bool RtsObject::OnBeforeRemove(Handle)
{
    return true;
}

bool RtsObject::OnBeforeInsert(Handle, SCOPOSITION)
{
    return true;
}

void RtsObject::OnAfterInsert(Handle, SCOPOSITION) {}

bool RtsObject::OnBeforeSetAt(Handle, SCOPOSITION)
{
    return true;
}

void RtsObject::ReservedHook(Handle, SCOPOSITION) {}
void RtsObject::OnChildMoved(SCOPOSITION, int) {}
