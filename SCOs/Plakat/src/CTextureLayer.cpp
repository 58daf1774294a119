/*
 * Animates one texture layer and delivers its finished coordinates. Update advances the scroll and
 * picks the atlas cell from the game time, and GetUV applies both to a stored pair, so Update has
 * to run before GetUV in a frame. Serialize stores the settings but not the coordinate pairs,
 * which the owner stores itself.
 */
#include "CTextureLayer.h"

#include <IClassStorage.h>
#include <SCOVersion.h>
#include <StoredField.h>

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace
{
} // namespace

bool CTextureLayer::Resize(DWORD count)
{
    if (count == m_Coords.size())
        return false;
    m_Coords.resize(count);
    return true;
}

void CTextureLayer::Update(DWORD now, DWORD last)
{
    // The speed is in texture widths per 100 seconds of game time.
    const float dt = float(std::uint32_t(now - last)) * 1e-5f;
    // The remainder keeps the scroll between -1 and 1, with 20 ms at speed 50 adding 0.01.
    m_Scroll.u = float(std::fmod(dt * m_Speed.u + m_Scroll.u, 1.0));
    m_Scroll.v = float(std::fmod(dt * m_Speed.v + m_Scroll.v, 1.0));
    if (!AtlasOn())
    {
        // Zero marks a stopped animation, so switching the atlas on again starts from a new time.
        m_dwStartTime = 0;
        return;
    }
    if (m_dwStartTime == 0)
    {
        m_dwStartTime = now;
        return;
    }
    if (m_iFramesPerSec > 0)
    {
        // Unsigned throughout: the product wraps as the frame counter always has.
        const std::uint32_t cells = std::uint32_t(m_iFramesX) * std::uint32_t(m_iFramesY);
        const std::uint32_t elapsed = now - m_dwStartTime;
        // With 4 by 2 cells at 15 frames per second, 1000 ms give 15 % 8 = 7, which is column 3,
        // row 1.
        m_iCurFrame = std::int32_t(elapsed * std::uint32_t(m_iFramesPerSec) / 1000u % cells);
    }
    m_iColumn = m_iCurFrame % m_iFramesX;
    m_iRow = m_iCurFrame / m_iFramesX;
}

CTextureLayer::CUV CTextureLayer::GetUV(DWORD i) const
{
    CUV uv = m_Coords[i];
    uv.u += m_Scroll.u;
    uv.v += m_Scroll.v;
    if (AtlasOn())
    {
        // In column 3 of 4, u = 0.5 becomes 3.5 / 4 = 0.875.
        uv.u = (float(m_iColumn) + uv.u) * (1.0f / float(m_iFramesX));
        uv.v = (float(m_iRow) + uv.v) * (1.0f / float(m_iFramesY));
    }
    return uv;
}

int CTextureLayer::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    if (storage->IsLoading() && version.GetVersion() != Version)
        return 0;
    if (!m_TextureName.Serialize(storage) || !Transfer(storage, m_dwStageOp) || !Transfer(storage, m_Speed.u) ||
        !Transfer(storage, m_Speed.v) || !Transfer(storage, m_iFramesX) || !Transfer(storage, m_iFramesY) ||
        !Transfer(storage, m_iFramesPerSec) || !Transfer(storage, m_iCurFrame))
        return 0;
    return 1;
}
