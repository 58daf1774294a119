/*
 * Exercises the library's entry points for object references, attributes, interfaces and run
 * state, mostly through exported functions cast to their signatures. A reference can be an object,
 * a handle or a name; names are first tried within the current object's name space, then on their
 * own. The test objects supply that name space and the attributes, and can be told to throw.
 * Faults must come back as null or false with a report, never as an escaping exception. Several
 * tests compare the counts of interfaces taken and given back, which have to match even after a
 * throw.
 */
#include "RezitaFixture.h"

#include <Attribute.h>
#include <ISCO_RezitaCallback.h>
#include <RtsObject.h>
#include <ScriptTypes.h>

#include <stdexcept>

namespace
{
// A script object: it answers the callback interface with the name space of its own name, and
// has an attribute of three ints and one whose accessors throw.
class ScriptObject : public RtsObject, public ISCO_RezitaCallback
{
public:
    std::string m_Name;
    std::int32_t m_Values[3] = {1, 2, 3};
    // Counts completed writes, so a test can tell a rejected write from one that stored the same
    // numbers again.
    int m_Sets = 0;
    // Makes the name space query throw, which places an exception in the middle of a name lookup.
    bool m_ThrowPrefix = false;

    explicit ScriptObject(std::string name)
        : RtsObject(CGUID::Create(), CGUID::Create(), nullptr), m_Name(std::move(name))
    {
    }

    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_RezitaCallback)
            return OfferInterface(static_cast<ISCO_RezitaCallback*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        const Attribute rows[] = {
            {DT_INT, 3, "Values", true, true, true, &GetValues, &SetValues},
            {DT_INT, 1, "Boom", true, true, true, &Throw, &Throw},
        };
        // The 2 is the number of rows above and must follow any change to the table. The base
        // class's attributes are reached through the function passed last.
        return WalkAttributes(rows, 2, "ScriptObject", this, index, out, className, withBases,
                              &RtsObject::ClassAttributes);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    bool SetGlobalVar(const char*, const void*, DWORD) override { return false; }
    bool GetGlobalVar(const char*, void**, DWORD*) override { return false; }
    bool DelGlobalVar(const char*) override { return false; }
    bool SetVar(const char*, const void*, DWORD) override { return false; }
    bool GetVar(const char*, void**, DWORD*) override { return false; }
    bool DelVar(const char*) override { return false; }
    // Yields all that comes before the last dot. For "Level1.Scripts.Main" the dot is at index 14,
    // so "Level1.Scripts" is copied and a buffer of at least 15 is needed for the terminator. A
    // name with no dot, a leading dot as its last one, or too small a buffer gives false and
    // leaves the buffer untouched.
    bool GetSCONamePrefix(char* buffer, int size) override
    {
        if (m_ThrowPrefix)
            throw std::runtime_error("no name space");
        const size_t dot = m_Name.rfind('.');
        if (dot == std::string::npos || dot == 0 || static_cast<int>(dot) + 1 > size)
            return false;
        m_Name.copy(buffer, dot);
        // std::string::copy writes no terminator, so it is added here.
        buffer[dot] = '\0';
        return true;
    }

private:
    static bool GetValues(RtsObject* o, void* v)
    {
        // Copies all three integers, so the receiving buffer must hold 12 bytes.
        std::memcpy(v, static_cast<ScriptObject*>(o)->m_Values, sizeof(m_Values));
        return true;
    }
    // Reads three integers whatever count the script gave. A shorter write therefore has to reach
    // this point already filled up with the old values.
    static bool SetValues(RtsObject* o, void* v)
    {
        auto* self = static_cast<ScriptObject*>(o);
        std::memcpy(self->m_Values, v, sizeof(m_Values));
        ++self->m_Sets;
        return true;
    }
    // Serves as getter and as setter, so the attribute fails whether a call reads it first or
    // writes at once.
    static bool Throw(RtsObject*, void*) { throw std::runtime_error("accessor failed"); }
};

using GetScoFn = bool (*)(const void*, DATATYPEID, GUID*);
using SetAttributFn = bool (*)(const void*, DATATYPEID, const char*, DATATYPEID, int, const void*);
using GetAttributFn = void* (*)(const void*, DATATYPEID, const char*, DATATYPEID*, int*);
using FreeFn = void (*)(void*);
using GetInterfaceFn = void* (*)(const void*, DATATYPEID, DWORD);
using GetCompilerFn = void* (*)(const char*, void**);

// Registers two scripts in one name space plus a second door with a bare name. Having both
// "Level1.Scripts.Door" and "Door" makes the lookup order visible: the handle returned tells which
// name was tried first.
class RezitaFrameTest : public RezitaTest
{
protected:
    ScriptObject m_main{"Level1.Scripts.Main"};
    ScriptObject m_door{"Level1.Scripts.Door"};
    ScriptObject m_plainDoor{"Door"};

