// The level object itself: attributes, class-wide settings, stored form, prefix, way graph and
// the after-load sequence.
#include "Stratovis.h"

#include <IClassStorage.h>
#include <IRTS.h>
#include <ISCOFeedback.h>
#include <ISCO_CollObj.h>
#include <ISCO_PrecacheData.h>
#include <ISCO_PrepareFiles.h>
#include <ISCO_WayGraph.h>
#include <RtsMessage.h>
#include <SCOVersion.h>
#include <StoredField.h>

#include <cctype>
#include <cstdint>
#include <iterator>
#include <new>

// These ten settings belong to the class, so a change made through one level holds for all levels.
// StratovisFactory::Serialize stores them, and ResetClassState repeats the same start values: a
// default changed here has to be changed there too.
float Stratovis::m_fZFarFactorForVisibleObjects = 1.1f;
float Stratovis::m_fDistanceToWakeUp = 960.0f;
int Stratovis::m_iTimeStepToCallPrepareFiles = 5000;
float Stratovis::m_fMaxPriorityToPrepareFiles = 16000.0f;
float Stratovis::m_fPriorityToReleaseFiles = 19200.0f;
float Stratovis::m_fOffsetFileManagerPriority = 0.0f;
float Stratovis::m_fScaleFileManagerPriority = 1.0f;
float Stratovis::m_fMaximumFrameTime = 100.0f;
float Stratovis::m_fUsedFramesForPrecacheAverage = 10.0f;
float Stratovis::m_fDistanceToTimeFactor = 1.0416666f;

// Maps the packed prefix from PrefixKey to the name of the level that claimed it. Names are kept
// rather than pointers, so ownership is tested by comparing with LevelName().
std::map<DWORD, std::string> Stratovis::sm_PrefixPool;
CMaterialList Stratovis::sm_MaterialList;
const char* const Stratovis::sm_strMaterialList = "global/materiallist.txt";
// Holds borrowed pointers to records that the levels' registries own. Whoever deletes a record has
// to erase its entry here as well, as UnloadLevelData and LoadStored do, or the list would keep a
// dangling pointer.
std::vector<Stratovis::CObjectData*> Stratovis::sm_contPrecacheObjects;
std::vector<std::pair<Stratovis::CObjectData*, float>> Stratovis::sm_TransparentList;
float Stratovis::sm_fAverageLoadTime = 0.0f;
float Stratovis::sm_fAverageNoLoadFrameTime = -1.0f;
DWORD Stratovis::sm_iLastTimePrepareFilesCalled = 0xC0000000u;
int Stratovis::sm_iNumFramesWithMaxLoad = 0;
// Filled by a function call because the resolver is a local static in that function, built on the
// first call. The start-up order of the source files therefore does not matter.
ICollIDResolver* Stratovis::sm_pCollIDResolver = Stratovis::PhysicalObjectResolver();

namespace
{

// Packs the four bytes with the first one lowest: "abc" and its terminator give 0x00636261. The
// bytes after the text count as well, so equal prefixes need equal padding. Reading as unsigned
// char keeps a byte above 127 from being sign-extended over the higher bytes.
DWORD PrefixKey(const char prefix[4])
{
    const auto* b = reinterpret_cast<const unsigned char*>(prefix);
    return DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
}

// The byte count comes from the member's own type, so the attribute row must declare a matching
// type: a float hands out four bytes, for example.
template <typename T> bool CopyOut(void* value, const T& field)
{
    return CopyAttributeOut(value, &field, sizeof(T));
}
template <typename T> bool CopyIn(T& field, void* value)
{
    return CopyAttributeIn(&field, value, sizeof(T));
}

} // namespace

