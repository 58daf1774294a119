/*
 * Runs a loop's condition and body from prepared call records instead of walking the node tree on
 * each pass. Make turns bound operators and function calls into records, which refer to nested
 * calls by index, and leaves other nodes to the tree. RunPass then runs one pass, choosing for
 * each call the direct way, which hands register words to the native function, the flat way
 * through CallFetched, or the node's own run. The records hold only while no binding changes and
 * no trace is open, so Settled is asked again before each shortcut.
 */
#include "CFlatRun.h"

#include "CCompiler.h"
#include "CDataHolder.h"
#include "CNodeConst.h"
#include "CNodeFunctions.h"
#include "CNodeOp2.h"
#include "CNodeVariables.h"
#include "COperand.h"
#include "CScriptTrace.h"
#include "NodeClassIds.h"

#include <cstdint>
#include <cstring>

namespace
{
// The classes that run as the base list does: each child in turn, the return flag tested after
// each one.
bool RunsAsList(const CNode* node)
{
    const int id = node->GetClassId();
    return id == NODE_LIST || id == NODE_EXP || id == NODE_STATEMENT || id == NODE_PROGRAM || id == NODE_FOR;
}
} // namespace

// Where the direct way leaves a call's result: in the caller's value cell, as the call's run
// does, or in the operand of the call above, which reads what that cell would show.
struct CFlatRun::CellOut
{
    CDataHolder* cell;
    void Clear() { cell->Clear(); }
    // The cell gets the result's type and size before the native call, because Store writes
    // through its data pointer without a check of its own.
    void Prepare(const Call& call) { cell->ClearToSmall(call.resultType, call.resultSize, false); }
    void Store(const Call& call, DWORD value)
    {
        // The direct way's results take 1 to 4 bytes.
        void* data = cell->GetData();
        switch (call.resultSize)
        {
        case 1:
            std::memcpy(data, &value, 1);
            break;
        case 2:
            std::memcpy(data, &value, 2);
            break;
        case 3:
            std::memcpy(data, &value, 3);
            break;
        default:
            std::memcpy(data, &value, 4);
            break;
        }
    }
    // Used when a direct call has to fall back on CallFetched, which takes its target in this
    // form.
    CCellResult Result() { return {cell}; }
};

struct CFlatRun::OperandOut
{
    COperand* operand;
    void Clear() { operand->TakeNothing(); }
    // The operand first gets a zero of the result's type, which stays there if the native call
    // fails.
    void Prepare(const Call& call) { operand->TakeResult(call.resultType, call.resultSize, 0); }
    void Store(const Call& call, DWORD value) { operand->TakeResult(call.resultType, call.resultSize, value); }
    COperandResult Result() { return {operand}; }
};

// The change counter is read before any call is prepared, so a binding made during the preparation
// also counts as a change and keeps the records from being used.
CFlatRun::CFlatRun(CCompiler* compiler, IDatatypeManager* types)
    : m_pCompiler(compiler), m_pTypes(types), m_uChanges(CNativeBinding::GetChanges())
{
}

CFlatRun::~CFlatRun() = default;

