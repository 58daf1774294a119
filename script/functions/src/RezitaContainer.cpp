// Child lists go through the container's own interface, so that its class can refuse a change;
// moving between containers goes through the runtime, which keeps the tree consistent.
#include "RezitaContainer.h"

#include "RezitaFrame.h"

#include <CClassStorageException.h>
#include <CLocalStorage.h>
#include <IRTS.h>
#include <ISCO_RtsObject.h>
#include <ISCO_SCOContainer.h>
#include <RtsObject.h>
#include <SCOInterfacePtr.h>

#include <plat/Path.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace
{
const char* const Source = "Rezita.dll";

rzInt Truth(bool value)
{
    return value ? 1 : 0;
}

bool IsNull(const tagSCO& object)
{
    const tagSCO null{};
    return std::memcmp(&object, &null, sizeof object) == 0;
}

void SystemFailure(const char* text)
{
    if (IRTS* rts = RezitaRuntime())
        rts->Message(2, Source, "%s", text);
}

bool BothGiven(const tagSCO& container, const tagSCO& object, const char* warning)
{
    if (!IsNull(container) && !IsNull(object))
        return true;
    ReportScriptWarning(warning);
    return false;
}

bool ElementSize(DATATYPEID type, DWORD* size)
{
    IDatatypeManager* types = RezitaRuntime() ? RezitaRuntime()->GetDatatypeManager() : nullptr;
    *size = 0;
    return types && types->GetTypeInfo(type, nullptr, size, nullptr, nullptr) && *size != 0;
}

// One row of an object's table with the name of the class that lists it.
struct Row
{
    Attribute attribute{};
    char className[128] = {};
};

bool RowAt(ISCO_RtsObject* object, DWORD index, Row* row)
{
    return object->GetAttributeInfo(index, &row->attribute, row->className, true);
}

bool SameRow(const Attribute& a, const Attribute& b)
{
    return a.type == b.type && a.count == b.count && std::strncmp(a.name, b.name, sizeof a.name) == 0;
}

void ReportStop(const Row& from, tagSCO source, const Row& to, tagSCO destination)
{
    IRTS* rts = RezitaRuntime();
    if (!rts)
        return;
    // Rows that differ inside one class mean the two tables disagree, not that the classes do.
    const bool sameClass = std::strncmp(from.className, to.className, 63) == 0;
    rts->Message(
        sameClass ? 2 : 1, "Rezita.DLL: CopySCO",
        sameClass ? "Aborted copying attributes at attribute '%s' from SCO '%s' (class '%s') to SCO '%s' (class '%s')"
                  : "Stopped copying attributes at attribute '%s' from SCO '%s' (class '%s') to SCO '%s' (class '%s')",
        from.attribute.name, GetObjectName(Handle(source)), from.className, GetObjectName(Handle(destination)),
        to.className);
}

void CopyAttributes(tagSCO source, tagSCO destination)
{
    CSCOInterfacePtr<ISCO_RtsObject> from{Handle(source)};
    CSCOInterfacePtr<ISCO_RtsObject> to{Handle(destination)};
    if (!from)
        ReportScriptWarning("Invalid source object in CopyAllAttributes.");
    if (!to)
        ReportScriptWarning("Invalid destination object in CopyAllAttributes.");
    if (!from || !to || Handle(source) == Handle(destination))
        return;
    RtsObject* fromObject = static_cast<RtsObject*>(from.Get());
    RtsObject* toObject = static_cast<RtsObject*>(to.Get());
    std::vector<unsigned char> buffer(1024, 0);
    for (DWORD index = 0;; ++index)
    {
        Row a;
        if (!RowAt(from, index, &a))
            return;
        Row b;
        if (!RowAt(to, index, &b) || !SameRow(a.attribute, b.attribute))
        {
            ReportStop(a, source, b, destination);
            return;
        }
        DWORD size = 0;
        if (!a.attribute.copy || !a.attribute.get || !b.attribute.set || !ElementSize(a.attribute.type, &size))
            continue;
        const std::size_t bytes = static_cast<std::size_t>(size) * a.attribute.count;
        if (bytes > buffer.size())
            buffer.resize(bytes, 0);
        a.attribute.get(fromObject, buffer.data());
        b.attribute.set(toObject, buffer.data());
    }
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// The path, relative to the base folder, for a name a script gives: a relative name of
// components separated by either slash, none of them "..", without a drive or stream (no ':'),
// not absolute. The name is taken where it points; false for any other name.
bool StoragePath(const ScriptFilename& file, std::string* path)
{
    const std::size_t length = strnlen(file.text, sizeof file.text);
    if (length == 0 || length == sizeof file.text)
        return false;
    const std::string_view name(file.text, length);
    if (IsSeparator(name.front()) || name.find(':') != std::string_view::npos)
        return false;
    std::string relative;
    std::size_t start = 0;
    while (start <= name.size())
    {
        std::size_t end = start;
        while (end < name.size() && !IsSeparator(name[end]))
            ++end;
        const std::string_view part = name.substr(start, end - start);
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
        {
            if (!relative.empty())
                relative += '\\';
            relative.append(part);
        }
        start = end + 1;
    }
    if (relative.empty() || IsSeparator(name.back()))
        return false;
    *path = relative;
    return true;
}

void Serialize(tagSCO object, const ScriptFilename& file, bool loading)
{
    std::string path;
    if (!StoragePath(file, &path))
    {
        ReportScriptErrorF("Serialize: '%.255s' is no file name below the base folder (relative, without '..' and "
                           "without a drive)",
                           std::string(file.text, strnlen(file.text, sizeof file.text)).c_str());
        return;
    }
    CLocalStorage storage;
    storage.Open(path.c_str(), loading ? 1 : 0);
    CSCOInterfacePtr<ISCO_RtsObject> target{Handle(object)};
    if (!target)
        return;
    // A fault of the file or of the stream leaves as the storage's exception, which the
    // interpreter reports for the running function; the storage and the interface are given
    // back on the way out.
    target->Serialize(&storage);
    // The file takes the stream's end only now: a full disk shows here, and goes the same way.
    if (!loading)
    {
        const HRESULT written = storage.Flush();
        if (FAILED(written))
            throw CClassStorageException(0, "File", written);
    }
    storage.Close();
}
} // namespace

extern "C"
{
    rzInt rz_ConInsert(tagSCO container, tagSCO object)
    {
        if (!BothGiven(container, object, "ConInsert: in_scoTo or in_scoObject is NULL"))
            return 0;
        return GuardedCall(0,
                           [&]
                           {
                               CSCOInterfacePtr<ISCO_SCOContainer> list{Handle(container)};
                               if (!list)
                               {
                                   SystemFailure("ISCO_SCOContainer-Failure in ConInsert");
                                   return 0;
                               }
                               return Truth(list->InsertAfter(nullptr, Handle(object)) != nullptr);
                           });
    }

    // True when the object was in the list and is there no more. The container's own answer, the
    // position after the removed child, is null both for a refusal and for the last child.
    rzInt rz_ConRemove(tagSCO container, tagSCO object)
    {
        if (!BothGiven(container, object, "ConRemove: in_scoFrom or in_scoObject is NULL"))
            return 0;
        return GuardedCall(0,
                           [&]
                           {
                               CSCOInterfacePtr<ISCO_SCOContainer> list{Handle(container)};
                               if (!list)
                               {
                                   SystemFailure("ISCO_SCOContainer-Failure in ConRemove");
                                   return 0;
                               }
                               const Handle child(object);
                               const SCOPOSITION at = list->Find(nullptr, child);
                               if (!at)
                                   return 0;
                               list->RemoveAt(at);
                               return Truth(list->Find(nullptr, child) == nullptr);
                           });
    }

    rzInt rz_ConFind(tagSCO container, tagSCO object)
    {
        if (!BothGiven(container, object, "ConFind: in_scoFrom or in_scoObject is NULL"))
            return 0;
        return GuardedCall(0,
                           [&]
                           {
                               CSCOInterfacePtr<ISCO_SCOContainer> list{Handle(container)};
                               if (!list)
                               {
                                   SystemFailure("ISCO_SCOContainer-Failure in ConFind");
                                   return 0;
                               }
                               return Truth(list->Find(nullptr, Handle(object)) != nullptr);
                           });
    }

    rzInt rz_ConMoveTo(tagSCO container, tagSCO object)
    {
        if (!BothGiven(container, object, "ConMoveTo: in_scoTo or in_scoObject is NULL"))
            return 0;
        return GuardedCall(0, [&] { return Truth(Handle(object).MoveTo(Handle(container))); });
    }

    rzInt rz_CreateLink(tagSCO container, tagSCO object)
    {
        if (IsNull(object))
            return 0;
        return GuardedCall(0,
                           [&]
                           {
                               CSCOInterfacePtr<ISCO_SCOContainer> list{Handle(container)};
                               return Truth(list && list->InsertAfter(nullptr, Handle(object)) != nullptr);
                           });
    }

    void rz_CopyAllAttributes(tagSCO source, tagSCO destination)
    {
        GuardedCall(0,
                    [&]
                    {
                        CopyAttributes(source, destination);
                        return 0;
                    });
    }

    // Only the storage's own fault leaves the library; the interpreter reports it for the script.
    void rz_SerializeObject(tagSCO object, ScriptFilename file, rzBool loading)
    {
        try
        {
            Serialize(object, file, loading != 0);
        }
        catch (const CClassStorageException&)
        {
            throw;
        }
        catch (...)
        {
            ReportScriptError("Exception in Serialize_SCO_Filename_bool");
        }
    }
}

#define REZITA_FUNCTION(name, body, result, params) REZITA_ALIAS(name, body)
#include "ContainerExports.def"
