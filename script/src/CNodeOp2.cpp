/*
 * Runs a two-operand operator by turning its symbol into a word and calling the native function
 * found under that word and the operand types. Prepare reorders neighbouring operators by priority
 * while they still carry their symbols, so it has to come before Link, which puts the words in
 * their place. The first Run evaluates both operands into cells and goes through CallBound, which
 * binds the function and obtains its parameters. Later runs can take the short way described by
 * m_form, as long as the operand types stay the ones bound. An assignment ends with WriteBack on
 * its left operand.
 */
#include "CNodeOp2.h"

#include "CCompiler.h"
#include "CDataHolder.h"
#include "COperand.h"
#include "CScriptTrace.h"

#include <cstdio>
#include <cstring>

namespace
{
// Of two nested operators, the one with the larger priority belongs higher in the tree and is
// applied later: + with 20 stands above * with 10.
struct OperatorEntry
{
    const char* text;
    int priority;
    const char* word; // NULL: links as "UNKNOWN" with a warning
};

// In the order the priorities are looked up.
const OperatorEntry kOperators[] = {
    {"==", 100, "EQUAL"},
    {"<>", 101, "NOTEQUAL"},
    {"=", 90, "ASSIGN"},
    {"-=", 83, nullptr},
    {"+=", 82, nullptr},
    {"/=", 81, nullptr},
    {"*=", 80, nullptr},
    {"or", 31, "OR2"},
    {"and", 30, "AND2"},
    {"-", 25, "MINUS"},
    {"+", 20, "PLUS"},
    {"/", 15, "DIV"},
    {"%", 14, "MOD"},
    {"*", 10, "MULT"},
    {"!", 4, nullptr},
    {">", -1, "GREATER"},
    {">=", -1, "GREATEROREQUAL"},
    {"<", -1, "LESS"},
    {"<=", -1, "LESSOREQUAL"},
};

// Comparing the first character only saves calls to strcmp; the full comparison is still needed,
// since "-" and "-=" begin alike. The result is null for a text outside the table, and that
// includes the words an operator carries once it is linked.
const OperatorEntry* FindOperator(const char* text)
{
    for (const OperatorEntry& entry : kOperators)
        if (entry.text[0] == text[0] && std::strcmp(entry.text, text) == 0)
            return &entry;
    return nullptr;
}

// A value cell on an operand's data, of its type and size; an operand without a type gives an
// empty cell.
bool AttachOperand(CDataHolder& cell, const COperand& operand)
{
    if (operand.GetType() == DT_UNDEFINED || !operand.GetData())
        return true;
    DWORD elementSize = 0;
    bool isFloat = false;
    // A zero element size is refused because the byte size is divided by it below: 12 bytes of a
    // 4-byte type are attached as 3 elements.
    if (!cell.DescribeType(operand.GetType(), &elementSize, &isFloat) || !elementSize)
        return false;
    return cell.AttachRaw(operand.GetType(), operand.GetByteSize() / elementSize, operand.GetData());
}
} // namespace

// Null has two meanings here: the text is not in the table, or its entry has no word, as with
// "+=".
const char* CNodeOp2::OperatorWord(const char* text)
{
    const OperatorEntry* entry = FindOperator(text);
    return entry ? entry->word : nullptr;
}

// The lookup goes by symbol, so the answer is useful only until Link. A linked "+" is named PLUS,
// is no longer found and gives -1.
int CNodeOp2::GetPriority()
{
    const OperatorEntry* entry = FindOperator(GetName());
    return entry ? entry->priority : -1;
}

// Slot 0 brings the operator's name, so the operands in slots 1 and 2 land at child positions 0
// and 1. The rest of the class relies on these positions for left and right.
void CNodeOp2::AddChild(int slot, CNode* child)
{
    if (slot == 0 && child && child->GetClassId() == NODE_FUNCNAME)
    {
        // The name node is used up here: its text is handed over first and the node is then
        // deleted, never becoming a child.
        SetName(static_cast<CNodeString*>(child)->GetName());
        delete child;
    }
    else if (slot == 1)
        m_children.At(0) = child;
    else if (slot == 2)
        m_children.At(1) = child;
    else
        m_children.Add(child);
}

