/*
 * Gives every unordered pair of vertices one edge number. A skip list finds an edge by its pair
 * and a table by its number, both pointing at one record from a borrowed pool.
 */
#include "CEdgeRefContainer.h"

namespace CollSys
{

CEdgeRefContainer::CEdgeRefContainer(MemoryManagement::TCMemPool<CEdge>* edgePool, DataTypes::CSkipNodePool* nodePool)
    : m_edgePool(edgePool), m_nodePool(nodePool)
{
}

CEdgeRefContainer::~CEdgeRefContainer()
{
    m_list.Clear(false);
    // Edges are freed through the table because those from AddAt are never in the list.
    for (int i = 0; i < m_table.Capacity(); ++i)
        MemoryManagement::PoolFree(m_table.Lookup(i));
}

std::int32_t CEdgeRefContainer::AddUniqueEdge(std::int32_t i, std::int32_t j)
{
    if (i < 0 && j < 0)
        return -1;
    // Sorting makes (7, 3) and (3, 7) the same edge.
    if (j < i)
        std::swap(i, j);
    if (const CEdge* known = m_list.Find({i, j}))
        return known->edgeIndex;
    CEdge* edge = MemoryManagement::PoolNew(m_edgePool, CEdge{m_edgeCount, i, j});
    if (!edge)
        return -1;
    if (!m_list.Insert(edge, m_nodePool))
    {
        MemoryManagement::PoolFree(edge);
        return -1;
    }
    if (m_table.AddAt(edge, edge->edgeIndex) < 0)
    {
        m_list.Remove({i, j}, true);
        return -1;
    }
    return m_edgeCount++;
}

bool CEdgeRefContainer::AddAt(CEdge* edge)
{
    if (m_table.AddAt(edge, edge->edgeIndex) < 0)
        return false;
    // Adding index 4 to an empty container sets the count to 5, so AddUniqueEdge continues with
    // unused numbers.
    if (edge->edgeIndex >= m_edgeCount)
        m_edgeCount = edge->edgeIndex + 1;
    return true;
}

} // namespace CollSys
