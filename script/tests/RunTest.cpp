// Scripts run against the real function library and datatype manager: the library's operators
// and functions bound by name at the first run, declarations, arrays, members, control flow,
// script functions, and the messages of what cannot be linked or run.
#include "ScriptTestSupport.h"

#include "CDatatypeCompiler.h"
#include "CDatatypeManager.h"
#include "FakeRts.h"
#include "RezitaTable.h"

#include <CByteStorage.h>
#include <CCompiler.h>
#include <CDataHolder.h>
#include <CDataHolderStack.h>
#include <CNativeBinding.h>
#include <CNodeVariables.h>
#include <CScriptTrace.h>
#include <NativeMethods.h>
#include <RtsObject.h>

#include <plat/Module.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

class IRTS;
class ISCOFeedback;

namespace
{
class ScriptRun : public ::testing::Test
{
protected:
    CTypeTable m_table;
    CDatatypeManager m_types{m_table};
    FakeRts m_rts;
    RecordingSink m_sink;
    HMODULE m_module = nullptr;
    CCompiler m_compiler;

    using InitFn = void (*)(IRTS*, DWORD, ISCOFeedback*);

    void SetUp() override
    {
        CDatatypeCompiler types(m_table);
        ASSERT_TRUE(types.CompileText(RezitaBaseScript() +
                                      "record Pair\n    int a\n    float b\nend\n"
                                      "interface ISCO_Counter 901\n    method int Add(int n)\nend\n"
                                      "enum eBLENDMODE\n    BLEND_NONE\n    BLEND_ADD = 5\n"
                                      "    BLEND_MUL\nend\n"));
        m_rts.SetDatatypeManager(&m_types);
        m_rts.SetAsRuntime();
        const char* game = std::getenv("LUDEX_GAME_DIR");
        ASSERT_NE(game, nullptr);
        m_module = plat::Module::Load((std::string(game) + "/Rezita.so").c_str());
        ASSERT_NE(m_module, nullptr) << plat::Module::LastErrorText();
        Init(&m_rts);
        m_compiler.SetDatatypeManager(&m_types);
        m_compiler.SetErrorSink(&m_sink);
        ASSERT_TRUE(m_compiler.SetFunctionLibrary(m_module));
    }

    void TearDown() override
    {
        m_compiler.Clear();
        if (m_module)
        {
            Init(nullptr);
            plat::Module::Free(m_module);
        }
    }

    void Init(IRTS* rts)
    {
        auto init = reinterpret_cast<InitFn>(plat::Module::Symbol(m_module, "InitRezita"));
        ASSERT_NE(init, nullptr);
        init(rts, 0, nullptr);
    }

    bool CompileAndRun(const char* source)
    {
        m_sink.errors.clear();
        m_sink.warnings.clear();
        if (!m_compiler.Compile(source, TestGrammar()))
        {
            ADD_FAILURE() << "does not compile: " << source;
            return false;
        }
        return m_compiler.Run();
    }

    CDataHolder* Variable(const char* name)
    {
        CNode* instance = m_compiler.GetRoot() ? m_compiler.GetRoot()->FindNode(22, name) : nullptr;
        return instance ? static_cast<CNodeVarInst*>(instance)->GetValue() : nullptr;
    }

    int IntOf(const char* name)
    {
        CDataHolder* cell = Variable(name);
        int value = 0;
        if (!cell || !cell->GetData() || cell->GetByteSize() < sizeof value)
        {
            ADD_FAILURE() << "no int variable " << name;
            return -1;
        }
        std::memcpy(&value, cell->GetData(), sizeof value);
        return value;
    }

    // Calls the script function with one int argument on the parameter stack: false when it
    // fails or gives no int; its result, and the argument's value after the call.
    bool CallWithInt(const char* name, int value, int* result, int* argumentAfter)
    {
        CDataHolder argument(&m_compiler, &m_types);
        if (!argument.SetTypeByName("int", 1, &value))
            return false;
        m_compiler.GetParameterStack()->Push(&argument);
        CDataHolder cell(&m_compiler, &m_types);
        const bool ran = m_compiler.RunFunction(name, &cell);
        m_compiler.GetParameterStack()->Drop(1);
        if (!ran || !cell.GetData() || cell.GetByteSize() < sizeof *result)
            return false;
        std::memcpy(result, cell.GetData(), sizeof *result);
        std::memcpy(argumentAfter, argument.GetData(), sizeof *argumentAfter);
        return true;
    }

    static std::string Joined(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "|";
        return text;
    }

