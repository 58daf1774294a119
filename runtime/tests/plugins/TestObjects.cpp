// The objects of the runtime's test plug-in: "TestObject" does what its behaviour says and
// reports its calls through the message channel (source "Test", text "<call> <name>"), and
// "TestPauser" also offers ISCO_Pause.
#include "../TestProbe.h"

#include "IClassStorage.h"
#include "IRTS.h"
#include "ISCO_Pause.h"
#include "PlugIn.h"
#include "RtsObject.h"
#include "RtsObjectFactory.h"

#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace
{
// Implements scriptable objects: a test sets a behaviour through ITestProbe, and the callbacks
// then return, throw, create or delete accordingly. Many callbacks also send a message and update
// counters, which the test reads back through the same interface. The pausing variant inherits all
// this and adds one more interface. PlugInFactories returns one of two factory sets, chosen by
// TEST_DUPLICATES at compile time.
constexpr _GUID CLSID_TestObject = {0x7E570001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
constexpr _GUID CLSID_TestPauser = {0x7E570002, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02}};

class TestObject : public RtsObject, public ITestProbe
{
public:
    using RtsObject::RtsObject;
    // Gives back a reference that is still held. If OnBeforeDelete has already done so, LetGo
    // finds null and does nothing.
    ~TestObject() override { LetGo(); }

    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ITestProbe)
            return OfferInterface(static_cast<ITestProbe*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    // Both bases have this method, so one override makes a release through an ITestProbe pointer
    // reach RtsObject's version too.
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    int Serialize(IClassStorage* storage) override
    {
        DWORD version = 1;
        if (storage->IsLoading())
        {
            // The behaviour is stored as raw bytes, which works because it holds only numbers and
            // a char array. A pointer or std::string member would not survive this, and any change
            // of its size changes the stored format.
            if (storage->Read(&version, 4) < 0 || storage->Read(&m_iValue, 4) < 0 ||
                storage->Read(&m_Behaviour, sizeof(m_Behaviour)) < 0)
                return 0;
            // The flag is part of the stored record, so it can be tested only after the read.
            // Storing such an object succeeds; loading it stops here, before the base's data.
            if (m_Behaviour.failLoading)
                return 0;
        }
        else
        {
            // Sent only when storing happens between BeforeSave and AfterSave, so the message
            // shows that the object was prepared first.
            if (m_bPrepared)
                Report("StoredPrepared");
            // Deletes before writing its own data, so the set of objects changes while a store is
            // under way.
            if (m_Behaviour.deleteDoomedWhenStored)
                DeleteDoomed();
            if (storage->Write(&version, 4) < 0 || storage->Write(&m_iValue, 4) < 0 ||
                storage->Write(&m_Behaviour, sizeof(m_Behaviour)) < 0)
                return 0;
        }
        return RtsObject::Serialize(storage);
    }
    void DeleteDoomed()
    {
        for (int i = 0; i < 32; ++i)
        {
            const std::string doomed = "Doomed" + std::to_string(i);
            Handle object;
            g_pPlugInRTS->GetObjectByName(&object, doomed.c_str());
            // Names without an object leave the handle null and are passed over, so fewer than 32
            // may exist.
            if (!object.IsNull())
                g_pPlugInRTS->DeleteObject(object, true);
        }
    }
    void BeforeSave() override
    {
        m_bPrepared = true;
        Report("BeforeSave");
    }
    void AfterSave() override
    {
        m_bPrepared = false;
        Report("AfterSave");
    }

    DWORD Run(DWORD now) override
    {
        // Counting and reporting come before the throw, so a run that fails still shows in
        // GetRunCount and in the messages.
        ++m_iRuns;
        m_dwLastRun = now;
        Report("Run");
        if (m_Behaviour.throwInRun)
            throw std::runtime_error("broken");
        return m_Behaviour.runDelay;
    }
    DWORD OnWakeUp() override { return m_Behaviour.wakeUp; }
    DWORD OnFallAsleep() override
    {
        Report("FallAsleep");
        if (m_Behaviour.throwInFallAsleep)
            throw std::runtime_error("sleepless");
        return m_Behaviour.fallAsleep;
    }
    eRUNPRIORITY GetRunPriority() override { return static_cast<eRUNPRIORITY>(m_Behaviour.priority); }
    void Activate(Handle, DWORD) override { Report("Activate"); }
    void Deactivate(Handle, DWORD) override { Report("Deactivate"); }
    void OnBeforeDelete() override
    {
        Report("BeforeDelete");
        if (m_Behaviour.letGoWhenDeleted)
            LetGo();
        // The child is made before the base's OnBeforeDelete runs, with this object's handle as
        // its parent. An object named "A" makes "A.made".
        if (m_Behaviour.makeChildWhenDeleted)
        {
            const std::string made = std::string(GetName()) + ".made";
            Handle child;
            g_pPlugInRTS->CreateObject(&child, "TestObject", made.c_str(), GetHandle());
        }
        RtsObject::OnBeforeDelete();
    }
    // Copies the value alone; behaviour and counters of the target stay as they are. A target that
    // does not offer ITestProbe gives false.
    bool OnCopyObject(Handle& target) override
    {
        ITestProbe* probe = nullptr;
        if (!target.QueryInterface(ID_ITestProbe, reinterpret_cast<void**>(&probe)) || !probe)
            return false;
        probe->SetValue(m_iValue);
        // Balances the reference obtained from QueryInterface above.
        probe->ReleaseInterface();
        return true;
    }

    void SetBehaviour(const TestBehaviour& behaviour) override
    {
        m_Behaviour = behaviour;
        // The old reference goes first, even if the new behaviour names nothing. Otherwise the
        // query below would overwrite m_pHeld and that reference could no longer be given back.
        LetGo();
        if (!behaviour.holds[0])
            return;
        Handle held;
        g_pPlugInRTS->GetObjectByName(&held, behaviour.holds);
        if (!held.IsNull())
            held.QueryInterface(ID_ITestProbe, reinterpret_cast<void**>(&m_pHeld));
    }
    void SetValue(int value) override { m_iValue = value; }
    int GetValue() override { return m_iValue; }
    int GetRunCount() override { return m_iRuns; }
    int GetPauseCount() override { return m_iPauses; }
    DWORD GetLastRunTime() override { return m_dwLastRun; }

protected:
    void LetGo()
    {
        // The member is cleared before the release, so a repeated or nested call finds null and
        // cannot release twice.
        if (ITestProbe* held = std::exchange(m_pHeld, nullptr))
            held->ReleaseInterface();
    }
    void Report(const char* call)
    {
        const char* name = GetName();
        // A missing name becomes "?", since %s needs a string. A run of object "A" gives the text
        // "Run A".
        g_pPlugInRTS->Message(0, "Test", "%s %s", call, name ? name : "?");
    }

    // The value and the behaviour are stored by Serialize. The counters below are not, so they
    // start at 0 in a newly created object that is then loaded.
    int m_iValue = 0;
    TestBehaviour m_Behaviour;
    int m_iRuns = 0;
    int m_iPauses = 0;
    DWORD m_dwLastRun = 0;
    bool m_bPrepared = false;      // between BeforeSave and AfterSave
    ITestProbe* m_pHeld = nullptr; // the object that behaviour.holds names
};

// The pause counter lives in TestObject, where GetPauseCount reads it, but only Pause here raises
// it. A plain TestObject therefore reports 0.
class TestPauser : public TestObject, public ISCO_Pause
{
public:
    using TestObject::TestObject;

    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == 65)
            return OfferInterface(static_cast<ISCO_Pause*>(this), out);
        return TestObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return TestObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { TestObject::ReleaseInterface(); }
    void Pause(DWORD, DWORD) override
    {
        ++m_iPauses;
        Report("Pause");
    }
};

