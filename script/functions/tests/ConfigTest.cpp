/*
 * Checks the script functions that write, read, default and remove settings through an object's
 * ISCO_Config interface. A test object keeps the settings as texts in a map, which lets a test
 * plant a text before a read or look at what a write stored. Values cross the interface as text:
 * writes format them and typed reads parse them back. A second object without the interface serves
 * the failure paths. The fixture is built anew for each test, so keys last only within one test,
 * where later calls may rely on earlier ones.
 */
#include "RezitaFixture.h"

#include <ISCO_Config.h>

#include <map>

namespace
{
// An object that keeps its settings in a map and can be told to refuse new keys.
class SettingsObject : public PlainTestObject, public ISCO_Config
{
public:
    std::map<std::string, std::string> keys;
    // Affects AddKey only; WriteString goes on storing.
    bool refuseAdd = false;

    // The cast to ISCO_Config has to come before the pointer turns into void*, since that base
    // lies at another address within the object than PlainTestObject. Other ids are left to
    // PlainTestObject.
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Config)
            return OfferInterface(static_cast<ISCO_Config*>(this), out);
        return PlainTestObject::QueryInterface(id, out);
    }
    void ReleaseInterface() override { PlainTestObject::ReleaseInterface(); }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return PlainTestObject::GetAttributeInfo(index, out, className, withBases);
    }

    // Creates the key if it is missing and replaces its value otherwise, so it cannot fail.
    bool WriteString(const char* key, const char* value) override
    {
        keys[key] = value;
        return true;
    }
    // Returns false, with the map unchanged, only when told to refuse. It does not check whether
    // the key exists already.
    bool AddKey(const char* key, const char* value) override
    {
        if (refuseAdd)
            return false;
        keys[key] = value;
        return true;
    }
    // Leaves the buffer untouched when the key is missing. The caller's buffer must have room for
    // ValueBufferSize bytes, and a longer text is cut to fit with its terminator.
    bool ReadString(const char* key, char* buffer) override
    {
        const auto found = keys.find(key);
        if (found == keys.end())
            return false;
        std::snprintf(buffer, ISCO_Config::ValueBufferSize, "%s", found->second.c_str());
        return true;
    }
    // A map holds a key at most once, so erase gives 1 for a removed key and 0 for a missing one.
    bool RemoveKey(const char* key) override { return keys.erase(key) == 1; }
};

std::string Error(const std::string& text)
{
    return "2 Rezita: SCO 'unknown': " + text;
}
} // namespace

class RezitaConfigTest : public RezitaTest
{
protected:
    SettingsObject m_settings;
    PlainTestObject m_plain;
    tagSCO m_config{};
    tagSCO m_plainSco{};
    // The String forms of the functions take this wrapped text, the String64 forms take plain
    // characters. Both reach the same entry in the map.
    const ScriptStringValue m_key{"Phase"};

    void SetUp() override
    {
        RezitaTest::SetUp();
        m_rts.Add(&m_settings, "Settings");
        m_rts.Add(&m_plain, "Plain");
        m_config = m_settings.GetHandle().ToSCO();
        m_plainSco = m_plain.GetHandle().ToSCO();
    }
};

TEST_F(RezitaConfigTest, ValuesAreWrittenAsTheirTexts)
{
    const ScriptStringValue text{"hello"};
    const ScriptVector v{1, -2.5f, 0};
    struct Case
    {
        const char* name;
        TestArg value;
        std::string stored;
    };
    // The DWORD row shows that the number is written as signed: 4294967295 becomes "-1". Floats
    // keep six decimals, so 0.0000001 is stored as zero. An object is stored by its name.
    const Case cases[] = {
        {"WriteConfig_SCO_String_String", P(&text), "hello"},
        {"WriteConfig_SCO_String_String256", P("buffer"), "buffer"},
        {"WriteConfig_SCO_String_bool", B(1), "true"},
        {"WriteConfig_SCO_String_bool", B(0), "false"},
        {"WriteConfig_SCO_String_int", I(-12), "-12"},
        {"WriteConfig_SCO_String_DWORD", I(4294967295), "-1"},
        {"WriteConfig_SCO_String_float", F(0.0000001f), "0.000000"},
        {"WriteConfig_SCO_String_float", F(2.5f), "2.500000"},
        {"WriteConfig_SCO_String_Vector", {NativeArgKind::Floats, 0, 0, &v}, "(1.000000,-2.500000,0.000000)"},
        {"WriteConfig_SCO_String_SCO", V(&m_plainSco), "Plain"},
    };
    for (const Case& c : cases)
    {
        // All rows write the same key, so from the second row on this also shows that a write
        // replaces the old value.
        EXPECT_EQ(Call(c.name, {V(&m_config), P(&m_key), c.value}), 1u) << c.name;
        EXPECT_EQ(m_settings.keys["Phase"], c.stored) << c.name;
    }
    EXPECT_EQ(Call("WriteConfig_SCO_String64_int", {V(&m_config), P("Other"), I(5)}), 1u);
    EXPECT_EQ(m_settings.keys["Other"], "5");

    // A String key is cut to 63 characters.
    const std::string longKey(70, 'k');
    // 63 characters and the terminator make up 64 bytes, so 7 of the 70 letters are dropped.
    const ScriptStringValue key70{longKey.c_str()};
    Call("WriteConfig_SCO_String_int", {V(&m_config), P(&key70), I(1)});
    // Uses count because operator[] would create the key it asks for.
    EXPECT_EQ(m_settings.keys.count(std::string(63, 'k')), 1u);
    EXPECT_TRUE(Logged().empty());
}