// Puts the class-wide settings, pools and counters back to their start values without touching a
// level. The records in sm_contPrecacheObjects are dropped from the list, not deleted, since the
// registries own them; sm_pCollIDResolver stays as it is set.
void Stratovis::ResetClassState()
{
    m_fZFarFactorForVisibleObjects = 1.1f;
    m_fDistanceToWakeUp = 960.0f;
    m_iTimeStepToCallPrepareFiles = 5000;
    m_fMaxPriorityToPrepareFiles = 16000.0f;
    m_fPriorityToReleaseFiles = 19200.0f;
    m_fOffsetFileManagerPriority = 0.0f;
    m_fScaleFileManagerPriority = 1.0f;
    m_fMaximumFrameTime = 100.0f;
    m_fUsedFramesForPrecacheAverage = 10.0f;
    m_fDistanceToTimeFactor = 1.0416666f;
    sm_PrefixPool.clear();
    sm_MaterialList.Clear();
    sm_contPrecacheObjects.clear();
    sm_TransparentList.clear();
    sm_fAverageLoadTime = 0.0f;
    sm_fAverageNoLoadFrameTime = -1.0f;
    sm_iLastTimePrepareFilesCalled = 0xC0000000u;
    sm_iNumFramesWithMaxLoad = 0;
}

Stratovis::Stratovis(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor)
{
}

Stratovis::~Stratovis()
{
    // Only the entry that names this level: a level that loaded a duplicate prefix must not take
    // the other level's entry with it.
    if (m_szPrefix[0])
    {
        const auto it = sm_PrefixPool.find(PrefixKey(m_szPrefix));
        if (it != sm_PrefixPool.end() && it->second == LevelName())
            sm_PrefixPool.erase(it);
    }
    // Records left over when the level goes away unloaded: the objects they point to may be gone
    // already, so their interfaces are forgotten, not released.
    for (auto& [key, record] : m_Registry)
    {
        record->m_pPrecache = nullptr;
        record->m_pPrepare = nullptr;
        delete record;
    }
    // Entries are matched by address against this level's registry, so this has to run before the
    // registry is cleared. Afterwards nothing would tell which entries of the shared list were
    // this level's.
    std::erase_if(sm_contPrecacheObjects,
                  [this](CObjectData* r)
                  {
                      for (const auto& [key, record] : m_Registry)
                          if (record == r)
                              return true;
                      return false;
                  });
    m_Registry.clear();
}

// Turns a missing name into an empty string, so the result can go straight into a std::string or a
// %s format, neither of which takes a null pointer.
const char* Stratovis::LevelName()
{
    const char* name = GetName();
    return name ? name : "";
}

// ---- interfaces ------------------------------------------------------------------------------

bool Stratovis::QueryInterface(DWORD interfaceId, void** out)
{
    // The cast picks the ISCO_LevelGfx part of the object. The receiver gets the pointer through a
    // void**, where it can't be adjusted any more, so it has to point to the right base already.
    if (interfaceId == ID_ISCO_LevelGfx)
        return OfferInterface(static_cast<ISCO_LevelGfx*>(this), out);
    return RtsObject::QueryInterface(interfaceId, out);
}

void Stratovis::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

// Takes one interface reference on the object and gives it back after DoAfterLoad has run. That
// happens here if the level is already initialised, otherwise in AfterLoad; until then the queue
// holds the reference.
void Stratovis::QueueForAfterLoad(Handle object)
{
    void* part = nullptr;
    if (!object.QueryInterface(ID_ISCO_DoAfterLoad, &part) || !part)
    {
        RtsMessage(2, "Stratovis::QueueForAfterLoad", "Level '%s': Object has no DoAfterLoad-Interface.", LevelName());
        return;
    }
    auto* doAfterLoad = static_cast<ISCO_DoAfterLoad*>(part);
    if (m_bInitialized)
    {
        doAfterLoad->DoAfterLoad(m_hSelf);
        doAfterLoad->ReleaseInterface();
        return;
    }
    m_AfterLoadQueue.push_back(doAfterLoad);
}

// ---- life cycle ------------------------------------------------------------------------------