    void SetUp() override
    {
        RezitaTest::SetUp();
        m_rts.Add(&m_main, m_main.m_Name.c_str());
        m_rts.Add(&m_door, m_door.m_Name.c_str());
        m_rts.Add(&m_plainDoor, m_plainDoor.m_Name.c_str());
        // Main is current by default, so its name appears in the reports and its name space is
        // used for lookups.
        SetCurrent(m_main.GetHandle(), Handle());
    }

    // Expects true from the function even for references that lead nowhere; failure shows in the
    // returned GUID, which is then all zero.
    GUID Resolve(const void* value, DATATYPEID type)
    {
        // Starts from a fresh GUID, so that a null result must have been written by the function
        // and can't be left over from initialisation.
        GUID out = CGUID::Create().Get();
        EXPECT_TRUE(reinterpret_cast<GetScoFn>(Symbol("SCOGetSCO"))(value, type, &out));
        return out;
    }
    // Addresses Main by object reference, which keeps name lookup out of the attribute tests.
    bool SetAttribut(const char* name, DATATYPEID type, int count, const void* data)
    {
        const tagSCO sco = m_main.GetHandle().ToSCO();
        return reinterpret_cast<SetAttributFn>(Symbol("SCOSetAttribut"))(&sco, DT_SCO, name, type, count, data);
    }
};
} // namespace

TEST_F(RezitaFrameTest, ReportsGoToTheFeedbackAndTheLogUnchanged)
{
    ASSERT_NE(Symbol("SCOGetSCO"), nullptr);
    // The format characters in the name must come through both outputs literally.
    const ScriptStringValue missing{"Nowhere 100%s"};
    Resolve(&missing, DT_STRING);
    // The colour is set for the label alone and put back to 0 before the message text is printed.
    const std::vector<std::string> calls = {
        "Color Level1.Scripts.Main: 128",
        "Print Level1.Scripts.Main: Error: ",
        "Color Level1.Scripts.Main: 0",
        "PrintLine Level1.Scripts.Main: Can't find SCO 'Nowhere 100%s'.",
    };
    EXPECT_EQ(m_feedback.calls, calls);
    EXPECT_EQ(Logged(),
              std::vector<std::string>{"2 Rezita: SCO 'Level1.Scripts.Main': Can't find SCO 'Nowhere 100%s'."});

    m_feedback.calls.clear();
    m_rts.messages.clear();
    const tagSCO sco = m_main.GetHandle().ToSCO();
    // The object exists but doesn't support interface 9999, which is a warning: the log line
    // begins with 1 and not with 2 as for the missing object above.
    EXPECT_EQ(reinterpret_cast<GetInterfaceFn>(Symbol("SCOGetInterface"))(&sco, DT_SCO, 9999), nullptr);
    ASSERT_EQ(m_feedback.calls.size(), 4u);
    EXPECT_EQ(m_feedback.calls[0], "Color Level1.Scripts.Main: 24672");
    EXPECT_EQ(m_feedback.calls[1], "Print Level1.Scripts.Main: Warning: ");
    EXPECT_EQ(Logged(), std::vector<std::string>{
                            "1 Rezita: SCO 'Level1.Scripts.Main': SCOGetInterface, Interface not supported"});
}

