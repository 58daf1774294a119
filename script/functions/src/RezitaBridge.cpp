// The bridge exports through which a script's {...} statements reach attributes, interfaces and
// other script objects' compilers.
#include "RezitaFrame.h"

#include <Attribute.h>
#include <IRTS.h>
#include <ISCOFeedback.h>
#include <ISCO_RtsObject.h>
#include <ISCO_Script.h>
#include <RtsMessage.h>
#include <RtsObject.h>
#include <SCOInterfacePtr.h>

#include <plat/Export.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace
{
const char* const Source = "Rezita.dll";

// The interfaces handed out, so that each is given back through the table it came from: the
// object's own interface starts with the serialisation operations, every other one with
// ISCO_Unknown's.
std::map<void*, std::pair<DWORD, int>>& HandedOut()
{
    // The pair holds the interface id and the number of hand-outs not yet given back.
    // SCOGetInterface raises the number, SCOFreeInterface lowers it, and the entry goes when it
    // reaches 0.
    static std::map<void*, std::pair<DWORD, int>> interfaces;
    return interfaces;
}

// The row of the named attribute, walking the bases too.
bool FindAttribute(ISCO_RtsObject* object, const char* name, Attribute* row)
{
    // The class name is only a place for the call to write to and is not read. After a failed
    // search the row may hold the last attribute looked at, so callers use it only on true.
    char className[128];
    for (DWORD index = 0; object->GetAttributeInfo(index, row, className, true); ++index)
        if (std::strncmp(row->name, name, sizeof(row->name)) == 0 && row->name[0] != '\0')
            return true;
    return false;
}

// Asks the runtime's datatype manager. A missing runtime or manager, an unknown type and a size of
// 0 all give false, so callers that go on have a nonzero element size to multiply with.
bool ElementSize(DATATYPEID type, DWORD* size)
{
    IDatatypeManager* types = RezitaRuntime() ? RezitaRuntime()->GetDatatypeManager() : nullptr;
    *size = 0;
    return types && types->GetTypeInfo(type, nullptr, size, nullptr, nullptr) && *size != 0;
}

// The setter takes the whole attribute, so a shorter supply is laid over the current value first.
// With row.count 3, elementSize 4 and count 2, the getter fills 12 bytes, the first 8 are replaced
// and all 12 are set. With count 5 just the 12 bytes that fit are copied and the rest is ignored.
bool WriteAttribute(RtsObject* object, const Attribute& row, DWORD elementSize, int count, const void* data)
{
    const size_t full = static_cast<size_t>(row.count) * elementSize;
    // At least one byte is asked for, so that a null pointer means lack of memory and not an empty
    // attribute.
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(full ? full : 1));
    if (!buffer)
    {
        RtsMessage(2, Source, "out of memory in SCOSetAttribut");
        return false;
    }
    // A negative count supplies no elements, never a huge copy.
    const DWORD given = count < 0 ? 0u : static_cast<DWORD>(count);
    const bool partial = given < row.count;
    const bool written = Guarded(
        [&]
        {
            bool ready = true;
            if (partial)
            {
                // Without a working getter a partial write fails here: the elements that were not
                // supplied would otherwise reach the setter uninitialised.
                ready = row.get && row.get(object, buffer);
                if (ready && given > 0 && data)
                    std::memcpy(buffer, data, static_cast<size_t>(given) * elementSize);
            }
            else if (data)
                std::memcpy(buffer, data, full);
            else
                ready = false;
            return ready && row.set && row.set(object, buffer);
        },
        [&]
        {
            RtsMessage(partial ? 1 : 2, Source, "unknown Exception in SCOSetAttribut");
            return false;
        });
    // Also reached after an exception, because the handler returns false instead of passing it on.
    std::free(buffer);
    return written;
}
// Declared ahead for SCOGetCompiler; the definition follows in the reopened unnamed namespace,
// which is the same namespace within this source.
void* GetCompiler(const char* name, void** outScript);

