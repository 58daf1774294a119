// A collision scene: a fixed set of triangles over a vertex array and a triangle array that
// the client owns, grouped into sections, with one collision record per triangle, its unique
// edges and a sphere tree that also holds the collision objects that are members of it.
#pragma once

#include "plat/Export.h"

#include "CBinVolumeNode.h"
#include "CCollObj.h"
#include "CCollSection.h"
#include "CEdgeRefContainer.h"
#include "CTriangleInfo.h"
#include "CollDesc.h"
#include "CollTypes.h"
#include "HandleTable.h"
#include "ScnPools.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace CollSys
{

class CFlatTree;
class CMemberGrid;

class LUDEX_EXPORT CCollScn : public IVertex3dIterator
{
public:
    CCollScn(int vertexCount, CVertex3d* vertexBase, int vertexStride, int triangleCount, CTriangle* triangleBase,
             int triangleStride, int maxSections, IQueryCollScn* query, int leafSize);
    CCollScn(const CCollScn&) = delete;
    CCollScn& operator=(const CCollScn&) = delete;

    // The scene's whole vertex array.
    CVertex3d* GetFirst(int* cursor, CVertex3d* base, int a, int b) override;
    CVertex3d* GetNext(int* cursor, CVertex3d* base, int a, int b) override;
    virtual ~CCollScn();
    virtual IQueryCollScn* GetQueryScn() const { return m_query; }
    virtual void SetQueryScn(IQueryCollScn* query) { m_query = query; }
    virtual int GetHandle() const { return m_handle; }
    int Handle() const { return m_handle; }
    virtual CCollObj* LookupHandle(int memberHandle) const;

    // Whether construction got its arrays.
    bool IsValid() const { return m_triangleInfo != nullptr; }

    bool Open();
    int AddSection(int count);
    int AddTriangle(int index);
    bool Close();
    bool BuildTree();

    int AddMember(CCollObj* obj, const CSphere3d& sphere);
    void RemoveMember(int memberHandle, bool drop);
    CExtBinVolNode* FindNode(const CSphere3d& sphere) const;

    // The frame loop's search of this scene from time t.
    void FindEarliestCollisions(DataTypes::CPooledList<CCollObjCollDesc>& result, float t, std::uint32_t filter);
    void UpdateMovingMembers();
    void CollideObject(DataTypes::CPooledList<CCollObjCollDesc>& result, CCollObj* obj, float t);
    DataTypes::CPooledList<CCollObj>& MovingList() { return m_moving; }

    bool ProcessIntersectionsWithSphere(const CSphere3d& sphere, std::uint32_t mask, IOnCollision* receiver, bool trim);
    bool ProcessIntersectionsWithEdge(const CVertex3d& a, const CVertex3d& b, std::uint32_t mask,
                                      IOnCollision* receiver, bool trim);
    bool ProcessIntersectionsWithMovingSphere(const CSphere3d& start, const CSphere3d& end, float step, float minStep,
                                              std::uint32_t mask, IOnCollision* receiver, bool trim);

    void WriteToStream(IBinaryFile* file) const;
    // Null when the stream is short or inconsistent, or memory runs out.
    static CCollScn* ReadFromMemory(const void* stream, std::size_t length, CVertex3d* vertexBase,
                                    CTriangle* triangleBase, IQueryCollScn* query);

    CVertex3d* Vertex(int i) const
    {
        return reinterpret_cast<CVertex3d*>(reinterpret_cast<char*>(m_vertexBase) +
                                            static_cast<std::ptrdiff_t>(i) * m_vertexStride);
    }
    CTriangle* Triangle(int i) const
    {
        return reinterpret_cast<CTriangle*>(reinterpret_cast<char*>(m_triangleBase) +
                                            static_cast<std::ptrdiff_t>(i) * m_triangleStride);
    }
    // A triangle's vertex; an index outside the vertex array gives null.
    CVertex3d* TriangleVertex(const CTriangle* t, int k) const
    {
        const int i = t->index[k];
        return i >= 0 && i < m_vertexCount ? Vertex(i) : nullptr;
    }
    bool TriangleValid(const CTriangle* t) const;
    const CTriangleInfo& TriangleInfo(int i) const { return m_triangleInfo[i]; }
    CEdge* Edge(int index) const { return m_edges ? m_edges->Lookup(index) : nullptr; }
    CCollSection* Section(int index) const
    {
        return index >= 0 && index < m_sectionCount ? m_sections[index] : nullptr;
    }
    CExtBinVolNode* Root() const { return m_root; }
    CScnPools& Pools() { return m_pools; }

    void AttachToSystem(CCollSys* sys, int handle)
    {
        m_system = sys;
        m_handle = handle;
    }
    CCollSys* System() const { return m_system; }

    // Members in tree order: each node's own, then child 0's subtree, then child 1's.
    template <class F> void ForEachMember(F&& f);

private:
    friend class CSceneReader;
    template <class Query> bool RunQuery(Query& query, std::uint32_t mask, IOnCollision* receiver, bool trim);
    // A member was linked at the back of its home's list: its place in the list's order.
    void NoteLinked(int memberHandle)
    {
        if (memberHandle < 0)
            return;
        if (static_cast<std::size_t>(memberHandle) >= m_linkOrder.size())
            m_linkOrder.resize(static_cast<std::size_t>(memberHandle) + 1, 0);
        m_linkOrder[memberHandle] = ++m_linkCount;
    }
    template <class F> void ForEachNode(F&& f)
    {
        struct Walker
        {
            static void Walk(CBinVolumeNode* node, F& f)
            {
                if (!node)
                    return;
                f(node);
                Walk(node->m_child[0], f);
                Walk(node->m_child[1], f);
            }
        };
        Walker::Walk(m_root, f);
    }
    void CollidePartners(CCollObjCollDesc* d, CCollObj* obj, const CCollMembership& m, float t);
    template <class F> bool CollideTrianglesRemembered(const CCollMembership& m, F& entry);

    // What a later search of the same frame can be spared (SweepProofs.cpp). A search that
    // found nothing may show that nothing near it can be found while the member's sweep stays
    // where it is: the triangles around the path of its sweep lie farther from it than any
    // sample can reach, or no other member's sweep comes near it. Later searches that the
    // proof covers find nothing, exactly as the search itself would.
    bool TrianglesProvenClear(const CCollMembership& m, const CCollObj* obj) const;
    void ProveTrianglesClear(const CCollMembership& m, const CCollObj* obj);
    bool PartnersProvenClear(const CCollMembership& m);
    void ProvePartnersClear(const CCollMembership& m);
    // A member's sweep left the sphere it had (or the member is new): the partner proofs made
    // before must look at it again.
    void NoteSweepGrown(int memberHandle);
    // How far a sweep may creep out of the one before without counting as grown.
    double GrowthRoom() const { return 2e-6 * double(m_boundScale) + 1e-6; }
    // Whether proofs are worth making: the frame has needed, or the last one needed, a second pass.
    bool SearchesRepeat() const;
    // A member's sweep sphere changed: the grid files it again before it is next searched.
    void Refile(int memberHandle)
    {
        if (memberHandle < 0)
            return;
        if (static_cast<std::size_t>(memberHandle) >= m_refile.size())
            m_refile.resize(static_cast<std::size_t>(memberHandle) + 1, false);
        if (!m_refile[memberHandle])
        {
            m_refile[memberHandle] = true;
            m_refiles.push_back(memberHandle);
        }
    }
    void FileMembers();
    void ForgetSweep(int memberHandle)
    {
        if (memberHandle >= 0 && static_cast<std::size_t>(memberHandle) < m_sweeps.size())
        {
            m_sweeps[memberHandle].valid = false;
            m_sweeps[memberHandle].trianglesClearFrame = 0;
            m_sweeps[memberHandle].partnersClearFrame = 0;
        }
    }
    void ComputeTriangleRecords();
    // Once the tree is complete, its copy for segment searches.
    void Flatten();

    // Declared first so that they outlive every record taken from them.
    CScnPools m_pools;

    IQueryCollScn* m_query;
    CCollSys* m_system = nullptr;
    std::int32_t m_handle = -1;
    bool m_open = false;
    bool m_closed = false;
    bool m_treeBuilt = false;
    std::int32_t m_maxSections;
    std::int32_t m_sectionCount = 0;

public:
    std::int32_t m_vertexCount;
    std::int32_t m_triangleCount;

private:
    std::int32_t m_leafSize;
    CEdgeRefContainer* m_edges = nullptr;
    CExtBinVolNode* m_root = nullptr;
    DataTypes::CHandleTable m_members{256};
    CCollSection** m_sections = nullptr;

public:
    // Read by clients.
    CVertex3d* m_vertexBase;
    std::int32_t m_vertexStride;
    CTriangle* m_triangleBase;
    std::int32_t m_triangleStride;

private:
    CTriangleInfo* m_triangleInfo = nullptr;
    DataTypes::CPooledList<CCollObj> m_moving;

    // Where the members' sweep spheres lie, and the order in which they were linked into their
    // homes' lists, by member handle: a search for partners meets them as a walk of the tree
    // would, without walking the lists of nodes that many members share.
    std::unique_ptr<CMemberGrid> m_grid; // made with the tree
    std::unique_ptr<CFlatTree> m_flat;   // made with the tree, for segment searches
    std::vector<bool> m_refile;          // by member handle
    std::vector<int> m_refiles;
    std::vector<std::uint64_t> m_linkOrder;
    std::uint64_t m_linkCount = 0;
    struct CPartnerCandidate
    {
        std::int64_t visit;
        std::uint64_t link;
        CCollObj* object;
    };
    std::vector<CPartnerCandidate> m_candidates;

    // By member handle: every triangle entry whose bound overlaps a sphere around the member's
    // sweep sphere, in the home of that sphere, its ancestors and below it, in walk order of
    // their nodes. While later sweep spheres stay inside it and have their homes below its
    // home, their walks meet only these entries, and the tree need not be walked again.
    struct CRememberedSweep
    {
        CSphere3d reach{};
        const CBinVolumeNode* home = nullptr; // the home of the reach sphere
        bool valid = false;
        std::uint32_t walked = 0; // the frame in which the tree was last walked for it
        bool walkedOnce = false;
        std::vector<std::pair<CBinVolumeNode*, int>> entries;

        // The frame (0: none) in which it was shown that no sample of a sweep whose start and
        // end spheres lie inside the capsule (two centres and a radius) touches a triangle,
        // for sweeps with this step length, while the entries above stay remembered.
        std::uint32_t trianglesClearFrame = 0;
        std::uint32_t trianglesTried = 0; // the frame of the last attempt
        double capsule[7] = {};
        float clearStep = 0;

        // The frame (0: none) in which it was shown that no other member's sweep comes within
        // partnerMargin of partnerReach; members that grew since are in the growth log from
        // partnersLogMark on. Good for kMaxProofPasses passes from partnersPass.
        std::uint32_t partnersClearFrame = 0;
        std::uint32_t partnersTried = 0;
        std::uint32_t partnersPass = 0;
        std::size_t partnersLogMark = 0;
        double partnerReach[4] = {};
        double partnerMargin = 0;
        double partnerExtent = 0; // no member of larger coordinates and radius is taken as clear
    };
    static constexpr std::uint32_t kMaxProofPasses = 64;
    // Each triangle's unit normal and offset, for the triangle proofs; made at the first one.
    struct CProofPlane
    {
        float normal[3];
        float offset;
        bool usable; // not a sliver, whose float plane the sweeps' tests cannot be trusted on
    };
    std::vector<CProofPlane> m_proofPlanes;
    bool MakeProofPlanes();
    std::vector<CRememberedSweep> m_sweeps;
    // The member's record, made when missing; null outside a collision system.
    CRememberedSweep* ProofRecord(int memberHandle);
    void GrowthLogOfThisFrame();
    // The members whose sweeps grew in the frame m_growthFrame, in order; and the passes the
    // scene has updated its movers in.
    std::vector<int> m_growthLog;
    std::uint32_t m_growthFrame = 0;
    std::uint32_t m_passes = 0;
    struct CVisit
    {
        std::int64_t visit;
        int index;
    };
    std::vector<CVisit> m_visits;
    float m_boundScale = 0;
    std::uint32_t m_walkStamp = 0;
};

template <class F> void CCollScn::ForEachMember(F&& f)
{
    struct Walker
    {
        static void Walk(CBinVolumeNode* node, F& f)
        {
            if (!node)
                return;
            static_cast<CExtBinVolNode*>(node)->m_members.ForEach(f);
            Walk(node->m_child[0], f);
            Walk(node->m_child[1], f);
        }
    };
    Walker::Walk(m_root, f);
}

inline CCollMembership* CCollObj::Membership(const CCollScn* scene)
{
    CCollMembership* m = scene ? MembershipSlot(scene->Handle()) : nullptr;
    return m && m->InUse() && m->scene == scene ? m : nullptr;
}

} // namespace CollSys
