// The item: its attribute table and accessors, the inventory answers, the stored forms (the
// current one and the old one without a hook script), the hook script, the vanish timer and the
// run step, the editor templates and the factory.
#include "Trovel.h"

#include <CClassStorageException.h>
#include <IClassStorage.h>
#include <IRTS.h>
#include <ISCOFeedback.h>
#include <ISCO_Script.h>
#include <RtsMessage.h>
#include <SCOInterfacePtr.h>
#include <SCOVersion.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <strings.h>
#include <vector>

// Puts an inventory item on top of the physical object Raumding. The editor and OnCopyObject reach
// its fields through the row table, whose order has to match the size list beside it. A hook
// script is first bound and then searched for its functions, and only after both steps can Notify
// ask it to decide about taking, dropping or combining. Run adds the active time to the vanish
// timer and lets go of a collision sound that has ended. The two 3D sound distances are static, so
// all items share them and the factory stores them.
float Trovel::m_fMinDistance3DS = 300.0f;
float Trovel::m_fMaxDistance3DS = 3000.0f;
// The methods here reach the sound manager through this table of function pointers, so replacing
// its entries changes the sound backend for all items at once.
CTrovelSound Trovel::s_Sound = {&SoundManagerAvailable, &ItemSoundLoad, &ItemSoundPlay, &ItemSoundIsPlaying,
                                &ItemSoundRelease};