// Lifts a right-hand operator of larger priority above this one. For a * b + c held as *(a, +(b,
// c)), 20 is greater than 10, so + takes the place of * under the parent, * receives b as its
// right operand, and the tree becomes +(*(a, b), c). Operators of equal priority are left as they
// are.
bool CNodeOp2::Prepare(CNode* parent, CCompiler* compiler)
{
    m_pParent = parent;
    m_pCompiler = compiler;
    CNode* left = m_children.Get(0);
    CNode* right = m_children.Get(1);
    if (right && right->GetClassId() == NODE_OP2 && right->GetPriority() > GetPriority())
    {
        // The parent has to accept the new top before any link below it is changed; without a
        // parent there is nothing to hang it on, and the preparation fails.
        if (!parent || !parent->ReplaceChild(this, right))
            return false;
        // The left operand of the lifted node must be taken over before that position is
        // overwritten with this node, or the subtree would be lost.
        m_children.At(1) = right->GetChild(0);
        if (CNode* moved = m_children.Get(1))
            moved->SetParent(this);
        static_cast<CNodeOp2*>(right)->m_children.At(0) = this;
        right->SetParent(parent);
        m_pParent = right;
        // Preparation starts again at the new top and comes back to this node as its left child,
        // so the operand just moved here is also checked and may be lifted in turn.
        return right->Prepare(parent, compiler);
    }
    // A looser operator on the left is refused, not rotated. A node lowered by the rotation above
    // passes this check, because its priority is strictly smaller than that of its new parent.
    if (left && left->GetClassId() == NODE_OP2 && left->GetPriority() > GetPriority())
        return false;
    // Both operands are prepared; the right one's result is the result.
    const bool leftPrepared = left && left->Prepare(this, compiler);
    (void)leftPrepared;
    const bool rightPrepared = right && right->Prepare(this, compiler);
    return left && rightPrepared;
}

// The cached form is dropped first, so a relinked node cannot run with what was worked out
// earlier.
bool CNodeOp2::Link(CNode* parent, CCompiler* compiler)
{
    m_form.made = false;
    const bool linked = LinkWord(parent, compiler);
    // This has to follow LinkWord, since before it an assignment is still named "=".
    m_bAssigns = !std::strcmp(GetName(), "ASSIGN");
    return linked;
}

// Replaces the symbol with its word. It can be repeated: a name that is already a word, or already
// UNKNOWN, is kept without a second warning. An operator without a word does not make linking
// fail; "+=" is logged, renamed to UNKNOWN and still returns true.
bool CNodeOp2::LinkWord(CNode* parent, CCompiler* compiler)
{
    if (!CNode::Link(parent, compiler))
        return false;
    if (const char* word = OperatorWord(GetName()))
    {
        SetName(word);
        return true;
    }
    // A link after a failed one finds the word already in place.
    if (!std::strcmp(GetName(), "UNKNOWN"))
        return true;
    for (const OperatorEntry& known : kOperators)
        if (known.word && !std::strcmp(known.word, GetName()))
            return true;
    compiler->Log(0, "Warning: Link: Unknown Operator '%s'\n", GetName());
    SetName("UNKNOWN");
    return true;
}

// Looks for the function made for exactly these two types first, under the word and both type
// names joined by underscores, such as PLUS_left_right. If there is none, the plain word PLUS is
// tried. Both operands therefore need a known type before anything can be bound.
bool CNodeOp2::Bind(CDataHolder& left, CDataHolder& right)
{
    if (left.GetType() == DT_UNDEFINED)
    {
        m_pCompiler->Log(1, "Error: Run: Left expression of Operator '%s' returned an invalid datatype-type\n",
                         GetName());
        return false;
    }
    if (right.GetType() == DT_UNDEFINED)
        return false;
    IDatatypeManager* types = m_pCompiler->GetDatatypeManager();
    const char* leftName = CNativeBinding::TypeName(types, left.GetType());
    const char* rightName = CNativeBinding::TypeName(types, right.GetType());
    if (!leftName || !rightName)
        return false;
    char decorated[256];
    std::snprintf(decorated, sizeof decorated, "%s_%s_%s", GetName(), leftName, rightName);
    const char* found = decorated;
    void* function = m_pCompiler->GetProc(decorated);
    if (!function)
    {
        found = GetName();
        function = m_pCompiler->GetProc(found);
    }
    if (!function)
    {
        m_pCompiler->Log(1, "Error: Run: Function '%s' in Rezita.DLL of Operator '%s' not found\n", decorated,
                         GetName());
        return false;
    }
    m_binding.BindFunction(function);
    // The name that was really found is kept, because CallBound looks up the declaration by it and
    // the plain word may have won over the decorated one.
    m_boundName.Set(found);
    // These two types are the key of the binding: CallBound and CallFetched compare later operands
    // with them before using the function again.
    m_boundLeft = left.GetType();
    m_boundRight = right.GetType();
    return true;
}

