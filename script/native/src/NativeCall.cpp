// The native calls, made with libffi from the argument kinds of a signature.
#include "NativeCall.h"

#include <Handle.h>
#include <ScriptTypes.h>

#include <ffi.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace
{
// Turns a signature's argument kinds into real machine calls, taking the arguments from a byte
// block or from 64-bit words. The constructor lays out the block, prepares libffi's call
// description and decides whether the arguments fit the processor's registers. Invoke checks the
// block and then either fills the registers directly or hands libffi a table of argument
// addresses. The free Call functions check the signature's kind, run the call into a RawResult and
// convert that to 32 bits or a float. NativeArgForType and NativeResultForType choose the kinds
// from script types before a signature is made.
constexpr DWORD PadTo4(DWORD size)
{
    return (size + 3u) & ~3u;
}

// Takes the size from the kind and ignores arg.size for scalars, pointers and handles; by-value
// images alone use the size they were given.
DWORD ValueSize(const NativeArg& arg)
{
    switch (arg.kind)
    {
    case NativeArgKind::Int32:
    case NativeArgKind::Float:
        return 4;
    case NativeArgKind::Bool:
    case NativeArgKind::Char:
        return 1;
    case NativeArgKind::Pointer:
        return sizeof(void*);
    case NativeArgKind::Handle:
        return sizeof(Handle);
    case NativeArgKind::Bytes:
    case NativeArgKind::Floats:
        return arg.size;
    }
    return arg.size;
}
} // namespace

// The constructor adds these sizes up to place the arguments: a bool takes 4 bytes, a 13-byte
// image 16, a pointer on a 64-bit machine 8.
DWORD NativeSlotSize(const NativeArg& arg)
{
    return PadTo4(ValueSize(arg));
}

#if defined(__x86_64__) && (defined(__linux__) || defined(__unix__))
// The direct calls rely on the System V x86-64 calling convention. Where this is not defined,
// Invoke goes through libffi and TakesWords and TakesIntegerWords give false.
#define LUDEX_NATIVE_REGISTER_CALLS 1
#endif

// Signatures whose arguments are all scalars (integers, bools, chars, pointers, floats) that fit
// the argument registers are called directly: on this machine's calling convention a function
// takes its integer and pointer arguments from the six integer registers in order, and its
// floats from the first eight vector registers in order, whatever their mix. Filling all of
// them and calling through one uniform type gives every function exactly its own arguments,
// without the general machinery libffi needs for by-value images and handles.
constexpr int kIntegerRegisters = 6;
constexpr int kFloatRegisters = 8;
using RegisterIntFunction = std::uint64_t (*)(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                                              std::uint64_t, float, float, float, float, float, float, float, float);
using RegisterFloatFunction = float (*)(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                                        std::uint64_t, float, float, float, float, float, float, float, float);
// Without float arguments the vector registers need not be filled.
using IntegerRegisterFunction = std::uint64_t (*)(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                                                  std::uint64_t, std::uint64_t);

// Entries stand in the order of the listed arguments, so entry i also belongs to words[i]. The
// hidden object of a method has no entry.
struct RegisterArg
{
    NativeArgKind kind;
    unsigned char index; // register number among the integer or the float registers
    DWORD offset;        // in the block
};

// Holds what a prepared call needs for the signature's whole life: cif keeps pointers into
// argTypes and, through them, to the struct types, so none of these may change once the
// constructor has prepared cif.
struct CNativeSignature::Impl
{
    // Set when the signature is called through the registers directly.
    bool registers = false;
    // True when there is at least one float argument. It selects the function type that also fills
    // the vector registers, and it rules out InvokeIntegerWords.
    bool registerFloats = false;
    // Empty when the signature is not called through the registers.
    std::vector<RegisterArg> registerArgs;

    ffi_cif cif{};
    std::vector<ffi_type*> argTypes;
    // Struct types of by-value images: each owns its element list.
    std::vector<std::unique_ptr<ffi_type>> structs;
    // One null-terminated list per by-value image; the struct types point into these lists.
    std::vector<std::vector<ffi_type*>> elements;
    // Block offsets by index in m_Args; the hidden object is not counted, although argTypes does
    // count it.
    std::vector<DWORD> offsets;
    // Lets Invoke reserve room for the Handle copies before it takes their addresses.
    int handleCount = 0;

