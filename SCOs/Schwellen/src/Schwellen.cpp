/*
 * Joins a room's level to the level that holds this object, and supplies the factory that creates
 * such joints. Control runs two ways: Render resolves the stored room handle and has the room draw
 * its own level, while the RenderOwnLevel calls draw the level that holds this object. Both
 * directions test m_bRendering, which breaks the recursion that arises when two levels lead into
 * each other. The box is a cached copy: UpdateConnection takes it from the room, in AfterLoad or
 * when the room is changed later, and the bounds and the editor box are computed from that copy.
 */
#include "Schwellen.h"

#include <IClassStorage.h>
#include <IRTS.h>
#include <IRenderEngineUtility.h>
#include <ISCOFeedback.h>
#include <ISCO_LevelGfx.h>
#include <Pixelwerk.h>
#include <RECamera.h>
#include <RETransform.h>
#include <RenderEngine.h>
#include <RtsMessage.h>
#include <SCOVersion.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

namespace
{
// The null must stay last, since GroupAt is given no count. Index 0 yields "Level" and index 1
// yields null.
const char* const s_Groups[] = {"Level", nullptr};

// The room reference reports its change, as the object's position does.
ISCO_LevelGfx* QueryLevel(const Handle& level)
{
    void* part = nullptr;
    if (level.IsNull() || !level.QueryInterface(ID_ISCO_LevelGfx, &part) || !part)
        return nullptr;
    return static_cast<ISCO_LevelGfx*>(part);
}
} // namespace

Schwellen::Schwellen(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor)
{
}

// Resolves the handle anew on each call, so a changed m_hIGfxRoom takes effect at once and no
// interface pointer is kept. Null means there is no room, or that the object does not offer
// ISCO_LevelConnection. The caller must give a non-null result back with ReleaseInterface.
ISCO_LevelConnection* Schwellen::QueryRoom()
{
    void* part = nullptr;
    if (m_hIGfxRoom.IsNull() || !m_hIGfxRoom.QueryInterface(ID_ISCO_LevelConnection, &part) || !part)
        return nullptr;
    return static_cast<ISCO_LevelConnection*>(part);
}

void Schwellen::UpdateConnection()
{
    ISCO_LevelConnection* room = QueryRoom();
    if (!room)
    {
        RtsMessage(1, "Schwellen::UpdateConnection", "Can't connect to IGfxRoom");
        return;
    }
    // Seeded with the current box, so a room that writes nothing yields the present extents
    // instead of uninitialised values.
    _Point3<float> min = m_MinExt, max = m_MaxExt;
    room->GetOwnLevelBoundingBox(&min, &max);
    const _Point3<float> extent = max - min;
    // The squared diagonal is zero when both corners coincide. A flat box still counts: (0, 0, 0)
    // to (4, 0, 0) gives 16 and is accepted.
    if (extent.x * extent.x + extent.y * extent.y + extent.z * extent.z != 0.0f)
    {
        m_MinExt = min;
        m_MaxExt = max;
        // Reported after both corners are stored, so a listener that reads them back sees a
        // matching pair.
        if (ISCOFeedback* feedback = g_pRTS->GetFeedback())
        {
            feedback->OnAttributeChanged(GetName(), "MinExt");
            feedback->OnAttributeChanged(GetName(), "MaxExt");
        }
    }
    else
    {
        RtsMessage(1, "Schwellen::UpdateConnection", "Can't get bounding sphere from level.");
    }
    // Reached for an empty box too, so the room still learns which object connects it. It has to
    // come before the release, which ends the use of the pointer.
    room->ExchangeHandles(m_hSelf.ToSCO());
    room->ReleaseInterface();
}

// A room set while loading was merely stored, and is connected here. Setting m_bLoaded makes later
// SetIGfxRoom calls connect immediately.
void Schwellen::AfterLoad()
{
    RtsObject::AfterLoad();
    m_bLoaded = true;
    UpdateConnection();
}

// ---- bounds and drawing ------------------------------------------------------------------------

void Schwellen::GetBBox(_Point3<float>* min, _Point3<float>* max)
{
    *min = m_Pos.Transform(m_MinExt);
    *max = m_Pos.Transform(m_MaxExt);
}

void Schwellen::GetBSphere(_Point3<float>* centre, float* radius)
{
    const _Point3<float> c((m_MinExt.x + m_MaxExt.x) * 0.5f, (m_MinExt.y + m_MaxExt.y) * 0.5f,
                           (m_MinExt.z + m_MaxExt.z) * 0.5f);
    // The radius is half the box's diagonal. For (0, 0, 0) to (4, 2, 6), c and half are both (2,
    // 1, 3), and the radius is the root of 14, about 3.74.
    const _Point3<float> half = m_MaxExt - c;
    *radius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
    *centre = c + m_Pos.m_Translation;
}