TEST_F(RezitaFrameTest, NamesAreLookedUpInTheScriptsNameSpaceFirst)
{
    const ScriptStringValue door{"Door"};
    // Main's name space turns "Door" into "Level1.Scripts.Door", so the scripted door is found
    // although an object called just "Door" is registered too.
    EXPECT_EQ(Resolve(&door, DT_STRING), m_door.GetHandle().Get());
    SetCurrent(m_plainDoor.GetHandle(), Handle()); // a name without '.': the bare name only
    EXPECT_EQ(Resolve(&door, DT_STRING), m_plainDoor.GetHandle().Get());
    SetCurrent(m_main.GetHandle(), Handle());
    const ScriptStringValue main{"Main"};
    EXPECT_EQ(Resolve(&main, DT_STRING), m_main.GetHandle().Get());
    ScriptString256 text{};
    std::strcpy(text.text, "Door");
    EXPECT_EQ(Resolve(text.text, DT_STRING256), m_door.GetHandle().Get());
    // The same text passed as a byte type resolves exactly like a 256-character string.
    EXPECT_EQ(Resolve(text.text, DT_BYTE), m_door.GetHandle().Get());
    const Handle handle = m_plainDoor.GetHandle();
    // A handle already identifies its object, so no name space applies and the plain door comes
    // back even while Main is current.
    EXPECT_EQ(Resolve(&handle, DT_HANDLE), handle.Get());
    EXPECT_TRUE(Logged().empty());
    // Every interface the lookups asked for was given back.
    EXPECT_EQ(m_rts.queries, m_rts.releases);
}

TEST_F(RezitaFrameTest, UnresolvedReferencesGiveTheNullObjectAndTheirReports)
{
    const ScriptStringValue empty{""};
    const tagSCO none{};
    const std::int32_t number = 5;
    struct Case
    {
        const void* value;
        DATATYPEID type;
        const char* report; // null: nothing reported
    };
    // An empty or null string counts as no reference and stays silent, whereas a null object
    // reference is an error. A type that can't name an object at all gets its own message.
    const Case cases[] = {
        {&empty, DT_STRING, nullptr},
        {nullptr, DT_STRING, nullptr},
        {&none, DT_SCO, "Can't find SCO (invalid GUID)."},
        {nullptr, DT_SCO, "Can't find SCO (invalid GUID)."},
        {&number, DT_INT, "First Parameter in {...}-Statement must be of type SCO, Handle, String or String256"},
    };
    for (const Case& c : cases)
    {
        m_rts.messages.clear();
        EXPECT_EQ(Resolve(c.value, c.type), GUID{});
        if (c.report)
            EXPECT_EQ(Logged(),
                      std::vector<std::string>{std::string("2 Rezita: SCO 'Level1.Scripts.Main': ") + c.report});
        else
            EXPECT_TRUE(Logged().empty());
    }
}

TEST_F(RezitaFrameTest, AttributesAreWrittenWholeOrInPartAndReadBack)
{
    const std::int32_t two[] = {7, 8};
    // The attribute has three values and two are given. As the setter copies three, the 3
    // surviving in the last place shows that the stored values were merged in before the write.
    EXPECT_TRUE(SetAttribut("Values", DT_INT, 2, two));
    EXPECT_EQ(m_main.m_Values[0], 7);
    EXPECT_EQ(m_main.m_Values[1], 8);
    EXPECT_EQ(m_main.m_Values[2], 3); // kept
    // One write gives one change notice, even though several elements were altered.
    ASSERT_EQ(m_feedback.changes.size(), 1u);
    EXPECT_EQ(m_feedback.changes[0].object, "Level1.Scripts.Main");
    EXPECT_EQ(m_feedback.changes[0].attribute, "Values");

    const std::int32_t four[] = {4, 5, 6, 99};
    // More values than the attribute holds are accepted and the surplus is dropped: 4, 5, 6 are
    // stored and 99 is ignored.
    EXPECT_TRUE(SetAttribut("Values", DT_INT, 4, four));
    EXPECT_EQ(m_main.m_Values[2], 6);

    DATATYPEID type = DT_UNDEFINED;
    int count = 0;
    const tagSCO sco = m_main.GetHandle().ToSCO();
    // Returns a separate block with the type and the full count of 3. The caller owns it and hands
    // it back through SCOFreeAttribut below.
    void* copy = reinterpret_cast<GetAttributFn>(Symbol("SCOGetAttribut"))(&sco, DT_SCO, "Values", &type, &count);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(type, DT_INT);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::memcmp(copy, m_main.m_Values, sizeof(m_main.m_Values)), 0);
    reinterpret_cast<FreeFn>(Symbol("SCOFreeAttribut"))(copy);
    EXPECT_TRUE(Logged().empty());
    EXPECT_EQ(m_rts.queries, m_rts.releases);
}