namespace
{
constexpr float kPi = 3.14159265358979f;
const char* const s_Groups[] = {"Outdated", nullptr};
// Indexed by the hook constants (HookOnTake, HookOnDrop, HookOnCombine). The names, the templates
// below and the function slots share this order, so a new hook needs an entry in each.
const char* const s_HookNames[] = {"OnTake", "OnDrop", "OnCombine"};
// The editor offers these texts as starting code. The return values they promise for a missing
// routine are the defaults set in OnTake, OnDrop and OnCombine, so change both together.
const char* const s_HookTemplates[] = {
    "rem Called when the player takes this item.\n"
    "rem If the routine does not exist the return value is true.\n"
    "function bool OnTake()\n"
    "begin\n"
    "  Dump(\"OnTake\")\n"
    "  return true\n"
    "end",
    "rem Called when the player drops this item.\n"
    "rem If the routine does not exist the return value is true.\n"
    "function bool OnDrop()\n"
    "begin\n"
    "  Dump(\"OnDrop\")\n"
    "  return true\n"
    "end",
    "rem Called when the player wants to combine this item with an other object.\n"
    "rem Return true when this is possible and the handle to the result in the\n"
    "rem parameter.\n"
    "rem If the routine does not exist the return value is false.\n"
    "function bool OnCombine(SCO mod_scoObject)\n"
    "begin\n"
    "  Dump(\"Failed: OnCombine with SCO \")\n"
    "  Dump(mod_scoObject)\n"
    "  return false\n"
    "end",
};

// The table; the three setters that tell the editor of their change are NotifyRows.
const Attribute s_Rows[] = {
    {DT_FILENAME, 1, "CollisionSound", true, true, true, GetRow<Trovel, &Trovel::GetCollisionSound>,
     NotifyRow<Trovel, &Trovel::SetCollisionSound, "CollisionSound">},
    {DT_FLOAT, 1, "UseRange", true, true, true, GetRow<Trovel, &Trovel::GetUseRange>,
     SetRow<Trovel, &Trovel::SetUseRange>},
    {DT_FLOAT, 1, "VelocityOfFall", true, true, true, GetRow<Trovel, &Trovel::GetVelocityOfFall>,
     SetRow<Trovel, &Trovel::SetVelocityOfFall>},
    {DT_FLOAT, 1, "ObjectSpeed", true, true, true, GetRow<Trovel, &Trovel::GetObjectSpeed>,
     SetRow<Trovel, &Trovel::SetObjectSpeed>},
    {DT_SCO, 1, "Script", true, true, true, GetRow<Trovel, &Trovel::GetScript>,
     NotifyRow<Trovel, &Trovel::SetScript, "Script">},
    {DT_FLOAT, 1, "MinDistance3DS", true, false, false, GetRow<Trovel, &Trovel::GetTrovelMinDistance3DS>,
     SetRow<Trovel, &Trovel::SetTrovelMinDistance3DS>},
    {DT_FLOAT, 1, "MaxDistance3DS", true, false, false, GetRow<Trovel, &Trovel::GetTrovelMaxDistance3DS>,
     SetRow<Trovel, &Trovel::SetTrovelMaxDistance3DS>},
    {DT_DWORD, 1, "RunningTime", false, false, true, GetRow<Trovel, &Trovel::GetRunningTime>,
     SetRow<Trovel, &Trovel::SetRunningTime>},
    {DT_FILENAME, 1, "IdentifyBitmap", false, false, true, GetRow<Trovel, &Trovel::GetIdentifyBitmap>,
     SetRow<Trovel, &Trovel::SetIdentifyBitmap>},
    {DT_FILENAME, 1, "SlotBitmap", false, false, true, GetRow<Trovel, &Trovel::GetSlotBitmap>,
     SetRow<Trovel, &Trovel::SetSlotBitmap>},
    {DT_BYTE, 1, "SlotBitmapIndex", false, false, true, GetRow<Trovel, &Trovel::GetSlotBitmapIndex>,
     SetRow<Trovel, &Trovel::SetSlotBitmapIndex>},
    {DT_INT, 1, "SlotItemWidth", false, false, true, GetRow<Trovel, &Trovel::GetSlotItemWidth>,
     SetRow<Trovel, &Trovel::SetSlotItemWidth>},
    {DT_INT, 1, "SlotItemHeight", false, false, true, GetRow<Trovel, &Trovel::GetSlotItemHeight>,
     SetRow<Trovel, &Trovel::SetSlotItemHeight>},
    {DT_INT, 1, "SlotBitmapWidth", false, false, true, GetRow<Trovel, &Trovel::GetSlotBitmapWidth>,
     SetRow<Trovel, &Trovel::SetSlotBitmapWidth>},
    {DT_INT, 1, "SlotBitmapHeight", false, false, true, GetRow<Trovel, &Trovel::GetSlotBitmapHeight>,
     SetRow<Trovel, &Trovel::SetSlotBitmapHeight>},
    {DT_INT, 1, "VanishTime", false, false, true, GetRow<Trovel, &Trovel::GetVanishTime>,
     NotifyRow<Trovel, &Trovel::SetVanishTime, "VanishTime">},
    {DT_BOOL, 1, "TooBigForInventory", false, false, true, GetRow<Trovel, &Trovel::GetTooBigForInventory>,
     SetRow<Trovel, &Trovel::SetTooBigForInventory>},
    {DT_BOOL, 1, "IsWeapon", false, false, true, GetRow<Trovel, &Trovel::GetIsWeapon>,
     SetRow<Trovel, &Trovel::SetIsWeapon>},
    {DT_BOOL, 1, "UseParent", false, false, true, GetRow<Trovel, &Trovel::GetUseParent>,
     SetRow<Trovel, &Trovel::SetUseParent>},
};
static_assert(std::size(s_Rows) == Trovel::OwnAttributeCount);
// What each row's getter writes; the copy buffer is never smaller, whatever the manager says.
const DWORD s_RowSizes[] = {256, 4, 4, 4, 16, 4, 4, 4, 256, 256, 1, 4, 4, 4, 4, 4, 1, 1, 1};
// The assertion compares the counts and can't see a wrong order: entry i has to be the size for
// row i.
static_assert(std::size(s_RowSizes) == Trovel::OwnAttributeCount);

bool IsScriptAttribute(const char* attribute)
{
    return attribute && strcasecmp(attribute, "Script") == 0;
}

bool CopyBool(bool& field, const void* v)
{
    // The value is read as a byte and not as a bool, so a caller's 2 becomes true instead of an
    // invalid bool.
    if (!v)
        return false;
    field = *static_cast<const BYTE*>(v) != 0;
    return true;
}

bool CopyText(void* v, const CDynString& text)
{
    if (!v)
        return false;
    char* out = static_cast<char*>(v);
    // strncpy fills the rest with zeros, so the caller's buffer needs FileNameMax + 1 bytes even
    // for a short name. It adds no terminator to a name that fills the limit, hence the next line.
    std::strncpy(out, text.GetString(), Trovel::FileNameMax);
    out[Trovel::FileNameMax] = '\0';
    return true;
}

float ClampSpeed(float value)
{
    // Speeds stay within 0 to 500: -3 becomes 0, 620 becomes 500, and 120 is kept.
    return value < 0.0f ? 0.0f : (value > 500.0f ? 500.0f : value);
}
} // namespace

// ---- construction and interfaces --------------------------------------------------------------

Trovel::Trovel(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : Raumding(objectGUID, classGUID, descriptor)
{
    SetFootAngle(-1.0f);
    SetGlueAngle(-1.0f);
    // The angles are set in radians: 40 degrees is about 0.698, and the 30 below is about 0.524.
    SetAdhesionAngle(40.0f * kPi / 180.0f);
    SetSlideAngle(30.0f * kPi / 180.0f);
    SetElasticity(0.1f);
    SetRolling(false);
    // Items move by physics, not by their animation.
    m_bSelfMoveSuppressed = true;
}

Trovel::~Trovel()
{
    // The manager is asked first, because an item may be destroyed when sound is no longer
    // available. In that case the pointer is simply dropped.
    if (m_pCollisionSound && s_Sound.Available && s_Sound.Available())
        s_Sound.Release(m_pCollisionSound);
    // The hook script was given back in OnBeforeDelete; an item destroyed without it (the database
    // closing) may outlive its script, which is no longer there to be released.
    m_pHookScript = nullptr;
}

bool Trovel::QueryInterface(DWORD interfaceId, void** out)
{
    switch (interfaceId)
    {
    case ID_ISCO_Item:
        // The cast selects the right base part before the address turns into a void pointer. With
        // several bases these addresses differ, so passing plain this would hand out the wrong
        // one.
        return OfferInterface(static_cast<ISCO_Item*>(this), out);
    case ID_ISCO_PassiveContact:
        return OfferInterface(static_cast<ISCO_PassiveContact*>(this), out);
    default:
        return Raumding::QueryInterface(interfaceId, out);
    }
}

void Trovel::ReleaseInterface()
{
    Raumding::ReleaseInterface();
}

bool Trovel::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // Raumding's table is passed along as the continuation, so the base rows are numbered after
    // the item's own 19 when withBases is set.
    return WalkAttributes(s_Rows, OwnAttributeCount, "Trovel", object, index, out, className, withBases,
                          &Raumding::ClassAttributes);
}