// Does not set m_bRendering itself: the room may call back into RenderOwnLevel while it draws, and
// that call would do nothing with the flag set.
void Schwellen::Render(const CRECamera& camera)
{
    // The connection's own level draws it again while it draws through it.
    if (m_bRendering)
        return;
    ISCO_LevelConnection* room = QueryRoom();
    if (!room)
        return;
    // A copy, because the caller's camera is const and RenderOwnLevel takes a modifiable one. With
    // m_Pos applied, the room's level appears at this object's place although it is drawn in its
    // own coordinates.
    CRECamera carried = camera;
    carried.ApplyTransform(CRETransform(m_Pos));
    room->RenderOwnLevel(carried);
    room->ReleaseInterface();
}

// Answers with a fixed box, not with m_MinExt and m_MaxExt, which describe the room's level on the
// other side.
void Schwellen::GetOwnLevelBoundingBox(_Point3<float>* min, _Point3<float>* max)
{
    *min = _Point3<float>(-1000.0f, -1000.0f, -1000.0f);
    *max = _Point3<float>(1000.0f, 1000.0f, 1000.0f);
}

void Schwellen::RenderOwnLevelBeforeIndoor(CRECamera& camera, const _CCoordSystem<float>& frame)
{
    // A connection already drawing its level does not draw it again inside: two rooms of one
    // level joined to the same level would otherwise draw each other without end.
    if (m_bRendering)
        return;
    if (ISCO_LevelGfx* level = QueryLevel(GetLevel()))
    {
        // Set before the call because the level may reach this object's Render from inside it. If
        // it were not cleared afterwards, nothing would be drawn through this object again.
        m_bRendering = true;
        level->RenderBeforeIndoor(camera, frame);
        level->ReleaseInterface();
        m_bRendering = false;
    }
}

// The camera is passed on as received, without m_Pos: the level drawn here is the one in which
// this object is placed.
void Schwellen::RenderOwnLevel(CRECamera& camera)
{
    // Not again while the connection draws its level.
    if (m_bRendering)
        return;
    if (ISCO_LevelGfx* level = QueryLevel(GetLevel()))
    {
        m_bRendering = true;
        level->Render(camera);
        level->ReleaseInterface();
        m_bRendering = false;
    }
}

// The three passes share one flag, so while one is running the other two and Render do nothing on
// this object.
void Schwellen::RenderOwnLevelAfterIndoor(CRECamera& camera, const _CCoordSystem<float>& frame)
{
    // Not again while the connection draws its level.
    if (m_bRendering)
        return;
    if (ISCO_LevelGfx* level = QueryLevel(GetLevel()))
    {
        m_bRendering = true;
        level->RenderAfterIndoor(camera, frame);
        level->ReleaseInterface();
        m_bRendering = false;
    }
}

void Schwellen::Draw3D(ISZ_DrawSelfParameter* parameter)
{
    if (!parameter || !parameter->IsDrawTest() || !RE || !REU || !parameter->GetCamera())
        return;
    // Red is in bits 16 to 23, green in 8 to 15, blue in 0 to 7. The top byte is ignored, as
    // opacity comes from GetAlpha. 0x00FF8000 becomes 1.0, about 0.502 and 0.
    const DWORD packed = parameter->GetColor();
    const float colour[4] = {static_cast<float>((packed >> 16) & 0xFF) / 255.0f,
                             static_cast<float>((packed >> 8) & 0xFF) / 255.0f,
                             static_cast<float>(packed & 0xFF) / 255.0f, parameter->GetAlpha()};
    CRECamera camera = *parameter->GetCamera();
    camera.ApplyTransform(CRETransform(m_Pos));
    // Must precede DrawBox: the box is given in this object's coordinates, and m_Pos reaches it
    // through the camera alone.
    RE->SetCameraTransform(camera);
    const _Point3<float> centre((m_MinExt.x + m_MaxExt.x) * 0.5f, (m_MinExt.y + m_MaxExt.y) * 0.5f,
                                (m_MinExt.z + m_MaxExt.z) * 0.5f);
    const _Point3<float> half((m_MaxExt.x - m_MinExt.x) * 0.5f, (m_MaxExt.y - m_MinExt.y) * 0.5f,
                              (m_MaxExt.z - m_MinExt.z) * 0.5f);
    REU->DrawBox(centre, half, colour);
}

// ---- persistence -------------------------------------------------------------------------------

int Schwellen::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    // A record of another version is refused before a member is read.
    if (storage->IsLoading() && version.GetVersion() != Version)
        return 0;
    // This order is the stored layout, followed by the base's data. Swapping the two corners would
    // still load, but exchange their values. The first failure ends the chain.
    if (!m_hIGfxRoom.Serialize(storage) || !m_MinExt.Serialize(storage) || !m_MaxExt.Serialize(storage))
        return 0;
    return RtsObject::Serialize(storage);
}

