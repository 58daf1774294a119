/*
 * Tests the exports that find, activate, deactivate and null objects, using a runtime that keeps
 * names and parents and writes down the activation calls it receives. The fixture rebinds the
 * library to that runtime after the base setup has loaded it. A test then calls an export and
 * compares the recorded calls, in order, with the expected list. Reports land in this runtime's
 * messages, not in those that the fixture's Logged reads.
 */
#include "RezitaFixture.h"

#include <plat/MessageQueue.h>

#include <map>

namespace
{
// A runtime whose objects are only names and parents; it records what is activated by whom.
class ObjectRts : public FakeRts
{
public:
    std::map<std::string, Handle> byName;
    // Entries read "A Door" for an activation and "D Door" for a deactivation. A suffix appears
    // when the activator or the flags are not the expected ones, so comparing the plain text
    // checks those too.
    std::vector<std::string> calls;
    // Has to equal the handle passed to SetCurrent as the running script; otherwise the entries
    // end in " by another".
    Handle expectedActivator;

    // Gives the object a fresh GUID and records its parent; the default null parent makes it a
    // root. Reusing a name would replace the older handle in byName.
    Handle Make(const std::string& name, const Handle& parent = Handle())
    {
        const Handle object(CGUID::Create());
        byName[name] = object;
        SetParent(object, parent);
        return object;
    }
    // Searches the map backwards from handle to name. "null" marks an empty handle and "?" one
    // that Make did not register.
    std::string NameOf(const Handle& object) const
    {
        for (const auto& [name, h] : byName)
            if (h == object)
                return name;
        return object.IsNull() ? "null" : "?";
    }
    // An unknown name is no failure here: it yields a null handle, and a null name is looked up as
    // the empty text. The result is written through out, which is also returned.
    Handle* GetObjectByName(Handle* out, const char* name) override
    {
        const auto it = byName.find(name ? name : "");
        *out = it == byName.end() ? Handle() : it->second;
        return out;
    }
    // Records the request without changing the object's active state; tests set that through
    // SetActive.
    void Activate(Handle activator, Handle target, bool callActivate, bool wake) override
    {
        calls.push_back("A " + NameOf(target) + (activator == expectedActivator ? "" : " by another") +
                        (callActivate && wake ? "" : " partly"));
    }
    void Deactivate(Handle activator, Handle target, bool callDeactivate) override
    {
        calls.push_back("D " + NameOf(target) + (activator == expectedActivator ? "" : " by another") +
                        (callDeactivate ? "" : " partly"));
    }
};

// Replaces the base fixture's runtime with ObjectRts and runs the exports on behalf of a known
// script handle.
class RezitaObjectTest : public RezitaTest
{
protected:
    ObjectRts m_objects;
    Handle m_script{CGUID::Create()};

    void SetUp() override
    {
        // The base setup must come first: it compiles the declarations and loads the module,
        // without which Symbol has nothing to look in.
        RezitaTest::SetUp();
        m_objects.SetDatatypeManager(&m_types);
        m_objects.expectedActivator = m_script;
        // A second InitRezita call moves the library from m_rts to m_objects. The base TearDown
        // unbinds it again before the members are destroyed.
        reinterpret_cast<InitFn>(Symbol("InitRezita"))(&m_objects, 0, &m_feedback);
        SetCurrent(m_script, Handle());
    }

    // Builds the full log line expected for a report from its bare text.
    std::string Error(const char* text) const { return std::string("2 Rezita: SCO 'unknown': ") + text; }
};

// Makes a name of a chosen length, for trying the limits.
std::string Text(size_t n)
{
    return std::string(n, 'o');
}
} // namespace

