/*
 * Implements a scene object with a position and a radius that offers a stored script handle to be
 * activated when it is clicked, and that can keep its place relative to another object. Place is
 * held twice, as the absolute m_Pos and as the offset m_RelativePos in the reference's frame:
 * FollowReference derives the first from the second, MeasureFromReference the second from the
 * first. Setters call whichever one restores the match, and Run repeats the follow step so the
 * object moves along with its reference. The attribute table drives both access by index and
 * copying, while Serialize stores the same members in a fixed order. The factory at the end
 * creates the objects.
 */
#include "Klickling.h"

#include <IRTS.h>
#include <ISCOFeedback.h>
#include <RtsMessage.h>
#include <SCOVersion.h>
#include <StoredField.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

namespace
{
const char* const s_Groups[] = {"Logical", nullptr};

// Starting text for a click script, handed out by GetDefaultScriptCode. The adjacent literals join
// into one string, so each script line needs its own \n.
const char s_ClickTemplate[] = "rem Called by Klickling if it is clicked.\n"
                               "rem Use this only if you want to make levers without discrete positions.\n"
                               "function void OnMouseDown()\n"
                               "begin\n"
                               "  Dump(\"Mousebutton is down!\")\n"
                               "end\n"
                               "\n"
                               "function void OnMouseMove(int inDX,int inDY)\n"
                               "begin\n"
                               "  Dump(\"Mouse was moved:\")\n"
                               "  Dump(inDX)\n"
                               "  Dump(\" Pixels in x-Direction and \")\n"
                               "  Dump(inDY)\n"
                               "  Dump(\" Pixels in y-Direction.\")\n"
                               "end\n"
                               "\n"
                               "function void OnMouseUp()\n"
                               "begin\n"
                               "  Dump(\"Mousebutton is up!\")\n"
                               "end\n";

// Null both before the runtime exists and when it has no feedback, so callers test the result on
// every use.
ISCOFeedback* Feedback()
{
    return g_pRTS ? g_pRTS->GetFeedback() : nullptr;
}

// Goes through a plain array so that the receiver gets exactly three consecutive floats, 12 bytes,
// whatever the layout of _Point3.
bool PointOut(void* value, const _Point3<float>& p)
{
    const float f[3] = {p.x, p.y, p.z};
    return CopyAttributeOut(value, f, sizeof(f));
}
} // namespace

Klickling::Klickling(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor)
{
}

// Turns a missing name into an empty string, because the result is also passed to %s formatting,
// where null is not allowed.
const char* Klickling::ObjectName()
{
    const char* name = GetName();
    return name ? name : "";
}

void Klickling::Changed(const char* attribute)
{
    if (ISCOFeedback* feedback = Feedback())
        feedback->OnAttributeChanged(ObjectName(), attribute);
}

void Klickling::ShapeChanged()
{
    if (ISCOFeedback* feedback = Feedback())
        feedback->OnObjectChanged(ObjectName());
}

// ---- following the reference object ----------------------------------------------------------

