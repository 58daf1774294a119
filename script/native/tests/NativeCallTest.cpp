/*
 * Checks native calls from end to end: arguments are packed into an ArgBlock, a signature
 * describes them, and a call function passes them to a real C++ function or virtual method. The
 * callees record what they received or compute results that depend on it, so a lost or damaged
 * argument shows up in the checks. The interface tests register method entries under
 * CounterInterface, look them up by slot and unregister them at the end. Further tests cover
 * refused calls and the mapping from script types to argument kinds.
 */
#include "ArgBlock.h"

#include "CDatatypeCompiler.h"
#include "CDatatypeManager.h"

#include <NativeCall.h>
#include <NativeDeclaration.h>
#include <NativeMethods.h>
#include <NativeTraits.h>
#include <ScriptTypes.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Spreads the seed over the fields, keeping only the low bits where a field is narrow. Seed
// 0x01020304 gives Data2 0x4060 and a Data4 that starts 0x04, 0x15.
GUID MakeGuid(DWORD seed)
{
    GUID g{};
    g.Data1 = seed;
    g.Data2 = static_cast<WORD>(seed >> 3);
    g.Data3 = 0xBEEF;
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<BYTE>(seed + i * 17);
    return g;
}

tagSCO MakeSco(DWORD seed)
{
    tagSCO sco;
    static_cast<GUID&>(sco) = MakeGuid(seed);
    return sco;
}

// Fills all but the last character with a 23-character cycle, then terminates the text. Since 23
// shares no factor with 4 or 8, text that arrives shifted by a few words does not match the
// original.
template <DWORD N> ScriptText<N> MakeText(char first)
{
    ScriptText<N> text;
    for (DWORD i = 0; i + 1 < N; ++i)
        text.text[i] = static_cast<char>(first + i % 23);
    text.text[N - 1] = '\0';
    return text;
}

// What the callee saw.
struct Seen
{
    std::int32_t i = 0;
    unsigned char b = 0;
    signed char c = 0;
    float f = 0;
    tagSCO sco{};
    GUID handle{};
    ScriptString256 s{};
    ScriptFilename fn{};
    std::string text;
    ScriptVector v{};
} g_seen;

// Besides filling g_seen, it gives the caller two things to check: the return value and the
// negated number behind ref.
std::int32_t EveryKind(std::int32_t i, unsigned char b, signed char c, float f, tagSCO sco, Handle h, ScriptString256 s,
                       ScriptFilename fn, const char* text, std::int32_t* ref, ScriptVector v)
{
    g_seen.i = i;
    g_seen.b = b;
    g_seen.c = c;
    g_seen.f = f;
    g_seen.sco = sco;
    g_seen.handle = h.Get();
    g_seen.s = s;
    g_seen.fn = fn;
    // Copies the characters, so the test compares the text and not the pointer.
    g_seen.text = text;
    g_seen.v = v;
    *ref = -*ref;
    return i + 1;
}

// The result pointer is spelled out as the first parameter, which is how a 16-byte result such as
// an SCO is handed back.
tagSCO* FillSco(tagSCO* result, DWORD seed)
{
    *result = MakeSco(seed);
    return result;
}

// The tests pass 3, 0.5 and -2, giving 1.5 - 2 = -0.5, which a float holds exactly. If the char
// lost its sign and arrived as 254, the result would be 255.5.
float Mix(std::int32_t a, float b, signed char c)
{
    return static_cast<float>(a) * b + static_cast<float>(c);
}

// More arguments than registers: the later ones go on the machine stack.
float Many(std::int32_t a1, float f1, std::int32_t a2, float f2, std::int32_t a3, float f3, std::int32_t a4, float f4,
           std::int32_t a5, float f5, std::int32_t a6, float f6, std::int32_t a7, float f7, std::int32_t a8, float f8,
           std::int32_t a9, float f9, float f10)
{
    // Weights differ within each kind, so swapping two unequal arguments of one kind changes the
    // sum. With the test's values the integers give 285 and the floats 171.25, together 456.25.
    return static_cast<float>(a1 + 2 * a2 + 3 * a3 + 4 * a4 + 5 * a5 + 6 * a6 + 7 * a7 + 8 * a8 + 9 * a9) + f1 +
           2 * f2 + 3 * f3 + 4 * f4 + 5 * f5 + 6 * f6 + 7 * f7 + 8 * f8 + 9 * f9 + 10 * f10;
}

