/*
 * Creates, finds and reads the variables of a script. A declaration hands its type name in a cell
 * to each of its instances, which build their values from it. Linking ties each use of a name to
 * an instance or, failing that, to an enumerator, so it has to come before running. A run then
 * fetches the value into the caller's cell, and the member nodes narrow that same cell one after
 * another. A return met in a nested expression ends the run early but still counts as success.
 */
#include "CNodeVariables.h"

#include "CCompiler.h"
#include "CDataHolder.h"
#include "CNodeConst.h"
#include "CNodeEnumValue.h"
#include "CNodeFunctions.h"
#include "CNodeTerminal.h"
#include "CScriptTrace.h"

#include <IClassStorage.h>
#include <IDatatypeManager.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// How an index expression ended: failed, ended by a return, or gave its value.
enum class IndexOutcome
{
    Failed,
    Returned,
    Value,
};

// The index as an int cell (0 without an expression) and the element it selects.
IndexOutcome RunIndex(CNode* expression, CCompiler* compiler, CDataHolder& cell, DWORD* index)
{
    *index = 0;
    if (expression)
    {
        if (!expression->Run(&cell))
            return IndexOutcome::Failed;
        // After a return the cell holds no index to use, so callers stop at once and report
        // success.
        if (compiler->IsReturning())
            return IndexOutcome::Returned;
    }
    else
        return IndexOutcome::Value; // element 0; the cell is read only with an index expression
    // The bytes are copied without conversion: a value smaller than a DWORD leaves element 0, and
    // an int of -1 becomes 4294967295.
    if (cell.GetData() && cell.GetByteSize() >= sizeof(DWORD))
        std::memcpy(index, cell.GetData(), sizeof(DWORD));
    return IndexOutcome::Value;
}

// A type or an interface of that name (a variable of an interface type holds a pointer).
bool IsKnownType(IDatatypeManager* types, const char* name)
{
    return types && (types->GetTypeId(name) != DT_UNDEFINED || types->FindInterface(name) != -1);
}

// The field owns its node, so a second index or object replaces the first and deletes it.
void DeleteSubNode(CNode*& field, CNode* replacement)
{
    delete field;
    field = replacement;
}

// The label serves as the format string and must contain exactly one %s, for the indentation.
void DumpSubNode(const char* label, CNode* node, int depth)
{
    if (!node)
        return;
    CScriptTrace::Printf(label, CScriptTrace::Indent(depth));
    node->Dump(depth + 1);
}
} // namespace

void CNodeVarDecl::AddChild(int slot, CNode* child)
{
    if (CNodeTerminal* terminal = slot == 0 ? AsTerminal(child) : nullptr)
    {
        // The name is taken before the terminal is deleted, since GetText belongs to the terminal.
        SetName(terminal->GetText());
        delete terminal;
        return;
    }
    CNode::AddChild(slot, child);
}

bool CNodeVarDecl::Run(CDataHolder*)
{
    CScriptTrace::Write("RUN: CNodeVarDecl\n");
    CDataHolder typeName(m_pCompiler, m_pCompiler->GetDatatypeManager());
    // The type name travels as char data with its NUL, so "int" makes a cell of 4 elements.
    typeName.SetTypeByName("char", static_cast<DWORD>(std::strlen(GetName()) + 1), GetName());
    CScriptTrace::Printf("     dim with datatype '%s'\n", GetName());
    for (int i = 0; i < m_children.GetCount(); ++i)
    {
        CNode* instance = m_children.Get(i);
        if (!instance)
            continue;
        if (!instance->Run(&typeName))
        {
            m_pCompiler->Log(1, "Error: Run: Error dimension Datatype\n");
            return false;
        }
        // An instance may have run an expression that returned; the remaining instances are then
        // not created.
        if (m_pCompiler->IsReturning())
            return true;
    }
    return true;
}

void CNodeVarDecl::Dump(int depth)
{
    if (!CScriptTrace::IsOpen())
        return;
    CScriptTrace::Printf("%sNodeVarDecl: TypeName:%s\n", CScriptTrace::Indent(depth), GetName());
    DumpChildren(depth + 1);
}

CNodeVarInst::~CNodeVarInst()
{
    delete m_pValue;
}

CNode* CNodeVarInst::IsNamed(const char* name)
{
    return name && !std::strcmp(m_name.GetString(), name) ? this : nullptr;
}

