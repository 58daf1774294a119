/*
 * Keeps one 3D sample in step with the camera. Activate and OnWakeUp start the sound and Run
 * checks it again, all along the same path: RestoreHandle sees that a sound is loaded, Near asks
 * whether it can be heard, and the answer leads to Play, to muting or to DeactivateSelf. They
 * share m_pSound, which is null while nothing is loaded, m_bMuted, which marks a loop waiting out
 * of range, and m_bStarted.
 */
#include "Klangobj3d.h"

#include "KlangobjPanned.h"

#include <IRTS.h>
#include <ISCO_Camera.h>
#include <ISZ_DrawSelfParameter.h>
#include <Pixelwerk.h>
#include <RtsGlobals.h>
#include <SCOVersion.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>

bool Klangobj3d::sm_bRenderAlwaysDebug = false;

namespace
{
const char* const kName = "Klangobj3d";

Klangobj3d* Self(RtsObject* object)
{
    return static_cast<Klangobj3d*>(object);
}
} // namespace

Klangobj3d::Klangobj3d(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : Klangobj(objectGUID, classGUID, descriptor), m_fMinDistance(32.0f), m_fMaxDistance(480.0f)
{
}

Klangobj3d::Klangobj3d(const Klangobj3d& other)
    : Klangobj(other), m_fMinDistance(other.m_fMinDistance), m_fMaxDistance(other.m_fMaxDistance)
{
}

Klangobj3d& Klangobj3d::operator=(const Klangobj3d& other)
{
    Klangobj::operator=(other);
    m_fMinDistance = other.m_fMinDistance;
    m_fMaxDistance = other.m_fMaxDistance;
    return *this;
}

Klangobj3d::~Klangobj3d()
{
    // Released here, before the base destructor runs, so that the release is reported under this
    // class's name.
    ReleaseSound(kName);
}

// ---- the sound -------------------------------------------------------------------------------

bool Klangobj3d::Near()
{
    return m_pSound && SoundIsNearCamera(kName, m_pSound);
}

// Measures against the object's own maximum distance and needs no loaded sound, as Near does. With
// no camera to ask the answer is true, so a missing camera does not keep a sound from loading. The
// limit itself is in range: with a maximum of 480, a camera 480 units away passes and one at 481
// does not.
bool Klangobj3d::CameraInRange()
{
    Handle* camera = g_pRTS ? g_pRTS->GetCamera() : nullptr;
    void* part = nullptr;
    if (!camera || camera->IsNull() || !g_pRTS->QueryInterface(*camera, ID_ISCO_Camera, &part) || !part)
        return true;
    auto* view = static_cast<ISCO_Camera*>(part);
    const _Point3<float> eye = view->GetLastRenderPos().m_Translation;
    view->ReleaseInterface();
    return (eye - m_Pos.m_Translation).Length() <= m_fMaxDistance;
}

void Klangobj3d::Play()
{
    SoundPlay(kName, m_pSound, &m_Pos);
}

// The range test applies only to a sound that would have to be loaded now: one already loaded is
// left alone, and with precache set it loads at any distance. False means no sound manager, a
// camera out of range or a failed load, and callers cannot tell which.
bool Klangobj3d::RestoreHandle()
{
    if (!SoundManagerAvailable())
        return false;
    if (m_pSound)
        return true;
    if (!m_bPrecache && !CameraInRange())
        return false;
    tagFilename file{};
    // The length is that of the target, so file.name must not be larger than the 256 bytes of
    // m_szFilename.
    std::memcpy(file.name, m_szFilename, sizeof(file.name));
    if (!SoundLoad(kName, &file, SOUNDTYPE_3D, m_bDetail, true, m_bLoop, &m_pSound, 0))
    {
        DebugMessage(1, kName, "Restorehandle %s FAILED");
        return false;
    }
    DebugMessage(0, kName, "Restorehandle %s succeeded");
    // The load call carries only the file, detail and loop settings. The rest must follow each
    // load, because distances changed while nothing was loaded were only kept in the members.
    SoundSetVolume(kName, m_pSound, m_fVolume);
    SoundSetMinMaxDistance(kName, m_pSound, m_fMinDistance, m_fMaxDistance);
    SoundSetPosition(kName, m_pSound, &m_Pos);
    return true;
}

void Klangobj3d::DiscardHandle()
{
    DebugMessage(0, kName, "Discarding sound %s");
    ReleaseSound(kName);
}

bool Klangobj3d::IsPlaying()
{
    return m_pSound && SoundIsPlaying(kName, m_pSound);
}

bool Klangobj3d::Is3D()
{
    return true;
}

bool Klangobj3d::Is2D()
{
    return false;
}

// ---- the frame rules -------------------------------------------------------------------------

void Klangobj3d::Activate(Handle, DWORD)
{
    // Set before anything can fail, so that Run does not take this object for one read back from
    // storage.
    m_bStarted = true;
    if (!SoundManagerAvailable())
    {
        DeactivateSelf();
        return;
    }
    if (!RestoreHandle())
    {
        DebugMessage(1, kName, "Failed playing %s (Activate)");
        DeactivateSelf();
        return;
    }
    if (Near())
    {
        DebugMessage(0, kName, "Playing %s (Activate)");
        Play();
    }
    else if (m_bLoop)
    {
        DebugMessage(0, kName, "Distance Muting %s (Activate)");
        // The loop stays active but silent, and Run looks for the moment to bring it back.
        m_bMuted = true;
        if (!m_bPrecache)
            DiscardHandle();
    }
    else
    {
        DebugMessage(1, kName, "Ignoring %s (Activate)(far away)");
        DeactivateSelf();
    }
}

DWORD Klangobj3d::Run(DWORD)
{
    if (!SoundManagerAvailable())
    {
        DeactivateSelf();
        return 0;
    }
    if (!m_bStarted)
    {
        // Active since before the world was stored: a looping sound waits, as a muted one does,
        // until it is in range; a one-shot counts as ended.
        m_bStarted = true;
        // A one-shot is now unmuted and silent, which the steps below take as finished: near or
        // far, they deactivate it.
        m_bMuted = m_bLoop;
    }
    bool near = false;
    // For a muted loop without precache this is the reload. It is tried on each run and let
    // through once the camera is within the maximum distance.
    if (RestoreHandle())
    {
        SoundSetPosition(kName, m_pSound, &m_Pos);
        near = Near();
    }
    if (near)
    {
        if (IsPlaying())
            return 0;
        if (!m_bMuted)
        {
            // The one-shot sound has ended.
            DeactivateSelf();
            return 0;
        }
        // Cleared before playing: left set, it would make a later run out of range return early
        // and never stop the loop.
        m_bMuted = false;
        // Near needs a loaded sound, so this call loads nothing and merely asks again for the
        // sound manager.
        if (RestoreHandle())
        {
            DebugMessage(0, kName, "Unmuting %s (Run)");
            Play();
        }
        else
        {
            DebugMessage(1, kName, "Unmuting %s failed (Run)");
            DeactivateSelf();
        }
        return 0;
    }
    // Already muted, so there is nothing to stop. A sound loaded above stays loaded and waits for
    // Near to agree.
    if (m_bMuted)
        return 0;
    if (m_bLoop)
    {
        DebugMessage(0, kName, "Distance Muting %s (Run)");
        m_bMuted = true;
        // Stopping comes before the release, which takes the pointer away. A precached sound is
        // stopped but kept, so unmuting needs no load.
        if (m_pSound)
            SoundStop(kName, m_pSound);
        if (!m_bPrecache)
            DiscardHandle();
        return 0;
    }
    DebugMessage(1, kName, "Ignoring %s (Run)(far away)");
    DeactivateSelf();
    return 0;
}

// The self-deactivations above do not come through here. Clearing the mute flag matters for the
// next activation: a leftover one would make Run restart a one-shot after its end.
void Klangobj3d::Deactivate(Handle, DWORD)
{
    if (SoundManagerAvailable() && IsPlaying())
    {
        DebugMessage(0, kName, "Stopping %s (Deactivate)");
        SoundStop(kName, m_pSound);
    }
    m_bMuted = false;
    if (!m_bPrecache)
        DiscardHandle();
}

DWORD Klangobj3d::OnWakeUp()
{
    // Falling asleep discards the sound, so an active object must load it again before making the
    // same choice as Activate. A loop muted here keeps its sound, with or without precache.
    if (IsActive())
    {
        m_bStarted = true;
        if (!RestoreHandle())
        {
            DebugMessage(1, kName, "Deactivating %s (WakeUp)");
            DeactivateSelf();
        }
        else if (Near())
        {
            DebugMessage(0, kName, "Playing %s (WakeUp)");
            Play();
        }
        else if (m_bLoop)
        {
            DebugMessage(0, kName, "Distance Muting %s (WakeUp)");
            m_bMuted = true;
        }
        else
        {
            DebugMessage(1, kName, "Deactivating %s (WakeUp, far away, no loop)");
            DeactivateSelf();
        }
    }
    return RtsObject::OnWakeUp();
}

// While the sound plays the answer is 1, nothing is released and the base is not asked. Otherwise
// the sound goes even when it is precached, unlike in Deactivate.
DWORD Klangobj3d::OnFallAsleep()
{
    if (IsPlaying())
        return 1;
    DebugMessage(0, kName, "Deactivating %s (FallAsleep)");
    if (m_pSound && SoundManagerAvailable())
        SoundStop(kName, m_pSound);
    DiscardHandle();
    return RtsObject::OnFallAsleep();
}

// ---- distances -------------------------------------------------------------------------------

bool Klangobj3d::SetMinDistance(const float* distance)
{
    // Keeps the minimum between 0 and the maximum by bending the new value, not the other
    // distance. With 32 and 480, a minimum of 600 becomes 480; to reach 600 and 1000 the maximum
    // has to be set first. The cast unwraps the CVar, since std::min needs two arguments of one
    // type.
    m_fMinDistance = std::min(std::max(*distance, 0.0f), static_cast<float>(m_fMaxDistance));
    Changed("MinDistance");
    if (m_pSound)
        SoundSetMinMaxDistance(kName, m_pSound, m_fMinDistance, m_fMaxDistance);
    return true;
}

bool Klangobj3d::SetMaxDistance(const float* distance)
{
    // The mirror of the minimum: with 32 and 480, a maximum of 20 becomes 32.
    m_fMaxDistance = std::max(std::max(*distance, 0.0f), static_cast<float>(m_fMinDistance));
    Changed("MaxDistance");
    if (m_pSound)
        SoundSetMinMaxDistance(kName, m_pSound, m_fMinDistance, m_fMaxDistance);
    return true;
}

bool Klangobj3d::GetKlangobj3dRenderAlwaysDebug(void* value)
{
    return CopyAttributeOut(value, &sm_bRenderAlwaysDebug, sizeof(bool));
}

bool Klangobj3d::SetKlangobj3dRenderAlwaysDebug(void* value)
{
    return CopyAttributeIn(&sm_bRenderAlwaysDebug, value, sizeof(bool));
}

// ---- drawing ---------------------------------------------------------------------------------

void Klangobj3d::GetBBox(_Point3<float>* min, _Point3<float>* max)
{
    // Serialize reads the distances without the setters' limits, so either may be the larger one.
    // Taking the larger keeps both spheres inside: at x = 100 with 32 and 480 the box runs from
    // -380 to 580.
    const float r = std::max(static_cast<float>(m_fMinDistance), static_cast<float>(m_fMaxDistance));
    const _Point3<float>& p = m_Pos.m_Translation;
    if (min)
        *min = _Point3<float>(p.x - r, p.y - r, p.z - r);
    if (max)
        *max = _Point3<float>(p.x + r, p.y + r, p.z + r);
}

void Klangobj3d::GetBSphere(_Point3<float>* centre, float* radius)
{
    if (centre)
        *centre = m_Pos.m_Translation;
    if (radius)
        *radius = std::max(static_cast<float>(m_fMinDistance), static_cast<float>(m_fMaxDistance));
}

void Klangobj3d::PotentiallyVisible() {}

// The spheres are translucent, so all drawing is left to RenderTransparent.
void Klangobj3d::Render(const CRECamera&) {}

bool Klangobj3d::IsTransparent()
{
    return true;
}

void Klangobj3d::RenderTransparent(const CRECamera& camera)
{
    // Covers the editor while objects run; Draw3D covers it while they are held. The two
    // conditions exclude each other.
    if (InEditor() && ObjectsRun() && Debug() && sm_bRenderAlwaysDebug)
        DrawSpheres(camera);
}

void Klangobj3d::DrawSpheres(const CRECamera& camera)
{
    if (!RE || !REU)
        return;
    // The render states set from here on are not put back, so whoever draws next has to set its
    // own.
    RE->SetCameraTransform(camera);
    RE->SetWorldTransform(CRETransform());
    RE->SetShadeMode(1);
    RE->SetCullMode(2);
    RE->SetZBufferState(true, false, 1);
    RE->SetStageOperation(0, 0);
    RE->SetStageOperation(1, 0);
    RE->SetAlphaBlend(true, 4, 5);
    const _Point3<float>& centre = m_Pos.m_Translation;
    const float far = m_fMaxDistance, near = m_fMinDistance;
    const float farColour[4] = {0.0f, 0.0f, 1.0f, 0.25f};
    const float nearColour[4] = {1.0f, 0.0f, 0.0f, 0.1f};
    REU->DrawEllipsoid(centre, _Point3<float>(far, far, far), farColour, 1);
    RE->SetCullMode(1);
    REU->DrawEllipsoid(centre, _Point3<float>(far, far, far), farColour, 1);
    REU->DrawEllipsoid(centre, _Point3<float>(near, near, near), nearColour, 1);
    REU->DrawEllipsoid(centre, _Point3<float>(near, near, near), nearColour, 1);
}

void Klangobj3d::Draw3D(ISZ_DrawSelfParameter* parameter)
{
    if (!parameter || !InEditor() || ObjectsRun())
        return;
    CRECamera* camera = parameter->GetCamera();
    const float a = parameter->GetAlpha();
    if (!RE || !REU)
        return;
    if (camera)
        RE->SetCameraTransform(*camera);
    RE->SetWorldTransform(CRETransform());
    const float x[4] = {1.0f, 0.2f, 0.2f, a};
    const float y[4] = {0.2f, 1.0f, 0.2f, a};
    const float z[4] = {0.2f, 0.2f, 1.0f, a};
    REU->DrawCoordinateFrame(CRETransform(m_Pos), 10.0f, x, y, z);
    // Without a camera the frame is still drawn, but not the spheres.
    if (camera && Debug())
        DrawSpheres(*camera);
}

void Klangobj3d::Draw2D(ISZ_DrawSelfParameter*) {}

// ---- persistence, attributes, interfaces -----------------------------------------------------

int Klangobj3d::Serialize(IClassStorage* storage)
{
    // The stored order is version, minimum, maximum, then the base's part. On loading a version
    // above 3 is refused and older ones are read in this same layout. The mute state is not
    // stored; Run derives it from the loop setting.
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    if (storage->IsLoading() && version.GetVersion() > Version)
        return 0;
    if (!m_fMinDistance.Serialize(storage) || !m_fMaxDistance.Serialize(storage))
        return 0;
    return Klangobj::Serialize(storage);
}

bool Klangobj3d::OnCopyObject(Handle& copy)
{
    if (!CopyRows(&Klangobj3d::ClassAttributes, copy))
        return false;
    return Klangobj::OnCopyObject(copy);
}

bool Klangobj3d::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    static const Attribute rows[] = {
        {DT_FLOAT, 1, "MinDistance", true, true, true, GetRow<&Klangobj3d::m_fMinDistance>, SetMinDistanceX},
        {DT_FLOAT, 1, "MaxDistance", true, true, true, GetRow<&Klangobj3d::m_fMaxDistance>, SetMaxDistanceX},
        {DT_BOOL, 1, "RenderAlwaysDebug", true, false, false, GetRow<&Klangobj3d::GetKlangobj3dRenderAlwaysDebug>,
         NotifyRow<&Klangobj3d::SetKlangobj3dRenderAlwaysDebug, "RenderAlwaysDebug">},
    };
    return WalkAttributes(rows, std::size(rows), kName, object, index, out, className, withBases,
                          &Klangobj::ClassAttributes);
}

