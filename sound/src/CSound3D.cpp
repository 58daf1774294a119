#include "CSound3D.h"

#include "SoundLists.h"
#include "SoundState.h"
#include "Tonwart.h"

#include <cstring>

namespace
{
// 32 world units are one library unit.
constexpr float kDistanceScale = 1.0f / 32.0f;
// Squared library distance below which a move is not sent again.
constexpr float kMinMoveSquared = 0.0005f;
} // namespace

// A new sound hears from the listener the camera gave last, not from the world's origin, so
// that a sound started at once is placed right in its first frame.
CSound3D::CSound3D(IMFile* file, const char* name, bool detail, int channel)
    : CSoundTyped(file, name, detail, channel, 1.0f), m_Listener(tonwart::State().listener)
{
}

bool CSound3D::Suspend()
{
    FreeHandle();
    m_bPositionPending = true;
    return true;
}

bool CSound3D::Restore()
{
    if (GetStatus() & SOUNDSTATUS_LOADED)
        return true;
    m_pHandle = Get3DHandle(m_pFile, m_Name.c_str(), m_bDetail);
    if (!m_pHandle)
        return false;
    m_dwStatus |= SOUNDSTATUS_LOADED;
    m_bPositionPending = true;
    SetLoop((m_dwStatus & SOUNDSTATUS_LOOP) != 0);
    SetVolume(m_fVolume);
    // Until a listener is given the one the camera handed over last serves; the first placed play
    // still takes the current camera's.
    SetPosition(&m_Pos, m_bListenerKnown ? &m_Listener : nullptr);
    SetMinMaxDistance(m_fMinDistance, m_fMaxDistance);
    return true;
}

bool CSound3D::SetPosition(const _CCoordSystem<float>* pos, const CRETransform* listener)
{
    if (pos)
        m_Pos = *pos;
    if (!m_bListenerKnown && listener)
    {
        m_Listener = *listener;
        m_bListenerKnown = true;
    }
    Update();
    return true;
}

bool CSound3D::GetPosition(_CCoordSystem<float>* pos)
{
    if (pos)
        *pos = m_Pos;
    return true;
}

bool CSound3D::SetListener(const CRETransform* listener)
{
    if (listener)
    {
        // A changed listener always sends the position again; the camera hands the same one
        // every frame while it stands still.
        if (std::memcmp(&m_Listener, listener, sizeof(CRETransform)) != 0)
            m_bPositionPending = true;
        m_Listener = *listener;
        m_bListenerKnown = true;
    }
    Update();
    return true;
}

_Point3<float> CSound3D::ListenerSpace() const
{
    const float* m = m_Listener.matrix.m;
    const _Point3<float>& p = m_Pos.m_Translation;
    return _Point3<float>(m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                          m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]);
}

void CSound3D::Update()
{
    const _Point3<float> q = ListenerSpace() * kDistanceScale;
    if (!m_pHandle)
    {
        m_afLastPosition[0] = q.x;
        m_afLastPosition[1] = q.y;
        m_afLastPosition[2] = q.z;
        m_bPositionPending = true;
        return;
    }
    const float dx = q.x - m_afLastPosition[0];
    const float dy = q.y - m_afLastPosition[1];
    const float dz = q.z - m_afLastPosition[2];
    if (!m_bPositionPending && dx * dx + dy * dy + dz * dz < kMinMoveSquared)
        return;
    m_afLastPosition[0] = q.x;
    m_afLastPosition[1] = q.y;
    m_afLastPosition[2] = q.z;
    plat::audio::Set3DPosition(m_pHandle, q.x, q.y, q.z);
    m_bPositionPending = false;
}

bool CSound3D::SetMinMaxDistance(float minDistance, float maxDistance)
{
    m_fMinDistance = minDistance;
    m_fMaxDistance = maxDistance;
    if (m_pHandle)
        plat::audio::Set3DSampleDistances(m_pHandle, maxDistance * kDistanceScale, minDistance * kDistanceScale);
    return true;
}

bool CSound3D::GetMinMaxDistance(float* minDistance, float* maxDistance)
{
    if (minDistance)
        *minDistance = m_fMinDistance;
    if (maxDistance)
        *maxDistance = m_fMaxDistance;
    return true;
}

bool CSound3D::IsNear()
{
    if (m_bPositionPending)
        return false;
    const _Point3<float> q = ListenerSpace();
    return m_fMaxDistance * m_fMaxDistance >= q.Dot(q);
}