// Exactly as many integer and float arguments as there are registers for them, interleaved.
std::int32_t Full(std::int32_t a1, float f1, signed char a2, float f2, unsigned char a3, float f3, std::int32_t* a4,
                  float f4, float f5, std::int32_t a5, float f6, float f7, std::int32_t a6, float f8)
{
    // Multiplying by 100 keeps quarter fractions visible in the integer result. The test's floats
    // sum to 51, which adds 5100 to the integers' 672 and returns 5772.
    const float floats = f1 + 2 * f2 + 3 * f3 + 4 * f4 + 5 * f5 + 6 * f6 + 7 * f7 + 8 * f8;
    return a1 + 2 * a2 + 3 * a3 + 4 * *a4 + 5 * a5 + 6 * a6 + static_cast<std::int32_t>(floats * 100);
}

// Takes the argument kinds and the result from the function type F, so they cannot drift from the
// C++ declaration.
template <class F> CNativeSignature SignatureOf(bool method = false)
{
    return CNativeSignature(NativeSignatureOf<F>::Arguments(), NativeSignatureOf<F>::Result(), method);
}

// The function's type is lost here, so the signature passed beside the address must describe the
// same function.
void* Address(auto* function)
{
    return reinterpret_cast<void*>(function);
}
} // namespace

TEST(NativeCall, EveryArgumentKindArrivesIntact)
{
    const tagSCO sco = MakeSco(0x01020304);
    const Handle handle(MakeGuid(0xA0B0C0D0));
    const ScriptString256 s = MakeText<256>('a');
    const ScriptFilename fn = MakeText<256>('K');
    const char* text = "a text pointer";
    std::int32_t ref = 41;
    const ScriptVector v{1.5f, -2.25f, 1e30f};

    ArgBlock block;
    // Values go in the order of EveryKind's parameters, and each one-byte value takes four bytes
    // of the block.
    block.Add(std::int32_t{-123456789}).Add(static_cast<unsigned char>(7)).Add(static_cast<signed char>(-56));
    block.Add(3.75f).Add(sco).AddBytes(&handle, sizeof(Handle)).Add(s).Add(fn).Add(text);
    // A reference crosses as a pointer, so the block holds the address of ref and not its value.
    std::int32_t* refPointer = &ref;
    block.Add(refPointer).Add(v);

    const CNativeSignature signature = SignatureOf<decltype(EveryKind)>();
    // Stops the test before the call if the signature and the block disagree about the size.
    ASSERT_EQ(signature.GetBlockSize(), block.Size());
    EXPECT_EQ(static_cast<std::int32_t>(CallPlainInt(signature, Address(&EveryKind), block.Size(), block.Data())),
              -123456788);

    EXPECT_EQ(g_seen.i, -123456789);
    EXPECT_EQ(g_seen.b, 7); // a byte that is no C++ bool crosses unchanged
    EXPECT_EQ(g_seen.c, -56);
    EXPECT_EQ(g_seen.f, 3.75f);
    EXPECT_EQ(std::memcmp(&g_seen.sco, &sco, sizeof(sco)), 0);
    EXPECT_EQ(std::memcmp(&g_seen.handle, &handle.Get(), sizeof(GUID)), 0);
    EXPECT_EQ(std::memcmp(&g_seen.s, &s, sizeof(s)), 0);
    EXPECT_EQ(std::memcmp(&g_seen.fn, &fn, sizeof(fn)), 0);
    EXPECT_EQ(g_seen.text, text);
    EXPECT_EQ(ref, -41); // written through the reference
    EXPECT_EQ(g_seen.v.x, 1.5f);
    EXPECT_EQ(g_seen.v.y, -2.25f);
    EXPECT_EQ(g_seen.v.z, 1e30f);
}

TEST(NativeCall, LargeResultsComeThroughTheResultPointer)
{
    tagSCO result{};
    tagSCO* resultPointer = &result;
    ArgBlock block;
    block.Add(resultPointer).Add(DWORD{99});
    const CNativeSignature signature = SignatureOf<decltype(FillSco)>();
    // The return value can be ignored, because the callee writes the SCO into result.
    CallPlainInt(signature, Address(&FillSco), block.Size(), block.Data());
    const tagSCO expected = MakeSco(99);
    EXPECT_EQ(std::memcmp(&result, &expected, sizeof(result)), 0);
}