// Activate_String accepts 40 characters and refuses 65, while GetObjectByName_String refuses 40
// although its String64 variant accepts them. Control characters are refused, and so is a 256-byte
// buffer without a terminator. A refused name must not reach the runtime. A valid but unknown or
// empty name does, and ends as a call on the null handle.
TEST_F(RezitaObjectTest, NamesAreCheckedAgainstTheirLimitsBeforeTheyAreUsed)
{
    const Handle door = m_objects.Make("Door");
    const Handle forty = m_objects.Make(Text(40));
    // Door is the one active object, so the IsActive rows can tell a found active object from an
    // inactive one.
    m_objects.SetActive(door, true);

    struct Case
    {
        const char* function;
        std::string name;
        bool string; // given as a String value, otherwise as a buffer
        std::vector<std::string> calls;
        const char* report;
        // Compared for the IsActive rows alone; the results of the other exports are ignored.
        DWORD result = 0;
    };
    const char* const lookup = "GetObjectByName, invalid string";
    const Case cases[] = {
        {"Activate_String", Text(40), true, {"A " + Text(40)}, nullptr},
        {"Activate_String64", "Door", false, {"A Door"}, nullptr},
        {"Activate_String256", "Nobody", false, {"A null"}, nullptr},
        {"Activate_String", Text(65), true, {}, "Activate by Name, invalid string"},
        {"DeActivate_String256", "Door", false, {"D Door"}, nullptr},
        {"DeActivate_String64", "D\x01", false, {}, "DeActivate by Name, invalid string"},
        {"DeActivate_String", "", true, {"D null"}, nullptr},
        {"IsActive_String64", "Door", false, {}, nullptr, 1},
        {"IsActive_String", Text(40), true, {}, nullptr, 0},
        {"IsActive_String64", "D\x01", false, {}, "IsActive by Name, invalid string", 0},
        {"IsActive_String256", Text(256), false, {}, "IsActive by Name, invalid string", 0},
    };
    for (const Case& c : cases)
    {
        m_objects.messages.clear();
        m_objects.calls.clear();
        // The zero fill terminates shorter names. A name of 256 characters fills the buffer to the
        // end and leaves no terminator, which is the case that one row needs.
        char buffer[256] = {};
        std::memcpy(buffer, c.name.data(), std::min<size_t>(c.name.size(), sizeof buffer));
        const ScriptStringValue value{c.name.c_str()};
        // The cast gives both branches a common pointer type: a String is passed by the address of
        // its value, a buffer by the address of its characters.
        const DWORD result = Call(c.function, {P(c.string ? static_cast<const void*>(&value) : buffer)});
        EXPECT_EQ(m_objects.calls, c.calls) << c.function << " " << c.name;
        if (std::strncmp(c.function, "IsActive", 8) == 0)
        {
            EXPECT_EQ(result, c.result) << c.function << " " << c.name;
        }
        EXPECT_EQ(m_objects.messages, c.report ? std::vector<std::string>{Error(c.report)} : std::vector<std::string>{})
            << c.function << " " << c.name;
    }

    struct Lookup
    {
        const char* function;
        std::string name;
        bool string;
        Handle expected;
        // True when the name itself is rejected with a report; a name that is merely unknown
        // returns a null handle silently.
        bool refused;
    };
    const Lookup lookups[] = {
        {"GetObjectByName_String32", "Door", false, door, false},
        {"GetObjectByName_String64", Text(40), false, forty, false},
        {"GetObjectByName_String256", "Nobody", false, Handle(), false},
        {"GetObjectByName_String", "Door", true, door, false},
        {"GetObjectByName_String", Text(40), true, Handle(), true},
        {"GetObjectByName_String256", "Do\x7", false, Handle(), true},
    };
    for (const Lookup& l : lookups)
    {
        m_objects.messages.clear();
        char buffer[256] = {};
        std::memcpy(buffer, l.name.data(), l.name.size());
        const ScriptStringValue value{l.name.c_str()};
        tagSCO result;
        // The filler proves that the export writes its result even when it refuses the name:
        // leftover 0xAB bytes would not equal the null handle.
        std::memset(&result, 0xAB, sizeof result);
        Call(l.function, {P(&result), P(l.string ? static_cast<const void*>(&value) : buffer)});
        EXPECT_EQ(Handle(result), l.expected) << l.function << " " << l.name;
        EXPECT_EQ(m_objects.messages, l.refused ? std::vector<std::string>{Error(lookup)} : std::vector<std::string>{})
            << l.function << " " << l.name;
    }
}