    bool Logged(const std::vector<std::string>& lines, const std::string& text) const
    {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
};

TEST_F(ScriptRun, ProgramsGiveTheirResults)
{
    struct Case
    {
        const char* source;
        int r;
    };
    const Case cases[] = {
        // Operators of equal priority group to the right; tighter ones bind deeper.
        {"declare int r\nr = 1 + 2 * 3", 7},
        {"declare int r\nr = 10 - 4 - 3", 9},
        {"declare int r\nr = 10 - 2 + 3", 5},
        {"declare int r\nr = 2 + 3 - 1", 4},
        {"declare int r\nr = 2 * 3 + 4", 10},
        {"declare int r\nr = (10 - 4) - 3", 3},
        // Arrays: one cell of three elements; an element is shared, not copied.
        {"declare int a[3]\ndeclare int r\na[2] = 5\na[0] = 1\nr = a[2] + a[0] + a[1]", 6},
        // if / else, with and without else.
        {"declare int r\nif 1 < 2 then r = 1 else r = 2", 1},
        {"declare int r\nif 2 < 1 then r = 1 else r = 2", 2},
        {"declare int r\nr = 4\nif 2 < 1 then r = 1", 4},
        {"declare int r\nif 1 < 2 then begin end\nr = 3", 3},
        // while, and break that lets the rest of the pass run.
        {"declare int r\ndeclare int i\nwhile i < 5 do begin\ni = i + 1\nr = r + i\nend", 15},
        {"declare int r\ndeclare int i\nwhile 1 == 1 do begin\ni = i + 1\nif i == 3 then break\nr = r + 1\nend", 3},
        // return ends the program.
        {"declare int r\nr = 1\nreturn 0\nr = 2", 1},
        {"declare int r\nwhile 1 == 1 do begin\nr = r + 1\nif r == 4 then return r\nend", 4},
        // Library functions bound by the name decorated with the argument types.
        {"declare int r\nr = int(2.75) + 3", 5},
        // Record members.
        {"declare Pair p\ndeclare int r\np.a = 6\nr = p.a * 7", 42},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(CompileAndRun(c.source)) << c.source << "\n" << (m_sink.errors.empty() ? "" : m_sink.errors[0]);
        EXPECT_EQ(IntOf("r"), c.r) << c.source;
    }
}

TEST_F(ScriptRun, LaterRunsGiveWhatTheFirstGaveWithTheTraceClosedOrOpen)
{
    // The first run binds every operator and call; later ones call what it bound, and with the
    // trace closed read plain variables and constants where they live.
    struct Case
    {
        const char* source;
        int r;
    };
    const Case cases[] = {
        {"declare int r\nr = 1 + 2 * 3", 7},
        {"declare int r\ndeclare int i\nwhile i < 5 do begin\ni = i + 1\nr = r + Max(i,3)\nend", 18},
        {"declare int a[3]\ndeclare int r\na[2] = 5\na[0] = 1\nr = a[2] + a[0] + a[1]", 6},
        {"declare Pair p\ndeclare int r\np.a = 6\nr = p.a * 7", 42},
        {"declare int r\nr = int(2.75) + Max(1,Max(2,3))", 5},
        {"declare int r\nif Max(1,2) == 2 then r = 1 else r = 2", 1},
        {"declare int r\ndeclare int i\nwhile 1 == 1 do begin\ni = i + 1\nif i == 3 then break\nr = r + 1\nend", 3},
        {"declare int r\nwhile 1 == 1 do begin\nr = r + 1\nif r == 4 then return r\nend", 4},
        // Negative words keep their sign: 0 - (5 + Max(-7, -9)).
        {"declare int r\ndeclare int m\ndeclare int n\nm = 0 - 7\nn = 0 - 9\nr = 0 - 5 + Max(m,n)", 2},
        // A 1-byte bool variable and a comparison's bool as the words of a bool function.
        {"declare bool b\ndeclare int r\nb = 1 < 2\nb = b and 3 < 4\nif b then r = 1 else r = 2", 1},
        {"declare bool b\ndeclare int r\nb = 1 < 2\nb = b and 4 < 3\nif b then r = 1 else r = 2", 2},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(m_compiler.Compile(c.source, TestGrammar())) << c.source;
        for (int run = 1; run <= 3; ++run)
        {
            EXPECT_TRUE(m_compiler.Run()) << c.source << " run " << run;
            EXPECT_EQ(IntOf("r"), c.r) << c.source << " run " << run;
        }
        ASSERT_TRUE(CScriptTrace::Open("LaterRuns.log"));
        EXPECT_TRUE(m_compiler.Run()) << c.source;
        CScriptTrace::Close();
        EXPECT_EQ(IntOf("r"), c.r) << c.source << " with the trace open";
        // With the trace open every node still shows.
        EXPECT_NE(ReadWholeFile("LaterRuns.log").find("RUN: CNodeOp2 "), std::string::npos) << c.source;
        EXPECT_TRUE(m_sink.errors.empty()) << c.source << "\n" << (m_sink.errors.empty() ? "" : m_sink.errors[0]);
    }
}

// What one run of a script showed: its outcome, the variables r and i, and its messages.
struct RunRecord
{
    bool ran = false;
    int r = 0;
    int i = 0;
    std::string errors;
    std::string warnings;
    bool operator==(const RunRecord&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RunRecord& record)
{
    return out << (record.ran ? "ran" : "failed") << " r=" << record.r << " i=" << record.i
               << " errors=" << record.errors << " warnings=" << record.warnings;
}

class ScriptLoops : public ScriptRun
{
protected:
    int IntOrZero(const char* name)
    {
        CDataHolder* cell = Variable(name);
        int value = 0;
        if (cell && cell->GetData() && cell->GetByteSize() >= sizeof value)
            std::memcpy(&value, cell->GetData(), sizeof value);
        return value;
    }
    RunRecord RunOnce()
    {
        m_sink.errors.clear();
        m_sink.warnings.clear();
        RunRecord record;
        record.ran = m_compiler.Run();
        record.r = IntOrZero("r");
        record.i = IntOrZero("i");
        record.errors = Joined(m_sink.errors);
        record.warnings = Joined(m_sink.warnings);
        return record;
    }
    // Three runs of the script compiled anew, with the trace closed or open throughout; with
    // the trace closed, a fourth run after linking the tree again.
    std::vector<RunRecord> RunThrice(const char* source, bool traced)
    {
        std::vector<RunRecord> records;
        if (traced && !CScriptTrace::Open("FlatLoops.log"))
        {
            ADD_FAILURE() << "no trace file";
            return records;
        }
        if (!m_compiler.Compile(source, TestGrammar()))
            ADD_FAILURE() << "does not compile: " << source;
        for (int run = 0; run < 3; ++run)
            records.push_back(RunOnce());
        if (!traced && m_compiler.GetRoot() && m_compiler.GetRoot()->Link(nullptr, &m_compiler))
            records.push_back(RunOnce());
        CScriptTrace::Close();
        return records;
    }
};

TEST_F(ScriptLoops, LaterPassesGiveWhatTheTreeGivesWithTheTraceClosedOrOpen)
{
    // The passes after the first run their bound operators and calls from the loop's flat form
    // while the trace is closed; with it open, every pass runs through the tree and shows.
    struct Case
    {
        const char* source;
        bool ran;
        int r;
        int i;
    };
    const Case cases[] = {
        // r + (Max(i,3) * 2) for i = 1 to 10: 2 * (3 + 3 + 3 + 4 + ... + 10).
        {"declare int r\ndeclare int i\nwhile i < 10 do begin\ni = i + 1\nr = r + Max(i,3) * 2\nend", true, 116, 10},
        // Calls within calls: (r + Max(Max(i,2),Min(i,5))) - 1 for i = 1 to 6 adds 2,2,3,4,5,6 less 1 each.
        {"declare int r\ndeclare int i\nwhile i < 6 do begin\ni = i + 1\nr = r + Max(Max(i,2),Min(i,5)) - 1\nend", true,
         16, 6},
        // The statements after a break still run in its pass.
        {"declare int r\ndeclare int i\nwhile 1 == 1 do begin\ni = i + 1\nif i == 5 then break\nr = r + i\nend", true,
         15, 5},
        // A return ends the loop and the run.
        {"declare int r\ndeclare int i\nwhile i < 100 do begin\ni = i + 1\nif i == 7 then return i\nr = r + 1\nend",
         true, 6, 7},
        // A loop within a loop: the sums 1, 1+2, 1+2+3, 1+2+3+4.
        {"declare int r\ndeclare int i\ndeclare int j\nwhile i < 4 do begin\ni = i + 1\nj = 0\n"
         "while j < i do begin\nj = j + 1\nr = r + j\nend\nend",
         true, 20, 4},
        // The fourth pass indexes past the array and fails the run there.
        {"declare int a[3]\ndeclare int r\ndeclare int i\nwhile i < 10 do begin\na[i] = i * 2\nr = r + a[i]\n"
         "i = i + 1\nend",
         false, 6, 3},
        // 12 / (6 - i) for i = 1 to 8: 2, 3, 4, 6, 12, 0 (division by zero), -12, -6.
        {"declare int r\ndeclare int i\nwhile i < 8 do begin\ni = i + 1\nr = r + 12 / (6 - i)\nend", true, 9, 8},
        // A 1-byte bool, which a call takes as a word of another size, and a float.
        {"declare bool b\ndeclare float f\ndeclare int r\ndeclare int i\nwhile i < 5 do begin\ni = i + 1\n"
         "b = i < 3\nif b then r = r + 1\nf = f + 0.5\nend\nr = r + int(f)",
         true, 4, 5},
        // Integer overflow wraps as the library's int does: 2^30 doubled to -2^31, then to 0.
        {"declare int r\ndeclare int i\nr = 1\nwhile i < 32 do begin\ni = i + 1\nr = r * 2\nend", true, 0, 32},
    };
    for (const Case& c : cases)
    {
        const std::vector<RunRecord> closed = RunThrice(c.source, false);
        const std::vector<RunRecord> open = RunThrice(c.source, true);
        ASSERT_EQ(closed.size(), 4u) << c.source;
        ASSERT_EQ(open.size(), 3u) << c.source;
        for (size_t run = 0; run < closed.size(); ++run)
        {
            EXPECT_EQ(closed[run].ran, c.ran) << c.source << " run " << run << ": " << closed[run];
            EXPECT_EQ(closed[run].r, c.r) << c.source << " run " << run;
            EXPECT_EQ(closed[run].i, c.i) << c.source << " run " << run;
            EXPECT_EQ(closed[run], open[run < open.size() ? run : 0]) << c.source << " run " << run;
        }
    }
}

TEST_F(ScriptLoops, AFailedPassSaysWhatTheTreeSays)
{
    // The message of an argument that cannot be read, at the pass that meets it.
    const char* source = "declare int r\ndeclare int i\nwhile i < 5 do begin\ni = i + 1\nr = r + Max(i,k)\nend\n"
                         "declare int k";
    for (const bool traced : {false, true})
    {
        const std::vector<RunRecord> records = RunThrice(source, traced);
        ASSERT_FALSE(records.empty());
        EXPECT_FALSE(records[0].ran);
        EXPECT_EQ(records[0].errors,
                  "Error: Run: Interface Functioncall 'Max' can not execute 2. Parameter-Expression \n|")
            << (traced ? "traced" : "closed");
    }
}

TEST_F(ScriptLoops, ALoopInAFunctionReadsEachCallsArguments)
{
    // The parameter is bound anew at every call; the loop's later passes read the one of the call.
    ASSERT_TRUE(m_compiler.Compile("function int sum(int n) begin\ndeclare int k\ndeclare int s\n"
                                   "while k < n do begin\nk = k + 1\ns = s + k\nend\nreturn s\nend",
                                   TestGrammar()));
    for (const bool traced : {false, true, false})
    {
        if (traced)
        {
            ASSERT_TRUE(CScriptTrace::Open("FlatLoops.log"));
        }
        for (const int n : {4, 5, 0, 10})
        {
            int got = -1;
            int argument = -1;
            ASSERT_TRUE(CallWithInt("sum", n, &got, &argument)) << n;
            EXPECT_EQ(got, n * (n + 1) / 2) << n << (traced ? " traced" : "");
            EXPECT_EQ(argument, n);
        }
        CScriptTrace::Close();
    }
    EXPECT_TRUE(m_sink.errors.empty()) << Joined(m_sink.errors);
}

TEST_F(ScriptRun, FloatsComeBackAsFloats)
{
    ASSERT_TRUE(CompileAndRun("declare Pair p\ndeclare float f\np.b = 1.5\nf = p.b * 3"));
    CDataHolder* f = Variable("f");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->IsFloat());
    float value = 0;
    std::memcpy(&value, f->GetData(), sizeof value);
    EXPECT_FLOAT_EQ(value, 4.5f);
}

TEST_F(ScriptRun, ScriptFunctionsTakeTheParameterStack)
{
    ASSERT_TRUE(m_compiler.Compile("function int twice(int a) begin\n"
                                   "declare int k\n"
                                   "k = a * 2\n"
                                   "while 1 == 1 do return k\n"
                                   "k = 0\n"
                                   "end\n"
                                   "function int pair(int a,int b) begin return a - b end",
                                   TestGrammar()));
    CDataHolder argument(&m_compiler, &m_types);
    const int value = 21;
    ASSERT_TRUE(argument.SetTypeByName("int", 1, &value));
    m_compiler.GetParameterStack()->Push(&argument);
    CDataHolder result(&m_compiler, &m_types);
    ASSERT_TRUE(m_compiler.RunFunction("twice", &result));
    ASSERT_NE(result.GetData(), nullptr);
    int got = 0;
    std::memcpy(&got, result.GetData(), sizeof got);
    EXPECT_EQ(got, 42);
    EXPECT_FALSE(m_compiler.IsReturning());

    // Parameters are bound from the top of the stack: the last one takes the top entry.
    CDataHolder second(&m_compiler, &m_types);
    const int five = 5;
    ASSERT_TRUE(second.SetTypeByName("int", 1, &five));
    m_compiler.GetParameterStack()->Push(&second);
    CDataHolder difference(&m_compiler, &m_types);
    ASSERT_TRUE(m_compiler.RunFunction("pair", &difference));
    std::memcpy(&got, difference.GetData(), sizeof got);
    EXPECT_EQ(got, 16);
    m_compiler.GetParameterStack()->Drop(2);

    // Too few arguments.
    m_sink.errors.clear();
    m_compiler.GetParameterStack()->Push(&argument);
    EXPECT_TRUE(m_compiler.RunFunction("pair", &difference));
    EXPECT_TRUE(Logged(m_sink.errors, "ERROR: Run: Not enough Arguments at FunctionCall 'pair'"));
    m_compiler.GetParameterStack()->Drop(1);

    // A name the program does not declare, and an empty program.
    EXPECT_FALSE(m_compiler.RunFunction("none", &result));
    EXPECT_TRUE(Logged(m_sink.errors, "Script-Function 'none' not found"));
    m_compiler.Clear();
    EXPECT_FALSE(m_compiler.RunFunction("twice", &result));
    EXPECT_TRUE(Logged(m_sink.warnings, "Warning: Run: Script is empty\n"));
}

TEST_F(ScriptRun, EveryCallOfAScriptFunctionReadsItsOwnArguments)
{
    // The first call binds the operator; the later ones read the parameter bound to each call's
    // argument, and an assignment to it reaches the caller's value.
    ASSERT_TRUE(m_compiler.Compile("function int twice(int a) begin\n"
                                   "declare int k\n"
                                   "k = a * 2\n"
                                   "a = k + 1\n"
                                   "return k\n"
                                   "end",
                                   TestGrammar()));
    for (const int value : {21, 4, -3, 0})
    {
        int got = 0;
        int argument = 0;
        ASSERT_TRUE(CallWithInt("twice", value, &got, &argument)) << value;
        EXPECT_EQ(got, 2 * value) << value;
        EXPECT_EQ(argument, 2 * value + 1) << value;
    }
    EXPECT_TRUE(m_sink.errors.empty()) << Joined(m_sink.errors);
}

TEST_F(ScriptRun, AVariableDeclaredInAnotherFunctionIsFoundFirstInTheText)
{
    ASSERT_TRUE(m_compiler.Compile("function int first() begin\n"
                                   "declare int y\n"
                                   "y = 1\n"
                                   "return y\n"
                                   "end\n"
                                   "function int second() begin\n"
                                   "declare int y\n"
                                   "y = 2\n"
                                   "return y\n"
                                   "end\n"
                                   "function int reader() begin return y * 10 end\n"
                                   "function int own() begin\n"
                                   "declare int y\n"
                                   "y = 5\n"
                                   "return y\n"
                                   "end",
                                   TestGrammar()));
    const auto call = [&](const char* name)
    {
        CDataHolder result(&m_compiler, &m_types);
        EXPECT_TRUE(m_compiler.RunFunction(name, &result)) << name << "\n" << Joined(m_sink.errors);
        int got = -1;
        if (result.GetData())
            std::memcpy(&got, result.GetData(), sizeof got);
        return got;
    };
    EXPECT_EQ(call("first"), 1);
    EXPECT_EQ(call("second"), 2);
    // The first declaration in pre-order is first's, although second ran last.
    EXPECT_EQ(call("reader"), 10);
    // A function's own declaration hides the others.
    EXPECT_EQ(call("own"), 5);
    EXPECT_EQ(call("reader"), 10);
    EXPECT_TRUE(m_sink.errors.empty()) << Joined(m_sink.errors);
}

// The dialog's default node script, with nothing but the built-in types: the node name arrives as
// datatype 21 and the answer leaves as datatype 37, the numbers the dialog pushes and reads.
TEST_F(ScriptRun, TheDialogsDefaultScriptRunsOnTheFixedIds)
{
    ASSERT_TRUE(m_compiler.Compile("function eDIALOGCONTINUE DeactivateNode(String32 NodeNr)\nbegin\n\n"
                                   "    return eDC_CONTINUENORMAL\nend\n",
                                   TestGrammar()));
    char node[32] = "Start";
    CDataHolder argument(&m_compiler, &m_types);
    ASSERT_TRUE(argument.SetType(static_cast<DATATYPEID>(21), 1, node));
    m_compiler.GetParameterStack()->Push(&argument);
    CDataHolder result(&m_compiler, &m_types);
    ASSERT_TRUE(m_compiler.RunFunction("DeactivateNode", &result)) << Joined(m_sink.errors);
    EXPECT_TRUE(m_sink.errors.empty()) << Joined(m_sink.errors);
    EXPECT_EQ(result.GetType(), static_cast<DATATYPEID>(37));
    int value = -1;
    ASSERT_NE(result.GetData(), nullptr);
    std::memcpy(&value, result.GetData(), sizeof value);
    EXPECT_EQ(value, 0);
    m_compiler.GetParameterStack()->Drop(1);
}

TEST_F(ScriptRun, MissingFunctionsFailEveryRunWithTheirMessage)
{
    struct Case
    {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"declare int r\nr = nosuch(1)",
         "Error: Run: Functioncall 'nosuch' can not find the Function 'nosuch_int' in Rezita.DLL\n"},
        // A script's own function is not called without a use statement that lists it.
        {"function int own() begin return 1 end\ndeclare int r\nr = own()",
         "Error: Run: Functioncall 'own' can not find the Function 'own' in Rezita.DLL\n"},
        {"declare int r\nr += 1",
         "Error: Run: Function 'UNKNOWN_int_int' in Rezita.DLL of Operator 'UNKNOWN' not found\n"},
        // Found only under its bare name, a function takes the parameters of its own declaration.
        {"declare int r\nr = int_float(3)",
         "Functioncall 'int_float': Wrong Datatype at 1. Parameter. 'int' should be 'float'"},
        {"declare int r\nr = q",
         "Error: Run: Function 'ASSIGN_int_char' in Rezita.DLL of Operator 'ASSIGN' not found\n"},
    };
    for (const Case& c : cases)
    {
        EXPECT_FALSE(CompileAndRun(c.source)) << c.source;
        EXPECT_TRUE(Logged(m_sink.errors, c.message)) << c.source << "\n"
                                                      << (m_sink.errors.empty() ? "" : m_sink.errors.back());
        // Nothing was bound: the next run looks it up again.
        m_sink.errors.clear();
        EXPECT_FALSE(m_compiler.Run()) << c.source;
        EXPECT_TRUE(Logged(m_sink.errors, c.message)) << c.source;
    }
    ASSERT_TRUE(CompileAndRun("declare int r\nr += 1") == false);
    EXPECT_TRUE(Logged(m_sink.warnings, "Warning: Link: Unknown Operator '+='\n"));
    ASSERT_FALSE(CompileAndRun("declare int r\nr = q"));
    EXPECT_TRUE(Logged(m_sink.errors, "Error: Link: Unknown Identifier 'q', should be an Enum-Identifier or Variable"));
}

TEST_F(ScriptRun, AVariableUsedBeforeItsDeclarationRanFails)
{
    EXPECT_FALSE(CompileAndRun("declare int r\nr = r + s\ndeclare int s"));
}

TEST_F(ScriptRun, ADeclarationThatCannotBeMadeSaysWhy)
{
    struct Case
    {
        const char* source;
        const char* variable;
        const char* message;
    };
    const Case cases[] = {
        {"declare int a[0]", "a", "Error: Run: Variable 'a' can not instantiated: array size 0 out of range.\n"},
        // 2^30 ints are 4 GiB, more than a value may hold.
        {"declare int a[1073741824]", "a",
         "Error: Run: Variable 'a' can not instantiated: array size 1073741824 out of range.\n"},
        {"declare String256 t[20000000]", "t",
         "Error: Run: Variable 't' can not instantiated: array size 20000000 out of range.\n"},
        {"declare nosuch a[2]", "a", "Error: Run: Variable 'a' can not instantiated: type 'nosuch' unknown.\n"},
    };
    for (const Case& c : cases)
    {
        // The declaration itself goes on; the variable has no value.
        EXPECT_TRUE(CompileAndRun(c.source)) << c.source;
        EXPECT_TRUE(Logged(m_sink.errors, c.message)) << c.source << "\n" << Joined(m_sink.errors);
        EXPECT_EQ(Variable(c.variable)->GetType(), DT_UNDEFINED) << c.source;
    }
}

TEST_F(ScriptRun, AStoredProgramRunsWithoutCompiling)
{
    const char* source = "function int sq(int a) begin return a * a end\n"
                         "declare int a[3]\ndeclare Pair p\ndeclare int r\ndeclare int i\n"
                         "while i < 3 do begin\na[i] = i * 2 + 1\ni = i + 1\nend\n"
                         "p.a = 10 - 2 - 1\nif a[2] == 5 then r = a[0] + a[1] + a[2] + p.a else r = 0";
    // The owner keeps the text beside the program.
    m_compiler.SetSource(source);
    ASSERT_TRUE(CompileAndRun(source));
    ASSERT_EQ(IntOf("r"), 1 + 3 + 5 + 9);
    CByteStorage storage;
    storage.OpenWrite();
    ASSERT_TRUE(m_compiler.Serialize(&storage));
    const std::vector<BYTE> bytes = storage.GetBytes();

    CByteStorage reader;
    reader.OpenRead(bytes.data(), static_cast<DWORD>(bytes.size()));
    ASSERT_TRUE(m_compiler.Serialize(&reader));
    EXPECT_FALSE(m_compiler.IsLinked());
    EXPECT_STREQ(m_compiler.GetSource(), source);
    ASSERT_TRUE(m_compiler.Run()) << Joined(m_sink.errors);
    EXPECT_EQ(IntOf("r"), 1 + 3 + 5 + 9);
    CDataHolder argument(&m_compiler, &m_types);
    const int value = 12;
    ASSERT_TRUE(argument.SetTypeByName("int", 1, &value));
    m_compiler.GetParameterStack()->Push(&argument);
    CDataHolder result(&m_compiler, &m_types);
    ASSERT_TRUE(m_compiler.RunFunction("sq", &result));
    m_compiler.GetParameterStack()->Drop(1);
    int got = 0;
    std::memcpy(&got, result.GetData(), sizeof got);
    EXPECT_EQ(got, 144);
}

// A stand-in for the library's object bridge: one object "o" with an int attribute "Health",
// and a second script object "other" whose compiler the use statement reaches.
struct FakeObjects
{
    static inline int health = 7;
    static inline DATATYPEID labelType = DT_STRING256;
    // Reads of the label left before it turns into an int; -1: it does not turn.
    static inline int labelReadsBeforeInt = -1;
    static inline std::string label;
    static inline std::vector<std::string> calls;
    static inline CCompiler* other = nullptr;

