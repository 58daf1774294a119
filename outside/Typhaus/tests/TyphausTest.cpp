/*
 * Tests the type table through its manager and compiler: the built-in types and enumerators, what
 * a base script adds, and what is refused. Most tests compile a script text and then query the
 * manager, which reads the same table the compiler replaces. The last test instead loads the built
 * module and calls its exports, so it needs the shared library in place.
 */
#include "CDatatypeCompiler.h"
#include "CDatatypeManager.h"
#include "IDatatypeCompiler.h"
#include "ScriptTypes.h"

#include "plat/Module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Each test gets a fresh table holding the built-ins only. The table is declared first because
// members are constructed in order of declaration and the other two keep a reference to it.
class TyphausTest : public ::testing::Test
{
protected:
    CTypeTable m_table;
    CDatatypeManager m_manager{m_table};
    CDatatypeCompiler m_compiler{m_table};

    DATATYPEID Id(const char* name) { return m_manager.GetTypeId(name); }
    // An unknown id fails the test but does not stop it; the size is then 0.
    DWORD Size(DATATYPEID id)
    {
        DWORD size = 0;
        EXPECT_TRUE(m_manager.GetTypeInfo(id, nullptr, &size, nullptr, nullptr));
        return size;
    }

    // The defaulted comparison lets whole member lists be compared with one EXPECT_EQ.
    struct Member
    {
        std::string name;
        DATATYPEID type;
        DWORD count;
        bool operator==(const Member&) const = default;
    };
    std::vector<Member> Members(const char* record)
    {
        std::vector<Member> out;
        // GetNextMember advances m itself, so its return value is not needed; m turns null after
        // the last member and ends the loop.
        for (DTMEMBER m = m_manager.GetFirstMember(Id(record)); m; m_manager.GetNextMember(&m))
        {
            Member member{};
            const char* name = nullptr;
            EXPECT_TRUE(m_manager.GetMemberInfo(m, &member.type, &member.count, &name));
            member.name = name;
            out.push_back(member);
        }
        return out;
    }
};