// Slot 0 gives the name and an integer constant in slot 1 the array size; both nodes are used up
// here. Any other node is passed on to the base class as a child.
void CNodeVarInst::AddChild(int slot, CNode* child)
{
    if (CNodeTerminal* terminal = slot == 0 ? AsTerminal(child) : nullptr)
    {
        m_name.Set(terminal->GetText());
        delete terminal;
    }
    else if (slot == 1 && child && child->GetClassId() == NODE_CONSTINT)
    {
        char digits[64];
        // The size comes from the constant's text while the tree is built, cut to 63 characters.
        // Text without leading digits gives 0, which Run rejects.
        std::snprintf(digits, sizeof digits, "%s", TerminalText(child).c_str());
        m_iArraySize = std::atoi(digits);
        delete child;
    }
    else
        CNode::AddChild(slot, child);
}

bool CNodeVarInst::Run(CDataHolder* typeCell)
{
    CScriptTrace::Write("RUN: CNodeVarInst\n");
    // A declaration that runs again, for example in a loop, starts with a new value and loses the
    // old one.
    delete m_pValue;
    m_pValue = new CDataHolder(m_pCompiler, m_pCompiler->GetDatatypeManager());
    CScriptTrace::Printf("     create instance '%s'\n", m_name.GetString());
    // The type cell's text is only trusted up to its own size.
    std::string typeName;
    if (typeCell && typeCell->GetData())
        typeName.assign(static_cast<const char*>(typeCell->GetData()),
                        strnlen(static_cast<const char*>(typeCell->GetData()), typeCell->GetByteSize()));
    // A size below one would make an empty or enormous variable; a known type that does not take
    // the size is told as that, not as an unknown type.
    const DWORD count = m_iArraySize > 0 ? static_cast<DWORD>(m_iArraySize) : 0;
    // Sizes of 0 and -3 both give a count of 0, which skips the creation and leads to the size
    // error below.
    if (count && m_pValue->SetTypeByName(typeName.c_str(), count, nullptr))
        return true;
    if (!count || IsKnownType(m_pCompiler->GetDatatypeManager(), typeName.c_str()))
        m_pCompiler->Log(1, "Error: Run: Variable '%s' can not instantiated: array size %d out of range.\n",
                         m_name.GetString(), m_iArraySize);
    else
        m_pCompiler->Log(1, "Error: Run: Variable '%s' can not instantiated: type '%s' unknown.\n", m_name.GetString(),
                         typeName.c_str());
    // A failed creation is only logged, so the declaration goes on with its next instance.
    return true;
}

// Puts a new cell, attached to the argument, in place of the variable's value and returns the old
// cell, possibly null. The caller owns that cell until it passes it to RestoreValue; keeping it
// lets a function call itself without losing the outer call's value.
CDataHolder* CNodeVarInst::BindArgument(CDataHolder* argument)
{
    CDataHolder* previous = m_pValue;
    m_pValue = new CDataHolder(m_pCompiler, m_pCompiler->GetDatatypeManager());
    m_pValue->Attach(argument);
    return previous;
}

// Deletes the cell made by BindArgument and takes ownership of the saved one again. Nested
// bindings have to be undone in reverse order, the innermost first.
void CNodeVarInst::RestoreValue(CDataHolder* previous)
{
    delete m_pValue;
    m_pValue = previous;
}

void CNodeVarInst::Dump(int depth)
{
    if (!CScriptTrace::IsOpen())
        return;
    CScriptTrace::Printf("%sNodeVarInst: VarInstName:%s  ArraySize: %d\n", CScriptTrace::Indent(depth),
                         m_name.GetString(), m_iArraySize);
    DumpChildren(depth + 1);
}

// The array size follows the name, and loading has to read them in that same order.
int CNodeVarInst::SerializeTail(IClassStorage* storage)
{
    if (!SerializeName(storage, m_name))
        return 0;
    if (!storage->IsLoading())
        return WriteInt(storage, m_iArraySize) ? 1 : 0;
    return ReadInt(storage, m_iArraySize) ? 1 : 0;
}

CNodeVar::~CNodeVar()
{
    delete m_pIndex;
    delete m_pEnum;
    delete m_pObject;
}

// Takes ownership of child. The slot and the node's class together decide whether it becomes the
// name, the object, the index or an ordinary child.
void CNodeVar::AddChild(int slot, CNode* child)
{
    if (slot == 0 && child && child->GetClassId() == NODE_VAR)
    {
        // Only the name of a nested variable node is kept; its own index and object are deleted
        // with it.
        SetName(static_cast<CNodeVar*>(child)->GetName());
        delete child;
    }
    else if (slot == 0 && child && child->GetClassId() == NODE_SCO)
        DeleteSubNode(m_pObject, child);
    else if (CNodeTerminal* terminal = slot == 0 ? AsTerminal(child) : nullptr)
    {
        SetName(terminal->GetText());
        delete terminal;
    }
    else if (slot == 1 && child && child->GetClassId() == NODE_EXP)
        DeleteSubNode(m_pIndex, child);
    else if (slot == 1 && child && child->GetClassId() == NODE_LIST)
        Splice(child);
    else
        m_children.Add(child);
}

