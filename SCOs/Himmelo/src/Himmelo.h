// Himmelo: the sky level. A level that draws, centred on the eye, a universe cube far away, a
// cloud dome above the eye, a bright bowl below it and a horizon band of 32 tiles, and then its
// own registered objects like any level. The four texture layers of dome and bowl scroll with the
// game time. The meshes live inside the object and are built once from the attributes.
#pragma once

#include "Stratovis.h"

#include <ISCO_AssetInfo.h>
#include <REVertex.h>

#include <plat/Export.h>

#include <array>

struct CREPixelFormat;

class LUDEX_EXPORT Himmelo : public Stratovis, public ISCO_AssetInfo
{
public:
    static constexpr int Version = 1;
    static constexpr int NameSize = 256; // names hold at most 255 characters
    static constexpr int DomeRings = 8, RingVertices = 32;
    static constexpr int DomeVertices = 1 + DomeRings * RingVertices; // 257
    static constexpr int DomeIndices = 1440;
    static constexpr int HorizonTiles = 32;
    static constexpr int UniverseFaces = 6;
    static constexpr float DomeRadius = 1000.0f, BandRadius = 500.0f, CubeSize = 1500.0f;
    static constexpr float FarDistance = 3000.0f, FogDistance = 1000.0f;

    // The four scrolling layers, in the order of their handles, flags and offsets.
    enum eLayer
    {
        Cloud0,
        Cloud1,
        Hell0,
        Hell1,
        LayerCount
    };

    struct tagUV
    {
        float u, v;
    };

    // A dome or the bowl: the drawn vertices and the unscrolled texture pairs of both layers.
    struct CDome
    {
        std::array<CLVertex2, DomeVertices> vertices{};
        std::array<WORD, DomeIndices> indices{};
        std::array<tagUV, DomeVertices> base0{}, base1{};
        bool valid = false; // false while its height gives no dome
    };

