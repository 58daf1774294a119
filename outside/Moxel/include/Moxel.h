// The module framework: modules are lists of module objects (CMoxel) that can be stored, printed
// as text and executed; an object's slots connect it to other objects, usually values. Classes
// come from factories (CMoxelFactory) that libraries hand out and register by class GUID.
#pragma once

#include <plat/Export.h>
#include <plat/WinTypes.h>

#include <list>
#include <string>
#include <vector>

class IClassStorage;
class CMoxelFactory;

using CMoxelGUIDList = std::list<GUID>;

class LUDEX_EXPORT CMoxel
{
public:
    explicit CMoxel(CMoxelFactory* factory = nullptr) : m_pFactory(factory) {}
    // 1 when stored or loaded, 0 on any failure.
    virtual int Serialize(IClassStorage* storage);
    virtual ~CMoxel() = default;
    CMoxel(const CMoxel&) = delete;
    CMoxel& operator=(const CMoxel&) = delete;

    // Appends the class's own GUID, then those of its bases.
    virtual void GetClassGUID(CMoxelGUIDList& out) = 0;
    virtual GUID GetOwnClassGUID() = 0;
    // Whether objects of the class belong in a stored module.
    virtual int IsStorable() { return 1; }
    // The object as one line of text in buffer (NULL gives NULL).
    virtual char* GetAsText(char* buffer);
    // Writes GetAsText, without line end, to an open file (a FILE*); 0 on success.
    virtual LONG DumpText(HANDLE file);
    // The classes that may be connected to slot; FALSE for a slot that does not exist.
    virtual BOOL GetAllowedSlotClasses(DWORD slot, CMoxelGUIDList& out) { return FALSE; }
    // Negative on failure.
    virtual HRESULT Execute() { return 0; }

    CMoxelFactory* GetFactory() const { return m_pFactory; }

    // The version stamp in front of every class's members.
    static bool StoreVersion(IClassStorage* storage, DWORD version);
    // 0 when the stamp cannot be read.
    static DWORD LoadVersion(IClassStorage* storage);

private:
    CMoxelFactory* m_pFactory;
};

// A module object with a fixed number of slots. Slots do not own what is connected to them.
class LUDEX_EXPORT CMoxelModuleObject : public CMoxel
{
public:
    CMoxelModuleObject(CMoxelFactory* factory, DWORD slotCount);
    int Serialize(IClassStorage* storage) override;
    void GetClassGUID(CMoxelGUIDList& out) override;
    GUID GetOwnClassGUID() override;

    DWORD GetSlotCount() const { return static_cast<DWORD>(m_Slots.size()); }
    // NULL when nothing is connected or the slot does not exist.
    CMoxel* GetSlotObjectPtr(DWORD slot) const;
    // FALSE for a slot that does not exist.
    BOOL ConnectSlot(DWORD slot, CMoxel* object);

    // {6D0C0E11-3E4A-4B5E-9E38-9B3C1F2D4A01}
    static const GUID ClassGUID;

private:
    std::vector<CMoxel*> m_Slots;
};

class LUDEX_EXPORT CMoxelFactory
{
public:
    CMoxelFactory() = default;
    CMoxelFactory(const CMoxelFactory&) = delete;
    CMoxelFactory& operator=(const CMoxelFactory&) = delete;

    // A new object of the class, or NULL for a class the factory does not make.
    virtual CMoxel* CreateObject(const GUID& classGUID) = 0;
    virtual void DeleteObject(CMoxel* object);
    virtual void RegisterClasses() = 0;
    // The destructor is the last slot: the framework calls the first three by their places.
    virtual ~CMoxelFactory() = default;

    DWORD GetObjectCount() const { return m_dwObjects; }

protected:
    // Counts one object made; every CreateObject that makes one calls it.
    void CountObject() { ++m_dwObjects; }

private:
    DWORD m_dwObjects = 0;
};

// A module: an ordered list of objects it owns, with a name, its generator and a description.
class LUDEX_EXPORT CMoxelModule
{
public:
    explicit CMoxelModule(const GUID& moduleClass) : m_ClassGUID(moduleClass) {}
    ~CMoxelModule() { MoxelDeleteAll(); }
    CMoxelModule(const CMoxelModule&) = delete;
    CMoxelModule& operator=(const CMoxelModule&) = delete;

    // The module owns the object from here on.
    void MoxelAddTail(CMoxel* object);
    // Deletes every object, through its factory when it has one.
    void MoxelDeleteAll();
    void SetModuleName(const char* name) { m_Name = name ? name : ""; }
    void SetModuleGeneratorProc(const char* generator) { m_Generator = generator ? generator : ""; }
    void SetModuleDescription(const char* description) { m_Description = description ? description : ""; }

    const std::string& GetModuleName() const { return m_Name; }
    const std::string& GetModuleGeneratorProc() const { return m_Generator; }
    const std::string& GetModuleDescription() const { return m_Description; }
    const GUID& GetModuleClass() const { return m_ClassGUID; }
    DWORD GetCount() const { return static_cast<DWORD>(m_Objects.size()); }
    CMoxel* GetAt(DWORD index) const { return index < m_Objects.size() ? m_Objects[index] : nullptr; }

private:
    GUID m_ClassGUID;
    std::vector<CMoxel*> m_Objects;
    std::string m_Name;
    std::string m_Generator;
    std::string m_Description;
};

// What the framework offers by number to the libraries that take part in it.
// 2: a new empty module of a module class (NULL when it cannot be made).
LUDEX_EXPORT_C CMoxelModule* MoxelCreateModule(const GUID& moduleClass);
// 3: frees a module and what it holds.
LUDEX_EXPORT_C void MoxelFreeModule(CMoxelModule* module);
// 6: takes a finished recording for its target: the framework keeps the entries' texts; the
// module stays the caller's. Negative for target 0 or no module.
LUDEX_EXPORT_C HRESULT MoxelHandOverRecording(DWORD target, CMoxelModule* module);
// 7: registers a class as served by a module's factory (its GetMoxelFactory). Negative for the
// null GUID; a class registered again keeps its first module.
LUDEX_EXPORT_C HRESULT MoxelRegisterClass(const GUID& classGUID, HMODULE module);

// What the framework holds, for its tools and tests.
// Whether a class is registered, and the module that serves it (NULL when not registered).
LUDEX_EXPORT_C BOOL MoxelIsClassRegistered(const GUID& classGUID);
LUDEX_EXPORT_C HMODULE MoxelFindClass(const GUID& classGUID);
// How many recordings were handed over, and the texts of the last one (with its target).
LUDEX_EXPORT_C DWORD MoxelRecordingCount();
LUDEX_EXPORT std::vector<std::string> MoxelLastRecording(DWORD* target);
// Forgets registrations and recordings.
LUDEX_EXPORT_C void MoxelReset();
