// The instance tests' plug-in: "GroupProbe", a member of an object group that refers to other
// objects in every way an attribute can: one object reference, one handle value, and a fixed list
// of two object references; and one plain number. It stores all four.
#include <Attribute.h>
#include <Handle.h>
#include <IClassStorage.h>
#include <PlugIn.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>
#include <SCOVersion.h>

#include <iterator>
#include <new>

namespace
{
// Offers one object class to the runtime through the null-ended factory list that PlugInFactories
// returns. The factory's New makes the objects, and their values are then reached in two ways:
// singly, through the getters and setters in the attribute table, or all together through
// Serialize. Both ways work on the same members, so a value set as an attribute is what the next
// save writes.
constexpr _GUID CLSID_GroupProbe = {0x7E570101, 0x4444, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x66}};

class GroupProbe : public RtsObject
{
public:
    using RtsObject::RtsObject;

    int Serialize(IClassStorage* storage) override
    {
        // One sequence serves loading and saving, so its order is the record's layout: version,
        // buddy, partner, two crew handles, number, then the base class's data. Reordering it
        // would misread records already saved.
        CSCOVersion version(1);
        if (!version.Serialize(storage) || !m_Buddy.Serialize(storage) || !m_Partner.Serialize(storage) ||
            !m_Crew[0].Serialize(storage) || !m_Crew[1].Serialize(storage))
            return 0;
        // The plain number has no Serialize of its own, so the direction is chosen here. A failed
        // HRESULT becomes this method's 0; on a failed load, the handles read before it keep their
        // new values.
        if (FAILED(storage->IsLoading() ? storage->Read(&m_iValue, 4) : storage->Write(&m_iValue, 4)))
            return 0;
        return RtsObject::Serialize(storage);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return ClassAttributes(this, index, out, className, withBases);
    }
    bool QueryInterface(DWORD id, void** out) override { return RtsObject::QueryInterface(id, out); }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    static bool ClassAttributes(RtsObject* o, DWORD index, Attribute* out, char* className, bool withBases)
    {
        // The counts must match what the accessors move: Crew's 2 means that GetCrew and SetCrew
        // handle two GUIDs.
        static const Attribute rows[] = {
            {DT_SCO, 1, "Buddy", true, true, true, GetBuddy, SetBuddy},
            {DT_HANDLE, 1, "Partner", true, true, true, GetPartner, SetPartner},
            {DT_SCO, 2, "Crew", true, true, true, GetCrew, SetCrew},
            {DT_INT, 1, "Value", true, true, true, GetValue, SetValue},
        };
        return WalkAttributes(rows, std::size(rows), "GroupProbe", o, index, out, className, withBases,
                              &RtsObject::ClassAttributes);
    }

private:
    // The cast is unchecked, so the accessors may only be given a GroupProbe.
    static GroupProbe* Self(RtsObject* o) { return static_cast<GroupProbe*>(o); }
    static bool GetBuddy(RtsObject* o, void* v) { return CopyAttributeOut(v, &Self(o)->m_Buddy.Get(), 16); }
    static bool SetBuddy(RtsObject* o, void* v)
    {
        // Copying into a local first leaves m_Buddy unchanged when the copy fails.
        _GUID g;
        if (!CopyAttributeIn(&g, v, 16))
            return false;
        Self(o)->m_Buddy = Handle(g);
        return true;
    }
    // A handle value travels as the handle object itself.
    static bool GetPartner(RtsObject* o, void* v)
    {
        *static_cast<Handle*>(v) = Self(o)->m_Partner;
        return true;
    }
    static bool SetPartner(RtsObject* o, void* v)
    {
        // Here v must point to a constructed Handle, not to 16 raw GUID bytes as in SetBuddy.
        Self(o)->m_Partner = *static_cast<const Handle*>(v);
        return true;
    }
    static bool GetCrew(RtsObject* o, void* v)
    {
        // The caller's buffer must hold 32 bytes, the second GUID starting at byte 16; no size is
        // passed to check it.
        auto* out = static_cast<_GUID*>(v);
        out[0] = Self(o)->m_Crew[0].Get();
        out[1] = Self(o)->m_Crew[1].Get();
        return true;
    }
    static bool SetCrew(RtsObject* o, void* v)
    {
        const auto* in = static_cast<const _GUID*>(v);
        Self(o)->m_Crew[0] = Handle(in[0]);
        Self(o)->m_Crew[1] = Handle(in[1]);
        return true;
    }
    static bool GetValue(RtsObject* o, void* v) { return CopyAttributeOut(v, &Self(o)->m_iValue, 4); }
    static bool SetValue(RtsObject* o, void* v) { return CopyAttributeIn(&Self(o)->m_iValue, v, 4); }

    Handle m_Buddy;
    Handle m_Partner;
    Handle m_Crew[2];
    int m_iValue = 0;
};

class GroupProbeFactory : public RtsObjectFactory
{
public:
    GroupProbeFactory() : RtsObjectFactory("GroupProbe") {}
    RtsObject* New(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor) override
    {
        // When memory runs out this yields null instead of throwing std::bad_alloc.
        return new (std::nothrow) GroupProbe(object, classGUID, descriptor);
    }
    _GUID GetClassGUID() override { return CLSID_GroupProbe; }
};

GroupProbeFactory s_Factory;
// The null marks the end, as no count goes with the list.
RtsObjectFactory* s_Factories[] = {&s_Factory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
