// Stratovis: the level base object. A level owns the registry of the objects that stand in it,
// draws them for the camera, answers picking, range, sight and collision questions about them and
// loads their data ahead of need. The indoor and sky levels derive from this class, so it is
// exported from its plug-in with its records and callbacks.
#pragma once

#include "ISCO_LevelGfx.h"

#include <CollTypes.h>
#include <ISCO_DoAfterLoad.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>
#include <Var.h>

#include <plat/Export.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

class ISCO_BoundingBox;
class ISCO_DrawSelf3D;
class ISCO_DynamicShadow;
class ISCO_PassiveContact;
class ISCO_PrecacheData;
class ISCO_PrepareFiles;
class ISCO_WayGraph;

// Resolves a collision id (the registration number of a collision object) to the object that
// owns it. The physical-object plug-in answers it; tests and levels without physics may install
// their own. Null answers: nothing resolves.
class LUDEX_EXPORT ICollIDResolver
{
public:
    virtual bool GetHandleFromCollID(int collisionId, Handle* out) = 0;

protected:
    ~ICollIDResolver() = default;
};

// The class-wide material list: names in the order they first appear, numbered from 0.
class LUDEX_EXPORT CMaterialList
{
public:
    bool Load(const char* path);
    // -1 for an unknown name.
    int Find(const char* name) const;
    int Count() const { return static_cast<int>(m_Names.size()); }
    void Clear() { m_Names.clear(); }
    // Enters the white-space separated words of a text; words already known keep their number.
    void AddWords(const char* text, std::size_t length);

private:
    std::map<std::string, int> m_Names;
};

class LUDEX_EXPORT Stratovis : public RtsObject, public ISCO_LevelGfx
{
public:
    static constexpr int Version = 2;
    static constexpr float ShadowReach = 200.0f;

    // One record of the registry: the object's handle, the interfaces the level uses and the
    // last bounding sphere the object reported, so that the level can work with unloaded objects.
    class LUDEX_EXPORT CObjectData : public ISerialize
    {
    public:
        static constexpr DWORD BoundingBoxBit = 0x01, DrawSelf3DBit = 0x02, DynamicShadowBit = 0x04,
                               PassiveContactBit = 0x08, PrecacheDataBit = 0x10, PrepareFilesBit = 0x20;
        static constexpr DWORD UnknownInterfaces = 0xFFFFFFFFu;

        CObjectData() = default;
        explicit CObjectData(const Handle& object);
        CObjectData(const CObjectData& other);
        CObjectData& operator=(const CObjectData& other);
        int Serialize(IClassStorage* storage) override;
        virtual ~CObjectData();

        Handle GetHandle() const { return m_Handle; }
        float GetDistance() const { return m_fDistance; }
        void SetDistance(float d) { m_fDistance = d; }
        DWORD GetInterfacesProvided() const { return m_dwInterfaces; }

        bool GetBoundingSphere(_Point3<float>* centre, float* radius) const;
        ISCO_BoundingBox* GetBoundingBox();
        ISCO_DrawSelf3D* GetDrawSelf3D();
        ISCO_DynamicShadow* GetDynamicShadow();
        ISCO_PassiveContact* GetPassiveContact();
        ISCO_PrecacheData* GetPrecacheData();
        ISCO_PrepareFiles* GetPrepareFiles();
        ISCO_PrecacheData* TestPrecacheData() const { return m_pPrecache; }
        ISCO_PrepareFiles* TestPrepareFiles() const { return m_pPrepare; }
        void ReleasePrecacheData();
        void ReleasePrepareFiles();

        void LoadObject(Stratovis* level);
        void UnloadObject(Stratovis* level);

    private:
        friend class Stratovis;
        void InitInterfaces(const Handle& object);
        void ForceObjectLoad();
        void ReleaseInterfaces();
        bool Has(DWORD bit) const { return (m_dwInterfaces & bit) != 0; }