TEST_F(RezitaFrameTest, AttributeFaultsChangeNothingAndAreReported)
{
    const std::int32_t values[] = {9, 9, 9};
    const float wrong[] = {1, 2, 3};
    struct Case
    {
        const char* name;
        DATATYPEID type;
        int count;
        const void* data;
        const char* logged;
    };
    // Attribute names are case-sensitive, so "values" is not "Values", and a float array is
    // refused for an integer attribute, not converted. The last two rows hit the same throwing
    // accessors with different counts: the declared count of 1 logs a line starting with 2, a
    // count of 0 one starting with 1.
    const Case cases[] = {
        {"values", DT_INT, 3, values,
         "2 Rezita: SCO 'Level1.Scripts.Main': SCOSetAttribut, SCO-Attribute values not found"},
        {"Values", DT_FLOAT, 3, wrong, "2 Rezita: SCO 'Level1.Scripts.Main': SCOSetAttribut, wrong Attriubte-TypeID"},
        {"Boom", DT_INT, 1, values, "2 Rezita.dll: unknown Exception in SCOSetAttribut"},
        {"Boom", DT_INT, 0, values, "1 Rezita.dll: unknown Exception in SCOSetAttribut"},
    };
    for (const Case& c : cases)
    {
        m_rts.messages.clear();
        EXPECT_FALSE(SetAttribut(c.name, c.type, c.count, c.data)) << c.name;
        EXPECT_EQ(Logged(), std::vector<std::string>{c.logged}) << c.name;
    }
    // Zero setter calls proves that the faults were caught before anything was written, which the
    // value check alone would not show.
    EXPECT_EQ(m_main.m_Sets, 0);
    EXPECT_EQ(m_main.m_Values[0], 1);
    EXPECT_TRUE(m_feedback.changes.empty());

    m_rts.messages.clear();
    const tagSCO sco = m_main.GetHandle().ToSCO();
    EXPECT_EQ(reinterpret_cast<GetAttributFn>(Symbol("SCOGetAttribut"))(&sco, DT_SCO, "Boom", nullptr, nullptr),
              nullptr);
    EXPECT_EQ(Logged(), std::vector<std::string>{"2 Rezita.dll: unknown Exception in SCOGetAttribut"});

    m_rts.messages.clear();
    const tagSCO none{};
    EXPECT_FALSE(reinterpret_cast<SetAttributFn>(Symbol("SCOSetAttribut"))(&none, DT_SCO, "Values", DT_INT, 3, values));
    // Looks at the last message alone, because resolving the null reference can put its own report
    // in front of it.
    EXPECT_EQ(Logged().back(), "2 Rezita.dll: ISCO_RtsObject-Failure in SCOSetAttribut");
    EXPECT_EQ(m_rts.queries, m_rts.releases);
}

TEST_F(RezitaFrameTest, InterfacesAreHandedOutAndGivenBack)
{
    const ScriptStringValue door{"Door"};
    void* part = reinterpret_cast<GetInterfaceFn>(Symbol("SCOGetInterface"))(&door, DT_STRING, ID_ISCO_RezitaCallback);
    // The callback interface arrives as that part of the object, so callers can cast the untyped
    // pointer straight to it.
    ASSERT_EQ(part, static_cast<ISCO_RezitaCallback*>(&m_door));
    void* object = reinterpret_cast<GetInterfaceFn>(Symbol("SCOGetInterface"))(&door, DT_STRING, ID_ISCO_RtsObject);
    ASSERT_NE(object, nullptr);
    // Both pointers must be given back separately, although they belong to the same door;
    // otherwise the counts below would differ.
    reinterpret_cast<FreeFn>(Symbol("SCOFreeInterface"))(part);
    reinterpret_cast<FreeFn>(Symbol("SCOFreeInterface"))(object);
    EXPECT_EQ(m_rts.queries, m_rts.releases);

    // No script interface: no compiler, and the name that does not exist is a warning.
    void* script = &m_door;
    EXPECT_EQ(reinterpret_cast<GetCompilerFn>(Symbol("SCOGetCompiler"))("Door", &script), nullptr);
    EXPECT_EQ(script, nullptr);
    EXPECT_TRUE(Logged().empty());
    EXPECT_EQ(reinterpret_cast<GetCompilerFn>(Symbol("SCOGetCompiler"))("Gone", &script), nullptr);
    EXPECT_EQ(Logged(),
              std::vector<std::string>{"1 Rezita: SCO 'Level1.Scripts.Main': SCOGetCompiler, SCO Gone not found"});
    // Freeing a null compiler must be harmless, since that is what a failed SCOGetCompiler
    // returns.
    reinterpret_cast<FreeFn>(Symbol("SCOFreeCompiler"))(nullptr);
}

