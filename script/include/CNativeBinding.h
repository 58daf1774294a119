// CNativeBinding: a library function or interface operation that a call node bound at its first
// run, with its declaration and the native signature made from it. The operator and call nodes
// push their arguments through it and call it.
#pragma once

#include <IDatatypeManager.h>
#include <plat/WinTypes.h>

#include <memory>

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
    };

    bool IsBound() const { return m_pFunction != nullptr; }
    void BindFunction(void* function) { m_pFunction = function; }
    void* GetFunction() const { return m_pFunction; }
    bool HasDefinition() const { return m_definition != nullptr; }
    DTDECLARATION GetDefinition() const { return m_definition; }
    // Keeps the declaration and makes its signature; false when it cannot be called natively.
    bool Define(IDatatypeManager& types, DTDECLARATION declaration, bool method);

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

private:
    void* m_pFunction = nullptr;
    DTDECLARATION m_definition = nullptr;
    std::unique_ptr<CNativeSignature> m_pSignature;
};