    // A String value is the address of its text.
    static std::string Name(const void* value, DATATYPEID type)
    {
        if (!value)
            return "";
        if (type != DT_STRING)
            return static_cast<const char*>(value);
        const char* text = nullptr;
        std::memcpy(&text, value, sizeof text);
        return text ? text : "";
    }
    static void* GetAttribut(const void* value, DATATYPEID valueType, const char* attribute, DATATYPEID* type,
                             int* count)
    {
        calls.push_back("get " + Name(value, valueType) + "." + attribute);
        if (Name(value, valueType) == "o" && !std::strcmp(attribute, "Label"))
        {
            if (labelReadsBeforeInt >= 0 && labelReadsBeforeInt-- == 0)
                labelType = DT_INT;
            // A text of 256 bytes or an int, as the object that has the name at the time.
            *type = labelType;
            *count = 1;
            return std::calloc(labelType == DT_INT ? sizeof(int) : 256, 1);
        }
        if (Name(value, valueType) != "o" || std::strcmp(attribute, "Health") != 0)
            return nullptr;
        *type = DT_INT;
        *count = 1;
        int* copy = static_cast<int*>(std::malloc(sizeof(int)));
        *copy = health;
        return copy;
    }
    static void FreeAttribut(void* data) { std::free(data); }
    static bool SetAttribut(const void* value, DATATYPEID valueType, const char* attribute, DATATYPEID type, int count,
                            const void* data)
    {
        calls.push_back("set " + Name(value, valueType) + "." + attribute);
        if (Name(value, valueType) == "o" && !std::strcmp(attribute, "Label") && type == labelType)
        {
            label.assign(static_cast<const char*>(data), labelType == DT_INT ? sizeof(int) : 256);
            return true;
        }
        if (Name(value, valueType) != "o" || type != DT_INT || count != 1)
            return false;
        std::memcpy(&health, data, sizeof health);
        return true;
    }
    static void* GetCompiler(const char* name, void** out)
    {
        calls.push_back(std::string("compiler ") + name);
        *out = other && !std::strcmp(name, "other") ? other : nullptr;
        return *out;
    }
    static void FreeCompiler(void* script) { calls.push_back(script ? "free" : "free null"); }
};

TEST_F(ScriptRun, AttributesAreReadAndAssignedThroughTheBridge)
{
    m_compiler.SCOGetAttribut = reinterpret_cast<CCompiler::BridgeFunction>(&FakeObjects::GetAttribut);
    m_compiler.SCOFreeAttribut = reinterpret_cast<CCompiler::BridgeFunction>(&FakeObjects::FreeAttribut);
    m_compiler.SCOSetAttribut = reinterpret_cast<CCompiler::BridgeFunction>(&FakeObjects::SetAttribut);
    FakeObjects::calls.clear();
    FakeObjects::health = 7;
    ASSERT_TRUE(CompileAndRun("declare int r\nr = {\"o\"}.Health * 2\n{\"o\"}.Health = r + 1"))
        << Joined(m_sink.errors) << Joined(m_sink.warnings) << Joined(FakeObjects::calls);
    EXPECT_EQ(IntOf("r"), 14);
    EXPECT_EQ(FakeObjects::health, 15);
    EXPECT_EQ(FakeObjects::calls, (std::vector<std::string>{"get o.Health", "get o.Health", "set o.Health"}));

    EXPECT_FALSE(CompileAndRun("declare int r\nr = {\"o\"}.Mana"));
    EXPECT_TRUE(Logged(m_sink.errors, "Error: Run: Attribut 'Mana' of SCO '' not found"));
}

// One operator node that meets an attribute of another type at a later run binds the function of
// the new types, or fails when the library has none, and never writes a text into an int.
TEST_F(ScriptRun, AnOperatorMeetingOtherOperandTypesBindsAnew)
{
    m_compiler.SCOGetAttribut = reinterpret_cast<CCompiler::BridgeFunction>(&FakeObjects::GetAttribut);
    m_compiler.SCOFreeAttribut = reinterpret_cast<CCompiler::BridgeFunction>(&FakeObjects::FreeAttribut);
    m_compiler.SCOSetAttribut = reinterpret_cast<CCompiler::BridgeFunction>(&FakeObjects::SetAttribut);
    FakeObjects::labelType = DT_STRING256;
    ASSERT_TRUE(CompileAndRun("{\"o\"}.Label = 42")) << Joined(m_sink.errors);
    EXPECT_STREQ(FakeObjects::label.c_str(), "42");
    FakeObjects::labelType = DT_INT;
    EXPECT_TRUE(m_compiler.Run()) << Joined(m_sink.errors);
    int value = 0;
    ASSERT_EQ(FakeObjects::label.size(), sizeof value);
    std::memcpy(&value, FakeObjects::label.data(), sizeof value);
    EXPECT_EQ(value, 42);

    const std::string text(200, 'x');
    FakeObjects::labelType = DT_STRING256;
    ASSERT_TRUE(CompileAndRun(("{\"o\"}.Label = \"" + text + "\"").c_str())) << Joined(m_sink.errors);
    EXPECT_EQ(FakeObjects::label.c_str(), text);
    FakeObjects::labelType = DT_INT;
    m_sink.errors.clear();
    EXPECT_FALSE(m_compiler.Run());
    EXPECT_TRUE(Logged(m_sink.errors,
                       "Error: Run: Function 'ASSIGN_int_String' in Rezita.DLL of Operator 'ASSIGN' not found\n"))
        << Joined(m_sink.errors);
    // Back to the text: bound again for it.
    FakeObjects::labelType = DT_STRING256;
    FakeObjects::label.clear();
    EXPECT_TRUE(m_compiler.Run()) << Joined(m_sink.errors);
    EXPECT_EQ(FakeObjects::label.c_str(), text);
}

TEST_F(ScriptLoops, AnOperatorBoundAnewWithinALoopGoesOnWithItsNewFunction)
{
    // The label is a text for the first two passes and an int from the third on: the assignment
    // binds anew there, and the passes after it call the new function.
    m_compiler.SCOGetAttribut = reinterpret_cast<CCompiler::BridgeFunction>(&FakeObjects::GetAttribut);
    m_compiler.SCOFreeAttribut = reinterpret_cast<CCompiler::BridgeFunction>(&FakeObjects::FreeAttribut);
    m_compiler.SCOSetAttribut = reinterpret_cast<CCompiler::BridgeFunction>(&FakeObjects::SetAttribut);
    for (const bool traced : {false, true})
    {
        FakeObjects::labelType = DT_STRING256;
        FakeObjects::labelReadsBeforeInt = 2;
        FakeObjects::calls.clear();
        FakeObjects::label.clear();
        if (traced)
        {
            ASSERT_TRUE(CScriptTrace::Open("FlatLoops.log"));
        }
        const bool ran = CompileAndRun("declare int i\nwhile i < 5 do begin\ni = i + 1\n{\"o\"}.Label = i * 10\nend");
        CScriptTrace::Close();
        EXPECT_TRUE(ran) << Joined(m_sink.errors);
        EXPECT_EQ(FakeObjects::labelType, DT_INT);
        int value = 0;
        ASSERT_EQ(FakeObjects::label.size(), sizeof value);
        std::memcpy(&value, FakeObjects::label.data(), sizeof value);
        EXPECT_EQ(value, 50) << (traced ? "traced" : "closed");
        EXPECT_EQ(FakeObjects::calls.size(), 10u) << Joined(FakeObjects::calls);
    }
    FakeObjects::labelReadsBeforeInt = -1;
    FakeObjects::labelType = DT_STRING256;
}

TEST_F(ScriptRun, UseCallsAFunctionOfAnotherScript)
{
    CCompiler other;
    other.SetDatatypeManager(&m_types);
    other.SetErrorSink(&m_sink);
    ASSERT_TRUE(other.SetFunctionLibrary(m_module));
    ASSERT_TRUE(other.Compile("function int next(int a) begin return a + 1 end", TestGrammar()));
    FakeObjects::other = &other;
    FakeObjects::calls.clear();
    m_compiler.SCOGetCompiler = reinterpret_cast<CCompiler::BridgeFunction>(&FakeObjects::GetCompiler);
    m_compiler.SCOFreeCompiler = reinterpret_cast<CCompiler::BridgeFunction>(&FakeObjects::FreeCompiler);

    ASSERT_TRUE(CompileAndRun("declare int r\nr = next(20) * 2\nuse {\"other\"} next"))
        << (m_sink.errors.empty() ? "" : m_sink.errors[0]);
    EXPECT_EQ(IntOf("r"), 42);
    EXPECT_EQ(other.GetParameterStack()->GetCount(), 0u);
    EXPECT_EQ(FakeObjects::calls, (std::vector<std::string>{"compiler other", "free"}));

    // A script calling itself: each call sees its own argument again after the inner call.
    FakeObjects::other = &m_compiler;
    ASSERT_TRUE(CompileAndRun("function int fact(int n) begin\n"
                              "if n < 2 then return 1\n"
                              "return fact(n - 1) * n\n"
                              "end\n"
                              "use {\"other\"} fact\n"
                              "declare int r\nr = fact(5)"))
        << Joined(m_sink.errors);
    EXPECT_EQ(IntOf("r"), 120);

    // A bare identifier names no object.
    EXPECT_FALSE(CompileAndRun("declare int r\nr = next(20)\nuse {other} next"));
    EXPECT_TRUE(Logged(m_sink.errors, "ERROR: Run: Verbano '' not found for calling function next"));
    FakeObjects::other = nullptr;
}

// An interface the fake object offers: its operation is reached by its slot in the table.
struct ICounter
{
    int total = 0;
    int Add(int n) { return total += n; }
};

struct FakeInterfaces
{
    static inline ICounter counter;
    static inline std::vector<std::string> calls;
    static void* Get(const void*, DATATYPEID, DWORD id)
    {
        calls.push_back("get " + std::to_string(id));
        return id == 901 ? &counter : nullptr;
    }
    static void Free(void* part) { calls.push_back(part == &counter ? "free" : "free other"); }
};

TEST_F(ScriptRun, InterfaceOperationsAreCalledAndReleased)
{
    void* const entries[] = {NativeMethodEntry<&ICounter::Add>()};
    RegisterNativeMethods(901, entries, 1);
    m_compiler.SCOGetInterface = reinterpret_cast<CCompiler::BridgeFunction>(&FakeInterfaces::Get);
    m_compiler.SCOFreeInterface = reinterpret_cast<CCompiler::BridgeFunction>(&FakeInterfaces::Free);
    FakeInterfaces::counter.total = 10;
    FakeInterfaces::calls.clear();
    const bool ran = CompileAndRun("declare int r\nr = {\"o\",ISCO_Counter}->Add(5)");
    UnregisterNativeMethods(901);
    ASSERT_TRUE(ran) << Joined(m_sink.errors);
    EXPECT_EQ(IntOf("r"), 15);
    EXPECT_EQ(FakeInterfaces::calls, (std::vector<std::string>{"get 901", "free"}));
}

TEST_F(ScriptRun, EnumeratorsStandForTheirValues)
{
    struct Case
    {
        const char* source;
        int r;
    };
    const Case cases[] = {
        {"declare eBLENDMODE b\ndeclare int r\nb = BLEND_MUL\nr = int(b)", 6},
        {"declare int r\nr = int(BLEND_ADD) + int(BLEND_NONE)", 5},
        {"declare int r\nif BLEND_ADD == BLEND_MUL then r = 1 else r = 2", 2},
        {"declare int r\nr = 1\nif BLEND_ADD <> BLEND_MUL then r = int(BLEND_MUL) * 7", 42},
        // A declared variable of the same name comes first.
        {"declare int BLEND_ADD\ndeclare int r\nBLEND_ADD = 2\nr = BLEND_ADD * 3", 6},
        // Assigning from an enumerator copies its value and leaves it as it is.
        {"declare eBLENDMODE b\ndeclare int r\nb = BLEND_ADD\nb = BLEND_NONE\nr = int(b) + int(BLEND_ADD)", 5},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(CompileAndRun(c.source)) << c.source << "\n" << Joined(m_sink.errors);
        EXPECT_TRUE(m_sink.errors.empty()) << c.source << "\n" << Joined(m_sink.errors);
        EXPECT_EQ(IntOf("r"), c.r) << c.source;
    }

    // The stored form keeps the name; loading and linking make the enumerator again.
    ASSERT_TRUE(CompileAndRun("declare int r\nr = int(BLEND_MUL) - int(BLEND_ADD)"));
    CByteStorage storage;
    storage.OpenWrite();
    ASSERT_TRUE(m_compiler.Serialize(&storage));
    const std::vector<BYTE> bytes = storage.GetBytes();
    CByteStorage reader;
    reader.OpenRead(bytes.data(), static_cast<DWORD>(bytes.size()));
    ASSERT_TRUE(m_compiler.Serialize(&reader));
    ASSERT_TRUE(m_compiler.Run()) << Joined(m_sink.errors);
    EXPECT_EQ(IntOf("r"), 1);
}

// The real datatype manager, except that it can refuse to give enumerators' values.
class RefusingTypes final : public IDatatypeManager
{
public:
    explicit RefusingTypes(IDatatypeManager& types) : m_types(types) {}
    bool refuseEnumerators = true;

