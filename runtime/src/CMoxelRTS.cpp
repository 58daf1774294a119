/*
 * Lets module objects act on the running world and record what happened in it. An executable
 * object first runs its three slots, then reads their results and passes them to the runtime found
 * through MoxelRuntime. Attribute values go through EncodeMoxelValue into a CDynMemory, which is
 * handed to the attribute's setter. Debug records take the game time when they are made, receive
 * their objects and texts from setters, and turn into one line through GetAsText, which DumpText
 * writes out. Serialization runs from base to derived class, with a version stamp before each
 * class's own members.
 */
#include "CMoxelRTS.h"

#include "CorvaneGlobals.h"

#include "Attribute.h"
#include "Handle.h"
#include "IClassStorage.h"
#include "IDatatypeManager.h"
#include "IRTS.h"
#include "MoxelValues.h"
#include "RtsObject.h"

#include <plat/Module.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace
{
// A reference takes this many bytes in a module value however short its name is, so the reader
// steps over the whole field.
constexpr DWORD ReferenceNameSize = 256;
constexpr HRESULT BadArguments = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT NotSupported = static_cast<HRESULT>(0x80070032u);

// RegisterClasses walks this table, while CreateObject compares against the same GUIDs one by one.
// A new class has to be added in both places.
const GUID* const ClassTable[] = {
    &CMoxelRTSCreateObject::ClassGUID, &CMoxelRTSObjectAttribut::ClassGUID, &CMoxelRTSInfo::ClassGUID,
    &CMoxelRTSInfoUser::ClassGUID,     &CMoxelRTSInfoActivation::ClassGUID,
};

// Stores or loads the version stamp 1 in front of a class's members.
bool Version(IClassStorage* storage)
{
    if (!storage->IsLoading())
        return CMoxel::StoreVersion(storage, 1);
    // Any other stamp makes the calling Serialize return 0 before it reads the members that
    // follow.
    return CMoxel::LoadVersion(storage) == 1;
}

// Executes slots 0 to 2, which must all be connected: 0, or the failure to report.
HRESULT RunSlots(const CMoxelModuleObject& object)
{
    // Connections are checked in a pass of their own, so a missing slot is reported before any
    // slot has executed.
    for (DWORD slot = 0; slot < 3; ++slot)
    {
        if (!object.GetSlotObjectPtr(slot))
            return BadArguments;
    }
    // Slots run in the order 0, 1, 2. A negative result stops the run, and the slots before it
    // stay executed.
    for (DWORD slot = 0; slot < 3; ++slot)
    {
        if (object.GetSlotObjectPtr(slot)->Execute() < 0)
            return E_FAIL;
    }
    return 0;
}

// Gives an empty string, not null, when the slot is unconnected or holds something other than a
// CMoxelText, so the result can go straight to strcmp or a name lookup.
const char* SlotText(const CMoxelModuleObject& object, DWORD slot)
{
    auto* text = dynamic_cast<CMoxelText*>(object.GetSlotObjectPtr(slot));
    return text ? text->GetText() : "";
}

// The handle must really be a C stdio FILE pointer, as it is cast back to one here. A null handle
// or a short write gives -1.
LONG WriteText(HANDLE file, const char* text)
{
    if (!file)
        return -1;
    const size_t n = std::strlen(text);
    return std::fwrite(text, 1, n, reinterpret_cast<std::FILE*>(file)) == n ? 0 : -1;
}
} // namespace

IRTS* MoxelRuntime()
{
    return ModuleRTS();
}

CMoxelRTSFactory* TheMoxelRTSFactory()
{
    // Built on the first call and kept until the program ends; callers must not delete it.
    static CMoxelRTSFactory factory;
    return &factory;
}

// --- factory ----------------------------------------------------------------------------------

CMoxel* CMoxelRTSFactory::CreateObject(const GUID& classGUID)
{
    // Stays null both for a GUID not listed below and when memory runs out; the caller cannot tell
    // the two apart.
    CMoxel* made = nullptr;
    if (classGUID == CMoxelRTSCreateObject::ClassGUID)
        made = new (std::nothrow) CMoxelRTSCreateObject(this);
    else if (classGUID == CMoxelRTSObjectAttribut::ClassGUID)
        made = new (std::nothrow) CMoxelRTSObjectAttribut(this);
    else if (classGUID == CMoxelRTSInfo::ClassGUID)
        made = new (std::nothrow) CMoxelRTSInfo(this);
    else if (classGUID == CMoxelRTSInfoUser::ClassGUID)
        made = new (std::nothrow) CMoxelRTSInfoUser(this);
    else if (classGUID == CMoxelRTSInfoActivation::ClassGUID)
        made = new (std::nothrow) CMoxelRTSInfoActivation(this);
    // Only an object that was really made is counted.
    if (made)
        CountObject();
    return made;
}