void Stratovis::AfterLoad()
{
    RtsObject::AfterLoad();
    // Set before the queue is worked off, so an object that calls QueueForAfterLoad from its own
    // DoAfterLoad is served at once instead of landing in a queue that has already been taken
    // over.
    m_bInitialized = true;
    std::vector<ISCO_DoAfterLoad*> queue;
    // The queue moves to a local vector and leaves the member empty, so callbacks can't invalidate
    // the iterators of the loop below.
    queue.swap(m_AfterLoadQueue);
    for (ISCO_DoAfterLoad* object : queue)
    {
        object->DoAfterLoad(m_hSelf);
        object->ReleaseInterface();
    }
    std::vector<Handle> pending;
    pending.swap(m_PendingAdds);
    // A failed add costs a message and that one object; the loop goes on with the next.
    for (const Handle& object : pending)
    {
        if (AddSCO(object))
            continue;
        // The name serves the message alone. It stays "?" when the object does not offer
        // ID_ISCO_RtsObject or has no name, so the format gets no null pointer.
        const char* name = "?";
        void* part = nullptr;
        if (object.QueryInterface(ID_ISCO_RtsObject, &part) && part)
        {
            if (const char* n = g_pRTS->GetName(object))
                name = n;
            static_cast<ISCO_RtsObject*>(part)->ReleaseInterface();
        }
        RtsMessage(1, "Stratovis::AfterLoad", "Can't add object '%s' (loaded: %s) to level '%s'.", name,
                   g_pRTS->IsLoaded(object) ? "yes" : "no", LevelName());
    }
    // The list is shared by all levels. The result is not looked at: a missing file adds no names
    // and does not stop the level from loading.
    sm_MaterialList.Load(sm_strMaterialList);
    g_pRTS->GetFeedback()->OnChildrenChanged(LevelName());
}

// Gives up just the interface pointer. The way graph object is deleted in UnloadLevelData through
// m_hWayGraph, which stays set here.
void Stratovis::OnBeforeDelete()
{
    RtsObject::OnBeforeDelete();
    if (m_pWayGraph)
    {
        m_pWayGraph->ReleaseInterface();
        m_pWayGraph = nullptr;
    }
}

// Makes sure the level has a prefix. One that is already set is kept, even if another level has
// the same; otherwise one is built from the file name and numbered until it is free. False means
// that no free one was found.
bool Stratovis::InitPrefix(const char* fileName)
{
    const std::string level = LevelName();
    if (m_szPrefix[0])
    {
        // A kept prefix is claimed if it is free. If another level holds it, that level's entry
        // stays, and the message is the only consequence.
        const auto it = sm_PrefixPool.find(PrefixKey(m_szPrefix));
        if (it == sm_PrefixPool.end())
            sm_PrefixPool.emplace(PrefixKey(m_szPrefix), level);
        else if (it->second != level)
            RtsMessage(2, "Stratovis::InitPrefix",
                       "Object '%s', File '%s': Prefix is NOT unique!! Same prefix in level '%s'.", level.c_str(),
                       fileName ? fileName : "", it->second.c_str());
        return true;
    }
    // The folder part is cut at the last backslash, or at the last slash if there is no backslash:
    // "maps\Old-Town.lvl" leaves "Old-Town.lvl".
    const char* base = fileName ? fileName : "";
    if (const char* slash = std::strrchr(base, '\\'))
        base = slash + 1;
    else if (const char* s = std::strrchr(base, '/'))
        base = s + 1;
    // Copies the terminator too. Positions that the file name can't fill with a letter or digit
    // keep their X: "Old-Town.lvl" gives "old", "A_1.lvl" gives "aX1".
    std::memcpy(m_szPrefix, "XXX", 4);
    for (int i = 0; i < 3 && base[i]; ++i)
    {
        const auto c = static_cast<unsigned char>(base[i]);
        if (std::isalnum(c))
            m_szPrefix[i] = static_cast<char>(std::tolower(c));
    }
    // emplace tests and claims in one step. When "old" is taken, the tries run from "ol0" to
    // "ol9", then "o10" to "o99", then "100" to "999": digits replace the name from the right, and
    // a higher place is written once n needs it.
    for (int n = 0; !sm_PrefixPool.emplace(PrefixKey(m_szPrefix), level).second; ++n)
    {
        if (n >= 1000)
        {
            RtsMessage(3, "Stratovis::InitPrefix", "'%s': This is ridiculous. 1000 levels with the same prefix.",
                       level.c_str());
            // m_szPrefix still holds the last try, "999", which another level has claimed. The
            // name check in the destructor keeps that entry from being erased with this level.
            return false;
        }
        if (n > 99)
            m_szPrefix[0] = static_cast<char>('0' + n / 100);
        if (n > 9)
            m_szPrefix[1] = static_cast<char>('0' + (n % 100) / 10);
        m_szPrefix[2] = static_cast<char>('0' + n % 10);
    }
    // Reached just for a newly built prefix; the branch for a kept one has returned before.
    if (IsFeedbackEnabled())
        g_pRTS->GetFeedback()->OnAttributeChanged(level.c_str(), "Prefix");
    return true;
}

