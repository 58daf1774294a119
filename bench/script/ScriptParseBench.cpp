// Compiling scripts with the shipped grammar (embedded here as the plug-in embeds it).
#include <CCompiler.h>
#include <CPatternStruct.h>
#include <CResourceStorage.h>
#include <plat/Resource.h>

#include <benchmark/benchmark.h>

#include <string>

namespace
{
// The grammar is built in the initializer of a static, so loading happens once, on the first call,
// and later calls return the same object. It is never deleted, so the reference stays valid until
// the process ends.
CPatternStruct& Grammar()
{
    static CPatternStruct* s_grammar = []
    {
        auto* grammar = new CPatternStruct;
        CResourceStorage storage;
        // When the resource does not open, the load is skipped and the grammar is returned as
        // constructed.
        if (SUCCEEDED(storage.Open(plat::MakeIntResource(101), 1)))
            grammar->Load(&storage);
        return grammar;
    }();
    return *s_grammar;
}

// 2,000 lines of the statements a game script is made of.
std::string LongScript()
{
    std::string text = "declare int n,m[4]\n";
    for (int i = 0; i < 1998; ++i)
    {
        // Case 2 opens a begin that case 4 closes two lines later. The last i is 1997, which gives
        // 5, so no block is left open.
        switch (i % 8)
        {
        case 0:
            text += "rem step " + std::to_string(i) + "\n";
            break;
        case 1:
            text += "n = n + " + std::to_string(i) + " * (m[1] - 2)\n";
            break;
        case 2:
            text += "if n>=" + std::to_string(i) + " then begin\n";
            break;
        case 3:
            text += "x = f(n,\"text\",{\"Obj\"}.Pos[2].x)\n";
            break;
        case 4:
            text += "end else x = -1.5\n";
            break;
        case 5:
            text += "while n>0 do n-=1\n";
            break;
        case 6:
            text += "{\"Obj\",ISCO_Thing}->Do(n,2)\n";
            break;
        case 7:
            text += "y = (a+b)*c/2\n";
            break;
        }
    }
    text += "return n";
    return text;
}

void Compile(benchmark::State& state, const std::string& text)
{
    // Fetched before the loop so that loading the grammar is not timed.
    CPatternStruct& grammar = Grammar();
    for (auto _ : state)
    {
        // A new compiler for each iteration, so its construction and destruction are part of the
        // measured time.
        CCompiler compiler;
        const bool compiled = compiler.Compile(text.c_str(), &grammar);
        if (!compiled)
            state.SkipWithError("does not compile");
        benchmark::DoNotOptimize(compiled);
    }
}

void BM_CompileLongScript(benchmark::State& state)
{
    std::string text = LongScript();
    // Starts at 1 because the last line has no newline: 1,999 newlines make 2,000 lines.
    size_t lines = 1;
    for (char c : text)
        lines += c == '\n';
    state.counters["lines"] = static_cast<double>(lines);
    Compile(state, text);
}
BENCHMARK(BM_CompileLongScript)->Unit(benchmark::kMillisecond);

void BM_CompileNestedParentheses(benchmark::State& state)
{
    const int depth = static_cast<int>(state.range(0));
    // A depth of 2 would give "x = ((a+1))".
    const std::string text = "x = " + std::string(depth, '(') + "a+1" + std::string(depth, ')');
    Compile(state, text);
}
BENCHMARK(BM_CompileNestedParentheses)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
