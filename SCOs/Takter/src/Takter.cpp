/*
 * Plays a text of commands on another object, the slave, and can record that text from the
 * keyboard. Activate takes the slave over, rewinds to position 0 and hands on to CallNextCommand;
 * SetData rewinds too and starts at once if the object is active. In record mode Run turns
 * released keys into commands through the key bindings, sends them and appends the accepted ones
 * to the same text. Text and replay position belong together, so setters and loading keep the
 * position inside the fixed buffer. The factory creates the objects.
 */
#include "Takter.h"

#include <IClassStorage.h>
#include <IEingabor.h>
#include <IRTS.h>
#include <ISCO_Motion.h>
#include <ISCO_Slave2.h>
#include <RtsMessage.h>
#include <SCOInterfacePtr.h>
#include <SCOVersion.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

// Pairs of key and command, separated by ';'. The text has to fit m_szKeybind with its zero, since
// the snprintf in the constructor would cut a longer one without any report.
const char* const Takter::DefaultKeybind =
    "Q=R_START;W=R_STOP;E=DEFAULT;A=WALK;S=WALKBACK;D=RUN;F=SNEAK;G=SNEAKBACK;H=JUMP;I=JUMPUP;1=PICKUP1;"
    "2=PICKUP2;3=PICKUP3;Y=STRAFELEFT;X=STRAFERIGHT;C=CRAWL;N=TURNLEFT;M=TURNRIGHT";

namespace
{
bool SameObject(const tagSCO& a, const Handle& b)
{
    return std::memcmp(&a, &b.Get(), sizeof(GUID)) == 0;
}

// A fixed 256-byte text from a source read at most limit bytes far; the rest of the buffer is
// zeroed, so that every offset into it reads a character or a zero. A text that does not fit
// keeps its first 255 characters and is reported.
bool CopyText256(char* target, const char* source, std::size_t limit, const char* messageSource)
{
    char copy[Takter::TextSize] = {};
    // A text of 255 characters fits, as 256 > 256 is false; a source without a zero in its first
    // 256 bytes counts as 256 and is cut. A null source counts as empty, clears the target and
    // succeeds.
    const std::size_t length = source ? strnlen(source, limit) : 0;
    if (length + 1 > static_cast<std::size_t>(Takter::TextSize))
    {
        std::memcpy(copy, source, Takter::TextSize - 1);
        std::memcpy(target, copy, Takter::TextSize);
        RtsMessage(1, messageSource, "%s", "String l\xE4nger als 255 Zeichen");
        return false;
    }
    if (length)
        std::memcpy(copy, source, length);
    std::memcpy(target, copy, Takter::TextSize);
    return true;
}

bool ReadRaw(IClassStorage* storage, void* data, DWORD size)
{
    return SUCCEEDED(storage->Read(data, size));
}

// Takes 20 bytes, the marker 1 and the GUID, and must stay in step with what Handle::Serialize
// writes in the saving branch. The output changes only on success.
bool ReadHandle(IClassStorage* storage, Handle& out)
{
    std::int32_t marker = 0;
    GUID guid{};
    if (!ReadRaw(storage, &marker, 4) || marker != 1 || !ReadRaw(storage, &guid, sizeof(guid)))
        return false;
    out = Handle(guid);
    return true;
}

// A stored text: u32 length counting its zero, then the bytes. Refused when it is empty, does
// not fit the fixed buffer or does not end in its zero.
bool ReadText(IClassStorage* storage, char* out)
{
    std::uint32_t length = 0;
    if (!ReadRaw(storage, &length, 4) || length == 0 || length > static_cast<std::uint32_t>(Takter::TextSize))
        return false;
    // The zeroed buffer clears the part behind the text, the same state CopyText256 leaves.
    // WriteText stores even an empty text with length 1, for its zero, so a length of 0 cannot
    // come from it.
    char text[Takter::TextSize] = {};
    if (!ReadRaw(storage, text, length) || text[length - 1] != '\0')
        return false;
    std::memcpy(out, text, Takter::TextSize);
    return true;
}

bool WriteText(IClassStorage* storage, const char* text)
{
    // At most 255 characters plus the zero, so "WALK" is stored as the number 5 and five bytes.
    // This relies on the buffer holding a zero in its last byte at the latest; otherwise ReadText
    // would refuse the result.
    const std::uint32_t length = static_cast<std::uint32_t>(strnlen(text, Takter::TextSize - 1) + 1);
    return SUCCEEDED(storage->Write(&length, 4)) && SUCCEEDED(storage->Write(text, length));
}

bool WriteBool(IClassStorage* storage, bool value)
{
    const std::uint8_t byte = value ? 1 : 0;
    return SUCCEEDED(storage->Write(&byte, 1));
}

bool ReadBool(IClassStorage* storage, bool& out)
{
    std::uint8_t byte = 0;
    if (!ReadRaw(storage, &byte, 1))
        return false;
    out = byte != 0;
    return true;
}

bool CopySCOIn(Handle& field, const void* value)
{
    if (!value)
        return false;
    GUID guid{};
    std::memcpy(&guid, value, sizeof(guid));
    field = Handle(guid);
    return true;
}

bool CopyBoolIn(bool& field, const void* value)
{
    if (!value)
        return false;
    std::uint8_t byte = 0;
    std::memcpy(&byte, value, 1);
    // The byte is turned into a bool by comparison, so 2 or 255 also count as true; copying it
    // straight into the field could leave a bool with an invalid representation.
    field = byte != 0;
    return true;
}
} // namespace