// An argument that did not fit the argument stack is told as that; otherwise it had no data.
bool CNodeOp2::ReportPushFailure(const char* side, const CNativeBinding::Parameter& parameter)
{
    if (!m_pCompiler->HasArgumentRoom(parameter.byReference ? sizeof(void*) : parameter.slot))
        m_pCompiler->Log(1, "Error: Run: Argument stack full at Operator '%s'\n", GetName());
    else
        m_pCompiler->Log(1, "Error: Run: Can not access data at NULL-Pointer for %s expression at Operator '%s'\n",
                         side, GetName());
    return false;
}

// The short run: fetches both operands, left before right, without building value cells. Each
// Fetch is told whether the parameter is taken by value. The result parameter is a small adapter,
// so the same code can fill either a cell or an operand.
template <class Result> bool CNodeOp2::RunInWords(Result& result, const WordForm& form)
{
    result.Clear();
    const CNativeBinding::Parameter& first = *form.first;
    const CNativeBinding::Parameter& second = *form.second;
    COperand left;
    if (!left.Fetch(form.left.node, form.left.source, m_pCompiler, !first.byReference))
        return false;
    // Evaluating an operand can itself trigger a return. The node then ends successfully without
    // calling the operator; the same check follows the right operand.
    if (m_pCompiler->IsReturning())
        return true;
    COperand right;
    if (!right.Fetch(form.right.node, form.right.source, m_pCompiler, !second.byReference))
        return false;
    if (m_pCompiler->IsReturning())
        return true;
    return CallFetched(result, form, left, right);
}

template <class Result>
bool CNodeOp2::CallFetched(Result& result, const WordForm& form, const COperand& left, const COperand& right)
{
    const CNativeBinding::Parameter& first = *form.first;
    const CNativeBinding::Parameter& second = *form.second;
    // The operands the binding was made for, none smaller than a parameter it takes by reference.
    const bool fits = left.GetType() == m_boundLeft && right.GetType() == m_boundRight &&
                      (!first.byReference || left.GetByteSize() >= first.size) &&
                      (!second.byReference || right.GetByteSize() >= second.size);
    if (!fits)
    {
        // Other operands than the binding was made for: the call goes the long way, with value
        // cells on the operands' data.
        IDatatypeManager* types = m_pCompiler->GetDatatypeManager();
        CDataHolder leftCell(m_pCompiler, types);
        CDataHolder rightCell(m_pCompiler, types);
        if (!AttachOperand(leftCell, left) || !AttachOperand(rightCell, right))
            return false;
        // CallBound may replace the binding and its parameters, so first, second and form must not
        // be used after this call.
        const bool called = CallBound(leftCell, rightCell, result.Target(m_pCompiler), m_children.Get(0));
        result.Settle();
        return called;
    }
    if (!result.Prepare(m_binding))
        return false;
    std::uint64_t words[2];
    // Position in the array decides which argument a word is, so filling the right one first
    // changes only which missing operand is reported first.
    if (!CNativeBinding::ArgumentWord(right.GetData(), right.GetByteSize(), right.GetType(), second, &words[1]))
    {
        m_pCompiler->Log(1, "Error: Run: Can not access data at NULL-Pointer for right expression at Operator '%s'\n",
                         GetName());
        return false;
    }
    if (!CNativeBinding::ArgumentWord(left.GetData(), left.GetByteSize(), left.GetType(), first, &words[0]))
    {
        m_pCompiler->Log(1, "Error: Run: Can not access data at NULL-Pointer for left expression at Operator '%s'\n",
                         GetName());
        return false;
    }
    if (!result.Call(m_binding, m_binding.GetFunction(), words, 2))
    {
        m_pCompiler->Log(1, "Exception while running operator '%s'", GetName());
        return false;
    }
    // Only an assignment whose target needs it pays for writing back, and its outcome becomes the
    // outcome of the whole operator.
    return !form.writesBack || form.left.node->WriteBack();
}

