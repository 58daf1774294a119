// SCOIGfxRenderAnim: draws one animated piece of an indoor level's geometry, the polygons of one
// animation record of the scene, moved as a whole by the pose its control interface supplies. It
// is the exported base of the controlled animation of the animation plug-in; the level registers
// that object as a level object, whose scheduler loads and unloads the piece's textures.
#pragma once

#include "IndoorScene.h"

#include <ISCO_DrawSelf3D.h>
#include <ISCO_PrecacheData.h>
#include <ISCO_PrepareFiles.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>

#include <cstdint>
#include <vector>

class ISCO_IGfxCtrlAnim;

class LUDEX_EXPORT SCOIGfxRenderAnim : public RtsObject,
                                       public ISCO_DrawSelf3D,
                                       public ISCO_PrecacheData,
                                       public ISCO_PrepareFiles
{
public:
    static constexpr int Version = 1;

    // A run of consecutive opaque polygons of the slice drawn by one pass.
    struct tagBatch
    {
        std::uint32_t first, count, shader;
    };
    // A polygon of a transparent pass: its position in the slice and its centroid.
    struct tagTransparentEntry
    {
        std::uint32_t position;
        float x, y, z;
        std::uint32_t shader;
    };

    SCOIGfxRenderAnim(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    SCOIGfxRenderAnim(const SCOIGfxRenderAnim& other);
    SCOIGfxRenderAnim& operator=(const SCOIGfxRenderAnim& other);
    ~SCOIGfxRenderAnim() override;

    // RtsObject
    int Serialize(IClassStorage* storage) override;

    // ISCO_Unknown
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // ISCO_DrawSelf3D
    // A fixed unit box; the sphere is what the level culls with.
    void GetBBox(_Point3<float>* min, _Point3<float>* max) override;
    // The piece's local sphere carried by the current pose; the unit sphere without a control.
    void GetBSphere(_Point3<float>* centre, float* radius) override;
    void PotentiallyVisible() override {}
    void Render(const CRECamera& camera) override;
    // Back faces first, then front faces; the entries are not sorted among themselves.
    void RenderTransparent(const CRECamera& camera) override;
    bool IsTransparent() override { return !m_Transparent.empty(); }

    // ISCO_PrecacheData: 10 ms a texture not yet loaded.
    float NeededTime() override;
    void LoadData(float fraction) override;
    void UnloadData() override;

    // ISCO_PrepareFiles
    void PrepareFiles(int priority) override;
    void ReleaseFiles() override;

    // Binds the object to animation record `animation` of the scene; a null scene or an index
    // outside the scene's records leaves it unbound.
    void SetIndoorScene(CIndoorScene* scene, std::uint32_t animation);
    // The interface whose next-used pose places the geometry; not counted (it is the object's own).
    void SetCtrlAnim(ISCO_IGfxCtrlAnim* ctrlAnim) { m_pCtrlAnim = ctrlAnim; }

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

    // Read access for the level and tests.
    const CIndoorScene* BoundScene() const { return Bound() ? m_pScene : nullptr; }
    std::uint32_t AnimationIndex() const { return m_uiAnimation; }
    const std::vector<std::uint32_t>& Textures() const { return m_Textures; }
    const std::vector<tagBatch>& Batches() const { return m_Batches; }
    const std::vector<tagTransparentEntry>& TransparentEntries() const { return m_Transparent; }
    std::uint32_t LoadedTextures() const { return m_uiLoadedTextures; }
    const _Point3<float>& LocalCentre() const { return m_Centre; }
    float Radius() const { return m_fRadius; }

protected:
    // Bound to a scene that still holds the data the object was bound to: the level may have
    // unloaded or reloaded its file since.
    bool Bound() const;
    // The camera with the control pose appended, loaded into the device with the given cull mode.
    CRECamera SetUpView(const CRECamera& camera, bool frontFaces) const;
    void Clear();

    CIndoorScene* m_pScene = nullptr;
    std::uint32_t m_uiAnimation = 0;
    const std::uint32_t* m_pPolygons = nullptr;
    std::vector<std::uint8_t> m_Visible;
    std::vector<std::uint32_t> m_Textures;
    std::vector<tagBatch> m_Batches;
    std::vector<tagTransparentEntry> m_Transparent;
    ISCO_IGfxCtrlAnim* m_pCtrlAnim = nullptr;
    _Point3<float> m_Centre{0, 0, 0};
    float m_fRadius = 0;
    std::uint32_t m_uiLoadedTextures = 0;

private:
    const std::uint8_t* m_pBoundImage = nullptr;
};

class LUDEX_EXPORT SCOIGfxRenderAnimFactory : public RtsObjectFactory
{
public:
    SCOIGfxRenderAnimFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {51100821-45FB-11D4-A1E9-008048DB379B}
constexpr _GUID CLSID_SCOIGfxRenderAnim = {
    0x51100821, 0x45FB, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
