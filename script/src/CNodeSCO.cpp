/*
 * Evaluates the brace expressions {name}, {name,interface} and their attribute form by calling
 * functions whose pointers the compiler holds. Run evaluates the name expressions through RunNames
 * and then hands over to one of three methods, for an interface pointer, an attribute value or the
 * object itself. Whatever is found is stored in m_pValue and attached to the caller's result. When
 * the expression is the target of an assignment, WriteBack evaluates the names again and passes
 * the content of m_pValue on, so it needs an earlier Run.
 */
#include "CNodeSCO.h"

#include "CCompiler.h"
#include "CDataHolder.h"
#include "CNodeConst.h"
#include "CScriptTrace.h"

#include <cstring>

namespace
{
using SetAttributFn = bool (*)(const void*, DATATYPEID, const char*, DATATYPEID, int, const void*);
using GetAttributFn = void* (*)(const void*, DATATYPEID, const char*, DATATYPEID*, int*);
using FreeFn = void (*)(void*);
using GetInterfaceFn = void* (*)(const void*, DATATYPEID, DWORD);
using GetSCOFn = bool (*)(const void*, DATATYPEID, void*);

// The braces are plain text in this message; it takes no arguments.
const char kInvalidName[] = "Error: Run: Invalid SCOName in {<SCOName>} or {<SCOName>,<InterfaceID>} found\n";

// A cell's text, never read past its own bytes.
std::string CellText(const CDataHolder& cell)
{
    // The text in a cell may lack a closing zero. Four bytes holding "abcd" give four characters,
    // while "ab" followed by a zero gives two. A cell without data gives an empty string.
    const char* data = static_cast<const char*>(cell.GetData());
    return data ? std::string(data, strnlen(data, cell.GetByteSize())) : std::string();
}

// The label serves as the format string and must contain exactly one %s, which receives the
// indentation.
void DumpPresentPart(const char* label, CNode* part, int depth)
{
    if (!part)
        return;
    CScriptTrace::Printf(label, CScriptTrace::Indent(depth));
    part->Dump(depth + 1);
}
} // namespace

// These parts are held outside m_children, so they have to be deleted here.
CNodeSCO::~CNodeSCO()
{
    delete m_pObject;
    delete m_pInterface;
    delete m_pAttribute;
    delete m_pValue;
}

// Slots 0 to 2 are object, interface and attribute. A part that is set again replaces and deletes
// the earlier one; a child for another slot joins the general list.
void CNodeSCO::AddChild(int slot, CNode* child)
{
    CNode** fields[3] = {&m_pObject, &m_pInterface, &m_pAttribute};
    if (slot < 0 || slot > 2)
    {
        m_children.Add(child);
        return;
    }
    delete *fields[slot];
    *fields[slot] = child;
}

bool CNodeSCO::Prepare(CNode* parent, CCompiler* compiler)
{
    m_pParent = parent;
    m_pCompiler = compiler;
    return !m_pObject || m_pObject->Prepare(this, compiler);
}

bool CNodeSCO::Link(CNode* parent, CCompiler* compiler)
{
    if (!CNode::Link(parent, compiler))
        return false;
    for (CNode* part : {m_pObject, m_pInterface, m_pAttribute})
        if (part && !part->Link(this, compiler))
            return false;
    return true;
}

// Reads the name without running anything. It succeeds only for an expression whose first child is
// a string constant; a variable, a call or a number gives an empty string.
std::string CNodeSCO::GetConstantName() const
{
    if (!m_pObject || m_pObject->GetClassId() != NODE_EXP)
        return std::string();
    CNode* constant = m_pObject->GetChild(0);
    if (!constant || constant->GetClassId() != NODE_CONST)
        return std::string();
    CNode* typed = static_cast<CNodeConst*>(constant)->GetTypedConstant();
    if (!typed || typed->GetClassId() != NODE_CONSTSTRING)
        return std::string();
    return static_cast<CNodeConstString*>(typed)->GetName();
}