    bool GetTypeInfo(DATATYPEID t, DWORD* c, DWORD* s, const char** n, void* r) override
    {
        return m_types.GetTypeInfo(t, c, s, n, r);
    }
    DTMEMBER GetFirstMember(DATATYPEID r) override { return m_types.GetFirstMember(r); }
    DTMEMBER GetNextMember(DTMEMBER* m) override { return m_types.GetNextMember(m); }
    bool GetMemberInfo(DTMEMBER m, DATATYPEID* t, DWORD* c, const char** n) override
    {
        return m_types.GetMemberInfo(m, t, c, n);
    }
    DATATYPEID GetTypeId(const char* n) override { return m_types.GetTypeId(n); }
    int GetInterfaceId(int t) override { return m_types.GetInterfaceId(t); }
    int FindInterface(const char* n) override { return m_types.FindInterface(n); }
    DTDECLARATION FindInterfaceDeclaration(int i, const char* n) override
    {
        return m_types.FindInterfaceDeclaration(i, n);
    }
    void Reserved8() override {}
    void Reserved9() override {}
    bool GetEnumeratorValue(DTENUMERATOR* e, void* r, int* v) override
    {
        return !refuseEnumerators && m_types.GetEnumeratorValue(e, r, v);
    }
    void Reserved11() override {}
    void Reserved12() override {}
    DTENUMERATOR FindEnumerator(const char* n, DATATYPEID* t) override { return m_types.FindEnumerator(n, t); }
    void Reserved14() override {}
    void Reserved15() override {}
    bool GetInterfaceInfo(int i, int* t, void* a, void* b) override { return m_types.GetInterfaceInfo(i, t, a, b); }
    void Reserved17() override {}
    void Reserved18() override {}
    bool GetDeclarationInfo(DTDECLARATION d, void* a, DATATYPEID* r, DWORD* f, void* b, int* m) override
    {
        return m_types.GetDeclarationInfo(d, a, r, f, b, m);
    }
    DTPARAMETER GetFirstParameter(DTDECLARATION d) override { return m_types.GetFirstParameter(d); }
    DTPARAMETER GetLastParameter(DTDECLARATION d) override { return m_types.GetLastParameter(d); }
    DTPARAMETER GetNextParameter(DTPARAMETER* p) override { return m_types.GetNextParameter(p); }
    DTPARAMETER GetPrevParameter(DTPARAMETER* p) override { return m_types.GetPrevParameter(p); }
    bool GetParameterInfo(DTPARAMETER p, void* r, DATATYPEID* t, DWORD* b, DWORD* c) override
    {
        return m_types.GetParameterInfo(p, r, t, b, c);
    }
    DTDECLARATION FindFunction(const char* n) override { return m_types.FindFunction(n); }

private:
    IDatatypeManager& m_types;
};

TEST_F(ScriptRun, LinkErrorsStopTheRunAndLinkingIsTriedAgain)
{
    struct Case
    {
        const char* source;
        const char* message; // what the node that failed to link says
    };
    const Case cases[] = {
        {"declare int r\nr = int(BLEND_ADD)", "Error: Link: Can not link Function-Call 'int'\n"},
        // A function's body fails its declaration's link without a word of its own.
        {"function int mode() begin return int(BLEND_ADD) end\ndeclare int r\nr = 5",
         "Error: Link: Can not link Function-Call 'int'\n"},
    };
    const char* const summary = "Error: Run: Can not start script, because there where Linker-Errors\n";
    for (const Case& c : cases)
    {
        RefusingTypes refusing(m_types);
        m_compiler.SetDatatypeManager(&refusing);
        EXPECT_FALSE(CompileAndRun(c.source)) << c.source;
        EXPECT_TRUE(Logged(m_sink.errors, c.message)) << c.source << "\n" << Joined(m_sink.errors);
        EXPECT_TRUE(Logged(m_sink.errors, summary)) << c.source << "\n" << Joined(m_sink.errors);
        EXPECT_FALSE(m_compiler.IsLinked());
        // Every run links again, and says so again.
        m_sink.errors.clear();
        EXPECT_FALSE(m_compiler.Run());
        EXPECT_TRUE(Logged(m_sink.errors, summary)) << c.source;
        // Once the values can be had, the same program links and runs.
        refusing.refuseEnumerators = false;
        m_sink.errors.clear();
        EXPECT_TRUE(m_compiler.Run()) << c.source << "\n" << Joined(m_sink.errors);
        EXPECT_TRUE(m_compiler.IsLinked());
        EXPECT_EQ(IntOf("r"), 5) << c.source;
        m_compiler.Clear();
        m_compiler.SetDatatypeManager(&m_types);
    }
}

// An object of the world with nothing but the base class's attributes.
class PlainObject : public RtsObject
{
public:
    PlainObject() : RtsObject(CGUID::Create(), CGUID::Create(), nullptr) {}
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return WalkAttributes(nullptr, 0, "PlainObject", this, index, out, className, withBases,
                              &RtsObject::ClassAttributes);
    }
};

