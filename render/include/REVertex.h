// Vertex formats as flexible-vertex-format bits, strided views of vertex arrays by component, the
// fixed vertex records of the drawing clients and the primitive type numbers.
#pragma once

#include "Point3.h"

#include <cstdint>
#include <cstring>

enum eREFVF : std::uint32_t
{
    REFVF_XYZRHW_CLIP = 0x001, // homogeneous clip-space x, y, z, w (software pipeline only)
    REFVF_XYZ = 0x002,
    REFVF_XYZRHW = 0x004, // screen-space x, y, z, rhw
    REFVF_POSITIONMASK = 0x007,
    REFVF_NORMAL = 0x010,
    REFVF_DIFFUSE = 0x040,
    REFVF_SPECULAR = 0x080,
    REFVF_TEXCOUNT_MASK = 0xF00,
    REFVF_TEXCOUNT_SHIFT = 8,
    REFVF_TEX1 = 0x100,
    REFVF_TEX2 = 0x200,
};

constexpr std::uint32_t REMaxTexSets = 8;

// Texture sets of a format; counts above 8 are read as 8.
inline std::uint32_t REFVFTexCount(std::uint32_t fvf)
{
    const std::uint32_t n = (fvf & REFVF_TEXCOUNT_MASK) >> REFVF_TEXCOUNT_SHIFT;
    return n > REMaxTexSets ? REMaxTexSets : n;
}

inline std::uint32_t REFVFPositionSize(std::uint32_t fvf)
{
    if (fvf & REFVF_XYZ)
        return 12;
    return (fvf & (REFVF_XYZRHW | REFVF_XYZRHW_CLIP)) ? 16 : 0;
}

inline std::uint32_t REVertexSize(std::uint32_t fvf)
{
    return REFVFPositionSize(fvf) + ((fvf & REFVF_NORMAL) ? 12 : 0) + ((fvf & REFVF_DIFFUSE) ? 4 : 0) +
           ((fvf & REFVF_SPECULAR) ? 4 : 0) + 8 * REFVFTexCount(fvf);
}

// The format in which one stream is copied or interpolated into another: the source's bits that
// the target also has, with the smaller texture set count.
inline std::uint32_t RECommonFormat(std::uint32_t from, std::uint32_t to)
{
    const std::uint32_t a = REFVFTexCount(from);
    const std::uint32_t b = REFVFTexCount(to);
    const std::uint32_t sets = a < b ? a : b;
    return (from & to & ~std::uint32_t(REFVF_TEXCOUNT_MASK)) | (sets << REFVF_TEXCOUNT_SHIFT);
}

// One component of a stream: where its first element lies and the bytes to the next.
struct tagREStreamComponent
{
    std::uint8_t* pData = nullptr;
    std::uint32_t uiStride = 0;

    template <typename T> T* At(std::uint32_t i) const
    {
        return reinterpret_cast<T*>(pData + std::size_t(i) * uiStride);
    }
};

struct CREVertexStream
{
    std::uint32_t uiFVF = 0;
    std::uint32_t uiCount = 0;
    tagREStreamComponent position;
    tagREStreamComponent normal;
    tagREStreamComponent diffuse;
    tagREStreamComponent specular;
    tagREStreamComponent texCoords[REMaxTexSets];

    // An interleaved view of count vertices of the format at base.
    void Set(std::uint32_t fvf, void* base, std::uint32_t count)
    {
        *this = CREVertexStream();
        uiFVF = fvf;
        uiCount = count;
        const std::uint32_t stride = REVertexSize(fvf);
        std::uint8_t* p = static_cast<std::uint8_t*>(base);
        auto take = [&](tagREStreamComponent& c, std::uint32_t size)
        {
            c.pData = p;
            c.uiStride = stride;
            p += size;
        };
        if (const std::uint32_t size = REFVFPositionSize(fvf))
            take(position, size);
        if (fvf & REFVF_NORMAL)
            take(normal, 12);
        if (fvf & REFVF_DIFFUSE)
            take(diffuse, 4);
        if (fvf & REFVF_SPECULAR)
            take(specular, 4);
        for (std::uint32_t i = 0; i < REFVFTexCount(fvf); ++i)
            take(texCoords[i], 8);
    }

    // Moves every component to the next vertex.
    void Next()
    {
        position.pData += position.uiStride;
        normal.pData += normal.uiStride;
        diffuse.pData += diffuse.uiStride;
        specular.pData += specular.uiStride;
        for (std::uint32_t i = 0; i < REFVFTexCount(uiFVF); ++i)
            texCoords[i].pData += texCoords[i].uiStride;
    }