    // Describes an image as a struct of count equal elements. libffi finds the end of the list by
    // a null entry, hence count + 1: three floats become {float, float, float, null}.
    ffi_type* StructOf(ffi_type* element, DWORD count)
    {
        std::vector<ffi_type*>& list = elements.emplace_back(count + 1, element);
        list.back() = nullptr;
        auto type = std::make_unique<ffi_type>();
        // Size and alignment of 0 make ffi_prep_cif work out the struct's layout from its
        // elements.
        type->size = 0;
        type->alignment = 0;
        type->type = FFI_TYPE_STRUCT;
        type->elements = list.data();
        // The type lives on the heap, so the address put into argTypes stays valid when structs
        // grows.
        structs.push_back(std::move(type));
        return structs.back().get();
    }

    ffi_type* TypeOf(const NativeArg& arg)
    {
        switch (arg.kind)
        {
        case NativeArgKind::Int32:
            return &ffi_type_sint32;
        case NativeArgKind::Bool:
            return &ffi_type_uint8;
        case NativeArgKind::Char:
            return &ffi_type_sint8;
        case NativeArgKind::Float:
            return &ffi_type_float;
        case NativeArgKind::Pointer:
        case NativeArgKind::Handle: // a class with a destructor travels as the address of a copy
            return &ffi_type_pointer;
        case NativeArgKind::Bytes:
            return StructOf(&ffi_type_uint8, arg.size);
        // The element type matters, not just the size: the System V convention passes a small
        // struct of floats in vector registers, but one of bytes in integer registers. A vector
        // described as bytes would arrive in the wrong place.
        case NativeArgKind::Floats:
            return StructOf(&ffi_type_float, arg.size / 4);
        }
        return nullptr;
    }
};

// Either yields a signature that can be called or throws CNativeCallError, so the calls need not
// check the argument kinds again.
CNativeSignature::CNativeSignature(const std::vector<NativeArg>& args, NativeResult result, bool method)
    : m_Args(args), m_Result(result), m_bMethod(method), m_pImpl(std::make_unique<Impl>())
{
    if (static_cast<int>(args.size()) > MaxArguments)
        throw CNativeCallError("too many arguments for a native call: " + std::to_string(args.size()));
    // Elements live in vectors that must not move once their data is handed out.
    m_pImpl->elements.reserve(args.size());
    // The object leads the libffi types but takes no room in the block; its address comes to
    // Invoke separately.
    if (method)
        m_pImpl->argTypes.push_back(&ffi_type_pointer);
    for (const NativeArg& arg : args)
    {
        // An image needs at least one element, and a float image must divide evenly by 4, since
        // TypeOf turns its size into a count of floats.
        if ((arg.kind == NativeArgKind::Bytes && arg.size == 0) ||
            (arg.kind == NativeArgKind::Floats && (arg.size == 0 || arg.size % 4 != 0)))
            throw CNativeCallError("a by-value argument of " + std::to_string(arg.size) + " bytes cannot be passed");
        // The offset is the sum of the slots before this one. For (int, float, pointer) on a
        // 64-bit machine the offsets are 0, 4 and 8 and the block is 16 bytes.
        m_pImpl->offsets.push_back(m_BlockSize);
        m_BlockSize += NativeSlotSize(arg);
        if (arg.kind == NativeArgKind::Handle)
            ++m_pImpl->handleCount;
        m_pImpl->argTypes.push_back(m_pImpl->TypeOf(arg));
    }
    ffi_type* resultType = &ffi_type_void;
    switch (result)
    {
    case NativeResult::Void:
        break;
    case NativeResult::Int32:
        resultType = &ffi_type_sint32;
        break;
    case NativeResult::Float:
        resultType = &ffi_type_float;
        break;
    case NativeResult::Pointer:
        resultType = &ffi_type_pointer;
        break;
    }
    // Done for register signatures too, so one that libffi refuses throws here whichever way it
    // would have been called.
    if (ffi_prep_cif(&m_pImpl->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(m_pImpl->argTypes.size()), resultType,
                     m_pImpl->argTypes.data()) != FFI_OK)
        throw CNativeCallError("libffi refused the signature");
#ifdef LUDEX_NATIVE_REGISTER_CALLS
    // The object of a method takes integer register 0, so its listed arguments start at register
    // 1. A method taking (int, float, pointer) gets integer registers 1 and 2 and float register
    // 0.
    int integers = method ? 1 : 0;
    int floats = 0;
    bool scalars = true;
    // Stops at the first by-value image or Handle, because one such argument sends the whole
    // signature through libffi.
    for (size_t i = 0; i < args.size() && scalars; ++i)
    {
        const NativeArgKind kind = args[i].kind;
        if (kind == NativeArgKind::Float)
            m_pImpl->registerArgs.push_back({kind, static_cast<unsigned char>(floats++), m_pImpl->offsets[i]});
        else if (kind == NativeArgKind::Int32 || kind == NativeArgKind::Bool || kind == NativeArgKind::Char ||
                 kind == NativeArgKind::Pointer)
            m_pImpl->registerArgs.push_back({kind, static_cast<unsigned char>(integers++), m_pImpl->offsets[i]});
        else
            scalars = false;
    }
    // The two kinds are counted apart: a plain function may have six integer and eight float
    // arguments at once, a method five integers besides its object. One more of either would have
    // to go on the stack.
    m_pImpl->registers = scalars && integers <= kIntegerRegisters && floats <= kFloatRegisters;
    m_pImpl->registerFloats = floats != 0;
    // The list may be partly filled or hold numbers beyond the registers at this point.
    if (!m_pImpl->registers)
        m_pImpl->registerArgs.clear();
#endif
}