TEST(NativeCall, FloatResultsAndArgumentsBeyondTheRegisters)
{
    ArgBlock mix;
    mix.Add(std::int32_t{3}).Add(0.5f).Add(static_cast<signed char>(-2));
    EXPECT_EQ(CallPlainFloat(SignatureOf<decltype(Mix)>(), Address(&Mix), mix.Size(), mix.Data()), -0.5f);

    ArgBlock many;
    // Integer i alternates with float i / 4, and the tenth float follows alone, as in Many's
    // parameter list.
    for (int i = 1; i <= 9; ++i)
        many.Add(std::int32_t{i}).Add(static_cast<float>(i) / 4);
    many.Add(10.0f);
    // A direct C++ call supplies the expected value, so the comparison tests argument passing and
    // not the arithmetic.
    const float expected =
        Many(1, 0.25f, 2, 0.5f, 3, 0.75f, 4, 1.0f, 5, 1.25f, 6, 1.5f, 7, 1.75f, 8, 2.0f, 9, 2.25f, 10.0f);
    EXPECT_EQ(CallPlainFloat(SignatureOf<decltype(Many)>(), Address(&Many), many.Size(), many.Data()), expected);
    std::int32_t four = 4;
    ArgBlock full;
    // The signed -2 and the unsigned 200 need different widening: read as signed, 200 would become
    // -56.
    full.Add(std::int32_t{-1}).Add(0.25f).Add(static_cast<signed char>(-2)).Add(0.5f);
    full.Add(static_cast<unsigned char>(200)).Add(0.75f).Add(&four).Add(1.0f).Add(1.25f);
    full.Add(std::int32_t{5}).Add(1.5f).Add(1.75f).Add(std::int32_t{6}).Add(2.0f);
    const std::int32_t fullExpected =
        Full(-1, 0.25f, -2, 0.5f, 200, 0.75f, &four, 1.0f, 1.25f, 5, 1.5f, 1.75f, 6, 2.0f);
    EXPECT_EQ(static_cast<std::int32_t>(
                  CallPlainInt(SignatureOf<decltype(Full)>(), Address(&Full), full.Size(), full.Data())),
              fullExpected);
    // The integer form hands a float result over as its bits.
    const DWORD bits = CallPlainInt(SignatureOf<decltype(Mix)>(), Address(&Mix), mix.Size(), mix.Data());
    float asFloat;
    // Copying the bytes recovers the float from its bits 0xBF000000; a numeric conversion would
    // give about 3.2 billion instead of -0.5.
    std::memcpy(&asFloat, &bits, sizeof(asFloat));
    EXPECT_EQ(asFloat, -0.5f);
}

namespace
{
// The tests' slot numbers are indexes into their entries arrays, Add at 0 and Scale at 1, so the
// virtual destructor takes no slot number.
class ICounter
{
public:
    virtual ~ICounter() = default;
    virtual std::int32_t Add(std::int32_t amount) = 0;
    virtual float Scale(float factor, tagSCO tag) = 0;
};

// Add changes the total that Scale multiplies, so the order of calls matters: 10 plus 5 is 15, and
// 15 * 2.5 is 37.5.
class Counter final : public ICounter
{
public:
    std::int32_t m_Total = 10;
    tagSCO m_Tag{};
    std::int32_t Add(std::int32_t amount) override { return m_Total += amount; }
    float Scale(float factor, tagSCO tag) override
    {
        m_Tag = tag;
        return static_cast<float>(m_Total) * factor;
    }
};

constexpr int CounterInterface = 9001;
} // namespace