TEST_F(ScriptRun, AnObjectInBracesIsItsReference)
{
    PlainObject door;
    m_rts.Add(&door, "door");
    const GUID id = door.GetHandle().Get();

    // Through the library's own bridge: the reference is the object's GUID.
    ASSERT_TRUE(CompileAndRun("declare SCO s\ndeclare SCO t\ndeclare int r\ns = {\"door\"}\nt = {\"nobody\"}\n"
                              "if s == {\"door\"} then r = 1\nif t == {\"door\"} then r = 2"))
        << Joined(m_sink.errors);
    EXPECT_FALSE(Logged(m_sink.warnings, "Warning: Run: SCO '' not found, Return-Value is NULL"));
    EXPECT_EQ(IntOf("r"), 1);
    CDataHolder* s = Variable("s");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->GetByteSize(), sizeof(GUID));
    EXPECT_EQ(std::memcmp(s->GetData(), &id, sizeof id), 0);
    // An object the world does not know is the null reference.
    CDataHolder* t = Variable("t");
    ASSERT_NE(t, nullptr);
    const GUID none{};
    EXPECT_EQ(std::memcmp(t->GetData(), &none, sizeof none), 0);

    // A bridge that finds nothing: a warning, and the null reference.
    m_compiler.SCOGetSCO =
        reinterpret_cast<CCompiler::BridgeFunction>(+[](const void*, DATATYPEID, void*) { return false; });
    ASSERT_TRUE(CompileAndRun("declare SCO s\ns = {\"door\"}"));
    EXPECT_TRUE(Logged(m_sink.warnings, "Warning: Run: SCO '' not found, Return-Value is NULL"))
        << Joined(m_sink.warnings);
    EXPECT_EQ(std::memcmp(Variable("s")->GetData(), &none, sizeof none), 0);
    m_rts.Remove(door.GetHandle());
}