// Defined here because the header only declares Impl, and destroying the unique_ptr needs the
// complete type.
CNativeSignature::~CNativeSignature() = default;

#ifdef LUDEX_NATIVE_REGISTER_CALLS
// The common body of the block and the word calls; they differ in bytesOf, which gives the address
// of an argument's first byte. It checks nothing itself: Invoke and InvokeWords test the function,
// the object and the registers flag first.
template <class ArgumentBytes>
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
inline __attribute__((always_inline)) void
CNativeSignature::CallRegisters(void* object, void* function, ArgumentBytes bytesOf, void* result) const
{
    const Impl& impl = *m_pImpl;
    const bool method = m_bMethod;
    const NativeResult resultKind = m_Result;
    // Registers without an argument are passed as 0; the callee does not read them.
    std::uint64_t integers[kIntegerRegisters] = {};
    float floats[kFloatRegisters] = {};
    if (method)
        integers[0] = reinterpret_cast<std::uintptr_t>(object);
    for (std::size_t i = 0; i < impl.registerArgs.size(); ++i)
    {
        const RegisterArg& arg = impl.registerArgs[i];
        const unsigned char* at = bytesOf(arg, i);
        switch (arg.kind)
        {
        case NativeArgKind::Float:
            // Copied rather than read through a cast pointer, since the source is plain bytes.
            std::memcpy(&floats[arg.index], at, sizeof(float));
            break;
        case NativeArgKind::Int32:
        {
            std::int32_t value;
            std::memcpy(&value, at, sizeof value);
            // Widened with its sign, so -1 fills the register with ones. A DWORD takes the same
            // way, and its callee reads just the low 32 bits.
            integers[arg.index] = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
            break;
        }
        case NativeArgKind::Bool: // the byte as it is, zero-extended
            integers[arg.index] = *at;
            break;
        case NativeArgKind::Char:
            integers[arg.index] = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(*at)));
            break;
        default: // Pointer
        {
            void* pointer;
            // In a block a pointer may lie on a 4-byte boundary, such as offset 4 after an int, so
            // it must be copied out.
            std::memcpy(&pointer, at, sizeof pointer);
            integers[arg.index] = reinterpret_cast<std::uintptr_t>(pointer);
            break;
        }
        }
    }
    // A float comes back in a vector register, so the call has to be made through a type that
    // returns float; the integer type would read an unrelated register.
    if (resultKind == NativeResult::Float)
    {
        const float value = reinterpret_cast<RegisterFloatFunction>(function)(
            integers[0], integers[1], integers[2], integers[3], integers[4], integers[5], floats[0], floats[1],
            floats[2], floats[3], floats[4], floats[5], floats[6], floats[7]);
        std::memcpy(result, &value, sizeof value);
        return;
    }
    // For a Void result this value is whatever the register held; it is dropped and result stays
    // as the caller set it.
    const std::uint64_t value =
        impl.registerFloats
            ? reinterpret_cast<RegisterIntFunction>(function)(integers[0], integers[1], integers[2], integers[3],
                                                              integers[4], integers[5], floats[0], floats[1], floats[2],
                                                              floats[3], floats[4], floats[5], floats[6], floats[7])
            : reinterpret_cast<IntegerRegisterFunction>(function)(integers[0], integers[1], integers[2], integers[3],
                                                                  integers[4], integers[5]);
    if (resultKind == NativeResult::Int32)
    {
        // As libffi gives a 32-bit result: sign-extended into the result word.
        const ffi_sarg extended = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        std::memcpy(result, &extended, sizeof extended);
    }
    else if (resultKind == NativeResult::Pointer)
        std::memcpy(result, &value, sizeof(void*));
}