// Runs the object, interface and attribute expressions in this order. A true result with returned
// set means that a return was triggered on the way and later cells may not be filled, so callers
// must check returned before using them. Absent interface and attribute parts leave their cells
// untouched.
bool CNodeSCO::RunNames(CDataHolder& object, CDataHolder& interfaceName, CDataHolder& attribute, bool* returned)
{
    *returned = false;
    if (!m_pObject || !m_pObject->Run(&object))
        return false;
    if ((*returned = m_pCompiler->IsReturning()))
        return true;
    // An object expression that ran without yielding data has nothing to look up, so it counts as
    // an error.
    if (!object.GetData())
    {
        m_pCompiler->Log(1, kInvalidName);
        return false;
    }
    if (m_pInterface && !m_pInterface->Run(&interfaceName))
        return false;
    if ((*returned = m_pCompiler->IsReturning()))
        return true;
    if (m_pAttribute && !m_pAttribute->Run(&attribute))
        return false;
    *returned = m_pCompiler->IsReturning();
    return true;
}

bool CNodeSCO::Run(CDataHolder* result)
{
    CScriptTrace::Write("RUN: CNodeSCO\n");
    IDatatypeManager* types = m_pCompiler->GetDatatypeManager();
    // Each run starts with a new cell, so WriteBack cannot pick up a value from an earlier run
    // after this one has failed.
    delete m_pValue;
    m_pValue = new CDataHolder(m_pCompiler, types);
    CDataHolder object(m_pCompiler, types);
    CDataHolder interfaceName(m_pCompiler, types);
    CDataHolder attribute(m_pCompiler, types);
    bool returned = false;
    if (!RunNames(object, interfaceName, attribute, &returned))
        return false;
    if (returned)
        return true;
    // An interface takes precedence: if both parts are present, the attribute is evaluated but not
    // used.
    if (m_pInterface)
        return RunInterface(result, object, CellText(interfaceName));
    if (m_pAttribute)
        return RunAttribute(result, object, CellText(attribute));
    return RunObject(result, object);
}

bool CNodeSCO::RunInterface(CDataHolder* result, CDataHolder& object, const std::string& name)
{
    // The named type must be at least as large as a pointer, because the pointer found is copied
    // into this cell byte by byte below.
    if (!m_pValue->SetTypeByName(name.c_str(), 1, nullptr) || m_pValue->GetByteSize() < sizeof(void*))
    {
        m_pCompiler->Log(1, "Error: Run: Can not create Interface-Pointer '%s' data for SCO '%s'\n", name.c_str(), "");
        return false;
    }
    const auto getInterface = reinterpret_cast<GetInterfaceFn>(m_pCompiler->SCOGetInterface);
    void* found = getInterface ? getInterface(object.GetData(), object.GetType(),
                                              static_cast<DWORD>(m_pValue->GetInterfaceType()))
                               : nullptr;
    // A missing interface only earns a warning. The script goes on, and the result cell keeps what
    // it held before.
    if (!found)
    {
        m_pCompiler->Log(0, "Warning: Run: Interface '%s' of SCO '%s' not found\n", name.c_str(), "");
        return true;
    }
    std::memcpy(m_pValue->GetData(), &found, sizeof found);
    result->Clear();
    return result->Attach(m_pValue);
}

// Fetches the attribute's type, element count and data, and builds m_pValue from them. Unlike a
// missing interface, a missing attribute stops the script with an error.
bool CNodeSCO::RunAttribute(CDataHolder* result, CDataHolder& object, const std::string& name)
{
    if (name.empty())
    {
        m_pCompiler->Log(1, "Error: Run: Invalid Attribut-Name of SCO '%s' found", "");
        return false;
    }
    const auto getAttribut = reinterpret_cast<GetAttributFn>(m_pCompiler->SCOGetAttribut);
    const auto freeAttribut = reinterpret_cast<FreeFn>(m_pCompiler->SCOFreeAttribut);
    DATATYPEID type = DT_UNDEFINED;
    int count = 0;
    void* data = getAttribut ? getAttribut(object.GetData(), object.GetType(), name.c_str(), &type, &count) : nullptr;
    if (!data)
    {
        m_pCompiler->Log(1, "Error: Run: Attribut '%s' of SCO '%s' not found", name.c_str(), "");
        return false;
    }
    // The count is checked before the cast, since -1 would turn into 4294967295 elements.
    const bool typed = count > 0 && m_pValue->SetType(type, static_cast<DWORD>(count), data);
    // The buffer is given back once SetType has finished with it, and before the outcome is
    // examined, so the failing path releases it too.
    if (freeAttribut)
        freeAttribut(data);
    if (!typed)
    {
        m_pCompiler->Log(1, "Error: Run: Can not create data for Attribut '%s' of SCO '%s'", name.c_str(), "");
        return false;
    }
    result->Clear();
    // WriteBack later reads this same cell to learn the value to set.
    return result->Attach(m_pValue);
}

