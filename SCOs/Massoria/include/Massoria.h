// Massoria: the physical body of every moving object. Each frame its owner states a wish (a
// velocity, an end position or an end sphere); the motion step adds gravity, lets the contacts
// take what they bear, applies friction or the foot control, and plans the frame's end pose.
// The collision system then sweeps the sphere and calls back; the contacts found become labels
// that the object keeps until the collision system re-enables the touched elements.
// The class is exported: the animated and motion objects of other plug-ins derive from it.
#pragma once

#include "ISCO_CollObj.h"
#include "ISCO_PhysicalObject.h"

#include <ISCO_DynamicShadow.h>
#include <ISCO_SzenarixFeedback.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>
#include <plat/Export.h>

#include <cstdint>
#include <vector>

class CTouchingObject;
class CRenderEngine;
class IRenderEngineUtility;
struct CLVertex;
class ISCO_Script;
class ISCO_LevelGfx;

class LUDEX_EXPORT Massoria : public RtsObject,
                              public ISCO_CollObj,
                              public ISCO_PhysicalObject,
                              public ISCO_DynamicShadow,
                              public ISCO_SzenarixFeedback
{
public:
    static constexpr int Version = 4;
    static constexpr DWORD OwnAttributeCount = 22;
    // Used when the runtime offers no frame-delta value.
    static constexpr DWORD FallbackFrameTime = 20;
    // How far a push is handed on from object to object.
    static constexpr int MaxPushDepth = 8;

    // One contact plane of a step: the normal points toward the object.
    struct CTouchedPlane
    {
        CTouchedPlane() = default;
        CTouchedPlane(CTouchingObject* contact, const _Point3<float>& velocity, const _Point3<float>& angular,
                      const _Point3<float>& normal, float minNormalForce)
            : m_pTouchingObject(contact), m_p3Velocity(velocity), m_p3AngularVelocity(angular), m_p3Normal(normal),
              m_fNormalForce(0.0f), m_fMinNormalForce(minNormalForce)
        {
        }
        CTouchingObject* m_pTouchingObject = nullptr;
        _Point3<float> m_p3Velocity;
        _Point3<float> m_p3AngularVelocity;
        _Point3<float> m_p3Normal;
        float m_fNormalForce = 0.0f;
        float m_fMinNormalForce = 0.0f;
    };

    // A velocity change another object imposed on this one in this frame.
    struct CCollisionVelocity
    {
        CCollisionVelocity(Massoria* sender, const _Point3<float>& change);
        CollSys::CCollObj* m_pSenderCollObj;
        _Point3<float> m_p3VelocityChange;
    };

    Massoria(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    Massoria(const Massoria&) = delete;
    Massoria& operator=(const Massoria&) = delete;
    ~Massoria() override;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    bool OnCopyObject(Handle& target) override;
    void Activate(Handle activator, DWORD time) override;
    void Deactivate(Handle deactivator, DWORD time) override;
    DWORD Run(DWORD now) override;
    void AfterLoad() override;
    void OnBeforeDelete() override;
    DWORD OnWakeUp() override;
    void SetPos(const _CCoordSystem<float>& pose) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // Attribute accessors: each copies the value to or from the pointer; true unless stated.
    virtual bool GetCollisionMass(void* value);
    virtual bool SetCollisionMass(void* value);
    virtual bool GetGravityMass(void* value);
    virtual bool SetGravityMass(void* value);
    virtual bool GetGravity(void* value);
    virtual bool SetGravity(void* value);
    virtual bool GetIsCharacter(void* value);
    virtual bool SetIsCharacter(void* value);
    virtual bool GetRolling(void* value);
    virtual bool SetRolling(void* value);
    virtual bool GetPhysicalObjectVisible(void* value);
    virtual bool SetPhysicalObjectVisible(void* value);
    virtual bool GetMassoriaEnvironmentTextureMap(void* value);
    virtual bool SetMassoriaEnvironmentTextureMap(void* value);
    virtual bool GetMassoriaPhysicShadowTextureMap(void* value);
    virtual bool SetMassoriaPhysicShadowTextureMap(void* value);
    virtual bool GetVelocity(void* value);
    virtual bool SetVelocity(void* value);
    virtual bool GetAngularVelocity(void* value);
    virtual bool SetAngularVelocity(void* value);
    virtual bool GetElasticity(void* value);
    virtual bool SetElasticity(void* value);
    virtual bool GetGlueAngle(void* value);
    virtual bool SetGlueAngle(void* value);
    virtual bool GetAdhesionAngle(void* value);
    virtual bool SetAdhesionAngle(void* value);
    virtual bool GetSlideAngle(void* value);
    virtual bool SetSlideAngle(void* value);
    virtual bool GetOrientedAtGravitation(void* value);
    virtual bool SetOrientedAtGravitation(void* value);
    virtual bool GetFootAngle(void* value);
    virtual bool SetFootAngle(void* value);
    virtual bool GetCollWithUserGroups(void* value);
    virtual bool SetCollWithUserGroups(void* value);
    virtual bool GetCollBelongsToUserGroups(void* value);
    virtual bool SetCollBelongsToUserGroups(void* value);
    virtual bool GetCollisionWithScene(void* value);
    virtual bool SetCollisionWithScene(void* value);
    virtual bool GetCollisionWithStdObjGroup(void* value);
    virtual bool SetCollisionWithStdObjGroup(void* value);
    virtual bool GetCollisionScript(void* value);
    virtual bool SetCollisionScript(void* value);
    virtual bool GetPhysicalObjectRadius(void* value);
    virtual bool SetPhysicalObjectRadius(void* value);

    // ISCO_CollObj (with the collision system's callbacks)
    void OnCollision(CollSys::CCollObjCollDesc* desc) override;
    void GetStartSphere(CollSys::CSphere3d* out, CollSys::CCollScn* scene) const override;
    void GetEndSphere(CollSys::CSphere3d* out, CollSys::CCollScn* scene) const override;
    void SetSaveTimeCode(float t) override;
    void ReenabledCollObjPending(CollSys::CCollObj* other, CollSys::CCollScn* scene, std::uintptr_t user) override;
    void ReenabledTrianglePending(CollSys::CTriangle* triangle, CollSys::CCollScn* scene, std::uintptr_t user) override;
    void ReenabledEdgePending(CollSys::CEdge* edge, CollSys::CCollScn* scene, std::uintptr_t user) override;
    void ReenabledVertexPending(CollSys::CVertex3d* vertex, CollSys::CCollScn* scene, std::uintptr_t user) override;
    float GetRadius() override;
    CollSys::CCollObj* GetCollObj() const override;
    void InsertInScene(CollSys::CCollScn* scene) override;
    void RemoveFromScene(CollSys::CCollScn* scene) override;

    // ISCO_PhysicalObject
    const _Point3<float>& GetVelocity() const override;
    void SetVelocity(const _Point3<float>& velocity) override;
    const _Point3<float>& GetAngularVelocity() const override;
    void SetAngularVelocity(const _Point3<float>& angular) override;
    void SetPhysicVelocity(const _Point3<float>& linear, const _Point3<float>& angular) override;
    _Point3<float> SetWantedEndPos(const _Point3<float>& end, const _Point3<float>& angular) override;
    _Point3<float> SetWantedEndSphere(const _Point3<float>& centre, float startRadius, float endRadius,
                                      const _Point3<float>& angular) override;
    float GetCollisionMass() override;
    void SetCollisionMass(float mass) override;
    float GetGravityMass() override;
    void SetGravityMass(float mass) override;
    _Point3<float> GetGravity() override;
    void SetGravity(const _Point3<float>& gravity) override;
    float GetElasticity() const override;
    void SetElasticity(float elasticity) override;
    float GetGlueAngle() override;
    void SetGlueAngle(float angle) override;
    float GetAdhesionAngle() override;
    void SetAdhesionAngle(float angle) override;
    float GetSlideAngle() override;
    void SetSlideAngle(float angle) override;
    bool GetOrientedAtGravitation() override;
    void SetOrientedAtGravitation(bool oriented) override;
    bool GetRolling() override;
    void SetRolling(bool rolling) override;
    float GetFootAngle() override;
    void SetFootAngle(float angle) override;
    float GetCosSlideAngle() override;
    float GetCosGroundAngle() override;
    int GetGroundMaterial() override;
    int GetNumberTouchingObjects() override;
    int GetTouchingObjectMaterial(int index) override;
    bool Squished() override;
    void CollisionWithObject(Handle other) override;
    void CollisionWithScene() override;
    bool GetFlyVelocityFromEndPosition(const _Point3<float>& start, const _Point3<float>& end, float speed,
                                       _Point3<float>* velocity) const override;
    DWORD GetActiveCollisionMask() override;
    void SetActiveCollisionMask(DWORD mask) override;
    DWORD GetPassiveCollisionMask() override;
    void SetPassiveCollisionMask(DWORD mask) override;
    bool IsCollisionOn() override;
    void SetCollision(bool on) override;
    bool IsObjectCollisionOn(tagSCO other) override;

    // ISCO_DynamicShadow
    void GetBBox(_Point3<float>* min, _Point3<float>* max) override;
    void GetBSphere(_Point3<float>* centre, float* radius) override;
    void PotentiallyVisible() override;
    void Render(const CRECamera& camera) override;
    void RenderTransparent(const CRECamera& camera) override;
    bool IsTransparent() override;
    unsigned int GetShadowTexture() const override;
    void SetObjectColor(unsigned int argb) override;

    // ISCO_SzenarixFeedback
    void OnOpen() override;
    void OnClose() override;
    void OnConsoleChar(char c, int x, int y) override;
    void OnConsoleLButton(int x, int y) override;
    void OnAttributChanged(char* attribute) override;
    void OnPositionChanged() override;
    const char* GetDefaultScriptName(int index, char* attribute) override;
    const char* GetDefaultScriptCode(int index, char* attribute) override;

    float GetSqrtElasticity() const { return m_fSqrtElasticity; }
    // Receives a push from another object's contact; answers what comes back from this object's
    // own contacts. depth counts the objects the push has already passed through.
    _Point3<float> TakeMomentum(Massoria* from, const _Point3<float>& push, int depth = 0);

    // What the planned movement of the frame looks like to the collision side and to tests.
    const _CCoordSystem<float>& GetEndPos() const { return m_csEndPos; }
    // The velocity with the changes that other objects imposed in this frame's collisions and
    // that its own collision response has not taken yet.
    _Point3<float> GetVelocityAfterExchange() const { return m_p3Velocity + m_p3UntakenCollisionVelocity; }
    const _Point3<float>& GetPendingVelocityChange() const { return m_p3PendingVelocityChange; }
    const std::vector<CTouchingObject*>& GetTouchingObjects() const { return m_vTouchingObjects; }
    bool IsAirborne() const { return m_bAirborne; }

    // The frame length in milliseconds, from the runtime's frame-delta value.
    static DWORD GetFrameTime();
    static void SetFrameTimeSource(const DWORD* frameTime) { m_pdwFrameTime = frameTime; }
    static Massoria* GetPhysicalObjectFromCollID(int id);
    static void ReleaseClassTextures();

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    static const char* DefaultScriptTemplate();

    // Class-wide values.
    static char m_EnvironmentTextureMap[256];
    static char m_PhysicShadowTextureMap[256];
    static DWORD sm_dwEnvironmentTexture;
    static DWORD sm_dwPhysicShadowTexture;
    static const DWORD* m_pdwFrameTime;
    static std::vector<ISCO_PhysicalObject*> m_vecCollObjs;

protected:
    const char* ObjectName();
    // Fills the debug sphere's vertices and indices and loads the class-wide textures when needed.
    void InitSphereMesh(CLVertex* vertices, std::uint16_t* indices);
    static constexpr DWORD SphereVertexCount = 240;
    float FrameSeconds() const { return static_cast<float>(GetFrameTime()) * 0.001f; }
    // The step itself, and the planning of the rest of the frame from usedTime seconds on.
    void SetPhysicVelocityInternal(_Point3<float> v, _Point3<float> w);
    void SetVelocityAndEndPos(const _Point3<float>& vStart, const _Point3<float>& dv, const _Point3<float>& w,
                              float usedTime);
    _Point3<float> GetOrientedAngularVelocity(const _Point3<float>& w) const;
    void FreeBodyFriction(const _Point3<float>& v, float m, float dt, _Point3<float>& instF, _Point3<float>& fb);
    void FootControl(const _Point3<float>& v, float m, float dt, _Point3<float>& instF, _Point3<float>& fb,
                     _Point3<float>& ws);
    _Point3<float> DistributeMomentum(const _Point3<float>& force, std::vector<CTouchedPlane>* planes);
    _Point3<float> CalcSlidingVelocity(const _Point3<float>& v);
    float GetGroundTriangle(int* sceneHandle, int* triangle) const;
    void RefineCollDesc(CollSys::CCollObjCollDesc* desc);
    bool CallCollisionCallback(bool before, tagSCO other, float timeCode);
    void InitCollisionScriptPointer();
    void ReleaseCollisionScript();
    void RemoveTouchingObject(CTouchingObject* label);
    void ResetTouchingObjects();
    std::vector<CTouchingObject*>::iterator FindTouchingEdge(const CTouchingObject& label);
    std::vector<CTouchingObject*>::iterator FindTouchingVertex(const CTouchingObject& label);
    _Point3<float> Up() const { return m_Pos.m_Rotation.Column(2); }

    float m_fCollisionMass = 1.0f;
    float m_fGravityMass = 1.0f;
    _Point3<float> m_p3Gravity{0.0f, 0.0f, -10.0f};
    bool m_bIsCharacter = false;
    bool m_bRolling = true;
    bool m_bPhysicalObjectVisible = true;
    CollSys::CCollObj* m_pCollObj = nullptr;
    DWORD m_dwActiveCollisionMask = 0xFFFF;
    DWORD m_dwPassiveCollisionMask = 3;
    Handle m_hCollisionScript;
    ISCO_Script* m_pCollisionScript = nullptr;
    // The script's function nodes, pointer-sized: they are the script system's pointers.
    void* m_dwOnBeforeCollisionFunc = nullptr;
    void* m_dwOnAfterCollisionFunc = nullptr;
    bool m_bAfterLoadDone = false;
    _Point3<float> m_p3Velocity;
    _Point3<float> m_p3AngularVelocity;
    _CCoordSystem<float> m_csEndPos;
    float m_fEndRadius = 32.0f;
    float m_fStartRadius = 32.0f;
    float m_fWantedNormalSpeed = 0.0f;
    _Point3<float> m_p3PendingVelocityChange;
    float m_fPhysicalObjectRadius = 32.0f;
    float m_fSqrtElasticity = 0.0f;
    float m_fCosFootAngle = -2.0f;
    float m_fCosGlueAngle = -2.0f;
    float m_fTanAdhesionAngle = 0.0f;
    float m_fCosAdhesionAngle = 1.0f;
    float m_fTanSlideAngle = 0.0f;
    float m_fCosSlideAngle = 1.0f;
    bool m_bOrientedAtGravitation = false;
    float m_fSaveTimeCode = 0.0f;
    std::vector<CTouchingObject*> m_vTouchingObjects;
    std::vector<CCollisionVelocity> m_vCollisionVelocities;
    // What those records add up to while this object's own collision response has not taken them
    // yet: the partner of a collision re-plans against the velocity this object is about to have.
    _Point3<float> m_p3UntakenCollisionVelocity;
    int m_iPrevTouchingCount = -1;
    ISCO_LevelGfx* m_pLevelGfx = nullptr;
    _Point3<float> m_p3ContactVelocity;
    _Point3<float> m_p3LastContactVelocity;
    bool m_bAirborne = true;
    DWORD m_dwObjectColor = 0xFFFFFFFF;

private:
    char m_szDefaultName[160] = {};
};

class LUDEX_EXPORT MassoriaFactory : public RtsObjectFactory
{
public:
    MassoriaFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    void OnAfterInit() override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {3F482A81-4391-11D4-A1E9-008048DB379B}
constexpr _GUID CLSID_Massoria = {0x3F482A81, 0x4391, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