TEST(NativeCall, InterfaceOperationsByTheirSlotNumbers)
{
    // The array is static because the method table keeps only a pointer to it.
    static void* const entries[] = {NativeMethodEntry<&ICounter::Add>(), NativeMethodEntry<&ICounter::Scale>()};
    RegisterNativeMethods(CounterInterface, entries, 2);
    Counter counter;
    // The entries are made from ICounter's methods, so the object is passed as an ICounter
    // pointer.
    ICounter* part = &counter;

    ArgBlock add;
    add.Add(std::int32_t{5});
    // The object is passed separately: neither the argument list nor the block includes it, and
    // the last parameter marks the signature as a method's.
    const CNativeSignature addSignature({NativeArg{NativeArgKind::Int32, 4}}, NativeResult::Int32, true);
    EXPECT_EQ(CallMethodInt(addSignature, part, FindNativeMethod(CounterInterface, 0), add.Size(), add.Data()), 15u);

    const tagSCO tag = MakeSco(7);
    ArgBlock scale;
    scale.Add(2.5f).Add(tag);
    const CNativeSignature scaleSignature({NativeArg{NativeArgKind::Float, 4}, NativeArg{NativeArgKind::Bytes, 16}},
                                          NativeResult::Float, true);
    EXPECT_EQ(CallMethodFloat(scaleSignature, part, FindNativeMethod(CounterInterface, 1), scale.Size(), scale.Data()),
              37.5f);
    EXPECT_EQ(std::memcmp(&counter.m_Tag, &tag, sizeof(tag)), 0);

    // With two entries registered, slot 2 is already one past the end.
    EXPECT_EQ(FindNativeMethod(CounterInterface, 2), nullptr);
    EXPECT_EQ(FindNativeMethod(CounterInterface, -1), nullptr);
    EXPECT_EQ(FindNativeMethod(CounterInterface + 1, 0), nullptr);
    UnregisterNativeMethods(CounterInterface);
    EXPECT_EQ(FindNativeMethod(CounterInterface, 0), nullptr);
}

// As a script calls {object, interface}->Scale(...): the declaration gives the slot and the
// argument kinds, the method table the entry.
TEST(NativeCall, InterfaceOperationsAsTheirDeclarationsDescribeThem)
{
    // The manager and the compiler share this table, which is how the compiled interface becomes
    // visible to the lookups below.
    CTypeTable table;
    CDatatypeManager types(table);
    CDatatypeCompiler compiler(table);
    // The number in the text must equal CounterInterface, and the slot declared for Scale must
    // match its index in entries, or the lookup finds the wrong entry or none.
    ASSERT_TRUE(compiler.CompileText("interface ICounter 9001\n"
                                     "    method int Add(int amount)\n"
                                     "    method float Scale(float factor, SCO tag)\n"
                                     "end\n"));
    static void* const entries[] = {NativeMethodEntry<&ICounter::Add>(), NativeMethodEntry<&ICounter::Scale>()};
    RegisterNativeMethods(CounterInterface, entries, 2);

    const DTDECLARATION scale = types.FindInterfaceDeclaration(types.FindInterface("ICounter"), "Scale");
    ASSERT_NE(scale, nullptr);
    int slot = -1;
    ASSERT_TRUE(types.GetDeclarationInfo(scale, nullptr, nullptr, nullptr, nullptr, &slot));
    const auto signature = MakeNativeSignature(types, scale, true);
    ASSERT_NE(signature, nullptr);

    Counter counter;
    ICounter* part = &counter;
    const tagSCO tag = MakeSco(3);
    ArgBlock block;
    block.Add(0.5f).Add(tag);
    // This counter is new and no Add has run, so the result is 10 * 0.5 = 5.
    EXPECT_EQ(CallMethodFloat(*signature, part, FindNativeMethod(CounterInterface, slot), block.Size(), block.Data()),
              5.0f);
    EXPECT_EQ(std::memcmp(&counter.m_Tag, &tag, sizeof(tag)), 0);
    UnregisterNativeMethods(CounterInterface);
    EXPECT_EQ(MakeNativeSignature(types, nullptr), nullptr);
}