bool CNodeVar::Prepare(CNode* parent, CCompiler* compiler)
{
    if (!CNode::Prepare(parent, compiler))
        return false;
    // Index and object are held in fields of their own rather than in m_children, so they are
    // prepared separately here, as they are linked separately in Link.
    if (m_pIndex && !m_pIndex->Prepare(this, compiler))
        return false;
    return !m_pObject || m_pObject->Prepare(this, compiler);
}

// Climbs to the nearest enclosing function and looks in its parameters, then in its body, so a
// parameter wins over a local of the same name. If neither has the name, the whole tree is
// searched from the root.
CNodeVarInst* CNodeVar::FindInstance() const
{
    for (CNode* up = m_pParent; up; up = up->GetParent())
    {
        if (up->GetClassId() != NODE_FUNCDECL)
            continue;
        const CNodeFuncDecl* function = static_cast<const CNodeFuncDecl*>(up);
        for (CNode* part : {function->GetParameters(), function->GetBody()})
            if (CNode* found = part ? part->FindNode(NODE_VARINST, GetName()) : nullptr)
                return static_cast<CNodeVarInst*>(found);
        break;
    }
    return FindInTree(m_pCompiler->GetRoot(), GetName());
}

// The whole-tree search goes into the bodies of the functions too (they are no children of their
// declaration), so a variable that another function declares is found where the text has it.
CNodeVarInst* CNodeVar::FindInTree(CNode* node, const char* name)
{
    if (!node)
        return nullptr;
    if (node->GetClassId() == NODE_VARINST && node->IsNamed(name))
        return static_cast<CNodeVarInst*>(node);
    if (node->GetClassId() == NODE_FUNCDECL)
        if (CNodeVarInst* found = FindInTree(static_cast<CNodeFuncDecl*>(node)->GetBody(), name))
            return found;
    // The search goes depth first and stops at the first hit, so of two variables with the same
    // name the one earlier in the tree is taken.
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (CNodeVarInst* found = FindInTree(node->GetChild(i), name))
            return found;
    return nullptr;
}

bool CNodeVar::Link(CNode* parent, CCompiler* compiler)
{
    if (!CNode::Link(parent, compiler))
        return false;
    // Worked out anew on each link. Empty slots do not count: a list holding only null gives
    // false, while null followed by a member gives true.
    m_bSelects = false;
    for (int i = 0; i < m_children.GetCount(); ++i)
        m_bSelects = m_bSelects || m_children.Get(i);
    if (m_pIndex && !m_pIndex->Link(this, compiler))
        return false;
    // With an object node the value comes from that object, so no name has to be resolved.
    if (m_pObject)
        return m_pObject->Link(this, compiler);
    // Variables are looked up first, so a variable hides an enumerator of the same name.
    m_pInstance = FindInstance();
    if (m_pInstance)
        return true;
    return LinkEnumerator(compiler);
}

bool CNodeVar::LinkEnumerator(CCompiler* compiler)
{
    IDatatypeManager* types = compiler->GetDatatypeManager();
    DATATYPEID type = DT_UNDEFINED;
    DTENUMERATOR enumerator = types ? types->FindEnumerator(GetName(), &type) : nullptr;
    if (!enumerator)
    {
        // An unknown name is logged but does not fail the link; with nothing bound to it,
        // FetchValue gives the name itself as text.
        compiler->Log(1, "Error: Link: Unknown Identifier '%s', should be an Enum-Identifier or Variable", GetName());
        return true;
    }
    int value = 0;
    if (!types->GetEnumeratorValue(&enumerator, nullptr, &value))
        return false;
    // Linking again replaces the enumerator node of an earlier link.
    delete m_pEnum;
    m_pEnum = new CNodeEnumValue(this);
    if (!m_pEnum->SetValue(this, compiler, type, value))
        compiler->Log(0, "Warning: Link: Unknown Identifier '%s', should be a declared variable or an Enum-Identifier",
                      GetName());
    return true;
}

// Asks the sources in a fixed order: instance, enumerator, object, and last the node's own name as
// text. The element matters only when there is an index, and an enumerator or a bare name ignores
// it.
bool CNodeVar::FetchValue(CDataHolder* result, DWORD element)
{
    if (m_pInstance)
    {
        CDataHolder* value = m_pInstance->GetValue();
        // An instance that has no value yet makes the read fail.
        if (!value)
            return false;
        return m_pIndex ? result->AttachElement(value, element) : result->Attach(value);
    }
    if (m_pEnum)
        return m_pEnum->Run(result);
    if (m_pObject)
    {
        if (!m_pObject->Run(result))
            return false;
        // A return inside the object ends the fetch before the index is applied to its result.
        if (m_pCompiler->IsReturning())
            return true;
        return !m_pIndex || result->SelectIndex(element);
    }
    return result->SetTypeByName("char", static_cast<DWORD>(std::strlen(GetName()) + 1), GetName());
}

