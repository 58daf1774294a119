/*
 * Keeps its child objects at a fixed offset from a reference object. Activation and each run walk
 * the child list and work out every child's position afresh from the reference's current frame,
 * optionally taking over its rotation or turning the child towards it; without a reference the run
 * only idles. Other objects are held as handles and resolved to an interface for the length of one
 * call, which must then release it. Questions about bounds and assets are passed on to the
 * reference. One attribute table serves both the access by index and the copying of an object.
 */
#include "Zugor.h"

#include <IRTS.h>
#include <RtsGlobals.h>
#include <SCOVersion.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

namespace
{
const char* const s_Groups[] = {"Special", nullptr};

// The caller gets an acquired interface and must call ReleaseInterface on a result that is not
// null. The void pointer goes back to ISCO_RtsObject first and then down to RtsObject, because the
// interface part may lie at another address than the object.
RtsObject* Instance(const Handle& object)
{
    void* part = nullptr;
    if (object.IsNull() || !object.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return nullptr;
    return static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
}
} // namespace

Zugor::Zugor(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor)
{
}

// ---- dragging --------------------------------------------------------------------------------

void Zugor::SetDraggedObjectPos(const Handle& child)
{
    RtsObject* target = Instance(child);
    if (!target)
        return;
    // Without a reference the container's own frame is used. In that case no interface was
    // acquired, which is why the release at the end checks for this.
    RtsObject* reference = m_hReferenceObject.IsNull() ? this : Instance(m_hReferenceObject);
    if (!reference)
    {
        target->ReleaseInterface();
        return;
    }
    // Both frames are copies, so the SetPos calls below cannot change the values in the middle of
    // the calculation.
    const _CCoordSystem<float> frame = *reference->GetPos();
    _CCoordSystem<float> pos = *target->GetPos();
    // The offset is given in the reference's axes. With an unturned reference at (10, 0, 0) and
    // the offset (0, 2, 0) the child lands at (10, 2, 0).
    pos.m_Translation = frame.Transform(m_Offset);
    target->SetPos(pos);
    if (m_bUseTransformationOnTarget)
    {
        pos.m_Rotation = frame.m_Rotation;
        target->SetPos(pos);
    }
    if (m_bLookAt)
    {
        // Read again after the moves, since the rotation may just have been replaced. The child's
        // own y axis counts as its front. Both angles are taken in the xy plane, so a difference
        // in height does not tilt the child. An unturned child faces 90 degrees; with the
        // reference in the direction of +x, at 0 degrees, it is turned by -90. Once it faces the
        // reference the difference is 0 and further runs leave it alone.
        const _CCoordSystem<float>& now = *target->GetPos();
        const _Point3<float> forward = now.m_Rotation * _Point3<float>(0, 1, 0);
        const double towards =
            std::atan2(frame.m_Translation.y - now.m_Translation.y, frame.m_Translation.x - now.m_Translation.x);
        const double facing = std::atan2(forward.y, forward.x);
        target->Rotate(static_cast<float>(towards - facing), 0.0f, 0.0f);
    }
    if (reference != this)
        reference->ReleaseInterface();
    target->ReleaseInterface();
}

void Zugor::PlaceChildren()
{
    // GetNext moves the position on before the child is handled. All children get the same offset,
    // and as it is applied to the reference and not to the child's old place, repeated runs do not
    // add up.
    SCOPOSITION pos = GetHeadPosition();
    while (pos)
        SetDraggedObjectPos(GetNext(pos));
}

void Zugor::Activate(Handle, DWORD)
{
    // Places the children at once instead of waiting for the next run. The fallback to the own
    // frame is not used from here or from Run, as both require a reference.
    if (!m_hReferenceObject.IsNull())
        PlaceChildren();
}

DWORD Zugor::Run(DWORD)
{
    if (m_hReferenceObject.IsNull())
        return IdleDelay;
    PlaceChildren();
    return 0;
}

void Zugor::AfterLoad()
{
    RtsObject::AfterLoad();
}

bool Zugor::SetObjectPos(void* value)
{
    return RtsObject::SetObjectPos(value);
}

bool Zugor::OnCopyObject(Handle& copy)
{
    RtsObject* other = Instance(copy);
    if (!other)
        return false;
    // The sizes of the types come from the runtime. Without one the loop does not start and the
    // own rows stay uncopied, while the base part still runs.
    IDatatypeManager* types = g_pRTS ? g_pRTS->GetDatatypeManager() : nullptr;
    Attribute row{};
    for (DWORD i = 0; types && ClassAttributes(this, i, &row, nullptr, false); ++i)
    {
        DWORD size = 0;
        if (!types->GetTypeInfo(row.type, nullptr, &size, nullptr, nullptr) || !size || !row.get || !row.set)
            continue;
        // Every row of this class holds one value of at most 16 bytes.
        BYTE buffer[16] = {};
        // The present rows need 16, 12 and 1 bytes. A larger row added later would be skipped here
        // without a message unless the buffer grows with it.
        if (size * row.count <= sizeof(buffer) && row.get(this, buffer))
            row.set(other, buffer);
    }
    other->ReleaseInterface();
    return RtsObject::OnCopyObject(copy);
}

bool Zugor::GetAssetInfo(AssetInfoCallback callback)
{
    void* part = nullptr;
    if (m_hReferenceObject.IsNull() || !m_hReferenceObject.QueryInterface(ID_ISCO_AssetInfo, &part) || !part)
        return false;
    // The callback goes to the reference unchanged, and its answer is kept until the interface has
    // been released.
    auto* info = static_cast<ISCO_AssetInfo*>(part);
    const bool result = info->GetAssetInfo(callback);
    info->ReleaseInterface();
    return result;
}

// ---- persistence -----------------------------------------------------------------------------

int Zugor::Serialize(IClassStorage* storage)
{
    // When loading, the constructed number is replaced by the stored one, so the comparison below
    // sees the record's version. A version other than the current one is refused.
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    const bool loading = storage->IsLoading() != 0;
    if (loading && version.GetVersion() != Version)
        return 0;
    // The order of these calls is the record's format, for reading and writing alike: reference,
    // offset, two flags of one byte each, then the base part.
    if (!m_hReferenceObject.Serialize(storage) || !m_Offset.Serialize(storage))
        return 0;
    for (bool* flag : {&m_bLookAt, &m_bUseTransformationOnTarget})
        if (FAILED(loading ? storage->Read(flag, 1) : storage->Write(flag, 1)))
            return 0;
    return RtsObject::Serialize(storage);
}

// ---- attributes ------------------------------------------------------------------------------

bool Zugor::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // The type of a row must match what its getter and setter copy: 16 bytes for the reference,
    // three floats for the offset, one bool for each flag. OnCopyObject takes its sizes from these
    // types.
    static const Attribute rows[] = {
        {DT_SCO, 1, "ReferenceObject", true, true, true, GetRow<&Zugor::GetReferenceObject>,
         NotifyRow<&Zugor::SetReferenceObject, "ReferenceObject">},
        {DT_VECTOR, 1, "Offset", true, true, true, GetRow<&Zugor::GetOffset>, NotifyRow<&Zugor::SetOffset, "Offset">},
        {DT_BOOL, 1, "LookAt", true, true, true, GetRow<&Zugor::GetLookAt>, SetRow<&Zugor::SetLookAt>},
        {DT_BOOL, 1, "UseTransformationOnTarget", true, true, true, GetRow<&Zugor::GetUseTransformationOnTarget>,
         SetRow<&Zugor::SetUseTransformationOnTarget>},
    };
    return WalkAttributes(rows, std::size(rows), "Zugor", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool Zugor::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool Zugor::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // Starts in the base's table, so index 0 is the first base row and not "ReferenceObject".
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool Zugor::GetLookAt(void* value)
{
    return CopyAttributeOut(value, &m_bLookAt, sizeof(bool));
}

bool Zugor::SetLookAt(void* value)
{
    return CopyAttributeIn(&m_bLookAt, value, sizeof(bool));
}

bool Zugor::GetUseTransformationOnTarget(void* value)
{
    return CopyAttributeOut(value, &m_bUseTransformationOnTarget, sizeof(bool));
}

bool Zugor::SetUseTransformationOnTarget(void* value)
{
    return CopyAttributeIn(&m_bUseTransformationOnTarget, value, sizeof(bool));
}

bool Zugor::GetReferenceObject(void* value)
{
    return CopyAttributeOut(value, &m_hReferenceObject.Get(), sizeof(_GUID));
}

bool Zugor::SetReferenceObject(void* value)
{
    // Read into a local first, so a failed copy leaves the old reference in place.
    _GUID guid;
    if (!CopyAttributeIn(&guid, value, sizeof(guid)))
        return false;
    m_hReferenceObject = Handle(guid);
    return true;
}

bool Zugor::GetOffset(void* value)
{
    // Goes through a plain array, so the attribute's layout is three floats in a row whatever else
    // the point type may contain.
    const float f[3] = {m_Offset.x, m_Offset.y, m_Offset.z};
    return CopyAttributeOut(value, f, sizeof(f));
}

bool Zugor::SetOffset(void* value)
{
    float f[3];
    if (!CopyAttributeIn(f, value, sizeof(f)))
        return false;
    m_Offset = _Point3<float>(f[0], f[1], f[2]);
    return true;
}

// The reference and the offset report their change; the two flags only store.
// ---- interfaces ------------------------------------------------------------------------------

bool Zugor::QueryInterface(DWORD interfaceId, void** out)
{
    if (interfaceId == ID_ISCO_BoundingBox)
        return OfferInterface(static_cast<ISCO_BoundingBox*>(this), out);
    return RtsObject::QueryInterface(interfaceId, out);
}

void Zugor::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

// A result that is not null is an acquired interface, which the three callers below release after
// use.
ISCO_BoundingBox* Zugor::ReferenceBox()
{
    void* part = nullptr;
    // Never itself: its own box is the one being asked for.
    if (m_hReferenceObject.IsNull() || m_hReferenceObject == m_hSelf ||
        !m_hReferenceObject.QueryInterface(ID_ISCO_BoundingBox, &part))
        return nullptr;
    return static_cast<ISCO_BoundingBox*>(part);
}

void Zugor::GetBBox(_Point3<float>* min, _Point3<float>* max)
{
    // Without a reference that has a box, min and max are left untouched, so the caller has to
    // give them values beforehand. The same holds for the sphere below.
    if (ISCO_BoundingBox* box = ReferenceBox())
    {
        box->GetBBox(min, max);
        box->ReleaseInterface();
    }
}

void Zugor::GetBSphere(_Point3<float>* centre, float* radius)
{
    if (ISCO_BoundingBox* box = ReferenceBox())
    {
        box->GetBSphere(centre, radius);
        box->ReleaseInterface();
    }
}

void Zugor::PotentiallyVisible()
{
    if (ISCO_BoundingBox* box = ReferenceBox())
    {
        box->PotentiallyVisible();
        box->ReleaseInterface();
    }
}

// ---- the factory -----------------------------------------------------------------------------

ZugorFactory::ZugorFactory() : RtsObjectFactory("Zugor") {}

int ZugorFactory::Serialize(IClassStorage* storage)
{
    // The factory's record is the version alone. Unlike the object's own Serialize, the number
    // read is not compared.
    CSCOVersion version(Version);
    return version.Serialize(storage) ? 1 : 0;
}

RtsObject* ZugorFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Gives null when memory runs out instead of throwing, so the caller has to check the result.
    return new (std::nothrow) Zugor(objectGUID, classGUID, descriptor);
}

_GUID ZugorFactory::GetClassGUID()
{
    return CLSID_Zugor;
}

CSCOVersion ZugorFactory::GetSCOVersion()
{
    return CSCOVersion(Version);
}

const char* ZugorFactory::GetSCOGroup(DWORD i)
{
    return GroupAt(s_Groups, i);
}
