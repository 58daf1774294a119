// The objects of the conversion tests: "TestLinker" carries values the conversion of old
// databases fills from their old records, two references among them; "TestLevel" is a level
// that only remembers whether its object array was initialised.
#include "Attribute.h"
#include "Handle.h"
#include "IClassStorage.h"
#include "ISCO_LevelGfx.h"
#include "PlugIn.h"
#include "RtsObject.h"
#include "RtsObjectFactory.h"

#include <iterator>
#include <new>

namespace
{
// Defines two storable runtime objects and offers a factory for each through PlugInFactories. Each
// object exposes its fields twice: through an attribute table, whose static accessors read or
// write one field at a time, and through Serialize, which streams them as raw bytes. A factory
// passes its caller's ids and descriptor straight to the constructor, so field values arrive only
// afterwards, from a setter or from a loading Serialize. In storage, an object's own bytes come
// before those of RtsObject, so reading and writing have to keep that order.
constexpr _GUID CLSID_TestLinker = {0x7E570010, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x10}};
constexpr _GUID CLSID_TestLevel = {0x7E570011, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x11}};

class TestLinker : public RtsObject
{
public:
    using RtsObject::RtsObject;

    // Hands the work to a static function of the same shape as RtsObject::ClassAttributes, so a
    // derived class could chain to it just as this class chains to its base.
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return ClassAttributes(this, index, out, className, withBases);
    }
    static bool ClassAttributes(RtsObject* o, DWORD index, Attribute* out, char* className, bool withBases)
    {
        // The second column counts elements: Pair holds 2 ints, which matches the 8 bytes its
        // accessors copy. The last flag is false for "Unconverted" alone, and that field is also
        // the one Serialize leaves out.
        const Attribute rows[] = {
            {DT_SCO, 1, "Friend", true, true, true, GetFriend, SetFriend},
            {DT_HANDLE, 1, "Buddy", true, true, true, GetBuddy, SetBuddy},
            {DT_INT, 2, "Pair", true, true, true, GetPair, SetPair},
            {DT_INT, 1, "Unconverted", true, true, false, GetSpare, SetSpare},
        };
        // The row count is taken from the array, so a new row needs no second edit here.
        return WalkAttributes(rows, static_cast<DWORD>(std::size(rows)), "TestLinker", o, index, out, className,
                              withBases, &RtsObject::ClassAttributes);
    }
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override
    {
        // Skips this class's own rows by starting at the base's function. The signature has no
        // withBases flag, so true is passed to include the classes further up.
        return RtsObject::ClassAttributes(this, index, out, className, true);
    }

    int Serialize(IClassStorage* storage) override
    {
        const bool loading = storage->IsLoading();
        // One lambda serves both directions, so the order and sizes of the fields cannot differ
        // between reading and writing.
        auto io = [&](void* p, DWORD n) { return loading ? storage->Read(p, n) : storage->Write(p, n); };
        // The order is the stored format: 16 bytes, 16 bytes and 8 bytes, 40 in all ahead of the
        // base's data. The first negative result ends the chain and gives 0 without calling the
        // base; when loading, fields read before that point keep their new values.
        if (io(&m_Friend, 16) < 0 || io(&m_Buddy, 16) < 0 || io(m_Pair, 8) < 0)
            return 0;
        return RtsObject::Serialize(storage);
    }

private:
    // The cast is unchecked, so o has to be a TestLinker. That holds when the table is reached
    // through GetAttributeInfo, which passes this.
    static TestLinker* Self(RtsObject* o) { return static_cast<TestLinker*>(o); }
    static bool GetFriend(RtsObject* o, void* v) { return CopyAttributeOut(v, &Self(o)->m_Friend, 16); }
    static bool SetFriend(RtsObject* o, void* v) { return CopyAttributeIn(&Self(o)->m_Friend, v, 16); }
    // Unlike Friend, which is copied as 16 raw bytes, Buddy is exchanged as a Handle. v must point
    // to a constructed Handle, since it is assigned to and not filled bytewise.
    static bool GetBuddy(RtsObject* o, void* v)
    {
        if (!v)
            return false;
        *static_cast<Handle*>(v) = Handle(Self(o)->m_Buddy);
        return true;
    }
    static bool SetBuddy(RtsObject* o, void* v)
    {
        if (!v)
            return false;
        // Only the id is kept, not the Handle, so Serialize can store m_Buddy as plain bytes.
        Self(o)->m_Buddy = static_cast<Handle*>(v)->Get();
        return true;
    }
    static bool GetPair(RtsObject* o, void* v) { return CopyAttributeOut(v, Self(o)->m_Pair, 8); }
    static bool SetPair(RtsObject* o, void* v) { return CopyAttributeIn(Self(o)->m_Pair, v, 8); }
    static bool GetSpare(RtsObject* o, void* v) { return CopyAttributeOut(v, &Self(o)->m_iSpare, 4); }
    static bool SetSpare(RtsObject* o, void* v) { return CopyAttributeIn(&Self(o)->m_iSpare, v, 4); }

    _GUID m_Friend{};
    _GUID m_Buddy{};
    int m_Pair[2] = {};
    int m_iSpare = 0;
};

class TestLevel : public RtsObject, public ISCO_LevelGfx
{
public:
    using RtsObject::RtsObject;

