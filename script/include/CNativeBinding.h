// CNativeBinding: a library function or interface operation that a call node bound at its first
// run, with its declaration and the native signature made from it. The operator and call nodes
// push their arguments through it and call it.
#pragma once

#include "CDataHolder.h"

#include <IDatatypeManager.h>
#include <plat/WinTypes.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class CCompiler;
class CDataHolder;
class CNativeSignature;

class CNativeBinding
{
public:
    CNativeBinding();
    ~CNativeBinding();
    CNativeBinding(const CNativeBinding&) = delete;
    CNativeBinding& operator=(const CNativeBinding&) = delete;

    struct Parameter
    {
        DATATYPEID type = DT_UNDEFINED;
        bool byReference = false;
        DWORD size = 0; // the type's size times the count
        DWORD slot = 0; // bytes a by-value argument takes on the argument stack
    };

    bool IsBound() const { return m_pFunction != nullptr; }
    void BindFunction(void* function) { m_pFunction = function; }
    // Forgets the function and its declaration, for a binding made anew.
    void Forget()
    {
        m_pFunction = nullptr;
        m_definition = nullptr;
        ++s_uChanges;
    }
    // Counts the bindings forgotten or defined anew, by any node: a form made from bindings
    // stays right while the count stays.
    static unsigned GetChanges() { return s_uChanges; }
    void* GetFunction() const { return m_pFunction; }
    bool HasDefinition() const { return m_definition != nullptr; }
    DTDECLARATION GetDefinition() const { return m_definition; }
    // Keeps the declaration and makes its signature; false when it cannot be called natively.
    // The parameters and the result type are described once here, for every later call.
    bool Define(IDatatypeManager& types, DTDECLARATION declaration, bool method);
    // The declaration's parameters in order; NULL past the last or for one the manager could
    // not describe.
    int GetParameterCount() const { return static_cast<int>(m_parameters.size()); }
    const Parameter* GetParameter(int i) const
    {
        return i >= 0 && i < GetParameterCount() && m_parameters[i].described ? &m_parameters[i].parameter : nullptr;
    }
    // PrepareResult for the defined declaration.
    bool PrepareBoundResult(CDataHolder* result, int* methodIndex) const;

    // The datatype manager's name of a type, or NULL.
    static const char* TypeName(IDatatypeManager* types, DATATYPEID type);
    static bool DescribeParameter(IDatatypeManager& types, DTPARAMETER parameter, Parameter* out);
    // Types the result cell by the declaration's result type: one element, no data.
    static bool PrepareResult(IDatatypeManager& types, DTDECLARATION declaration, CDataHolder* result,
                              int* methodIndex);
    // Pushes one argument as the parameter takes it; the bytes pushed, 0 when nothing was.
    static DWORD PushArgument(CCompiler* compiler, CDataHolder* value, const Parameter& parameter);

    // Pushes the result pointer when the result takes more than 4 bytes, calls with the pushed
    // block (object set: as a method), pops it and stores a small result. False when the call
    // raised an exception; the pushed bytes are popped on every way out.
    bool Call(CCompiler* compiler, void* object, void* function, DWORD pushed, CDataHolder* result) const;