// The loop's flat run calls these with the operands it fetched itself.
template bool CNodeOp2::CallFetched<CCellResult>(CCellResult&, const WordForm&, const COperand&, const COperand&);
template bool CNodeOp2::CallFetched<COperandResult>(COperandResult&, const WordForm&, const COperand&, const COperand&);

bool CNodeOp2::TakesWords(const IDatatypeManager* types) const
{
    // Once bound, with both parameters described and the datatype manager set, the run differs
    // from the one below only in how it reaches its operands and hands them over.
    return m_children.Get(0) && m_children.Get(1) && m_binding.HasDefinition() && m_binding.GetParameter(0) &&
           m_binding.GetParameter(1) && !CScriptTrace::IsOpen() && types;
}

// Collects what the short run needs from the current children and binding, or returns null if the
// node is not ready for it. The parameter pointers come from the binding, so the form is valid
// only until the binding changes; CallBound and Link clear the made flag for that reason.
const CNodeOp2::WordForm* CNodeOp2::MakeWords()
{
    m_form.made = false;
    if (!m_pCompiler || !TakesWords(m_pCompiler->GetDatatypeManager()))
        return nullptr;
    m_form.left.Take(m_children.Get(0));
    m_form.right.Take(m_children.Get(1));
    m_form.first = m_binding.GetParameter(0);
    m_form.second = m_binding.GetParameter(1);
    // Writing back a plain variable (or a variable with nothing below it) does nothing.
    const CNode* target = m_form.left.node;
    m_form.writesBack =
        m_bAssigns && !(target->GetClassId() == NODE_VAR && static_cast<const CNodeVar*>(target)->WritesNothingBack());
    m_form.made = true;
    return &m_form;
}

// When handled comes back false, nothing has been evaluated and the returned false is no error:
// the caller has to run the node another way. When it is true, the return value is the real
// outcome.
bool CNodeOp2::EvaluateInto(COperand& operand, bool* handled)
{
    const WordForm* form = m_pCompiler ? Words() : nullptr;
    *handled = form && m_binding.TakesWordsWith(m_pCompiler->GetDatatypeManager());
    if (!*handled)
        return false;
    COperandResult result{&operand};
    return RunInWords(result, *form);
}

// Takes the short way if a form exists and the binding accepts this result cell. Otherwise both
// operands are run into cells of their own, and CallBound does the rest.
bool CNodeOp2::Run(CDataHolder* result)
{
    if (const WordForm* form = Words(); form && m_binding.TakesWordsInto(result))
    {
        CCellResult cell{result};
        return RunInWords(cell, *form);
    }
    CNode* leftNode = m_children.Get(0);
    CNode* rightNode = m_children.Get(1);
    if (CScriptTrace::IsOpen())
        CScriptTrace::Printf("RUN: CNodeOp2 %s\n", GetName());
    result->Clear();
    IDatatypeManager* types = m_pCompiler->GetDatatypeManager();
    CDataHolder left(m_pCompiler, types);
    CDataHolder right(m_pCompiler, types);
    if (!leftNode)
    {
        m_pCompiler->Log(1, "Error: Run: Invalid left expression of Operator '%s'\n", GetName());
        return false;
    }
    if (!leftNode->RunNode()->Run(&left))
        return false;
    if (m_pCompiler->IsReturning())
        return true;
    if (!rightNode)
    {
        m_pCompiler->Log(1, "Error: Run: Invalid right expression of Operator '%s'\n", GetName());
        return false;
    }
    if (!rightNode->RunNode()->Run(&right))
        return false;
    if (m_pCompiler->IsReturning())
        return true;
    return CallBound(left, right, result, leftNode);
}

