/*
 * Computes a pull on a target object that grows with its distance from a centre, and exposes the
 * settings behind it as a table of attribute rows. The same table serves lookups by index and
 * Serialize, which walks the rows in order and then lets RtsObject handle its own data. Callers
 * reach GetExternalForce through QueryInterface. It resolves the objects involved anew on each
 * call and keeps nothing between calls.
 */
#include "SCOPhysForceModifier.h"

#include <IRTS.h>
#include <RtsMessage.h>
#include <SCOVersion.h>

#include <cstring>
#include <iterator>
#include <new>
#include <vector>

namespace
{
// Row order and row types are the saved layout: Serialize stores bare values without names.
// Moving, adding or retyping a row makes older data read wrongly unless Version changes with it.
const Attribute s_Rows[] = {
    {DT_INT, 1, "Type", true, true, true, GetRow<&SCOPhysForceModifier::GetType>,
     SetRow<&SCOPhysForceModifier::SetType>},
    {DT_FLOAT, 1, "Strength", true, true, true, GetRow<&SCOPhysForceModifier::GetStrength>,
     SetRow<&SCOPhysForceModifier::SetStrength>},
    {DT_SCO, 1, "Object", true, true, true, GetRow<&SCOPhysForceModifier::GetObject>,
     SetRow<&SCOPhysForceModifier::SetObject>},
};

// Gives null when the handle yields no object. A non-null result must be given back with
// ReleaseInterface once the caller has read what it needs.
RtsObject* Interface0(const Handle& h)
{
    void* part = nullptr;
    if (!h.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return nullptr;
    // Two casts are needed because the void pointer holds the interface part. Going straight to
    // RtsObject would skip the address adjustment between the base and the whole object.
    return static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
}
} // namespace

SCOPhysForceModifier::SCOPhysForceModifier(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor)
{
}

bool SCOPhysForceModifier::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className,
                                           bool withBases)
{
    // RtsObject's walker is handed along for the base rows. Serialize passes withBases as false,
    // since the base saves its rows itself.
    return WalkAttributes(s_Rows, std::size(s_Rows), "SCOPhysForceModifier", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool SCOPhysForceModifier::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool SCOPhysForceModifier::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // The index goes to the base walker unchanged, so it counts from the base's rows and not from
    // Type.
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool SCOPhysForceModifier::QueryInterface(DWORD interfaceId, void** out)
{
    // The cast comes before the pointer is handed out because this interface is the second base
    // and its address can differ from that of the object.
    if (interfaceId == ID_ISCO_PhysForceModifier)
        return OfferInterface(static_cast<ISCO_PhysForceModifier*>(this), out);
    return RtsObject::QueryInterface(interfaceId, out);
}

void SCOPhysForceModifier::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

bool SCOPhysForceModifier::GetType(void* v)
{
    return CopyAttributeOut(v, &m_iType, 4);
}
bool SCOPhysForceModifier::SetType(void* v)
{
    return CopyAttributeIn(&m_iType, v, 4);
}
bool SCOPhysForceModifier::GetStrength(void* v)
{
    return CopyAttributeOut(v, &m_fStrength, 4);
}
bool SCOPhysForceModifier::SetStrength(void* v)
{
    return CopyAttributeIn(&m_fStrength, v, 4);
}
bool SCOPhysForceModifier::GetObject(void* v)
{
    return CopyAttributeOut(v, &m_hObject.Get(), 16);
}
bool SCOPhysForceModifier::SetObject(void* v)
{
    // Read into a local first, so a failed copy leaves the current object handle as it was.
    _GUID guid{};
    if (!CopyAttributeIn(&guid, v, 16))
        return false;
    m_hObject = Handle(guid);
    return true;
}
bool SCOPhysForceModifier::GetExtAttributeInfo(char* buffer)
{
    if (!buffer)
        return false;
    // No length is passed, so the caller's buffer must have room for 22 bytes: 21 characters and
    // the terminator.
    std::strcpy(buffer, "PhysForceModifier.ini");
    return true;
}

_Point3<float> SCOPhysForceModifier::GetExternalForce(Handle target)
{
    const char* source = "SCOPhysForceModifier::GetExternalForce";
    RtsObject* object = Interface0(target);
    if (!object)
    {
        RtsMessage(1, source, "'%s', Can't get RtsObject interface.", GetName() ? GetName() : "");
        return {};
    }
    // The position is copied out before the release, because the object must not be touched
    // afterwards.
    const _Point3<float> p = object->GetPos()->m_Translation;
    object->ReleaseInterface();
    _Point3<float> c;
    if (m_iType == 0)
        c = m_Pos.m_Translation;
    else if (m_iType == 1)
    {
        // The second object is looked up on every call, so the centre follows it as it moves. The
        // target has already been released, so returning early here holds nothing.
        RtsObject* centre = Interface0(m_hObject);
        if (!centre)
        {
            RtsMessage(1, source, "Can't get RtsObject interface from second object.");
            return {};
        }
        c = centre->GetPos()->m_Translation;
        centre->ReleaseInterface();
    }
    else
    {
        RtsMessage(1, source, "Unknown type.");
        return {};
    }
    // The vector runs from target to centre, so a positive strength attracts and a negative one
    // repels. With centre (10, 0, 0), target (4, 0, 0) and strength 2 the force is (12, 0, 0); at
    // the centre it is zero.
    return (c - p) * m_fStrength;
}

int SCOPhysForceModifier::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    const bool loading = storage->IsLoading() != 0;
    // Only an exact match is accepted on loading, as the rows carry nothing by which another
    // layout could be recognised.
    if (loading && version.GetVersion() != Version)
        return 0;
    IDatatypeManager* types = g_pRTS ? g_pRTS->GetDatatypeManager() : nullptr;
    Attribute row{};
    // The walk ends at the first index without a row. Saving and loading take the same path, so
    // the bytes line up.
    for (DWORD i = 0; ClassAttributes(this, i, &row, nullptr, false); ++i)
    {
        if (!row.convert)
            continue;
        DWORD size = 0;
        // Without a runtime or a known type size the stream position of later rows would be
        // unknown, so the whole operation fails.
        if (!types || !types->GetTypeInfo(row.type, nullptr, &size, nullptr, nullptr))
            return 0;
        const std::size_t n = std::size_t(size) * row.count;
        if (!n)
            continue;
        // The accessors move 4, 4 and 16 bytes whatever the manager says.
        std::vector<BYTE> buffer(std::max<std::size_t>(n, 16));
        if (loading)
        {
            if (FAILED(storage->Read(buffer.data(), static_cast<DWORD>(n))))
                return 0;
            row.set(this, buffer.data());
        }
        else
        {
            row.get(this, buffer.data());
            if (FAILED(storage->Write(buffer.data(), static_cast<DWORD>(n))))
                return 0;
        }
    }
    // The base data follows the own rows in both directions; calling this earlier would change the
    // stored order.
    return RtsObject::Serialize(storage);
}

RtsObject* SCOPhysForceModifierFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Gives null instead of throwing when memory runs out, so the caller must check the result.
    return new (std::nothrow) SCOPhysForceModifier(objectGUID, classGUID, descriptor);
}

_GUID SCOPhysForceModifierFactory::GetClassGUID()
{
    return CLSID_SCOPhysForceModifier;
}

CSCOVersion SCOPhysForceModifierFactory::GetSCOVersion()
{
    return CSCOVersion(SCOPhysForceModifier::Version);
}

const char* SCOPhysForceModifierFactory::GetSCOGroup(DWORD)
{
    return nullptr;
}
