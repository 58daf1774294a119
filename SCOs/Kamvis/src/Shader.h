// The shader passes that draw an indoor level's polygons through the render device.
#pragma once

#include <plat/Export.h>

#include <cstdint>

class CIndoorScene;

class LUDEX_EXPORT CShader
{
public:
    CShader(const char* name, CIndoorScene* scene);
    virtual ~CShader() = default;
    CShader(const CShader&) = delete;
    CShader& operator=(const CShader&) = delete;

    // Draws polygons[0..count-1] (scene polygon indices), skipping entries whose visible flag is 0.
    virtual void Render(const std::uint32_t* polygons, const std::uint8_t* visible, std::uint32_t count, bool useMesh);
    virtual bool IsTransparent() const { return blend; }
    virtual bool HasFlagN() const { return false; }

    void SetBlendMode(std::uint32_t mode);
    void SetAlphaTestMode(std::uint32_t mode);
    const char* GetName() const { return name; }

    char name[256];
    CIndoorScene* scene;
    bool alphaTest = false;
    bool blend = false;
    std::uint32_t alphaRef = 0;
    std::uint32_t alphaFunc = 7;
    std::uint32_t srcBlend = 1;
    std::uint32_t dstBlend = 0;

protected:
    // -1 for none.
    int BaseHandle(std::uint32_t polygon) const;
    int LightmapHandle(std::uint32_t polygon) const;
    bool Skipped(const std::uint32_t* polygons, const std::uint8_t* visible, std::uint32_t i) const;
    // The polygon's own vertices (fan) or its mesh (triangle list), in format fvf.
    void DrawPolygon(std::uint32_t polygon, bool useMesh) const;
};

class LUDEX_EXPORT CDynamicLightmapShader : public CShader
{
public:
    using CShader::CShader;
    void Render(const std::uint32_t* polygons, const std::uint8_t* visible, std::uint32_t count, bool useMesh) override;
};

class LUDEX_EXPORT CTexAnimShader : public CShader
{
public:
    static constexpr std::uint32_t PassBufferSize = 1000;

    CTexAnimShader(const char* name, CIndoorScene* scene);
    void Render(const std::uint32_t* polygons, const std::uint8_t* visible, std::uint32_t count, bool useMesh) override;
    bool IsTransparent() const override { return transparent; }
    bool HasFlagN() const override { return flagN; }

    void SetSecondaryBlendMode(std::uint32_t mode);
    void SetBackfaceCulling(bool on) { culling = on; }

    std::uint32_t color = 0xFFFFFFFFu;
    std::uint32_t secondaryColor = 0xFFFFFFFFu;
    float texMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float secondaryTexMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::int32_t texture = -1;
    std::int32_t secondaryTexture = -1;
    bool secondaryEnabled = false;
    std::uint32_t secondarySrcBlend = 1;
    std::uint32_t secondaryDstBlend = 0;
    bool transparent = false;
    bool flagN = false;
    bool culling = true;

private:
    // Fills the pass buffer for one layer; false when the polygon does not fit it.
    bool Fill(std::uint32_t polygon, bool useMesh, bool secondary, bool lightmapOnly, std::uint32_t* count) const;
    void DrawBuffer(std::uint32_t polygon, bool useMesh, std::uint32_t count) const;
};
