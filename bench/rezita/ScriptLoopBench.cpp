// A script loop of one million passes run through the compiled tree, as a game script runs:
// each pass compares, adds, assigns and calls a library function, all of them bound by name in
// the function library. Reported per native call (six a pass) and per pass, next to the same
// loop in Lua 5.4 when it is installed.
#include "CDatatypeCompiler.h"
#include "CDatatypeManager.h"
#include "CTypeTable.h"
#include "RezitaTable.h"

#include <CCompiler.h>
#include <CDataHolder.h>
#include <CNode.h>
#include <CNodeVariables.h>
#include <CPatternStruct.h>
#include <CResourceStorage.h>
#include <plat/Module.h>
#include <plat/Resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef REZITA_BENCH_LUA
#include <lua.hpp>
#endif

class IRTS;
class ISCOFeedback;

namespace
{
constexpr int Passes = 1000000;
// i < n, x = ..., x + ..., Max(i,3), i = ..., i + 1
constexpr int CallsPerPass = 6;

const char* const kScript = "declare int i\n"
                            "declare int x\n"
                            "while i < 1000000 do begin\n"
                            "x = x + Max(i,3)\n"
                            "i = i + 1\n"
                            "end";

struct ScriptWorld
{
    CPatternStruct grammar;
    CTypeTable table;
    CDatatypeManager types{table};
    HMODULE library = nullptr;
    CCompiler compiler;
    bool ready = false;

    ScriptWorld()
    {
        CResourceStorage storage;
        if (FAILED(storage.Open(plat::MakeIntResource(101), 1)) || !grammar.Load(&storage))
            return;
        CDatatypeCompiler declarations(table);
        if (!declarations.CompileText(RezitaBaseScript()))
            return;
        library = plat::Module::Load(REZITA_MODULE);
        if (!library)
        {
            std::fprintf(stderr, "cannot load %s: %s\n", REZITA_MODULE, plat::Module::LastErrorText());
            return;
        }
        using InitFn = void (*)(IRTS*, DWORD, ISCOFeedback*);
        reinterpret_cast<InitFn>(plat::Module::Symbol(library, "InitRezita"))(nullptr, 0, nullptr);
        compiler.SetDatatypeManager(&types);
        ready = compiler.SetFunctionLibrary(library) && compiler.Compile(kScript, &grammar);
    }

    int Variable(const char* name) const
    {
        CNode* instance = compiler.GetRoot() ? compiler.GetRoot()->FindNode(22, name) : nullptr;
        CDataHolder* cell = instance ? static_cast<CNodeVarInst*>(instance)->GetValue() : nullptr;
        int value = -1;
        if (cell && cell->GetData() && cell->GetByteSize() >= sizeof value)
            std::memcpy(&value, cell->GetData(), sizeof value);
        return value;
    }
};

void PerCall(benchmark::State& state)
{
    // Seconds per native call and per pass, printed with their SI prefix ("25n" is 25 ns).
    state.counters["per_call"] =
        benchmark::Counter(static_cast<double>(Passes) * CallsPerPass,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["per_pass"] =
        benchmark::Counter(Passes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void ScriptLoop(benchmark::State& state)
{
    static ScriptWorld world;
    if (!world.ready)
    {
        state.SkipWithError("the script does not compile or the library does not load");
        return;
    }
    for (auto _ : state)
    {
        if (!world.compiler.Run())
        {
            state.SkipWithError("the script fails");
            return;
        }
    }
    // The sum of Max(i,3) wraps in 32 bits, as the script's int does.
    const long long sum = static_cast<long long>(Passes) * (Passes - 1) / 2 - (0 + 1 + 2) + 3 * 3;
    const int expected = static_cast<int>(static_cast<std::uint32_t>(sum));
    if (world.Variable("i") != Passes || world.Variable("x") != expected)
        state.SkipWithError("the script computes something else");
    PerCall(state);
}
BENCHMARK(ScriptLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// One run of the loop, for counting its instructions under callgrind
// (--toggle-collect='CCompiler::Run()' and --benchmark_filter=ScriptLoopOnce).
BENCHMARK(ScriptLoop)->Name("ScriptLoopOnce")->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef REZITA_BENCH_LUA
void LuaLoop(benchmark::State& state)
{
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    const char* chunk = "local n = ... local max = math.max local i, x = 0, 0 "
                        "while i < n do x = x + max(i, 3) i = i + 1 end return x";
    if (luaL_loadstring(lua, chunk) != LUA_OK)
    {
        state.SkipWithError(lua_tostring(lua, -1));
        lua_close(lua);
        return;
    }
    const int function = luaL_ref(lua, LUA_REGISTRYINDEX);
    for (auto _ : state)
    {
        lua_rawgeti(lua, LUA_REGISTRYINDEX, function);
        lua_pushinteger(lua, Passes);
        if (lua_pcall(lua, 1, 1, 0) != LUA_OK)
        {
            state.SkipWithError(lua_tostring(lua, -1));
            break;
        }
        benchmark::DoNotOptimize(lua_tointeger(lua, -1));
        lua_pop(lua, 1);
    }
    lua_close(lua);
    PerCall(state);
}
BENCHMARK(LuaLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// One run of the Lua loop, for counting its instructions (--toggle-collect='lua_pcallk').
BENCHMARK(LuaLoop)->Name("LuaLoopOnce")->Unit(benchmark::kMillisecond)->Iterations(1);

// Both loops in turn, one of each an iteration, so that both meet the same load of a busy
// machine: the minimum and the median per pass of each and their ratio.
void ScriptAgainstLua(benchmark::State& state)
{
    static ScriptWorld world;
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    const char* chunk = "local n = ... local max = math.max local i, x = 0, 0 "
                        "while i < n do x = x + max(i, 3) i = i + 1 end return x";
    if (!world.ready || luaL_loadstring(lua, chunk) != LUA_OK)
    {
        state.SkipWithError("the script or the Lua chunk is not ready");
        lua_close(lua);
        return;
    }
    const int function = luaL_ref(lua, LUA_REGISTRYINDEX);
    std::vector<double> ours, theirs;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        const bool ran = world.compiler.Run();
        const auto t1 = Clock::now();
        lua_rawgeti(lua, LUA_REGISTRYINDEX, function);
        lua_pushinteger(lua, Passes);
        const bool luaRan = lua_pcall(lua, 1, 1, 0) == LUA_OK;
        const auto t2 = Clock::now();
        if (!ran || !luaRan)
        {
            state.SkipWithError("a loop fails");
            break;
        }
        lua_pop(lua, 1);
        ours.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / Passes);
        theirs.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count() / Passes);
    }
    lua_close(lua);
    if (ours.empty())
        return;
    const auto median = [](std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double oursMin = *std::min_element(ours.begin(), ours.end());
    const double theirsMin = *std::min_element(theirs.begin(), theirs.end());
    state.counters["ours_min_ns_per_pass"] = oursMin;
    state.counters["lua_min_ns_per_pass"] = theirsMin;
    state.counters["ours_median_ns_per_pass"] = median(ours);
    state.counters["lua_median_ns_per_pass"] = median(theirs);
    state.counters["times_lua_min"] = oursMin / theirsMin;
    state.counters["times_lua_median"] = median(ours) / median(theirs);
}
BENCHMARK(ScriptAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(12);
#endif
} // namespace

BENCHMARK_MAIN();