bool Trovel::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool Trovel::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // The qualified call skips the item's own override, so index 0 is the first base row here and
    // not CollisionSound.
    return Raumding::GetAttributeInfo(index, out, className, true);
}

// ---- accessors --------------------------------------------------------------------------------

bool Trovel::GetCollisionSound(void* v)
{
    return CopyAttributeOut(v, m_szCollisionSound, std::strlen(m_szCollisionSound) + 1);
}
bool Trovel::SetVanishTime(void* v)
{
    if (!CopyAttributeIn(&m_iVanishTime, v, 4))
        return false;
    // While the vanish time is -1, Run doesn't move this clock forward. Without the restart, the
    // first run after switching the timer on would count all the time since the clock was last
    // set. The running time collected so far is kept.
    m_dwLastRunTime = g_pRTS ? g_pRTS->GetTime() : 0;
    return true;
}
bool Trovel::GetVanishTime(void* v)
{
    return CopyAttributeOut(v, &m_iVanishTime, 4);
}
bool Trovel::GetSlotBitmapIndex(void* v)
{
    return CopyAttributeOut(v, &m_cSlotBitmapIndex, 1);
}
bool Trovel::SetSlotBitmapIndex(void* v)
{
    if (!v)
        return false;
    const std::int8_t value = *static_cast<const std::int8_t*>(v);
    // The byte is signed, so the range is 0 to 64: 100 becomes 64, and a stored 200 reads as -56
    // and becomes 0.
    m_cSlotBitmapIndex = value < 0 ? 0 : (value > 64 ? 64 : value);
    return true;
}
bool Trovel::GetSlotBitmap(void* v)
{
    return CopyText(v, m_SlotBitmap);
}
bool Trovel::SetSlotBitmap(void* v)
{
    if (!v)
        return false;
    m_SlotBitmap.Assign(static_cast<const char*>(v), FileNameMax);
    return true;
}
bool Trovel::GetSlotItemWidth(void* v)
{
    return CopyAttributeOut(v, &m_iSlotItemWidth, 4);
}
bool Trovel::SetSlotItemWidth(void* v)
{
    return CopyAttributeIn(&m_iSlotItemWidth, v, 4);
}
bool Trovel::GetSlotItemHeight(void* v)
{
    return CopyAttributeOut(v, &m_iSlotItemHeight, 4);
}
bool Trovel::SetSlotItemHeight(void* v)
{
    return CopyAttributeIn(&m_iSlotItemHeight, v, 4);
}
bool Trovel::GetSlotBitmapWidth(void* v)
{
    return CopyAttributeOut(v, &m_iSlotBitmapWidth, 4);
}
bool Trovel::SetSlotBitmapWidth(void* v)
{
    return CopyAttributeIn(&m_iSlotBitmapWidth, v, 4);
}
bool Trovel::GetSlotBitmapHeight(void* v)
{
    return CopyAttributeOut(v, &m_iSlotBitmapHeight, 4);
}
bool Trovel::SetSlotBitmapHeight(void* v)
{
    return CopyAttributeIn(&m_iSlotBitmapHeight, v, 4);
}
bool Trovel::SetScript(void* v)
{
    _GUID g{};
    if (!CopyAttributeIn(&g, v, sizeof(g)))
        return false;
    // Binding has to come first, because InitRezitations searches the script that is bound at that
    // moment. A null handle, or an object that is no script, leaves the item without hooks, and
    // the setter still answers true.
    BindHookScript(Handle(g));
    InitRezitations();
    return true;
}
bool Trovel::GetScript(void* v)
{
    const _GUID g = HookScriptHandle().Get();
    return CopyAttributeOut(v, &g, sizeof(g));
}
bool Trovel::GetIdentifyBitmap(void* v)
{
    return CopyText(v, m_IdentifyBitmap);
}
bool Trovel::SetIdentifyBitmap(void* v)
{
    if (!v)
        return false;
    m_IdentifyBitmap.Assign(static_cast<const char*>(v), FileNameMax);
    return true;
}
bool Trovel::GetUseRange(void* v)
{
    return CopyAttributeOut(v, &m_fUseRange, 4);
}
bool Trovel::SetUseRange(void* v)
{
    return CopyAttributeIn(&m_fUseRange, v, 4);
}
bool Trovel::GetTooBigForInventory(void* v)
{
    return CopyAttributeOut(v, &m_bTooBigForInventory, 1);
}
bool Trovel::SetTooBigForInventory(void* v)
{
    return CopyBool(m_bTooBigForInventory, v);
}
bool Trovel::GetIsWeapon(void* v)
{
    return CopyAttributeOut(v, &m_bIsWeapon, 1);
}
bool Trovel::SetIsWeapon(void* v)
{
    return CopyBool(m_bIsWeapon, v);
}
bool Trovel::GetUseParent(void* v)
{
    return CopyAttributeOut(v, &m_bUseParent, 1);
}
bool Trovel::SetUseParent(void* v)
{
    return CopyBool(m_bUseParent, v);
}
bool Trovel::GetRunningTime(void* v)
{
    return CopyAttributeOut(v, &m_dwRunningTime, 4);
}
bool Trovel::SetRunningTime(void* v)
{
    return CopyAttributeIn(&m_dwRunningTime, v, 4);
}
bool Trovel::GetVelocityOfFall(void* v)
{
    return CopyAttributeOut(v, &m_fVelocityOfFall, 4);
}
bool Trovel::SetVelocityOfFall(void* v)
{
    float value = 0.0f;
    // The value goes through a local, so a failed copy leaves the field as it was and an unclamped
    // speed is never stored. SetObjectSpeed works the same way.
    if (!CopyAttributeIn(&value, v, 4))
        return false;
    m_fVelocityOfFall = ClampSpeed(value);
    return true;
}
bool Trovel::GetObjectSpeed(void* v)
{
    return CopyAttributeOut(v, &m_fObjectSpeed, 4);
}
bool Trovel::SetObjectSpeed(void* v)
{
    float value = 0.0f;
    if (!CopyAttributeIn(&value, v, 4))
        return false;
    m_fObjectSpeed = ClampSpeed(value);
    return true;
}
bool Trovel::GetTrovelMinDistance3DS(void* v)
{
    return CopyAttributeOut(v, &m_fMinDistance3DS, 4);
}
bool Trovel::SetTrovelMinDistance3DS(void* v)
{
    // This writes the static field: setting the distance on one item changes it for all of them.
    // The same holds for the maximum.
    return CopyAttributeIn(&m_fMinDistance3DS, v, 4);
}
bool Trovel::GetTrovelMaxDistance3DS(void* v)
{
    return CopyAttributeOut(v, &m_fMaxDistance3DS, 4);
}
bool Trovel::SetTrovelMaxDistance3DS(void* v)
{
    return CopyAttributeIn(&m_fMaxDistance3DS, v, 4);
}