// Calls the operator on two evaluated cells, binding it first where needed. It serves both the
// long run and CallFetched when the operand types have changed.
bool CNodeOp2::CallBound(CDataHolder& left, CDataHolder& right, CDataHolder* result, CNode* leftNode)
{
    // The binding may be made anew here, and with it its parameters.
    m_form.made = false;
    IDatatypeManager* types = m_pCompiler->GetDatatypeManager();
    // A script variable may hold another type than on the last pass. The old function would then
    // read the operands wrongly, so it is forgotten and looked up again.
    if (m_binding.IsBound() && (left.GetType() != m_boundLeft || right.GetType() != m_boundRight))
        m_binding.Forget();
    if (!m_binding.IsBound() && !Bind(left, right))
        return false;
    if (!types)
        return false;
    // The definition is looked up once per binding; later calls with the same types skip this
    // block.
    if (!m_binding.HasDefinition())
    {
        DTDECLARATION declaration = types->FindFunction(m_boundName.GetString());
        if (!declaration)
        {
            m_pCompiler->Log(1, "Error: Run: Defintion of Function '%s' in Rezita.DLL not found\n",
                             m_boundName.GetString());
            return false;
        }
        if (!m_binding.Define(*types, declaration, false))
            return false;
    }
    const CNativeBinding::Parameter* firstParameter = m_binding.GetParameter(0);
    const CNativeBinding::Parameter* secondParameter = m_binding.GetParameter(1);
    if (!firstParameter || !secondParameter)
        return false;
    const CNativeBinding::Parameter& first = *firstParameter;
    const CNativeBinding::Parameter& second = *secondParameter;
    // A function that writes through a reference must not write past the operand's value.
    if ((first.byReference && left.GetByteSize() < first.size) ||
        (second.byReference && right.GetByteSize() < second.size))
    {
        m_pCompiler->Log(1, "Error: Run: Operand of Operator '%s' does not fit the parameter of Function '%s'\n",
                         GetName(), m_boundName.GetString());
        return false;
    }
    // The result must be ready before TakesWords judges it and before either kind of call writes
    // to it.
    if (!m_binding.PrepareBoundResult(result, nullptr))
        return false;
    if (m_binding.TakesWords(result))
    {
        std::uint64_t words[2];
        if (!CNativeBinding::ArgumentWord(&right, second, &words[1]))
        {
            m_pCompiler->Log(1,
                             "Error: Run: Can not access data at NULL-Pointer for right expression at Operator '%s'\n",
                             GetName());
            return false;
        }
        if (!CNativeBinding::ArgumentWord(&left, first, &words[0]))
        {
            m_pCompiler->Log(
                1, "Error: Run: Can not access data at NULL-Pointer for left expression at Operator '%s'\n", GetName());
            return false;
        }
        if (!m_binding.CallWords(nullptr, m_binding.GetFunction(), words, 2, result))
        {
            m_pCompiler->Log(1, "Exception while running operator '%s'", GetName());
            return false;
        }
        return !m_bAssigns || leftNode->GetRunTarget()->WriteBack();
    }
    // Without words, the arguments go onto the compiler's stack from right to left, so the left
    // one is pushed last. Each push gives the number of bytes used, and 0 means failure.
    const DWORD pushedRight = CNativeBinding::PushArgument(m_pCompiler, &right, second);
    if (!pushedRight)
        return ReportPushFailure("right", second);
    const DWORD pushedLeft = CNativeBinding::PushArgument(m_pCompiler, &left, first);
    if (!pushedLeft)
    {
        // The right argument is already on the stack and no call will consume it, so its bytes are
        // taken off before the failure is returned.
        m_pCompiler->Pop(nullptr, pushedRight);
        return ReportPushFailure("left", first);
    }
    if (!m_binding.Call(m_pCompiler, nullptr, m_binding.GetFunction(), pushedLeft + pushedRight, result))
    {
        m_pCompiler->Log(1, "Exception while running operator '%s'", GetName());
        return false;
    }
    // The function has changed only the left operand's cell or data; WriteBack gives the target
    // node the chance to carry the value further, as an attribute of an SCO needs.
    if (m_bAssigns && !leftNode->GetRunTarget()->WriteBack())
        return false;
    return true;
}

void CNodeOp2::Dump(int depth)
{
    if (!CScriptTrace::IsOpen())
        return;
    CScriptTrace::Printf("%sNodeOp2 '%s'\n", CScriptTrace::Indent(depth), GetName());
    DumpPart("%s->Left:\n", m_children.Get(0), depth);
    DumpPart("%s->Right:\n", m_children.Get(1), depth);
    for (int i = 2; i < m_children.GetCount(); ++i)
        if (CNode* more = m_children.Get(i))
            more->Dump(depth + 1);
}
