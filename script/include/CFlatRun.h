// CFlatRun: the flat form of a while loop's later passes, made while the trace is closed once
// its condition and body have run and bound their operators and calls. The bound operators and
// library calls of the condition and of the body's statements, and the bound ones below them,
// are kept as a compact array with the operators, functions, parameters and operand places
// their binding settled, so a pass runs them without the tree's virtual calls and without
// looking again at what linking and binding decided. Every other statement, operand and node
// runs through the tree as before, and a pass that the form no longer describes (the trace
// open, a binding made anew, another datatype manager) runs through the tree as a whole.
//
// A pass gives the same values, messages and calls in the same order as the tree's run: the
// form only takes shorter ways to what the tree's bound operators and calls do.
#pragma once

#include "CNativeBinding.h"
#include "COperandForm.h"

#include <IDatatypeManager.h>

#include <cstdint>
#include <memory>
#include <vector>

class CCompiler;
class CDataHolder;
class CNode;
class CNodeOp2;
class CNodeFuncCall;
class CNodeVarInst;
class COperand;
struct CCellResult;
struct COperandResult;

class CFlatRun
{
public:
    // For the loop with that condition and body, running into result; NULL when no part of it
    // takes the flat form.
    static std::unique_ptr<CFlatRun> Make(CNode* condition, CNode* body, CCompiler* compiler, CDataHolder* result);

    // Whether a pass into result may run in this form.
    bool IsCurrent(const CDataHolder* result) const;
    // Whether a pass runs now: a run of the same loop within it (a library function that runs
    // the script again) goes through the tree, and the form stays as it is until the pass ends.
    bool IsRunning() const { return m_iRunning > 0; }

    enum class Pass
    {
        Failed, // a part failed: the loop fails
        Ended,  // the loop ends with success
        Again,  // the next pass follows
    };
    // One pass as CNodeWhile runs it: the condition, its test, the body, the return and break
    // flags.
    Pass RunPass(CDataHolder* result);

    ~CFlatRun();

private:
    CFlatRun(CCompiler* compiler, IDatatypeManager* types);

    // Where one operand of a flat call is read.
    struct Operand
    {
        enum class Kind : unsigned char
        {
            Variable, // the cell of a declared instance
            Made,     // the value a constant's first run made, for a call that only copies it
            Flat,     // a flat call below
            Direct,   // a flat call below that takes the direct way
            Tree,     // fetched as the tree's bound call fetches it
        };
        Kind kind = Kind::Tree;
        // The node (run target) the operand comes from.
        CNode* node = nullptr;
        OperandSource source = OperandSource::Run;
        CNodeVarInst* instance = nullptr;
        int flat = -1;
        // Flat, Direct: the value that holds its result, while the call above runs.
        int held = -1;
        bool copied = false;
        // Made: where the constant holds it.
        void* data = nullptr;
        DWORD size = 0;
        DATATYPEID type = DT_UNDEFINED;
    };
    static constexpr int MaxOperands = 6;
    // A bound operator or library call.
    struct Call
    {
        CNodeOp2* op = nullptr;
        CNodeFuncCall* call = nullptr;
        const CNativeBinding* binding = nullptr;
        int count = 0;
        Operand operands[MaxOperands];
        // The direct way: every argument a 32-bit integer by value or a reference, read from a
        // variable, a constant or a flat call below, and one integer result of 1 to 4 bytes; the
        // result cell is cleared only where the call does not end by setting it.
        bool direct = false;
        // The arguments passed (an operator's two, a call's parameters), and for each the type
        // the binding takes, whether it goes by reference and the bytes a referenced operand of
        // an operator must hold at least.
        int words = 0;
        DATATYPEID types[MaxOperands] = {};
        bool byReference[MaxOperands] = {};
        DWORD referenced[MaxOperands] = {};
        void* function = nullptr;
        DATATYPEID resultType = DT_UNDEFINED;
        DWORD resultSize = 0;
        bool writesBack = false;
        CNode* writeBack = nullptr;
    };
    // A statement of the condition or the body: its node, and its flat call where it has one.
    struct Statement
    {
        CNode* node = nullptr;
        int flat = -1;
    };
    struct CellOut;
    struct OperandOut;

    int MakeCall(CNode* node, bool intoCell, const CDataHolder* result);
    bool MakeOperand(Operand& operand, CNode* node, OperandSource source, bool copied);
    // Whether the binding passes argument i, of that parameter, the direct way.
    static bool IsDirect(const CNativeBinding& binding, int i, const CNativeBinding::Parameter* parameter);
    void MakeDirect(Call& call, const CNativeBinding::Parameter* const* parameters, int words);
    // Neither the trace opened nor any binding made anew since the form was made.
    bool Settled() const;
    bool RunStatement(const Statement& statement, CDataHolder* result);
    bool Fetch(const Operand& operand, COperand& value);
    template <class Result> bool RunOp(const Call& call, Result& result);
    template <class Result> bool RunFunction(const Call& call, Result& result);
    template <class Out> bool RunDirect(const Call& call, Out out);
    // RunDirect of an operator.
    template <class Out> bool RunOpDirect(const Call& call, Out out);
    enum class Read
    {
        Value,
        Failed,
        Returned, // the return flag is set
    };
    // The value of an operand of a direct call.
    Read ReadOperand(const Operand& operand, void** data, DWORD* size, DATATYPEID* type);
    // The word of argument i of a direct call; false where its operand is not of the type the
    // binding was made for or not as large as the word needs.
    static bool MakeWord(const Call& call, int i, void* data, DWORD size, DATATYPEID type, std::uint64_t* word);
    template <class Node> const auto* FormOf(Node* node) const;
    // The message of an argument that failed, for a call; false.
    bool FailArgument(const Call& call, int i);

    CCompiler* m_pCompiler;
    IDatatypeManager* m_pTypes;
    CNode* m_pBody = nullptr;
    unsigned m_uChanges;
    std::vector<Call> m_calls;
    Statement m_condition;
    std::vector<Statement> m_body;
    // The body is a list: the return flag is tested after each statement.
    bool m_bList = false;
    // One value for each flat operand of a call; a pass does not run within another.
    std::unique_ptr<COperand[]> m_pHeld;
    int m_iHeld = 0;
    int m_iRunning = 0;
};
