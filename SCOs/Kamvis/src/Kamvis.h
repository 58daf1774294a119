// Kamvis: the indoor level. It loads one level file into its scene, turns the scene's records into
// child objects found again by name on every load (portals, animations, rooms, lights, shaders),
// registers its rooms and animations as level objects and hands its geometry to the collision
// system: the static polygons as one scene, every animated part as a brush. Each frame it draws
// what the camera sees through the portals between its sections.
#pragma once

#include "ISCO_IndoorGfx.h"
#include "IndoorScene.h"
#include "InlineList.h"

#include <RECamera.h>

#include <DynString.h>
#include <ISCO_AssetInfo.h>
#include <Stratovis.h>

#include <map>
#include <vector>

class ISCO_GfxPortal;
class ISCO_IGfxCtrlAnim;
class IIndoorRoom;

class LUDEX_EXPORT Kamvis : public Stratovis, public ISCO_IndoorGfx, public ISCO_AssetInfo
{
public:
    static constexpr int Version = 1;

    // Sections found for a set of points.
    using SectionList = TInlineList<std::uint32_t>;
    // One section reached by the visibility trace: the portal it was entered by (-1 for a start
    // section) and the view narrowed to the portals passed on the way.
    struct CVisSection
    {
        std::uint32_t section = 0;
        std::int32_t enteredPortal = -1;
        CRECamera camera;
    };
    // One outward portal in view, with the smallest camera-space depth of its points.
    struct CVisPortal
    {
        std::uint32_t portal = 0;
        float minDepth = 0;
        CRECamera camera;
    };
    using VisSectionList = TInlineList<CVisSection>;
    using VisPortalList = TInlineList<CVisPortal>;

    class LUDEX_EXPORT CIGfxObjectData : public Stratovis::CObjectData
    {
    public:
        enum : std::uint32_t
        {
            Ordinary = 0,
            Room = 1,
            Animation = 2
        };
        CIGfxObjectData(const Handle& object, std::uint32_t k, std::int32_t i) : CObjectData(object), kind(k), index(i)
        {
        }
        std::uint32_t kind;
        std::int32_t index;
        SectionList sections; // the sections that hold the object
        _Point3<float> lastCentre{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
        bool visible = false;
    };

