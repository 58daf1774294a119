// The usable 3D object: its attribute table, roll-over answers, stored form, copying, asset
// report, editor templates and factory.
#include "Raumding.h"

#include <CClassStorageException.h>
#include <IClassStorage.h>
#include <IRTS.h>
#include <RtsMessage.h>
#include <SCOVersion.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

namespace
{
constexpr DATATYPEID DT_TEXT64 = static_cast<DATATYPEID>(6);
const char* const s_Groups[] = {"Objects", nullptr};

// The position of a row is its attribute index, and OnCopyObject uses the same index into
// s_RowSizes. A row added, removed or moved here therefore needs the same change there.
const Attribute s_Rows[] = {
    {DT_SCO, 1, "ItemScript", true, true, true, GetRow<Raumding, &Raumding::GetItemScript>,
     NotifyRow<Raumding, &Raumding::SetItemScript, "ItemScript">},
    {DT_SCO, 1, "OnClickObject", true, true, true, GetRow<Raumding, &Raumding::GetOnClickObject>,
     SetRow<Raumding, &Raumding::SetOnClickObject>},
    {DT_INT, 1, "UseCount", true, true, true, GetRow<Raumding, &Raumding::GetUseCount>,
     SetRow<Raumding, &Raumding::SetUseCount>},
    {DT_INT, 1, "UseFaktor", true, true, true, GetRow<Raumding, &Raumding::GetUseFaktor>,
     SetRow<Raumding, &Raumding::SetUseFaktor>},
    {DT_INT, 1, "HitPoints", false, false, true, GetRow<Raumding, &Raumding::GetHitPoints>,
     SetRow<Raumding, &Raumding::SetHitPoints>},
    {DT_BOOL, 1, "ReactOnRollOver", true, true, true, GetRow<Raumding, &Raumding::GetReactOnRollOver>,
     SetRow<Raumding, &Raumding::SetReactOnRollOver>},
    {DT_TEXT64, 1, "KeyName", true, true, true, GetRow<Raumding, &Raumding::GetKeyName>,
     SetRow<Raumding, &Raumding::SetKeyName>},
    {DT_BOOL, 1, "ExternalMovement", true, true, true, GetRow<Raumding, &Raumding::GetExternalMovement>,
     NotifyRow<Raumding, &Raumding::SetExternalMovement, "ExternalMovement">},
};
static_assert(std::size(s_Rows) == Raumding::OwnAttributeCount);
// What each row's getter writes; the copy buffer is never smaller, whatever the manager says.
const DWORD s_RowSizes[] = {16, 16, 4, 4, 4, 1, 64, 1};
// This catches a missing entry but not a misplaced one. Each size must stand at its row's index,
// for example 64 at index 6 for KeyName.
static_assert(std::size(s_RowSizes) == Raumding::OwnAttributeCount);

// Script text handed out as template 0, and also the first part of template 1. Its three functions
// are stubs that dump their own name and return false.
const char kItemTemplate[] =
    "rem Function-Templates for Item-Handling\n\n"
    "rem Called by Trovel if the Player uses a Item with a Character2-SCO\n"
    "function bool GiveItemToTarget(SCO inTarget,eIB_FLAGS outItemCommando)\n"
    "begin\n"
    "   Dump(\"GiveItemToTarget\")\n"
    "   outItemCommando=eIB_GIVE_ITEM_TO_TARGET\n"
    "   return false\n"
    "end\n\n"
    "rem Called by Trovel if the Player combines the item in the hand with an item from the inventory-slot\n"
    "function bool CombineWithSlot(SCO inTarget,SCO outNewItem,eIB_FLAGS outItemCommando)\n"
    "begin\n"
    "   Dump(\"CombineWithSlot\")\n"
    "   rem use this commando for only removing the item from player-hand\n"
    "   rem outItemCommando=eIB_REMOVE_RHAND_ITEM\n"
    "   rem use this commando for inserting the new item into the inventory\n"
    "   rem outItemCommando=eIB_INSERT_NEW_ITEM\n"
    "   rem use this commando for replacing the item from the slot with the new item\n"
    "   rem outItemCommando=eIB_REPLACE_WITH_NEW_ITEM\n"
    "   return false\n"
    "end\n\n"
    "rem Called by Trovel if the Player combines the item in the hand with an object from 3D-View (level)\n"
    "function bool CombineWithObject(SCO inTarget,SCO outNewItem,eIB_FLAGS outItemCommando)\n"
    "begin\n"
    "   Dump(\"CombineWithObject\")\n"
    "   return false\n"
    "end\n";
const char kCollisionTemplate[] = "rem Called on collision\n"
                                  "rem inTarget is NULL if the collision was with scene\n"
                                  "function void OnCollision(SCO inTarget)\n"
                                  "begin\n"
                                  "   Dump(\"OnCollision\")\n"
                                  "   return 0\n"
                                  "end\n";
// The German remarks tell the script writer that this runs before the player or an NPC puts down
// or throws away an item. Returning true lets it happen and false prevents it, so the unedited
// stub blocks nothing.
const char kDropTemplate[] = "rem Wird aufgerufen bevor der Spieler/NPC ein Item ablegt bzw. wegwirft\n"
                             "rem bei return true  => Item wird abgelegt\n"
                             "rem bei return false => Item wird nicht weggeworfen\n"
                             "function bool OnDropItem()\n"
                             "begin\n"
                             "   Dump(\"OnDropItem\")\n"
                             "   return true\n"
                             "end\n";
// The counterpart for picking up: the remarks say it runs before the player takes an item, with
// true to take it and false to leave it.
const char kTakeTemplate[] = "rem Wird aufgerufen bevor der Spieler ein Item aufnimmt\n"
                             "rem bei return true  => nimmt er es auf\n"
                             "rem bei return false => nimmt er es nicht auf\n"
                             "function bool OnTakeItem()\n"
                             "begin\n"
                             "   Dump(\"OnTakeItem\")\n"
                             "   return true\n"
                             "end\n";

// The order must match the cases in TemplateCode, since the same index selects both name and text.
// Index 3, for example, is the OnDropItem name here and kDropTemplate there.
const char* const s_TemplateNames[] = {
    "Item: ItemScript",
    "Item: ItemScript with Collision-Function",
    "Item: OnCollision-Function",
    "Item: OnDropItem-Function",
    "Item: OnTakeItem-Function",
    "ItemCommando: eIB_UNKNOWN",
    "ItemCommando: eIB_REMOVE_RHAND_ITEM",
    "ItemCommando: eIB_GIVE_ITEM_TO_TARGET",
    "ItemCommando: eIB_INSERT_NEW_ITEM",
    "ItemCommando: eIB_REPLACE_WITH_NEW_ITEM",
};
// TemplateName checks its index against TemplateCount alone, so a shorter table would be read past
// its end.
static_assert(std::size(s_TemplateNames) == Raumding::TemplateCount);

// The comparison ignores case, so "itemscript" matches too. A null attribute answers false.
bool IsItemScript(const char* attribute)
{
    return attribute && strcasecmp(attribute, "ItemScript") == 0;
}

// The bytes go through a local GUID, so the field keeps its old value when the copy fails.
bool CopyGuidIn(Handle& field, const void* v)
{
    _GUID g{};
    if (!CopyAttributeIn(&g, v, sizeof(g)))
        return false;
    field = Handle(g);
    return true;
}
bool CopyGuidOut(void* v, const Handle& field)
{
    const _GUID g = field.Get();
    return CopyAttributeOut(v, &g, sizeof(g));
}
} // namespace