bool CNodeVar::Run(CDataHolder* result)
{
    if (CScriptTrace::IsOpen())
        CScriptTrace::Printf("RUN: CNodeVar %s\n", GetName());
    DWORD element = 0;
    if (m_pIndex)
    {
        // The index gets its own cell and runs before result is cleared, so a failure or a return
        // in it leaves result as the caller passed it.
        CDataHolder index(m_pCompiler, m_pCompiler->GetDatatypeManager());
        const IndexOutcome outcome = RunIndex(m_pIndex, m_pCompiler, index, &element);
        // Failed becomes false and Returned becomes true, so a return is not mistaken for an
        // error.
        if (outcome != IndexOutcome::Value)
            return outcome == IndexOutcome::Returned;
    }
    result->Clear();
    if (!FetchValue(result, element))
        return false;
    if (m_pCompiler->IsReturning())
        return true;
    for (int i = 0; i < m_children.GetCount(); ++i)
    {
        CNode* member = m_children.Get(i);
        if (!member)
            continue;
        // Each step works on the cell the previous one left: with two members it goes from the
        // variable to the first member, then to the second inside that one.
        if (!member->Run(result))
            return false;
        if (m_pCompiler->IsReturning())
            return true;
    }
    return true;
}

bool CNodeVar::WriteBack()
{
    if (!CNode::WriteBack())
        return false;
    return !m_pObject || m_pObject->WriteBack();
}

void CNodeVar::Dump(int depth)
{
    if (!CScriptTrace::IsOpen())
        return;
    CScriptTrace::Printf("%sNodeVar \"%s\"\n", CScriptTrace::Indent(depth), GetName());
    DumpSubNode("%s\tSCONode:\n", m_pObject, depth);
    DumpSubNode("%s\tArrayIndex:\n", m_pIndex, depth);
    DumpChildren(depth + 1);
}

// Name, object and index are stored in this order, and the first failure stops the rest. The
// linked instance and the enumerator are not stored, so a loaded tree has to be linked before it
// runs.
int CNodeVar::SerializeTail(IClassStorage* storage)
{
    return SerializeName(storage, m_name) && SerializeSubNode(storage, m_pObject, this) &&
                   SerializeSubNode(storage, m_pIndex, this)
               ? 1
               : 0;
}

CNodeVarMember::~CNodeVarMember()
{
    delete m_pIndex;
}

void CNodeVarMember::AddChild(int slot, CNode* child)
{
    if (CNodeTerminal* terminal = slot == 0 ? AsTerminal(child) : nullptr)
    {
        m_name.Set(terminal->GetText());
        delete terminal;
    }
    else if (slot == 1 && child && child->GetClassId() == NODE_EXP)
        DeleteSubNode(m_pIndex, child);
    else
        m_children.Add(child);
}

bool CNodeVarMember::Link(CNode* parent, CCompiler* compiler)
{
    if (!CNode::Link(parent, compiler))
        return false;
    return !m_pIndex || m_pIndex->Link(this, compiler);
}

// The cell is input and output at once: it arrives holding the variable or the member before this
// one and leaves holding the selected member.
bool CNodeVarMember::Run(CDataHolder* value)
{
    CDataHolder index(m_pCompiler, m_pCompiler->GetDatatypeManager());
    DWORD element = 0;
    const IndexOutcome outcome = RunIndex(m_pIndex, m_pCompiler, index, &element);
    // On a return nothing is selected; CNodeVar::Run checks for it right after this call and runs
    // no further member.
    if (outcome != IndexOutcome::Value)
        return outcome == IndexOutcome::Returned;
    const bool selected =
        m_pIndex ? value->SelectMemberAt(m_name.GetString(), element) : value->SelectMember(m_name.GetString());
    if (!selected)
    {
        m_pCompiler->Log(1, "Error: Run:  Unknown Datatype-Member '%s'\n", m_name.GetString());
        return false;
    }
    return true;
}

void CNodeVarMember::Dump(int depth)
{
    if (!CScriptTrace::IsOpen())
        return;
    CScriptTrace::Printf("%sNodeVarMember: '%s'\n", CScriptTrace::Indent(depth), m_name.GetString());
    DumpChildren(depth + 1);
}

// The index follows the name, so writing and loading must keep this order.
int CNodeVarMember::SerializeTail(IClassStorage* storage)
{
    return SerializeName(storage, m_name) && SerializeSubNode(storage, m_pIndex, this) ? 1 : 0;
}
