/*
 * Records what an object touches as a tree of pooled records: an object's description holds
 * scenes, a scene holds sections and partners, and a section holds triangles, edges and vertices.
 * A caller works from the top down, since each step takes the record that the step above returned.
 * Adding a part lowers at most the time of the record directly above it, so EarliestTime has to
 * look at every level. TrimDesc cuts a description back to a given time. When a pool runs out, a
 * step gives back what it took and reports null or false.
 */
#include "DescBuilder.h"

#include <cstdlib>
#include <new>

namespace CollSys
{

using MemoryManagement::PoolDelete;
using MemoryManagement::PoolNew;

CIndexList::~CIndexList()
{
    std::free(indices);
}

void CIndexList::Append(std::int32_t index)
{
    // The array grows by one slot a call, and realloc of a null pointer allocates. When realloc
    // fails the old block stays valid, so the result is kept apart until checked and the list is
    // unchanged when bad_alloc is thrown.
    auto* grown = static_cast<std::int32_t*>(std::realloc(indices, sizeof(std::int32_t) * (count + 1)));
    if (!grown)
        throw std::bad_alloc();
    indices = grown;
    indices[count++] = index;
}

bool CIndexList::Contains(std::int32_t index) const
{
    for (int i = 0; i < count; ++i)
        if (indices[i] == index)
            return true;
    return false;
}

CCollObjCollDesc* CDescBuilder::NewDesc(CCollObj* object)
{
    CCollObjCollDesc* d = PoolNew(&m_pools.objDescs);
    if (d)
        d->object = object;
    return d;
}

CCollScnDesc* CDescBuilder::SceneDesc(CCollObjCollDesc* d, CCollScn* s, float time)
{
    // A node whose next is null ends the walk without its element being read, here and in the
    // other loops over these lists.
    for (auto* n = d->scenes.GetFirstNode(); n && n->next; n = n->next)
        if (n->element->scene == s)
        {
            Lower(n->element->time, time);
            return n->element;
        }
    CCollScnDesc* sd = PoolNew(&m_pools.scnDescs);
    if (!sd)
        return nullptr;
    sd->time = time;
    sd->scene = s;
    if (!d->scenes.PushBack(sd, &m_pools.scnDescNodes))
    {
        PoolDelete(sd);
        return nullptr;
    }
    return sd;
}

CCollSectionDesc* CDescBuilder::SectionDesc(CCollScnDesc* sd, CCollSection* section, float time)
{
    // A section that is found keeps its time even when the given one is earlier; the parts added
    // to it lower it.
    for (auto* n = sd->sections.GetFirstNode(); n && n->next; n = n->next)
        if (n->element->section == section)
            return n->element;
    CCollSectionDesc* sec = PoolNew(&m_pools.sectionDescs);
    if (!sec)
        return nullptr;
    sec->time = time;
    sec->section = section;
    if (!sd->sections.PushBack(sec, &m_pools.sectionDescNodes))
    {
        PoolDelete(sec);
        return nullptr;
    }
    return sec;
}

bool CDescBuilder::AddTriangle(CCollSectionDesc* sec, float time, CTriangle* t, CVertex3d* const v[3])
{
    // No search is made for t, so adding the same triangle twice gives two records.
    CCollTriangleDesc* td = PoolNew(&m_pools.triangleDescs);
    if (!td)
        return false;
    *td = CCollTriangleDesc{time, t, {v[0], v[1], v[2]}};
    if (!sec->triangles.PushBack(td, &m_pools.triangleDescNodes))
    {
        PoolDelete(td);
        return false;
    }
    // Lowered only after the push, so a failed add leaves the section's time as it was.
    Lower(sec->time, time);
    return true;
}

namespace
{
// The record of an edge or vertex touched through a triangle: the one already there gets the
// triangle appended and its time lowered, otherwise a new one is made.
template <class T, class Same, class Fill>
bool AddTouched(COwningList<T>& list, TPool<T>& pool, TNodePool<T>& nodes, CCollSectionDesc* sec, float time,
                int triangle, Same same, Fill fill)
{
    T* record = nullptr;
    for (auto* n = list.GetFirstNode(); n && n->next && !record; n = n->next)
        if (same(*n->element))
            record = n->element;
    if (record)
    {
        Lower(record->time, time);
    }
    else
    {
        record = PoolNew(&pool);
        if (!record)
            return false;
        record->time = time;
        fill(*record);
        if (!list.PushBack(record, &nodes))
        {
            PoolDelete(record);
            return false;
        }
    }
    // Append does not look for duplicates. If triangle 4 touches an edge at 0.6 and triangle 7
    // touches it at 0.3, one record is left with time 0.3 and triangles 4 and 7.
    record->triangles.Append(triangle);
    Lower(sec->time, time);
    return true;
}
} // namespace

bool CDescBuilder::AddEdge(CCollSectionDesc* sec, float time, int triangle, CEdge* edge)
{
    // Edges are matched by edgeIndex, not by address, so two CEdge objects with the same index
    // share a record, which keeps the pointer it was made with.
    return AddTouched(
        sec->edges, m_pools.edgeDescs, m_pools.edgeDescNodes, sec, time, triangle,
        [edge](const CCollEdgeDesc& d) { return d.edge->edgeIndex == edge->edgeIndex; },
        [edge](CCollEdgeDesc& d) { d.edge = edge; });
}

bool CDescBuilder::AddVertex(CCollSectionDesc* sec, float time, int triangle, CVertex3d* vertex, int vertexIndex)
{
    return AddTouched(
        sec->vertices, m_pools.vertexDescs, m_pools.vertexDescNodes, sec, time, triangle,
        [vertexIndex](const CCollVertexDesc& d) { return d.vertexIndex == vertexIndex; },
        [vertex, vertexIndex](CCollVertexDesc& d)
        {
            d.vertex = vertex;
            d.vertexIndex = vertexIndex;
        });
}

bool CDescBuilder::AddPartner(CCollScnDesc* sd, float time, CCollObj* partner)
{
    CCollPartnerDesc* pd = PoolNew(&m_pools.partnerDescs);
    if (!pd)
        return false;
    *pd = CCollPartnerDesc{time, partner};
    if (!sd->partners.PushBack(pd, &m_pools.partnerDescNodes))
    {
        PoolDelete(pd);
        return false;
    }
    Lower(sd->time, time);
    return true;
}

bool CDescBuilder::PushDesc(DataTypes::CPooledList<CCollObjCollDesc>& list, CCollObjCollDesc* d)
{
    // On false, d is in no list and is not deleted here, unlike the records the Add methods make;
    // it stays with the caller.
    return list.PushBack(d, &m_pools.objDescNodes) != nullptr;
}

namespace
{
template <class T> void DropLater(COwningList<T>& list, float t)
{
    for (auto* n = list.GetFirstNode(); n && n->next;)
    {
        // Read before the removal, because n must not be used once Remove has taken it out.
        auto* next = n->next;
        // A part at exactly t stays: with t at 0.5, parts at 0.2 and 0.5 are kept and one at 0.6
        // goes.
        if (n->element->time > t)
        {
            T* e = n->element;
            DataTypes::CPooledList<T>::Remove(n);
            PoolDelete(e);
        }
        n = next;
    }
}

template <class T, class Empty> void DropEmpty(COwningList<T>& list, Empty empty)
{
    for (auto* n = list.GetFirstNode(); n && n->next;)
    {
        auto* next = n->next;
        if (empty(*n->element))
        {
            T* e = n->element;
            DataTypes::CPooledList<T>::Remove(n);
            PoolDelete(e);
        }
        n = next;
    }
}
} // namespace

void TrimDesc(CCollObjCollDesc* d, float t)
{
    // Works from the inside out, since a section can be judged empty only after its parts are
    // trimmed, and a scene only after its sections and partners are.
    d->scenes.ForEach(
        [t](CCollScnDesc* sd)
        {
            sd->sections.ForEach(
                [t](CCollSectionDesc* sec)
                {
                    DropLater(sec->triangles, t);
                    DropLater(sec->edges, t);
                    DropLater(sec->vertices, t);
                });
            DropEmpty(sd->sections, [](const CCollSectionDesc& sec)
                      { return sec.triangles.IsEmpty() && sec.edges.IsEmpty() && sec.vertices.IsEmpty(); });
            DropLater(sd->partners, t);
        });
    DropEmpty(d->scenes, [](const CCollScnDesc& sd) { return sd.sections.IsEmpty() && sd.partners.IsEmpty(); });
    Lower(d->time, t);
}

float EarliestTime(const CCollObjCollDesc* d)
{
    // Starting from d's own time gives a result even when d has no scenes.
    float t = d->time;
    d->scenes.ForEach(
        [&t](CCollScnDesc* sd)
        {
            Lower(t, sd->time);
            sd->sections.ForEach(
                [&t](CCollSectionDesc* sec)
                {
                    Lower(t, sec->time);
                    sec->triangles.ForEach([&t](CCollTriangleDesc* x) { Lower(t, x->time); });
                    sec->edges.ForEach([&t](CCollEdgeDesc* x) { Lower(t, x->time); });
                    sec->vertices.ForEach([&t](CCollVertexDesc* x) { Lower(t, x->time); });
                });
            sd->partners.ForEach([&t](CCollPartnerDesc* x) { Lower(t, x->time); });
        });
    return t;
}

void DestroyDesc(CCollObjCollDesc* d)
{
    PoolDelete(d);
}

} // namespace CollSys
