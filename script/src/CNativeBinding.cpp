/*
 * Ties a script declaration to a native function so that it can be called with script values.
 * Define comes first: it builds the signature and caches the facts about arguments and result that
 * later calls read. Arguments then travel in one of two ways, as an array of words for
 * CallWordsValue or as bytes on the compiler's stack for Call. Both ways turn an exception from
 * the native function into a false return. The result holder must have its type before Call, which
 * reads its size and type to decide how the value comes back.
 */
#include "CNativeBinding.h"

#include "CCompiler.h"
#include "CDataHolder.h"

#include <NativeCall.h>
#include <NativeDeclaration.h>

#include <cstring>

// Shared by all bindings and raised once for each Define that gets its signature; a failed Define
// leaves it alone.
unsigned CNativeBinding::s_uChanges = 0;

CNativeBinding::CNativeBinding() = default;
CNativeBinding::~CNativeBinding() = default;

bool CNativeBinding::Define(IDatatypeManager& types, DTDECLARATION declaration, bool method)
{
    // Built into a local first, so that a declaration without a usable signature leaves the
    // earlier binding whole.
    std::unique_ptr<CNativeSignature> signature = MakeNativeSignature(types, declaration, method);
    if (!signature)
        return false;
    m_pSignature = std::move(signature);
    m_definition = declaration;
    ++s_uChanges;
    m_pTypes = &types;
    m_parameters.clear();
    for (DTPARAMETER p = types.GetFirstParameter(declaration); p; p = types.GetNextParameter(&p))
    {
        BoundParameter bound;
        // A parameter that cannot be described still takes its place in the list, which keeps
        // positions aligned with the declaration; Define does not fail for it.
        bound.described = DescribeParameter(types, p, &bound.parameter);
        m_parameters.push_back(bound);
    }
    // Reset before the query, so that a failed lookup does not leave the result of an earlier
    // declaration behind.
    m_resultType = DT_UNDEFINED;
    m_iMethodIndex = -1;
    m_bResultDeclared =
        types.GetDeclarationInfo(declaration, nullptr, &m_resultType, nullptr, nullptr, &m_iMethodIndex);
    const CDataHolder probe(nullptr, &types);
    m_bResultKnown = m_bResultDeclared && probe.DescribeType(m_resultType, &m_dwResultSize, &m_bResultFloat);
    // The size is tested last because it may be left from an earlier Define when the result type
    // is not known.
    m_bTakesWords = m_pSignature->TakesWords() && m_bResultKnown && m_dwResultSize <= 4;
    m_bIntegerWords = m_bTakesWords && m_pSignature->TakesIntegerWords() && !m_bResultFloat;
    m_bMethod = m_pSignature->IsMethod();
    m_bVoidResult = m_pSignature->GetResult() == NativeResult::Void;
    const std::vector<NativeArg>& args = m_pSignature->GetArguments();
    m_iArguments = static_cast<int>(args.size());
    // The object pointer of a method takes a word of its own: were the limit six, a method with
    // six arguments would need seven and lose the integer path.
    if (args.size() + (m_bMethod ? 1 : 0) > MaxIntegerWords)
        m_bIntegerWords = false;
    // The flag in the condition also bounds the index, since longer argument lists have just
    // cleared it.
    for (size_t i = 0; m_bIntegerWords && i < args.size(); ++i)
        m_wordKinds[i] = static_cast<unsigned char>(args[i].kind);
    m_bPlainIntegers = m_bIntegerWords && !m_bMethod;
    m_bAllInt32 = m_bPlainIntegers;
    m_bIntsOrPointers = m_bPlainIntegers;
    for (size_t i = 0; m_bPlainIntegers && i < args.size(); ++i)
    {
        m_bAllInt32 = m_bAllInt32 && args[i].kind == NativeArgKind::Int32;
        m_bIntsOrPointers =
            m_bIntsOrPointers && (args[i].kind == NativeArgKind::Int32 || args[i].kind == NativeArgKind::Pointer);
        // As CallWordsValue widens them.
        switch (args[i].kind)
        {
        case NativeArgKind::Int32:
            // The shift is 64 less the bits the kind keeps, here 64 - 32. Moving a word up and
            // back down by it drops the upper half, and the signed flag tells which bits fill it:
            // 0xFFFFFFFF widens to -1.
            m_wordShifts[i] = 32;
            m_wordSigned[i] = true;
            break;
        case NativeArgKind::Bool:
            // One byte is kept, 64 - 8 = 56, and zeros fill the rest, so 0x1FF becomes 0xFF.
            m_wordShifts[i] = 56;
            m_wordSigned[i] = false;
            break;
        case NativeArgKind::Char:
            m_wordShifts[i] = 56;
            m_wordSigned[i] = true;
            break;
        default: // Pointer
            m_wordShifts[i] = 0;
            m_wordSigned[i] = false;
            break;
        }
    }
    return true;
}