#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
inline __attribute__((always_inline)) void
CNativeSignature::InvokeInRegisters(void* object, void* function, const unsigned char* block, void* result) const
{
    CallRegisters(
        object, function, [block](const RegisterArg& arg, std::size_t) { return block + arg.offset; }, result);
}
#endif

bool CNativeSignature::TakesWords() const
{
#ifdef LUDEX_NATIVE_REGISTER_CALLS
    return m_pImpl->registers;
#else
    return false;
#endif
}

#if defined(__clang__) && defined(LUDEX_NATIVE_REGISTER_CALLS)
// Takes no count: words must hold one entry per listed argument, without the object.
__attribute__((no_sanitize("function")))
#endif
void CNativeSignature::InvokeWords(void* object, void* function, const std::uint64_t* words, void* result) const
{
    if (!function)
        throw CNativeCallError("native call of a null function");
    if (m_bMethod && !object)
        throw CNativeCallError("method call on a null object");
#ifdef LUDEX_NATIVE_REGISTER_CALLS
    if (m_pImpl->registers)
    {
        // A word holds its argument's slot as the block would, from its lowest byte on.
        CallRegisters(
            object, function,
            [words](const RegisterArg&, std::size_t i) { return reinterpret_cast<const unsigned char*>(&words[i]); },
            result);
        return;
    }
#endif
    (void)words;
    (void)result;
    // Reached for signatures with by-value images, handles or too many arguments, and on machines
    // without register calls.
    throw CNativeCallError("a call in words for a signature that does not take them");
}

// A Float result is excluded because InvokeIntegerWords reads the integer return register.
bool CNativeSignature::TakesIntegerWords() const
{
#ifdef LUDEX_NATIVE_REGISTER_CALLS
    return m_pImpl->registers && !m_pImpl->registerFloats && m_Result != NativeResult::Float;
#else
    return false;
#endif
}

#if defined(__clang__) && defined(LUDEX_NATIVE_REGISTER_CALLS)
// The shortest way into a function: no kind check, no RawResult, no vector registers. Calling it
// is valid only after TakesIntegerWords gave true.
__attribute__((no_sanitize("function")))
#endif
DWORD CNativeSignature::InvokeIntegerWords(void* object, void* function, const std::uint64_t* words) const
{
#ifdef LUDEX_NATIVE_REGISTER_CALLS
    std::uint64_t integers[kIntegerRegisters] = {};
    if (m_bMethod)
        integers[0] = reinterpret_cast<std::uintptr_t>(object);
    const std::vector<RegisterArg>& args = m_pImpl->registerArgs;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        // The slot's bytes as InvokeInRegisters reads them from a block.
        const std::uint64_t word = words[i];
        std::uint64_t& target = integers[args[i].index];
        switch (args[i].kind)
        {
        case NativeArgKind::Int32:
            // Just the low half of the word counts: 0x00000000FFFFFFFF becomes -1 over the full
            // register, as it would from a 4-byte slot.
            target = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(word)));
            break;
        case NativeArgKind::Bool:
            // Cuts the word to its lowest byte, so bits above the slot's first byte do not reach
            // the callee.
            target = static_cast<std::uint8_t>(word);
            break;
        case NativeArgKind::Char:
            target = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(word)));
            break;
        default: // Pointer
            target = word;
            break;
        }
    }
    const std::uint64_t value = reinterpret_cast<IntegerRegisterFunction>(function)(
        integers[0], integers[1], integers[2], integers[3], integers[4], integers[5]);
    // As the other calls give a result back: a 32-bit value, the low half of a pointer.
    return m_Result == NativeResult::Void ? 0 : static_cast<DWORD>(value);
#else
    (void)object;
    (void)function;
    (void)words;
    throw CNativeCallError("no register calls on this machine");
#endif
}