    // Calls whose arguments are all scalars that travel in registers, and whose result takes at
    // most 4 bytes, hand their arguments over as words instead of through the argument stack:
    // the same bytes reach the function, without the round trip through the stack.
    bool TakesWords(const CDataHolder* result) const;
    // The same, known before the result cell is prepared: a result cell of the datatype manager
    // the binding was defined with takes the declared result type, of at most 4 bytes.
    bool TakesWordsInto(const CDataHolder* result) const
    {
        return m_bTakesWords && result->GetDatatypeManager() == m_pTypes;
    }
    // PrepareBoundResult for a TakesWordsInto result cell: the declared result type, known
    // since the binding was defined.
    bool PrepareWordResult(CDataHolder* result) const
    {
        if (m_dwResultSize >= 1)
        {
            // A TakesWords result takes at most 4 bytes.
            result->ClearToSmall(m_resultType, m_dwResultSize, m_bResultFloat);
            return true;
        }
        result->Clear();
        return result->SetKnownType(m_resultType, m_dwResultSize, m_bResultFloat, 1, nullptr);
    }
    // The word of one argument, holding the bytes its push would put on the argument stack;
    // false where that push would push nothing.
    static bool ArgumentWord(CDataHolder* value, const Parameter& parameter, std::uint64_t* word);
    // The same for a value given by its data, byte size and type (COperand).
    static bool ArgumentWord(void* data, DWORD byteSize, DATATYPEID type, const Parameter& parameter,
                             std::uint64_t* word)
    {
        // As CCompiler::PushValue lays the argument out: by reference the data's address, by
        // value the value's own bytes, as many as the slot takes, the rest zero.
        if (parameter.byReference)
        {
            void* address = type == DT_UNDEFINED ? nullptr : data;
            *word = reinterpret_cast<std::uintptr_t>(address);
            return true;
        }
        if (!parameter.slot || parameter.slot > sizeof *word || !data)
            return false;
        if (parameter.slot == 4 && byteSize >= 4)
        {
            // Most arguments: one int, float, DWORD or enumerator.
            std::uint32_t value;
            std::memcpy(&value, data, sizeof value);
            *word = value;
            return true;
        }
        *word = 0;
        CDataHolder::CopyFirstBytes(word, data, byteSize < parameter.slot ? byteSize : parameter.slot);
        return true;
    }
    // Call for a TakesWords binding: count words in parameter order; stores a small result.
    // False, as for a call that raised an exception, when the count is not the signature's.
    bool CallWords(void* object, void* function, const std::uint64_t* words, int count, CDataHolder* result) const
    {
        DWORD value = 0;
        if (!(object ? CallWordsValue(object, function, words, count, result->IsFloat(), &value)
                     : CallPlainWords(function, words, count, result->IsFloat(), &value)))
            return false;
        const DWORD size = result->GetByteSize();
        if (size >= 1 && size <= 4 && result->GetData())
            CDataHolder::CopyFirstBytes(result->GetData(), &value, size);
        return true;
    }
    // The same call giving back the returned 32-bit value (a float's bits, for a float result)
    // instead of storing it.
    bool CallWordsValue(void* object, void* function, const std::uint64_t* words, int count, bool isFloat,
                        DWORD* value) const;
    // Whether CallIntegers serves the binding: a plain call whose words all go into integer
    // registers and whose result is no float.
    bool CallsIntegers() const { return m_bPlainIntegers; }
    // CallWordsValue for such a binding, with the signature's count of words.
    bool CallIntegers(void* function, const std::uint64_t* words, DWORD* out) const
    {
        if (!function)
            return false;
        std::uint64_t registers[MaxIntegerWords] = {};
        for (int i = 0; i < m_iArguments && i < MaxIntegerWords; ++i)
            registers[i] = Widen(i, words);
        return CallRegisterWords(function, registers, out);
    }
    // CallWordsValue of a plain call.
    bool CallPlainWords(void* function, const std::uint64_t* words, int count, bool isFloat, DWORD* out) const
    {
        if (m_bPlainIntegers && !isFloat)
            return count == m_iArguments && CallIntegers(function, words, out);
        return CallWordsValue(nullptr, function, words, count, isFloat, out);
    }
    // Whether CallRegisterWords serves the binding: a plain call whose arguments are all 32-bit
    // integers or pointers and whose result is no float.
    bool CallsRegisterWords() const { return m_bPlainIntegers && m_bIntsOrPointers; }
    int GetArgumentCount() const { return m_iArguments; }
    // For such a binding: whether argument i is a pointer (else a 32-bit integer).
    bool IsPointerWord(int i) const { return m_wordShifts[i] == 0; }
    // CallRegisterWords of a binding of two arguments.
    bool CallTwoRegisterWords(void* function, std::uint64_t first, std::uint64_t second, DWORD* out) const
    {
        std::uint64_t value = 0;
        try
        {
            value = CallRegisters(function, first, second);
        }
        catch (...)
        {
            return false;
        }
        *out = m_bVoidResult ? 0 : static_cast<DWORD>(value);
        return true;
    }
    // CallIntegers for such a binding, with each argument already as its register takes it: a
    // 32-bit integer widened with its sign, a pointer whole.
    bool CallRegisterWords(void* function, const std::uint64_t* r, DWORD* out) const
    {
        std::uint64_t value = 0;
        try
        {
            switch (m_iArguments)
            {
            case 0:
                value = CallRegisters(function);
                break;
            case 1:
                value = CallRegisters(function, r[0]);
                break;
            case 2:
                value = CallRegisters(function, r[0], r[1]);
                break;
            case 3:
                value = CallRegisters(function, r[0], r[1], r[2]);
                break;
            case 4:
                value = CallRegisters(function, r[0], r[1], r[2], r[3]);
                break;
            case 5:
                value = CallRegisters(function, r[0], r[1], r[2], r[3], r[4]);
                break;
            default:
                value = CallRegisters(function, r[0], r[1], r[2], r[3], r[4], r[5]);
                break;
            }
        }
        catch (...)
        {
            return false;
        }
        *out = m_bVoidResult ? 0 : static_cast<DWORD>(value);
        return true;
    }
    bool IsResultFloat() const { return m_bResultFloat; }
    // TakesWordsInto for a result cell that would be made with this datatype manager; the
    // declared result then takes 1 to 4 bytes.
    bool TakesWordsWith(const IDatatypeManager* types) const
    {
        return m_bTakesWords && types == m_pTypes && m_dwResultSize >= 1;
    }
    DATATYPEID GetResultType() const { return m_resultType; }
    DWORD GetResultSize() const { return m_dwResultSize; }

private:
    struct BoundParameter
    {
        bool described = false;
        Parameter parameter;
    };