void CMoxelRTSFactory::RegisterClasses()
{
    // The address of a function in this module is enough to find the module that contains this
    // code, which is then registered as the server of each class.
    HMODULE self = plat::Module::FromAddress(reinterpret_cast<const void*>(&TheMoxelRTSFactory));
    for (const GUID* classGUID : ClassTable)
    {
        // The first failure ends the loop; classes registered before it stay registered, and the
        // caller gets no result.
        if (MoxelRegisterClass(*classGUID, self) < 0)
            return;
    }
}

// --- create an object -------------------------------------------------------------------------

int CMoxelRTSCreateObject::Serialize(IClassStorage* storage)
{
    return CMoxelModuleObject::Serialize(storage) && Version(storage) ? 1 : 0;
}

void CMoxelRTSCreateObject::GetClassGUID(CMoxelGUIDList& out)
{
    // The own GUID goes in before the base's, so the list runs from the most derived class to the
    // root.
    out.push_back(ClassGUID);
    CMoxelModuleObject::GetClassGUID(out);
}

BOOL CMoxelRTSCreateObject::GetAllowedSlotClasses(DWORD slot, CMoxelGUIDList& out)
{
    if (slot != 0)
        return FALSE;
    out.push_back(CMoxelText::ClassGUID);
    return TRUE;
}

// Slots 0 and 1 supply the two texts for the runtime's CreateObject, and slot 2 names the parent.
HRESULT CMoxelRTSCreateObject::Execute()
{
    IRTS* rts = MoxelRuntime();
    if (!rts)
        return E_FAIL;
    // The texts are read only after this call, so they reflect whatever executing the slots has
    // produced.
    const HRESULT slots = RunSlots(*this);
    if (slots != 0)
        return slots;
    Handle parent;
    rts->GetObjectByName(&parent, SlotText(*this, 2));
    Handle made;
    rts->CreateObject(&made, SlotText(*this, 0), SlotText(*this, 1), parent);
    return 0;
}

// --- set an attribute -------------------------------------------------------------------------

int CMoxelRTSObjectAttribut::Serialize(IClassStorage* storage)
{
    return CMoxelModuleObject::Serialize(storage) && Version(storage) && m_Mode.Serialize(storage) &&
                   m_ElementCount.Serialize(storage)
               ? 1
               : 0;
}

void CMoxelRTSObjectAttribut::GetClassGUID(CMoxelGUIDList& out)
{
    out.push_back(ClassGUID);
    CMoxelModuleObject::GetClassGUID(out);
}

BOOL CMoxelRTSObjectAttribut::GetAllowedSlotClasses(DWORD slot, CMoxelGUIDList& out)
{
    if (slot > 2)
        return FALSE;
    // Slot 0 names the object, slot 1 the attribute, and slot 2 carries the value as raw bytes
    // with its datatype.
    out.push_back(slot == 2 ? CMoxelBinary::ClassGUID : CMoxelText::ClassGUID);
    return TRUE;
}

// Sets one attribute when the mode is 0. The result is 0 on success, 1 when the object has no
// attribute of that name, and a failure code otherwise.
HRESULT CMoxelRTSObjectAttribut::Execute()
{
    IRTS* rts = MoxelRuntime();
    if (!rts)
        return E_FAIL;
    const HRESULT slots = RunSlots(*this);
    if (slots != 0)
        return slots;
    IDatatypeManager* types = rts->GetDatatypeManager();
    if (!types)
        return E_FAIL;
    Handle object;
    rts->GetObjectByName(&object, SlotText(*this, 0));
    void* part = nullptr;
    if (object.IsNull() || !rts->QueryInterface(object, 0, &part) || !part)
        return E_FAIL;
    // The untyped pointer is first turned back into the interface type it was given as, and only
    // then into the object, so that the compiler can adjust the address between the two.
    RtsObject* instance = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));

    // From here on the object holds an interface reference, so every branch sets result and runs
    // on to ReleaseInterface instead of returning.
    HRESULT result = 1;
    Attribute row{};
    bool found = false;
    // Testing found before the next GetAttributeInfo call keeps the matching row from being
    // overwritten.
    for (DWORD index = 0; !found && instance->GetAttributeInfo(index, &row, nullptr, true); ++index)
        found = std::strcmp(row.name, SlotText(*this, 1)) == 0;
    // Null when slot 2 holds no binary value; the mode 0 path below tests for that.
    auto* value = dynamic_cast<CMoxelBinary*>(GetSlotObjectPtr(2));
    if (!found)
        result = 1;
    else if (m_Mode != 0)
    {
        m_ElementCount = row.count;
        result = NotSupported;
    }
    else if (m_ElementCount != row.count || !value)
        result = E_FAIL;
    else
    {
        // Used for the size check: an attribute with count 3 of a 4-byte type accepts an encoded
        // buffer of exactly 12 bytes.
        DWORD elementSize = 0;
        CDynMemory buffer;
        const BYTE* cursor = value->GetData();
        const bool encoded = types->GetTypeInfo(row.type, nullptr, &elementSize, nullptr, nullptr) &&
                             EncodeMoxelValue(&cursor, value->GetData() + value->GetDataSize(), value->GetDatatypeID(),
                                              value->GetArraySize(), buffer);
        // The setter reads the row's whole size: a value of another size is not handed to it.
        const bool fits = encoded && buffer.GetUsed() == static_cast<size_t>(row.count) * elementSize;
        // The setter takes a non-const pointer, hence the cast. The buffer lives only in this
        // block, so the bytes are valid just for the duration of the call.
        result = fits && row.set && row.set(instance, const_cast<BYTE*>(buffer.GetData())) ? 0 : E_FAIL;
    }
    instance->ReleaseInterface();
    return result;
}

