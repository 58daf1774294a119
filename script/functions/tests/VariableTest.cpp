/*
 * Tests how scripts store, read and delete named variables, by calling the library's functions
 * against objects that keep the variables as plain bytes in maps. The fixture registers two such
 * objects and makes the first one current; functions without an object argument work on the
 * current object, the SCO variants on the object they are given. Own variables live in each
 * object, global ones in a static map that outlasts a test and is therefore emptied in SetUp. The
 * tests then compare return values, output buffers and the maps themselves.
 */
#include "RezitaFixture.h"

#include <Attribute.h>
#include <ISCO_RezitaCallback.h>
#include <RtsObject.h>

#include <map>

namespace
{
using Store = std::map<std::string, std::vector<unsigned char>>;

// A script object with its own variables; the global ones are shared by every such object.
class VarObject : public RtsObject, public ISCO_RezitaCallback
{
public:
    static Store s_globals;
    Store m_vars;
    // Names as they arrived in a delete call, own or global, found or not.
    std::vector<std::string> m_deleted;

    VarObject() : RtsObject(CGUID::Create(), CGUID::Create(), nullptr) {}

    bool QueryInterface(DWORD id, void** out) override
    {
        // The cast matters: the callback is the second base, so its address differs from that of
        // the RtsObject part, and a void pointer cannot correct that later.
        if (id == ID_ISCO_RezitaCallback)
            return OfferInterface(static_cast<ISCO_RezitaCallback*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return WalkAttributes(nullptr, 0, "VarObject", this, index, out, className, withBases,
                              &RtsObject::ClassAttributes);
    }

    bool SetGlobalVar(const char* name, const void* data, DWORD size) override
    {
        return Put(s_globals, name, data, size);
    }
    bool GetGlobalVar(const char* name, void** data, DWORD* size) override { return Find(s_globals, name, data, size); }
    bool DelGlobalVar(const char* name) override { return Erase(s_globals, name); }
    bool SetVar(const char* name, const void* data, DWORD size) override { return Put(m_vars, name, data, size); }
    bool GetVar(const char* name, void** data, DWORD* size) override { return Find(m_vars, name, data, size); }
    bool DelVar(const char* name) override { return Erase(m_vars, name); }
    bool GetSCONamePrefix(char*, int) override { return false; }

private:
    // Returns true when a value was replaced and false when it was created; scripts get this
    // answer from SetVar.
    static bool Put(Store& store, const char* name, const void* data, DWORD size)
    {
        // Must be asked before store[name], which creates the entry.
        const bool existed = store.count(name) != 0;
        const auto* bytes = static_cast<const unsigned char*>(data);
        // Takes over the new size as well: one byte stored over an int leaves a one-byte value.
        store[name].assign(bytes, bytes + size);
        return existed;
    }
    // Hands out the address of the stored bytes, not a copy, so it holds until the variable is set
    // again or deleted. When the name is missing, data and size stay untouched.
    static bool Find(Store& store, const char* name, void** data, DWORD* size)
    {
        const auto it = store.find(name);
        if (it == store.end())
            return false;
        *data = it->second.data();
        *size = static_cast<DWORD>(it->second.size());
        return true;
    }
    // Records the name first, so that a test can see it even if nothing was erased.
    bool Erase(Store& store, const char* name)
    {
        m_deleted.push_back(name);
        return store.erase(name) != 0;
    }
};
Store VarObject::s_globals;

class RezitaVariableTest : public RezitaTest
{
protected:
    VarObject m_main;
    VarObject m_other;

    // The base fixture is set up first; then the objects are registered and m_main becomes the
    // current one.
    void SetUp() override
    {
        RezitaTest::SetUp();
        VarObject::s_globals.clear();
        m_rts.Add(&m_main, "Main");
        m_rts.Add(&m_other, "Other");
        SetCurrent(m_main.GetHandle(), Handle());
    }