// Creates the way graph object and loads its data from the level path. Afterwards m_pWayGraph and
// m_hWayGraph are either both set or both empty. Without a collision scene nothing is changed.
void Stratovis::LoadLevelData()
{
    if (!GetCollScn())
        return;
    // The prefix keeps the graphs of several levels apart: "old" gives "oldWaygraphWG".
    const std::string name = std::string(m_szPrefix) + "WaygraphWG";
    if (m_pWayGraph)
    {
        m_pWayGraph->ReleaseInterface();
        m_pWayGraph = nullptr;
    }
    Handle created;
    g_pRTS->CreateObject(&created, "Pfadnet", name.c_str(), m_hSelf);
    m_hWayGraph = Handle();
    void* part = nullptr;
    if (created.IsNull() || !created.QueryInterface(ID_ISCO_WayGraph, &part) || !part)
        return;
    m_pWayGraph = static_cast<ISCO_WayGraph*>(part);
    // The handle is kept once the data is loaded. On failure the interface is released before the
    // object is deleted, so the pointer does not outlive its object.
    if (m_pWayGraph->LoadWayGraph(GetLevelPath()))
    {
        m_hWayGraph = created;
        return;
    }
    m_pWayGraph->ReleaseInterface();
    m_pWayGraph = nullptr;
    g_pRTS->DeleteObject(created, true);
}

void Stratovis::LoadMaterialList()
{
    sm_MaterialList.Load(sm_strMaterialList);
}

// Works through the records' handles, so it has to run while the registry is still filled. Objects
// without ID_ISCO_CollObj are passed over.
void Stratovis::RemoveRegisteredFromCollScn()
{
    CollSys::CCollScn* scene = GetCollScn();
    if (!scene)
        return;
    for (auto& [key, record] : m_Registry)
    {
        void* part = nullptr;
        if (record->m_Handle.QueryInterface(ID_ISCO_CollObj, &part) && part)
        {
            auto* collObj = static_cast<ISCO_CollObj*>(part);
            collObj->RemoveFromScene(scene);
            collObj->ReleaseInterface();
        }
    }
}

// Empties the level while its objects can still be reached, so the interfaces are released here,
// unlike in the destructor. Each record leaves the shared precache list before it is deleted, and
// the registry is cleared right after the loop because its pointers are dead by then.
void Stratovis::UnloadLevelData()
{
    RemoveRegisteredFromCollScn();
    for (auto& [key, record] : m_Registry)
    {
        record->ReleasePrecacheData();
        record->ReleasePrepareFiles();
        std::erase(sm_contPrecacheObjects, record);
        DeleteObjectData(record);
    }
    m_Registry.clear();
    if (m_pWayGraph)
    {
        m_pWayGraph->ReleaseInterface();
        m_pWayGraph = nullptr;
    }
    if (!m_hWayGraph.IsNull())
    {
        // The member is emptied before the deletion starts, so code that runs during DeleteObject
        // already sees a level without a way graph.
        const Handle wayGraph = m_hWayGraph;
        m_hWayGraph = Handle();
        g_pRTS->DeleteObject(wayGraph, true);
    }
}

// ---- stored form -----------------------------------------------------------------------------

int Stratovis::Serialize(IClassStorage* storage)
{
    const bool loading = storage->IsLoading() != 0;
    const int result = loading ? LoadStored(storage) : SaveStored(storage);
    // A failed save is reported by the return value alone; the message is for loading.
    if (loading && !result)
        RtsMessage(0, "Stratovis::Serialize", "Level '%s': the stored record is damaged or of a newer version.",
                   LevelName());
    return result;
}

