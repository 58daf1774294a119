/*
 * Turns the input events of a frame into script calls. Run fetches the events and gives them one
 * by one to Dispatch, which compares an event with the rows of m_List; for a match, Call runs a
 * function with a fixed name on the row's target. The same list is open to the editor and to
 * copying as two attributes, a size and a block of 20-byte rows, and it is stored by Serialize.
 * The size has to be set before the rows, because the row accessors copy as many bytes as the
 * current size implies.
 */
#include "Tastwerk.h"

#include <IEingabor.h>
#include <ISCO_Script.h>

#include <IRTS.h>
#include <ISCOFeedback.h>
#include <RtsMessage.h>
#include <SCOVersion.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

namespace
{
// The null entry ends the list: index 0 gives "Special" and index 1 gives null.
const char* const s_Groups[] = {"Special", nullptr};

// One empty body for each name that MouseFunction and KeyFunction can return, so a renamed
// function has to change in both places. OnMouseMove alone declares parameters, matching the two
// ints that Call pushes for a move.
const char s_InputTemplate[] = "function void OnMouseMove (int MoveX, int MoveY)\nbegin\n\nend\n\n\n"
                               "function void OnLMouseDown()\nbegin\n\nend\n\n\n"
                               "function void OnLMouseUp()\nbegin\n\nend\n\n\n"
                               "function void OnRMouseDown()\nbegin\n\nend\n\n\n"
                               "function void OnRMouseUp()\nbegin\n\nend\n\n\n"
                               "function void OnKeyDown()\nbegin\n\nend\n\n\n"
                               "function void OnKeyUp()\nbegin\n\nend\n";

// Key indices from 84 on; 0 marks an index that names no key.
const BYTE s_HighKeys[] = {87,  88,  100, 101, 102, 112, 0,   121, 123, 125, 0,   141, 0,   145, 146, 147, 148,
                           149, 150, 151, 0,   156, 157, 0,   0,   0,   0,   0,   0,   0,   179, 181, 183, 184,
                           197, 199, 200, 201, 203, 205, 207, 208, 209, 210, 211, 219, 220, 221, 222, 223};
// 84 plus the 50 entries above gives 134. The check catches a wrong length but not a wrong order,
// and a shifted entry would rebind rows that are already stored.
static_assert(84 + std::size(s_HighKeys) == Tastwerk::KeyCodes, "the key list covers indices 0 to 133");

// The cast is unchecked, so the object must really be a Tastwerk.
Tastwerk* Self(RtsObject* object)
{
    return static_cast<Tastwerk*>(object);
}

// The script function a mouse event calls on a row with that code; null when the row does not
// match.
const char* MouseFunction(DWORD code, DWORD sub)
{
    // The three move codes are equivalent; a list with rows for 144, 145 and 146 gets three calls
    // for one move.
    if (code >= Tastwerk::MouseMoveFirst && code <= Tastwerk::MouseMoveLast)
        return sub == INPUTSUB_MOVE ? "OnMouseMove" : nullptr;
    // One button row serves both press and release; the sub code picks the function.
    if (code == Tastwerk::LeftButton)
        return sub == INPUTSUB_LEFTDOWN ? "OnLMouseDown" : sub == INPUTSUB_LEFTUP ? "OnLMouseUp" : nullptr;
    if (code == Tastwerk::RightButton)
        return sub == INPUTSUB_RIGHTDOWN ? "OnRMouseDown" : sub == INPUTSUB_RIGHTUP ? "OnRMouseUp" : nullptr;
    // Codes from 134 to 143 and above 148 end here and never cause a call, as do key indices,
    // which belong to KeyFunction.
    return nullptr;
}

// The row stores an index while the event carries a key code, so the index is translated first: a
// row with code 84 matches an event whose data1 is 87.
const char* KeyFunction(DWORD code, const SInputEvent& event)
{
    const DWORD key = Tastwerk::KeyCodeOfIndex(code);
    // Without the test for 0, an event with data1 0 would match the indices that name no key, such
    // as 83.
    if (key == 0 || key != event.data1)
        return nullptr;
    return event.sub == INPUTSUB_KEYDOWN ? "OnKeyDown" : event.sub == INPUTSUB_KEYUP ? "OnKeyUp" : nullptr;
}
} // namespace

DWORD Tastwerk::KeyCodeOfIndex(DWORD index)
{
    // Indices 0 to 82 give the codes 1 to 83.
    if (index < 83)
        return index + 1;
    // Index 83 lies between the two ranges and gives 0. The upper bound keeps the lookup inside
    // the table, where index 133 reads the last entry, 223.
    if (index < 84 || index >= KeyCodes)
        return 0;
    return s_HighKeys[index - 84];
}

