/*
 * Implements the control flow of scripts: conditions, loops, return and break, along with the
 * child slots and dumps of the plain container nodes. A return or break is not passed up as a
 * result value but as a flag in the compiler, while Run still reports success. Whoever runs
 * further nodes must therefore check these flags. CNodeWhile also replaces its walk through the
 * tree by a flat form once a first pass has bound the operators inside.
 */
#include "CNodeStatements.h"

#include "CCompiler.h"
#include "CDataHolder.h"
#include "CNativeBinding.h"
#include "CScriptTrace.h"

namespace
{
void DumpLine(const char* format, int depth)
{
    if (CScriptTrace::IsOpen())
        CScriptTrace::Printf(format, CScriptTrace::Indent(depth));
}

// A child at a slot the class does not keep is not part of the tree.
void StoreOrDelete(CNodePtrDynArray& children, int slot, int slots, CNode* child)
{
    if (slot >= 0 && slot < slots)
        children.At(slot) = child;
    else
        delete child;
}
} // namespace

void CNodeProgram::Dump(int depth)
{
    DumpLine("%sNodeProgram\n", depth);
    DumpChildren(depth + 1);
}

// A negative slot means that the position does not matter and the child is appended; otherwise the
// slot is the child's index.
void CNodeSlotted::AddChild(int slot, CNode* child)
{
    if (slot < 0)
    {
        m_children.Add(child);
        return;
    }
    m_children.At(slot) = child;
}

void CNodeStatement::Dump(int depth)
{
    DumpLine("%sNodeStatement\n", depth);
    DumpChildren(depth + 1);
}

void CNodeExp::Dump(int depth)
{
    DumpLine("%sNodeExp\n", depth);
    DumpChildren(depth + 1);
}

void CNodeFor::Dump(int depth)
{
    DumpLine("%sNodeFor\n", depth);
    DumpChildren(depth + 1);
}

// Slots 0, 1 and 2 are condition, then and else, the positions that Run and Dump read.
void CNodeIf::AddChild(int slot, CNode* child)
{
    if (slot >= 0 && slot <= 2)
        m_children.At(slot) = child;
    else
        m_children.Add(child);
}

// The condition gets a cell of its own, so testing it does not disturb the caller's result; only
// the chosen branch writes there.
bool CNodeIf::Run(CDataHolder* result)
{
    CScriptTrace::Write("RUN: CNodeIf\n");
    CDataHolder condition(m_pCompiler, m_pCompiler->GetDatatypeManager());
    CNode* test = m_children.Get(0);
    if (!test || !test->RunNode()->Run(&condition))
    {
        m_pCompiler->Log(1, "Error: Run: Error executing expression in 'if' statement\n");
        return false;
    }
    // If the condition itself triggered a return, its value no longer matters and neither branch
    // may run.
    if (m_pCompiler->IsReturning())
        return true;
    const bool isTrue = condition.IsTrue();
    CScriptTrace::Write(isTrue ? "     condition is true\n" : "     condition is false\n");
    // A false condition without an else finds no child at 2, and the statement succeeds without
    // doing anything.
    CNode* branch = m_children.Get(isTrue ? 1 : 2);
    return !branch || branch->RunNode()->Run(result);
}

void CNodeIf::Dump(int depth)
{
    if (!CScriptTrace::IsOpen())
        return;
    const char* indent = CScriptTrace::Indent(depth);
    CScriptTrace::Printf("%sNodeIf\n", indent);
    static const char* const kLabels[3] = {"%s->Condition:\n", "%s->Then:\n", "%s->Else:\n"};
    for (int i = 0; i < 3; ++i)
    {
        CNode* part = m_children.Get(i);
        // Only an absent else is skipped; for the condition and the then part DumpPart is called
        // even with null.
        if (i == 2 && !part)
            continue;
        DumpPart(kLabels[i], part, depth);
    }
    for (int i = 3; i < m_children.GetCount(); ++i)
        if (CNode* more = m_children.Get(i))
            more->Dump(depth + 1);
}

CNodeWhile::CNodeWhile(CNode* parent) : CNode(NODE_WHILE, parent) {}

CNodeWhile::~CNodeWhile() = default;

