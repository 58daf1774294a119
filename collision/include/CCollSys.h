// One collision system per runtime: the scenes, the registered collision objects and the frame
// loop that finds contacts in time order.
#pragma once

#include "plat/Export.h"

#include "CollDesc.h"
#include "HandleTable.h"
#include "MemPool.h"
#include "PooledList.h"

#include <cstdint>

namespace CollSys
{

class CCollObj;
class CCollScn;

struct CCollObjRegistration
{
    CCollObj* object;
    std::int32_t collisionId;
    std::int32_t membershipCount;
};

class LUDEX_EXPORT CCollSys
{
public:
    CCollSys();
    CCollSys(const CCollSys&) = delete;
    CCollSys& operator=(const CCollSys&) = delete;
    ~CCollSys();

    // One frame of collision processing; true when at least one contact was reported.
    bool ProcessCollisions();

    // A scene handle; -1 when none can be had.
    int AddScene(CCollScn* scene, bool atFront);
    void RemoveScene(int handle);
    bool RegisterObject(CCollObj* obj);
    void UnregisterObject(CCollObj* obj);
    void AddPending(CCollObj* obj);

    std::uint32_t FrameNumber() const { return m_frameNumber; }
    // Whether the frame being processed, or the one before it, needed a second pass.
    bool SearchesRepeat() const { return m_pass > 0 || m_lastFramePasses > 1; }
    CCollScn* LookupScene(int handle) const;

    // Registered objects in registration order.
    template <class F> void ForEachRegistered(F&& f) const
    {
        m_registrations.ForEach([&](CCollObjRegistration* r) { f(r->object); });
    }

private:
    void Pass(DataTypes::CPooledList<CCollObjCollDesc>& result, float t);
    void ReportCollisions(DataTypes::CPooledList<CCollObjCollDesc>& result, float tmin);
    void EndFrame();

    // The pools come first so that they outlive the lists whose nodes they hold.
    MemoryManagement::TCMemPool<DataTypes::TCDblNode<CCollObjRegistration>> m_registrationNodes;
    MemoryManagement::TCMemPool<DataTypes::TCDblNode<CCollObj>> m_pendingNodes;
    MemoryManagement::TCMemPool<CCollObjRegistration> m_registrationRecords;
    MemoryManagement::TCMemPool<DataTypes::TCDblNode<CCollScn>> m_sceneNodes;
    std::uint32_t m_frameNumber = 0;
    std::uint32_t m_pass = 0;
    std::uint32_t m_lastFramePasses = 0;
    DataTypes::CPooledList<CCollScn> m_scenes;
    DataTypes::CHandleTable m_sceneTable{256};
    COwningList<CCollObjRegistration> m_registrations;
    DataTypes::CHandleTable m_registrationTable{256};
    DataTypes::CPooledList<CCollObj> m_pending;
};

} // namespace CollSys