    // A view of the same arrays starting at vertex first.
    CREVertexStream From(std::uint32_t first, std::uint32_t count) const
    {
        CREVertexStream s = *this;
        s.uiCount = count;
        auto move = [first](tagREStreamComponent& c)
        {
            if (c.pData)
                c.pData += std::size_t(first) * c.uiStride;
        };
        move(s.position);
        move(s.normal);
        move(s.diffuse);
        move(s.specular);
        for (auto& t : s.texCoords)
            move(t);
        return s;
    }
};

// Copies vertex i of one stream into vertex j of another, component by component as fvf says.
// A screen-space position is not copied.
inline void CopyStreamVertex(std::uint32_t fvf, const CREVertexStream& from, std::uint32_t i, CREVertexStream& to,
                             std::uint32_t j)
{
    if (fvf & REFVF_XYZ)
        std::memcpy(to.position.At<float>(j), from.position.At<float>(i), 12);
    else if (fvf & REFVF_XYZRHW_CLIP)
        std::memcpy(to.position.At<float>(j), from.position.At<float>(i), 16);
    if (fvf & REFVF_NORMAL)
        std::memcpy(to.normal.At<float>(j), from.normal.At<float>(i), 12);
    if (fvf & REFVF_DIFFUSE)
        std::memcpy(to.diffuse.At<std::uint32_t>(j), from.diffuse.At<std::uint32_t>(i), 4);
    if (fvf & REFVF_SPECULAR)
        std::memcpy(to.specular.At<std::uint32_t>(j), from.specular.At<std::uint32_t>(i), 4);
    for (std::uint32_t t = 0; t < REFVFTexCount(fvf); ++t)
        std::memcpy(to.texCoords[t].At<float>(j), from.texCoords[t].At<float>(i), 8);
}

// The current vertices of two streams.
inline void CopyStreamVertex(std::uint32_t fvf, const CREVertexStream& from, CREVertexStream& to)
{
    CopyStreamVertex(fvf, from, 0, to, 0);
}

// Four colour floats in 0..1 packed as A8R8G8B8, each channel times 255 truncated toward zero.
inline std::uint32_t REPackColor(float r, float g, float b, float a)
{
    auto channel = [](float c) { return std::uint32_t(std::int32_t(c * 255.0f)); };
    return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}
inline std::uint32_t REPackColor(const float* rgba)
{
    return REPackColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

struct CLVertex
{
    float x, y, z;
    std::uint32_t diffuse;
    std::uint32_t specular;
    float u, v;

    static constexpr std::uint32_t FVF = 0x1C2;
    CLVertex() = default;
    CLVertex(const _Point3<float>& p, const float* rgba, float tu, float tv)
        : x(p.x), y(p.y), z(p.z), diffuse(REPackColor(rgba)), specular(0), u(tu), v(tv)
    {
    }
};
static_assert(sizeof(CLVertex) == 28, "CLVertex is seven 32-bit words");

struct CLVertex2
{
    float x, y, z;
    std::uint32_t diffuse;
    std::uint32_t specular;
    float u0, v0;
    float u1, v1;

    static constexpr std::uint32_t FVF = 0x2C2;
    CLVertex2() = default;
    CLVertex2(const _Point3<float>& p, const float* rgba, float tu0, float tv0, float tu1, float tv1)
        : x(p.x), y(p.y), z(p.z), diffuse(REPackColor(rgba)), specular(0), u0(tu0), v0(tv0), u1(tu1), v1(tv1)
    {
    }
};
static_assert(sizeof(CLVertex2) == 36, "CLVertex2 is nine 32-bit words");

struct CTLVertex2
{
    float x, y, z, rhw;
    std::uint32_t diffuse;
    std::uint32_t specular;
    float u0, v0;
    float u1, v1;

    static constexpr std::uint32_t FVF = 0x2C4;
};
static_assert(sizeof(CTLVertex2) == 40, "CTLVertex2 is ten 32-bit words");

enum REPrimitiveType : std::uint32_t
{
    REPT_TRIANGLESTRIP = 0,
    REPT_TRIANGLEFAN = 1,
    REPT_TRIANGLELIST = 2,
    REPT_LINESTRIP = 3,
    REPT_LINELIST = 4,
    REPT_POINTLIST = 5,
    REPT_POLYGON = 6,
};
