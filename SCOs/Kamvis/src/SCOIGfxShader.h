// SCOIGfxShader: the game object of one named shader of an indoor level. It carries the shader's
// editable settings, pushes them into its pass when the level binds it, and animates the pass's
// colours and texture matrices from its waveforms while it is active.
#pragma once

#include "IndoorScene.h"
#include "Waveform.h"

#include <DynString.h>
#include <ISCO_AssetInfo.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>

#include <vector>

class CTexAnimShader;

#pragma pack(push, 1)
// Packed so that the four-byte clamp and the three one-byte flags take 4 + 3 = 7 bytes; with
// default alignment the struct would be padded to 8. The asserted size has to change along with
// any field added here.
struct tagTexAttributes
{
    std::uint32_t clamp; // 0 wrap, 1 clamp u, 2 clamp v, 3 both
    bool oneBitAlpha;
    bool filter;
    bool mipmaps;
};
#pragma pack(pop)
static_assert(sizeof(tagTexAttributes) == 7);

class LUDEX_EXPORT SCOIGfxShader : public RtsObject, public ISCO_AssetInfo
{
public:
    static constexpr int Version = 5;
    static constexpr std::uint32_t MaxModifiers = 100;

    SCOIGfxShader(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    // A copy would hold the same m_pScene and m_pPass, leaving two objects driving one pass, so
    // copying and assignment are both ruled out.
    SCOIGfxShader(const SCOIGfxShader&) = delete;
    SCOIGfxShader& operator=(const SCOIGfxShader&) = delete;
    ~SCOIGfxShader() override;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    DWORD Run(DWORD now) override;
    void Activate(Handle activator, DWORD time) override;
    void AfterLoad() override;
    void OnBeforeDelete() override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // ISCO_AssetInfo
    bool GetAssetInfo(AssetInfoCallback callback) override;

    // Binds the shader to pass shaderIndex of the scene; null unbinds.
    void SetIndoorScene(CIndoorScene* scene, std::uint32_t shaderIndex);
    void CreateShaderTexture(const char* name, CTextureInfoExt* info);
    void DestroyShaderTexture(CTextureInfoExt* info);
    bool ApplyAllModifiers();
    bool ApplyColorModifiers();
    bool ApplySecondaryAlphaModifier();
    bool ApplyTexCoordModifiers();
    bool ApplySecondaryTexCoordModifiers();

    // Attribute accessors: the caller's buffer in or out; false for a null buffer.
    bool GetBackfaceCulling(void* v);
    // The void pointer carries neither a type nor a size, so a caller has to know the format of
    // each attribute before passing a buffer for it.
    bool SetBackfaceCulling(void* v);
    bool GetBlendMode(void* v);
    bool SetBlendMode(void* v);
    bool GetAlphaTestMode(void* v);
    bool SetAlphaTestMode(void* v);
    bool GetColor(void* v);
    bool SetColor(void* v);
    bool GetColorModifier(void* v);
    bool SetColorModifier(void* v);
    bool GetAlphaModifier(void* v);
    bool SetAlphaModifier(void* v);
    bool GetTexture(void* v);
    bool SetTexture(void* v);
    bool GetPrimaryTextureAttributes(void* v);
    bool SetPrimaryTextureAttributes(void* v);
    bool GetTexCoordModifiersSize(void* v);
    bool SetTexCoordModifiersSize(void* v);
    bool GetTexCoordModifiers(void* v);
    bool SetTexCoordModifiers(void* v);
    bool GetTextureOperation(void* v);
    bool SetTextureOperation(void* v);
    bool GetSecondaryTexture(void* v);
    bool SetSecondaryTexture(void* v);
    bool GetSecondaryTextureAttributes(void* v);
    bool SetSecondaryTextureAttributes(void* v);
    bool GetSecondaryAlpha(void* v);
    bool SetSecondaryAlpha(void* v);
    bool GetSecondaryAlphaModifier(void* v);
    bool SetSecondaryAlphaModifier(void* v);
    bool GetSecondaryTexCoordModifiersSize(void* v);
    bool SetSecondaryTexCoordModifiersSize(void* v);
    bool GetSecondaryTexCoordModifiers(void* v);
    bool SetSecondaryTexCoordModifiers(void* v);

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

    // Starts as null, so test it before use. CTexAnimShader::Render reads the pass's colours,
    // matrices and texture handles as it draws, so a value written through this pointer shows from
    // the next Render on.
    CTexAnimShader* Pass() const { return m_pPass; }
    const CTextureInfoExt& TextureInfo() const { return m_TextureInfo; }
    const CTextureInfoExt& SecondaryTextureInfo() const { return m_SecondaryTextureInfo; }
    float StartTime() const { return m_fStartTime; }

private:
    bool SetModifierCount(std::vector<tagTexCoordModifier>& list, std::uint32_t count, const char* arrayName);
    // List and matrix both come in as arguments, which lets one routine serve either layer; the
    // pass keeps a separate nine-float matrix for each, texMatrix and secondaryTexMatrix.
    bool ApplyModifierList(const std::vector<tagTexCoordModifier>& list, float* matrix, bool* running);
    void ReloadLayer(bool secondary);
    int SaveStored(IClassStorage* storage);
    int LoadStored(IClassStorage* storage);

    // Matches the default of CTexAnimShader::culling, so an unedited shader and a new pass agree.
    bool m_bBackfaceCulling = true;
    // CShader::SetBlendMode treats 0 and 1 alike as blending off; modes 2 to 5 have blend factors
    // of their own.
    std::uint32_t m_uiBlendMode = 0;
    // 0 leaves the pass's alpha test off, and 1 to 4 each choose a reference value and compare
    // function in CShader::SetAlphaTestMode.
    std::uint32_t m_uiAlphaTestMode = 0;
    // All four bytes are 255, the same start value as CTexAnimShader::color; modulating a texture
    // by it leaves the texture unchanged.
    std::uint32_t m_dwColor = 0xFFFFFFFFu;
    tagColorModifier m_ColorModifier{};
    Waveform m_AlphaModifier{};
    CDynString m_Texture;
    std::vector<tagTexCoordModifier> m_TexCoordModifiers;
    std::uint32_t m_uiTextureOperation = 0;
    // Full eight-bit alpha, 255 out of 255; unlike m_dwColor this is one channel and not a packed
    // colour.
    std::uint32_t m_dwSecondaryAlpha = 0xFF;
    Waveform m_SecondaryAlphaModifier{};
    CDynString m_SecondaryTexture;
    std::vector<tagTexCoordModifier> m_SecondaryTexCoordModifiers;
    CTextureInfoExt m_TextureInfo;
    CTextureInfoExt m_SecondaryTextureInfo;
    // Scene and pass both start as null and are set only once a level binds the shader, so code
    // that can run earlier has to allow for null.
    CIndoorScene* m_pScene = nullptr;
    CTexAnimShader* m_pPass = nullptr;
    float m_fTime = 0;
    float m_fStartTime = 0;
};

class LUDEX_EXPORT SCOIGfxShaderFactory : public RtsObjectFactory
{
public:
    SCOIGfxShaderFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {EC0654A1-45FC-11D4-A1E9-008048DB379B}
constexpr _GUID CLSID_SCOIGfxShader = {0xEC0654A1, 0x45FC, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