// The device may still be null after this, with no runtime or no device set; Run then asks again.
Tastwerk::Tastwerk(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor), m_pInput(g_pRTS ? g_pRTS->GetInputDevice() : nullptr)
{
}

// Never returns null, so the result can go straight into "%s" and to the feedback.
const char* Tastwerk::ObjectName()
{
    const char* name = GetName();
    return name ? name : "";
}

// ---- dispatching -----------------------------------------------------------------------------

void Tastwerk::Call(const tagSCO& target, const char* function, const SInputEvent& event, bool withDeltas)
{
    void* part = nullptr;
    const Handle object(static_cast<const _GUID&>(target));
    // A target that is gone or has no script part is passed over silently, and the remaining rows
    // still get their turn.
    if (!object.QueryInterface(ID_ISCO_Script, &part) || !part)
        return;
    auto* script = static_cast<ISCO_Script*>(part);
    // Looking the function up first leaves the stack of a script that lacks it untouched.
    if (void* code = script->FindRezitation(function))
    {
        // Clears leftovers, so that the function finds just the parameters pushed below.
        script->StackReset();
        if (withDeltas)
        {
            // The deltas travel as DWORDs and the cast brings the sign back: 4294967293 becomes
            // -3.
            int dx = static_cast<int>(event.data1);
            int dy = static_cast<int>(event.data2);
            script->StackPushParameter(DT_INT, 1, &dx, true);
            script->StackPushParameter(DT_INT, 1, &dy, true);
        }
        script->RunRezitation(function, code, m_hSelf);
    }
    // Reached whether or not the function was found, to pair with the successful query above.
    script->ReleaseInterface();
}

void Tastwerk::Dispatch(const SInputEvent& event)
{
    // The list is walked by index: a script may resize it while it runs.
    for (DWORD i = 0; i < m_List.GetSize(); ++i)
    {
        // A copy and not a reference, because Call still uses the target while the script may be
        // resizing the list.
        const tagDispatchInput row = *m_List[i];
        const char* function = nullptr;
        if (event.kind == INPUTKIND_MOUSE)
            function = MouseFunction(row.code, event.sub);
        else if (event.kind == INPUTKIND_KEY && row.code < KeyCodes)
            function = KeyFunction(row.code, event);
        if (function)
            Call(row.target, function, event, event.kind == INPUTKIND_MOUSE && event.sub == INPUTSUB_MOVE);
    }
}

DWORD Tastwerk::Run(DWORD now)
{
    return Guarded(
        [&]() -> DWORD
        {
            if (!m_pInput && g_pRTS)
                m_pInput = g_pRTS->GetInputDevice();
            // Tested before the list size, so without a device the result is 0 even for an empty
            // list.
            if (!m_pInput)
                return 0;
            // With no rows the device is not asked at all.
            if (m_List.GetSize() == 0)
                return 1000;
            DWORD count = 0;
            const SInputEvent* events = m_pInput->GetEvents(now, &count);
            // A null event pointer counts as no events, whatever the count says.
            for (DWORD i = 0; events && i < count; ++i)
                Dispatch(events[i]);
            return 0;
        },
        [&]() -> DWORD
        {
            RtsMessage(1, "Tastwerk", "Unknown exception");
            return 0;
        });
}

void Tastwerk::AfterLoad()
{
    RtsObject::AfterLoad();
}

bool Tastwerk::SetObjectPos(void* value)
{
    return RtsObject::SetObjectPos(value);
}

bool Tastwerk::GetAssetInfo(AssetInfoCallback)
{
    return false;
}

bool Tastwerk::OnCopyObject(Handle& copy)
{
    void* part = nullptr;
    if (!copy.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return false;
    // The pointer came out as an ISCO_RtsObject, so it is cast back to that type first; going from
    // void* straight to Tastwerk would skip the address adjustment that several bases can need.
    auto* other = static_cast<Tastwerk*>(static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part)));
    // The size first, so that the copy has room for the rows.
    int size = static_cast<int>(m_List.GetSize());
    // A size of 0 is still sent, which empties the copy's list, but then no rows follow. An object
    // of another class gets neither.
    if (GetClassGUID() == other->GetClassGUID() &&
        NotifyRow<&Tastwerk::SetDispatchListSize, "DispatchListSize">(other, &size) && size > 0)
        NotifyRow<&Tastwerk::SetDispatchList, "DispatchList">(other, m_List.GetData());
    other->ReleaseInterface();
    return RtsObject::OnCopyObject(copy);
}

// ---- persistence -----------------------------------------------------------------------------