// Gives null when the flat form cannot be used or would gain nothing: without a datatype manager,
// condition or body, with an open trace, with a result cell of another manager, or when no
// statement could be prepared. The result cell itself must not be null.
std::unique_ptr<CFlatRun> CFlatRun::Make(CNode* condition, CNode* body, CCompiler* compiler, CDataHolder* result)
{
    IDatatypeManager* types = compiler ? compiler->GetDatatypeManager() : nullptr;
    if (!types || !condition || !body || CScriptTrace::IsOpen() || result->GetDatatypeManager() != types)
        return nullptr;
    std::unique_ptr<CFlatRun> flat(new CFlatRun(compiler, types));
    flat->m_pBody = body;
    flat->m_condition = {condition, flat->MakeCall(condition->GetRunTarget(), true, result)};
    // A flat index of -1 marks a statement that the tree runs itself. One prepared statement
    // anywhere is enough to keep the object.
    bool any = flat->m_condition.flat >= 0;
    CNode* target = body->GetRunTarget();
    flat->m_bList = RunsAsList(target);
    // A list is opened up so that each child can be prepared on its own. Any other body becomes
    // the single entry that RunPass takes with front().
    if (flat->m_bList)
    {
        for (int i = 0; i < target->GetChildCount(); ++i)
        {
            CNode* child = target->GetChild(i);
            if (!child)
                continue;
            const Statement statement{child, flat->MakeCall(child->GetRunTarget(), true, result)};
            any = any || statement.flat >= 0;
            flat->m_body.push_back(statement);
        }
    }
    else
    {
        const Statement statement{body, flat->MakeCall(target, true, result)};
        any = any || statement.flat >= 0;
        flat->m_body.push_back(statement);
    }
    if (!any)
        return nullptr;
    // Allocated only now, because m_iHeld has by this point counted every nested call that needs a
    // place for its result.
    flat->m_pHeld.reset(new COperand[flat->m_iHeld > 0 ? flat->m_iHeld : 1]);
    return flat;
}

// Prepares one node and returns its index in m_calls, or -1 when the tree must run it. Operands
// come first, so an operator nested in another gets index 0 and the outer one index 1. Indexes are
// kept rather than pointers because the vector moves its elements as it grows. intoCell says
// whether the result goes into the loop's cell or into an operand of the call above.
int CFlatRun::MakeCall(CNode* node, bool intoCell, const CDataHolder* result)
{
    Call call;
    if (node->GetClassId() == NODE_OP2)
    {
        CNodeOp2* op = static_cast<CNodeOp2*>(node);
        // The return flag and the log are taken from m_pCompiler during the run, so a node of
        // another compiler cannot take part.
        if (op->m_pCompiler != m_pCompiler)
            return -1;
        const CNodeOp2::WordForm* form = op->Words();
        const CNativeBinding& binding = op->m_binding;
        if (!form || !(intoCell ? binding.TakesWordsInto(result) : binding.TakesWordsWith(m_pTypes)))
            return -1;
        call.op = op;
        call.binding = &binding;
        call.count = 2;
        // An operand passed by reference is not marked as copied, so a constant in that place is
        // left to the tree.
        if (!MakeOperand(call.operands[0], form->left.node, form->left.source, !form->first->byReference) ||
            !MakeOperand(call.operands[1], form->right.node, form->right.source, !form->second->byReference))
            return -1;
        const CNativeBinding::Parameter* parameters[2] = {form->first, form->second};
        // This must come before the lines below, which replace the parameter types it fills in
        // with the operand types the operator was bound for.
        MakeDirect(call, parameters, 2);
        // An operator is checked against the operand types it was bound for, and a referenced
        // operand must hold the parameter's bytes.
        call.types[0] = op->m_boundLeft;
        call.types[1] = op->m_boundRight;
        for (int i = 0; i < 2; ++i)
            call.referenced[i] = parameters[i]->byReference ? parameters[i]->size : 0;
        call.writesBack = form->writesBack;
        call.writeBack = form->left.node;
    }
    else if (node->GetClassId() == NODE_FUNCCALL)
    {
        CNodeFuncCall* function = static_cast<CNodeFuncCall*>(node);
        if (function->m_pCompiler != m_pCompiler)
            return -1;
        const CNodeFuncCall::WordForm* form = function->Words();
        const CNativeBinding& binding = function->m_binding;
        if (!form || form->count > MaxOperands ||
            !(intoCell ? binding.TakesWordsInto(result) : binding.TakesWordsWith(m_pTypes)))
            return -1;
        call.call = function;
        call.binding = &binding;
        call.count = form->count;
        for (int i = 0; i < form->count; ++i)
            if (!MakeOperand(call.operands[i], form->arguments[i].node, form->arguments[i].source, form->copied[i]))
                return -1;
        // With fewer arguments than parameters some words would have no operand to come from, so
        // the direct way is not tried.
        if (form->parameters <= form->count)
            MakeDirect(call, form->parameter, form->parameters);
    }
    else
        return -1;
    m_calls.push_back(call);
    return static_cast<int>(m_calls.size()) - 1;
}