TEST(NativeCall, CallsThatCannotBeMadeAreRefusedWithAnError)
{
    const CNativeSignature plain = SignatureOf<decltype(Mix)>();
    const CNativeSignature method({}, NativeResult::Int32, true);
    ArgBlock mix;
    mix.Add(std::int32_t{3}).Add(0.5f).Add(static_cast<signed char>(-2));
    ArgBlock shorter;
    // Holds 4 bytes where Mix needs 12: three arguments of four bytes each.
    shorter.Add(std::int32_t{3});

    EXPECT_THROW(CallPlainInt(plain, Address(&Mix), shorter.Size(), shorter.Data()), CNativeCallError);
    EXPECT_THROW(CallPlainInt(plain, nullptr, mix.Size(), mix.Data()), CNativeCallError);
    EXPECT_THROW(CallPlainInt(plain, Address(&Mix), mix.Size(), nullptr), CNativeCallError);
    // A plain signature is refused for a method call even though the object, address and block are
    // all present.
    EXPECT_THROW(CallMethodInt(plain, &mix, Address(&Mix), mix.Size(), mix.Data()), CNativeCallError);
    EXPECT_THROW(CallMethodInt(method, nullptr, Address(&Mix), 0, nullptr), CNativeCallError);
    EXPECT_THROW(CNativeSignature({NativeArg{NativeArgKind::Bytes, 0}}, NativeResult::Void), CNativeCallError);
    // Six bytes are not a whole number of four-byte floats.
    EXPECT_THROW(CNativeSignature({NativeArg{NativeArgKind::Floats, 6}}, NativeResult::Void), CNativeCallError);
    EXPECT_THROW(
        CNativeSignature(std::vector<NativeArg>(CNativeSignature::MaxArguments + 1, NativeArg{NativeArgKind::Int32, 4}),
                         NativeResult::Void),
        CNativeCallError);
}

TEST(NativeCall, ScriptTypesCrossAsTheirKinds)
{
    // The size is that of the whole parameter, so DT_BYTE maps to Char at 1 byte but to Bytes at
    // 20. By reference, the type and size no longer matter and the argument becomes a pointer.
    struct Case
    {
        DWORD type;
        DWORD size;
        bool byReference;
        NativeArg expected;
    };
    const Case cases[] = {
        {DT_INT, 4, false, {NativeArgKind::Int32, 4}},
        {DT_DWORD, 4, false, {NativeArgKind::Int32, 4}},
        {DT_LONG, 4, false, {NativeArgKind::Int32, 4}},
        {DT_ALPHATESTMODE, 4, false, {NativeArgKind::Int32, 4}}, // an enumeration
        {DT_BOOL, 1, false, {NativeArgKind::Bool, 1}},
        {DT_BYTE, 1, false, {NativeArgKind::Char, 1}},
        {DT_BYTE, 20, false, {NativeArgKind::Bytes, 20}},
        {DT_FLOAT, 4, false, {NativeArgKind::Float, 4}},
        {DT_FLOAT_NAMED, 4, false, {NativeArgKind::Float, 4}},
        {DT_PTR, sizeof(void*), false, {NativeArgKind::Pointer, sizeof(void*)}},
        {DT_STRING, sizeof(void*), false, {NativeArgKind::Pointer, sizeof(void*)}},
        {DT_SCO, 16, false, {NativeArgKind::Bytes, 16}},
        {DT_HANDLE, sizeof(Handle), false, {NativeArgKind::Handle, sizeof(Handle)}},
        {DT_STRING256, 256, false, {NativeArgKind::Bytes, 256}},
        {DT_FILENAME, 256, false, {NativeArgKind::Bytes, 256}},
        {DT_VECTOR, 12, false, {NativeArgKind::Floats, 12}},
        {60, 57, false, {NativeArgKind::Bytes, 57}}, // a record
        {DT_INT, 4, true, {NativeArgKind::Pointer, sizeof(void*)}},
        {DT_STRING256, 256, true, {NativeArgKind::Pointer, sizeof(void*)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NativeArgForType(c.type, c.size, c.byReference), c.expected) << "type " << c.type;

    EXPECT_EQ(NativeResultForType(DT_INT, 4), NativeResult::Int32);
    EXPECT_EQ(NativeResultForType(DT_BOOL, 1), NativeResult::Int32);
    EXPECT_EQ(NativeResultForType(DT_FLOAT, 4), NativeResult::Float);
    // This is the kind for which MakeNativeSignature adds a leading pointer argument.
    EXPECT_EQ(NativeResultForType(DT_SCO, 16), NativeResult::Pointer);
    EXPECT_EQ(NativeResultForType(DT_PTR, sizeof(void*)), NativeResult::Pointer);
    EXPECT_EQ(NativeResultForType(DT_UNDEFINED, 0), NativeResult::Void);
}