// Writes the version, the fixed fields, the record count, the records and last the base class's
// data. The fixed part after the version takes 4 + 1 + 4 + 4 + 4 + 4 = 21 bytes. LoadStored reads
// in the same order, so a change here needs the matching change there and a new Version.
int Stratovis::SaveStored(IClassStorage* storage)
{
    return Guarded(
        [&]() -> int
        {
            CSCOVersion version(Version);
            // Stored as a BYTE, so the flag takes one byte whatever size bool has.
            BYTE fog = m_bFogEnabled ? 1 : 0;
            std::uint32_t count = static_cast<std::uint32_t>(m_Registry.size());
            if (!version.Serialize(storage) || !Transfer(storage, false, m_szPrefix, 4) ||
                !Transfer(storage, false, &fog, 1) || !Transfer(storage, false, &m_fFogNearDist, 4) ||
                !Transfer(storage, false, &m_fFogFarDist, 4) || !Transfer(storage, false, &m_dwFogColor, 4) ||
                !Transfer(storage, false, &count, 4))
                return 0;
            for (auto& [key, record] : m_Registry)
                if (!record->Serialize(storage))
                    return 0;
            return RtsObject::Serialize(storage);
        },
        [&]() -> int { return 0; });
}

// Everything is read aside first: a damaged record leaves the level as it was.
int Stratovis::LoadStored(IClassStorage* storage)
{
    Registry loaded;
    // Deletes the records read so far and returns 0, so a failing step can end with it. A record
    // that is not in loaded yet is not covered and has to be deleted separately.
    const auto discard = [this, &loaded]
    {
        for (auto& [key, record] : loaded)
            DeleteObjectData(record);
        return 0;
    };
    return Guarded(
        [&]() -> int
        {
            CSCOVersion version(Version);
            // Older versions are accepted and handled below; a newer one may have a layout that
            // this code can't follow.
            if (!version.Serialize(storage) || version.GetVersion() > Version)
                return 0;
            char prefix[4];
            BYTE fog = 0;
            float fogNear = 0, fogFar = 0;
            DWORD fogColour = 0;
            std::uint32_t count = 0;
            if (!Transfer(storage, true, prefix, 4) || !Transfer(storage, true, &fog, 1) ||
                !Transfer(storage, true, &fogNear, 4) || !Transfer(storage, true, &fogFar, 4) ||
                !Transfer(storage, true, &fogColour, 4) || !Transfer(storage, true, &count, 4))
                return 0;
            for (std::uint32_t i = 0; i < count; ++i)
            {
                // Records stored before version 2 have an additional handle in front. It is read
                // and thrown away, because otherwise the record's own Serialize would start at the
                // wrong place in the stream.
                if (version.GetVersion() < 2)
                {
                    Handle discarded;
                    if (!discarded.Serialize(storage))
                        return discard();
                }
                // The record starts with a null handle and gets its real one from the storage, so
                // it can be entered under its key only after it has been read.
                CObjectData* record = CreateObjectData(Handle());
                if (!record)
                    return discard();
                // Guarded separately because the record is not in loaded yet: if the failure went
                // to the outer guard, discard would miss this record and it would leak.
                const bool read = Guarded([&] { return record->Serialize(storage) != 0; }, [] { return false; });
                if (!read)
                {
                    DeleteObjectData(record);
                    return discard();
                }
                // A stored duplicate keeps the first record.
                if (!loaded.emplace(record->GetHandle().ToSCO(), record).second)
                    DeleteObjectData(record);
            }
            // The last step that can fail. This class's members are written after it, so an
            // earlier failure leaves them unchanged.
            if (!RtsObject::Serialize(storage))
                return discard();
            std::memcpy(m_szPrefix, prefix, 4);
            m_bFogEnabled = fog != 0;
            m_fFogNearDist = fogNear;
            m_fFogFarDist = fogFar;
            m_dwFogColor = fogColour;
            for (auto& [key, record] : m_Registry)
            {
                std::erase(sm_contPrecacheObjects, record);
                DeleteObjectData(record);
            }
            // The new records move in, and loaded is left with the old, deleted ones. discard must
            // therefore not be called after this line.
            m_Registry.swap(loaded);
            return 1;
        },
        [&]() -> int { return discard(); });
}

