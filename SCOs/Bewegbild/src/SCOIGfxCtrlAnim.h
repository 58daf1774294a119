// SCOIGfxCtrlAnim: one animation record of an indoor level, a piece of the level's geometry that
// moves along the keyframes of the level file. It turns a keyframe position (whole numbers are
// keyframes, the fraction the way to the next) into a pose, keeps the pose of the coming frame,
// the one before the latest change and the one at the collision system's latest time, and answers
// the collision system as the owner of the piece's moving scene. Its render animation base draws
// the geometry with the current pose. It has no Run: its player, scripts or an editor move it.
#pragma once

#include <ISCO_DoAfterLoad.h>
#include <ISCO_IGfxCtrlAnim.h>
#include <ISCO_SZDrawSelf.h>
#include <SCOIGfxRenderAnim.h>

#include <vector>

class ISCO_IndoorGfx;
class ISCO_IGfxPlayAnim;

class LUDEX_EXPORT SCOIGfxCtrlAnim : public SCOIGfxRenderAnim,
                                     public ISCO_IGfxCtrlAnim,
                                     public ISCO_DoAfterLoad,
                                     public ISCO_SZDrawSelf
{
public:
    static constexpr int Version = 1;

    SCOIGfxCtrlAnim(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    // Copies take the values (index, position, poses), not the counted interfaces or the queue:
    // a copy binds on its own.
    SCOIGfxCtrlAnim(const SCOIGfxCtrlAnim& other);
    SCOIGfxCtrlAnim& operator=(const SCOIGfxCtrlAnim& other);
    ~SCOIGfxCtrlAnim() override;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    void AfterLoad() override;
    void OnBeforeDelete() override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;

    // ISCO_Unknown
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // ISCO_IGfxCtrlAnim
    const char* GetAnimationName() const override;
    unsigned int GetNumKeyframes() const override;
    void SetCurrentPosition(float position) override;
    float GetCurrentPosition() const override { return m_CurrentPosition; }
    const _CCoordSystem<float>& GetNextUsedCoordsystem() const override { return m_NextUsed; }
    const _CCoordSystem<float>& GetLastUsedCoordsystem() const override { return m_LastUsed; }
    const _CCoordSystem<float>& GetLastCollCoordsystem() const override { return m_LastColl; }
    // Linear velocity in metres per second, angular in radians per second, of a point given in
    // the scene's space, over the current frame.
    void GetVelocity(const _Point3<float>& point, _Point3<float>* linear, _Point3<float>* angular) const override;
    void GetInternalPointers(const Handle& player, const CAnimationInfo** record, const CIndoorScene** scene) override;
    void SetAnimationIndex(int index) override;
    void UpdatePosition() override;

    // CollSys::IQueryCollScn: world space to the scene's space, by the inverse of the last-used pose.
    void TransformWorldSpaceSphereToScnSpace(CollSys::CSphere3d* sphere) override;
    void TransformWorldSpaceEdgeToScnSpace(CollSys::CVertex3d* a, CollSys::CVertex3d* b) override;
    // IQueueForAfterLoad
    void QueueForAfterLoad(Handle object) override;
    // CollSys::IQueryCollObj
    void OnCollision(CollSys::CCollObjCollDesc*) override {}
    void GetStartSphere(CollSys::CSphere3d* out, CollSys::CCollScn* scene) const override;
    void GetEndSphere(CollSys::CSphere3d* out, CollSys::CCollScn* scene) const override;
    void SetSaveTimeCode(float t) override;
    void ReenabledCollObjPending(CollSys::CCollObj*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledTrianglePending(CollSys::CTriangle*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledEdgePending(CollSys::CEdge*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledVertexPending(CollSys::CVertex3d*, CollSys::CCollScn*, std::uintptr_t) override {}

    // ISCO_DoAfterLoad: binds once the level's data is loaded, then serves the queue.
    void DoAfterLoad(Handle level) override;

    // ISCO_SZDrawSelf: nothing of its own to show.
    void Draw3D(ISZ_DrawSelfParameter*) override {}
    void Draw2D(ISZ_DrawSelfParameter*) override {}

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    static bool GetCurrentPositionX(RtsObject* object, void* value);
    static bool SetCurrentPositionX(RtsObject* object, void* value);
    static bool GetAnimationIndexX(RtsObject* object, void* value);
    static bool SetAnimationIndexX(RtsObject* object, void* value);

    bool IsBound() const;
    int GetAnimationIndexValue() const { return m_AnimationIndex; }
    std::size_t QueuedCount() const { return m_AfterLoadQueue.size(); }

    // The data of the runtime's frame-delta value: milliseconds of the current frame.
    static DWORD* m_pdwFrameTime;

private:
    bool GetCurrentPosition(void* value);
    bool SetCurrentPosition(void* value);
    bool GetAnimationIndex(void* value);
    bool SetAnimationIndex(void* value);
    void OnSetAnimationIndex();
    void ReleaseLevel();
    void GetSphere(CollSys::CSphere3d* out, const _CCoordSystem<float>& pose) const;
    const char* Name();

    ISCO_IndoorGfx* m_pLevel = nullptr;
    const CIndoorScene* m_pIndoorScene = nullptr;
    const CAnimationInfo* m_pAnimation = nullptr;
    ISCO_IGfxPlayAnim* m_pPlayer = nullptr;
    CVar<int> m_AnimationIndex{-1};
    bool m_bAfterLoad = false;
    CVar<float> m_CurrentPosition{0.0f};
    _CCoordSystem<float> m_NextUsed;
    _CCoordSystem<float> m_LastUsed;
    _CCoordSystem<float> m_LastColl;
    std::vector<ISCO_DoAfterLoad*> m_AfterLoadQueue;
    // The scene's image when the record was bound: a reloaded level invalidates the record.
    const std::uint8_t* m_pBoundImage = nullptr;
};

class LUDEX_EXPORT SCOIGfxCtrlAnimFactory : public RtsObjectFactory
{
public:
    SCOIGfxCtrlAnimFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    void OnAfterInit() override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {A6AEFE82-4619-11D4-A1E9-008048DB379B}
constexpr _GUID CLSID_SCOIGfxCtrlAnim = {0xA6AEFE82, 0x4619, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
// {3407E0E1-4C3B-11D4-A1E9-008048DB379B}: the runtime's frame-delta system value.
constexpr _GUID GUID_FrameDeltaValue = {0x3407E0E1, 0x4C3B, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
