// The function nodes: names, declarations, calls and use statements. A call reaches a library
// function (bound by its name decorated with the argument types), an operation of an interface
// pointer, or, when a use statement lists its name, a function of another script object.
#pragma once

#include "CCompiler.h"
#include "CNativeBinding.h"
#include "CNodeString.h"
#include "COperandForm.h"
#include "CScriptTrace.h"
#include "NodeClassIds.h"

#include <string>
#include <vector>

class COperand;

class CNodeVarInst;

class CNodeFuncName : public CNodeString
{
public:
    explicit CNodeFuncName(CNode* parent) : CNodeString(NODE_FUNCNAME, parent) {}
    CNode* IsNamed(const char* name) override;
    void AddChild(int slot, CNode* child) override;
    void Dump(int depth) override;
};

class CNodeFuncDecl : public CNodeString
{
public:
    explicit CNodeFuncDecl(CNode* parent) : CNodeString(NODE_FUNCDECL, parent) {}
    ~CNodeFuncDecl() override;

    CNode* IsNamed(const char* name) override;
    // A declaration does nothing where it stands.
    bool Run(CDataHolder* result) override;
    bool Link(CNode* parent, CCompiler* compiler) override;
    bool Prepare(CNode* parent, CCompiler* compiler) override;
    void AddChild(int slot, CNode* child) override;
    void Dump(int depth) override;

    // Runs the function with its parameters bound to the top of the parameter stack.
    bool Call(CDataHolder* result);
    CNode* GetBody() const { return m_pBody; }
    CNode* GetParameters() const { return m_pParameters; }

protected:
    int SerializeTail(IClassStorage* storage) override;

private:
    struct Binding
    {
        CNodeVarInst* instance;
        CDataHolder* previous;
    };
    bool BindParameters(std::vector<Binding>& bound);

    CNode* m_pBody = nullptr;
    CNode* m_pParameters = nullptr;
    CNode* m_pReturnType = nullptr;
};

class CNodeFuncCall : public CNodeString
{
public:
    // A later run straight into an operand of the call above, where the run into a value cell
    // of its own would take the words path; *handled false where it would not (nothing ran).
    bool EvaluateInto(COperand& operand, bool* handled);

    static constexpr int MaxDecoratedName = 511;
    // Calls of at most this many register arguments hand them over as words.
    static constexpr int MaxWordArguments = 16;

    explicit CNodeFuncCall(CNode* parent) : CNodeString(NODE_FUNCCALL, parent) {}
    ~CNodeFuncCall() override;

    bool Run(CDataHolder* result) override;
    bool Link(CNode* parent, CCompiler* compiler) override;
    bool Prepare(CNode* parent, CCompiler* compiler) override;
    void AddChild(int slot, CNode* child) override;
    void Dump(int depth) override;

    bool IsScriptCall() const { return m_bScriptCall; }
    const char* GetScriptObjectName() const { return m_scriptObject.GetString(); }

protected:
    int SerializeTail(IClassStorage* storage) override;

private:
    // Runs every argument into its own cell; false on failure, *returned on a return.
    bool RunArguments(CDataHolder** cells, int count, bool* returned, const char* message);
    bool Bind(CDataHolder** cells, int count);
    bool CallNative(CDataHolder* result, CDataHolder** cells, int count, CDataHolder* interfaceCell);
    static constexpr int MaxOperands = 6;
    // What a later run whose arguments travel as words reads, known once the call is bound:
    // where each argument comes from and whether the call only copies it, and the parameters.
    // Made at the first such run, dropped when the call is linked or bound anew.
    struct WordForm
    {
        bool made = false;
        int count = 0;
        COperandForm arguments[MaxOperands];
        bool copied[MaxOperands] = {};
        int parameters = 0;
        const CNativeBinding::Parameter* parameter[MaxWordArguments] = {};
    };
    // The form, made when missing, where this run's arguments travel as words (the binding's
    // check of the result aside); NULL where they do not.
    const WordForm* Words()
    {
        if (m_form.made && !CScriptTrace::IsOpen() && m_pCompiler->GetDatatypeManager())
            return &m_form;
        return MakeWords();
    }
    const WordForm* MakeWords();
    // A later run of a bound library call whose arguments travel as words, with the trace closed.
    template <class Result> bool CallInWords(Result& result, const WordForm& form);
    // The rest of such a run once every argument is fetched.
    template <class Result> bool CallFetched(Result& result, const WordForm& form, const COperand* operands);
    friend class CFlatRun;
    bool TakesWords(const IDatatypeManager* types) const;
    bool CallScript(CDataHolder* result);

    CNode* m_pInterface = nullptr;
    void* m_pInterfacePointer = nullptr;
    CNativeBinding m_binding;
    CDynString m_boundName;
    int m_iMethodIndex = -1;
    bool m_bScriptCall = false;
    CDynString m_scriptObject;
    WordForm m_form;
};

class CNodeUse : public CNode
{
public:
    explicit CNodeUse(CNode* parent) : CNode(NODE_USE, parent) {}
    CNode* IsNamed(const char* name) override;
    bool Run(CDataHolder* result) override;
    // Children are kept as delivered; a list of names is not spliced.
    void AddChild(int slot, CNode* child) override;
    void Dump(int depth) override;
    // The object named by a constant string in braces, else "".
    std::string GetObjectName() const;
};