    void* m_pFunction = nullptr;
    DTDECLARATION m_definition = nullptr;
    IDatatypeManager* m_pTypes = nullptr;
    std::vector<BoundParameter> m_parameters;
    bool m_bResultDeclared = false;
    bool m_bResultKnown = false;
    bool m_bResultFloat = false;
    DATATYPEID m_resultType = DT_UNDEFINED;
    DWORD m_dwResultSize = 0;
    int m_iMethodIndex = -1;
    bool m_bTakesWords = false;
    bool m_bIntegerWords = false;
    // The signature's argument count, -1 without a signature.
    int m_iArguments = -1;
    // For m_bIntegerWords: how each argument's word goes into its integer register.
    static constexpr int MaxIntegerWords = 6;
    unsigned char m_wordKinds[MaxIntegerWords] = {};
    // For m_bPlainIntegers: the bits above each word's own are dropped by shifting them out and
    // back, arithmetically for a signed word.
    bool m_bPlainIntegers = false;
    unsigned char m_wordShifts[MaxIntegerWords] = {};
    bool m_wordSigned[MaxIntegerWords] = {};
    // Every word a 32-bit integer, the most usual signature.
    bool m_bAllInt32 = false;
    // Every word a 32-bit integer or a pointer.
    bool m_bIntsOrPointers = false;
    // Word i as its integer register takes it: widened from its 32 or 8 bits, with or without
    // its sign, or whole.
    std::uint64_t Widen(int i, const std::uint64_t* words) const
    {
        if (m_bAllInt32)
            return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(words[i])));
        const unsigned shift = m_wordShifts[i];
        const std::uint64_t raised = words[i] << shift;
        return m_wordSigned[i] ? static_cast<std::uint64_t>(static_cast<std::int64_t>(raised) >> shift)
                               : raised >> shift;
    }
    // The call with its arguments in integer registers, through one function type per count: the
    // check of calls through a differently typed pointer stays off, as for CallWordsValue.
    template <class... Words>
#if defined(__clang__)
    __attribute__((no_sanitize("function")))
#endif
    static std::uint64_t
    CallRegisters(void* function, Words... words)
    {
        return reinterpret_cast<std::uint64_t (*)(Words...)>(function)(words...);
    }
    static unsigned s_uChanges;
    bool m_bMethod = false;
    bool m_bVoidResult = false;
    std::unique_ptr<CNativeSignature> m_pSignature;
};