Takter::Takter(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor), m_szData{}, m_iReplayPos(0), m_szKeybind{}, m_bRecordMode(false),
      m_bEndActivatorCalled(false)
{
    std::snprintf(m_szKeybind, sizeof(m_szKeybind), "%s", DefaultKeybind);
}

// Returns false on every path, so a failing method can report and return in one statement; in
// Serialize the false becomes 0. Texts over 255 characters are cut.
bool Takter::Message(int level, const char* source, const char* format, ...)
{
    if (!g_pRTS)
        return false;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The finished text goes in as an argument, so a percent sign in an object's name is not taken
    // for a format.
    RtsMessage(level, source, "%s", text);
    return false;
}

// ---- stored state -------------------------------------------------------------------------

int Takter::Serialize(IClassStorage* storage)
{
    // Starts with the current version, which is what saving writes; on loading the stored number
    // replaces it.
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    if (!storage->IsLoading())
    {
        const std::int32_t pos = m_iReplayPos;
        // This order is the stored format and has to match the reads below field by field, with
        // the base part last in both directions.
        if (!m_hSlaveCharacter.Serialize(storage) || !WriteText(storage, m_szData) ||
            !WriteText(storage, m_szKeybind) || FAILED(storage->Write(&pos, 4)) || !WriteBool(storage, m_bRecordMode) ||
            !m_hLastMaster.Serialize(storage) || !m_hEndActivator.Serialize(storage) ||
            !WriteBool(storage, m_bEndActivatorCalled))
            return 0;
        return RtsObject::Serialize(storage);
    }

    const char* name = GetName() ? GetName() : "";
    if (version.GetVersion() != Version)
        return Message(2, "Takter::Serialize", "'%s': stored version %d is not %d", name, version.GetVersion(),
                       Version);
    // Read into a scratch copy first, so that a corrupt record leaves the object as it was.
    Handle slave, lastMaster, endActivator;
    char data[TextSize];
    char keybind[TextSize];
    std::int32_t pos = 0;
    bool recordMode = false;
    bool endCalled = false;
    if (!ReadHandle(storage, slave) || !ReadText(storage, data) || !ReadText(storage, keybind) ||
        !ReadRaw(storage, &pos, 4) || !ReadBool(storage, recordMode) || !ReadHandle(storage, lastMaster) ||
        !ReadHandle(storage, endActivator) || !ReadBool(storage, endCalled))
        return Message(2, "Takter::Serialize", "'%s': stored state is corrupt", name);
    if (pos < 0 || pos >= TextSize)
        return Message(2, "Takter::Serialize", "'%s': stored ReplayPos %d lies outside the data", name, pos);
    m_hSlaveCharacter = slave;
    std::memcpy(m_szData, data, TextSize);
    std::memcpy(m_szKeybind, keybind, TextSize);
    m_iReplayPos = pos;
    m_bRecordMode = recordMode;
    m_hLastMaster = lastMaster;
    m_hEndActivator = endActivator;
    m_bEndActivatorCalled = endCalled;
    return RtsObject::Serialize(storage);
}