    bool CallBool(const char* name, const std::vector<TestArg>& args) { return Call(name, args) != 0; }
};
} // namespace

// The store keeps no type, just bytes and their number. A read succeeds when the sizes match and
// otherwise leaves the output alone, unless a fallback is given.
TEST_F(RezitaVariableTest, VariablesAreByteImagesReadBackOnlyAtTheirSize)
{
    const ScriptStringValue x{"x"};
    std::int32_t five = 5;
    EXPECT_FALSE(CallBool("SetVar_String_int", {P(&x), P(&five)})) << "created";
    EXPECT_TRUE(CallBool("SetVar_String_int", {P(&x), P(&five)})) << "replaced";

    float f = 0;
    // int and float both have 4 bytes, so the read succeeds and the float carries the bit pattern
    // of the integer 5.
    EXPECT_TRUE(CallBool("GetVar_String_float", {P(&x), P(&f)}));
    std::int32_t bits;
    std::memcpy(&bits, &f, 4);
    EXPECT_EQ(bits, 5);

    unsigned char b = 9;
    EXPECT_FALSE(CallBool("GetVar_String_bool", {P(&x), P(&b)}));
    EXPECT_EQ(b, 9);
    const unsigned char fallback = 1;
    // The variant with a fallback still returns false, but writes the fallback to the output.
    EXPECT_FALSE(CallBool("GetVar_String_bool_bool", {P(&x), P(&b), P(&fallback)}));
    EXPECT_EQ(b, 1);

    // Replaced by a 1-byte value, it no longer reads as an int.
    const unsigned char flag = 1;
    EXPECT_TRUE(CallBool("SetVar_String_bool", {P(&x), P(&flag)}));
    std::int32_t v = 3;
    EXPECT_FALSE(CallBool("GetVar_String_int", {P(&x), P(&v)}));
    EXPECT_EQ(v, 3);

    const ScriptStringValue missing{"missing"};
    const std::int32_t seven = 7;
    EXPECT_FALSE(CallBool("GetVar_String_int_int", {P(&missing), P(&v), P(&seven)}));
    EXPECT_EQ(v, 7);
}

// The same name is used for each type in turn, so a value of one size also replaces one of
// another.
TEST_F(RezitaVariableTest, EveryTypeKeepsItsWholeImage)
{
    struct Case
    {
        const char* type;
        size_t size;
    };
    const Case cases[] = {{"char", 1},         {"DWORD", 4},           {"long", 4},
                          {"SCO", 16},         {"Vector", 12},         {"Matrix", 36},
                          {"CoordSystem", 48}, {"String32", 32},       {"String64", 64},
                          {"String256", 256},  {"WaygraphCommand", 57}};
    char name[64] = "value";
    for (const Case& c : cases)
    {
        // Filled with 0xEE so that bytes the read does not write differ from the pattern.
        std::vector<unsigned char> value(c.size), out(c.size, 0xEE);
        // Neighbouring bytes differ, which reveals a shifted or short copy. In the String256 case
        // byte 73 is 73 * 7 + 1 = 512, stored as 0, so a copy that stopped at a NUL would fail
        // too.
        for (size_t n = 0; n < c.size; ++n)
            value[n] = static_cast<unsigned char>(n * 7 + 1);
        const std::string set = std::string("SetVar_String64_") + c.type;
        const std::string get = std::string("GetVar_String64_") + c.type;
        // The result is not checked: the first round creates the variable, later ones replace it.
        Call(set.c_str(), {P(name), P(value.data())});
        EXPECT_EQ(m_main.m_vars["value"].size(), c.size) << c.type;
        EXPECT_TRUE(CallBool(get.c_str(), {P(name), P(out.data())})) << c.type;
        EXPECT_EQ(out, value) << c.type;
    }
    // A String32 is 32 bytes, never a String64.
    std::vector<unsigned char> text(64, 'q');
    const ScriptStringValue s{"value"};
    // The literal has 31 characters and a NUL, exactly the 32 bytes that are read from it.
    EXPECT_TRUE(CallBool("SetVar_String_String32", {P(&s), P("short text, whole buffer stored")}));
    EXPECT_FALSE(CallBool("GetVar_String_String64", {P(&s), P(text.data())}));
    EXPECT_EQ(text, std::vector<unsigned char>(64, 'q'));
}

TEST_F(RezitaVariableTest, NamesScopesAndObjects)
{
    // A String name is cut to 63 characters; a String64 of those finds it.
    const std::string longName(70, 'n');
    const ScriptStringValue name{longName.c_str()};
    const std::int32_t value = 42;
    Call("SetVar_String_int", {P(&name), P(&value)});
    // copy writes no NUL; the zeroed byte 63 ends the name.
    char cut[64] = {};
    longName.copy(cut, 63);
    std::int32_t out = 0;
    EXPECT_TRUE(CallBool("GetVar_String64_int", {P(cut), P(&out)}));
    EXPECT_EQ(out, 42);
    // Deleting by String passes the name uncut.
    EXPECT_FALSE(CallBool("DelVar_String", {P(&name)}));
    EXPECT_EQ(m_main.m_deleted.back(), longName);
    EXPECT_TRUE(CallBool("DelVar_String64", {P(cut)}));

    // Another object's variables, and objects that have none.
    const tagSCO other = m_other.GetHandle().ToSCO();
    const ScriptStringValue hp{"hp"};
    Call("SetVar_SCO_String_int", {V(&other), P(&hp), P(&value)});
    EXPECT_EQ(m_other.m_vars.count("hp"), 1u);
    EXPECT_EQ(m_main.m_vars.count("hp"), 0u);
    out = 0;
    EXPECT_TRUE(CallBool("GetVar_SCO_String_int", {V(&other), P(&hp), P(&out)}));
    EXPECT_EQ(out, 42);
    const tagSCO null{};
    // A fresh handle that was never registered with the runtime. It has to behave like the null
    // one: false, no change to the output, no message.
    const tagSCO stranger = Handle(CGUID::Create()).ToSCO();
    for (const tagSCO* object : {&null, &stranger})
    {
        // Reset in each round, because the fallback leaves 7 in it.
        out = -1;
        EXPECT_FALSE(CallBool("GetVar_SCO_String_int", {V(object), P(&hp), P(&out)}));
        EXPECT_EQ(out, -1);
        EXPECT_FALSE(CallBool("SetVar_SCO_String64_int", {V(object), P("hp"), P(&value)}));
        EXPECT_FALSE(CallBool("DelVar_SCO_String", {V(object), P(&hp)}));
        const std::int32_t seven = 7;
        EXPECT_FALSE(CallBool("GetVar_SCO_String_int_int", {V(object), P(&hp), P(&out), P(&seven)}));
        EXPECT_EQ(out, 7);
    }
    EXPECT_TRUE(CallBool("DelVar_SCO_String64", {V(&other), P("hp")}));

    // Global variables are shared between script objects.
    const ScriptStringValue hero{"hero"};
    // Set while m_main is current and read after the switch to m_other, which shows that the map
    // is shared.
    Call("SetGlobalVar_String_SCO", {P(&hero), P(&other)});
    SetCurrent(m_other.GetHandle(), Handle());
    tagSCO got{};
    EXPECT_TRUE(CallBool("GetGlobalVar_String_SCO", {P(&hero), P(&got)}));
    EXPECT_EQ(Handle(got), m_other.GetHandle());
    EXPECT_FALSE(CallBool("GetVar_String_SCO", {P(&hero), P(&got)})) << "not an own variable";
    EXPECT_TRUE(CallBool("DelGlobalVar_String64", {P("hero")}));
    // got still holds the other object from the read above, so a null handle afterwards proves
    // that the fallback was written.
    EXPECT_FALSE(CallBool("GetGlobalVar_String64_SCO_SCO", {P("hero"), P(&got), P(&null)}));
    EXPECT_TRUE(Handle(got).IsNull());
    EXPECT_TRUE(Logged().empty());
}
