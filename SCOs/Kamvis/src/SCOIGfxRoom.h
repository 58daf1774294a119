// SCOIGfxRoom: the game object of one section (room) of an indoor level. Each frame the level lets
// it claim the section's polygons that no other room has drawn yet and draw them, batched by
// shader pass; it loads and unloads the section's textures for the level's scheduler and carries
// the room's sound environment. Through "IndoorInOutdoor" a room is tied to the object that places
// the indoor level inside another level, whose hooks it calls before and after the indoor level
// draws; as an ISCO_LevelConnection itself it lets such an object draw the room's own level.
#pragma once

#include "ISCO_LevelConnection.h"
#include "IndoorRoom.h"
#include "IndoorScene.h"

#include <ISCO_LevelGfx.h>
#include <ISCO_PrecacheData.h>
#include <ISCO_PrepareFiles.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>

#include <vector>

class LUDEX_EXPORT SCOIGfxRoom : public RtsObject,
                                 public ISCO_PrecacheData,
                                 public ISCO_PrepareFiles,
                                 public ISCO_LevelConnection,
                                 public IIndoorRoom
{
public:
    static constexpr int Version = 1;
    // The scheduler's estimate for loading one texture, in milliseconds.
    static constexpr float TextureLoadTime = 10.0f;

    // A run of consecutive opaque polygons of the section drawn by one shader pass.
    struct tagBatch
    {
        std::uint32_t first, count, shader;
        bool operator==(const tagBatch&) const = default;
    };

    SCOIGfxRoom(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    SCOIGfxRoom(const SCOIGfxRoom&) = delete;
    SCOIGfxRoom& operator=(const SCOIGfxRoom&) = delete;
    ~SCOIGfxRoom() override;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    // A room has no position of its own.
    bool IsPosValid() override { return false; }
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // The connected object as a 16-byte reference, in or out; false for a null buffer.
    virtual bool GetIndoorInOutdoor(void* v);
    virtual bool SetIndoorInOutdoor(void* v);
    bool GeteSoundEnvironment(void* v);
    bool SeteSoundEnvironment(void* v);

    // ISCO_PrecacheData: the section's textures, loaded a share at a time.
    float NeededTime() override;
    void LoadData(float fraction) override;
    void UnloadData() override;
    // ISCO_PrepareFiles: the texture files opened ahead of loading, and closed again.
    void PrepareFiles(int priority) override;
    void ReleaseFiles() override;

    // ISCO_LevelConnection: the room's own level.
    void GetOwnLevelBoundingBox(_Point3<float>* min, _Point3<float>* max) override;
    void RenderOwnLevelBeforeIndoor(CRECamera& camera, const _CCoordSystem<float>& frame) override;
    void RenderOwnLevel(CRECamera& camera) override;
    void RenderOwnLevelAfterIndoor(CRECamera& camera, const _CCoordSystem<float>& frame) override;
    void ExchangeHandles(tagSCO connection) override;

    // Binds the room to section of the level's scene: its polygon slice, texture list and batches.
    // A null scene unbinds it (the level's data are going away).
    void SetIndoorScene(ISCO_LevelGfx* level, CIndoorScene* scene, std::uint32_t section) override;
    // Fill the visible flags for this frame, claiming every polygon that no room drew yet. The
    // first takes the slice in order; the second takes first the polygons of the section's groups
    // that the camera may see, then the rest.
    void UpdateVisibility(const CRECamera& camera) override;
    void UpdateVisibility_NoPortal(const CRECamera& camera) override;
    // Draws the opaque batches with the visible flags of this frame.
    void Render(const CRECamera& camera, bool useMesh) override;
    // The hooks of a connected object around the drawing of the indoor level.
    void RenderBeforeIndoor(const CRECamera& camera) override;
    void RenderAfterIndoor(const CRECamera& camera, const _CCoordSystem<float>& frame) override;

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

    eSOUNDENVIRONMENT SoundEnvironment() const { return m_SoundEnvironment; }
    const Handle& IndoorInOutdoor() const { return m_hIndoorInOutdoor; }
    CIndoorScene* Scene() const { return m_pScene; }
    std::uint32_t Section() const { return m_uiSection; }
    std::uint32_t PolygonCount() const { return std::uint32_t(m_Visible.size()); }
    const std::uint32_t* Polygons() const { return m_pPolygons; }
    const std::vector<std::uint8_t>& Visible() const { return m_Visible; }
    const std::vector<std::uint8_t>& Tested() const { return m_Tested; }
    const std::vector<std::uint32_t>& Textures() const { return m_Textures; }
    const std::vector<tagBatch>& Batches() const { return m_Batches; }
    std::uint32_t LoadedTextures() const { return m_uiLoadedTextures; }
    bool IsRenderingOwnLevel() const { return m_bRenderingOwnLevel; }

private:
    // Position k of the slice becomes visible when its polygon is not drawn yet, and is claimed.
    void Claim(std::uint32_t k);
    // The slice position of polygon, or -1; probes start at *hint, which is left after the last.
    std::int32_t FindInSlice(std::uint32_t polygon, std::uint32_t* hint) const;
    // The connected object's view of the indoor level: camera carried into the object's frame.
    CRECamera ConnectionView(const CRECamera& camera, RtsObject* object) const;
    void AddTexture(std::int32_t texture);
    int LoadStored(IClassStorage* storage);

    Handle m_hIndoorInOutdoor;
    eSOUNDENVIRONMENT m_SoundEnvironment = static_cast<eSOUNDENVIRONMENT>(0);
    ISCO_LevelGfx* m_pLevel = nullptr;
    CIndoorScene* m_pScene = nullptr;
    std::uint32_t m_uiSection = 0;
    const std::uint32_t* m_pPolygons = nullptr;
    std::vector<std::uint8_t> m_Visible;
    std::vector<std::uint8_t> m_Tested;
    std::vector<std::uint32_t> m_Textures;
    std::vector<tagBatch> m_Batches;
    std::uint32_t m_uiLoadedTextures = 0;
    bool m_bRenderingOwnLevel = false;
};

class LUDEX_EXPORT SCOIGfxRoomFactory : public RtsObjectFactory
{
public:
    SCOIGfxRoomFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {3046ABC1-45FC-11D4-A1E9-008048DB379B}
constexpr _GUID CLSID_SCOIGfxRoom = {0x3046ABC1, 0x45FC, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