int Tastwerk::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    // A stored version other than 1 ends the load before a row is read.
    if (storage->IsLoading() && version.GetVersion() != Version)
        return 0;
    if (!m_List.Serialize(storage))
        return 0;
    return RtsObject::Serialize(storage);
}

// ---- attributes ------------------------------------------------------------------------------

bool Tastwerk::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // The table can be asked for without an object; the list then counts 0 rows.
    const DWORD rows = object ? Self(object)->m_List.GetSize() : 0;
    const Attribute table[] = {
        {DT_INT, 1, "DispatchListSize", true, true, true, GetRow<&Tastwerk::GetDispatchListSize>,
         NotifyRow<&Tastwerk::SetDispatchListSize, "DispatchListSize">},
        {DT_DISPATCHINPUT, rows, "DispatchList", true, true, true, GetRow<&Tastwerk::GetDispatchList>,
         NotifyRow<&Tastwerk::SetDispatchList, "DispatchList">},
    };
    // Indices past the two own rows go on into the base class when withBases is set, so index 2
    // gives "ObjectPos".
    return WalkAttributes(table, std::size(table), "Tastwerk", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool Tastwerk::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool Tastwerk::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool Tastwerk::GetDispatchListSize(void* value)
{
    const int size = static_cast<int>(m_List.GetSize());
    return CopyAttributeOut(value, &size, sizeof(size));
}

bool Tastwerk::SetDispatchListSize(void* value)
{
    int size = 0;
    if (!CopyAttributeIn(&size, value, sizeof(size)))
        return false;
    // A negative size would ask for billions of rows.
    if (size < 0 || !m_List.SetSize(static_cast<DWORD>(size)))
        return false;
    // A new size changes the length of the list attribute, so the feedback names "DispatchList"
    // and not the size.
    if (g_pRTS)
        g_pRTS->GetFeedback()->OnAttributeChanged(ObjectName(), "DispatchList");
    return true;
}

// The caller's buffer must hold 20 bytes per row, 60 for three rows. An empty list writes nothing
// and still succeeds.
bool Tastwerk::GetDispatchList(void* value)
{
    if (!value)
        return false;
    if (m_List.GetSize())
        std::memcpy(value, m_List.GetData(), m_List.GetSize() * sizeof(tagDispatchInput));
    return true;
}

bool Tastwerk::SetDispatchList(void* value)
{
    if (!value)
        return false;
    // The byte count comes from the current size and not from the caller, so a list of another
    // length needs SetDispatchListSize first.
    if (m_List.GetSize())
        std::memcpy(m_List.GetData(), value, m_List.GetSize() * sizeof(tagDispatchInput));
    return true;
}

// ---- interfaces ------------------------------------------------------------------------------

bool Tastwerk::QueryInterface(DWORD interfaceId, void** out)
{
    if (interfaceId == ID_ISCO_SzenarixFeedback)
        return OfferInterface(static_cast<ISCO_SzenarixFeedback*>(this), out);
    return RtsObject::QueryInterface(interfaceId, out);
}

void Tastwerk::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

void Tastwerk::OnOpen() {}
void Tastwerk::OnClose() {}
void Tastwerk::OnConsoleChar(char, int, int) {}
void Tastwerk::OnConsoleLButton(int, int) {}
void Tastwerk::OnAttributChanged(char*) {}
void Tastwerk::OnPositionChanged() {}

// The result lives in a member buffer and is overwritten by the next call. An object named "keys"
// gives "keysSC0"; an index other than 0 gives an empty string.
const char* Tastwerk::GetDefaultScriptName(int index, char*)
{
    m_szDefaultName[0] = '\0';
    if (index == 0)
        std::snprintf(m_szDefaultName, sizeof(m_szDefaultName), "%s%s%d", ObjectName(), "SC", 0);
    return m_szDefaultName;
}

const char* Tastwerk::GetDefaultScriptCode(int index, char* attribute)
{
    if (index == 0 && attribute && std::strcmp(attribute, "InputScript") == 0)
        return s_InputTemplate;
    return "";
}

// ---- the factory -----------------------------------------------------------------------------

TastwerkFactory::TastwerkFactory() : RtsObjectFactory("Tastwerk") {}

int TastwerkFactory::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    return version.Serialize(storage) ? 1 : 0;
}

RtsObject* TastwerkFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // When memory runs out this gives null instead of throwing.
    return new (std::nothrow) Tastwerk(objectGUID, classGUID, descriptor);
}

_GUID TastwerkFactory::GetClassGUID()
{
    return CLSID_Tastwerk;
}

CSCOVersion TastwerkFactory::GetSCOVersion()
{
    return CSCOVersion(Version);
}

const char* TastwerkFactory::GetSCOGroup(DWORD i)
{
    return GroupAt(s_Groups, i);
}