// ---- construction and interfaces --------------------------------------------------------------

Raumding::Raumding(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : Kinetra(objectGUID, classGUID, descriptor)
{
    // A new object starts with ExternalMovement off, as this flag is what that attribute reads and
    // writes.
    m_bSelfMoveSuppressed = false;
}

Raumding::~Raumding() = default;

bool Raumding::QueryInterface(DWORD interfaceId, void** out)
{
    // The cast has to come before the pointer turns into a void*, because the ISCO_3DObject part
    // may lie at another address than the object itself. Other ids go to Kinetra.
    if (interfaceId == ID_ISCO_3DObject)
        return OfferInterface(static_cast<ISCO_3DObject*>(this), out);
    return Kinetra::QueryInterface(interfaceId, out);
}

void Raumding::ReleaseInterface()
{
    Kinetra::ReleaseInterface();
}

bool Raumding::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // Passes the class's own rows together with Kinetra's function of the same kind, which gives
    // the walk its way on to the base class.
    return WalkAttributes(s_Rows, OwnAttributeCount, "Raumding", object, index, out, className, withBases,
                          &Kinetra::ClassAttributes);
}

bool Raumding::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool Raumding::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // Starts at Kinetra and so leaves out the rows of s_Rows. The index is counted from Kinetra's
    // answers, and the bases above it are asked for as well.
    return Kinetra::GetAttributeInfo(index, out, className, true);
}

