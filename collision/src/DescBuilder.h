// Building collision descriptions from a scene's pools. Every helper returns null when a pool
// is exhausted; the caller then abandons what it was recording.
#pragma once

#include "CCollScn.h"
#include "CollDesc.h"

namespace CollSys
{

class CDescBuilder
{
public:
    explicit CDescBuilder(CCollScn* scene) : m_pools(scene->Pools()) {}

    CCollObjCollDesc* NewDesc(CCollObj* object);
    // The description of scene s in d: made with the time, or its time lowered to it.
    CCollScnDesc* SceneDesc(CCollObjCollDesc* d, CCollScn* s, float time);
    // The section's description: made with the time, or left as it is.
    CCollSectionDesc* SectionDesc(CCollScnDesc* sd, CCollSection* section, float time);
    bool AddTriangle(CCollSectionDesc* sec, float time, CTriangle* t, CVertex3d* const v[3]);
    bool AddEdge(CCollSectionDesc* sec, float time, int triangle, CEdge* edge);
    bool AddVertex(CCollSectionDesc* sec, float time, int triangle, CVertex3d* vertex, int vertexIndex);
    bool AddPartner(CCollScnDesc* sd, float time, CCollObj* partner);
    bool PushDesc(DataTypes::CPooledList<CCollObjCollDesc>& list, CCollObjCollDesc* d);

private:
    CScnPools& m_pools;
};

inline void Lower(float& time, float t)
{
    if (t < time)
        time = t;
}

// Destroys every part of d later than t and the parts left empty; d's time is lowered to t.
void TrimDesc(CCollObjCollDesc* d, float t);
// The smallest time anywhere in d.
float EarliestTime(const CCollObjCollDesc* d);
void DestroyDesc(CCollObjCollDesc* d);

} // namespace CollSys
