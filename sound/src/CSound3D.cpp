#include "CSound3D.h"

#include "SoundLists.h"
#include "SoundState.h"
#include "Tonwart.h"

#include <cstring>
#include <mutex>

using namespace plat::audio;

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
    : CSound(file, name, detail, channel), m_Listener(tonwart::State().listener)
{
}

CSound3D::~CSound3D()
{
    CSound3D::Release();
}

bool CSound3D::AddToList()
{
    return tonwart::AddSound(tonwart::SoundList::Samples3D, this);
}
bool CSound3D::RemoveFromList()
{
    return tonwart::RemoveSound(tonwart::SoundList::Samples3D, this);
}

void CSound3D::FreeHandle()
{
    if (!m_pSample)
        return;
    m_dwStatus |= SOUNDSTATUS_DISCARDING;
    End3DSample(m_pSample);
    Release3DHandle(m_pSample);
    m_pSample = nullptr;
    m_dwStatus &= ~(SOUNDSTATUS_PLAYING | SOUNDSTATUS_STOPPED | SOUNDSTATUS_LOADED | SOUNDSTATUS_DISCARDING);
}

void CSound3D::Release()
{
    FreeHandle();
    CSound::Release();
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
    m_pSample = Get3DHandle(m_pFile, m_Name.c_str(), m_bDetail);
    if (!m_pSample)
        return false;
    m_dwStatus |= SOUNDSTATUS_LOADED;
    m_bPositionPending = true;
    SetLoop((m_dwStatus & SOUNDSTATUS_LOOP) != 0);
    SetVolume(m_fVolume);
    SetPosition(&m_Pos, &m_Listener);
    SetMinMaxDistance(m_fMinDistance, m_fMaxDistance);
    return true;
}

bool CSound3D::Start()
{
    if (!m_pSample)
        return false;
    Start3DSample(m_pSample);
    m_dwStatus |= SOUNDSTATUS_PLAYING;
    return true;
}

bool CSound3D::Stop()
{
    if (!m_pSample)
        return false;
    Stop3DSample(m_pSample);
    m_dwStatus = (m_dwStatus & ~SOUNDSTATUS_PLAYING) | SOUNDSTATUS_STOPPED;
    return true;
}

bool CSound3D::Resume()
{
    if (!m_pSample)
        return false;
    Resume3DSample(m_pSample);
    m_dwStatus = (m_dwStatus & ~SOUNDSTATUS_STOPPED) | SOUNDSTATUS_PLAYING;
    return true;
}

bool CSound3D::SetLoop(bool loop)
{
    m_dwStatus = loop ? m_dwStatus | SOUNDSTATUS_LOOP : m_dwStatus & ~SOUNDSTATUS_LOOP;
    if (m_pSample)
        Set3DSampleLoopCount(m_pSample, loop ? 0 : 1);
    return true;
}

bool CSound3D::SetVolume(float volume)
{
    m_fVolume = volume;
    if (m_pSample)
        Set3DSampleVolume(m_pSample, LibraryVolume(volume));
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
    if (!m_pSample)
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
    Set3DPosition(m_pSample, q.x, q.y, q.z);
    m_bPositionPending = false;
}

bool CSound3D::SetMinMaxDistance(float minDistance, float maxDistance)
{
    m_fMinDistance = minDistance;
    m_fMaxDistance = maxDistance;
    if (m_pSample)
        Set3DSampleDistances(m_pSample, maxDistance * kDistanceScale, minDistance * kDistanceScale);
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

DWORD CSound3D::GetStatus()
{
    return MergeStatus(m_pSample != nullptr, m_pSample ? Sample3DStatus(m_pSample) : 0);
}

bool CSound3D::RegisterEndHandler()
{
    if (!m_pSample)
        return false;
    Set3DUserData(m_pSample, 0, reinterpret_cast<std::uintptr_t>(static_cast<CSound*>(this)));
    Register3DSampleCallback(m_pSample, &CSound3D::OnEndOfSample);
    return true;
}

void CSound3D::OnEndOfSample(Sample3D* sample)
{
    std::lock_guard<plat::CriticalSection> lock(tonwart::SoundListLock());
    auto* sound = reinterpret_cast<CSound*>(Get3DUserData(sample, 0));
    if (!sound)
        return;
    if (sound->CSound::GetStatus() & SOUNDSTATUS_DISCARDING)
    {
        Register3DSampleCallback(sample, nullptr);
        return;
    }
    tonwart::DeleteSound(sound);
}
