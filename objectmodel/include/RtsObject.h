// RtsObject: the base class of every SCO. It holds the position, the class identity, the own
// and level handles, the interface reference count, the sleep parameters, the loading and
// feedback flags and the descriptor, and supplies the default behaviour every class inherits.
//
// Adding an interface in a derived class:
//
//     bool SCOLamp::QueryInterface(DWORD id, void** out)
//     {
//         if (id == ID_ISCO_BoundingBox)
//             return OfferInterface(static_cast<ISCO_BoundingBox*>(this), out);
//         return RtsObject::QueryInterface(id, out);
//     }
//     void SCOLamp::ReleaseInterface() { RtsObject::ReleaseInterface(); }
#pragma once

#include "Attribute.h"
#include "CoordSystem.h"
#include "Guid.h"
#include "Handle.h"
#include "ISCO_RtsObject.h"
#include "ISCO_SCOContainer.h"
#include "RunPriority.h"
#include "Var.h"

#include <ISCODescriptor.h>

class RtsObject : public ISCO_RtsObject, public ISCO_SCOContainer
{
public:
    RtsObject(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    RtsObject(const RtsObject& other) = default;
    RtsObject& operator=(const RtsObject& other) = default;

    // ISerialize / ISCO_RtsObject
    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD value) override;
    void Deactivate(Handle deactivator, DWORD value) override;
    DWORD Run(DWORD now) override;
    void AfterLoad() override;
    void BeforeSave() override;
    void AfterSave() override;
    void Move(float dx, float dy, float dz) override;
    void Rotate(float a, float b, float c) override;
    bool GetObjectName(void* out) override;
    const char* GetName() override;
    void SetPos(const _CCoordSystem<float>& pos) override;
    _CCoordSystem<float>* GetPos() override;
    bool IsPosValid() override;
    bool IsLoading() override;
    void OnBeforeDelete() override;
    DWORD OnFallAsleep() override;
    DWORD OnWakeUp() override;
    bool OnCopyObject(Handle& target) override;
    eRUNPRIORITY GetRunPriority() override;
    Handle GetLevel() override;
    Handle FindLevel() override;
    void SetLevel(Handle level) override;
    Handle GetHandle() override;
    void EnableFeedback() override;
    void DisableFeedback() override;
    int IsFeedbackEnabled() override;
    int Reserved28() override;
    int Reserved29() override;

    virtual ~RtsObject();
    // 12 floats: translation x, y, z, then the rotation row by row.
    virtual bool SetObjectPos(void* value);
    virtual bool GetObjectPos(void* out);
    virtual DWORD GetStayAwakeTime();
    // The rows of the base classes, counted from 0; RtsObject has none.
    virtual bool GetParentAttr(DWORD index, Attribute* out, char* className);

    // ISCO_Unknown (both parts)
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // ISCO_SCOContainer: forwarded to the descriptor, with this container's hooks.
    SCOPOSITION GetHeadPosition() override;
    SCOPOSITION GetTailPosition() override;
    SCOPOSITION InsertBefore(SCOPOSITION pos, Handle child) override;
    SCOPOSITION InsertAfter(SCOPOSITION pos, Handle child) override;
    SCOPOSITION MoveUp(SCOPOSITION pos) override;
    SCOPOSITION MoveDown(SCOPOSITION pos) override;
    SCOPOSITION RemoveAt(SCOPOSITION pos) override;
    void RemoveAll() override;
    Handle SetAt(SCOPOSITION pos, Handle child) override;
    Handle GetAt(SCOPOSITION pos) override;
    Handle GetNext(SCOPOSITION& pos) override;
    Handle GetPrev(SCOPOSITION& pos) override;
    SCOPOSITION Find(SCOPOSITION start, const Handle& child) override;
    int GetCount() override;
    Handle GetParent() override;
    void OnAfterRemove(Handle removed) override;
    bool OnBeforeRemove(Handle child) override;
    bool OnBeforeInsert(Handle child, SCOPOSITION pos) override;
    void OnAfterInsert(Handle child, SCOPOSITION pos) override;
    bool OnBeforeSetAt(Handle newChild, SCOPOSITION pos) override;
    void ReservedHook(Handle child, SCOPOSITION pos) override;
    void OnChildMoved(SCOPOSITION pos, int direction) override;

    // The attribute walk of RtsObject itself, the root that every class's walk ends in.
    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    // Static accessors of the "ObjectPos" row.
    static bool GetObjectPosX(RtsObject* object, void* value);
    static bool SetObjectPosX(RtsObject* object, void* value);

    // What the runtime needs beyond the tables: the descriptor's active flag (false without a
    // descriptor), the loading flag it sets while it reads or stores the instance, and the
    // interface reference count it keeps.
    bool IsActive() const;
    void SetLoading(bool loading) { m_bLoading = loading; }
    ISCODescriptor* GetDescriptor() const { return m_pDescriptor; }
    const CGUID& GetClassGUID() const { return m_ClassGUID; }
    DWORD GetRefCount() const { return m_dwRefCount; }
    DWORD AddRefCount() { return ++m_dwRefCount; }
    // Never goes below 0.
    DWORD ReleaseRefCount() { return m_dwRefCount ? --m_dwRefCount : 0; }

    // Class-wide values: the rotation step of Rotate (pi/32) and a stored factor (16.0).
    static CVar<float> sm_fRotationStep;
    static CVar<float> sm_fStoredFactor;

protected:
    // The answer to a QueryInterface for an interface part this class offers: a probe when out
    // is NULL; refused for a deleted object; otherwise the part, counting one reference.
    bool OfferInterface(void* part, void** out);
    bool AnswersInterface(DWORD interfaceId) { return QueryInterface(interfaceId, nullptr); }

    _CCoordSystem<float> m_Pos;
    CGUID m_ClassGUID;
    DWORD m_dwRefCount;
    Handle m_hSelf;
    Handle m_hLevel;
    CVar<DWORD> m_dwWakeUpDelay;
    CVar<int> m_iMaySleep;
    bool m_bLoading;
    CVar<int> m_iFeedback;
    ISCODescriptor* m_pDescriptor;
};
