// One million native calls of PLUS_int_int and of int_String256, the way the interpreter makes
// them (an argument block, a signature made once, a call by the export's address), next to a
// direct C++ call of the same exports and the same loops run by Lua 5.4.
#include <NativeCall.h>

#include <plat/Module.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef REZITA_BENCH_LUA
#include <lua.hpp>
#endif

namespace
{
// Calls in one benchmark iteration, enough to make the cost of the benchmark's own loop vanish.
// The Lua chunks get the same number as their argument.
constexpr int Calls = 1000000;

// Declared only to spell the type of InitRezita; null pointers are passed, so no definition is
// needed.
class IRTS;
class ISCOFeedback;

// Loads the library once for all benchmarks and keeps the addresses of the two exports. A failed
// load ends the process, as nothing could be measured without it.
struct Library
{
    HMODULE module = nullptr;
    void* plus = nullptr;
    void* parse = nullptr;

    Library()
    {
        module = plat::Module::Load(REZITA_MODULE);
        if (!module)
        {
            std::fprintf(stderr, "cannot load %s: %s\n", REZITA_MODULE, plat::Module::LastErrorText());
            std::exit(1);
        }
        using InitFn = void (*)(IRTS*, DWORD, ISCOFeedback*);
        reinterpret_cast<InitFn>(plat::Module::Symbol(module, "InitRezita"))(nullptr, 0, nullptr);
        plus = plat::Module::Symbol(module, "PLUS_int_int");
        parse = plat::Module::Symbol(module, "int_String256");
    }
};

// The native loops call this on every pass, so the check of the static is part of their figure;
// the direct loops fetch the address once beforehand.
Library& Rezita()
{
    static Library library;
    return library;
}

// The rate is Calls times the iterations over the time, then inverted. With 40 iterations in one
// second that is 40 million calls a second, or 25 ns each.
void PerCall(benchmark::State& state)
{
    // Seconds per call, printed with its SI prefix ("25n" is 25 ns).
    state.counters["per_call"] =
        benchmark::Counter(Calls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void OperatorNative(benchmark::State& state)
{
    // Must agree with both the export and the block: two 4-byte integers fill its 8 bytes.
    const CNativeSignature signature({{NativeArgKind::Int32, 4}, {NativeArgKind::Int32, 4}}, NativeResult::Int32);
    // The first slot is the running sum and the second the constant 1. Each result goes back into
    // the first slot, so every call depends on the one before.
    std::int32_t block[2] = {0, 1};
    for (auto _ : state)
    {
        for (int i = 0; i < Calls; ++i)
            block[0] = static_cast<std::int32_t>(CallPlainInt(signature, Rezita().plus, sizeof(block), block));
        benchmark::DoNotOptimize(block[0]);
    }
    PerCall(state);
}

void OperatorDirect(benchmark::State& state)
{
    auto* plus = reinterpret_cast<std::int32_t (*)(std::int32_t, std::int32_t)>(Rezita().plus);
    std::int32_t sum = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < Calls; ++i)
        {
            sum = plus(sum, 1);
            // Keeps the compiler from carrying memory contents over from one call to the next.
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(sum);
    }
    PerCall(state);
}

void FunctionNative(benchmark::State& state)
{
    const CNativeSignature signature({{NativeArgKind::Pointer, sizeof(void*)}}, NativeResult::Int32);
    char text[256] = "12345";
    // The block holds the text's address, not its characters, so its size is that of one pointer.
    char* block[1] = {text};
    // Unsigned because it overflows within one iteration: a million times 12345 is 12,345,000,000,
    // more than 32 bits hold, and unsigned wrapping is well defined.
    DWORD sum = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < Calls; ++i)
            sum += CallPlainInt(signature, Rezita().parse, sizeof(block), block);
        benchmark::DoNotOptimize(sum);
    }
    PerCall(state);
}

void FunctionDirect(benchmark::State& state)
{
    auto* parse = reinterpret_cast<std::int32_t (*)(const char*)>(Rezita().parse);
    char text[256] = "12345";
    DWORD sum = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < Calls; ++i)
        {
            sum += static_cast<DWORD>(parse(text));
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(sum);
    }
    PerCall(state);
}

BENCHMARK(OperatorNative)->Unit(benchmark::kMillisecond);
BENCHMARK(OperatorDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(FunctionNative)->Unit(benchmark::kMillisecond);
BENCHMARK(FunctionDirect)->Unit(benchmark::kMillisecond);

#ifdef REZITA_BENCH_LUA
// The same loops as a Lua script: a function call per addition, and a library call that reads a
// number from a text.
void RunLua(benchmark::State& state, const char* chunk)
{
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    if (luaL_loadstring(lua, chunk) != LUA_OK)
    {
        // The message belongs to the Lua state, so it is handed over before the state is closed.
        state.SkipWithError(lua_tostring(lua, -1));
        lua_close(lua);
        return;
    }
    // Takes the compiled chunk off the stack and keeps it in the registry, so that compiling stays
    // outside the timed loop.
    const int function = luaL_ref(lua, LUA_REGISTRYINDEX);
    for (auto _ : state)
    {
        // lua_pcall consumes the function and its argument, so both are pushed anew for each run.
        lua_rawgeti(lua, LUA_REGISTRYINDEX, function);
        lua_pushinteger(lua, Calls);
        if (lua_pcall(lua, 1, 1, 0) != LUA_OK)
        {
            state.SkipWithError(lua_tostring(lua, -1));
            break;
        }
        benchmark::DoNotOptimize(lua_tointeger(lua, -1));
        // Without this pop, the stack would grow by one result per iteration.
        lua_pop(lua, 1);
    }
    lua_close(lua);
    PerCall(state);
}

void OperatorLua(benchmark::State& state)
{
    // The two literals join into one chunk, so the space ending the first is needed to separate
    // "end" from "local".
    RunLua(state, "local n = ... local function plus(a, b) return a + b end "
                  "local x = 0 for i = 1, n do x = plus(x, 1) end return x");
}

void FunctionLua(benchmark::State& state)
{
    // The local copy of tonumber spares a global lookup per pass. Lua's 64-bit integers hold the
    // full sum, which does not wrap here.
    RunLua(state, "local n = ... local tonumber = tonumber local text = '12345' "
                  "local x = 0 for i = 1, n do x = x + tonumber(text) end return x");
}

BENCHMARK(OperatorLua)->Unit(benchmark::kMillisecond);
BENCHMARK(FunctionLua)->Unit(benchmark::kMillisecond);
#endif
} // namespace

BENCHMARK_MAIN();