bool Klangobj3d::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool Klangobj3d::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    return Klangobj::ClassAttributes(this, index, out, className, true);
}

bool Klangobj3d::SetMinDistanceX(RtsObject* object, void* value)
{
    if (!value)
        return false;
    float v;
    std::memcpy(&v, value, sizeof(v));
    return AttributeSet(object, "MinDistance", Self(object)->SetMinDistance(&v));
}

bool Klangobj3d::SetMaxDistanceX(RtsObject* object, void* value)
{
    if (!value)
        return false;
    float v;
    std::memcpy(&v, value, sizeof(v));
    return AttributeSet(object, "MaxDistance", Self(object)->SetMaxDistance(&v));
}

bool Klangobj3d::QueryInterface(DWORD interfaceId, void** out)
{
    switch (interfaceId)
    {
    case ID_ISCO_DrawSelf3D:
    // With several bases each interface has its own address, so the cast must name the right one.
    // A bounding box request gets the ISCO_DrawSelf3D part, which declares GetBBox.
    case ID_ISCO_BoundingBox:
        return OfferInterface(static_cast<ISCO_DrawSelf3D*>(this), out);
    case ID_ISCO_SZDrawSelf:
        return OfferInterface(static_cast<ISCO_SZDrawSelf*>(this), out);
    default:
        return Klangobj::QueryInterface(interfaceId, out);
    }
}