// ---- attributes ------------------------------------------------------------------------------

namespace
{
} // namespace

// Each row ties a name to a type, an element count and its accessors, and WalkAttributes also gets
// the base class's function for the inherited ones. An accessor has to move as many bytes as its
// row declares, four for Prefix. A new attribute needs a row here besides its accessors.
bool Stratovis::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    static const Attribute rows[] = {
        {DT_BYTE, 4, "Prefix", true, true, true, GetRow<&Stratovis::GetPrefix>,
         NotifyRow<&Stratovis::SetPrefix, "Prefix">},
        {DT_BOOL, 1, "FogEnabled", true, true, true, GetRow<&Stratovis::GetFogEnabled>,
         SetRow<&Stratovis::SetFogEnabled>},
        {DT_FLOAT, 1, "FogNearDist", true, true, true, GetRow<&Stratovis::GetFogNearDist>,
         SetRow<&Stratovis::SetFogNearDist>},
        {DT_FLOAT, 1, "FogFarDist", true, true, true, GetRow<&Stratovis::GetFogFarDist>,
         SetRow<&Stratovis::SetFogFarDist>},
        {DT_DWORD, 1, "FogColor", true, true, true, GetRow<&Stratovis::GetFogColor>, SetRow<&Stratovis::SetFogColor>},
        {DT_BOOL, 1, "ObjectArrayInitialized", false, false, true, GetRow<&Stratovis::GetObjectArrayInitialized>,
         NotifyRow<&Stratovis::SetObjectArrayInitialized, "ObjectArrayInitialized">},
        {DT_FLOAT, 1, "ZFarFactorForVisibleObjects", false, false, false,
         GetRow<&Stratovis::GetStratovisZFarFactorForVisibleObjects>,
         SetRow<&Stratovis::SetStratovisZFarFactorForVisibleObjects>},
        {DT_FLOAT, 1, "DistanceToWakeUp", false, false, false, GetRow<&Stratovis::GetStratovisDistanceToWakeUp>,
         SetRow<&Stratovis::SetStratovisDistanceToWakeUp>},
        {DT_INT, 1, "TimeStepToCallPrepareFiles", false, false, false,
         GetRow<&Stratovis::GetStratovisTimeStepToCallPrepareFiles>,
         SetRow<&Stratovis::SetStratovisTimeStepToCallPrepareFiles>},
        {DT_FLOAT, 1, "MaxPriorityToPrepareFiles", false, false, false,
         GetRow<&Stratovis::GetStratovisMaxPriorityToPrepareFiles>,
         SetRow<&Stratovis::SetStratovisMaxPriorityToPrepareFiles>},
        {DT_FLOAT, 1, "PriorityToReleaseFiles", false, false, false,
         GetRow<&Stratovis::GetStratovisPriorityToReleaseFiles>,
         SetRow<&Stratovis::SetStratovisPriorityToReleaseFiles>},
        {DT_FLOAT, 1, "OffsetFileManagerPriority", false, false, false,
         GetRow<&Stratovis::GetStratovisOffsetFileManagerPriority>,
         SetRow<&Stratovis::SetStratovisOffsetFileManagerPriority>},
        {DT_FLOAT, 1, "ScaleFileManagerPriority", false, false, false,
         GetRow<&Stratovis::GetStratovisScaleFileManagerPriority>,
         SetRow<&Stratovis::SetStratovisScaleFileManagerPriority>},
        {DT_FLOAT, 1, "MaximumFrameTime", false, false, false, GetRow<&Stratovis::GetStratovisMaximumFrameTime>,
         SetRow<&Stratovis::SetStratovisMaximumFrameTime>},
        {DT_FLOAT, 1, "UsedFramesForPrecacheAverage", false, false, false,
         GetRow<&Stratovis::GetStratovisUsedFramesForPrecacheAverage>,
         SetRow<&Stratovis::SetStratovisUsedFramesForPrecacheAverage>},
        {DT_FLOAT, 1, "DistanceToTimeFactor", false, false, false, GetRow<&Stratovis::GetStratovisDistanceToTimeFactor>,
         SetRow<&Stratovis::SetStratovisDistanceToTimeFactor>},
    };
    return WalkAttributes(rows, std::size(rows), "Stratovis", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool Stratovis::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

// Starts at the base class's table, so the rows of this class are left out.
bool Stratovis::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool Stratovis::GetFogEnabled(void* v)
{
    return CopyOut(v, m_bFogEnabled);
}
bool Stratovis::SetFogEnabled(void* v)
{
    // Read as a byte and then compared with zero, so 2 or 255 count as true. Copying the raw byte
    // into a bool could give it a value that is neither true nor false.
    BYTE b = 0;
    if (!CopyIn(b, v))
        return false;
    m_bFogEnabled = b != 0;
    return true;
}
bool Stratovis::GetFogNearDist(void* v)
{
    return CopyOut(v, m_fFogNearDist);
}
bool Stratovis::SetFogNearDist(void* v)
{
    return CopyIn(m_fFogNearDist, v);
}
bool Stratovis::GetFogFarDist(void* v)
{
    return CopyOut(v, m_fFogFarDist);
}
bool Stratovis::SetFogFarDist(void* v)
{
    return CopyIn(m_fFogFarDist, v);
}
bool Stratovis::GetFogColor(void* v)
{
    return CopyOut(v, m_dwFogColor);
}
bool Stratovis::SetFogColor(void* v)
{
    return CopyIn(m_dwFogColor, v);
}

// From here on the accessors are called on a level but work on static members; there is no value
// per level.
bool Stratovis::GetStratovisZFarFactorForVisibleObjects(void* v)
{
    return CopyOut(v, m_fZFarFactorForVisibleObjects);
}
bool Stratovis::SetStratovisZFarFactorForVisibleObjects(void* v)
{
    return CopyIn(m_fZFarFactorForVisibleObjects, v);
}
bool Stratovis::GetStratovisDistanceToWakeUp(void* v)
{
    return CopyOut(v, m_fDistanceToWakeUp);
}
bool Stratovis::SetStratovisDistanceToWakeUp(void* v)
{
    return CopyIn(m_fDistanceToWakeUp, v);
}
bool Stratovis::GetStratovisTimeStepToCallPrepareFiles(void* v)
{
    return CopyOut(v, m_iTimeStepToCallPrepareFiles);
}
// The one integer among the ten settings, hence DT_INT in its row. StratovisFactory::Serialize
// moves it as four bytes like the floats.
bool Stratovis::SetStratovisTimeStepToCallPrepareFiles(void* v)
{
    return CopyIn(m_iTimeStepToCallPrepareFiles, v);
}
bool Stratovis::GetStratovisMaxPriorityToPrepareFiles(void* v)
{
    return CopyOut(v, m_fMaxPriorityToPrepareFiles);
}
bool Stratovis::SetStratovisMaxPriorityToPrepareFiles(void* v)
{
    return CopyIn(m_fMaxPriorityToPrepareFiles, v);
}
bool Stratovis::GetStratovisPriorityToReleaseFiles(void* v)
{
    return CopyOut(v, m_fPriorityToReleaseFiles);
}
bool Stratovis::SetStratovisPriorityToReleaseFiles(void* v)
{
    return CopyIn(m_fPriorityToReleaseFiles, v);
}
bool Stratovis::GetStratovisOffsetFileManagerPriority(void* v)
{
    return CopyOut(v, m_fOffsetFileManagerPriority);
}
bool Stratovis::SetStratovisOffsetFileManagerPriority(void* v)
{
    return CopyIn(m_fOffsetFileManagerPriority, v);
}
bool Stratovis::GetStratovisScaleFileManagerPriority(void* v)
{
    return CopyOut(v, m_fScaleFileManagerPriority);
}
bool Stratovis::SetStratovisScaleFileManagerPriority(void* v)
{
    return CopyIn(m_fScaleFileManagerPriority, v);
}
bool Stratovis::GetStratovisMaximumFrameTime(void* v)
{
    return CopyOut(v, m_fMaximumFrameTime);
}
bool Stratovis::SetStratovisMaximumFrameTime(void* v)
{
    return CopyIn(m_fMaximumFrameTime, v);
}
bool Stratovis::GetStratovisUsedFramesForPrecacheAverage(void* v)
{
    return CopyOut(v, m_fUsedFramesForPrecacheAverage);
}
bool Stratovis::SetStratovisUsedFramesForPrecacheAverage(void* v)
{
    return CopyIn(m_fUsedFramesForPrecacheAverage, v);
}
bool Stratovis::GetStratovisDistanceToTimeFactor(void* v)
{
    return CopyOut(v, m_fDistanceToTimeFactor);
}
bool Stratovis::SetStratovisDistanceToTimeFactor(void* v)
{
    return CopyIn(m_fDistanceToTimeFactor, v);
}

// Writes four bytes, padded with zeros, unless v is null. A prefix without a terminator within its
// four bytes does not fit: the caller gets four zeros and false. Such bytes can come from
// LoadStored, which copies them as they are.
bool Stratovis::GetPrefix(void* v)
{
    if (!v)
        return false;
    char out[4] = {0, 0, 0, 0};
    const bool fits = strnlen(m_szPrefix, 4) <= 3;
    if (fits)
        std::memcpy(out, m_szPrefix, strnlen(m_szPrefix, 4));
    std::memcpy(v, out, 4);
    return fits;
}

// Keeps at most three characters and fills the rest with zeros, so one text gives one key:
// PrefixKey makes 0x00006261 of "ab". The pool is not touched here; InitPrefix claims a prefix set
// this way when it runs later.
bool Stratovis::SetPrefix(void* v)
{
    if (!v)
        return false;
    const char* in = static_cast<const char*>(v);
    char prefix[4] = {0, 0, 0, 0};
    for (int i = 0; i < 3 && in[i]; ++i)
        prefix[i] = in[i];
    std::memcpy(m_szPrefix, prefix, 4);
    return true;
}

bool Stratovis::GetObjectArrayInitialized(void* v)
{
    // Answers true in any state; m_bInitialized is not consulted.
    return CopyOut(v, true);
}

// ---- hooks of derived levels -----------------------------------------------------------------

void Stratovis::RenderBommelShadow(CRECamera&, _Point3<float>, float, unsigned int) {}

unsigned int Stratovis::GetObjectColor(ISCO_BoundingBox*)
{
    return 0xFFFFFFFFu;
}

// ---- the factory -----------------------------------------------------------------------------

StratovisFactory::StratovisFactory() : RtsObjectFactory("Stratovis") {}

int StratovisFactory::Serialize(IClassStorage* storage)
{
    const bool loading = storage->IsLoading() != 0;
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    // An array of void* lets one loop move the floats and the int, four bytes each and 40 in all.
    // The order is the stored format: moving an entry would load existing records into the wrong
    // settings. A failure ends the loop, and the values loaded before it stay in force.
    void* const settings[] = {
        &Stratovis::m_fZFarFactorForVisibleObjects,  &Stratovis::m_fDistanceToWakeUp,
        &Stratovis::m_iTimeStepToCallPrepareFiles,   &Stratovis::m_fMaxPriorityToPrepareFiles,
        &Stratovis::m_fPriorityToReleaseFiles,       &Stratovis::m_fOffsetFileManagerPriority,
        &Stratovis::m_fScaleFileManagerPriority,     &Stratovis::m_fMaximumFrameTime,
        &Stratovis::m_fUsedFramesForPrecacheAverage, &Stratovis::m_fDistanceToTimeFactor,
    };
    for (void* setting : settings)
        if (!Transfer(storage, loading, setting, 4))
            return 0;
    return 1;
}

RtsObject* StratovisFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // With nothrow, a lack of memory for the object gives a null pointer instead of an exception,
    // so the caller has to test the result.
    return new (std::nothrow) Stratovis(objectGUID, classGUID, descriptor);
}

_GUID StratovisFactory::GetClassGUID()
{
    return CLSID_Stratovis;
}

CSCOVersion StratovisFactory::GetSCOVersion()
{
    return CSCOVersion(Version);
}

const char* StratovisFactory::GetSCOGroup(DWORD)
{
    return nullptr;
}