// Parameter and binding must agree on the kind of word: a reference needs a pointer word, and a
// value needs a four-byte slot that is not a pointer. A missing parameter never fits.
bool CFlatRun::IsDirect(const CNativeBinding& binding, int i, const CNativeBinding::Parameter* parameter)
{
    if (!parameter)
        return false;
    return parameter->byReference ? binding.IsPointerWord(i) : parameter->slot == 4 && !binding.IsPointerWord(i);
}

// Copies the function and the result's layout out of the binding, then decides whether the call
// can do without CallFetched. That takes register words, as many of them as the binding has
// arguments, and a result of 1 to 4 bytes that is not a float.
void CFlatRun::MakeDirect(Call& call, const CNativeBinding::Parameter* const* parameters, int words)
{
    const CNativeBinding& binding = *call.binding;
    call.function = binding.GetFunction();
    call.resultType = binding.GetResultType();
    call.resultSize = binding.GetResultSize();
    call.words = words;
    bool direct = words <= MaxOperands && binding.CallsRegisterWords() && binding.GetArgumentCount() == words &&
                  call.function && call.resultSize >= 1 && call.resultSize <= 4 && !binding.IsResultFloat();
    // The count was tested against MaxOperands above, so the loop does not run when the words
    // would not fit the arrays.
    for (int i = 0; direct && i < words; ++i)
    {
        direct = IsDirect(binding, i, parameters[i]);
        if (direct)
        {
            call.types[i] = parameters[i]->type;
            call.byReference[i] = parameters[i]->byReference;
        }
    }
    // ReadOperand has no case for a tree operand, which has no slot in m_pHeld, so a single one
    // rules out the direct way.
    for (int i = 0; direct && i < call.count; ++i)
        direct = call.operands[i].kind != Operand::Kind::Tree;
    call.direct = direct;
}

// Decides once how the operand will be read on each pass. False means a missing node, a variable
// without an instance or an unknown source, and sends the whole enclosing call back to the tree.
// An operand that merely has no prepared form becomes a Tree operand and the call stays flat.
bool CFlatRun::MakeOperand(Operand& operand, CNode* node, OperandSource source, bool copied)
{
    if (!node)
        return false;
    operand.node = node;
    operand.source = source;
    operand.copied = copied;
    switch (source)
    {
    case OperandSource::Variable:
        operand.kind = Operand::Kind::Variable;
        // Only the instance is remembered. Its value cell is asked for at each read, since it may
        // not exist until the declaration has run.
        operand.instance = static_cast<CNodeVar*>(node)->GetInstance();
        return operand.instance != nullptr;
    case OperandSource::Constant:
        // A value only copied is read where the constant's first run made it, which stays
        // while the datatype manager does.
        operand.kind = copied && static_cast<CNodeConst*>(node)->PeekMade(&operand.data, &operand.size, &operand.type)
                           ? Operand::Kind::Made
                           : Operand::Kind::Tree;
        return true;
    case OperandSource::Operator:
    case OperandSource::Function:
        // A bound call below that takes the flat form too; any other is fetched as the tree's
        // bound call fetches it.
        operand.flat = MakeCall(node, false, nullptr);
        if (operand.flat < 0)
        {
            operand.kind = Operand::Kind::Tree;
            return true;
        }
        operand.kind = m_calls[operand.flat].direct ? Operand::Kind::Direct : Operand::Kind::Flat;
        // Each nested call has a slot of its own, so the pointers ReadOperand hands out for one
        // operand stay good while the next one is evaluated.
        operand.held = m_iHeld++;
        return true;
    case OperandSource::Run:
        operand.kind = Operand::Kind::Tree;
        return true;
    }
    return false;
}

// A pass that is still running has results in m_pHeld, so a script that recurses into the same
// loop must not use this object a second time.
bool CFlatRun::IsCurrent(const CDataHolder* result) const
{
    return !m_iRunning && Settled() && m_pCompiler->GetDatatypeManager() == m_pTypes &&
           result->GetDatatypeManager() == m_pTypes;
}