TEST(ArgumentStack, PushesArePaddedAndBounded)
{
    CCompiler compiler;
    auto* const start = static_cast<unsigned char*>(compiler.GetTop());
    const unsigned char bytes[3] = {1, 2, 3};
    EXPECT_EQ(compiler.Push(bytes, 3), 3u);
    EXPECT_EQ(static_cast<unsigned char*>(compiler.GetTop()), start - 4);
    unsigned char back[3] = {};
    compiler.Pop(back, 3);
    EXPECT_EQ(static_cast<unsigned char*>(compiler.GetTop()), start);
    EXPECT_EQ(std::memcmp(back, bytes, 3), 0);
    // The block holds 8192 bytes; a push beyond them is refused and moves nothing.
    EXPECT_EQ(compiler.Push(nullptr, CCompiler::ArgumentStackSize - 4), CCompiler::ArgumentStackSize - 4);
    EXPECT_EQ(compiler.Push(nullptr, 8), 0u);
    EXPECT_EQ(compiler.Push(nullptr, 4), 4u);
    compiler.Pop(nullptr, CCompiler::ArgumentStackSize);
    EXPECT_EQ(static_cast<unsigned char*>(compiler.GetTop()), start);
    // Popping more than was pushed stops at the block's end.
    compiler.Pop(nullptr, 16);
    EXPECT_EQ(static_cast<unsigned char*>(compiler.GetTop()), start);
}