void CNodeWhile::AddChild(int slot, CNode* child)
{
    StoreOrDelete(m_children, slot, 2, child);
}

bool CNodeWhile::Run(CDataHolder* result)
{
    CNode* condition = m_children.Get(0);
    CNode* body = m_children.Get(1);
    if (!condition)
    {
        m_pCompiler->Log(1, "ERROR: Run: Error evaluating expression in while statement");
        return false;
    }
    if (!body)
    {
        m_pCompiler->Log(1, "ERROR: Run: Error evaluating statements of while statement");
        return false;
    }
    // The body runs into the caller's cell, so that a return inside the loop hands its value on;
    // every pass begins with the condition, which leaves its own value there at the end.
    for (;;)
    {
        // The flat form is asked in every round whether it still fits this cell. If not, this
        // round goes through the tree again.
        if (m_pFlat && m_pFlat->IsCurrent(result))
        {
            const CFlatRun::Pass pass = m_pFlat->RunPass(result);
            // Again asks for another round and Ended is the normal end of the loop; any other
            // outcome is a failure.
            if (pass != CFlatRun::Pass::Again)
                return pass == CFlatRun::Pass::Ended;
            continue;
        }
        if (!condition->RunNode()->Run(result))
            return false;
        if (!result->IsTrue())
            return true;
        if (!body->RunNode()->Run(result))
            return false;
        // The return flag is left set, so that the nodes further out stop as well.
        if (m_pCompiler->IsReturning())
            return true;
        if (m_pCompiler->m_bBreaking)
        {
            // The break is used up here. If the flag stayed set, an enclosing loop would end too.
            m_pCompiler->m_bBreaking = 0;
            return true;
        }
        // After a pass through the tree its operators and calls are bound: the later passes
        // take the flat form, made again whenever a binding changed since it was made.
        const unsigned changes = CNativeBinding::GetChanges();
        // An attempt that gave no flat form is not repeated until the count of binding changes
        // moves. A form that is still running, as when the body reaches this same loop again
        // through a call, must not be replaced, since that would destroy it during use.
        if (!CScriptTrace::IsOpen() && (!m_bFlatTried || changes != m_uFlatChanges) &&
            !(m_pFlat && m_pFlat->IsRunning()))
        {
            m_bFlatTried = true;
            m_uFlatChanges = changes;
            m_pFlat = CFlatRun::Make(condition, body, m_pCompiler, result);
        }
    }
}

bool CNodeWhile::Link(CNode* parent, CCompiler* compiler)
{
    // A flat form belongs to the bindings from before this link, so it is dropped and the next run
    // may try to make one again.
    m_pFlat.reset();
    m_bFlatTried = false;
    return CNode::Link(parent, compiler);
}

void CNodeWhile::Dump(int depth)
{
    DumpLine("%sNodeWhile\n", depth);
    DumpChildren(depth + 1);
}

void CNodeReturn::AddChild(int slot, CNode* child)
{
    StoreOrDelete(m_children, slot, 1, child);
}

bool CNodeReturn::Run(CDataHolder* result)
{
    CScriptTrace::Write("RUN: CNodeReturn\n");
    // Clearing first means that a return without an expression leaves an empty result.
    result->Clear();
    CNode* value = m_children.Get(0);
    if (value && !value->Run(result))
        return false;
    // The flag is set only after the value has been evaluated without failure; set earlier, it
    // would make the nodes inside that expression stop.
    m_pCompiler->SetReturning();
    return true;
}

void CNodeReturn::Dump(int depth)
{
    DumpLine("%sNodeReturn\n", depth);
    DumpChildren(depth + 1);
}

// A break has no parts, so a child offered to it is deleted and not leaked.
void CNodeBreak::AddChild(int, CNode* child)
{
    delete child;
}

bool CNodeBreak::Run(CDataHolder*)
{
    // Only the flag is raised here; CNodeWhile lowers it when it leaves the loop.
    m_pCompiler->m_bBreaking = 1;
    return true;
}

void CNodeBreak::Dump(int depth)
{
    DumpLine("%sNodeBreak\n", depth);
    DumpChildren(depth + 1);
}