// ---- inventory answers and sight --------------------------------------------------------------

const char* Trovel::GetSlotBitmap()
{
    return m_SlotBitmap.GetString();
}
const char* Trovel::GetIdentifyBitmap()
{
    return m_IdentifyBitmap.GetString();
}
char Trovel::GetSlotBitmapIndex()
{
    return static_cast<char>(m_cSlotBitmapIndex);
}
int Trovel::GetSlotItemWidth()
{
    return m_iSlotItemWidth;
}
int Trovel::GetSlotItemHeight()
{
    return m_iSlotItemHeight;
}
int Trovel::GetSlotBitmapWidth()
{
    return m_iSlotBitmapWidth;
}
int Trovel::GetSlotBitmapHeight()
{
    return m_iSlotBitmapHeight;
}
float Trovel::GetUseRange()
{
    // The attribute of the same name is in metres and the inventory gets engine units, so the
    // conversion happens here and not in the setter.
    return m_fUseRange * MetresToUnits;
}
bool Trovel::IsWeapon()
{
    return m_bIsWeapon;
}
bool Trovel::TooBigForInventory()
{
    return m_bTooBigForInventory;
}
bool Trovel::UseParent()
{
    return m_bUseParent;
}

bool Trovel::OnTake()
{
    // Notify changes the result only when a hook really answers, so an item without a script, or
    // without this function, can be taken.
    bool result = true;
    Notify(HookOnTake, result, nullptr, 0);
    return result;
}

bool Trovel::OnDrop()
{
    // The item script decides when there is one; the hook script only without it.
    CSCOInterfacePtr<ISCO_Script> itemScript(m_hItemScript);
    // The item script is a different object from the hook script. When it is there its answer is
    // final, and the OnDrop hook isn't run at all.
    if (itemScript)
        return scoFunction_OnDropItem(itemScript);
    bool result = true;
    Notify(HookOnDrop, result, nullptr, 0);
    return result;
}

bool Trovel::OnCombine(tagSCO* other)
{
    // The default is false here, in contrast to taking and dropping: without a hook that agrees,
    // nothing can be combined.
    bool result = false;
    const CParam param{DT_SCO, other};
    Notify(HookOnCombine, result, &param, 1);
    return result;
}