bool CFlatRun::Settled() const
{
    return !CScriptTrace::IsOpen() && CNativeBinding::GetChanges() == m_uChanges;
}

// Runs the condition, tests it, runs the body and then looks at the return and break flags. Again
// asks for another pass, Ended stops the loop without an error, and Failed passes on a run that
// went wrong.
CFlatRun::Pass CFlatRun::RunPass(CDataHolder* result)
{
    // Counts the pass as running until the function is left by whichever way, and IsCurrent
    // refuses while the count is not zero.
    struct Running
    {
        int& count;
        explicit Running(int& c) : count(c) { ++count; }
        ~Running() { --count; }
    } running(m_iRunning);
    if (!RunStatement(m_condition, result))
        return Pass::Failed;
    // The condition's value must be tested now, because the body's statements write to the same
    // cell.
    if (!result->IsTrue())
        return Pass::Ended;
    if (!Settled())
    {
        // Something during the condition opened the trace or bound a call anew.
        if (!m_pBody->RunNode()->Run(result))
            return Pass::Failed;
    }
    else if (m_bList)
    {
        for (const Statement& statement : m_body)
        {
            if (!RunStatement(statement, result))
                return Pass::Failed;
            if (m_pCompiler->IsReturning())
                break;
        }
    }
    else if (!RunStatement(m_body.front(), result))
        return Pass::Failed;
    if (m_pCompiler->IsReturning())
        return Pass::Ended;
    if (m_pCompiler->m_bBreaking)
    {
        // The break ends this loop alone; left set, it would still be seen by an enclosing one. A
        // return keeps its flag, as it must leave the outer loops too.
        m_pCompiler->m_bBreaking = 0;
        return Pass::Ended;
    }
    return Pass::Again;
}

// Settled is asked for each statement because the one before it may have opened the trace or
// changed a binding. From then on the nodes run themselves.
bool CFlatRun::RunStatement(const Statement& statement, CDataHolder* result)
{
    if (statement.flat >= 0 && Settled())
    {
        const Call& call = m_calls[statement.flat];
        if (call.direct)
            return call.op ? RunOpDirect(call, CellOut{result}) : RunDirect(call, CellOut{result});
        CCellResult cell{result};
        return call.op ? RunOp(call, cell) : RunFunction(call, cell);
    }
    return statement.node->RunNode()->Run(result);
}

// Fills a COperand for the calls that go through CallFetched. A prepared nested call writes its
// result straight into value. When the records no longer hold, and for tree operands, the value is
// fetched from the node instead.
bool CFlatRun::Fetch(const Operand& operand, COperand& value)
{
    switch (operand.kind)
    {
    case Operand::Kind::Variable:
    {
        // A declaration that has not run yet leaves nothing to read, and the run fails.
        const CDataHolder* cell = operand.instance->GetValue();
        if (!cell)
            return false;
        value.Take(*cell);
        return true;
    }
    case Operand::Kind::Made:
        value.TakeValue(operand.data, operand.size, operand.type);
        return true;
    case Operand::Kind::Flat:
    case Operand::Kind::Direct:
        if (Settled())
        {
            const Call& call = m_calls[operand.flat];
            if (call.direct)
                return call.op ? RunOpDirect(call, OperandOut{&value}) : RunDirect(call, OperandOut{&value});
            COperandResult result{&value};
            return call.op ? RunOp(call, result) : RunFunction(call, result);
        }
        break;
    case Operand::Kind::Tree:
        break;
    }
    return value.Fetch(operand.node, operand.source, m_pCompiler, operand.copied);
}

// Names the failed argument, counted from one, for a function call; an operator fails without a
// message. The result is false so that callers can return it directly.
bool CFlatRun::FailArgument(const Call& call, int i)
{
    if (call.call)
        m_pCompiler->Log(1, "Error: Run: Interface Functioncall '%s' can not execute %d. Parameter-Expression \n",
                         call.call->GetName(), i + 1);
    return false;
}