// Yields the object as a value of the type named SCO. If that type is unknown or its cell cannot
// be made, there is only a warning and the result stays as it was.
bool CNodeSCO::RunObject(CDataHolder* result, CDataHolder& object)
{
    IDatatypeManager* types = m_pCompiler->GetDatatypeManager();
    const DATATYPEID sco = types ? types->GetTypeId("SCO") : DT_UNDEFINED;
    if (sco == DT_UNDEFINED)
    {
        m_pCompiler->Log(0, "Warning: Run: Can not create data for Datatype 'SCO'");
        return true;
    }
    unsigned char guid[16] = {};
    const auto getSCO = reinterpret_cast<GetSCOFn>(m_pCompiler->SCOGetSCO);
    // A failed lookup does not end the method: after the warning, a value is still built from the
    // 16 bytes of guid.
    if (!getSCO || !getSCO(object.GetData(), object.GetType(), guid))
        m_pCompiler->Log(0, "Warning: Run: SCO '%s' not found, Return-Value is NULL", "");
    if (!m_pValue->SetType(sco, 1, guid))
    {
        m_pCompiler->Log(0, "Warning: Run: Can not create data for Datatype 'SCO'");
        return true;
    }
    result->Clear();
    return result->Attach(m_pValue);
}

// Completes an assignment to this expression. With an attribute, the value is sent to the object;
// with an interface, the held pointer is released and nothing is set; with the object alone, there
// is nothing to do and the call succeeds.
bool CNodeSCO::WriteBack()
{
    if (!m_pValue)
    {
        m_pCompiler->Log(1, "Attribut not valid before setting");
        return false;
    }
    IDatatypeManager* types = m_pCompiler->GetDatatypeManager();
    CDataHolder object(m_pCompiler, types);
    CDataHolder interfaceName(m_pCompiler, types);
    CDataHolder attribute(m_pCompiler, types);
    bool returned = false;
    if (!RunNames(object, interfaceName, attribute, &returned))
        return false;
    if (returned)
        return true;
    if (m_pInterface)
    {
        void* held = nullptr;
        // The size is checked first so that no more bytes are read than the cell has; otherwise
        // held stays null and nothing is released.
        if (m_pValue->GetData() && m_pValue->GetByteSize() >= sizeof held)
            std::memcpy(&held, m_pValue->GetData(), sizeof held);
        const auto freeInterface = reinterpret_cast<FreeFn>(m_pCompiler->SCOFreeInterface);
        if (held && freeInterface)
            freeInterface(held);
        return true;
    }
    if (!m_pAttribute)
        return true;
    const std::string name = CellText(attribute);
    if (name.empty())
    {
        m_pCompiler->Log(1, "Error: Run: Invalid Attribut-Name found\n");
        return false;
    }
    const auto setAttribut = reinterpret_cast<SetAttributFn>(m_pCompiler->SCOSetAttribut);
    // Type and count go along with the data, as the receiving function gets only a bare pointer.
    if (!setAttribut || !setAttribut(object.GetData(), object.GetType(), name.c_str(), m_pValue->GetType(),
                                     static_cast<int>(m_pValue->GetCount()), m_pValue->GetData()))
    {
        m_pCompiler->Log(1, "Can not set Attribut");
        return false;
    }
    return true;
}

void CNodeSCO::Dump(int depth)
{
    if (!CScriptTrace::IsOpen())
        return;
    CScriptTrace::Printf("%sNodeSCO\n", CScriptTrace::Indent(depth));
    DumpPresentPart("%s\tSCONameExp\n", m_pObject, depth);
    DumpPresentPart("%s\tInterfaceIDExp\n", m_pInterface, depth);
    DumpPresentPart("%s\tAttributNameExp\n", m_pAttribute, depth);
    DumpChildren(depth + 1);
}

// The order object, interface, attribute is the order in storage and must stay the same for data
// already stored. The first failure stops the rest.
int CNodeSCO::SerializeTail(IClassStorage* storage)
{
    return SerializeSubNode(storage, m_pObject, this) && SerializeSubNode(storage, m_pInterface, this) &&
                   SerializeSubNode(storage, m_pAttribute, this)
               ? 1
               : 0;
}
