/*
 * Shows a referenced group of objects a second time at the instance's own place. Init, run after
 * loading, fills m_Entries. Outside the editor it copies the group below the instance, or takes up
 * the child already there; in the editor it lists the originals, which Render draws through a
 * shifted camera. Copying takes two passes: CopyObjects builds the tree and records source and
 * copy in a map, then RemapHandles redirects references inside the tree by that map. The group's
 * top object is the first entry, and Activate, Deactivate and Render rely on that order.
 */
#include "Klonari.h"

#include <IClassStorage.h>
#include <IRTS.h>
#include <ISCOFeedback.h>
#include <Pixelwerk.h>
#include <RECamera.h>
#include <RETransform.h>
#include <RenderEngine.h>
#include <RtsMessage.h>
#include <SCOVersion.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

namespace
{
const char* const s_Groups[] = {"Special", nullptr};
const char* const s_InitSource = "Klonari: Init";
const char* const s_CopySource = "Klonari::CopyObjects";
const char* const s_AttributeSource = "Klonari: CopyAttributes";

// The object's RtsObject interface, one reference; null when it cannot be reached.
RtsObject* Reach(const Handle& object)
{
    void* part = nullptr;
    if (object.IsNull() || !object.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return nullptr;
    // The void pointer holds an ISCO_RtsObject, so it has to become that type first; a direct cast
    // to RtsObject could give a wrong address. The caller releases the reference.
    return static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
}

// Takes one reference that the caller releases. Null also means that the object is no container,
// which CollectObjects takes as an object without children.
ISCO_SCOContainer* ContainerOf(const Handle& object)
{
    void* part = nullptr;
    if (object.IsNull() || !object.QueryInterface(ID_ISCO_SCOContainer, &part) || !part)
        return nullptr;
    return static_cast<ISCO_SCOContainer*>(part);
}

// A container's own child, as against a link to an object that another container owns.
bool IsOwnedChild(const Handle& child, const Handle& owner)
{
    // The child itself is asked for its parent. One that does not offer the container interface
    // gives false and is then handled like a link.
    ISCO_SCOContainer* container = ContainerOf(child);
    if (!container)
        return false;
    const bool owned = container->GetParent() == owner;
    container->ReleaseInterface();
    return owned;
}

// Never null, so the result can go straight into a message's %s.
const char* NameOf(const Handle& object)
{
    const char* name = g_pRTS ? g_pRTS->GetName(object) : nullptr;
    return name ? name : "unknown";
}

const char* ClassNameOf(const Handle& object)
{
    const char* name = g_pRTS ? g_pRTS->GetClassName(object) : nullptr;
    return name ? name : "";
}

// The element size of a datatype; false when the datatype manager does not know it.
bool ElementSize(DATATYPEID type, DWORD* size)
{
    // The size is zeroed before the lookup, so the pointer must not be null, and without a runtime
    // or manager it stays 0.
    IDatatypeManager* types = g_pRTS ? g_pRTS->GetDatatypeManager() : nullptr;
    *size = 0;
    return types && types->GetTypeInfo(type, nullptr, size, nullptr, nullptr);
}

void ChildrenChanged(const char* name)
{
    if (g_pRTS)
        g_pRTS->GetFeedback()->OnChildrenChanged(name);
}
} // namespace

Klonari::Klonari(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor)
{
}

Klonari::~Klonari() = default;

// True only with bit 0 set and bit 1 clear: flags of 1 give true, 0 and 3 give false. Without a
// runtime it is false, so Init then takes the path for a running world.
bool Klonari::InEditor() const
{
    DWORD flags = 0;
    if (!g_pRTS)
        return false;
    g_pRTS->GetFlags(&flags);
    return (flags & 1) != 0 && (flags & 2) == 0;
}

const char* Klonari::OwnName()
{
    const char* name = GetName();
    return name ? name : "";
}

// The inverse of the group's frame expresses the source object relative to the group, and the
// instance's frame puts that into the world. Unturned, with the instance at (100,0,0), the group
// at (10,0,0) and the object at (12,5,0), the copy lands at (102,5,0). The group's own top object
// lands exactly on the instance. With rotations the order of the factors matters.
_CCoordSystem<float> Klonari::PlaceCopy(const _CCoordSystem<float>& p, const _CCoordSystem<float>& f,
                                        const _CCoordSystem<float>& q)
{
    return p * f.Inverse() * q;
}

// An instance "inst" and a source "lamp" give "inst.lamp". CopyObjects passes the instance's name
// at every depth, so names do not grow with nesting.
std::string Klonari::CopyName(const char* instanceName, const char* sourceName)
{
    return std::string(instanceName ? instanceName : "") + "." + (sourceName ? sourceName : "");
}

// Walks up the owners starting with the instance itself, so an instance that refers to itself also
// counts as inside.
bool Klonari::IsInsideReferencedGroup() const
{
    if (m_hReferencedObject.IsNull() || !g_pRTS)
        return false;
    Handle at = m_hSelf;
    // The owner chain of a world is short; the bound only guards against a broken one.
    for (int depth = 0; depth < 4096 && !at.IsNull(); ++depth)
    {
        if (at == m_hReferencedObject)
            return true;
        // A new null handle for each step: if GetParent writes nothing, the loop ends instead of
        // testing the same object again.
        Handle parent;
        g_pRTS->GetParent(&parent, at);
        at = parent;
    }
    return false;
}

// ---- lifecycle -------------------------------------------------------------------------------

void Klonari::AfterLoad()
{
    RtsObject::AfterLoad();
    Init();
}

// Works once, until OnBeforeDelete clears the flag. Outside the editor an instance without
// children makes its copies, while one that already has a child takes that child as the copied
// group and copies nothing.
void Klonari::Init()
{
    if (m_bInitialised)
        return;
    m_Entries.clear();
    // This only warns. The instance is kept out of its own group later, by the tests against
    // m_hSelf in CollectObjects and CopyObjects.
    if (IsInsideReferencedGroup())
        RtsMessage(2, s_InitSource, "%s - The Instance container lies inside of its referenced object and is left out!",
                   OwnName());
    // Counted before any copying, since the copies become children of the instance.
    const int children = GetCount();
    if (!InEditor())
    {
        if (children == 0)
            CopyObjectsRemapHandles();
        else
        {
            if (children > 1)
                RtsMessage(2, s_InitSource, "%s - No objects allowed inside of the Instance container!", OwnName());
            // Only the first child and what it owns become entries; further children cause the
            // warning and are otherwise ignored.
            CollectObjects(GetAt(GetHeadPosition()));
        }
    }
    else
    {
        if (children > 0)
            RtsMessage(2, s_InitSource, "%s - No objects allowed inside of the Instance container!", OwnName());
        // The originals themselves are listed here. CollectObjects enters its argument even when
        // it cannot be reached, so a filled list does not prove that the group exists.
        CollectObjects(m_hReferencedObject);
    }
    // Set even when nothing could be copied, so a failed copy is not tried again at the next call.
    m_bInitialised = true;
}

void Klonari::OnBeforeDelete()
{
    // The entries are dropped and the flag cleared before the base class takes over, so Activate,
    // Deactivate and SetPos no longer act on them.
    m_Entries.clear();
    m_bInitialised = false;
    RtsObject::OnBeforeDelete();
}

DWORD Klonari::Run(DWORD)
{
    return 0;
}

// Only the first entry, the top of the group, is switched here. In the editor that entry is the
// referenced original.
void Klonari::Activate(Handle, DWORD)
{
    if (m_bInitialised && !m_Entries.empty() && g_pRTS)
        g_pRTS->Activate(m_hSelf, m_Entries.front().Object(), true, true);
}

void Klonari::Deactivate(Handle, DWORD)
{
    if (m_bInitialised && !m_Entries.empty() && g_pRTS)
        g_pRTS->Deactivate(m_hSelf, m_Entries.front().Object(), true);
}

// Before Init has finished the change is stored but not reported. Nothing is recalculated here,
// because the bounds and the drawing read m_Pos on each call.
void Klonari::SetPos(const _CCoordSystem<float>& pos)
{
    RtsObject::SetPos(pos);
    if (m_bInitialised && g_pRTS)
        g_pRTS->GetFeedback()->OnObjectChanged(OwnName());
}

// ---- collecting and copying ------------------------------------------------------------------

void Klonari::CollectObjects(const Handle& object)
{
    // Entered before its children, depth first: a group A holding B (with C inside) and D gives A,
    // B, C, D. This keeps the top object in front.
    m_Entries.emplace_back(object);
    ISCO_SCOContainer* container = ContainerOf(object);
    if (!container)
        return;
    if (container->GetCount() > 0)
    {
        SCOPOSITION pos = container->GetHeadPosition();
        while (pos)
        {
            // GetNext moves the position on before the recursion starts. Links are skipped below,
            // so an object owned by another container is not collected through them.
            const Handle child = container->GetNext(pos);
            if (child.IsNull())
                break;
            // Never the instance itself: it would collect (and draw) itself.
            if (child != m_hSelf && IsOwnedChild(child, object))
                CollectObjects(child);
        }
    }
    container->ReleaseInterface();
}

// References are redirected only after the whole tree exists, because an object may refer to one
// that is copied after it.
void Klonari::CopyObjectsRemapHandles()
{
    RtsObject* referenced = Reach(m_hReferencedObject);
    if (!referenced)
        return;
    // An instance that refers to itself is left alone, since it would be copied into itself.
    if (m_hReferencedObject != m_hSelf)
    {
        KlonariHandleMap map;
        // A copy by value, so every object of the group is placed against the same frame.
        const _CCoordSystem<float> frame = *referenced->GetPos();
        CopyObjects(m_hReferencedObject, m_hSelf, frame, map);
        // The list is still empty when the top object could not be copied, and then there is
        // nothing to redirect.
        if (!m_Entries.empty())
            RemapHandles(m_Entries.front().Object(), map);
    }
    referenced->ReleaseInterface();
}

// Copies one object and then, by recursion, what it owns. If an object cannot be created or
// reached, it is reported and left out with everything below it, while its siblings are still
// copied.
void Klonari::CopyObjects(const Handle& source, const Handle& parent, const _CCoordSystem<float>& frame,
                          KlonariHandleMap& map)
{
    std::string sourceName = "unknown";
    if (RtsObject* s = Reach(source))
    {
        if (const char* name = s->GetName())
            sourceName = name;
        s->ReleaseInterface();
    }
    const char* className = g_pRTS->GetClassName(source);
    if (!className)
    {
        RtsMessage(2, s_CopySource, "Can't create a copy of the object \"%s\". Failed to acquire the class name!",
                   sourceName.c_str());
        return;
    }
    const std::string copyClass = className;
    const std::string newName = CopyName(OwnName(), sourceName.c_str());
    Handle copy;
    g_pRTS->CreateObject(&copy, copyClass.c_str(), newName.c_str(), parent);
    if (copy.IsNull())
    {
        RtsMessage(2, s_CopySource,
                   "Failed to create a copy of the object \"%s\". CreateObject(\"%s\",\"%s\",\"%s\") returned "
                   "invalid handle!",
                   sourceName.c_str(), copyClass.c_str(), newName.c_str(), NameOf(parent));
        return;
    }
    RtsObject* s = Reach(source);
    if (!s)
    {
        RtsMessage(2, s_CopySource, "Can't create a copy of the object \"%s\". Failed to acquire RtsObject interface!",
                   sourceName.c_str());
        return;
    }
    // Must come before SetPos below: the attribute table includes the base rows, among them the
    // object's position, which would put the copy where its source stands.
    CopyAttributes(source, copy);
    // Links met further down still point to the originals; RemapHandles needs this pair to
    // redirect them.
    map[source] = copy;
    if (RtsObject* c = Reach(copy))
    {
        // The copy takes the instance's level, not that of its source.
        c->SetLevel(GetLevel());
        c->SetPos(PlaceCopy(m_Pos, frame, *s->GetPos()));
        c->ReleaseInterface();
    }
    // Entered before the children are copied, so the copy of the top object comes first.
    m_Entries.emplace_back(copy);

    ISCO_SCOContainer* from = ContainerOf(source);
    if (from && from->GetCount() > 0)
    {
        ISCO_SCOContainer* to = ContainerOf(copy);
        if (!to)
            RtsMessage(2, s_CopySource,
                       "Newely created object \"%s\" of class \"%s\" expected to be a container! But it is not, "
                       "how is that possible???",
                       newName.c_str(), copyClass.c_str());
        else
        {
            SCOPOSITION pos = from->GetHeadPosition();
            while (pos)
            {
                const Handle child = from->GetNext(pos);
                if (child.IsNull())
                    break;
                // The instance is left out of a group that holds it: its copies lie below it.
                if (child == m_hSelf)
                    continue;
                // An owned child is cloned. A link is inserted as it is, and RemapHandles later
                // points it to the copy if its target belongs to the group.
                if (IsOwnedChild(child, source))
                    CopyObjects(child, copy, frame, map);
                else if (!to->InsertAfter(SCOPOSITION{}, child))
                    RtsMessage(2, s_CopySource,
                               "Failed to create a copy of link to object \"%s\", found inside of container \"%s\"",
                               NameOf(child), sourceName.c_str());
            }
            to->ReleaseInterface();
        }
    }
    if (from)
        from->ReleaseInterface();
    s->ReleaseInterface();
    // Reported only once the copy has its children.
    ChildrenChanged(newName.c_str());
}

// Pairs the rows of both objects by index and carries each value over through the getter and
// setter. The first row that does not match ends the copying; values already set stay set.
void Klonari::CopyAttributes(const Handle& source, const Handle& target)
{
    RtsObject* s = Reach(source);
    RtsObject* c = Reach(target);
    // Either object may have been reached without the other, so each reference is given back by
    // itself.
    if (!s || !c || source == target)
    {
        if (s)
            s->ReleaseInterface();
        if (c)
            c->ReleaseInterface();
        return;
    }
    std::vector<BYTE> buffer;
    buffer.reserve(1024);
    bool complete = true;
    Attribute from{};
    Attribute to{};
    char fromClass[128] = {};
    char toClass[128] = {};
    for (DWORD i = 0; s->GetAttributeInfo(i, &from, fromClass, true); ++i)
    {
        // Type, count and name must all agree, because the target's setter reads the buffer by its
        // own row's layout.
        const bool matches = c->GetAttributeInfo(i, &to, toClass, true) && from.type == to.type &&
                             from.count == to.count && std::strncmp(from.name, to.name, sizeof(from.name)) == 0;
        if (!matches)
        {
            const char* sourceClass = ClassNameOf(source);
            const char* targetClass = ClassNameOf(target);
            const bool sameClass = std::strncmp(sourceClass, targetClass, 63) == 0;
            // Objects of the same class should have equal tables, so a mismatch there is reported
            // with 2; between different classes it is reported with 1.
            RtsMessage(sameClass ? 2 : 1, s_AttributeSource,
                       sameClass ? "Aborted copying attributes at attribute '%s' from SCO '%s' (class '%s') to "
                                   "SCO '%s' (class '%s')"
                                 : "Stopped copying attributes at attribute '%s' from SCO '%s' (class '%s') to "
                                   "SCO '%s' (class '%s')",
                       from.name, NameOf(source), sourceClass, NameOf(target), targetClass);
            complete = false;
            break;
        }
        DWORD size = 0;
        if (!ElementSize(from.type, &size) || !from.get || !to.set)
            continue;
        // A row may hold several elements: three references of 16 bytes need 48 bytes.
        buffer.resize(static_cast<size_t>(size) * from.count);
        if (buffer.empty())
            continue;
        // The buffer is reused from row to row, so after a failed read it may hold another row's
        // bytes and must not be written.
        if (from.get(s, buffer.data()))
            to.set(c, buffer.data());
    }
    // The source's active state is passed on only when all rows matched; a partly filled copy is
    // not activated.
    if (complete && g_pRTS->IsActive(source))
        g_pRTS->Activate(Handle(), target, false, false);
    c->ReleaseInterface();
    s->ReleaseInterface();
}

// Looks up every reference held by the object and by what it owns. One to an object of the group
// is changed to that object's copy; one to anything outside is not in the map and stays.
void Klonari::RemapHandles(const Handle& object, KlonariHandleMap& map)
{
    RtsObject* o = Reach(object);
    if (!o)
        return;
    Attribute row{};
    for (DWORD i = 0; o->GetAttributeInfo(i, &row, nullptr, true); ++i)
    {
        DWORD size = 0;
        if ((row.type != DT_HANDLE && row.type != DT_SCO) || !ElementSize(row.type, &size) || !row.count || !row.get ||
            !row.set)
            continue;
        // A row may hold a list of references: every element is redirected.
        bool changed = false;
        if (row.type == DT_HANDLE)
        {
            // The getter fills the vector by the datatype's size, so a size other than that of
            // Handle would not fit its elements.
            if (size != sizeof(Handle))
                continue;
            std::vector<Handle> values(row.count);
            if (!row.get(o, values.data()))
                continue;
            for (Handle& value : values)
                if (const auto it = map.find(value); it != map.end())
                {
                    value = it->second;
                    changed = true;
                }
            // Written only when something changed, because a setter can do more than store:
            // Klickling's reference setter measures its relative position anew. That is also why
            // the copies have to be in place before this pass.
            if (changed)
                row.set(o, values.data());
        }
        else
        {
            // These rows hold bare GUIDs, so each one is wrapped in a Handle for the lookup and
            // unwrapped for storing.
            if (size != sizeof(_GUID))
                continue;
            std::vector<_GUID> values(row.count);
            if (!row.get(o, values.data()))
                continue;
            for (_GUID& value : values)
                if (const auto it = map.find(Handle(value)); it != map.end())
                {
                    value = it->second.Get();
                    changed = true;
                }
            if (changed)
                row.set(o, values.data());
        }
    }

    bool holdsLink = false;
    if (ISCO_SCOContainer* container = ContainerOf(object))
    {
        if (container->GetCount() > 0)
        {
            SCOPOSITION pos = container->GetHeadPosition();
            while (pos)
            {
                // Kept because GetNext moves on, while SetAt needs the position of the link
                // itself.
                const SCOPOSITION at = pos;
                const Handle child = container->GetNext(pos);
                if (child.IsNull())
                    break;
                if (IsOwnedChild(child, object))
                {
                    RemapHandles(child, map);
                    continue;
                }
                // Set for links that lead out of the group too, so the report below does not
                // depend on a replacement.
                holdsLink = true;
                if (const auto it = map.find(child); it != map.end())
                    container->SetAt(at, it->second);
            }
        }
        container->ReleaseInterface();
    }
    if (holdsLink)
        ChildrenChanged(NameOf(object));
    o->ReleaseInterface();
}

// ---- bounds and drawing ----------------------------------------------------------------------

void Klonari::CalculateBounds()
{
    // In the editor the entries are the originals, and their group may have changed since Init, so
    // they are collected again for each calculation.
    const bool editor = InEditor();
    if (editor && m_bInitialised)
    {
        m_Entries.clear();
        CollectObjects(m_hReferencedObject);
    }
    RtsObject* referenced = Reach(m_hReferencedObject);
    if (!referenced)
    {
        // Without a reachable reference the bounds shrink to a single point at the instance.
        m_BoundsMin = m_BoundsMax = m_SphereCentre = m_Pos.m_Translation;
        m_fSphereRadius = 0.0f;
        return;
    }
    const _CCoordSystem<float> frame = *referenced->GetPos();
    // The box starts inside out, so the first sphere sets all six sides.
    m_BoundsMin = _Point3<float>(FLT_MAX, FLT_MAX, FLT_MAX);
    m_BoundsMax = _Point3<float>(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const KlonariEntry& entry : m_Entries)
    {
        ISCO_BoundingBox* bounds = entry.BoundsInterface();
        if (!bounds)
            continue;
        _Point3<float> centre;
        float radius = 0.0f;
        bounds->GetBSphere(&centre, &radius);
        // Originals stand at the group's place, so their centres are moved to the instance: with
        // the group at (10,0,0) and the instance at (100,0,0), unturned, (12,0,0) becomes
        // (102,0,0). Copies already stand there.
        if (editor)
            centre = m_Pos.Transform(frame.InverseTransform(centre));
        m_BoundsMin =
            _Point3<float>(std::fmin(m_BoundsMin.x, centre.x - radius), std::fmin(m_BoundsMin.y, centre.y - radius),
                           std::fmin(m_BoundsMin.z, centre.z - radius));
        m_BoundsMax =
            _Point3<float>(std::fmax(m_BoundsMax.x, centre.x + radius), std::fmax(m_BoundsMax.y, centre.y + radius),
                           std::fmax(m_BoundsMax.z, centre.z + radius));
    }
    // The sphere goes around the box, with half the diagonal as its radius: half sides of 3, 4 and
    // 0 give 5. It can therefore be larger than the spheres it was built from need.
    m_SphereCentre = _Point3<float>((m_BoundsMin.x + m_BoundsMax.x) / 2, (m_BoundsMin.y + m_BoundsMax.y) / 2,
                                    (m_BoundsMin.z + m_BoundsMax.z) / 2);
    // Calculated in double, because the square of a very large float would already overflow.
    const double dx = static_cast<double>(m_BoundsMax.x) - m_SphereCentre.x;
    const double dy = static_cast<double>(m_BoundsMax.y) - m_SphereCentre.y;
    const double dz = static_cast<double>(m_BoundsMax.z) - m_SphereCentre.z;
    // An empty box gives a radius beyond the float range: infinity, which covers everything.
    m_fSphereRadius = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
    referenced->ReleaseInterface();
}

// The bounds are worked out again on every call, so they follow a moved instance. Either pointer
// may be null.
void Klonari::GetBBox(_Point3<float>* min, _Point3<float>* max)
{
    CalculateBounds();
    if (min)
        *min = m_BoundsMin;
    if (max)
        *max = m_BoundsMax;
}

void Klonari::GetBSphere(_Point3<float>* centre, float* radius)
{
    CalculateBounds();
    if (centre)
        *centre = m_SphereCentre;
    if (radius)
        *radius = m_fSphereRadius;
}

void Klonari::PotentiallyVisible() {}

// Draws only in the editor, where the entries are the originals. Elsewhere the copies are objects
// of their own in the world.
void Klonari::Render(const CRECamera& camera)
{
    if (!InEditor() || m_Entries.empty() || !IsActive())
        return;
    CRenderEngine* device = RE;
    if (!device)
        return;
    const RtsObject* top = m_Entries.front().ObjectInterface();
    // If the top object cannot be reached, the identity stands in for its frame.
    const _CCoordSystem<float> group = top ? *const_cast<RtsObject*>(top)->GetPos() : _CCoordSystem<float>();
    CRECamera local = camera;
    // The objects stay where they are and the camera takes the offset between group and instance:
    // for a group at (10,0,0) and an instance at (100,0,0), unturned, that is (90,0,0).
    local.ApplyTransform(CRETransform(m_Pos * group.Inverse()));
    device->SetCameraTransform(local);
    for (const KlonariEntry& entry : m_Entries)
        if (ISCO_DrawSelf3D* drawing = entry.DrawingInterface())
            drawing->Render(local);
    // The caller's camera is put back, so that what is drawn next is not shifted as well.
    device->SetCameraTransform(camera);
}

void Klonari::RenderTransparent(const CRECamera&) {}

bool Klonari::IsTransparent()
{
    return false;
}

bool Klonari::GetAssetInfo(AssetInfoCallback)
{
    return false;
}

// ---- copying the instance itself --------------------------------------------------------------

bool Klonari::OnCopyObject(Handle& other)
{
    RtsObject* target = Reach(other);
    if (!target)
        return false;
    Attribute row{};
    DWORD size = 0;
    // Row 0 without bases is the class's single own row, the reference; the base class copies the
    // rest. The entries are not passed on.
    if (ClassAttributes(this, 0, &row, nullptr, false) && ElementSize(row.type, &size) && size * row.count > 0)
    {
        std::vector<BYTE> buffer(static_cast<size_t>(size) * row.count);
        if (row.get(this, buffer.data()))
            row.set(target, buffer.data());
    }
    target->ReleaseInterface();
    return RtsObject::OnCopyObject(other);
}

// ---- persistence -----------------------------------------------------------------------------

int Klonari::Serialize(IClassStorage* storage)
{
    // The record holds the version, the reference and the base part. Loading replaces the version
    // given here, which is why it is compared afterwards. The entries are not stored; Init builds
    // them again.
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    if (storage->IsLoading() && version.GetVersion() != Version)
        return 0;
    if (!m_hReferencedObject.Serialize(storage))
        return 0;
    return RtsObject::Serialize(storage);
}

// ---- attributes ------------------------------------------------------------------------------

bool Klonari::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // Own rows come first, so index 0 is the reference and the rows of RtsObject follow from 1
    // when bases are wanted.
    static const Attribute rows[] = {
        {DT_SCO, 1, "ReferencedObject", true, true, true, GetRow<&Klonari::GetReferencedObject>,
         SetRow<&Klonari::SetReferencedObject>},
    };
    return WalkAttributes(rows, std::size(rows), "Klonari", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool Klonari::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool Klonari::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // The index counts from the first base row here, so 0 does not mean the reference.
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool Klonari::GetReferencedObject(void* out)
{
    return CopyAttributeOut(out, &m_hReferencedObject.Get(), sizeof(_GUID));
}

bool Klonari::SetReferencedObject(void* in)
{
    _GUID guid;
    if (!CopyAttributeIn(&guid, in, sizeof(guid)))
        return false;
    // Only the handle changes. In the editor the entries follow at the next CalculateBounds;
    // copies already made stay as they are.
    m_hReferencedObject = Handle(guid);
    return true;
}

// ---- interfaces ------------------------------------------------------------------------------

bool Klonari::QueryInterface(DWORD interfaceId, void** out)
{
    switch (interfaceId)
    {
    case ID_ISCO_DrawSelf3D:
    case ID_ISCO_BoundingBox:
        // Both ids give out the address of the drawing part, so ISCO_BoundingBox has to remain a
        // base of ISCO_DrawSelf3D for callers that cast to it.
        return OfferInterface(static_cast<ISCO_DrawSelf3D*>(this), out);
    case ID_ISCO_AssetInfo:
        return OfferInterface(static_cast<ISCO_AssetInfo*>(this), out);
    default:
        return RtsObject::QueryInterface(interfaceId, out);
    }
}

void Klonari::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

// ---- the factory -----------------------------------------------------------------------------

KlonariFactory::KlonariFactory() : RtsObjectFactory("Klonari") {}

int KlonariFactory::Serialize(IClassStorage* storage)
{
    // Any stored factory version is taken; the current one is written.
    CSCOVersion version(Version);
    return version.Serialize(storage) ? 1 : 0;
}

RtsObject* KlonariFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Gives null instead of an exception when no memory is left for the object, so the caller has
    // to test the result.
    return new (std::nothrow) Klonari(objectGUID, classGUID, descriptor);
}

_GUID KlonariFactory::GetClassGUID()
{
    return CLSID_Klonari;
}

CSCOVersion KlonariFactory::GetSCOVersion()
{
    return CSCOVersion(Version);
}

const char* KlonariFactory::GetSCOGroup(DWORD i)
{
    return GroupAt(s_Groups, i);
}