eSR_OBJECT_TYPE Trovel::GetSROType()
{
    return eSR_ITEM;
}
bool Trovel::IsBlockingLine(const _Point3<float>&, const _Point3<float>&) const
{
    return true;
}
unsigned int Trovel::GetNumSightSamplePoints() const
{
    return 1;
}
_Point3<float> Trovel::GetSightSamplePoint(unsigned int)
{
    // The single sample point is the item's position, so sight is decided by that point and not by
    // the item's extent.
    return m_Pos.m_Translation;
}

void Trovel::GetBBox(_Point3<float>* min, _Point3<float>* max)
{
    Raumding::GetBBox(min, max);
}
void Trovel::GetBSphere(_Point3<float>* centre, float* radius)
{
    Raumding::GetBSphere(centre, radius);
}
void Trovel::PotentiallyVisible()
{
    Raumding::PotentiallyVisible();
}

// ---- hook script ------------------------------------------------------------------------------

void Trovel::ReleaseHookScript()
{
    // The function pointers came from the script about to be released, so they are cleared with
    // it. Otherwise Notify could find a slot filled by a script that is gone.
    for (void*& f : m_apHookFunctions)
        f = nullptr;
    m_hHookScript = Handle();
    if (m_pHookScript)
    {
        // The member is cleared before the release, so any call that comes back into the item
        // during it finds no script and can't release it twice.
        ISCO_Script* script = m_pHookScript;
        m_pHookScript = nullptr;
        script->ReleaseInterface();
    }
}

void Trovel::BindHookScript(const Handle& script)
{
    // The old script goes first, even when the same one is bound again. This also clears
    // m_hHookScript, so a caller must pass a handle of its own and not that member.
    ReleaseHookScript();
    void* part = nullptr;
    if (!script.IsNull() && script.QueryInterface(ID_ISCO_Script, &part) && part)
    {
        // The reference from QueryInterface is kept until ReleaseHookScript gives it back. The
        // function slots are still null now; the caller has to see that InitRezitations runs
        // before the hooks can work.
        m_pHookScript = static_cast<ISCO_Script*>(part);
        m_hHookScript = script;
    }
}

Handle Trovel::HookScriptHandle() const
{
    return m_pHookScript ? m_hHookScript : Handle();
}

void Trovel::InitRezitations()
{
    // Every slot is rewritten, so no pointer from an earlier script stays behind. A function the
    // script doesn't have gives a null slot, which Notify treats as no answer.
    for (int i = 0; i < HookCount; ++i)
        m_apHookFunctions[i] = m_pHookScript ? m_pHookScript->FindRezitation(s_HookNames[i]) : nullptr;
}

void Trovel::Notify(int hook, bool& result, const CParam* params, int count)
{
    // Each early return in this method leaves the result at the caller's default. A missing
    // script, a missing function, a failed run and an unusable return value all count as no
    // answer.
    if (!m_pHookScript || hook < 0 || hook >= HookCount || !m_apHookFunctions[hook])
        return;
    // The order is fixed: empty the stack, push the parameters, run, then fetch the return value.
    // Without the reset, values left from an earlier call could be taken for parameters.
    m_pHookScript->StackReset();
    for (int i = 0; i < count; ++i)
        m_pHookScript->StackPushParameter(params[i].type, 1, params[i].data, false);
    if (!m_pHookScript->RunRezitation(s_HookNames[hook], m_apHookFunctions[hook], GetHandle()))
        return;
    DATATYPEID type = DT_UNDEFINED;
    int elements = 0;
    void* data = nullptr;
    if (!m_pHookScript->GetReturnValue(type, elements, data) || !data || elements <= 0)
        return;
    IDatatypeManager* types = g_pRTS ? g_pRTS->GetDatatypeManager() : nullptr;
    DWORD size = 0;
    // The data is read only when the runtime knows the type and gives it a size, so at least one
    // byte stands behind the pointer.
    if (!types || !types->GetTypeInfo(type, nullptr, &size, nullptr, nullptr) || size == 0)
        return;
    // Never more than the caller's one bool; the byte is read as a truth value.
    BYTE first = 0;
    std::memcpy(&first, data, 1);
    result = first != 0;
}

// ---- lifecycle --------------------------------------------------------------------------------

void Trovel::FeedbackLine(const char* text)
{
    if (g_pRTS)
        if (ISCOFeedback* feedback = g_pRTS->GetFeedback())
            feedback->PrintLine(ObjectName(), text);
}

void Trovel::Say(int level, const char* source, const char* format)
{
    // The format must hold exactly one %s, because the object's name is the only argument passed
    // on. Messages with more values call RtsMessage directly, as AfterLoad does.
    RtsMessage(level, source, format, ObjectName());
}

bool Trovel::Refuse(int level, const char* source, const char* format)
{
    Say(level, source, format);
    return false;
}

void Trovel::Activate(Handle activator, DWORD time)
{
    // The clock restarts so that the time spent inactive doesn't count, while the running time is
    // kept. An item with a vanish time of 10 that was active for 4 seconds still has 6 left,
    // however long it was switched off.
    m_dwLastRunTime = g_pRTS ? g_pRTS->GetTime() : 0;
    Raumding::Activate(activator, time);
}