void Klangobj3d::ReleaseInterface()
{
    Klangobj::ReleaseInterface();
}

Klangobj3dFactory::Klangobj3dFactory() : RtsObjectFactory(kName) {}

int Klangobj3dFactory::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Klangobj3d::Version);
    if (!version.Serialize(storage))
        return 0;
    // Read through a byte: a stored byte other than 0 or 1 must not become an invalid bool.
    std::uint8_t flag = Klangobj3d::sm_bRenderAlwaysDebug ? 1 : 0;
    const HRESULT hr = storage->IsLoading() ? storage->Read(&flag, 1) : storage->Write(&flag, 1);
    // A failed read leaves the switch as it was.
    if (storage->IsLoading() && SUCCEEDED(hr))
        Klangobj3d::sm_bRenderAlwaysDebug = flag != 0;
    return SUCCEEDED(hr) ? 1 : 0;
}

RtsObject* Klangobj3dFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Running out of memory gives null instead of an exception, so the caller has to expect null.
    return new (std::nothrow) Klangobj3d(objectGUID, classGUID, descriptor);
}

_GUID Klangobj3dFactory::GetClassGUID()
{
    return CLSID_Klangobj3d;
}

CSCOVersion Klangobj3dFactory::GetSCOVersion()
{
    return CSCOVersion(Klangobj3d::Version);
}

const char* Klangobj3dFactory::GetSCOGroup(DWORD i)
{
    return SoundGroup(i);
}
