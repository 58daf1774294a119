// Values and records of the graphics layer. The numbers are those of the Direct3D 7 states the
// device library speaks, so that its tables pass straight through; the layer maps them onto
// fixed-function OpenGL.
#pragma once

#include "plat/WinTypes.h"

#include <cstdint>

namespace plat::gfx
{
// Results. 0 is success; the failures keep the values of the DirectDraw codes of the same
// meaning, so that the device's error names stay right.
enum : HRESULT
{
    GFX_OK = 0,
    GFXERR_GENERIC = HRESULT(0x80004005),
    GFXERR_UNSUPPORTED = HRESULT(0x80004001),
    GFXERR_OUTOFMEMORY = HRESULT(0x8007000E),
    GFXERR_INVALIDPARAMS = HRESULT(0x80070057),
    GFXERR_INVALIDOBJECT = HRESULT(0x88760082),
    GFXERR_INVALIDPIXELFORMAT = HRESULT(0x88760091),
    GFXERR_INVALIDRECT = HRESULT(0x88760096),
    GFXERR_NOTFOUND = HRESULT(0x887600FF),
    GFXERR_OUTOFVIDEOMEMORY = HRESULT(0x8876017C),
    GFXERR_SURFACELOST = HRESULT(0x887601C2),
    GFXERR_NOTLOCKED = HRESULT(0x88760248),
    GFXERR_NOHWND = HRESULT(0x88760239),
    GFXERR_SURFACEBUSY = HRESULT(0x887601AE),
};

// Render depth bits of Caps::renderBitDepths.
enum : DWORD
{
    GFX_DEPTH16 = 0x400,
    GFX_DEPTH24 = 0x200,
    GFX_DEPTH32 = 0x100,
};

// An RGB pixel layout: bit count and channel masks, as DirectDraw describes a surface.
struct PixelFormat
{
    DWORD bitCount = 0;
    DWORD rMask = 0, gMask = 0, bMask = 0, aMask = 0;
    DWORD zBits = 0; // depth formats only