TEST_F(RezitaConfigTest, TypedReadsConvertTheText)
{
    struct Case
    {
        const char* name;
        std::string stored;
        DWORD expected;
    };
    // The texts go beyond what the write functions produce: "TRUE" in capitals and "0x10" as
    // hexadecimal 16. The last row is the way back of the DWORD write, with "-1" read as
    // 4294967295.
    const Case cases[] = {
        {"ReadConfig_SCO_String_bool", "TRUE", 1},         {"ReadConfig_SCO_String_bool", "0", 0},
        {"ReadConfig_SCO_String_int", "0x10", 16},         {"ReadConfig_SCO_String_int", "-7", static_cast<DWORD>(-7)},
        {"ReadConfig_SCO_String_DWORD", "-1", 4294967295},
    };
    for (const Case& c : cases)
    {
        m_settings.keys["Phase"] = c.stored;
        // The pattern makes a partly written number visible. For a bool, whose output is a single
        // byte, the other bytes must be zero beforehand or the comparison of the whole DWORD would
        // fail.
        DWORD out = 0xAAAAAAAA;
        if (std::strstr(c.name, "bool"))
            out = 0;
        EXPECT_EQ(Call(c.name, {V(&m_config), P(&m_key), P(&out)}), 1u) << c.name;
        EXPECT_EQ(out, c.expected) << c.name << " " << c.stored;
    }

    m_settings.keys["Phase"] = "0.000000";
    float f = 9;
    EXPECT_EQ(Call("ReadConfig_SCO_String_float", {V(&m_config), P(&m_key), P(&f)}), 1u);
    EXPECT_EQ(f, 0.0f);
    // Two components only: the third becomes 0 and does not keep the 9 it starts with.
    m_settings.keys["Phase"] = "(1.5,2)";
    ScriptVector v{9, 9, 9};
    EXPECT_EQ(Call("ReadConfig_SCO_String64_Vector", {V(&m_config), P("Phase"), P(&v)}), 1u);
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 0.0f);
    // The text is looked up as an object name and gives back the reference of the object
    // registered as "Plain".
    m_settings.keys["Phase"] = "Plain";
    tagSCO object{};
    EXPECT_EQ(Call("ReadConfig_SCO_String_SCO", {V(&m_config), P(&m_key), P(&object)}), 1u);
    EXPECT_EQ(Handle(object), m_plain.GetHandle());
    char text[256] = "old";
    EXPECT_EQ(Call("ReadConfig_SCO_String64_String256", {V(&m_config), P("Phase"), P(text)}), 1u);
    EXPECT_STREQ(text, "Plain");

    // A missing key without a default: false, typed outputs unchanged, text outputs emptied.
    std::int32_t n = 42;
    EXPECT_EQ(Call("ReadConfig_SCO_String64_int", {V(&m_config), P("Missing"), P(&n)}), 0u);
    EXPECT_EQ(n, 42);
    EXPECT_EQ(Call("ReadConfig_SCO_String64_String256", {V(&m_config), P("Missing"), P(text)}), 0u);
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(Logged().empty());
}

