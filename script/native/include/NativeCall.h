// Native calls of script library functions and interface operations.
//
// A call's arguments arrive as one block of bytes, laid out as the compiler's argument stack
// holds them: the first argument at the lowest address, each argument taking its size padded
// to a multiple of 4 bytes. Pointers (references, PTR, String texts, the result pointer) take a
// pointer's width here, so a block is never a 32-bit stack image. Since the machine passes
// arguments in registers by their types, every call needs the types of its arguments: a
// CNativeSignature, made once when a call is linked and reused for every call.
//
// Results of at most 4 bytes come back as the 32-bit value or as a float; larger results are
// written through a result pointer that the caller passes as the first argument (the function
// returns that pointer).
#pragma once

#include <plat/WinTypes.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

// How one argument lies in the block and crosses the call.
enum class NativeArgKind : unsigned char
{
    Int32,   // int, long, DWORD, the enumerations
    Bool,    // 1 byte, 0 or 1, in a 4-byte slot
    Char,    // 1 byte, signed, in a 4-byte slot
    Float,   // 32-bit float
    Pointer, // a reference, a PTR, a String's text pointer, the result pointer
    Bytes,   // a fixed byte image by value (SCO, text buffers, records)
    Floats,  // floats by value (Vector)
    Handle,  // a Handle object image; the callee gets a copy of its own
};

struct NativeArg
{
    NativeArgKind kind;
    DWORD size; // bytes of the value; for Pointer and Handle given by the kind

    bool operator==(const NativeArg& other) const = default;
};

enum class NativeResult : unsigned char
{
    Void,
    Int32, // also bool and char results, which come back as 32-bit values
    Float,
    Pointer, // the result pointer given back
};

// A block that does not fit the signature, or a signature that cannot be called.
class CNativeCallError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The argument and result types of one callable function. Method signatures take the object
// as a hidden first argument ahead of those listed.
class CNativeSignature
{
public:
    static constexpr int MaxArguments = 64;

    CNativeSignature(const std::vector<NativeArg>& args, NativeResult result, bool method = false);
    ~CNativeSignature();
    CNativeSignature(const CNativeSignature&) = delete;
    CNativeSignature& operator=(const CNativeSignature&) = delete;

    const std::vector<NativeArg>& GetArguments() const { return m_Args; }
    NativeResult GetResult() const { return m_Result; }
    bool IsMethod() const { return m_bMethod; }
    // The bytes a block for this signature holds.
    DWORD GetBlockSize() const { return m_BlockSize; }

    // Calls function with the block's arguments; the result as raw 64 bits (or a float).
    // Throws CNativeCallError when byteCount does not match the signature.
    void Invoke(void* object, void* function, DWORD byteCount, const void* bytes, void* result) const;

    // Whether the arguments can be handed over as words instead of a block: every one a scalar
    // (integer, bool, char, float, pointer) that travels in a register.
    bool TakesWords() const;
    // The same call with one 64-bit word per argument, in order, each holding the bytes of the
    // argument's slot in the block from its lowest byte on. Only for TakesWords signatures.
    void InvokeWords(void* object, void* function, const std::uint64_t* words, void* result) const;
    // TakesWords signatures without float arguments or result: the call in words straight
    // through the integer registers, the 32-bit result as CallPlainInt and CallMethodInt give
    // it. The caller has checked the function and, for a method, the object.
    bool TakesIntegerWords() const;
    DWORD InvokeIntegerWords(void* object, void* function, const std::uint64_t* words) const;

private:
    void InvokeInRegisters(void* object, void* function, const unsigned char* block, void* result) const;
    template <class ArgumentBytes>
    void CallRegisters(void* object, void* function, ArgumentBytes bytesOf, void* result) const;

    struct Impl;
    std::vector<NativeArg> m_Args;
    NativeResult m_Result;
    bool m_bMethod;
    DWORD m_BlockSize = 0;
    std::unique_ptr<Impl> m_pImpl;
};

// Bytes an argument takes in a block.
DWORD NativeSlotSize(const NativeArg& arg);

// The kind in which a script value of that type crosses a call: by reference always as a
// pointer, by value by its type. size is the type's size times its count.
NativeArg NativeArgForType(DWORD datatypeId, DWORD size, bool byReference);
// The result kind of a declared result type of that size (the result pointer above 4 bytes).
NativeResult NativeResultForType(DWORD datatypeId, DWORD size);

// Library functions: a plain call.
DWORD CallPlainInt(const CNativeSignature& signature, void* function, DWORD byteCount, const void* bytes);
float CallPlainFloat(const CNativeSignature& signature, void* function, DWORD byteCount, const void* bytes);
// Interface operations: object is the interface pointer, function the operation's entry from
// the method table (NativeMethods.h).
DWORD CallMethodInt(const CNativeSignature& signature, void* object, void* function, DWORD byteCount,
                    const void* bytes);
float CallMethodFloat(const CNativeSignature& signature, void* object, void* function, DWORD byteCount,
                      const void* bytes);
// Either kind of call with the arguments as words (CNativeSignature::InvokeWords): a method call
// when object is set.
DWORD CallWordsInt(const CNativeSignature& signature, void* object, void* function, const std::uint64_t* words);
float CallWordsFloat(const CNativeSignature& signature, void* object, void* function, const std::uint64_t* words);