    bool operator==(const PixelFormat& o) const = default;
};

struct Caps
{
    DWORD maxTextureWidth = 0;
    DWORD maxTextureHeight = 0;
    bool squareOnly = false;
    DWORD maxSimultaneousTextures = 0;
    DWORD textureOpCaps = 0; // bit (1 << op) for each TextureOp the layer draws in one pass
    DWORD renderBitDepths = 0;
    float maxAnisotropy = 1;
};

enum class RenderState : std::uint32_t
{
    Antialias,
    TexturePerspective,
    ZEnable,
    FillMode,
    ShadeMode,
    LinePattern,
    ZWriteEnable,
    AlphaTestEnable,
    LastPixel,
    SrcBlend,
    DestBlend,
    CullMode,
    ZFunc,
    AlphaRef,
    AlphaFunc,
    DitherEnable,
    AlphaBlendEnable,
    FogEnable,
    SpecularEnable,
    StippledAlpha,
    FogColor,
    FogTableMode,
    FogStart,   // float bits
    FogEnd,     // float bits
    FogDensity, // float bits
    FogVertexMode,
    Lighting,
    Clipping,
    NormalizeNormals,
    Ambient,
};

enum Cull : DWORD
{
    CULL_NONE = 1,
    CULL_CW = 2,
    CULL_CCW = 3
};
enum Shade : DWORD
{
    SHADE_FLAT = 1,
    SHADE_GOURAUD = 2
};
enum Fill : DWORD
{
    FILL_POINT = 1,
    FILL_WIREFRAME = 2,
    FILL_SOLID = 3
};
enum Cmp : DWORD
{
    CMP_NEVER = 1,
    CMP_LESS,
    CMP_EQUAL,
    CMP_LESSEQUAL,
    CMP_GREATER,
    CMP_NOTEQUAL,
    CMP_GREATEREQUAL,
    CMP_ALWAYS
};
enum Blend : DWORD
{
    BLEND_ZERO = 1,
    BLEND_ONE,
    BLEND_SRCCOLOR,
    BLEND_INVSRCCOLOR,
    BLEND_SRCALPHA,
    BLEND_INVSRCALPHA,
    BLEND_DESTALPHA,
    BLEND_INVDESTALPHA,
    BLEND_DESTCOLOR,
    BLEND_INVDESTCOLOR,
    BLEND_SRCALPHASAT,
};
enum Fog : DWORD
{
    FOG_NONE = 0,
    FOG_LINEAR = 3
};

enum class StageState : std::uint32_t
{
    ColorOp,
    ColorArg1,
    ColorArg2,
    AlphaOp,
    AlphaArg1,
    AlphaArg2,
    TexCoordIndex,
    AddressU,
    AddressV,
    MagFilter,
    MinFilter,
    MipFilter,
    MaxAnisotropy,
    Count
};

enum TextureOp : DWORD
{
    TOP_DISABLE = 1,
    TOP_SELECTARG1 = 2,
    TOP_MODULATE = 4,
    TOP_MODULATE2X = 5,
    TOP_ADD = 7,
    TOP_ADDSIGNED = 8,
    TOP_ADDSIGNED2X = 9,
    TOP_SUBTRACT = 10,
    TOP_ADDSMOOTH = 11,
    TOP_BLENDTEXTUREALPHA = 13,
};
enum TextureArg : DWORD
{
    TA_DIFFUSE = 0,
    TA_CURRENT = 1,
    TA_TEXTURE = 2
};
enum TextureAddress : DWORD
{
    TADDRESS_WRAP = 1,
    TADDRESS_CLAMP = 3
};
enum MagFilterMode : DWORD
{
    TFG_POINT = 1,
    TFG_LINEAR = 2,
    TFG_ANISOTROPIC = 5
};
enum MinFilterMode : DWORD
{
    TFN_POINT = 1,
    TFN_LINEAR = 2,
    TFN_ANISOTROPIC = 3
};
enum MipFilterMode : DWORD
{
    TFP_NONE = 1,
    TFP_POINT = 2,
    TFP_LINEAR = 3
};

enum Primitive : DWORD
{
    PT_POINTLIST = 1,
    PT_LINELIST = 2,
    PT_LINESTRIP = 3,
    PT_TRIANGLELIST = 4,
    PT_TRIANGLESTRIP = 5,
    PT_TRIANGLEFAN = 6,
};

// Vertex format bits: the components of a vertex in this order.
enum : DWORD
{
    FVF_XYZ = 0x002,
    FVF_XYZRHW = 0x004,
    FVF_NORMAL = 0x010,
    FVF_DIFFUSE = 0x040,
    FVF_SPECULAR = 0x080,
    FVF_TEXCOUNT_MASK = 0xF00,
    FVF_TEXCOUNT_SHIFT = 8,
};

enum class TransformKind : std::uint32_t
{
    World,
    View,
    Projection
};

struct Viewport
{
    DWORD x = 0, y = 0, width = 0, height = 0;
    float minZ = 0, maxZ = 1;
};

enum LightType : DWORD
{
    LIGHT_POINT = 1,
    LIGHT_SPOT = 2,
    LIGHT_DIRECTIONAL = 3
};

struct Light
{
    LightType type = LIGHT_POINT;
    float diffuse[4] = {1, 1, 1, 1};
    float specular[4] = {0, 0, 0, 1};
    float ambient[4] = {0, 0, 0, 1};
    float position[3] = {0, 0, 0};
    float direction[3] = {0, 0, 1};
    float range = 0;
    float falloff = 0;
    float attenuation0 = 1, attenuation1 = 0, attenuation2 = 0;
    float theta = 0, phi = 0;
};

struct Material
{
    float diffuse[4] = {1, 1, 1, 1};
    float ambient[4] = {0, 0, 0, 1};
    float specular[4] = {0, 0, 0, 1};
    float emissive[4] = {0, 0, 0, 1};
    float power = 0;
};

// Rectangle of a blit: left, top, right, bottom, y from the top.
struct Rect
{
    LONG left = 0, top = 0, right = 0, bottom = 0;
    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
};
} // namespace plat::gfx