    // ISCO_LevelGfx is a second base with its own address inside the object. The cast picks that
    // address before it is offered through a void pointer, where no later conversion could correct
    // it.
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_LevelGfx)
            return OfferInterface(static_cast<ISCO_LevelGfx*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return ClassAttributes(this, index, out, className, withBases);
    }
    static bool ClassAttributes(RtsObject* o, DWORD index, Attribute* out, char* className, bool withBases)
    {
        const Attribute rows[] = {
            {DT_BOOL, 1, "ObjectArrayInitialized", true, false, false, GetInitialised, SetInitialised},
        };
        // The count is a literal here, so a second row would need it raised to 2.
        return WalkAttributes(rows, 1, "TestLevel", o, index, out, className, withBases, &RtsObject::ClassAttributes);
    }
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override
    {
        return RtsObject::ClassAttributes(this, index, out, className, true);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    int Serialize(IClassStorage* storage) override
    {
        // The flag is stored as a single byte, which relies on bool being one byte wide. A
        // negative result returns 0 before the base's data is touched.
        const HRESULT hr =
            storage->IsLoading() ? storage->Read(&m_bInitialised, 1) : storage->Write(&m_bInitialised, 1);
        return hr < 0 ? 0 : RtsObject::Serialize(storage);
    }

    // The level's services are not used by these tests.
    void QueueForAfterLoad(Handle) override {}
    const char* GetSCOPrefix() const override { return "TL"; }
    void Render(CRECamera&) override {}
    void RenderBeforeIndoor(CRECamera&, const _CCoordSystem<float>&) override {}
    void RenderAfterIndoor(CRECamera&, const _CCoordSystem<float>&) override {}
    void RenderBeforeLevel(CRECamera&) override {}
    void RenderAfterLevel(CRECamera&) override {}
    // Reports success without recording the object, so the queries below still find nothing.
    bool AddSCO(Handle) override { return true; }
    bool RemSCO(Handle) override { return true; }
    bool UnloadSCO(Handle) override { return true; }
    Handle GetObjectOnLine(int) override { return Handle(); }
    float GetDistanceOfObjectOnLine(int) override { return 0; }
    int GetNumObjectsOnLine(CRECamera&, const _Point2<float>&, float, bool) override { return 0; }
    // Setting the count to zero tells the caller that no entry of the array was filled. count must
    // therefore point to a valid int.
    void GetObjectsInRange(const _Point3<float>&, float, DWORD, int* count, ISCO_PassiveContact**) const override
    {
        *count = 0;
    }
    void GetObjectsInSight(const _CCoordSystem<float>&, float, float, float, float, DWORD, bool, int* count,
                           ISCO_PassiveContact**) const override
    {
        *count = 0;
    }
    bool IsObjectInConeAndVisible(const _CCoordSystem<float>&, float, float, float, float, bool, tagSCO) const override
    {
        return false;
    }
    bool IsObjectVisible(const _Point3<float>&, tagSCO) const override { return false; }
    bool TestMovingSphereCollision(const _Point3<float>&, const _Point3<float>&, float, bool, bool, float*,
                                   tagSCO*) const override
    {
        return false;
    }
    bool TestSphereCollision(const _Point3<float>&, float, bool, unsigned int*, tagSCO*, unsigned int*,
                             unsigned int*) const override
    {
        return false;
    }
    bool TestEdgeCollision(const _Point3<float>&, const _Point3<float>&, bool, bool, float*, tagSCO*) const override
    {
        return false;
    }
    Handle GetPfadnet() const override { return Handle(); }
    // Answers from the real flag, unlike the fixed results around it; the flag changes through its
    // attribute or by loading.
    bool IsLevelInitialized() const override { return m_bInitialised; }
    void PrecacheAllData(float) override {}
    eSOUNDENVIRONMENT GetSoundEnvironment() override { return static_cast<eSOUNDENVIRONMENT>(0); }
    void GetInterfacesInRange(const tagVector&, float, Interfaces, int* count, tagSCO*) const override { *count = 0; }
    int GetCollTriangleMaterial(int, int) const override { return 0; }
    int GetMaterialIndex(const char*) const override { return -1; }
    void UnloadLevelData() override {}

private:
    static bool GetInitialised(RtsObject* o, void* v)
    {
        return CopyAttributeOut(v, &static_cast<TestLevel*>(o)->m_bInitialised, 1);
    }
    static bool SetInitialised(RtsObject* o, void* v)
    {
        return CopyAttributeIn(&static_cast<TestLevel*>(o)->m_bInitialised, v, 1);
    }

    bool m_bInitialised = false;
};

// T needs a constructor taking the object id, the class id and the descriptor; both classes here
// get it by inheriting RtsObject's constructors.
template <typename T> class Factory : public RtsObjectFactory
{
public:
    Factory(const char* name, const _GUID& classGUID) : RtsObjectFactory(name), m_ClassGUID(classGUID) {}
    RtsObject* New(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor) override
    {
        // Yields null when memory runs out instead of throwing. The class id passed on is the
        // caller's, not m_ClassGUID.
        return new (std::nothrow) T(object, classGUID, descriptor);
    }
    _GUID GetClassGUID() override { return m_ClassGUID; }

private:
    _GUID m_ClassGUID;
};

Factory<TestLinker> s_LinkerFactory("TestLinker", CLSID_TestLinker);
Factory<TestLevel> s_LevelFactory("TestLevel", CLSID_TestLevel);
// The null entry marks the end, because the returned pointer carries no length. New factories go
// before it.
RtsObjectFactory* s_Factories[] = {&s_LinkerFactory, &s_LevelFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