void Trovel::Deactivate(Handle deactivator, DWORD time)
{
    // An inactive item keeps no sound loaded. The file name stays, so the sound can be loaded
    // again later, for example in OnWakeUp.
    if (m_pCollisionSound)
        ReleaseCollisionSound("[Deactivate] Releasing Collision-Sound");
    Raumding::Deactivate(deactivator, time);
}

void Trovel::AfterLoad()
{
    Raumding::AfterLoad();
    if (m_szCollisionSound[0])
    {
        // A missing sound manager or sound file is only reported. The item still loads and goes on
        // to its hooks.
        if (!s_Sound.Available())
        {
            Say(1, "Trovel::AfterLoad", "%s - Tonwart not available");
        }
        else if (LoadCollisionSound())
        {
            FeedbackLine("[AfterLoad] Loading Collision-Sound");
        }
        else
        {
            RtsMessage(1, "Trovel::AfterLoad", "%s - Couldn't load collision-sound: %s", ObjectName(),
                       m_szCollisionSound);
        }
    }
    // Serialize binds the script but doesn't search it, so this call is what makes the hooks of a
    // loaded item work.
    InitRezitations();
}

void Trovel::OnBeforeDelete()
{
    // The script has to be given back here, while it can still be reached; the destructor merely
    // forgets the pointer.
    ReleaseHookScript();
    Raumding::OnBeforeDelete();
}

DWORD Trovel::OnWakeUp()
{
    // The time asleep is left out of the running time by restarting the clock, but only for an
    // active item.
    if (g_pRTS && g_pRTS->IsActive(GetHandle()))
        m_dwLastRunTime = g_pRTS->GetTime();
    // Run and Deactivate may have let go of the sound, so it is loaded again if the item has a
    // name for one. The load comes last in the condition, so it is tried only when a sound is
    // missing, named and available, and a failure is just reported.
    if (!m_pCollisionSound && m_szCollisionSound[0] && s_Sound.Available() && !LoadCollisionSound())
        Say(0, "Trovel::OnWakeUp", "%s - Couldn't reload Collisionsound");
    return Kinetra::OnWakeUp();
}

DWORD Trovel::OnFallAsleep()
{
    const DWORD delay = Kinetra::OnFallAsleep();
    // An item with a running vanish timer stays awake until it has vanished.
    if (m_iVanishTime != -1 && delay < static_cast<DWORD>(m_iVanishTime))
        return (static_cast<DWORD>(m_iVanishTime) + 1) * 1000u;
    return delay;
}

DWORD Trovel::Run(DWORD now)
{
    if (m_iVanishTime != -1)
    {
        // The unsigned difference stays right when the game time wraps. RunningTime is in
        // milliseconds and VanishTime in seconds, so a vanish time of 5 is reached at 5000.
        m_dwRunningTime += now - m_dwLastRunTime;
        // Vanishing means that the item deactivates itself through the runtime; it isn't deleted
        // here.
        if (m_dwRunningTime >= static_cast<DWORD>(m_iVanishTime) * 1000u && g_pRTS)
            g_pRTS->Deactivate(GetHandle(), GetHandle(), true);
        m_dwLastRunTime = now;
    }
    // A pending collision goes first, so the sound isn't released in the very run that may need
    // it. Otherwise it goes when it was started at all (a start time of 0 means it was not), its
    // release delay has passed and it no longer plays.
    if (m_bCollisionPending)
        ReactOnCollision();
    else if (m_pCollisionSound && m_dwSoundStarted != 0 && now - m_dwSoundStarted >= m_dwSoundReleaseDelay &&
             !s_Sound.IsPlaying(m_pCollisionSound))
        ReleaseCollisionSound("[Run] Releasing Collision-Sound");
    // Only the base class's step is guarded. If it throws, the item reports it and answers with
    // ExceptionDelay instead of passing the exception on to the runtime.
    return Guarded([&]() -> DWORD { return Raumding::Run(now); },
                   [&]() -> DWORD
                   {
                       Say(2, "Trovel::Run", "%s - unknown exception in Raumding");
                       return ExceptionDelay;
                   });
}

// ---- stored form, copying, assets -------------------------------------------------------------