// The form the node's bound call runs with: the one it was made with while no binding changed
// (whatever the trace does meanwhile), else the one made anew now.
template <class Node> const auto* CFlatRun::FormOf(Node* node) const
{
    // Words gives null when the node has no such form any more, and the callers turn that into a
    // failed run.
    return CNativeBinding::GetChanges() == m_uChanges ? &node->m_form : node->Words();
}

// Hands out the address, size and type of an operand where it lies, instead of filling a COperand
// as Fetch does. Variables point into their live cell and made constants to their stored value,
// while a nested call leaves its result in its slot of m_pHeld. The addresses are meant for the
// one call being put together.
inline CFlatRun::Read CFlatRun::ReadOperand(const Operand& operand, void** data, DWORD* size, DATATYPEID* type)
{
    switch (operand.kind)
    {
    case Operand::Kind::Variable:
    {
        // A declaration that has not run yet leaves nothing to read, and the run fails.
        const CDataHolder* cell = operand.instance->GetValue();
        if (!cell)
            return Read::Failed;
        *data = cell->GetData();
        *size = cell->GetByteSize();
        *type = cell->GetType();
        return Read::Value;
    }
    case Operand::Kind::Made:
        *data = operand.data;
        *size = operand.size;
        *type = operand.type;
        return Read::Value;
    default: // a flat call below
    {
        COperand& value = m_pHeld[operand.held];
        const bool fetched = operand.kind == Operand::Kind::Direct && Settled()
                                 ? m_calls[operand.flat].op ? RunOpDirect(m_calls[operand.flat], OperandOut{&value})
                                                            : RunDirect(m_calls[operand.flat], OperandOut{&value})
                                 : Fetch(operand, value);
        if (!fetched)
            return Read::Failed;
        // A return met inside the nested call ends this call without a value, which is not a
        // failure.
        if (m_pCompiler->IsReturning())
            return Read::Returned;
        *data = value.GetData();
        *size = value.GetByteSize();
        *type = value.GetType();
        return Read::Value;
    }
    }
}

// Makes the 64-bit word for one argument. A reference becomes the address and needs at least the
// bytes noted in call.referenced. A value gives its first four bytes with the sign extended, so -1
// becomes 0xFFFFFFFFFFFFFFFF. False for another type or too few bytes sends the caller to
// CallFetched.
inline bool CFlatRun::MakeWord(const Call& call, int i, void* data, DWORD size, DATATYPEID type, std::uint64_t* word)
{
    if (type != call.types[i])
        return false;
    if (call.byReference[i])
    {
        *word = reinterpret_cast<std::uintptr_t>(data);
        return size >= call.referenced[i];
    }
    if (size < 4 || !data)
        return false;
    std::int32_t value;
    std::memcpy(&value, data, sizeof value);
    *word = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    return true;
}

// Reads both operands in place, left before right, and calls the native function with two words.
// If the operands do not fit the words, CallFetched takes over with the same values.
template <class Out> bool CFlatRun::RunOpDirect(const Call& call, Out out)
{
    void* data[2];
    DWORD size[2];
    DATATYPEID type[2];
    for (int i = 0; i < 2; ++i)
    {
        const Read read = ReadOperand(call.operands[i], &data[i], &size[i], &type[i]);
        // The target is emptied in both cases, but only a return met in an operand counts as
        // success.
        if (read != Read::Value)
        {
            out.Clear();
            return read == Read::Returned;
        }
    }
    std::uint64_t words[2];
    // Evaluating the operands may have changed a binding, and the function address kept in the
    // record could then be out of date, so the counter is compared once more.
    if (CNativeBinding::GetChanges() == m_uChanges && MakeWord(call, 0, data[0], size[0], type[0], &words[0]) &&
        MakeWord(call, 1, data[1], size[1], type[1], &words[1]))
    {
        out.Prepare(call);
        DWORD value = 0;
        if (!call.binding->CallTwoRegisterWords(call.function, words[0], words[1], &value))
        {
            m_pCompiler->Log(1, "Exception while running operator '%s'", call.op->GetName());
            return false;
        }
        out.Store(call, value);
        // An operator that changes its left operand succeeds only if the new value also gets back
        // to that operand's node.
        return !call.writesBack || call.writeBack->WriteBack();
    }
    // The rest as the tree's bound operator does it, with the operands fetched here.
    out.Clear();
    COperand operands[2];
    // The values already read are handed over, since evaluating the operands again would repeat
    // their side effects.
    for (int i = 0; i < 2; ++i)
        operands[i].TakeValue(data[i], size[i], type[i]);
    auto result = out.Result();
    const CNodeOp2::WordForm* form = FormOf(call.op);
    return form && call.op->CallFetched(result, *form, operands[0], operands[1]);
}