// ---- accessors --------------------------------------------------------------------------------

bool Raumding::SetItemScript(void* v)
{
    // The new value goes into the member first because the interface test below is made on the
    // member. A failed copy returns here with the old script still in place.
    if (!CopyGuidIn(m_hItemScript, v))
        return false;
    // A null GUID is accepted and clears the script. For others, the null out pointer makes this a
    // mere question whether the object is a script.
    if (m_hItemScript.IsNull() || m_hItemScript.QueryInterface(ID_ISCO_Script, nullptr))
        return true;
    RtsMessage(2, "Raumding::SetItemScript", "%s - Script-Interface failure", ObjectName());
    // The former script is already overwritten, so a refused object leaves the attribute empty
    // instead of restoring the old value.
    m_hItemScript = Handle();
    return false;
}
bool Raumding::GetItemScript(void* v)
{
    return CopyGuidOut(v, m_hItemScript);
}
bool Raumding::GetOnClickObject(void* v)
{
    return CopyGuidOut(v, m_hOnClickObject);
}
bool Raumding::SetOnClickObject(void* v)
{
    // Unlike SetItemScript, this takes a GUID without asking the object for an interface.
    return CopyGuidIn(m_hOnClickObject, v);
}
bool Raumding::GetUseCount(void* v)
{
    return CopyAttributeOut(v, &m_iUseCount, 4);
}
bool Raumding::SetUseCount(void* v)
{
    return CopyAttributeIn(&m_iUseCount, v, 4);
}
bool Raumding::GetUseFaktor(void* v)
{
    return CopyAttributeOut(v, &m_iUseFaktor, 4);
}
bool Raumding::SetUseFaktor(void* v)
{
    return CopyAttributeIn(&m_iUseFaktor, v, 4);
}
bool Raumding::GetHitPoints(void* v)
{
    return CopyAttributeOut(v, &m_iHitPoints, 4);
}
bool Raumding::SetHitPoints(void* v)
{
    return CopyAttributeIn(&m_iHitPoints, v, 4);
}
bool Raumding::GetReactOnRollOver(void* v)
{
    return CopyAttributeOut(v, &m_bReactOnRollOver, 1);
}
bool Raumding::SetReactOnRollOver(void* v)
{
    if (!v)
        return false;
    // Any nonzero byte counts as true, so a caller's 2 is stored as a proper true and not as a raw
    // 2 in a bool.
    m_bReactOnRollOver = *static_cast<const BYTE*>(v) != 0;
    return true;
}
bool Raumding::GetKeyName(void* v)
{
    if (!v)
        return false;
    char* out = static_cast<char*>(v);
    // The caller's buffer must hold KeyNameMax + 1 bytes. For a short name strncpy fills the rest
    // with zeros, but for one of KeyNameMax characters or more it writes no terminator, which is
    // why the next line sets one.
    std::strncpy(out, m_KeyName.GetString(), KeyNameMax);
    out[KeyNameMax] = '\0';
    return true;
}
bool Raumding::SetKeyName(void* v)
{
    if (!v)
        return false;
    // The length is not checked beforehand; KeyNameMax goes to Assign as the limit. The overload
    // that takes a const char* refuses an overlong name instead.
    m_KeyName.Assign(static_cast<const char*>(v), KeyNameMax);
    return true;
}
bool Raumding::GetExternalMovement(void* v)
{
    return CopyAttributeOut(v, &m_bSelfMoveSuppressed, 1);
}
bool Raumding::SetExternalMovement(void* v)
{
    if (!v)
        return false;
    m_bSelfMoveSuppressed = *static_cast<const BYTE*>(v) != 0;
    return true;
}

// ---- roll-over, shadow, use -------------------------------------------------------------------

const char* Raumding::GetKeyName()
{
    return m_KeyName.GetString();
}
bool Raumding::SetKeyName(const char* name)
{
    // A name of exactly KeyNameMax characters still passes. A longer or null one is refused and
    // the old name stays.
    if (!name || std::strlen(name) > KeyNameMax)
        return false;
    m_KeyName.Assign(name, KeyNameMax);
    return true;
}
Handle Raumding::GetObjectToActivate()
{
    // Returns the handle as it was set, without resolving it. It is null when no object has been
    // assigned.
    return m_hOnClickObject;
}
bool Raumding::ReactOnRollover()
{
    return m_bReactOnRollOver;
}