// Resolves the object, finds the attribute row, checks size and type, writes, and only then tells
// the feedback. Each failure is reported and ends the call before anything later happens.
bool SetAttribut(const void* value, DATATYPEID type, const char* attribute, DATATYPEID valueType, int count,
                 const void* data)
{
    CSCOInterfacePtr<ISCO_RtsObject> object(ResolveObjectRef(value, type));
    if (!object)
    {
        RtsMessage(2, Source, "ISCO_RtsObject-Failure in SCOSetAttribut");
        return false;
    }
    // The feedback is given an empty text rather than a null pointer when the object has no name
    // to offer.
    const char* objectName = nullptr;
    if (!object->GetObjectName(&objectName) || !objectName)
        objectName = "";
    Attribute row{};
    if (!attribute || !FindAttribute(object, attribute, &row))
    {
        ReportScriptErrorF("SCOSetAttribut, SCO-Attribute %s not found", attribute ? attribute : "");
        return false;
    }
    DWORD elementSize = 0;
    if (!ElementSize(row.type, &elementSize))
    {
        RtsMessage(1, Source, "error calling GetDataTypeInfo in SCOSetAttribut");
        return false;
    }
    // The types must be identical. The data is copied as raw bytes with the element size of the
    // row's type, so another type would be misread, or read past its end if its elements are
    // smaller.
    if (valueType != row.type)
    {
        ReportScriptError("SCOSetAttribut, wrong Attriubte-TypeID");
        return false;
    }
    if (!WriteAttribute(static_cast<RtsObject*>(object.Get()), row, elementSize, count, data))
        return false;
    if (RezitaFeedback())
        RezitaFeedback()->OnAttributeChanged(objectName, attribute);
    return true;
}

// Returns a malloc buffer with all row.count elements, which the caller owns and gives back
// through SCOFreeAttribut; null means failure.
void* GetAttribut(const void* value, DATATYPEID type, const char* attribute, DATATYPEID* outType, int* outCount)
{
    CSCOInterfacePtr<ISCO_RtsObject> object(ResolveObjectRef(value, type));
    if (!object)
    {
        RtsMessage(2, Source, "ISCO_RtsObject-Failure in SCOGetAttribut");
        return nullptr;
    }
    Attribute row{};
    if (!attribute || !FindAttribute(object, attribute, &row))
    {
        ReportScriptErrorF("SCOGetAttribut, SCO-Attribute %s not found", attribute ? attribute : "");
        return nullptr;
    }
    DWORD elementSize = 0;
    if (!ElementSize(row.type, &elementSize))
    {
        RtsMessage(1, Source, "error calling GetDataTypeInfo in SCOGetAttribut");
        return nullptr;
    }
    // Both outputs are optional. They are written before the value is read, so they may be set
    // although the result is null; callers go by the result.
    if (outType)
        *outType = row.type;
    if (outCount)
        *outCount = static_cast<int>(row.count);
    const size_t size = static_cast<size_t>(row.count) * elementSize;
    void* buffer = std::malloc(size ? size : 1);
    if (!buffer)
    {
        RtsMessage(2, Source, "out of memory in SCOGetAttribut");
        return nullptr;
    }
    const bool read = Guarded([&] { return row.get && row.get(static_cast<RtsObject*>(object.Get()), buffer); },
                              [&]
                              {
                                  RtsMessage(2, Source, "unknown Exception in SCOGetAttribut");
                                  return false;
                              });
    if (read)
        return buffer;
    // The getter failed or threw, so the buffer is not handed out and has to be freed here.
    std::free(buffer);
    return nullptr;
}

} // namespace

LUDEX_EXPORT_C bool SCOSetAttribut(const void* value, DATATYPEID type, const char* attribute, DATATYPEID valueType,
                                   int count, const void* data)
{
    return GuardedExport("SCOSetAttribut", false,
                         [&] { return SetAttribut(value, type, attribute, valueType, count, data); });
}

