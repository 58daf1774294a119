/*
 * Turns the constants of a script into data cells. A wrapper node owns one typed child, joins the
 * text of that child's terminals and converts it according to the child's class. AddChild sorts
 * the typed child out from the rest, Prepare reaches it separately, and Run attaches the result to
 * the cell that Refresh has filled. After the first conversion a small value is kept as bytes, so
 * later runs with the same datatype manager do not read the text again.
 */
#include "CNodeConst.h"

#include "CCompiler.h"
#include "CDataHolder.h"
#include "CNodeTerminal.h"
#include "CScriptTrace.h"
#include "NodeClassIds.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

// Joins the direct terminal children in order with nothing between them, so "-" and "5" give "-5".
// Null children and other node classes are skipped.
std::string TerminalText(const CNode* node)
{
    std::string text;
    CNode* list = const_cast<CNode*>(node);
    for (int i = 0; i < list->GetChildCount(); ++i)
    {
        const CNode* child = node->GetChild(i);
        if (child && child->GetClassId() == NODE_TERMINAL)
            text += static_cast<const CNodeTerminal*>(child)->GetText();
    }
    return text;
}

namespace
{
bool IsTypedConstant(const CNode* node)
{
    const int id = node->GetClassId();
    return id == NODE_CONSTINT || id == NODE_CONSTFLOAT || id == NODE_CONSTBOOL || id == NODE_CONSTSTRING;
}

// The C library's reading of an integer, held to the 32-bit range instead of overflowing.
int ParseConstInt(const std::string& text)
{
    // strtoll stops at the first character that is no digit and gives 0 where no number starts.
    // The wider type makes the range checks possible: "3000000000" ends as 2147483647.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

void SpliceOrAppend(CNode* node, int slot, CNode* child)
{
    // The qualified name calls the base version directly. A virtual call would come back to the
    // typed node's own AddChild, which calls this helper, and never end.
    node->CNode::AddChild(slot, child);
}

void DumpTyped(CNode* node, const char* format, int depth)
{
    if (!CScriptTrace::IsOpen())
        return;
    CScriptTrace::Printf(format, CScriptTrace::Indent(depth));
    for (int i = 0; i < node->GetChildCount(); ++i)
    {
        if (CNode* child = node->GetChild(i))
            child->Dump(depth + 1);
    }
}
} // namespace

CNodeConst::~CNodeConst()
{
    delete m_pValue;
    delete m_pTyped;
}

// A typed constant goes to m_pTyped whatever its slot, and a later one replaces and deletes the
// earlier. Everything else, null included, goes to the base class.
void CNodeConst::AddChild(int slot, CNode* child)
{
    if (child && IsTypedConstant(child))
    {
        delete m_pTyped;
        m_pTyped = child;
        return;
    }
    CNode::AddChild(slot, child);
}

bool CNodeConst::Prepare(CNode* parent, CCompiler* compiler)
{
    if (!CNode::Prepare(parent, compiler))
        return false;
    // The typed child is not in the general child list, so it is prepared here. A string constant
    // gets its name in this step, and MakeValue later reads it.
    return !m_pTyped || m_pTyped->Prepare(this, compiler);
}

bool CNodeConst::Run(CDataHolder* result)
{
    CScriptTrace::Write("RUN: CNodeConst\n");
    CDataHolder* value = Refresh();
    return value && result->Attach(value);
}

CDataHolder* CNodeConst::Refresh()
{
    if (!m_pTyped)
    {
        if (m_pCompiler)
            m_pCompiler->Log(1, "Error: Run: Unknown Const-Value found\n");
        return nullptr;
    }
    // A fresh value every run, so that no assignment to a constant outlives the run.
    IDatatypeManager* types = m_pCompiler ? m_pCompiler->GetDatatypeManager() : nullptr;
    // The old cell is reused only if it was made for the same manager and is not attached itself;
    // otherwise a new one takes its place.
    if (m_pValue && m_pValue->GetDatatypeManager() == types && !m_pValue->IsAttached())
        m_pValue->Clear();
    else
    {
        delete m_pValue;
        m_pValue = new CDataHolder(m_pCompiler, types);
    }
    if (types && m_made.types == types)
        m_pValue->SetKnownType(m_made.type, m_made.elementSize, m_made.isFloat, 1, m_made.bytes);
    else
    {
        if (!MakeValue(TerminalText(m_pTyped)))
            return nullptr;
        const DWORD size = m_pValue->GetByteSize();
        // Only a single element of a known type that fits into m_made.bytes is remembered. Any
        // other value is converted from its text on each run.
        if (types && m_pValue->GetType() != DT_UNDEFINED && m_pValue->GetCount() == 1 && size <= sizeof m_made.bytes &&
            m_pValue->GetData())
        {
            m_made.types = types;
            m_made.type = m_pValue->GetType();
            m_made.elementSize = m_pValue->GetElementSize();
            m_made.isFloat = m_pValue->IsFloat();
            std::memcpy(m_made.bytes, m_pValue->GetData(), size);
        }
    }
    return m_pValue;
}

bool CNodeConst::MakeValue(const std::string& text)
{
    switch (m_pTyped->GetClassId())
    {
    case NODE_CONSTINT:
    {
        const int value = ParseConstInt(text);
        m_pValue->SetTypeByName("int", 1, &value);
        return true;
    }
    case NODE_CONSTFLOAT:
    {
        const float value = static_cast<float>(std::atof(text.c_str()));
        m_pValue->SetTypeByName("float", 1, &value);
        return true;
    }
    case NODE_CONSTBOOL:
    {
        // Only the exact text "true" gives true; "TRUE" or an empty text gives false.
        const bool value = text == "true";
        m_pValue->SetTypeByName("bool", 1, &value);
        return true;
    }
    case NODE_CONSTSTRING:
    {
        // The value of a String is the address of its text, which stays the node's.
        const char* address = static_cast<CNodeConstString*>(m_pTyped)->GetName();
        // The pointer itself is the value, hence the address of the local variable: the cell
        // receives the pointer's bytes, not the characters.
        m_pValue->SetTypeByName("String", 1, &address);
        return true;
    }
    default:
        if (m_pCompiler)
            m_pCompiler->Log(1, "Error: Run: Unknown Const-Type found\n");
        return false;
    }
}

void CNodeConst::Dump(int depth)
{
    if (!CScriptTrace::IsOpen())
        return;
    CScriptTrace::Printf("%sNodeConst: \n", CScriptTrace::Indent(depth));
    // Before the first Run there is no cell, so the type line is left out.
    if (m_pValue)
        CScriptTrace::Printf("%s          DataTypeID: %d\n", CScriptTrace::Indent(depth),
                             static_cast<int>(m_pValue->GetType()));
    if (m_pTyped)
        m_pTyped->Dump(depth + 1);
    DumpChildren(depth + 1);
}

int CNodeConst::SerializeTail(IClassStorage* storage)
{
    return SerializeSubNode(storage, m_pTyped, this) ? 1 : 0;
}

void CNodeConstInt::AddChild(int slot, CNode* child)
{
    SpliceOrAppend(this, slot, child);
}

void CNodeConstInt::Dump(int depth)
{
    DumpTyped(this, "%sNodeConstInt\n", depth);
}

void CNodeConstFloat::AddChild(int slot, CNode* child)
{
    SpliceOrAppend(this, slot, child);
}

void CNodeConstFloat::Dump(int depth)
{
    DumpTyped(this, "%sNodeConstFloat\n", depth);
}

void CNodeConstBool::AddChild(int slot, CNode* child)
{
    SpliceOrAppend(this, slot, child);
}

void CNodeConstBool::Dump(int depth)
{
    DumpTyped(this, "%sNodeConstBool\n", depth);
}

void CNodeConstString::AddChild(int slot, CNode* child)
{
    SpliceOrAppend(this, slot, child);
}

bool CNodeConstString::Prepare(CNode* parent, CCompiler* compiler)
{
    if (!CNode::Prepare(parent, compiler))
        return false;
    // MakeValue hands out the address that GetName returns, so the joined text has to be kept in
    // the node.
    m_name.Set(TerminalText(this).c_str());
    return true;
}

void CNodeConstString::Dump(int depth)
{
    DumpTyped(this, "%sNodeConstString\n", depth);
}