bool Trovel::LoadVersion1(IClassStorage* storage)
{
    // A negative count from Read means failure. This form of the record is checked field by field,
    // so a short one ends with false.
    const auto raw = [&](void* field, DWORD size) { return storage->Read(field, size) >= 0; };
    DWORD length = 0;
    // The length comes from the record, so it is checked before it is used. It must be smaller
    // than the buffer to leave room for the terminator.
    if (!raw(&length, 4) || length >= sizeof(m_szCollisionSound))
        return false;
    char name[256] = {};
    if (length && !raw(name, length))
        return false;
    name[length] = '\0';

    // All values are read into locals first, so a record that breaks off halfway leaves the item
    // as it was.
    CDynString identify, slot;
    std::int8_t index = 0;
    int itemWidth = 0, itemHeight = 0, bitmapWidth = 0, bitmapHeight = 0, vanish = 0;
    float useRange = 0, fall = 0, speed = 0;
    BYTE tooBig = 0, weapon = 0, useParent = 0;
    DWORD running = 0;
    try
    {
        // The strings may report a damaged record by an exception, which is turned into the same
        // false that the raw reads give.
        if (!identify.Serialize(storage) || !slot.Serialize(storage))
            return false;
    }
    catch (const CClassStorageException&)
    {
        return false;
    }
    // The order of these reads is the layout of the old record, and the chain stops at the first
    // failure. It ends with the running time, whereas the current form has the hook script's
    // handle after it.
    if (!raw(&index, 1) || !raw(&itemWidth, 4) || !raw(&itemHeight, 4) || !raw(&bitmapWidth, 4) ||
        !raw(&bitmapHeight, 4) || !raw(&useRange, 4) || !raw(&vanish, 4) || !raw(&tooBig, 1) || !raw(&weapon, 1) ||
        !raw(&useParent, 1) || !raw(&fall, 4) || !raw(&speed, 4) || !raw(&running, 4))
        return false;

    // Everything was there: only now does the item take the values.
    std::memcpy(m_szCollisionSound, name, sizeof(name));
    m_IdentifyBitmap = identify;
    m_IdentifyBitmap.Truncate(FileNameMax);
    m_SlotBitmap = slot;
    m_SlotBitmap.Truncate(FileNameMax);
    m_cSlotBitmapIndex = index;
    m_iSlotItemWidth = itemWidth;
    m_iSlotItemHeight = itemHeight;
    m_iSlotBitmapWidth = bitmapWidth;
    m_iSlotBitmapHeight = bitmapHeight;
    m_fUseRange = useRange;
    m_iVanishTime = vanish;
    m_bTooBigForInventory = tooBig != 0;
    m_bIsWeapon = weapon != 0;
    m_bUseParent = useParent != 0;
    m_fVelocityOfFall = fall;
    m_fObjectSpeed = speed;
    m_dwRunningTime = running;
    return true;
}

int Trovel::Serialize(IClassStorage* storage)
{
    if (!storage)
        return 0;
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    IClassStorage& s = *storage;
    if (storage->IsLoading())
    {
        // A newer record is refused, because its fields can't be known. Version 1 has its own
        // reader, and what is left uses the current layout.
        if (version.GetVersion() > Version)
            return 0;
        if (version.GetVersion() == 1)
        {
            if (!LoadVersion1(storage))
                return 0;
            // The base class's part follows the item's in both forms, so it has to be read after
            // the old fields as well.
            return Raumding::Serialize(storage);
        }
        // The name is read into its own buffer, never past it; a damaged name ends the load.
        s.ReadString(m_szCollisionSound, sizeof(m_szCollisionSound));
        m_szCollisionSound[FileNameMax] = '\0';
        // The flags are stored as one byte each and read into bytes, so a value other than 0 or 1
        // in the record still gives a valid bool.
        BYTE tooBig = 0, weapon = 0, useParent = 0;
        char index = 0;
        Handle hookScript;
        // This chain must match the writing chain below in order and width. A field added to only
        // one of them would shift everything after it, the base part included.
        s >> m_IdentifyBitmap >> m_SlotBitmap >> index >> m_iSlotItemWidth >> m_iSlotItemHeight >> m_iSlotBitmapWidth >>
            m_iSlotBitmapHeight >> m_fUseRange >> m_iVanishTime >> tooBig >> weapon >> useParent >> m_fVelocityOfFall >>
            m_fObjectSpeed >> m_dwRunningTime >> hookScript;
        m_IdentifyBitmap.Truncate(FileNameMax);
        m_SlotBitmap.Truncate(FileNameMax);
        m_cSlotBitmapIndex = static_cast<std::int8_t>(index);
        m_bTooBigForInventory = tooBig != 0;
        m_bIsWeapon = weapon != 0;
        m_bUseParent = useParent != 0;
        // The functions are not searched yet; AfterLoad does that.
        BindHookScript(hookScript);
    }
    else
    {
        // Without a bound script a null handle is written, so the record has the same fields with
        // and without one.
        Handle hookScript = HookScriptHandle();
        const char index = static_cast<char>(m_cSlotBitmapIndex);
        const BYTE tooBig = m_bTooBigForInventory ? 1 : 0;
        const BYTE weapon = m_bIsWeapon ? 1 : 0;
        const BYTE useParent = m_bUseParent ? 1 : 0;
        // The cast makes the name go out as a string up to its terminator, the form that
        // ReadString takes back.
        s << static_cast<const char*>(m_szCollisionSound) << m_IdentifyBitmap << m_SlotBitmap << index
          << m_iSlotItemWidth << m_iSlotItemHeight << m_iSlotBitmapWidth << m_iSlotBitmapHeight << m_fUseRange
          << m_iVanishTime << tooBig << weapon << useParent << m_fVelocityOfFall << m_fObjectSpeed << m_dwRunningTime
          << hookScript;
    }
    return Raumding::Serialize(storage);
}

