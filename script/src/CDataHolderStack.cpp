/*
 * Keeps a growing stack of value cells, with a flag beside each that tells whether the stack owns
 * it. Reset deletes the owned cells, while Pop and Drop only take cells off and leave deleting
 * them to others. The pointer array and the flags grow by the same fixed step, and slots above the
 * count stay null and unowned.
 */
#include "CDataHolderStack.h"

#include "CDataHolder.h"

#include <cstdlib>
#include <cstring>

CDataHolderStack::CDataHolderStack()
    : m_dwCapacity(Growth), m_ppCells(static_cast<CDataHolder**>(std::calloc(Growth, sizeof(CDataHolder*)))),
      m_owned(Growth, false)
{
    // With a capacity of 0 the first Push goes to realloc, which allocates afresh for a null
    // pointer.
    if (!m_ppCells)
        m_dwCapacity = 0;
}

CDataHolderStack::~CDataHolderStack()
{
    Reset();
    std::free(m_ppCells);
}

void CDataHolderStack::Push(CDataHolder* cell, bool owned)
{
    if (m_dwCount == m_dwCapacity)
    {
        const DWORD capacity = m_dwCapacity + Growth;
        CDataHolder** grown = static_cast<CDataHolder**>(std::realloc(m_ppCells, sizeof(CDataHolder*) * capacity));
        if (!grown)
        {
            // The cell cannot be stored, and its owner has already given it away.
            if (owned)
                delete cell;
            return;
        }
        std::memset(grown + m_dwCapacity, 0, sizeof(CDataHolder*) * Growth);
        m_ppCells = grown;
        m_dwCapacity = capacity;
        m_owned.resize(capacity, false);
    }
    m_ppCells[m_dwCount] = cell;
    m_owned[m_dwCount] = owned;
    ++m_dwCount;
}

CDataHolder* CDataHolderStack::Pop()
{
    if (!m_dwCount)
        return nullptr;
    --m_dwCount;
    CDataHolder* cell = m_ppCells[m_dwCount];
    m_ppCells[m_dwCount] = nullptr;
    m_owned[m_dwCount] = false;
    return cell;
}

void CDataHolderStack::Reset()
{
    for (DWORD i = 0; i < m_dwCount; ++i)
    {
        if (m_owned[i])
            delete m_ppCells[i];
        m_ppCells[i] = nullptr;
        m_owned[i] = false;
    }
    m_dwCount = 0;
}

void CDataHolderStack::Drop(DWORD n)
{
    while (n-- && m_dwCount)
    {
        --m_dwCount;
        m_ppCells[m_dwCount] = nullptr;
        m_owned[m_dwCount] = false;
    }
}