// ---- lifecycle ----------------------------------------------------------------------------

void Takter::Activate(Handle, DWORD)
{
    m_bEndActivatorCalled = false;
    m_iReplayPos = 0;
    tagSCO previous{};
    {
        // The inner block ends the life of this interface pointer before CallNextCommand runs.
        CSCOInterfacePtr<ISCO_Slave2> slave{m_hSlaveCharacter};
        if (!slave)
        {
            Message(2, "Takter::Activate", "%s - No Slave found", GetName() ? GetName() : "");
            return;
        }
        // Read before Lock, which makes this object the master. If it is the master already, the
        // lock is skipped and m_hLastMaster keeps the earlier master instead of being overwritten
        // with this object itself.
        previous = slave->GetCurrentMaster();
        if (!SameObject(previous, m_hSelf))
        {
            if (!slave->Lock(m_hSelf.ToSCO()))
            {
                Message(1, "Takter::Activate", "SlaveAccess failed1");
                return;
            }
            m_hLastMaster = Handle(static_cast<const GUID&>(previous));
        }
    }
    CallNextCommand();
}

// Frees the slave but leaves text and replay position alone; the next Activate rewinds.
void Takter::Deactivate(Handle, DWORD)
{
    CSCOInterfacePtr<ISCO_Slave2> slave{m_hSlaveCharacter};
    if (slave)
        slave->Unlock(m_hSelf.ToSCO());
}

void Takter::AfterLoad()
{
    RtsObject::AfterLoad();
}

bool Takter::IsPosValid()
{
    return false;
}

void Takter::Render(CRECamera&) {}

Handle Takter::GetCharacter2()
{
    return Handle();
}

void Takter::DebugOut() {}

bool Takter::AquireControl(Handle, Handle)
{
    return true;
}

// ---- interfaces and attributes ------------------------------------------------------------

bool Takter::QueryInterface(DWORD interfaceId, void** out)
{
    switch (interfaceId)
    {
    case ID_ISCO_MotionCallback:
        return OfferInterface(static_cast<ISCO_MotionCallback*>(this), out);
    case ID_ISCO_Master:
        return OfferInterface(static_cast<ISCO_Master*>(this), out);
    default:
        return RtsObject::QueryInterface(interfaceId, out);
    }
}

void Takter::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