TEST_F(RezitaFrameTest, TheCallerAndTheScriptVersion)
{
    SetCurrent(m_main.GetHandle(), m_door.GetHandle());
    tagSCO caller{};
    Call("GetCaller", {P(&caller)});
    EXPECT_EQ(static_cast<const GUID&>(caller), m_door.GetHandle().Get());
    // The call fills in a pointer to the number, not the number itself, so the argument is the
    // address of this pointer.
    std::int32_t* version = nullptr;
    Call("GetScriptVersion", {P(&version)});
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(*version, 15);
    // The last values stay: a nested run's object is current until the next run sets it again.
    SetCurrent(m_door.GetHandle(), m_main.GetHandle());
    Call("GetCaller", {P(&caller)});
    EXPECT_EQ(static_cast<const GUID&>(caller), m_main.GetHandle().Get());
}

TEST_F(RezitaFrameTest, AnExceptionInsideALibraryFunctionIsAScriptError)
{
    // Main stays current and its name space is needed to resolve "Door", so each lookup below
    // throws after the callback interface has been taken.
    m_main.m_ThrowPrefix = true;
    const ScriptStringValue door{"Door"};
    EXPECT_EQ(Resolve(&door, DT_STRING), GUID{});
    EXPECT_EQ(Logged(), std::vector<std::string>{"2 Rezita: SCO 'Level1.Scripts.Main': Exception in SCOGetSCO"});
    m_rts.messages.clear();
    EXPECT_EQ(reinterpret_cast<GetInterfaceFn>(Symbol("SCOGetInterface"))(&door, DT_STRING, ID_ISCO_RtsObject),
              nullptr);
    EXPECT_EQ(Logged(), std::vector<std::string>{"2 Rezita: SCO 'Level1.Scripts.Main': Exception in SCOGetInterface"});
    const std::int32_t values[] = {4, 4, 4};
    // Fails while the name is being resolved, before the door or its attribute is reached, so the
    // door's first value is still 1.
    EXPECT_FALSE(
        reinterpret_cast<SetAttributFn>(Symbol("SCOSetAttribut"))(&door, DT_STRING, "Values", DT_INT, 3, values));
    EXPECT_EQ(m_door.m_Values[0], 1);
    // The interface taken before the throw was given back on the way out.
    EXPECT_EQ(m_rts.queries, m_rts.releases);
}

TEST_F(RezitaFrameTest, ANameOutsideTheNameSpaceFallsBackToTheBareName)
{
    ScriptObject lamp("Lamp");
    m_rts.Add(&lamp, lamp.m_Name.c_str());
    const ScriptStringValue name{"Lamp"};
    // "Level1.Scripts.Lamp" is not registered, so the second attempt with "Lamp" alone finds the
    // object. The empty log below shows that the failed first attempt is not reported.
    EXPECT_EQ(Resolve(&name, DT_STRING), lamp.GetHandle().Get());
    // The lamp is local to this test and must be unregistered before it is destroyed, as the
    // fixture's registry outlives it.
    m_rts.Remove(lamp.GetHandle());
    EXPECT_TRUE(Logged().empty());
}

TEST_F(RezitaFrameTest, TheCurrentObjectsArriveAsHandlesByValueThroughANativeCall)
{
    // Describes one argument, a handle passed by value, and no result. The size has to match the
    // block built below.
    const CNativeSignature signature({NativeArg{NativeArgKind::Handle, sizeof(Handle)}}, NativeResult::Void);
    const Handle caller = m_door.GetHandle();
    unsigned char block[sizeof(Handle)];
    // Copies the handle's bytes into the argument block, since the call takes its arguments as raw
    // memory. Passing the handle's address instead would give the function a pointer where it
    // expects the value.
    std::memcpy(block, static_cast<const void*>(&caller), sizeof(Handle));
    CallPlainInt(signature, Symbol("SetVerbanoCaller"), sizeof(block), block);
    tagSCO result{};
    // Reads the caller back through the script function, which shows that the handle arrived
    // intact.
    Call("GetCaller", {P(&result)});
    EXPECT_EQ(static_cast<const GUID&>(result), caller.Get());
}
