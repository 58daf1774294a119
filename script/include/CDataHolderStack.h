// CDataHolderStack: the parameter stack of one compiler, the arguments of a script function
// that another object or script calls. It holds pointers to cells; cells pushed as owned (the
// ones a caller outside the script system hands in) are destroyed by the stack when it is reset
// or destroyed, all others belong to whoever pushed them.
#pragma once

#include <plat/WinTypes.h>

#include <vector>

class CDataHolder;

class CDataHolderStack
{
public:
    static constexpr DWORD Growth = 32;

    CDataHolderStack();
    CDataHolderStack(const CDataHolderStack&) = delete;
    CDataHolderStack& operator=(const CDataHolderStack&) = delete;
    virtual ~CDataHolderStack();

    void Push(CDataHolder* cell, bool owned = false);
    // The last cell, now the caller's; NULL when empty.
    CDataHolder* Pop();
    // Empties the stack, destroying the owned cells.
    void Reset();

    DWORD GetCount() const { return m_dwCount; }
    DWORD GetCapacity() const { return m_dwCapacity; }
    // Entry i from the bottom; NULL outside the stack.
    CDataHolder* Get(DWORD i) const { return i < m_dwCount ? m_ppCells[i] : nullptr; }
    CDataHolder* Top() const { return m_dwCount ? m_ppCells[m_dwCount - 1] : nullptr; }
    // Whether the stack owns the top cell (it was pushed as owned).
    bool IsTopOwned() const { return m_dwCount && m_owned[m_dwCount - 1]; }
    // Removes the n top entries a caller pushed itself, never below empty; they are not destroyed.
    void Drop(DWORD n);

private:
    DWORD m_dwCapacity;
    DWORD m_dwCount = 0;
    CDataHolder** m_ppCells;
    std::vector<bool> m_owned;
};