template <typename T> class TestFactory : public RtsObjectFactory
{
public:
    TestFactory(const char* name, const _GUID& classGUID) : RtsObjectFactory(name), m_ClassGUID(classGUID) {}
    RtsObject* New(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor) override
    {
        // A failed allocation gives null, not an exception.
        return new (std::nothrow) T(object, classGUID, descriptor);
    }
    _GUID GetClassGUID() override { return m_ClassGUID; }

private:
    _GUID m_ClassGUID;
};

#ifdef TEST_DUPLICATES
// The same class GUID under another name, and a new GUID under a taken name: both refused.
TestFactory<TestObject> s_SameGuid("OtherName", CLSID_TestObject);
TestFactory<TestObject> s_SameName("TestObject",
                                   {0x7E570003, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x03}});
// Neither its name nor its id occurs in the other factory set.
TestFactory<TestObject> s_Unique("DupUnique",
                                 {0x7E570004, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x04}});
RtsObjectFactory* s_Factories[] = {&s_SameGuid, &s_SameName, &s_Unique, nullptr};
#else
TestFactory<TestObject> s_ObjectFactory("TestObject", CLSID_TestObject);
TestFactory<TestPauser> s_PauserFactory("TestPauser", CLSID_TestPauser);
// Both variants of this array end in null, which is how a reader finds the end.
RtsObjectFactory* s_Factories[] = {&s_ObjectFactory, &s_PauserFactory, nullptr};
#endif
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
