// The objects of the conversion tests: "TestLinker" carries values the conversion of old
// databases fills from their old records, two references among them.
#include "Attribute.h"
#include "Handle.h"
#include "IClassStorage.h"
#include "PlugIn.h"
#include "RtsObject.h"
#include "RtsObjectFactory.h"

#include <iterator>
#include <new>

namespace
{
constexpr _GUID CLSID_TestLinker = {0x7E570010, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x10}};

class TestLinker : public RtsObject
{
public:
    using RtsObject::RtsObject;

    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return ClassAttributes(this, index, out, className, withBases);
    }
    static bool ClassAttributes(RtsObject* o, DWORD index, Attribute* out, char* className, bool withBases)
    {
        const Attribute rows[] = {
            {DT_SCO, 1, "Friend", true, true, true, GetFriend, SetFriend},
            {DT_HANDLE, 1, "Buddy", true, true, true, GetBuddy, SetBuddy},
            {DT_INT, 2, "Pair", true, true, true, GetPair, SetPair},
            {DT_INT, 1, "Unconverted", true, true, false, GetSpare, SetSpare},
        };
        return WalkAttributes(rows, static_cast<DWORD>(std::size(rows)), "TestLinker", o, index, out, className,
                              withBases, &RtsObject::ClassAttributes);
    }
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override
    {
        return RtsObject::ClassAttributes(this, index, out, className, true);
    }

    int Serialize(IClassStorage* storage) override
    {
        const bool loading = storage->IsLoading();
        auto io = [&](void* p, DWORD n) { return loading ? storage->Read(p, n) : storage->Write(p, n); };
        if (io(&m_Friend, 16) < 0 || io(&m_Buddy, 16) < 0 || io(m_Pair, 8) < 0)
            return 0;
        return RtsObject::Serialize(storage);
    }

private:
    static TestLinker* Self(RtsObject* o) { return static_cast<TestLinker*>(o); }
    static bool GetFriend(RtsObject* o, void* v) { return CopyAttributeOut(v, &Self(o)->m_Friend, 16); }
    static bool SetFriend(RtsObject* o, void* v) { return CopyAttributeIn(&Self(o)->m_Friend, v, 16); }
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

class LinkerFactory : public RtsObjectFactory
{
public:
    LinkerFactory() : RtsObjectFactory("TestLinker") {}
    RtsObject* New(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor) override
    {
        return new (std::nothrow) TestLinker(object, classGUID, descriptor);
    }
    _GUID GetClassGUID() override { return CLSID_TestLinker; }
};

LinkerFactory s_LinkerFactory;
RtsObjectFactory* s_Factories[] = {&s_LinkerFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories() { return s_Factories; }