    Kamvis(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    ~Kamvis() override;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    DWORD Run(DWORD now) override;
    void AfterLoad() override;
    void OnBeforeDelete() override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // Stratovis
    CollSys::CCollScn* GetCollScn() const override { return m_pCollScn; }
    const char* GetLevelPath() const override { return m_FileName.GetString(); }
    CObjectData* CreateObjectData(const Handle& object) override;
    void DeleteObjectData(CObjectData* record) override;

    virtual bool GetUseMesh(void* v);
    virtual bool SetUseMesh(void* v);
    virtual void LoadLevelData();
    bool GetFileName(void* v);
    bool SetFileName(void* v);

    // ISCO_LevelGfx
    void Render(CRECamera& camera) override;
    void RenderAfterLevel(CRECamera& camera) override;
    bool IsLevelInitialized() const override { return m_bLevelInitialized; }
    eSOUNDENVIRONMENT GetSoundEnvironment() override { return m_SoundEnvironment; }
    int GetCollTriangleMaterial(int sceneKey, int triangle) const override;
    void UnloadLevelData() override;

    // ISCO_IndoorGfx
    bool LoadLevel(const char* path) override;
    const char* GetLevelPath() override { return m_FileName.GetString(); }
    void ReleaseAnimation(const CAnimationInfo* animation) override;
    const CIndoorScene* GetIndoorScene() override { return &m_Scene; }
    void Render(CRECamera& camera, int portalIndex) override;
    void GetBoundingBox(_Point3<float>* min, _Point3<float>* max) override;

    // ISCO_AssetInfo
    bool GetAssetInfo(AssetInfoCallback callback) override;
    bool GetAssetInfoRec(const Handle& object, AssetInfoCallback callback);

    // Visibility: the sections the camera sees through the portals between them, the outward
    // portals in view; the section search of points; the objects placed into their sections and
    // ranked for loading by path distance; the opaque and the transparent object passes.
    bool TraceVisibility(const CRECamera& camera, std::uint32_t section, std::int32_t enteredPortal,
                         VisSectionList& sections, VisPortalList& portals, std::uint32_t depth = 0);
    // Re-traces of grown views nest no deeper than this.
    static constexpr std::uint32_t MaxTraceDepth = 256;
    bool GetSectionsFromSamples(const _Point3<float>* samples, std::uint32_t sampleCount,
                                const std::uint32_t* candidates, std::uint32_t count, SectionList& result,
                                std::uint32_t depth = 0) const;
    void AssignObjects();
    void UpdateObjectPriorities(std::uint32_t cameraSection);
    void RenderObjects(CRECamera& camera);
    void RenderTransparent(CRECamera& camera, bool useMesh);
    std::uint32_t ObjectCount() const { return m_uiObjectCount; }

    // The polygon list position of a collision triangle; -1 when it has none.
    int GetPolygonIndexFromCollTriangle(int sceneKey, int triangle) const;

    // Read access for tests and the level's children.
    CIndoorScene& Scene() { return m_Scene; }
    bool UseMeshValue() const { return m_bUseMesh; }
    const std::vector<ISCO_GfxPortal*>& Portals() const { return m_Portals; }
    const std::vector<RtsObject*>& Rooms() const { return m_Rooms; }
    const std::vector<RtsObject*>& Lights() const { return m_Lights; }
    const std::vector<RtsObject*>& Shaders() const { return m_Shaders; }
    const std::vector<RtsObject*>& AnimObjects() const { return m_AnimObjects; }
    const std::vector<ISCO_IGfxCtrlAnim*>& CtrlAnims() const { return m_CtrlAnims; }
    const std::vector<CollSys::CCollBrush*>& AnimBrushes() const { return m_AnimBrushes; }
    int CollScnHandle() const { return m_iCollScnHandle; }

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

protected:
    void UnloadLevelDataDuringSCOLifetime();
    void CreatePortals();
    void CreateAnimations();
    void CreateSections();
    void CreateLightsources();
    void CreateShaders();
    void AssignMaterials();
    void InitCollisionData();
    void ClearCollisionData();

private:
    // The room object of a section as the render passes drive it; null when it has none.
    IIndoorRoom* RoomOf(std::uint32_t section) const;
    // The room's "eSoundEnvironment" attribute; 0 without a room.
    eSOUNDENVIRONMENT RoomSoundEnvironment(std::uint32_t section) const;
    // The light an object takes from the lightmaps under it, with its shadow cast below it.
    std::uint32_t ObjectShadowColour(const CRECamera& camera, const _Point3<float>& centre, float radius,
                                     std::uint32_t shadowTexture);
    std::string Prefix() const;
    int SerializeStored(IClassStorage* storage, bool loading);
    // A group object under the level; its handle.
    Handle CreateGroup(const std::string& name);
    // The object of that class and name under parent, as RtsObject; null when none.
    RtsObject* CreateChild(const char* className, const std::string& name, const Handle& parent, Handle* created);
    void ReleaseAll(std::vector<RtsObject*>& objects);

    CDynString m_FileName;
    bool m_bUseMesh = true;
    bool m_bLevelInitialized = false;
    CIndoorScene m_Scene;
    ISCO_LevelGfx* m_pLevelGfx = nullptr;
    std::vector<ISCO_IGfxCtrlAnim*> m_CtrlAnims;
    CollSys::CCollScn* m_pCollScn = nullptr;
    int m_iCollScnHandle = -1;
    std::vector<CollSys::CCollBrush*> m_AnimBrushes;
    std::map<int, std::vector<std::uint32_t>> m_TriangleMap;
    // The triangle arrays outlive the scenes and brushes made over them: freed after removal.
    std::vector<CollSys::CTriangle> m_StaticTriangles;
    std::vector<std::vector<CollSys::CTriangle>> m_BrushTriangles;
    CLVertex2 m_PlaceholderVertices[3]{};
    std::vector<ISCO_GfxPortal*> m_Portals;
    std::vector<RtsObject*> m_Rooms;
    std::vector<RtsObject*> m_AnimObjects;
    std::vector<RtsObject*> m_Lights;
    std::vector<RtsObject*> m_Shaders;
    std::uint32_t m_uiObjectCount = 0;
    std::uint32_t m_uiLastAssignTime = 0xFFFFFFFFu;
    eSOUNDENVIRONMENT m_SoundEnvironment = static_cast<eSOUNDENVIRONMENT>(0);
};

class LUDEX_EXPORT KamvisFactory : public RtsObjectFactory
{
public:
    KamvisFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {4B8E2D61-45F5-11D4-A1E9-008048DB379B}
constexpr _GUID CLSID_Kamvis = {0x4B8E2D61, 0x45F5, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};

// Kept for the tool chain; collision data are built at load time.
LUDEX_EXPORT_C long ExportCollData(const char* source, char* target);