// Checks id, name and size in both directions, from id to name and from name to id. Sizes that
// contain a pointer are written with sizeof, so they hold for any pointer width.
TEST_F(TyphausTest, BuiltInTypesHaveTheirIdsNamesAndSizes)
{
    struct Expected
    {
        DWORD id;
        const char* name;
        DWORD size;
    };
    const Expected types[] = {
        {1, "char", 1},
        {2, "int", 4},
        {3, "float", 4},
        {4, "Handle", sizeof(void*) + 16},
        {5, "Vector", 12},
        {6, "String64", 64},
        {8, "bool", 1},
        {10, "CoordSystem", 48},
        {11, "Filename", 256},
        {12, "DWORD", 4},
        {19, "String256", 256},
        {27, "String", sizeof(char*)},
        {32, "SCO", 16},
        {DT_PTR, "PTR", sizeof(void*)},
        {DT_MATRIX, "Matrix", 36},
        {DT_FLOAT_NAMED, "Float", 4},
        {DT_WAYGRAPHCOMMAND, "WaygraphCommand", 57},
        {DT_PHASETYPE, "ePHASETYPE", 4},
    };
    for (const Expected& t : types)
    {
        // Starts at 99 because the expected count is 0: a call that left the value unset would
        // otherwise pass.
        DWORD members = 99, size = 0;
        const char* name = nullptr;
        ASSERT_TRUE(m_manager.GetTypeInfo(static_cast<DATATYPEID>(t.id), &members, &size, &name, nullptr)) << t.name;
        EXPECT_STREQ(name, t.name);
        EXPECT_EQ(size, t.size) << t.name;
        EXPECT_EQ(members, 0u) << t.name;
        EXPECT_EQ(m_manager.GetTypeId(t.name), static_cast<DATATYPEID>(t.id));
    }
    // An id without an entry gives false even when no out pointer is passed, so callers can use
    // the call as a mere test of existence.
    EXPECT_FALSE(m_manager.GetTypeInfo(static_cast<DATATYPEID>(999), nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(m_manager.GetTypeInfo(DT_UNDEFINED, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(Id("INT"), DT_UNDEFINED) << "names are case-sensitive";
    EXPECT_EQ(Id(nullptr), DT_UNDEFINED);
    EXPECT_EQ(m_manager.GetFirstMember(DT_INT), nullptr);
}

// The numbers that attribute tables and parameter pushes of the plug-ins use, each with the size of
// the value its getter gives, so that copies and conversions move whole values.
TEST_F(TyphausTest, KnowsEveryIdThePlugInsUseWithItsSize)
{
    struct Expected
    {
        DWORD id;
        const char* name;
        DWORD size;
    };
    const Expected types[] = {
        {21, "String32", 32},           {23, "long", 4},
        {28, "eSR_OBJECT_TYPE", 4},     {29, "eIB_FLAGS", 4},
        {33, "ePLAYMODE", 4},           {37, "eDIALOGCONTINUE", 4},
        {38, "eITEMHANDLERMODE", 4},    {39, "tagCameraSettingDlg", 46},
        {43, "eSOUNDENVIRONMENT", 4},   {45, "eBLENDMODE", 4},
        {46, "eALPHATESTMODE", 4},      {49, "AnimationFunction", 278},
        {50, "TexCoordModifier", 282},  {51, "ColorModifier", 1113},
        {52, "eMOTIONDEBUGMODE", 4},    {53, "eBB_SHAPEPRESET", 4},
        {54, "eBB_BLENDMODE", 4},       {55, "eBB_TEXBLEND", 4},
        {56, "eBB_ORIENTATION", 4},     {59, "TexAttributes", 7},
        {62, "tagDispatchInput", 20},   {63, "ePARTICLEPHASEMETHOD", 4},
        {64, "ePARTICLESIZEMETHOD", 4}, {65, "eDEATHSHAPEMETHOD", 4},
        {66, "eDEATHSHAPE", 4},         {67, "ePARTICLECOLORMETHOD", 4},
        {68, "ePARTICLEBLENDMODE", 4},
    };
    // ASSERT_TRUE stops at the first missing id, since name would still be null for the comparison
    // that follows.
    for (const Expected& t : types)
    {
        DWORD size = 0;
        const char* name = nullptr;
        ASSERT_TRUE(m_manager.GetTypeInfo(static_cast<DATATYPEID>(t.id), nullptr, &size, &name, nullptr)) << t.id;
        EXPECT_STREQ(name, t.name) << t.id;
        EXPECT_EQ(size, t.size) << t.id;
        EXPECT_EQ(m_manager.GetTypeId(t.name), static_cast<DATATYPEID>(t.id)) << t.name;
    }
}

// These enumerators must be there before any base script is compiled, with their type and value.
TEST_F(TyphausTest, KnowsTheEnumeratorsTheSystemGivesAMeaningTo)
{
    struct Expected
    {
        const char* name;
        DWORD type;
        int value;
    };
    const Expected enumerators[] = {
        {"eIB_UNKNOWN", 29, 0},
        {"eIB_REMOVE_RHAND_ITEM", 29, 1},
        {"eIB_GIVE_ITEM_TO_TARGET", 29, 2},
        {"eIB_INSERT_NEW_ITEM", 29, 3},
        {"eIB_REPLACE_WITH_NEW_ITEM", 29, 4},
        {"eDC_CONTINUENORMAL", 37, 0},
        {"eDC_JUMP", 37, 1},
        {"eDC_WAIT", 37, 2},
        {"eDC_END", 37, 3},
        {"ITEMHANDLER_TAKESLOT", 38, 0},
        {"ITEMHANDLER_COMBINEWORLD", 38, 5},
    };
    for (const Expected& e : enumerators)
    {
        DATATYPEID type = DT_UNDEFINED;
        DTENUMERATOR found = m_manager.FindEnumerator(e.name, &type);
        ASSERT_NE(found, nullptr) << e.name;
        EXPECT_EQ(type, static_cast<DATATYPEID>(e.type)) << e.name;
        // Starts at -1, which no row expects, so a value that was not written shows up even where
        // 0 is expected.
        int value = -1;
        EXPECT_TRUE(m_manager.GetEnumeratorValue(&found, nullptr, &value));
        EXPECT_EQ(value, e.value) << e.name;
    }
    // A base script may name them again with their own values, and no other way.
    EXPECT_TRUE(m_compiler.CompileText("enum eDIALOGCONTINUE\n eDC_CONTINUENORMAL = 0\n eDC_JUMP\nend\n"));
    // Refused because the built-in eDC_JUMP is 1. The script before it passes since eDC_JUMP,
    // given no value there, follows 0 and so becomes 1.
    EXPECT_FALSE(m_compiler.CompileText("enum eDIALOGCONTINUE\n eDC_JUMP = 2\nend\n"));
    // The value 3 is right, but eDC_END belongs to eDIALOGCONTINUE and cannot be claimed by
    // another enumeration.
    EXPECT_FALSE(m_compiler.CompileText("enum eIB_FLAGS\n eDC_END = 3\nend\n"));
}

// Blank lines, indented comments, tabs and a carriage return before the newline all count as
// nothing, and the built-in types survive such a compile.
TEST_F(TyphausTest, AnEmptyBaseScriptCompiles)
{
    EXPECT_TRUE(m_compiler.CompileText(""));
    EXPECT_TRUE(m_compiler.CompileText("\n  # nothing but a comment\r\n\t\n"));
    EXPECT_EQ(Size(DT_SCO), 16u);
}

// Compiles one script with each kind of declaration and reads all of it back through the manager.
TEST_F(TyphausTest, BaseScriptDeclaresRecordsEnumeratorsInterfacesAndFunctions)
{
    // Waypoint uses Pose, declared just above it. TexAttributes and eBLENDMODE are built-in names
    // that the script fills in, while eWeather is a new type.
    const char* script = R"(# the records
record Pose
    Vector position
    float  angles[3]   # yaw, pitch, roll
end
record Waypoint
    Pose   pose
    String32 label
    bool   flags[2]
end
record TexAttributes
    char  mode
    DWORD color
    char  alpha[2]
end
enum eBLENDMODE
    BLEND_NONE
    BLEND_ADD = 5
    BLEND_MUL
end
enum eWeather
    WEATHER_COLD = -2
    WEATHER_WARM
end
interface ISCO_Script 59
    method bool RunRezitation(String64 name, int& count)
    method void Reset()
end
function int PLUS_int_int(int a, int b)
function SCO FindNearestSCO(SCO& from, Vector at, char name[32])
)";
    ASSERT_TRUE(m_compiler.CompileText(script)) << ::testing::PrintToString(m_compiler.Errors());

    EXPECT_EQ(Members("Pose"), (std::vector<Member>{{"position", DT_VECTOR, 1}, {"angles", DT_FLOAT, 3}}));
    // Vector takes 12 bytes and three floats take 12 more.
    EXPECT_EQ(Size(Id("Pose")), 24u);
    EXPECT_EQ(Members("Waypoint"),
              (std::vector<Member>{{"pose", Id("Pose"), 1}, {"label", DT_STRING32, 1}, {"flags", DT_BOOL, 2}}));
    // Members are packed without padding: Pose 24, String32 32 and two bools 2 make 58 bytes,
    // where a C++ compiler could round up.
    EXPECT_EQ(Size(Id("Waypoint")), 24u + 32u + 2u);
    DWORD memberCount = 0;
    // The built-in size of 7 is met exactly by the script's members: char 1, DWORD 4 and two chars
    // 2.
    ASSERT_TRUE(m_manager.GetTypeInfo(Id("TexAttributes"), &memberCount, nullptr, nullptr, nullptr));
    EXPECT_EQ(memberCount, 3u) << "the built-in record keeps its id and gains members";
    EXPECT_EQ(Id("TexAttributes"), DT_TEXATTRIBUTES);

    struct Enumerator
    {
        const char* name;
        const char* type;
        int value;
    };
    // An enumerator without a value takes the one before it plus 1, and the first takes 0. So
    // BLEND_MUL after 5 is 6, and WEATHER_WARM after -2 is -1.
    for (const Enumerator& e : {Enumerator{"BLEND_NONE", "eBLENDMODE", 0}, Enumerator{"BLEND_ADD", "eBLENDMODE", 5},
                                Enumerator{"BLEND_MUL", "eBLENDMODE", 6}, Enumerator{"WEATHER_COLD", "eWeather", -2},
                                Enumerator{"WEATHER_WARM", "eWeather", -1}})
    {
        DATATYPEID type = DT_NONE;
        DTENUMERATOR handle = m_manager.FindEnumerator(e.name, &type);
        ASSERT_NE(handle, nullptr) << e.name;
        int value = 1234;
        EXPECT_TRUE(m_manager.GetEnumeratorValue(&handle, nullptr, &value));
        EXPECT_EQ(value, e.value) << e.name;
        EXPECT_EQ(type, Id(e.type)) << e.name;
    }
    // Enumerator names are case-sensitive, as type names are.
    EXPECT_EQ(m_manager.FindEnumerator("blend_none", nullptr), nullptr);
    EXPECT_EQ(Size(Id("eWeather")), 4u);

    EXPECT_EQ(m_manager.FindInterface("ISCO_Script"), 59);
    EXPECT_EQ(m_manager.FindInterface("ISCO_Nothing"), -1);
    int interfaceType = -1;
    EXPECT_TRUE(m_manager.GetInterfaceInfo(59, &interfaceType, nullptr, nullptr));
    // The type that GetInterfaceInfo reports must lead back to the same interface through
    // GetInterfaceId.
    EXPECT_EQ(m_manager.GetInterfaceId(interfaceType), 59);
    EXPECT_EQ(m_manager.GetInterfaceId(58), -1);
    DTDECLARATION reset = m_manager.FindInterfaceDeclaration(59, "Reset");
    DATATYPEID result = DT_NONE;
    int method = -5;
    ASSERT_TRUE(m_manager.GetDeclarationInfo(reset, nullptr, &result, nullptr, nullptr, &method));
    // Reset is the second method of its interface and slots count from 0.
    EXPECT_EQ(method, 1);
    // A void result is reported as DT_UNDEFINED, the same value an unknown type name gives.
    EXPECT_EQ(result, DT_UNDEFINED);
    EXPECT_EQ(m_manager.GetFirstParameter(reset), nullptr);
    EXPECT_EQ(m_manager.FindInterfaceDeclaration(59, "reset"), nullptr);

    DTDECLARATION find = m_manager.FindFunction("FindNearestSCO");
    ASSERT_TRUE(m_manager.GetDeclarationInfo(find, nullptr, &result, nullptr, nullptr, &method));
    EXPECT_EQ(result, DT_SCO);
    // Library functions have no slot, which also shows that the -5 or 1 from before was
    // overwritten.
    EXPECT_EQ(method, -1);
    struct Parameter
    {
        DATATYPEID type;
        DWORD byReference;
        DWORD count;
        bool operator==(const Parameter&) const = default;
    };
    // The parameters are walked from both ends, and each walk must yield the full list.
    std::vector<Parameter> forward, backward;
    for (DTPARAMETER p = m_manager.GetFirstParameter(find); p; m_manager.GetNextParameter(&p))
    {
        Parameter parameter{};
        EXPECT_TRUE(m_manager.GetParameterInfo(p, nullptr, &parameter.type, &parameter.byReference, &parameter.count));
        forward.push_back(parameter);
    }
    for (DTPARAMETER p = m_manager.GetLastParameter(find); p; m_manager.GetPrevParameter(&p))
    {
        Parameter parameter{};
        EXPECT_TRUE(m_manager.GetParameterInfo(p, nullptr, &parameter.type, &parameter.byReference, &parameter.count));
        // Inserting at the front undoes the reversed order of the walk, so both lists compare with
        // the same expected one.
        backward.insert(backward.begin(), parameter);
    }
    // SCO& sets byReference, a plain parameter has count 1, and char name[32] gives DT_BYTE with
    // count 32.
    const std::vector<Parameter> expected = {{DT_SCO, 1, 1}, {DT_VECTOR, 0, 1}, {DT_BYTE, 0, 32}};
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(backward, expected);
    EXPECT_EQ(m_manager.FindFunction("PLUS_int_float"), nullptr);
}

// Each script holds one kind of fault. The compile must fail with a message that contains the
// given text, and the table must stay as it was.
TEST_F(TyphausTest, AFaultyBaseScriptIsRefusedWithItsLineAndChangesNothing)
{
    struct Case
    {
        std::string script;
        const char* error;
    };
    // Where a line number is expected it is the line of the fault, counted from 1; for a block
    // left open it is the line that opened it. 4294967296 is 2 to the power of 32, one more than
    // 32 bits can hold. The last script contains a zero byte, so its length of 21 is given
    // explicitly; without it the string would end after 15 characters.
    const Case cases[] = {
        {"record Good\n int a\nend\nrecord Bad\n Unknown b\nend\n", "line 5: unknown type 'Unknown'"},
        {"record Empty\nend\n", "has no members"},
        {"record int\n int a\nend\n", "line 1: type 'int' is already defined"},
        {"record TexAttributes\n int a\nend\n", "take 4 bytes, not 7"},
        {"record Twice\n int a\n float a\nend\n", "member 'a' is declared twice"},
        {"record Open\n int a\n", "line 1: block without 'end'"},
        {"end\n", "'end' without a block"},
        {"enum int\n A\nend\n", "not an enumeration"},
        {"enum eX\n A = 1\n A\nend\n", "enumerator 'A' is declared twice"},
        {"enum eX\n A = 4294967296\nend\n", "does not fit 32 bits"},
        {"enum eX\n A = 1x\nend\n", "bad value"},
        {"interface ISCO_X\nend\n", "'interface <name> <number>'"},
        {"interface ISCO_X 3\n function int f()\nend\n", "expected 'method'"},
        {"function int f(int a\n", "'<result> <name>(<parameters>)'"},
        {"function int f(nothing a)\n", "unknown type 'nothing'"},
        {"function int f()\nfunction int f()\n", "line 2: function 'f' is declared twice"},
        {"function int f(char s[0])\n", "bad element count"},
        {"frobnicate\n", "unknown declaration 'frobnicate'"},
        {std::string("record R\n int a\0\nend\n", 21), "not a text line"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script.c_str());
        EXPECT_FALSE(m_compiler.CompileText(c.script));
        const std::string errors = ::testing::PrintToString(m_compiler.Errors());
        // All messages are printed into one string, so the expected text may stand in any of them,
        // and further messages do no harm.
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
        EXPECT_EQ(Id("Good"), DT_UNDEFINED) << "nothing of a refused script is kept";
        EXPECT_EQ(Id("eX"), DT_UNDEFINED);
        EXPECT_EQ(m_manager.FindFunction("f"), nullptr);
    }
}

// Loads the library as a host would and finds the exports by name. LUDEX_GAME_DIR must be set to
// the directory that holds Typhaus.so.
TEST(TyphausModule, ExportsOneManagerAndCompilerForTheProcess)
{
    const std::string path = std::string(std::getenv("LUDEX_GAME_DIR")) + "/Typhaus.so";
    HMODULE module = plat::Module::Load(path.c_str());
    ASSERT_NE(module, nullptr) << plat::Module::LastErrorText();
    auto getManager = plat::Module::Function<GetIDatatypeManagerFn>(module, "GetIDatatypeManager");
    auto getCompiler = plat::Module::Function<GetIDatatypeCompilerFn>(module, "GetIDatatypeCompiler");
    ASSERT_NE(getManager, nullptr);
    ASSERT_NE(getCompiler, nullptr);
    IDatatypeManager* manager = getManager();
    ASSERT_NE(manager, nullptr);
    // The manager is a static object inside the export, so a second call returns the same address.
    EXPECT_EQ(getManager(), manager);
    ASSERT_NE(getCompiler(), nullptr);
    EXPECT_EQ(manager->GetTypeId("SCO"), DT_SCO);
    // A null storage is reported as a failed compile.
    EXPECT_EQ(getCompiler()->CompileBaseScript(nullptr), 0);
    // Comes last because the manager and compiler live inside the module; their pointers must not
    // be used after this.
    plat::Module::Free(module);
}
} // namespace
