// SCOIGfxLight: the game object of one light of an indoor level. The level binds it to its slot of
// the scene's light colour table, which the dynamic lightmap pass reads to tint the lightmap
// layers of that light. While active it animates the colour with its modifier's waveforms and
// switches itself off once no waveform is running any more; in the editor it draws a marker ball.
#pragma once

#include "IndoorScene.h"
#include "Waveform.h"

#include <ISCO_SZDrawSelf.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>

class LUDEX_EXPORT SCOIGfxLight : public RtsObject, public ISCO_SZDrawSelf
{
public:
    static constexpr int Version = 3;

    SCOIGfxLight(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    SCOIGfxLight(const SCOIGfxLight&) = delete;
    SCOIGfxLight& operator=(const SCOIGfxLight&) = delete;
    ~SCOIGfxLight() override;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD time) override;
    DWORD Run(DWORD now) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // ISCO_SZDrawSelf: a ball of radius 8 at the light's position in the editor's colour.
    void Draw3D(ISZ_DrawSelfParameter* parameter) override;
    void Draw2D(ISZ_DrawSelfParameter* parameter) override;

    // Binds the light to entry index of the scene's light colour table and writes its colour
    // there; a null scene unbinds it.
    void SetIndoorScene(CIndoorScene* scene, std::uint32_t index);

    // Attribute accessors: the caller's buffer in or out; false for a null buffer.
    bool GetColor(void* v);
    bool SetColor(void* v);
    bool GetColorModifier(void* v);
    bool SetColorModifier(void* v);

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

    std::uint32_t Color() const { return m_dwColor; }
    const tagColorModifier& ColorModifier() const { return m_ColorModifier; }
    float StartTime() const { return m_fStartTime; }
    CIndoorScene* Scene() const { return m_pScene; }
    std::uint32_t Index() const { return m_uiIndex; }

private:
    // True while the light has a slot of a scene's table to write.
    bool Bound() const;
    void WriteColor(std::uint32_t colour);
    int LoadStored(IClassStorage* storage);
    int SaveStored(IClassStorage* storage);

    std::uint32_t m_dwColor = 0x00FFFFFFu;
    tagColorModifier m_ColorModifier{};
    float m_fStartTime = 0;
    CIndoorScene* m_pScene = nullptr;
    std::uint32_t m_uiIndex = 0;
};

class LUDEX_EXPORT SCOIGfxLightFactory : public RtsObjectFactory
{
public:
    SCOIGfxLightFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {E2122441-45F9-11D4-A1E9-008048DB379B}
constexpr _GUID CLSID_SCOIGfxLight = {0xE2122441, 0x45F9, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