bool Trovel::OnCopyObject(Handle& target)
{
    void* part = nullptr;
    if (!target.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return false;
    auto* copy = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    IDatatypeManager* types = g_pRTS ? g_pRTS->GetDatatypeManager() : nullptr;
    // Every own row is copied, whatever its copy flag says. The target has to be an item too,
    // because the setters in this table work on the fields of a Trovel.
    for (DWORD i = 0; i < OwnAttributeCount; ++i)
    {
        const Attribute& row = s_Rows[i];
        DWORD size = 0;
        // A type without a known size is skipped. With no datatype manager that means all rows,
        // and the base class's part is still copied.
        if (!types || !types->GetTypeInfo(row.type, nullptr, &size, nullptr, nullptr) || size * row.count == 0)
            continue;
        // The larger of the two sizes is used. CopyText fills its whole range even for a short
        // name, so a smaller size from the manager would let it write past the end.
        std::vector<BYTE> buffer(std::max<DWORD>(size * row.count, s_RowSizes[i]));
        // The value goes through the copy's own setter, so its side effects happen there as well:
        // Script takes a separate reference and searches the functions, and VanishTime restarts
        // the copy's clock.
        if (row.get(this, buffer.data()))
            row.set(copy, buffer.data());
    }
    copy->ReleaseInterface();
    return Raumding::OnCopyObject(target);
}

bool Trovel::GetAssetInfo(AssetInfoCallback callback)
{
    for (const char* name :
         {static_cast<const char*>(m_szCollisionSound), m_IdentifyBitmap.GetString(), m_SlotBitmap.GetString()})
    {
        // Empty names are left out. Without a callback nothing is reported here, but the base
        // class is still asked.
        if (!callback || !name[0])
            continue;
        tagASSETINFO info{};
        info.dwKind = ASSETKIND_FILE;
        info.dwFlag = 0;
        // One byte less than the buffer is copied at most. The struct starts zeroed, so a long
        // name is cut and still terminated.
        std::memcpy(info.szName, name, strnlen(name, sizeof(info.szName) - 1));
        callback(info);
    }
    return Raumding::GetAssetInfo(callback);
}

// ---- editor templates -------------------------------------------------------------------------

const char* Trovel::HookName(DWORD index)
{
    // The callers convert a signed index to DWORD, so -1 becomes a huge value and gives the empty
    // text like any other index past the end.
    return index < HookCount ? s_HookNames[index] : "";
}

const char* Trovel::HookTemplate(DWORD index)
{
    return index < HookCount ? s_HookTemplates[index] : "";
}

const char* Trovel::GetDefaultScriptName(int index, char* attribute)
{
    // Only the Script attribute has templates of its own, compared without regard to case; the
    // others are left to the base class.
    if (IsScriptAttribute(attribute))
        return HookName(static_cast<DWORD>(index));
    return Raumding::GetDefaultScriptName(index, attribute);
}

const char* Trovel::GetDefaultScriptCode(int index, char* attribute)
{
    if (IsScriptAttribute(attribute))
        return HookTemplate(static_cast<DWORD>(index));
    return Raumding::GetDefaultScriptCode(index, attribute);
}

// ---- factory ----------------------------------------------------------------------------------

TrovelFactory::TrovelFactory() : RtsObjectFactory("Trovel") {}

RtsObject* TrovelFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // When memory runs out the factory answers null instead of throwing, so the caller has to
    // check the result.
    return new (std::nothrow) Trovel(objectGUID, classGUID, descriptor);
}

int TrovelFactory::Serialize(IClassStorage* storage)
{
    if (!storage)
        return 0;
    CSCOVersion version(Trovel::Version);
    if (!version.Serialize(storage))
        return 0;
    if (storage->IsLoading())
    {
        // Both distances are read before either is taken, so a short record leaves the shared
        // values unchanged. The loaded version isn't compared, because the layout here is the same
        // two floats for all of them.
        float nearDistance = 0.0f, farDistance = 0.0f;
        if (storage->Read(&nearDistance, 4) < 0 || storage->Read(&farDistance, 4) < 0)
            return 0;
        Trovel::m_fMinDistance3DS = nearDistance;
        Trovel::m_fMaxDistance3DS = farDistance;
        return 1;
    }
    return storage->Write(&Trovel::m_fMinDistance3DS, 4) >= 0 && storage->Write(&Trovel::m_fMaxDistance3DS, 4) >= 0 ? 1
                                                                                                                    : 0;
}

_GUID TrovelFactory::GetClassGUID()
{
    return CLSID_Trovel;
}

CSCOVersion TrovelFactory::GetSCOVersion()
{
    return CSCOVersion(Trovel::Version);
}

const char* TrovelFactory::GetSCOGroup(DWORD i)
{
    // Index 0 gives the group and index 1 the null that ends the list. Anything beyond gives null
    // as well, so a caller can count up until it meets one.
    return i < std::size(s_Groups) ? s_Groups[i] : nullptr;
}
