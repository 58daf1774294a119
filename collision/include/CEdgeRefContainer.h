// The unique edges of a scene. While the scene is built, a skip list ordered by vertex pair
// finds an edge again; afterwards edges are reached only by index.
#pragma once

#include "plat/Export.h"

#include "CollTypes.h"
#include "HandleTable.h"
#include "SkipList.h"

#include <cstdint>

namespace CollSys
{

struct CEdgeKeyTraits
{
    using Record = CEdge;
    struct Key
    {
        std::int32_t lower, higher;
    };
    static Key KeyOf(const CEdge& e) { return {e.lower, e.higher}; }
    static int Compare(const Key& a, const Key& b)
    {
        if (a.lower != b.lower)
            return a.lower < b.lower ? -1 : 1;
        return a.higher < b.higher ? -1 : (a.higher > b.higher ? 1 : 0);
    }
};

class LUDEX_EXPORT CEdgeRefContainer : public IAddUniqueEdge
{
public:
    CEdgeRefContainer(MemoryManagement::TCMemPool<CEdge>* edgePool, DataTypes::CSkipNodePool* nodePool);
    CEdgeRefContainer(const CEdgeRefContainer&) = delete;
    CEdgeRefContainer& operator=(const CEdgeRefContainer&) = delete;
    virtual ~CEdgeRefContainer();

    std::int32_t AddUniqueEdge(std::int32_t i, std::int32_t j) override;
    // Registers a record under its own index (the stream reader); false when it cannot.
    bool AddAt(CEdge* edge);
    CEdge* Lookup(std::int32_t index) const { return m_table.Get<CEdge>(index); }
    void ForgetPairs() { m_list.Clear(false); }
    std::int32_t Count() const { return m_edgeCount; }
    // One past the highest registered index.
    std::int32_t m_edgeCount = 0;

private:
    DataTypes::CSkipList<CEdgeKeyTraits> m_list;
    MemoryManagement::TCMemPool<CEdge>* m_edgePool;
    DataTypes::CSkipNodePool* m_nodePool;
    DataTypes::CHandleTable m_table;
};

} // namespace CollSys