// --- the value encoding -----------------------------------------------------------------------

void CDynMemory::Append(const void* bytes, size_t n)
{
    // Reserving 1024 spare bytes keeps small appends from reallocating each time. With 1000 bytes
    // used of 1024, appending 100 reserves 2124.
    if (m_Data.size() + n > m_Data.capacity())
        m_Data.reserve(m_Data.size() + n + 1024);
    const BYTE* from = static_cast<const BYTE*>(bytes);
    // The source must not lie inside this buffer, since vector insertion does not allow a range
    // from itself.
    m_Data.insert(m_Data.end(), from, from + n);
}

// Calls itself for the members of compound types, moving the shared cursor forward as bytes are
// consumed. On FALSE, out may already hold part of the value, so the caller must discard it. A
// count of 0 succeeds for a known type and appends nothing.
BOOL EncodeMoxelValue(const BYTE** cursor, const BYTE* end, DWORD type, DWORD count, CDynMemory& out)
{
    IRTS* rts = MoxelRuntime();
    IDatatypeManager* types = rts ? rts->GetDatatypeManager() : nullptr;
    DWORD memberCount = 0;
    DWORD elementSize = 0;
    const auto id = static_cast<DATATYPEID>(type);
    if (!types || !types->GetTypeInfo(id, &memberCount, &elementSize, nullptr, nullptr))
        return FALSE;
    for (DWORD i = 0; i < count; ++i)
    {
        if (memberCount > 0)
        {
            // Members are written one after another without padding. Two elements, each with one
            // 4-byte member and one DT_SCO member, read 2 * (4 + 256) = 520 bytes and write 2 * (4
            // + 16) = 40.
            for (DTMEMBER member = types->GetFirstMember(id); member; types->GetNextMember(&member))
            {
                DATATYPEID memberType = DT_NONE;
                DWORD items = 0;
                if (!types->GetMemberInfo(member, &memberType, &items, nullptr) ||
                    !EncodeMoxelValue(cursor, end, memberType, items, out))
                    return FALSE;
            }
            continue;
        }
        const bool reference = id == DT_HANDLE || id == DT_SCO;
        const DWORD read = reference ? ReferenceNameSize : elementSize;
        // The order of the tests matters: with the cursor past the end, the difference would be
        // negative and turn into a huge size_t.
        if (*cursor > end || static_cast<size_t>(end - *cursor) < read)
            return FALSE;
        if (reference)
        {
            // The extra zero byte terminates a name that fills all 256 bytes.
            char name[ReferenceNameSize + 1] = {};
            std::memcpy(name, *cursor, ReferenceNameSize);
            Handle object;
            rts->GetObjectByName(&object, name);
            // A handle type as large as Handle receives the whole Handle; other references receive
            // only the GUID inside it.
            if (id == DT_HANDLE && elementSize == sizeof(Handle))
                out.Append(&object, sizeof(Handle));
            else
                out.Append(&object.Get(), sizeof(GUID));
        }
        else
        {
            out.Append(*cursor, elementSize);
        }
        *cursor += read;
    }
    return TRUE;
}

// --- debug records ----------------------------------------------------------------------------