// ---- attributes --------------------------------------------------------------------------------

bool Schwellen::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // Row order fixes the indices: 0 is the room, 1 MinExt, 2 MaxExt. The room's setter is wrapped
    // in NotifyRow so that a change is reported; for the corners, UpdateConnection reports its own
    // changes.
    static const Attribute rows[] = {
        {DT_SCO, 1, "IGfxRoom", true, true, true, GetRow<&Schwellen::GetIGfxRoom>,
         NotifyRow<&Schwellen::SetIGfxRoom, "IGfxRoom">},
        {DT_VECTOR, 1, "MinExt", false, false, true, GetRow<&Schwellen::GetMinExt>, SetRow<&Schwellen::SetMinExt>},
        {DT_VECTOR, 1, "MaxExt", false, false, true, GetRow<&Schwellen::GetMaxExt>, SetRow<&Schwellen::SetMaxExt>},
    };
    return WalkAttributes(rows, std::size(rows), "Schwellen", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool Schwellen::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

// Starts the walk at RtsObject, so this class's three rows are left out.
bool Schwellen::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool Schwellen::GetMinExt(void* v)
{
    const float xyz[3] = {m_MinExt.x, m_MinExt.y, m_MinExt.z};
    return CopyAttributeOut(v, xyz, sizeof(xyz));
}
bool Schwellen::SetMinExt(void* v)
{
    // Read into a local first, so a null buffer leaves the stored corner untouched.
    float xyz[3];
    if (!CopyAttributeIn(xyz, v, sizeof(xyz)))
        return false;
    m_MinExt = _Point3<float>(xyz[0], xyz[1], xyz[2]);
    return true;
}
bool Schwellen::GetMaxExt(void* v)
{
    const float xyz[3] = {m_MaxExt.x, m_MaxExt.y, m_MaxExt.z};
    return CopyAttributeOut(v, xyz, sizeof(xyz));
}
bool Schwellen::SetMaxExt(void* v)
{
    float xyz[3];
    if (!CopyAttributeIn(xyz, v, sizeof(xyz)))
        return false;
    m_MaxExt = _Point3<float>(xyz[0], xyz[1], xyz[2]);
    return true;
}
bool Schwellen::GetIGfxRoom(void* v)
{
    return CopyAttributeOut(v, &m_hIGfxRoom.Get(), sizeof(_GUID));
}
// Returns true once the GUID is stored, even if connecting then fails; that failure shows up as a
// message. A null handle is accepted and leaves the object without a room.
bool Schwellen::SetIGfxRoom(void* v)
{
    if (!v)
        return false;
    _GUID guid;
    std::memcpy(&guid, v, sizeof(guid));
    m_hIGfxRoom = Handle(guid);
    if (m_bLoaded)
        UpdateConnection();
    return true;
}

// ---- interfaces --------------------------------------------------------------------------------

bool Schwellen::QueryInterface(DWORD interfaceId, void** out)
{
    // The casts matter: with several base classes each interface lies at its own address, and a
    // void pointer cannot be adjusted later. The bounding box calls belong to ISCO_DrawSelf3D, so
    // both ids share one pointer.
    switch (interfaceId)
    {
    case ID_ISCO_DrawSelf3D:
    case ID_ISCO_BoundingBox:
        return OfferInterface(static_cast<ISCO_DrawSelf3D*>(this), out);
    case ID_ISCO_SZDrawSelf:
        return OfferInterface(static_cast<ISCO_SZDrawSelf*>(this), out);
    case ID_ISCO_LevelConnection:
        return OfferInterface(static_cast<ISCO_LevelConnection*>(this), out);
    default:
        return RtsObject::QueryInterface(interfaceId, out);
    }
}

void Schwellen::ReleaseInterface()
{
    // A release made through an interface pointer, such as the one QueryRoom hands out, also ends
    // up in the base's handling.
    RtsObject::ReleaseInterface();
}

// ---- factory -----------------------------------------------------------------------------------

SchwellenFactory::SchwellenFactory() : RtsObjectFactory("Schwellen") {}

int SchwellenFactory::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    return version.Serialize(storage) ? 1 : 0;
}

RtsObject* SchwellenFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Yields null instead of throwing when memory runs out, so the caller has to test the result.
    return new (std::nothrow) Schwellen(objectGUID, classGUID, descriptor);
}

_GUID SchwellenFactory::GetClassGUID()
{
    return CLSID_Schwellen;
}

CSCOVersion SchwellenFactory::GetSCOVersion()
{
    return CSCOVersion(Version);
}

const char* SchwellenFactory::GetSCOGroup(DWORD i)
{
    return RtsObjectFactory::GroupAt(s_Groups, i);
}