        Handle m_Handle;
        DWORD m_dwInterfaces = UnknownInterfaces;
        ISCO_BoundingBox* m_pBox = nullptr;
        ISCO_DrawSelf3D* m_pDraw = nullptr;
        ISCO_DynamicShadow* m_pShadow = nullptr;
        ISCO_PassiveContact* m_pContact = nullptr;
        ISCO_PrecacheData* m_pPrecache = nullptr;
        ISCO_PrepareFiles* m_pPrepare = nullptr;
        float m_fDistance = 0.0f;
        _Point3<float> m_Centre{0, 0, 0};
        float m_fRadius = -1.0f;
    };

    // One contact of a collision query.
    struct tagCollisionHit
    {
        DWORD kind;
        CollSys::CCollScn* scene;
        int element;
        float time;
    };
    static constexpr DWORD HitBack = 0x01, HitFront = 0x02, HitTriangle = 0x03, HitEdge = 0x04, HitVertex = 0x08,
                           HitObject = 0x10;

    // Turns the collision system's contact description into a flat list, earliest first.
    class LUDEX_EXPORT CCollisionCallback : public CollSys::IOnCollision
    {
    public:
        CCollisionCallback(unsigned kindMask, tagVector direction);
        void OnCollision(CollSys::CCollObjCollDesc* description) override;
        const std::vector<tagCollisionHit>& Hits() const { return m_Hits; }

    private:
        DWORD m_dwMask;
        tagVector m_Direction;
        std::vector<tagCollisionHit> m_Hits;
    };

    struct GuidLess
    {
        bool operator()(const tagSCO& a, const tagSCO& b) const { return std::memcmp(&a, &b, sizeof(tagSCO)) < 0; }
    };
    using Registry = std::map<tagSCO, CObjectData*, GuidLess>;
    using ObjectIterator = Registry::iterator;