void Raumding::GetBBox(_Point3<float>* min, _Point3<float>* max)
{
    Kinetra::GetBBox(min, max);
}
void Raumding::GetBSphere(_Point3<float>* centre, float* radius)
{
    Kinetra::GetBSphere(centre, radius);
}
void Raumding::PotentiallyVisible()
{
    Kinetra::PotentiallyVisible();
}

bool Raumding::UseWith(Handle, Handle, eUSEMODE, Handle*)
{
    // newItem is not written, so a caller must look at the result before reading it.
    return false;
}

// ---- lifecycle --------------------------------------------------------------------------------

void Raumding::Activate(Handle activator, DWORD time)
{
    Kinetra::Activate(activator, time);
}
void Raumding::Deactivate(Handle deactivator, DWORD time)
{
    Kinetra::Deactivate(deactivator, time);
}
void Raumding::AfterLoad()
{
    Kinetra::AfterLoad();
}
void Raumding::OnBeforeDelete()
{
    Kinetra::OnBeforeDelete();
}

DWORD Raumding::Run(DWORD now)
{
    // The second function answers for an exception out of Kinetra::Run: it logs the object's name
    // and returns ExceptionDelay in place of the base's result.
    return Guarded([&]() -> DWORD { return Kinetra::Run(now); },
                   [&]() -> DWORD
                   {
                       RtsMessage(2, "Raumding::Run", "%s - unknown exception in Kinetra", ObjectName());
                       return ExceptionDelay;
                   });
}

// ---- stored form, copying, assets -------------------------------------------------------------

int Raumding::Serialize(IClassStorage* storage)
{
    if (!storage)
        return 0;
    // The version leads the record in both directions. On loading, a record with any version other
    // than the current one is refused before a field is touched.
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    const bool loading = storage->IsLoading() != 0;
    if (loading && version.GetVersion() != Version)
        return 0;
    // Each field on its own, so that a short or damaged record answers 0 whatever the storage does.
    const auto raw = [&](void* field, DWORD size)
    { return loading ? storage->Read(field, size) >= 0 : storage->Write(field, size) >= 0; };
    // The flags travel as single bytes through locals. On loading they reach the members only
    // after all of this class's fields have been read, and any nonzero byte becomes true.
    BYTE react = m_bReactOnRollOver ? 1 : 0;
    BYTE external = m_bSelfMoveSuppressed ? 1 : 0;
    try
    {
        // This order is the layout of the record, shared by reading and writing, so a changed
        // order or a new field makes existing records unreadable and calls for a new Version. The
        // chain stops at the first failure; on loading, the fields before it have then already
        // been replaced.
        if (!m_hItemScript.Serialize(storage) || !m_hOnClickObject.Serialize(storage) || !raw(&m_iUseCount, 4) ||
            !raw(&m_iUseFaktor, 4) || !raw(&m_iHitPoints, 4) || !raw(&react, 1) || !m_KeyName.Serialize(storage) ||
            !raw(&external, 1))
            return 0;
    }
    catch (const CClassStorageException&)
    {
        // A storage exception from one of the fields above gives the same 0 as a failed read or
        // write.
        return 0;
    }
    if (loading)
    {
        m_bReactOnRollOver = react != 0;
        m_bSelfMoveSuppressed = external != 0;
        // A stored name is held to what the attribute can carry.
        m_KeyName.Truncate(KeyNameMax);
    }
    // Kinetra's data follows this class's fields in the record, so this call must stay last.
    return Kinetra::Serialize(storage);
}