// The register calls are inlined here: the check of calls through a differently typed function
// pointer must stay off for it too.
#if defined(__clang__) && defined(LUDEX_NATIVE_REGISTER_CALLS)
__attribute__((no_sanitize("function")))
#endif
void CNativeSignature::Invoke(void* object, void* function, DWORD byteCount, const void* bytes, void* result) const
{
    // The checks come before either way of calling, since neither the register code nor libffi
    // tests its input.
    if (!function)
        throw CNativeCallError("native call of a null function");
    // Demanding the exact size keeps the offsets worked out by the constructor inside the block.
    if (byteCount != m_BlockSize)
        throw CNativeCallError("native call with " + std::to_string(byteCount) + " argument bytes where " +
                               std::to_string(m_BlockSize) + " are expected");
    // A signature without arguments may be called with null bytes.
    if (m_BlockSize != 0 && !bytes)
        throw CNativeCallError("native call without its argument bytes");
    if (m_bMethod && !object)
        throw CNativeCallError("method call on a null object");

    const auto* block = static_cast<const unsigned char*>(bytes);
#ifdef LUDEX_NATIVE_REGISTER_CALLS
    if (m_pImpl->registers)
    {
        InvokeInRegisters(object, function, block, result);
        return;
    }
#endif
    // libffi takes the address of each argument's value. The extra entry is for the object, which
    // MaxArguments does not count.
    void* values[MaxArguments + 1];
    // Pointers lie in the block on 4-byte boundaries only: each is read into a slot of its own.
    void* pointers[MaxArguments];
    // Lives until Invoke returns, so the copies outlast the call and are destroyed here
    // afterwards, also when something throws.
    std::vector<Handle> handles;
    // Without the reservation a second Handle could move the first one and leave its address in
    // pointers dangling.
    if (m_pImpl->handleCount != 0)
        handles.reserve(m_pImpl->handleCount);

    int next = 0;
    if (m_bMethod)
        values[next++] = &object;
    for (size_t i = 0; i < m_Args.size(); ++i)
    {
        const unsigned char* at = block + m_pImpl->offsets[i];
        switch (m_Args[i].kind)
        {
        case NativeArgKind::Pointer:
            std::memcpy(&pointers[i], at, sizeof(void*));
            values[next++] = &pointers[i];
            break;
        case NativeArgKind::Handle:
        {
            // The block's bytes may not be aligned for a Handle, so they are copied to aligned
            // storage first. The image is a mere byte array, so no destructor runs on it; the
            // Handle built from its Get() is the one that is destroyed.
            alignas(Handle) unsigned char image[sizeof(Handle)];
            std::memcpy(image, at, sizeof(Handle));
            const Handle& source = *std::launder(reinterpret_cast<const Handle*>(image));
            handles.emplace_back(source.Get());
            // Two steps are needed: values points to this slot, and the slot holds the address of
            // the copy, which is what the callee receives.
            pointers[i] = &handles.back();
            values[next++] = &pointers[i];
            break;
        }
        default:
            // Scalars and images are read where they lie in the block; the cast is there because
            // ffi_call takes non-const pointers.
            values[next++] = const_cast<unsigned char*>(at);
            break;
        }
    }
    ffi_call(&m_pImpl->cif, reinterpret_cast<void (*)()>(function), result, values);
}