bool Klickling::ReferenceFrame(_CCoordSystem<float>* frame)
{
    // On failure *frame is left untouched, so callers must check the result before using it.
    void* part = nullptr;
    if (m_hBelongsTo.IsNull() || !m_hBelongsTo.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return false;
    auto* reference = static_cast<ISCO_RtsObject*>(part);
    *frame = *reference->GetPos();
    // Balances the successful QueryInterface. The frame has been copied by value before this, so
    // nothing points into the reference afterwards.
    reference->ReleaseInterface();
    return true;
}

bool Klickling::FollowReference()
{
    // With an unrotated reference at (10, 0, 0) and an offset of (1, 2, 0), the object lands at
    // (11, 2, 0). Without a reference nothing moves and nothing is reported.
    _CCoordSystem<float> frame;
    if (!ReferenceFrame(&frame))
        return false;
    _CCoordSystem<float> pos = m_Pos;
    // Only the translation is replaced; the object keeps its own orientation even if the reference
    // turns.
    pos.m_Translation = frame.Transform(m_RelativePos);
    // SetObjectPos is not used here, as it would measure the offset again from the position just
    // derived from it.
    SetPos(pos);
    Changed("ObjectPos");
    ShapeChanged();
    return true;
}

// The editor hears of "RelativePos" whether or not there is a reference to measure from.
bool Klickling::MeasureFromReference()
{
    // The inverse of FollowReference: an object at (11, 2, 0) with an unrotated reference at (10,
    // 0, 0) gets the offset (1, 2, 0). Without a reference the old offset is kept.
    _CCoordSystem<float> frame;
    const bool measured = ReferenceFrame(&frame);
    if (measured)
        m_RelativePos = frame.InverseTransform(m_Pos.m_Translation);
    Changed("RelativePos");
    return measured;
}

DWORD Klickling::Run(DWORD)
{
    // Following is the whole work of a run. Past this point there is no usable reference, but
    // there is a runtime to ask for deactivation.
    if (FollowReference() || !g_pRTS)
        return 0;
    RtsMessage(1, "Klickling::Run",
               "'%s' deactivating myself because there is no reference object, so no run is needed.", ObjectName());
    g_pRTS->Deactivate(m_hSelf, m_hSelf, true);
    return 0;
}

void Klickling::AfterLoad()
{
    // The base class finishes loading first; then the loaded offset decides the position, if the
    // reference can be reached.
    RtsObject::AfterLoad();
    FollowReference();
}

void Klickling::OnBeforeDelete()
{
    RtsObject::OnBeforeDelete();
}

bool Klickling::OnBeforeRemove(Handle child)
{
    return RtsObject::OnBeforeRemove(child);
}

bool Klickling::SetObjectPos(void* value)
{
    // The base must store the new position first, since the offset is measured from m_Pos. Without
    // the new measurement, the next Run would pull the object back to its old offset.
    if (!RtsObject::SetObjectPos(value))
        return false;
    MeasureFromReference();
    return true;
}

bool Klickling::OnCopyObject(Handle& copy)
{
    void* part = nullptr;
    if (!copy.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return false;
    // The void pointer has to be cast back to the interface that was asked for before going on to
    // RtsObject; a direct cast could give a wrong address with several base classes.
    auto* other = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    IDatatypeManager* types = g_pRTS ? g_pRTS->GetDatatypeManager() : nullptr;
    Attribute row{};
    // The walk ends at the first index without a row. Without a datatype manager no row is copied,
    // but the base class still does its part below.
    for (DWORD i = 0; types && ClassAttributes(this, i, &row, nullptr, false); ++i)
    {
        DWORD size = 0;
        if (!types->GetTypeInfo(row.type, nullptr, &size, nullptr, nullptr) || !size || !row.get || !row.set)
            continue;
        // Every row of this class holds one value of at most 16 bytes.
        BYTE buffer[16] = {};
        // Values pass through the getters and setters, so the setters' side effects happen on the
        // copy too. A row too large for the buffer is skipped.
        if (size * row.count <= sizeof(buffer) && row.get(this, buffer))
            row.set(other, buffer);
    }
    other->ReleaseInterface();
    return RtsObject::OnCopyObject(copy);
}

// ---- persistence -----------------------------------------------------------------------------

int Klickling::Serialize(IClassStorage* storage)
{
    // The order of the steps is the storage format: version, click script, radius, reference,
    // offset, sensitivity byte, then base class data. Reading and writing share it, so any change
    // must apply to both and needs a new Version. A return of 0 means failure.
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    const bool loading = storage->IsLoading() != 0;
    // When loading, the object now holds the stored version; any other than the current one is
    // refused before a member is read.
    if (loading && version.GetVersion() != Version)
        return 0;
    if (!m_hClickBatch.Serialize(storage))
        return 0;
    HRESULT hr = loading ? storage->Read(&m_fRadius, sizeof(m_fRadius)) : storage->Write(&m_fRadius, sizeof(m_fRadius));
    if (FAILED(hr) || !m_hBelongsTo.Serialize(storage) || !m_RelativePos.Serialize(storage))
        return 0;
    // Read through a byte: a stored byte other than 0 or 1 must not become an invalid bool.
    std::uint8_t sensitive = m_bSensitive ? 1 : 0;
    hr = loading ? storage->Read(&sensitive, 1) : storage->Write(&sensitive, 1);
    if (loading)
        m_bSensitive = sensitive != 0;
    if (FAILED(hr))
        return 0;
    return RtsObject::Serialize(storage);
}

// ---- attributes ------------------------------------------------------------------------------

bool Klickling::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // BelongsTo must stay ahead of RelativePos. OnCopyObject sets rows in this order: setting the
    // reference overwrites the copy's offset by measuring, then the original's offset replaces it
    // and moves the copy into place. Reversed, the original's offset would be lost.
    static const Attribute rows[] = {
        {DT_SCO, 1, "ClickBatch", true, true, true, GetRow<&Klickling::GetClickBatch>,
         SetRow<&Klickling::SetClickBatch>},
        {DT_FLOAT, 1, "Radius", true, true, true, GetRow<&Klickling::GetRadius>,
         NotifyRow<&Klickling::SetRadius, "Radius">},
        {DT_SCO, 1, "BelongsTo", true, true, true, GetRow<&Klickling::GetBelongsTo>,
         NotifyRow<&Klickling::SetBelongsTo, "BelongsTo">},
        {DT_VECTOR, 1, "RelativePos", true, true, true, GetRow<&Klickling::GetRelativePos>,
         NotifyRow<&Klickling::SetRelativePos, "RelativePos">},
        {DT_BOOL, 1, "Sensitive", true, true, true, GetRow<&Klickling::GetSensitive>, SetRow<&Klickling::SetSensitive>},
    };
    return WalkAttributes(rows, std::size(rows), "Klickling", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool Klickling::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool Klickling::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // Starts directly at the base class table, so the rows of this class do not appear.
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool Klickling::GetClickBatch(void* value)
{
    return HandleOut(value, m_hClickBatch);
}

bool Klickling::SetClickBatch(void* value)
{
    return HandleIn(m_hClickBatch, value);
}

bool Klickling::GetSensitive(void* value)
{
    return CopyAttributeOut(value, &m_bSensitive, sizeof(bool));
}

bool Klickling::SetSensitive(void* value)
{
    return CopyAttributeIn(&m_bSensitive, value, sizeof(bool));
}

bool Klickling::GetBelongsTo(void* value)
{
    return HandleOut(value, m_hBelongsTo);
}

bool Klickling::SetBelongsTo(void* value)
{
    // An empty handle is accepted too: the last offset then remains, and the next Run deactivates
    // the object.
    if (!HandleIn(m_hBelongsTo, value))
        return false;
    // The object stays where it is: its place is now measured in the new reference's frame.
    MeasureFromReference();
    return true;
}

bool Klickling::GetRelativePos(void* value)
{
    return PointOut(value, m_RelativePos);
}

bool Klickling::SetRelativePos(void* value)
{
    // Read into a local array first, so a failed copy leaves the current offset intact. Set the
    // reference before the offset: SetBelongsTo measures anew and would overwrite an offset given
    // earlier.
    float f[3];
    if (!CopyAttributeIn(f, value, sizeof(f)))
        return false;
    m_RelativePos = _Point3<float>(f[0], f[1], f[2]);
    FollowReference();
    return true;
}

bool Klickling::GetRadius(void* value)
{
    return CopyAttributeOut(value, &m_fRadius, sizeof(float));
}

bool Klickling::SetRadius(void* value)
{
    if (!CopyAttributeIn(&m_fRadius, value, sizeof(float)))
        return false;
    // The radius determines both bounding volumes, so a new value changes the object's extent.
    ShapeChanged();
    return true;
}

// The click script and the sensitivity only store; the others report their change.
// ---- interfaces ------------------------------------------------------------------------------

bool Klickling::QueryInterface(DWORD interfaceId, void** out)
{
    // Each cast selects the matching base subobject before the pointer becomes void*, because the
    // interfaces lie at different addresses within the object. Other ids, including
    // ID_ISCO_RtsObject, go to the base class.
    switch (interfaceId)
    {
    case ID_ISCO_BoundingBox:
        return OfferInterface(static_cast<ISCO_BoundingBox*>(this), out);
    case ID_ISCO_RollOver:
        return OfferInterface(static_cast<ISCO_RollOver*>(this), out);
    case ID_ISCO_SzenarixFeedback:
        return OfferInterface(static_cast<ISCO_SzenarixFeedback*>(this), out);
    default:
        return RtsObject::QueryInterface(interfaceId, out);
    }
}

void Klickling::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

void Klickling::GetBBox(_Point3<float>* min, _Point3<float>* max)
{
    // The box is a cube along the axes, whatever the object's orientation. Position (5, 0, 2) with
    // radius 0.5 gives (4.5, -0.5, 1.5) to (5.5, 0.5, 2.5). Either pointer may be null if that
    // corner is not wanted.
    const _Point3<float>& t = m_Pos.m_Translation;
    const float r = m_fRadius;
    if (min)
        *min = _Point3<float>(t.x - r, t.y - r, t.z - r);
    if (max)
        *max = _Point3<float>(t.x + r, t.y + r, t.z + r);
}

void Klickling::GetBSphere(_Point3<float>* centre, float* radius)
{
    if (centre)
        *centre = m_Pos.m_Translation;
    if (radius)
        *radius = m_fRadius;
}

void Klickling::PotentiallyVisible() {}

const char* Klickling::GetKeyName()
{
    return KeyName;
}

bool Klickling::SetKeyName(const char*)
{
    // Reports success but stores nothing; GetKeyName goes on returning the fixed KeyName.
    return true;
}

Handle Klickling::GetObjectToActivate()
{
    // Uses the same flag as ReactOnRollover and IsClickable, so an insensitive object offers no
    // script even when one is set.
    return m_bSensitive ? m_hClickBatch : Handle();
}

bool Klickling::ReactOnRollover()
{
    return m_bSensitive;
}

bool Klickling::IsClickable()
{
    return m_bSensitive;
}

void Klickling::OnOpen() {}
void Klickling::OnClose() {}
void Klickling::OnConsoleChar(char, int, int) {}
void Klickling::OnConsoleLButton(int, int) {}
void Klickling::OnAttributChanged(char*) {}
void Klickling::OnPositionChanged() {}

const char* Klickling::GetDefaultScriptName(int index, char*)
{
    // The result points into a member buffer that the next call overwrites, so copy it if it must
    // last. For index 0 an object named "Lever" yields "LeverSC0", cut off if the buffer is too
    // small; other indexes yield an empty string.
    m_szDefaultName[0] = '\0';
    if (index == 0)
        std::snprintf(m_szDefaultName, sizeof(m_szDefaultName), "%s%s%d", ObjectName(), "SC", 0);
    return m_szDefaultName;
}

const char* Klickling::GetDefaultScriptCode(int index, char* attribute)
{
    // Only the first script of the ClickBatch attribute has a template. The name must match
    // exactly, and a null attribute is allowed.
    if (index == 0 && attribute && std::strcmp(attribute, "ClickBatch") == 0)
        return s_ClickTemplate;
    return "";
}

// ---- the factory -----------------------------------------------------------------------------

KlicklingFactory::KlicklingFactory() : RtsObjectFactory("Klickling") {}

int KlicklingFactory::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    // Unlike Klickling::Serialize, this does not compare the version read with the current one.
    return version.Serialize(storage) ? 1 : 0;
}

RtsObject* KlicklingFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Yields null instead of throwing when memory runs out, so the caller has to check the result.
    return new (std::nothrow) Klickling(objectGUID, classGUID, descriptor);
}

_GUID KlicklingFactory::GetClassGUID()
{
    return CLSID_Klickling;
}

CSCOVersion KlicklingFactory::GetSCOVersion()
{
    return CSCOVersion(Version);
}

const char* KlicklingFactory::GetSCOGroup(DWORD i)
{
    return GroupAt(s_Groups, i);
}