// Does for a function call what RunOpDirect does for an operator, with up to MaxOperands arguments
// and a message for an argument that fails.
template <class Out> bool CFlatRun::RunDirect(const Call& call, Out out)
{
    void* data[MaxOperands];
    DWORD size[MaxOperands];
    DATATYPEID type[MaxOperands];
    // All arguments are evaluated, including those beyond the words that are passed on.
    for (int i = 0; i < call.count; ++i)
    {
        const Read read = ReadOperand(call.operands[i], &data[i], &size[i], &type[i]);
        if (read != Read::Value)
        {
            out.Clear();
            return read == Read::Returned || FailArgument(call, i);
        }
    }
    // The words as the binding takes them, where the arguments are of the types it was made for.
    std::uint64_t words[MaxOperands] = {};
    bool fits = CNativeBinding::GetChanges() == m_uChanges;
    for (int i = 0; fits && i < call.words; ++i)
        fits = MakeWord(call, i, data[i], size[i], type[i], &words[i]);
    if (!fits)
    {
        // The rest as the tree's bound call does it, with the arguments fetched here.
        out.Clear();
        COperand operands[MaxOperands];
        for (int i = 0; i < call.count; ++i)
            operands[i].TakeValue(data[i], size[i], type[i]);
        auto result = out.Result();
        const CNodeFuncCall::WordForm* form = FormOf(call.call);
        return form && call.call->CallFetched(result, *form, operands);
    }
    out.Prepare(call);
    // Clears an exception left from before, so that the one asked for after the call belongs to
    // this function.
    m_pCompiler->TakeLibraryException();
    DWORD value = 0;
    if (!call.binding->CallRegisterWords(call.function, words, &value) || m_pCompiler->TakeLibraryException())
    {
        m_pCompiler->Log(1, "Exception while running function '%s'", call.call->GetName());
        return false;
    }
    out.Store(call, value);
    return true;
}

// Runs an operator whose binding or operands rule out the direct way. The target is emptied first,
// so a return inside an operand leaves it without a value.
template <class Result> bool CFlatRun::RunOp(const Call& call, Result& result)
{
    CNodeOp2* op = call.op;
    result.Clear();
    COperand operands[2];
    if (!Fetch(call.operands[0], operands[0]))
        return false;
    // Once the left operand has met a return, the right one must not be evaluated any more.
    if (m_pCompiler->IsReturning())
        return true;
    if (!Fetch(call.operands[1], operands[1]))
        return false;
    if (m_pCompiler->IsReturning())
        return true;
    const CNodeOp2::WordForm* form = FormOf(op);
    return form && op->CallFetched(result, *form, operands[0], operands[1]);
}

// Fetches the arguments from left to right and makes the call through CallFetched. A failed
// argument is logged by its number, and a return inside one ends the run with success before the
// function is called.
template <class Result> bool CFlatRun::RunFunction(const Call& call, Result& result)
{
    result.Clear();
    COperand operands[MaxOperands];
    for (int i = 0; i < call.count; ++i)
    {
        if (!Fetch(call.operands[i], operands[i]))
            return FailArgument(call, i);
        if (m_pCompiler->IsReturning())
            return true;
    }
    const CNodeFuncCall::WordForm* form = FormOf(call.call);
    return form && call.call->CallFetched(result, *form, operands);
}
