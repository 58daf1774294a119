/*
 * Turns a script declaration into the signature that a native call needs. The result and parameter
 * types are looked up in the datatype manager, sized, and mapped to native kinds in declaration
 * order. A null return covers a null declaration, a failed lookup and a signature that the
 * constructor rejects.
 */
#include "NativeDeclaration.h"

namespace
{
bool SizeOf(IDatatypeManager& types, DATATYPEID type, DWORD count, DWORD* size)
{
    DWORD element = 0;
    if (!types.GetTypeInfo(type, nullptr, &element, nullptr, nullptr))
        return false;
    *size = element * count;
    return true;
}
} // namespace

std::unique_ptr<CNativeSignature> MakeNativeSignature(IDatatypeManager& types, DTDECLARATION declaration, bool method)
{
    if (!declaration)
        return nullptr;
    DATATYPEID resultType = DT_UNDEFINED;
    if (!types.GetDeclarationInfo(declaration, nullptr, &resultType, nullptr, nullptr, nullptr))
        return nullptr;
    DWORD resultSize = 0;
    // Without a result type there is nothing to size, and resultSize stays 0.
    if (resultType != DT_UNDEFINED && resultType != DT_NONE && !SizeOf(types, resultType, 1, &resultSize))
        return nullptr;
    const NativeResult result = NativeResultForType(resultType, resultSize);

    std::vector<NativeArg> args;
    // The result pointer goes ahead of the declared parameters, because the callee takes it as its
    // first argument.
    if (result == NativeResult::Pointer)
        args.push_back({NativeArgKind::Pointer, sizeof(void*)});
    for (DTPARAMETER p = types.GetFirstParameter(declaration); p; types.GetNextParameter(&p))
    {
        DATATYPEID type = DT_UNDEFINED;
        DWORD byReference = 0;
        DWORD count = 0;
        DWORD size = 0;
        if (!types.GetParameterInfo(p, nullptr, &type, &byReference, &count) || !SizeOf(types, type, count, &size))
            return nullptr;
        args.push_back(NativeArgForType(type, size, byReference != 0));
    }
    try
    {
        return std::make_unique<CNativeSignature>(args, result, method);
    }
    catch (const CNativeCallError&)
    {
        return nullptr;
    }
}