LUDEX_EXPORT_C void* SCOGetAttribut(const void* value, DATATYPEID type, const char* attribute, DATATYPEID* outType,
                                    int* outCount)
{
    return GuardedExport("SCOGetAttribut", static_cast<void*>(nullptr),
                         [&] { return GetAttribut(value, type, attribute, outType, outCount); });
}

// Must stay the counterpart of the malloc in GetAttribut. A null pointer is allowed, as free
// ignores it.
LUDEX_EXPORT_C void SCOFreeAttribut(void* data)
{
    std::free(data);
}

LUDEX_EXPORT_C void* SCOGetInterface(const void* value, DATATYPEID type, DWORD interfaceId)
{
    return GuardedExport("SCOGetInterface", static_cast<void*>(nullptr),
                         [&]() -> void*
                         {
                             const Handle object = ResolveObjectRef(value, type);
                             void* part = nullptr;
                             if (!object.QueryInterface(interfaceId, &part) || !part)
                             {
                                 ReportScriptWarning("SCOGetInterface, Interface not supported");
                                 return nullptr;
                             }
                             // A new entry starts with a count of 0. The same pointer handed out
                             // twice counts 2, so the first SCOFreeInterface leaves 1 and the
                             // second removes the entry.
                             auto& entry = HandedOut()[part];
                             entry.first = interfaceId;
                             ++entry.second;
                             return part;
                         });
}

LUDEX_EXPORT_C void SCOFreeInterface(void* part)
{
    if (!part)
        return;
    DWORD interfaceId = ID_ISCO_Script; // any id whose table starts with ISCO_Unknown's
    const auto it = HandedOut().find(part);
    if (it != HandedOut().end())
    {
        // The id is copied before the erase, which makes the iterator invalid; the choice of table
        // below still needs it.
        interfaceId = it->second.first;
        if (--it->second.second == 0)
            HandedOut().erase(it);
    }
    if (interfaceId == ID_ISCO_RtsObject)
        static_cast<ISCO_RtsObject*>(part)->ReleaseInterface();
    else
        static_cast<ISCO_Unknown*>(part)->ReleaseInterface();
}

// The reference goes out as the bare 16-byte GUID an SCO value holds (a CGUID object is larger).
LUDEX_EXPORT_C bool SCOGetSCO(const void* value, DATATYPEID type, GUID* out)
{
    const Handle object = GuardedExport("SCOGetSCO", Handle(), [&] { return ResolveObjectRef(value, type); });
    if (out)
        *out = object.Get();
    return true;
}

LUDEX_EXPORT_C void* SCOGetCompiler(const char* name, void** outScript)
{
    // Cleared before the guarded call, so the caller finds null after every failure.
    if (outScript)
        *outScript = nullptr;
    return GuardedExport("SCOGetCompiler", static_cast<void*>(nullptr), [&] { return GetCompiler(name, outScript); });
}

namespace
{
void* GetCompiler(const char* name, void** outScript)
{
    const Handle object = FindObjectByScriptName(name);
    if (object.IsNull())
    {
        ReportScriptWarningF("SCOGetCompiler, SCO %s not found", name ? name : "");
        return nullptr;
    }
    void* part = nullptr;
    // A script object without the script interface gives null with no warning, unlike a name that
    // is not found.
    if (!object.QueryInterface(ID_ISCO_Script, &part) || !part)
        return nullptr;
    auto* script = static_cast<ISCO_Script*>(part);
    void* compiler = script->GetCompiler();
    // The reference from QueryInterface passes to the caller here and stays open until
    // SCOFreeCompiler.
    if (outScript)
        *outScript = script;
    else
        script->ReleaseInterface(); // nobody could give it back
    return compiler;
}
} // namespace

// Takes the pointer that SCOGetCompiler stored in outScript, not the compiler it returned.
LUDEX_EXPORT_C void SCOFreeCompiler(void* script)
{
    if (script)
        static_cast<ISCO_Script*>(script)->ReleaseInterface();
}
