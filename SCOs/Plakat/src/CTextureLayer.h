// One texture layer of a billboard: a coordinate pair per vertex, the scroll that moves them, the
// atlas whose cells it steps through, and its texture with the stage operation that applies it.
#pragma once

#include <DynString.h>
#include <ISerialize.h>

#include <plat/WinTypes.h>

#include <cstdint>
#include <vector>

class CTextureLayer final : public ISerialize
{
public:
    static constexpr int Version = 1;

    struct CUV
    {
        float u = 0;
        float v = 0;
    };

    CTextureLayer() = default;
    CTextureLayer(const CTextureLayer&) = default;
    CTextureLayer& operator=(const CTextureLayer&) = default;

    // Keeps the existing pairs and appends (0, 0); true when the count changed.
    bool Resize(DWORD count);
    DWORD GetCount() const { return DWORD(m_Coords.size()); }
    CUV* Coords() { return m_Coords.data(); }
    const CUV* Coords() const { return m_Coords.data(); }

    // One frame: the scroll by the game time since last, and the atlas cell at now.
    void Update(DWORD now, DWORD last);
    // Pair i with the scroll, mapped into the current atlas cell.
    CUV GetUV(DWORD i) const;
    bool AtlasOn() const { return m_iFramesX > 0 && m_iFramesY > 0; }

    int Serialize(IClassStorage* storage) override;

    CUV m_Scroll;
    CUV m_Speed;
    CDynString m_TextureName;
    int m_iTexture = -1;
    std::uint32_t m_dwStageOp = 3;
    DWORD m_dwStartTime = 0;
    std::int32_t m_iFramesX = 0;
    std::int32_t m_iFramesY = 0;
    std::int32_t m_iFramesPerSec = 15;
    std::int32_t m_iCurFrame = 0;
    std::int32_t m_iColumn = 0;
    std::int32_t m_iRow = 0;

private:
    std::vector<CUV> m_Coords;
};