bool Raumding::OnCopyObject(Handle& target)
{
    void* part = nullptr;
    if (!target.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return false;
    // The void* holds an ISCO_RtsObject pointer and must be cast back to exactly that type first.
    // Only then can the second cast find the RtsObject around it.
    auto* copy = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    // Without a datatype manager every row below is skipped, but the base class still copies its
    // part.
    IDatatypeManager* types = g_pRTS ? g_pRTS->GetDatatypeManager() : nullptr;
    for (DWORD i = 0; i < OwnAttributeCount; ++i)
    {
        const Attribute& row = s_Rows[i];
        DWORD size = 0;
        if (!types || !types->GetTypeInfo(row.type, nullptr, &size, nullptr, nullptr) || size * row.count == 0)
            continue;
        // Takes the larger of the two sizes. If the manager reported 32 bytes for KeyName, the
        // buffer would still have 64, the size listed for its getter.
        std::vector<BYTE> buffer(std::max<DWORD>(size * row.count, s_RowSizes[i]));
        // The setter runs only when the getter has filled the buffer. Its result is not looked at,
        // so one refused value does not stop the remaining rows.
        if (row.get(this, buffer.data()))
            row.set(copy, buffer.data());
    }
    // Gives back the interface obtained from the QueryInterface above. It must follow the last
    // row.set, which still uses the pointer.
    copy->ReleaseInterface();
    return Kinetra::OnCopyObject(target);
}

bool Raumding::GetAssetInfo(AssetInfoCallback callback)
{
    // Null references and objects without the asset interface are passed over. An object set in
    // both attributes reports twice, as nothing here filters duplicates.
    for (const Handle* h : {&m_hItemScript, &m_hOnClickObject})
    {
        void* part = nullptr;
        if (!h->IsNull() && h->QueryInterface(ID_ISCO_AssetInfo, &part) && part)
        {
            auto* assets = static_cast<ISCO_AssetInfo*>(part);
            assets->GetAssetInfo(callback);
            assets->ReleaseInterface();
        }
    }
    return Kinetra::GetAssetInfo(callback);
}

// ---- editor templates -------------------------------------------------------------------------

const char* Raumding::TemplateName(DWORD index)
{
    return index < TemplateCount ? s_TemplateNames[index] : nullptr;
}

// The joined text is a static built on the first call, so the pointer returned for index 1 stays
// valid after the function returns. Indices 5 to 9 yield just the constant's name, not a whole
// function.
const char* Raumding::TemplateCode(DWORD index)
{
    // The item functions, then the collision function, as one text.
    static const std::string kWithCollision = std::string(kItemTemplate) + "\n" + kCollisionTemplate;
    switch (index)
    {
    case 0:
        return kItemTemplate;
    case 1:
        return kWithCollision.c_str();
    case 2:
        return kCollisionTemplate;
    case 3:
        return kDropTemplate;
    case 4:
        return kTakeTemplate;
    case 5:
        return "eIB_UNKNOWN";
    case 6:
        return "eIB_REMOVE_RHAND_ITEM";
    case 7:
        return "eIB_GIVE_ITEM_TO_TARGET";
    case 8:
        return "eIB_INSERT_NEW_ITEM";
    case 9:
        return "eIB_REPLACE_WITH_NEW_ITEM";
    default:
        return nullptr;
    }
}

const char* Raumding::GetDefaultScriptName(int index, char* attribute)
{
    // The cast turns a negative index into a huge one, for example -1 into 4294967295, so it fails
    // the range test. Whatever fails goes to Kinetra with its index unchanged: 10 arrives there as
    // 10, not as 0.
    if (IsItemScript(attribute) && static_cast<DWORD>(index) < TemplateCount)
        return TemplateName(static_cast<DWORD>(index));
    return Kinetra::GetDefaultScriptName(index, attribute);
}

const char* Raumding::GetDefaultScriptCode(int index, char* attribute)
{
    // The condition must stay the same as in GetDefaultScriptName, or a name and the code fetched
    // with the same index would no longer belong together.
    if (IsItemScript(attribute) && static_cast<DWORD>(index) < TemplateCount)
        return TemplateCode(static_cast<DWORD>(index));
    return Kinetra::GetDefaultScriptCode(index, attribute);
}

// ---- factory ----------------------------------------------------------------------------------

RaumdingFactory::RaumdingFactory() : RtsObjectFactory("Raumding") {}

RtsObject* RaumdingFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // A failed allocation gives a null pointer instead of an exception, so the caller has to test
    // the result.
    return new (std::nothrow) Raumding(objectGUID, classGUID, descriptor);
}

int RaumdingFactory::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Raumding::Version);
    // The version is all that the factory stores; the fields of an object are handled by
    // Raumding::Serialize.
    return version.Serialize(storage) ? 1 : 0;
}

_GUID RaumdingFactory::GetClassGUID()
{
    return CLSID_Raumding;
}

CSCOVersion RaumdingFactory::GetSCOVersion()
{
    return CSCOVersion(Raumding::Version);
}

const char* RaumdingFactory::GetSCOGroup(DWORD i)
{
    // Index 0 gives "Objects", index 1 the null that ends the table, and higher ones null through
    // the range test. A caller can count up until it gets null.
    return i < std::size(s_Groups) ? s_Groups[i] : nullptr;
}