// The word path hands its value back in a single DWORD, so a holder larger than four bytes has to
// go through Call.
bool CNativeBinding::TakesWords(const CDataHolder* result) const
{
    return m_bTakesWords && result->GetByteSize() <= 4;
}

bool CNativeBinding::ArgumentWord(CDataHolder* value, const Parameter& parameter, std::uint64_t* word)
{
    return value && ArgumentWord(value->GetData(), value->GetByteSize(), value->GetType(), parameter, word);
}

namespace
{
using IntegerRegisterFunction = std::uint64_t (*)(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                                                  std::uint64_t, std::uint64_t);
} // namespace

// The integer call is made here as CNativeSignature::InvokeIntegerWords makes it, through one
// uniform function type: the check of calls through a differently typed pointer stays off.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
bool CNativeBinding::CallWordsValue(void* object, void* function, const std::uint64_t* words, int count,
                                    bool isFloat, DWORD* out) const
{
    // Fast path, working from the cached flags and kinds without consulting the signature object.
    // A float result or a different count falls through to the general path below.
    if (m_bIntegerWords && !isFloat && count == m_iArguments)
    {
        // What CallWordsInt checks before it calls.
        if (!function || m_bMethod != (object != nullptr))
            return false;
        // Zero-filled because the call passes six words whatever the count; positions without an
        // argument go as zero.
        std::uint64_t integers[MaxIntegerWords] = {};
        int next = 0;
        if (m_bMethod)
            integers[next++] = reinterpret_cast<std::uintptr_t>(object);
        // Each word as InvokeInRegisters reads the slot from a block.
        for (int i = 0; i < count; ++i, ++next)
        {
            const std::uint64_t word = words[i];
            switch (static_cast<NativeArgKind>(m_wordKinds[i]))
            {
            case NativeArgKind::Int32:
                // Keeps the low 32 bits and extends their sign: 0x00000000FFFFFFFE becomes -2, or
                // 0xFFFFFFFFFFFFFFFE.
                integers[next] = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(word)));
                break;
            case NativeArgKind::Bool:
                integers[next] = static_cast<std::uint8_t>(word);
                break;
            case NativeArgKind::Char:
                // Spelled signed char because the sign of plain char depends on the platform; 0x80
                // becomes -128.
                integers[next] = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(word)));
                break;
            default: // Pointer
                integers[next] = word;
                break;
            }
        }
        std::uint64_t value = 0;
        try
        {
            value = reinterpret_cast<IntegerRegisterFunction>(function)(integers[0], integers[1], integers[2],
                                                                        integers[3], integers[4], integers[5]);
        }
        catch (...)
        {
            return false;
        }
        *out = m_bVoidResult ? 0 : static_cast<DWORD>(value);
        return true;
    }
    // The argument block of another count would not fit the signature either.
    if (!m_pSignature || count != m_iArguments)
        return false;
    DWORD value = 0;
    try
    {
        if (m_bIntegerWords && !isFloat)
        {
            // What CallWordsInt checks before it calls.
            if (!function || m_pSignature->IsMethod() != (object != nullptr))
                return false;
            value = m_pSignature->InvokeIntegerWords(object, function, words);
        }
        else if (isFloat)
        {
            const float f = CallWordsFloat(*m_pSignature, object, function, words);
            // The bits of the float are copied, not converted: 1.0f arrives in out as 0x3F800000,
            // so the caller must read it as a float again.
            std::memcpy(&value, &f, sizeof value);
        }
        else
            value = CallWordsInt(*m_pSignature, object, function, words);
    }
    catch (...)
    {
        return false;
    }
    *out = value;
    return true;
}