TEST_F(RezitaObjectTest, ObjectsGivenByReference)
{
    const Handle door = m_objects.Make("Door");
    const tagSCO sco = door.ToSCO();
    Call("Activate_SCO", {V(&sco)});
    Call("DeActivate_SCO", {V(&sco)});
    EXPECT_EQ(m_objects.calls, (std::vector<std::string>{"A Door", "D Door"}));
    // Still 0 after Activate_SCO, because ObjectRts merely records that call; the state changes
    // with SetActive below.
    EXPECT_EQ(Call("IsActive_SCO", {V(&sco)}), 0u);
    m_objects.SetActive(door, true);
    EXPECT_EQ(Call("IsActive_SCO", {V(&sco)}), 1u);
}

// Children must go before their parent: a1 and a2 precede a, and root comes last.
TEST_F(RezitaObjectTest, ATreeIsDeactivatedFromItsLeavesUp)
{
    const Handle root = m_objects.Make("root");
    const Handle a = m_objects.Make("a", root);
    m_objects.Make("a1", a);
    m_objects.Make("a2", a);
    m_objects.Make("b", root);
    // A separate tree, which must not show up among the recorded calls.
    m_objects.Make("elsewhere", m_objects.Make("other"));
    const tagSCO sco = root.ToSCO();
    Call("DeActTree_SCO", {V(&sco)});
    EXPECT_EQ(m_objects.calls, (std::vector<std::string>{"D a1", "D a2", "D a", "D b", "D root"}));

    m_objects.calls.clear();
    // Starting at a leaf affects that leaf alone, neither its parent nor its sibling.
    const tagSCO leaf = m_objects.byName["a2"].ToSCO();
    Call("DeActTree_SCO", {V(&leaf)});
    EXPECT_EQ(m_objects.calls, std::vector<std::string>{"D a2"});
}

// The whole tree under RtsBaseObject is deactivated, leaves first, and then the named start object
// is activated. The start object therefore appears twice, and no message may be left in the queue.
TEST_F(RezitaObjectTest, InTheEditorARestartReactivatesTheWorldInPlace)
{
    const Handle root = m_objects.Make("RtsBaseObject");
    m_objects.Make("Level", root);
    m_objects.Make("Start", root);
    m_objects.SetFlags(1);
    // The queue lives outside the fixture, so leftovers from elsewhere would spoil the size check
    // at the end.
    plat::MessageQueue::Current().Clear();
    const ScriptStringValue start{"Start"};
    Call("RestartRTS_String", {P(&start)});
    EXPECT_EQ(m_objects.calls, (std::vector<std::string>{"D Level", "D Start", "D RtsBaseObject", "A Start"}));
    EXPECT_EQ(plat::MessageQueue::Current().Size(), 0u);
}

// Covers the three forms of a null value: an SCO passed by its bytes, a plain pointer, and a
// Handle object passed by address.
TEST_F(RezitaObjectTest, NullValues)
{
    const tagSCO null{};
    const tagSCO some = Handle(CGUID::Create()).ToSCO();
    EXPECT_EQ(Call("IsNull_SCO", {V(&null)}), 1u);
    EXPECT_EQ(Call("IsNull_SCO", {V(&some)}), 0u) << "only the bytes count, not whether the object exists";
    EXPECT_EQ(Call("IsNotNull_SCO", {V(&some)}), 1u);
    EXPECT_EQ(Call("IsNull_PTR", {P(nullptr)}), 1u);
    EXPECT_EQ(Call("IsNull_PTR", {P(&some)}), 0u);

    Handle handle(CGUID::Create());
    EXPECT_EQ(Call("IsNull_Handle", {P(&handle)}), 0u);
    EXPECT_EQ(Call("IsNotNull_Handle", {P(&handle)}), 1u);
    Call("SetNull_Handle", {P(&handle)});
    EXPECT_TRUE(handle.IsNull());
    EXPECT_EQ(Call("IsNull_Handle", {P(&handle)}), 1u);
    handle = Handle(CGUID::Create()); // still a whole handle object
    EXPECT_FALSE(handle.IsNull());

    tagSCO variable = some;
    Call("SetNull_SCO", {P(&variable)});
    // Compares every byte, because a null SCO is one whose bytes are all zero.
    EXPECT_EQ(std::memcmp(&variable, &null, sizeof null), 0);
    void* pointer = &variable;
    // Takes the address of the pointer variable, so the variable is cleared and not what it points
    // to.
    Call("SetNull_PTR", {P(&pointer)});
    EXPECT_EQ(pointer, nullptr);
    EXPECT_TRUE(m_objects.messages.empty());
}