CMoxelRTSInfo::CMoxelRTSInfo(CMoxelFactory* factory) : CMoxelModuleObject(factory, 0)
{
    IRTS* rts = MoxelRuntime();
    // Without a runtime the time is 0. SetTime or loading can replace it later.
    m_Time = rts ? rts->GetTime() : 0;
}

int CMoxelRTSInfo::Serialize(IClassStorage* storage)
{
    // This order is the stored format, for loading as well as storing. The first member that fails
    // ends the chain.
    return CMoxelModuleObject::Serialize(storage) && Version(storage) && m_Time.Serialize(storage) &&
                   m_GuidA.Serialize(storage) && m_GuidB.Serialize(storage) && m_TextA.Serialize(storage) &&
                   m_TextB.Serialize(storage)
               ? 1
               : 0;
}

void CMoxelRTSInfo::GetClassGUID(CMoxelGUIDList& out)
{
    out.push_back(ClassGUID);
    CMoxelModuleObject::GetClassGUID(out);
}

void CMoxelRTSInfo::SetObjects(const GUID& a, const GUID& b)
{
    m_GuidA.Assign(a);
    m_GuidB.Assign(b);
}

void CMoxelRTSInfo::SetTexts(const char* a, const char* b)
{
    m_TextA = a;
    m_TextB = b;
}

// The buffer must hold 256 bytes; longer lines are cut to 255 characters. Time 1234 with texts "A"
// and "B" gives "001234 A:B".
char* CMoxelRTSInfo::GetAsText(char* buffer)
{
    if (!buffer)
        return nullptr;
    std::snprintf(buffer, 256, "%06d %s:%s", static_cast<int>(m_Time.Get()), m_TextA.GetString(), m_TextB.GetString());
    return buffer;
}

LONG CMoxelRTSInfo::DumpText(HANDLE file)
{
    char text[256];
    // GetAsText is virtual, so CMoxelRTSInfoUser gets its longer line from here too. An override
    // that writes more than 256 bytes needs its own DumpText.
    return WriteText(file, GetAsText(text));
}

int CMoxelRTSInfoUser::Serialize(IClassStorage* storage)
{
    // The stream carries two stamps, one written by the base and one for the text added here.
    return CMoxelRTSInfo::Serialize(storage) && Version(storage) && m_TextC.Serialize(storage) ? 1 : 0;
}

void CMoxelRTSInfoUser::GetClassGUID(CMoxelGUIDList& out)
{
    out.push_back(ClassGUID);
    CMoxelRTSInfo::GetClassGUID(out);
}

char* CMoxelRTSInfoUser::GetAsText(char* buffer)
{
    if (!buffer)
        return nullptr;
    std::snprintf(buffer, 256, "%06d %s:%s %s", static_cast<int>(m_Time.Get()), m_TextA.GetString(),
                  m_TextB.GetString(), m_TextC.GetString());
    return buffer;
}

int CMoxelRTSInfoActivation::Serialize(IClassStorage* storage)
{
    return CMoxelRTSInfo::Serialize(storage) && Version(storage) && m_GuidC.Serialize(storage) &&
                   m_GuidD.Serialize(storage) && m_Activates.Serialize(storage) && m_TextC.Serialize(storage) &&
                   m_TextD.Serialize(storage)
               ? 1
               : 0;
}

void CMoxelRTSInfoActivation::GetClassGUID(CMoxelGUIDList& out)
{
    out.push_back(ClassGUID);
    CMoxelRTSInfo::GetClassGUID(out);
}

// Fills the second half of the record; the first pair of objects and texts still comes from
// SetObjects and SetTexts.
void CMoxelRTSInfoActivation::SetTarget(const GUID& c, const GUID& d, const char* textC, const char* textD,
                                        bool activates)
{
    m_GuidC.Assign(c);
    m_GuidD.Assign(d);
    m_TextC = textC;
    m_TextD = textD;
    m_Activates = activates ? 1 : 0;
}

// Needs a buffer of 512 bytes, twice the base's, even when called through a base pointer. Time 500
// may give "000500 A:B activates C:D".
char* CMoxelRTSInfoActivation::GetAsText(char* buffer)
{
    if (!buffer)
        return nullptr;
    std::snprintf(buffer, 512, "%06d %s:%s %s %s:%s", static_cast<int>(m_Time.Get()), m_TextA.GetString(),
                  m_TextB.GetString(), m_Activates != 0 ? "activates" : "deactivates", m_TextC.GetString(),
                  m_TextD.GetString());
    return buffer;
}

// Overridden only for the larger buffer, as the inherited one has 256 bytes.
LONG CMoxelRTSInfoActivation::DumpText(HANDLE file)
{
    char text[512];
    return WriteText(file, GetAsText(text));
}