// Uses the result type cached by Define where PrepareResult asks the type manager. The method
// index is stored before the holder is typed, so it may be set even when false is returned.
bool CNativeBinding::PrepareBoundResult(CDataHolder* result, int* methodIndex) const
{
    if (!m_bResultDeclared)
        return false;
    if (methodIndex)
        *methodIndex = m_iMethodIndex;
    result->Clear();
    // The cached size and float flag were looked up in m_pTypes, so the shortcut holds only for a
    // holder of that same manager; others look the type up again.
    if (m_bResultKnown && result->GetDatatypeManager() == m_pTypes)
        return result->SetKnownType(m_resultType, m_dwResultSize, m_bResultFloat, 1, nullptr);
    return result->SetType(m_resultType, 1, nullptr);
}

const char* CNativeBinding::TypeName(IDatatypeManager* types, DATATYPEID type)
{
    const char* name = nullptr;
    if (!types || !types->GetTypeInfo(type, nullptr, nullptr, &name, nullptr))
        return nullptr;
    return name;
}

// Writes to out only after both lookups have succeeded, so a failure leaves it as it was.
bool CNativeBinding::DescribeParameter(IDatatypeManager& types, DTPARAMETER parameter, Parameter* out)
{
    DATATYPEID type = DT_UNDEFINED;
    DWORD byReference = 0;
    DWORD count = 0;
    DWORD elementSize = 0;
    if (!parameter || !types.GetParameterInfo(parameter, nullptr, &type, &byReference, &count) ||
        !types.GetTypeInfo(type, nullptr, &elementSize, nullptr, nullptr))
        return false;
    out->type = type;
    out->byReference = byReference != 0;
    // A count of zero stands for a single element: size 4 with count 3 gives 12, with count 0
    // gives 4.
    out->size = elementSize * (count ? count : 1);
    out->slot = out->byReference ? 0 : NativeSlotSize(NativeArgForType(out->type, out->size, false));
    return true;
}

bool CNativeBinding::PrepareResult(IDatatypeManager& types, DTDECLARATION declaration, CDataHolder* result,
                                   int* methodIndex)
{
    DATATYPEID type = DT_UNDEFINED;
    int index = -1;
    if (!types.GetDeclarationInfo(declaration, nullptr, &type, nullptr, nullptr, &index))
        return false;
    if (methodIndex)
        *methodIndex = index;
    result->Clear();
    return result->SetType(type, 1, nullptr);
}

DWORD CNativeBinding::PushArgument(CCompiler* compiler, CDataHolder* value, const Parameter& parameter)
{
    return compiler->PushValue(value, parameter.byReference, parameter.slot);
}

// Expects the arguments on the stack already, with pushed as their total in bytes. Those bytes are
// popped on success and on failure alike, so the caller must not pop them again.
bool CNativeBinding::Call(CCompiler* compiler, void* object, void* function, DWORD pushed, CDataHolder* result) const
{
    const DWORD size = result->GetByteSize();
    // A result over four bytes does not fit the returned value, so the address of its storage is
    // pushed after the arguments.
    if (size > 4)
    {
        void* address = result->GetType() == DT_UNDEFINED ? nullptr : result->GetData();
        const DWORD slot = compiler->Push(&address, sizeof address);
        if (!slot)
        {
            compiler->Pop(nullptr, pushed);
            return false;
        }
        // Counted in so that the call and the final pop cover it: with 8-byte pointers, 12 bytes
        // of arguments become 20.
        pushed += sizeof address;
    }
    bool called = m_pSignature != nullptr;
    DWORD value = 0;
    try
    {
        // Without a signature nothing is called, but control still reaches the pop below.
        if (!m_pSignature)
            ;
        else if (result->IsFloat())
        {
            const float f = object ? CallMethodFloat(*m_pSignature, object, function, pushed, compiler->GetTop())
                                   : CallPlainFloat(*m_pSignature, function, pushed, compiler->GetTop());
            std::memcpy(&value, &f, sizeof value);
        }
        else
            value = object ? CallMethodInt(*m_pSignature, object, function, pushed, compiler->GetTop())
                           : CallPlainInt(*m_pSignature, function, pushed, compiler->GetTop());
    }
    catch (...)
    {
        called = false;
    }
    // Popped only after the call, which reads its arguments from the top of the stack.
    compiler->Pop(nullptr, pushed);
    // Only results of one to four bytes are copied from value; a 2-byte result takes its first two
    // bytes. After a failed call the holder is not written here.
    if (called && size >= 1 && size <= 4 && result->GetData())
        CDataHolder::CopyFirstBytes(result->GetData(), &value, size);
    return called;
}