namespace
{
// libffi stores a small integer result as a whole ffi_arg, so 4 bytes would be too little room.
// The callers clear it before the call.
union RawResult
{
    ffi_arg integer;
    float real;
    void* pointer;
};

// A Float result is given as its bit pattern, not converted: 1.0f becomes 0x3F800000.
DWORD ResultAsInt(const CNativeSignature& signature, const RawResult& raw)
{
    switch (signature.GetResult())
    {
    case NativeResult::Void:
        return 0;
    case NativeResult::Float:
    {
        DWORD bits;
        std::memcpy(&bits, &raw.real, sizeof(bits));
        return bits;
    }
    case NativeResult::Pointer:
        // Keeps the low 32 bits. The data of a large result are already in the caller's buffer, so
        // the pointer is not needed to reach them.
        return static_cast<DWORD>(reinterpret_cast<uintptr_t>(raw.pointer));
    case NativeResult::Int32:
        break;
    }
    return static_cast<DWORD>(raw.integer);
}

// The counterpart of ResultAsInt: a result that is not a Float has its 32 bits taken as a float,
// so an integer 0x3F800000 reads as 1.0f and an integer 1 does not.
float ResultAsFloat(const CNativeSignature& signature, const RawResult& raw)
{
    if (signature.GetResult() == NativeResult::Float)
        return raw.real;
    const DWORD bits = ResultAsInt(signature, raw);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Invoke passes the object on for method signatures alone, so without this check a method call
// with a plain signature would silently lose its object.
void RequireKind(const CNativeSignature& signature, bool method)
{
    if (signature.IsMethod() != method)
        throw CNativeCallError(method ? "method call with the signature of a plain function"
                                      : "plain call with the signature of a method");
}
} // namespace

DWORD CallPlainInt(const CNativeSignature& signature, void* function, DWORD byteCount, const void* bytes)
{
    RequireKind(signature, false);
    RawResult raw{};
    signature.Invoke(nullptr, function, byteCount, bytes, &raw);
    return ResultAsInt(signature, raw);
}

float CallPlainFloat(const CNativeSignature& signature, void* function, DWORD byteCount, const void* bytes)
{
    RequireKind(signature, false);
    RawResult raw{};
    signature.Invoke(nullptr, function, byteCount, bytes, &raw);
    return ResultAsFloat(signature, raw);
}

DWORD CallMethodInt(const CNativeSignature& signature, void* object, void* function, DWORD byteCount, const void* bytes)
{
    RequireKind(signature, true);
    RawResult raw{};
    signature.Invoke(object, function, byteCount, bytes, &raw);
    return ResultAsInt(signature, raw);
}

float CallMethodFloat(const CNativeSignature& signature, void* object, void* function, DWORD byteCount,
                      const void* bytes)
{
    RequireKind(signature, true);
    RawResult raw{};
    signature.Invoke(object, function, byteCount, bytes, &raw);
    return ResultAsFloat(signature, raw);
}

// The object decides which kind is required, so a null object with a method signature is refused
// as a plain call.
DWORD CallWordsInt(const CNativeSignature& signature, void* object, void* function, const std::uint64_t* words)
{
    RequireKind(signature, object != nullptr);
    RawResult raw{};
    signature.InvokeWords(object, function, words, &raw);
    return ResultAsInt(signature, raw);
}

float CallWordsFloat(const CNativeSignature& signature, void* object, void* function, const std::uint64_t* words)
{
    RequireKind(signature, object != nullptr);
    RawResult raw{};
    signature.InvokeWords(object, function, words, &raw);
    return ResultAsFloat(signature, raw);
}

// The order of the tests matters: a reference is a pointer whatever its type, and enumerations are
// settled before the switch, whose default would turn an id it does not list into a byte image.
NativeArg NativeArgForType(DWORD datatypeId, DWORD size, bool byReference)
{
    if (byReference)
        return {NativeArgKind::Pointer, sizeof(void*)};
    const ScriptTypeInfo* info = FindScriptType(static_cast<DATATYPEID>(datatypeId));
    if (info && info->kind == ScriptTypeKind::Enumeration)
        return {NativeArgKind::Int32, 4};
    switch (datatypeId)
    {
    case DT_INT:
    case DT_LONG:
    case DT_DWORD:
        return {NativeArgKind::Int32, 4};
    case DT_BOOL:
        return {NativeArgKind::Bool, 1};
    case DT_BYTE:
        // A single byte is a signed char; with size 32 the same type id becomes a 32-byte image.
        if (size == 1)
            return {NativeArgKind::Char, 1};
        break; // a character array is a byte image
    case DT_FLOAT:
    case DT_FLOAT_NAMED:
        return {NativeArgKind::Float, 4};
    case DT_PTR:
    case DT_STRING:
        return {NativeArgKind::Pointer, sizeof(void*)};
    case DT_HANDLE:
        return {NativeArgKind::Handle, sizeof(Handle)};
    case DT_VECTOR:
    case DT_MATRIX:
    case DT_COORDSYSTEM:
        // Keeps the full size, so 12 bytes travel as three floats.
        return {NativeArgKind::Floats, size};
    default:
        break;
    }
    return {NativeArgKind::Bytes, size};
}

// Size is tested before type: a result above 4 bytes is a Pointer whatever its type, and the
// signature must then list the result pointer as its first argument. A 4-byte float gives Float, a
// 1-byte bool Int32.
NativeResult NativeResultForType(DWORD datatypeId, DWORD size)
{
    if (datatypeId == DT_NONE || datatypeId == DT_UNDEFINED || size == 0)
        return NativeResult::Void;
    if (size > 4)
        return NativeResult::Pointer;
    if (datatypeId == DT_FLOAT || datatypeId == DT_FLOAT_NAMED)
        return NativeResult::Float;
    return NativeResult::Int32;
}