TEST(FunctionLibrary, ANullModuleIsReportedAndBindingHappensOnce)
{
    CCompiler compiler;
    RecordingSink sink;
    compiler.SetErrorSink(&sink);
    EXPECT_FALSE(compiler.SetFunctionLibrary(nullptr));
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0], "Error: Init: HMODULE of Rezita.DLL not valid\n");
    EXPECT_EQ(compiler.GetProc("PLUS_int_int"), nullptr);

    // A module without the bridge exports stops at the first one missing.
    CCompiler other;
    other.SetErrorSink(&sink);
    sink.errors.clear();
    HMODULE platform = plat::Module::FromAddress(reinterpret_cast<const void*>(&plat::Module::Load));
    ASSERT_NE(platform, nullptr);
    EXPECT_FALSE(other.SetFunctionLibrary(platform));
    EXPECT_EQ(sink.errors, (std::vector<std::string>{"Error: Init: SCOSetAttribut() not found in Rezita.DLL\n"}));
    EXPECT_EQ(other.SCOGetSCO, nullptr);
    // The module is kept all the same; binding again changes nothing.
    EXPECT_FALSE(other.SetFunctionLibrary(platform));
    EXPECT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(other.GetProc("PLUS_int_int"), nullptr);
}
} // namespace

// An object whose bounding box cannot be asked for: the question throws.
class ThrowingObject : public PlainObject
{
public:
    bool QueryInterface(DWORD interfaceId, void** out) override
    {
        if (interfaceId == 5)
            throw 7;
        return PlainObject::QueryInterface(interfaceId, out);
    }
};