bool Takter::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // The order of the rows gives the attribute index, so a row inserted in the middle shifts the
    // later ones. "Data" has its own pair of functions because GetData and SetData take character
    // pointers. LastMaster has accessors but no row here.
    const Attribute rows[] = {
        {DT_SCO, 1, "SlaveCharacter", true, true, true, GetRow<&Takter::GetSlaveCharacter>,
         NotifyRow<&Takter::SetSlaveCharacter, "SlaveCharacter">},
        {DT_STRING256, 1, "Data", true, true, true, GetDataX, SetDataX},
        {DT_STRING256, 1, "Keybind", true, true, true, GetRow<&Takter::GetKeybind>, SetRow<&Takter::SetKeybind>},
        {DT_INT, 1, "ReplayPos", false, false, true, GetRow<&Takter::GetReplayPos>, SetRow<&Takter::SetReplayPos>},
        {DT_BOOL, 1, "RecordMode", true, true, true, GetRow<&Takter::GetRecordMode>, SetRow<&Takter::SetRecordMode>},
        {DT_SCO, 1, "EndActivator", true, true, true, GetRow<&Takter::GetEndActivator>,
         SetRow<&Takter::SetEndActivator>},
        {DT_BOOL, 1, "EndActivatorCalled", false, false, true, GetRow<&Takter::GetEndActivatorCalled>,
         SetRow<&Takter::SetEndActivatorCalled>},
    };
    return WalkAttributes(rows, std::size(rows), "Takter", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool Takter::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool Takter::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // Counts from the first RtsObject row, so index 0 here is a row that GetAttributeInfo reaches
    // only behind Takter's own.
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool Takter::GetDataX(RtsObject* o, void* v)
{
    return static_cast<Takter*>(o)->GetData(static_cast<char*>(v));
}
bool Takter::SetDataX(RtsObject* o, void* v)
{
    if (!v)
        return false;
    Takter* t = static_cast<Takter*>(o);
    // The row's value is a 256-byte buffer, which need not hold a zero.
    char text[TextSize + 1] = {};
    std::memcpy(text, v, TextSize);
    return AttributeSet(o, "Data", t->SetData(text));
}
// The field is set before the check and cleared when the check fails, so the earlier slave is lost
// in that case; a null value is refused first and changes nothing. The slave is not locked here,
// that waits for Activate.
bool Takter::SetSlaveCharacter(void* value)
{
    if (!CopySCOIn(m_hSlaveCharacter, value))
        return false;
    if (!m_hSlaveCharacter.QueryInterface(ID_ISCO_Slave2, nullptr))
    {
        Message(1, "Takter::SetSlaveCharacter", "%s - Slave-Interface failure", GetName() ? GetName() : "");
        m_hSlaveCharacter = Handle();
        return false;
    }
    return true;
}

bool Takter::GetSlaveCharacter(void* value)
{
    return CopyAttributeOut(value, &m_hSlaveCharacter.Get(), sizeof(GUID));
}

bool Takter::GetReplayPos(void* value)
{
    const std::int32_t pos = m_iReplayPos;
    return CopyAttributeOut(value, &pos, 4);
}

// Every command is read at Data + ReplayPos, so a position outside the buffer is refused.
bool Takter::SetReplayPos(void* value)
{
    std::int32_t pos = 0;
    // Positions 0 to 255 pass; -1 or 256 leave the old one in place.
    if (!CopyAttributeIn(&pos, value, 4) || pos < 0 || pos >= TextSize)
        return false;
    m_iReplayPos = pos;
    return true;
}

bool Takter::GetKeybind(void* value)
{
    return CopyAttributeOut(value, m_szKeybind, TextSize);
}

bool Takter::SetKeybind(void* value)
{
    if (!value)
        return false;
    // A text that is too long is cut and reported but still counts as set, so the result is not
    // passed on.
    CopyText256(m_szKeybind, static_cast<const char*>(value), TextSize, "SetString256");
    return true;
}

bool Takter::GetRecordMode(void* value)
{
    const std::uint8_t byte = m_bRecordMode ? 1 : 0;
    return CopyAttributeOut(value, &byte, 1);
}

bool Takter::SetRecordMode(void* value)
{
    return CopyBoolIn(m_bRecordMode, value);
}

bool Takter::GetLastMaster(void* value)
{
    return CopyAttributeOut(value, &m_hLastMaster.Get(), sizeof(GUID));
}

bool Takter::SetLastMaster(void* value)
{
    return CopySCOIn(m_hLastMaster, value);
}

bool Takter::GetEndActivator(void* value)
{
    return CopyAttributeOut(value, &m_hEndActivator.Get(), sizeof(GUID));
}

bool Takter::SetEndActivator(void* value)
{
    return CopySCOIn(m_hEndActivator, value);
}

bool Takter::GetEndActivatorCalled(void* value)
{
    const std::uint8_t byte = m_bEndActivatorCalled ? 1 : 0;
    return CopyAttributeOut(value, &byte, 1);
}

bool Takter::SetEndActivatorCalled(void* value)
{
    return CopyBoolIn(m_bEndActivatorCalled, value);
}

bool Takter::GetData(char* out)
{
    return CopyAttributeOut(out, m_szData, TextSize);
}

bool Takter::SetData(const char* text)
{
    // Position and end flag refer to the old text and go back before the new one can start. A text
    // that had to be cut is stored but not started, and without a runtime or while inactive
    // nothing is started either; the result is true in each case.
    m_iReplayPos = 0;
    m_bEndActivatorCalled = false;
    if (CopyText256(m_szData, text, TextSize, "SetString256") && g_pRTS && g_pRTS->IsActive(m_hSelf))
        CallNextCommand();
    return true;
}

// ---- recording ----------------------------------------------------------------------------

DWORD Takter::Run(DWORD now)
{
    if (m_hSlaveCharacter.IsNull())
        return 0;
    CSCOInterfacePtr<ISCO_Slave2> slave{m_hSlaveCharacter};
    // Keys are handled only while this object is the slave's current master, so nothing is sent or
    // recorded once another master has taken over.
    if (!slave || !SameObject(slave->GetCurrentMaster(), m_hSelf))
        return 0;
    void* part = nullptr;
    if (!slave->QueryInterface(ID_ISCO_Motion, &part) || !part)
    {
        Message(2, "Takter::Run", "Slave has no MotionInterface(use Kinetra or Figurant)");
        return 2000;
    }
    // The query was only a test for the interface, so its reference is given back at once.
    static_cast<ISCO_Motion*>(part)->ReleaseInterface();

    IEingabor* input = m_bRecordMode && g_pRTS ? g_pRTS->GetInputDevice() : nullptr;
    if (!input)
        return 0;
    DWORD count = 0;
    const SInputEvent* events = input->GetEvents(now, &count);
    for (DWORD i = 0; events && i < count; ++i)
    {
        const SInputEvent& e = events[i];
        // Only key releases count, so a key held down yields one command.
        if (e.kind != INPUTKIND_KEY || e.sub != INPUTSUB_KEYUP)
            continue;
        const char* key = GetDIKName(static_cast<std::uint8_t>(e.data1 & 0xFF));
        char command[MaxBoundCommand + 1] = {};
        const int found = FindBinding(key, command);
        if (found == 0)
            Message(2, "Takter::Run", "Key '%s' not bound", key);
        // A damaged or too long binding was reported by the lookup.
        if (found != 1)
            continue;
        bool looping = false;
        // The command is sent first and recorded only if that succeeds, so a refused one never
        // enters the text.
        if (!SendCommand(command, true, looping))
            continue;
        const std::size_t length = std::strlen(m_szData);
        const std::size_t added = std::strlen(command);
        // With 200 characters stored, a command of 53 gives 254 and fits, while one of 54 gives
        // 255 and is refused, so the last byte of the buffer is left as zero. The loop goes on
        // because a later, shorter command may still fit.
        if (length + added + 1 >= TextSize - 1)
        {
            Message(2, "Takter::Run", "Buffer full");
            continue;
        }
        if (length)
            m_szData[length] = ';';
        // The ';' has overwritten the old closing zero, and copying added + 1 bytes brings a new
        // one. "WALK" followed by "RUN" becomes "WALK;RUN"; the first command gets no separator.
        std::memcpy(m_szData + length + (length ? 1 : 0), command, added + 1);
    }
    return 0;
}

// ---- factory ------------------------------------------------------------------------------

TakterFactory::TakterFactory() : RtsObjectFactory("Takter") {}

int TakterFactory::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    // The conditional covers the whole && expression, so 0 is returned only for loading another
    // version; saving gives 1.
    return storage->IsLoading() && version.GetVersion() != Version ? 0 : 1;
}

RtsObject* TakterFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Gives null instead of an exception when memory runs out, so callers have to check the
    // result.
    return new (std::nothrow) Takter(objectGUID, classGUID, descriptor);
}

_GUID TakterFactory::GetClassGUID()
{
    return CLSID_Takter;
}

CSCOVersion TakterFactory::GetSCOVersion()
{
    return CSCOVersion(Version);
}

const char* TakterFactory::GetSCOGroup(DWORD i)
{
    // Index 0 is the only group; a caller counting upwards meets null at 1.
    return i == 0 ? "Logical" : nullptr;
}
