/*
 * Implements the module framework: the default behaviour of module objects, their slots, the
 * modules that own them, and a process-wide record of registered classes and handed-over
 * recordings. Objects go into a module in order and are deleted through the factory that made
 * them, if they name one. The exported functions that register, look up, record or reset share one
 * FrameworkState and take its mutex for the whole access. A recording is turned into text before
 * the mutex is taken, so no GetAsText override runs under it.
 */
#include "Moxel.h"

#include "IClassStorage.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace
{
// Orders GUIDs by their bytes in memory, which is not their numeric order but is consistent, and
// that is all the map needs.
struct GuidLess
{
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

struct FrameworkState
{
    std::mutex lock;
    std::map<GUID, HMODULE, GuidLess> classes;
    DWORD recordings = 0;
    DWORD lastTarget = 0;
    std::vector<std::string> lastTexts;
};

// Built on first use, so it is ready even for a library that registers classes while static
// objects are still being constructed.
FrameworkState& State()
{
    static FrameworkState state;
    return state;
}

// Size of the buffers that DumpText and MoxelHandOverRecording pass to GetAsText. An override is
// not told the size, so its text and terminator must fit.
constexpr size_t TextBuffer = 1024;
} // namespace

// --- CMoxel -----------------------------------------------------------------------------------

int CMoxel::Serialize(IClassStorage* storage)
{
    // The base has nothing to store; it only refuses a null storage, which lets derived classes
    // call it first and then use the pointer freely.
    return storage ? 1 : 0;
}

char* CMoxel::GetAsText(char* buffer)
{
    if (!buffer)
        return nullptr;
    buffer[0] = '\0';
    return buffer;
}

LONG CMoxel::DumpText(HANDLE file)
{
    char text[TextBuffer] = {};
    GetAsText(text);
    text[TextBuffer - 1] = '\0';
    if (!file)
        return -1;
    const size_t n = std::strlen(text);
    // A short write counts as failure. An empty text writes 0 of 0 bytes and succeeds.
    return std::fwrite(text, 1, n, reinterpret_cast<std::FILE*>(file)) == n ? 0 : -1;
}

bool CMoxel::StoreVersion(IClassStorage* storage, DWORD version)
{
    return storage && storage->Write(&version, sizeof(version)) >= 0;
}

// 0 doubles as the failure value, so a class should stamp its members with a version other than 0.
DWORD CMoxel::LoadVersion(IClassStorage* storage)
{
    DWORD version = 0;
    if (!storage || storage->Read(&version, sizeof(version)) < 0)
        return 0;
    return version;
}

// --- CMoxelModuleObject -----------------------------------------------------------------------

// Defined here rather than inline in the header, where the exported class would make it a
// process-unique symbol that keeps every module using it from unloading.
// {6D0C0E11-3E4A-4B5E-9E38-9B3C1F2D4A01}
const GUID CMoxelModuleObject::ClassGUID = {
    0x6D0C0E11, 0x3E4A, 0x4B5E, {0x9E, 0x38, 0x9B, 0x3C, 0x1F, 0x2D, 0x4A, 0x01}};

CMoxelModuleObject::CMoxelModuleObject(CMoxelFactory* factory, DWORD slotCount)
    : CMoxel(factory), m_Slots(slotCount, nullptr)
{
}

// Only the version stamp is stored; slot connections are not part of the stored form.
int CMoxelModuleObject::Serialize(IClassStorage* storage)
{
    if (!CMoxel::Serialize(storage))
        return 0;
    if (!storage->IsLoading())
        return StoreVersion(storage, 1) ? 1 : 0;
    return LoadVersion(storage) == 1 ? 1 : 0;
}

void CMoxelModuleObject::GetClassGUID(CMoxelGUIDList& out)
{
    out.push_back(ClassGUID);
}

GUID CMoxelModuleObject::GetOwnClassGUID()
{
    return ClassGUID;
}

CMoxel* CMoxelModuleObject::GetSlotObjectPtr(DWORD slot) const
{
    return slot < m_Slots.size() ? m_Slots[slot] : nullptr;
}

// Takes no ownership, and a null object disconnects the slot. The object's class is not checked
// against GetAllowedSlotClasses here.
BOOL CMoxelModuleObject::ConnectSlot(DWORD slot, CMoxel* object)
{
    if (slot >= m_Slots.size())
        return FALSE;
    m_Slots[slot] = object;
    return TRUE;
}

// --- CMoxelFactory, CMoxelModule ---------------------------------------------------------------

void CMoxelFactory::DeleteObject(CMoxel* object)
{
    delete object;
}

void CMoxelModule::MoxelAddTail(CMoxel* object)
{
    if (object)
        m_Objects.push_back(object);
}

void CMoxelModule::MoxelDeleteAll()
{
    // The list is emptied before any object is deleted, so a destructor that looks at the module
    // finds no half-deleted entries.
    std::vector<CMoxel*> objects;
    objects.swap(m_Objects);
    for (CMoxel* object : objects)
    {
        if (CMoxelFactory* factory = object->GetFactory())
            factory->DeleteObject(object);
        else
            delete object;
    }
}

// --- the numbered operations ------------------------------------------------------------------

LUDEX_EXPORT_C CMoxelModule* MoxelCreateModule(const GUID& moduleClass)
{
    // Gives NULL when the memory for the module cannot be had, instead of throwing across the
    // library boundary.
    return new (std::nothrow) CMoxelModule(moduleClass);
}

LUDEX_EXPORT_C void MoxelFreeModule(CMoxelModule* module)
{
    delete module;
}

LUDEX_EXPORT_C HRESULT MoxelHandOverRecording(DWORD target, CMoxelModule* module)
{
    if (target == 0 || !module)
        return E_INVALIDARG;
    std::vector<std::string> texts;
    for (DWORD i = 0; i < module->GetCount(); ++i)
    {
        char text[TextBuffer] = {};
        // GetAt cannot give NULL here: i is below the count and MoxelAddTail drops null objects.
        module->GetAt(i)->GetAsText(text);
        text[TextBuffer - 1] = '\0';
        texts.emplace_back(text);
    }
    FrameworkState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    ++state.recordings;
    state.lastTarget = target;
    // Only the latest texts are kept, while the counter goes on rising.
    state.lastTexts = std::move(texts);
    return S_OK;
}

LUDEX_EXPORT_C HRESULT MoxelRegisterClass(const GUID& classGUID, HMODULE module)
{
    if (classGUID == GUID{})
        return E_INVALIDARG;
    FrameworkState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // emplace leaves an existing entry alone, so a second registration still returns S_OK but does
    // not change the module.
    state.classes.emplace(classGUID, module);
    return S_OK;
}

LUDEX_EXPORT_C BOOL MoxelIsClassRegistered(const GUID& classGUID)
{
    FrameworkState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.classes.count(classGUID) ? TRUE : FALSE;
}

LUDEX_EXPORT_C HMODULE MoxelFindClass(const GUID& classGUID)
{
    FrameworkState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    const auto it = state.classes.find(classGUID);
    // NULL also results for a class registered with a null module; MoxelIsClassRegistered tells
    // the two apart.
    return it == state.classes.end() ? nullptr : it->second;
}

LUDEX_EXPORT_C DWORD MoxelRecordingCount()
{
    FrameworkState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.recordings;
}

LUDEX_EXPORT std::vector<std::string> MoxelLastRecording(DWORD* target)
{
    FrameworkState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (target)
        *target = state.lastTarget;
    // The copy is made before the guard releases the mutex, so the caller's texts are unaffected
    // by later recordings.
    return state.lastTexts;
}

LUDEX_EXPORT_C void MoxelReset()
{
    FrameworkState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.classes.clear();
    state.recordings = 0;
    state.lastTarget = 0;
    state.lastTexts.clear();
}
