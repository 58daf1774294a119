// A descriptor for object model tests: a child list with the hooks asked as the runtime's
// descriptor asks them, an active flag and a deleted flag.
#pragma once

#include "Handle.h"
#include "ISCO_SCOContainer.h"

#include <ISCODescriptor.h>

#include <iterator>
#include <list>

// Children are GUIDs in a std::list, and the address of an element serves as its SCOPOSITION. List
// elements do not move, so a position stays valid while other children come and go, until its own
// child is removed. A null position stands for no child. When notify is given, its before-hook can
// refuse a change and its after-hook runs once the list has changed; with null the change happens
// without hooks.
class FakeDescriptor : public ISCODescriptor
{
public:
    int active = 0;
    bool deleted = false;
    // Set from outside, like the two flags above; inserting or removing children does not change
    // it.
    Handle parent;

    int GetChildCount() override { return static_cast<int>(m_Children.size()); }
    void RemoveAllChildren(ISCO_SCOContainer* notify) override
    {
        // Each removal writes the following position into pos, which drives the loop. The position
        // to remove is passed by value, so clearing the output does not lose it. A refusal gives
        // null and ends the loop with that child and the later ones kept.
        SCOPOSITION pos = Head();
        while (pos)
            RemoveChildAt(&pos, notify, pos);
    }
    SCOPOSITION* GetFirstChild(SCOPOSITION* out) override { return &(*out = Head()); }
    SCOPOSITION* GetLastChild(SCOPOSITION* out) override
    {
        // An empty list has no element before its end, so it has to be caught first.
        return &(*out = m_Children.empty() ? nullptr : ToPos(std::prev(m_Children.end())));
    }
    SCOPOSITION* InsertChildBefore(SCOPOSITION* out, ISCO_SCOContainer* notify, SCOPOSITION pos, Handle child) override
    {
        // A null pos means the head here and the tail in InsertChildAfter: with A, B in the list,
        // inserting X gives X, A, B here and A, B, X there.
        return Insert(out, notify, pos ? Find(pos) : m_Children.begin(), child);
    }
    SCOPOSITION* InsertChildAfter(SCOPOSITION* out, ISCO_SCOContainer* notify, SCOPOSITION pos, Handle child) override
    {
        return Insert(out, notify, pos ? std::next(Find(pos)) : m_Children.end(), child);
    }
    // Leaves the order alone and hands the same position back; MoveChildDown does likewise.
    SCOPOSITION* MoveChildUp(SCOPOSITION* out, SCOPOSITION pos) override { return &(*out = pos); }
    SCOPOSITION* MoveChildDown(SCOPOSITION* out, SCOPOSITION pos) override { return &(*out = pos); }
    SCOPOSITION* RemoveChildAt(SCOPOSITION* out, ISCO_SCOContainer* notify, SCOPOSITION pos) override
    {
        *out = nullptr;
        const auto it = Find(pos);
        if (it == m_Children.end())
            return out;
        // Copied before the erase, because OnAfterRemove needs the child when its list element is
        // already gone.
        const Handle child(*it);
        if (notify && !notify->OnBeforeRemove(child))
            return out;
        const auto next = m_Children.erase(it);
        *out = next == m_Children.end() ? nullptr : ToPos(next);
        if (notify)
            notify->OnAfterRemove(child);
        return out;
    }
    Handle* ReplaceChildAt(Handle* out, ISCO_SCOContainer* notify, SCOPOSITION pos, Handle newChild) override
    {
        *out = Handle();
        const auto it = Find(pos);
        // An unknown position or a refusal leaves the output an empty handle. On success it
        // receives the old child, read before the overwrite, and pos stays valid for the new one.
        if (it == m_Children.end() || (notify && !notify->OnBeforeSetAt(newChild, pos)))
            return out;
        *out = Handle(*it);
        *it = newChild.Get();
        return out;
    }
    Handle* GetChildAt(Handle* out, SCOPOSITION pos) override
    {
        const auto it = Find(pos);
        *out = it == m_Children.end() ? Handle() : Handle(*it);
        return out;
    }
    Handle* GetNextChild(Handle* out, SCOPOSITION* pos) override
    {
        // Reads the child at *pos, then advances *pos. With A, B the first call gives A and moves
        // to B; the second gives B and sets null, which ends a loop.
        const auto it = Find(*pos);
        if (it == m_Children.end())
        {
            *out = Handle();
            *pos = nullptr;
            return out;
        }
        *out = Handle(*it);
        const auto next = std::next(it);
        *pos = next == m_Children.end() ? nullptr : ToPos(next);
        return out;
    }
    Handle* GetPrevChild(Handle* out, SCOPOSITION* pos) override
    {
        // The mirror of GetNextChild: it gives the current child and steps back, with null once
        // the first has been read, since nothing lies before begin().
        const auto it = Find(*pos);
        if (it == m_Children.end())
        {
            *out = Handle();
            *pos = nullptr;
            return out;
        }
        *out = Handle(*it);
        *pos = it == m_Children.begin() ? nullptr : ToPos(std::prev(it));
        return out;
    }
    SCOPOSITION* FindChild(SCOPOSITION* out, SCOPOSITION start, const Handle& child) override
    {
        *out = nullptr;
        // The search includes start itself, so to find a further match a caller must begin at the
        // position after the last one.
        for (auto it = start ? Find(start) : m_Children.begin(); it != m_Children.end(); ++it)
            if (*it == child.Get())
                return &(*out = ToPos(it));
        return out;
    }
    Handle* GetParent(Handle* out) override
    {
        *out = parent;
        return out;
    }
    bool IsInRunList() override { return false; }
    int IsActive() override { return active; }
    bool IsDeleted() override { return deleted; }
    void ReleaseInstance(bool, bool) override {}

private:
    using List = std::list<GUID>;

    // The iterator must point to an element, because end() has no address to take; the callers
    // rule it out first.
    static SCOPOSITION ToPos(List::iterator it) { return reinterpret_cast<SCOPOSITION>(&*it); }
    SCOPOSITION Head() { return m_Children.empty() ? nullptr : ToPos(m_Children.begin()); }
    // Compares addresses without reading through pos, so a null or unknown position simply gives
    // end(). The search is linear.
    List::iterator Find(SCOPOSITION pos)
    {
        for (auto it = m_Children.begin(); it != m_Children.end(); ++it)
            if (ToPos(it) == pos)
                return it;
        return m_Children.end();
    }
    SCOPOSITION* Insert(SCOPOSITION* out, ISCO_SCOContainer* notify, List::iterator where, Handle child)
    {
        *out = nullptr;
        // The hook learns which child the new one will precede, or null when it goes to the end. A
        // refusal leaves the list unchanged and the output null.
        if (notify && !notify->OnBeforeInsert(child, where == m_Children.end() ? nullptr : ToPos(where)))
            return out;
        *out = ToPos(m_Children.insert(where, child.Get()));
        // Runs after the insertion, so the hook gets the position of the new child and already
        // finds it in the list.
        if (notify)
            notify->OnAfterInsert(child, *out);
        return out;
    }

    List m_Children;
};