    Himmelo(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    ~Himmelo() override;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    DWORD Run(DWORD time) override;
    void AfterLoad() override;
    void OnBeforeDelete() override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // The vector accessor pairs: three floats copied out or in; true.
    virtual bool GetCloudSpeed0(void* v);
    virtual bool SetCloudSpeed0(void* v);
    virtual bool GetCloudSpeed1(void* v);
    virtual bool SetCloudSpeed1(void* v);
    virtual bool GetHellSpeed0(void* v);
    virtual bool SetHellSpeed0(void* v);
    virtual bool GetHellSpeed1(void* v);
    virtual bool SetHellSpeed1(void* v);

    // ISCO_LevelGfx
    void Render(CRECamera& camera) override;
    void RenderBeforeIndoor(CRECamera& camera, const _CCoordSystem<float>&) override { Render(camera); }
    void RenderAfterIndoor(CRECamera& camera, const _CCoordSystem<float>&) override { RenderAfterLevel(camera); }
    void RenderBeforeLevel(CRECamera& camera) override { Render(camera); }
    void RenderAfterLevel(CRECamera& camera) override { Stratovis::RenderAfterLevel(camera); }
    bool IsLevelInitialized() const override { return m_bSkyInitialized && m_bInitialized; }

    // ISCO_AssetInfo
    bool GetAssetInfo(AssetInfoCallback callback) override;

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

    // Geometry, built from the attributes in force.
    void CreateCloudDome();
    void CreateHellBowl();
    void CreateHorizonBand();
    void CreateUniverseCube();
    // Texture sets: each releases its old textures and, for a non-empty name, loads the new ones.
    void CreateLayerTexture(int layer);
    void CreateHorizonTextures();
    void CreateUniverseTextures();
    void ReleaseLayerTexture(int layer);
    void ReleaseHorizonTextures();
    void ReleaseUniverseTextures();
    void ReleaseAllTextures();
    // A texture from a BMP or TGA file of the game data; -1 on any failure, reported.
    int OpenTextureFile(const char* name, bool mipmaps, const CREPixelFormat& format);
    // The k-th universe name formed from UniverseTex; false when no sequence can be formed.
    bool UniverseName(int k, char* out) const;

    // Read access for the drawing checks.
    const CDome& GetCloudDome() const { return m_Cloud; }
    const CDome& GetHellBowl() const { return m_Hell; }
    const std::array<CLVertex, HorizonTiles * 4>& GetHorizonVertices() const { return m_Horizon; }
    const std::array<CLVertex, UniverseFaces * 4>& GetUniverseVertices() const { return m_Universe; }
    tagUV GetScroll(int layer) const { return m_Scroll[layer]; }
    int GetLayerTexture(int layer) const { return m_iLayerTexture[layer]; }
    bool HasLayer(int layer) const { return m_bLayer[layer]; }
    int GetHorizonTexture(int tile) const { return m_iHorizonTexture[tile]; }
    int GetUniverseTexture(int face) const { return m_iUniverseTexture[face]; }
    bool HasHorizon() const { return m_bHorizon; }
    bool HasUniverse() const { return m_bUniverse; }
    int GetTileSize() const { return m_iTileSize; }

    // The attribute fields, in the order of the table.
    char m_szCloudTex0[NameSize] = {};
    char m_szCloudTex1[NameSize] = {};
    _Point3<float> m_CloudSpeed0{3, 1, 0};
    _Point3<float> m_CloudSpeed1{6, 2, 0};
    float m_fCloudScale0 = 3.0f;
    float m_fCloudScale1 = 2.0f;
    float m_fCloudHeight = 120.0f;
    float m_fCloudOffset = -50.0f;
    char m_szHellTex0[NameSize] = {};
    char m_szHellTex1[NameSize] = {};
    _Point3<float> m_HellSpeed0{3, 1, 0};
    _Point3<float> m_HellSpeed1{6, 2, 0};
    float m_fHellScale0 = 3.0f;
    float m_fHellScale1 = 2.0f;
    float m_fHellHeight = 120.0f;
    float m_fHellOffset = 50.0f;
    char m_szHorizonTex[NameSize] = {};
    float m_fHorizonHeight = 100.0f;
    float m_fHorizonOffset = -20.0f;
    float m_fHorizonAngle = 0.0f;
    char m_szUniverseTex[NameSize] = {};

private:
    void BuildDome(CDome& dome, float height, float offset, float scale0, float scale1, float zSign,
                   const char* attribute);
    void DrawDome(CRECamera& camera, CDome& dome, int first);
    char* LayerName(int layer);
    int TransferName(IClassStorage* storage, char* name);

    CDome m_Cloud;
    CDome m_Hell;
    std::array<CLVertex, HorizonTiles * 4> m_Horizon{};
    std::array<CLVertex, UniverseFaces * 4> m_Universe{};
    int m_iLayerTexture[LayerCount] = {-1, -1, -1, -1};
    int m_iHorizonTexture[HorizonTiles];
    int m_iUniverseTexture[UniverseFaces] = {-1, -1, -1, -1, -1, -1};
    int m_iTileSize = 64;
    bool m_bLayer[LayerCount] = {false, false, false, false};
    bool m_bHorizon = false;
    bool m_bUniverse = false;
    tagUV m_Scroll[LayerCount] = {};
    bool m_bSkyInitialized = false;
    // Each sky keeps its own clock, so that two skies both scroll.
    DWORD m_dwLastRun = 0;
};

class LUDEX_EXPORT HimmeloFactory : public RtsObjectFactory
{
public:
    HimmeloFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {DA76C7C7-6702-11D4-A85B-009027A2843C}
constexpr _GUID CLSID_Himmelo = {0xDA76C7C7, 0x6702, 0x11D4, {0xA8, 0x5B, 0x00, 0x90, 0x27, 0xA2, 0x84, 0x3C}};