    Stratovis(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    Stratovis(const Stratovis&) = delete;
    Stratovis& operator=(const Stratovis&) = delete;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    void AfterLoad() override;
    void OnBeforeDelete() override;
    ~Stratovis() override;
    DWORD GetStayAwakeTime() override { return 60000; }
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // Attribute accessors: the caller's buffer in or out; true.
    virtual bool GetFogEnabled(void* v);
    virtual bool SetFogEnabled(void* v);
    virtual bool GetFogNearDist(void* v);
    virtual bool SetFogNearDist(void* v);
    virtual bool GetFogFarDist(void* v);
    virtual bool SetFogFarDist(void* v);
    virtual bool GetFogColor(void* v);
    virtual bool SetFogColor(void* v);
    // The class-wide settings: false for a null buffer.
    virtual bool GetStratovisZFarFactorForVisibleObjects(void* v);
    virtual bool SetStratovisZFarFactorForVisibleObjects(void* v);
    virtual bool GetStratovisDistanceToWakeUp(void* v);
    virtual bool SetStratovisDistanceToWakeUp(void* v);
    virtual bool GetStratovisTimeStepToCallPrepareFiles(void* v);
    virtual bool SetStratovisTimeStepToCallPrepareFiles(void* v);
    virtual bool GetStratovisMaxPriorityToPrepareFiles(void* v);
    virtual bool SetStratovisMaxPriorityToPrepareFiles(void* v);
    virtual bool GetStratovisPriorityToReleaseFiles(void* v);
    virtual bool SetStratovisPriorityToReleaseFiles(void* v);
    virtual bool GetStratovisOffsetFileManagerPriority(void* v);
    virtual bool SetStratovisOffsetFileManagerPriority(void* v);
    virtual bool GetStratovisScaleFileManagerPriority(void* v);
    virtual bool SetStratovisScaleFileManagerPriority(void* v);
    virtual bool GetStratovisMaximumFrameTime(void* v);
    virtual bool SetStratovisMaximumFrameTime(void* v);
    virtual bool GetStratovisUsedFramesForPrecacheAverage(void* v);
    virtual bool SetStratovisUsedFramesForPrecacheAverage(void* v);
    virtual bool GetStratovisDistanceToTimeFactor(void* v);
    virtual bool SetStratovisDistanceToTimeFactor(void* v);
    virtual bool GetPrefix(void* v);
    virtual bool SetPrefix(void* v);
    // Rebuilds the registry from the child tree in editing mode.
    virtual bool SetObjectArrayInitialized(void* v);
    virtual bool GetObjectArrayInitialized(void* v);
    virtual CollSys::CCollScn* GetCollScn() const { return nullptr; }
    virtual void RenderBommelShadow(CRECamera& camera, _Point3<float> centre, float radius, unsigned int shadowTexture);
    virtual unsigned int GetObjectColor(ISCO_BoundingBox* object);
    virtual const char* GetLevelPath() const { return ""; }
    virtual CObjectData* CreateObjectData(const Handle& object);
    virtual void DeleteObjectData(CObjectData* record);

    // IQueueForAfterLoad
    void QueueForAfterLoad(Handle object) override;

    // ISCO_LevelGfx
    const char* GetSCOPrefix() const override { return m_szPrefix; }
    void Render(CRECamera& camera) override;
    void RenderBeforeIndoor(CRECamera&, const _CCoordSystem<float>&) override {}
    void RenderAfterIndoor(CRECamera& camera, const _CCoordSystem<float>& pos) override;
    void RenderBeforeLevel(CRECamera&) override {}
    void RenderAfterLevel(CRECamera& camera) override;
    bool AddSCO(Handle object) override;
    bool RemSCO(Handle object) override;
    bool UnloadSCO(Handle object) override;
    Handle GetObjectOnLine(int index) override;
    float GetDistanceOfObjectOnLine(int index) override;
    int GetNumObjectsOnLine(CRECamera& camera, const _Point2<float>& screenPoint, float reach,
                            bool stopAtLevel) override;
    void GetObjectsInRange(const _Point3<float>& centre, float radius, DWORD kindMask, int* count,
                           ISCO_PassiveContact** out) const override;
    void GetObjectsInSight(const _CCoordSystem<float>& eye, float tanH, float tanV, float width, float range,
                           DWORD kindMask, bool testVisibility, int* count, ISCO_PassiveContact** out) const override;
    bool IsObjectInConeAndVisible(const _CCoordSystem<float>& eye, float tanH, float tanV, float width, float range,
                                  bool testVisibility, tagSCO object) const override;
    bool IsObjectVisible(const _Point3<float>& from, tagSCO object) const override;
    bool TestMovingSphereCollision(const _Point3<float>& start, const _Point3<float>& end, float radius, bool backFaces,
                                   bool withObjects, float* time, tagSCO* object) const override;
    bool TestSphereCollision(const _Point3<float>& centre, float radius, bool withObjects, unsigned int* objectCount,
                             tagSCO* objects, unsigned int* elementCount, unsigned int* elements) const override;
    bool TestEdgeCollision(const _Point3<float>& start, const _Point3<float>& end, bool backFaces, bool withObjects,
                           float* time, tagSCO* object) const override;
    Handle GetPfadnet() const override { return m_hWayGraph; }
    bool IsLevelInitialized() const override { return m_bInitialized; }
    void PrecacheAllData(float frameTime) override { PrecacheAllDataStatic(frameTime); }
    eSOUNDENVIRONMENT GetSoundEnvironment() override { return static_cast<eSOUNDENVIRONMENT>(0); }
    void GetInterfacesInRange(const tagVector& centre, float range, Interfaces interfaceId, int* count,
                              tagSCO* out) const override;
    int GetCollTriangleMaterial(int, int) const override { return -1; }
    int GetMaterialIndex(const char* name) const override { return sm_MaterialList.Find(name); }
    void UnloadLevelData() override;

    // The static accessors of the attribute rows.
    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

    // Class-wide settings, stored by the factory.
    static float m_fZFarFactorForVisibleObjects;
    static float m_fDistanceToWakeUp;
    static int m_iTimeStepToCallPrepareFiles;
    static float m_fMaxPriorityToPrepareFiles;
    static float m_fPriorityToReleaseFiles;
    static float m_fOffsetFileManagerPriority;
    static float m_fScaleFileManagerPriority;
    static float m_fMaximumFrameTime;
    static float m_fUsedFramesForPrecacheAverage;
    static float m_fDistanceToTimeFactor;

    static CMaterialList sm_MaterialList;
    static const char* const sm_strMaterialList;
    static std::vector<CObjectData*> sm_contPrecacheObjects;
    static float sm_fAverageLoadTime;
    static float sm_fAverageNoLoadFrameTime;
    static DWORD sm_iLastTimePrepareFilesCalled;
    static int sm_iNumFramesWithMaxLoad;

    // Loads the queued data within the frame's budget.
    static void PrecacheAllDataStatic(float frameTime);
    // Back to the settings and state of a fresh process (tests run several worlds in one).
    static void ResetClassState();
    // The resolver of collision ids: the physical objects' table, unless a test installs its own;
    // null goes back to the physical objects.
    static void SetCollIDResolver(ICollIDResolver* resolver)
    {
        sm_pCollIDResolver = resolver ? resolver : PhysicalObjectResolver();
    }
    static ICollIDResolver* PhysicalObjectResolver();
    static ICollIDResolver* GetCollIDResolver() { return sm_pCollIDResolver; }

    // Read access for derived levels and tests.
    const Registry& GetRegistry() const { return m_Registry; }
    bool GetFogEnabledValue() const { return m_bFogEnabled; }

protected:
    bool InitPrefix(const char* fileName);
    void LoadLevelData();
    // Takes the registered objects' collision objects out of the level's collision scene, as
    // unloading does; a level that removes its scene before that calls it first, so that the
    // collision system does not destroy objects that their owners keep.
    void RemoveRegisteredFromCollScn();
    // Reads the material list (again: names already known keep their numbers), for levels that
    // look materials up while they load, before the level base's AfterLoad reads it.
    static void LoadMaterialList();
    void SetFogRenderState(CRECamera& camera);
    void PrecacheData();
    bool AddObjectData(CObjectData* record);
    CObjectData* GetFirstObject(ObjectIterator* it);
    CObjectData* GetNextObject(ObjectIterator* it);
    // Derived levels may draw through the record's loader.
    static void ForceObjectLoad(CObjectData* record) { record->ForceObjectLoad(); }
    const char* LevelName();
    const char* LevelName() const { return const_cast<Stratovis*>(this)->LevelName(); }

    bool m_bFogEnabled = false;
    float m_fFogNearDist = 0.5f;
    float m_fFogFarDist = 1.0f;
    DWORD m_dwFogColor = 0;
    char m_szPrefix[4] = {0, 0, 0, 0};
    Registry m_Registry;
    std::vector<std::pair<float, Handle>> m_PickResults;
    std::vector<ISCO_DoAfterLoad*> m_AfterLoadQueue;
    std::vector<Handle> m_PendingAdds;
    bool m_bInitialized = false;
    bool m_bAfterLoadRun = false;
    Handle m_hWayGraph;
    ISCO_WayGraph* m_pWayGraph = nullptr;

private:
    int SaveStored(IClassStorage* storage);
    int LoadStored(IClassStorage* storage);
    void RenderLevelObjects(CRECamera& camera);
    void ReinitObjectsInLevel(ISCO_SCOContainer* container, const Handle& containerHandle, const char* containerName);
    CObjectData* Find(const Handle& object) const;
    // The registered record of a collision contact's object; null when it does not resolve.
    CObjectData* ResolveContact(int collisionId) const;
    bool IsVisibleFrom(const _Point3<float>& from, ISCO_PassiveContact* contact) const;
    bool ConeTest(const _CCoordSystem<float>& eye, float tanH, float tanV, float k, float range, bool testVisibility,
                  ISCO_BoundingBox* box, ISCO_PassiveContact* contact) const;
    bool DecideFirstContact(const CCollisionCallback& callback, float* time, tagSCO* object) const;

    static std::map<DWORD, std::string> sm_PrefixPool;
    static std::vector<std::pair<CObjectData*, float>> sm_TransparentList;
    static ICollIDResolver* sm_pCollIDResolver;
};

class LUDEX_EXPORT StratovisFactory : public RtsObjectFactory
{
public:
    static constexpr int Version = 2;

    StratovisFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {C7FAC9C1-4385-11D4-A1E9-008048DB379B}
constexpr _GUID CLSID_Stratovis = {0xC7FAC9C1, 0x4385, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