TEST_F(RezitaConfigTest, DefaultsCreateMissingKeys)
{
    std::int32_t n = 0;
    // The key is missing, so the default 3 is stored as "3" and also returned. The next read
    // brings another default, 8, and must still find the 3.
    EXPECT_EQ(Call("ReadConfig_SCO_String_int_int", {V(&m_config), P(&m_key), P(&n), I(3)}), 1u);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(m_settings.keys["Phase"], "3");
    // An existing key wins over the default.
    EXPECT_EQ(Call("ReadConfig_SCO_String_int_int", {V(&m_config), P(&m_key), P(&n), I(8)}), 1u);
    EXPECT_EQ(n, 3);

    float f = 0;
    EXPECT_EQ(Call("ReadConfig_SCO_String64_float_float", {V(&m_config), P("Speed"), P(&f), F(1.23456789f)}), 1u);
    // The expected number is the default at the six decimals its text form keeps. The macro allows
    // for rounding in the last places.
    EXPECT_FLOAT_EQ(f, 1.234568f);
    char text[256] = {};
    const ScriptStringValue fallback{"Hello"};
    // The same text serves as key and as default, so this creates the key "Hello" with the value
    // "Hello".
    EXPECT_EQ(Call("ReadConfig_SCO_String_String256_String", {V(&m_config), P(&fallback), P(text), P(&fallback)}), 1u);
    EXPECT_STREQ(text, "Hello");

    // A refused new key still gives the default, with a warning.
    m_settings.refuseAdd = true;
    // One byte wide, the size of a script bool.
    unsigned char flag = 0;
    EXPECT_EQ(Call("ReadConfig_SCO_String64_bool_bool", {V(&m_config), P("Flag"), P(&flag), B(1)}), 1u);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(m_settings.keys.count("Flag"), 0u);
    // The only message of the test so far, so creating the earlier keys logged nothing.
    EXPECT_EQ(Logged(), std::vector<std::string>{"1 Rezita: SCO 'unknown': int_ReadConfigString: AddKey failed"});

    EXPECT_EQ(Call("RemoveConfigKey_SCO_String", {V(&m_config), P(&m_key)}), 1u);
    EXPECT_EQ(m_settings.keys.count("Phase"), 0u);
    // The call before has already removed the key, and removing a missing one gives 0.
    EXPECT_EQ(Call("RemoveConfigKey_SCO_String64", {V(&m_config), P("Phase")}), 0u);
}

TEST_F(RezitaConfigTest, MissingObjectsAndInterfacesAreReported)
{
    const tagSCO null{};
    struct Case
    {
        const char* name;
        const tagSCO* object;
        bool withDefault;
        std::string log;
    };
    // A null reference and an object without the interface are told apart by their messages. Only
    // the interface failure has its own wording for the form with a default.
    const Case cases[] = {
        {"ReadConfig_SCO_String_int", &null, false, Error("int_ReadConfigString: in_scoConfig==NULL")},
        {"ReadConfig_SCO_String_int_int", &null, true, Error("int_ReadConfigString: in_scoConfig==NULL")},
        {"ReadConfig_SCO_String_int", &m_plainSco, false,
         "2 Rezita.dll: ISCO_Config-Interface-Failure in int_ReadConfigString"},
        {"ReadConfig_SCO_String_int_int", &m_plainSco, true,
         "2 Rezita.dll: ISCO_Config-Interface-Failure in int_ReadConfigString, with Defaultvalue"},
    };
    for (const Case& c : cases)
    {
        m_rts.messages.clear();
        std::int32_t out = 42;
        // A default does not help when there is no store: the call fails and the output keeps its
        // 42. That differs from a refused new key, where the default is still delivered.
        const DWORD result = c.withDefault ? Call(c.name, {V(c.object), P(&m_key), P(&out), I(3)})
                                           : Call(c.name, {V(c.object), P(&m_key), P(&out)});
        EXPECT_EQ(result, 0u) << c.name;
        EXPECT_EQ(out, 42) << c.name;
        EXPECT_EQ(Logged(), std::vector<std::string>{c.log}) << c.name;
    }

    m_rts.messages.clear();
    EXPECT_EQ(Call("WriteConfig_SCO_String_int", {V(&null), P(&m_key), I(1)}), 0u);
    EXPECT_EQ(Call("WriteConfig_SCO_String64_int", {V(&m_plainSco), P("Phase"), I(1)}), 0u);
    EXPECT_EQ(Call("RemoveConfigKey_SCO_String", {V(&null), P(&m_key)}), 0u);
    EXPECT_EQ(Call("RemoveConfigKey_SCO_String64", {V(&m_plainSco), P("Phase")}), 0u);
    // The log is not cleared between the four calls, so their messages are compared as one
    // sequence and the order of the calls matters.
    EXPECT_EQ(Logged(),
              (std::vector<std::string>{Error("int_WriteConfigString: in_scoConfig==NULL"),
                                        "2 Rezita.dll: ISCO_Config-Interface-Failure in int_WriteConfigString",
                                        Error("int_RemoveConfigKey: in_scoConfig==NULL"),
                                        "2 Rezita.dll: ISCO_Config-Interface-Failure in int_RemoveConfigKey"}));
}
