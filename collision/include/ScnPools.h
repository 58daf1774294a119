// The block pools of one scene: the records its objects' disabled sets hold, the nodes of its
// tree's member lists and moving list, and every record of the descriptions it builds.
#pragma once

#include "CollDesc.h"
#include "CollTypes.h"
#include "MemPool.h"
#include "PooledList.h"
#include "SkipList.h"

namespace CollSys
{

template <class T> using TPool = MemoryManagement::TCMemPool<T>;
template <class T> using TNodePool = MemoryManagement::TCMemPool<DataTypes::TCDblNode<T>>;

struct CScnPools
{
    TPool<CDisabledTriangle> disabledTriangles;
    TPool<CDisabledEdge> disabledEdges;
    TPool<CDisabledVertex> disabledVertices;
    TPool<CDisabledCollObj> disabledCollObjs;
    DataTypes::CSkipNodePool triangleNodes;
    DataTypes::CSkipNodePool edgeNodes;
    DataTypes::CSkipNodePool vertexNodes;
    DataTypes::CSkipNodePool collObjNodes;
    DataTypes::CSkipNodePool edgeListNodes;
    TNodePool<CCollObj> memberNodes;
    TNodePool<CCollObj> movingNodes;
    TPool<CEdge> edges;

    TPool<CCollObjCollDesc> objDescs;
    TNodePool<CCollObjCollDesc> objDescNodes;
    TPool<CCollScnDesc> scnDescs;
    TNodePool<CCollScnDesc> scnDescNodes;
    TPool<CCollSectionDesc> sectionDescs;
    TNodePool<CCollSectionDesc> sectionDescNodes;
    TPool<CCollTriangleDesc> triangleDescs;
    TNodePool<CCollTriangleDesc> triangleDescNodes;
    TPool<CCollEdgeDesc> edgeDescs;
    TNodePool<CCollEdgeDesc> edgeDescNodes;
    TPool<CCollVertexDesc> vertexDescs;
    TNodePool<CCollVertexDesc> vertexDescNodes;
    TPool<CCollPartnerDesc> partnerDescs;
    TNodePool<CCollPartnerDesc> partnerDescNodes;
};

} // namespace CollSys