TEST_F(ScriptRun, AnExceptionInALibraryFunctionFailsTheCall)
{
    ThrowingObject box;
    m_rts.Add(&box, "box");
    EXPECT_FALSE(CompileAndRun("declare float f\nf = GetRadius({\"box\"})"));
    EXPECT_TRUE(Logged(m_sink.errors, "Exception while running function 'GetRadius'")) << Joined(m_sink.errors);
    // The mark is taken with the failure: the next call of another object goes through.
    PlainObject plain;
    m_rts.Add(&plain, "plain");
    m_sink.errors.clear();
    EXPECT_TRUE(CompileAndRun("declare float f\nf = GetRadius({\"plain\"})")) << Joined(m_sink.errors);
    m_rts.Remove(plain.GetHandle());
    m_rts.Remove(box.GetHandle());
}

TEST_F(ScriptRun, AFullArgumentStackIsToldAsThat)
{
    struct Case
    {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        // The text operands go by reference, the int argument by value: neither fits.
        {"declare String256 a,b,t\nt = a + b", "Error: Run: Argument stack full at Operator 'PLUS'\n"},
        {"declare String256 t\nt = String256(5)", "Error: Run: Argument stack full at Functioncall 'String256'\n"},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(m_compiler.Push(nullptr, CCompiler::ArgumentStackSize), CCompiler::ArgumentStackSize);
        EXPECT_FALSE(CompileAndRun(c.source)) << c.source;
        EXPECT_TRUE(Logged(m_sink.errors, c.message)) << c.source << "\n" << Joined(m_sink.errors);
        m_compiler.Pop(nullptr, CCompiler::ArgumentStackSize);
        m_sink.errors.clear();
        EXPECT_TRUE(m_compiler.Run()) << c.source << "\n" << Joined(m_sink.errors);
    }
}

namespace
{
int ThrowsAnInt(int)
{
    throw 5;
}
} // namespace

TEST(NativeBinding, EveryExceptionOfACallIsCaught)
{
    CTypeTable table;
    CDatatypeManager types{table};
    CDatatypeCompiler declarations(table);
    ASSERT_TRUE(declarations.CompileText("function int Boom(int a)\n"));
    CNativeBinding binding;
    binding.BindFunction(reinterpret_cast<void*>(&ThrowsAnInt));
    ASSERT_TRUE(binding.Define(types, types.FindFunction("Boom"), false));
    CCompiler compiler;
    compiler.SetDatatypeManager(&types);
    CDataHolder result(&compiler, &types);
    ASSERT_TRUE(binding.PrepareBoundResult(&result, nullptr));
    const std::uint64_t word = 3;
    EXPECT_FALSE(binding.CallWords(nullptr, binding.GetFunction(), &word, 1, &result));
    const int argument = 3;
    void* const top = compiler.GetTop();
    const DWORD pushed = compiler.Push(&argument, sizeof argument);
    EXPECT_FALSE(binding.Call(&compiler, nullptr, binding.GetFunction(), pushed, &result));
    EXPECT_EQ(compiler.GetTop(), top) << "the pushed bytes are popped";
}
