/*
 * Declares and calls the functions of a script. A declaration ties the cells on the compiler's
 * parameter stack to its parameter variables, runs its body and then restores the variables. A
 * call evaluates its arguments and goes to another script object, to an interface method or to a
 * native function found by name. The first native run binds and defines the target, after which a
 * run can take the shorter way that hands the arguments over as words. Use nodes tell a call,
 * while it is linked, that its function belongs to another script object.
 */
#include "CNodeFunctions.h"

#include "CCompiler.h"
#include "CDataHolder.h"
#include "CDataHolderStack.h"
#include "CNodeSCO.h"
#include "CNodeTerminal.h"
#include "CNodeVariables.h"
#include "COperand.h"
#include "CScriptTrace.h"

#include <NativeMethods.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{
// The argument cells of one call, deleted on every way out.
// The cells of a call's arguments: those of the usual few arguments on the stack.
class ArgumentCells
{
public:
    // Either all cells are local or none is: 3 arguments are built in m_storage, while 5 set
    // m_iLocal to 0 and all five come from the heap.
    ArgumentCells(CCompiler* compiler, int count) : m_iLocal(count <= Local ? count : 0)
    {
        IDatatypeManager* types = compiler->GetDatatypeManager();
        for (int i = 0; i < m_iLocal; ++i)
            m_local[i] = new (m_storage[i]) CDataHolder(compiler, types);
        if (m_iLocal)
            return;
        for (int i = 0; i < count; ++i)
            m_cells.push_back(std::make_unique<CDataHolder>(compiler, types));
        // Callers need a plain array of pointers, which the vector of unique_ptr cannot give.
        // m_raw only refers to the cells; m_cells owns them.
        for (auto& cell : m_cells)
            m_raw.push_back(cell.get());
    }
    ~ArgumentCells()
    {
        // Cells built by placement new need their destructor called by hand. Those on the heap end
        // with m_cells.
        for (int i = 0; i < m_iLocal; ++i)
            m_local[i]->~CDataHolder();
    }
    ArgumentCells(const ArgumentCells&) = delete;
    ArgumentCells& operator=(const ArgumentCells&) = delete;
    CDataHolder** Get() { return m_iLocal ? m_local : m_raw.data(); }

private:
    static constexpr int Local = 4;
    int m_iLocal;
    alignas(CDataHolder) unsigned char m_storage[Local][sizeof(CDataHolder)];
    CDataHolder* m_local[Local] = {};
    std::vector<std::unique_ptr<CDataHolder>> m_cells;
    std::vector<CDataHolder*> m_raw;
};

// The type name a return-type terminal holds, or "".
const char* TerminalName(CNode* node)
{
    CNodeTerminal* terminal = AsTerminal(node);
    return terminal && terminal->GetText() ? terminal->GetText() : "";
}
} // namespace

// The match is exact and case-sensitive, and a null name matches nothing.
CNode* CNodeFuncName::IsNamed(const char* name)
{
    return name && !std::strcmp(GetName(), name) ? this : nullptr;
}

void CNodeFuncName::AddChild(int slot, CNode* child)
{
    // A terminal in slot 0 is used up: its text becomes the name and the node is deleted
    // afterwards. Any other child is kept in the list.
    if (CNodeTerminal* terminal = slot == 0 ? AsTerminal(child) : nullptr)
    {
        SetName(terminal->GetText());
        delete terminal;
        return;
    }
    m_children.Add(child);
}

void CNodeFuncName::Dump(int depth)
{
    if (!CScriptTrace::IsOpen())
        return;
    CScriptTrace::Printf("%sNodeFuncName \"%s\"\n", CScriptTrace::Indent(depth), GetName());
    DumpChildren(depth + 1);
}

CNodeFuncDecl::~CNodeFuncDecl()
{
    delete m_pBody;
    delete m_pParameters;
    delete m_pReturnType;
}

CNode* CNodeFuncDecl::IsNamed(const char* name)
{
    return name && !std::strcmp(GetName(), name) ? this : nullptr;
}

// Slot 0 takes the return type, 1 the name, 2 the parameters and 3 the body. A child that does not
// suit its slot, such as a return type that is no terminal, goes to the general list, so it still
// has an owner.
void CNodeFuncDecl::AddChild(int slot, CNode* child)
{
    CNode** field = nullptr;
    if (slot == 0 && AsTerminal(child))
        field = &m_pReturnType;
    else if (slot == 1 && child && child->GetClassId() == NODE_FUNCNAME)
    {
        SetName(static_cast<CNodeFuncName*>(child)->GetName());
        delete child;
        return;
    }
    else if (slot == 2)
        field = &m_pParameters;
    else if (slot == 3)
        field = &m_pBody;
    if (!field)
    {
        m_children.Add(child);
        return;
    }
    // A part that arrives twice replaces the earlier one, which is deleted here.
    delete *field;
    *field = child;
}

bool CNodeFuncDecl::Prepare(CNode* parent, CCompiler* compiler)
{
    if (!CNode::Prepare(parent, compiler))
        return false;
    // These parts are held outside the child list, so the base class does not reach them. A
    // missing part is skipped, and the first failure ends the walk.
    for (CNode* part : {m_pBody, m_pParameters, m_pReturnType})
        if (part && !part->Prepare(this, compiler))
            return false;
    return true;
}

bool CNodeFuncDecl::Link(CNode* parent, CCompiler* compiler)
{
    if (!CNode::Link(parent, compiler))
    {
        compiler->Log(1, "Error: Link: Can not link Function-Declaration '%s'\n", GetName());
        return false;
    }
    for (CNode* part : {m_pBody, m_pParameters, m_pReturnType})
        if (part && !part->Link(this, compiler))
            return false;
    return true;
}

bool CNodeFuncDecl::Run(CDataHolder*)
{
    // Reaching a declaration in the flow of statements has no effect; its body runs through Call.
    return true;
}

// Pairs parameters with stack entries from the last to the first and records each binding in
// bound. On failure the bindings made so far stay recorded, and Call undoes them.
bool CNodeFuncDecl::BindParameters(std::vector<Binding>& bound)
{
    if (!m_pParameters)
        return true;
    IDatatypeManager* types = m_pCompiler->GetDatatypeManager();
    CDataHolderStack* stack = m_pCompiler->GetParameterStack();
    // A single parameter may arrive without its list.
    CNode* const* single = &m_pParameters;
    const bool isList = m_pParameters->GetClassId() == NODE_LIST;
    const int count = isList ? m_pParameters->GetChildCount() : 1;
    for (int k = 0; k < count; ++k)
    {
        // The last argument was pushed last, so the list is read from its end. With 2 parameters
        // and 5 entries on the stack, parameter 1 gets entry 4 and then parameter 0 gets entry 3.
        CNode* parameter = isList ? m_pParameters->GetChild(count - 1 - k) : *single;
        if (!parameter || parameter->GetClassId() != NODE_VARDECL)
        {
            m_pCompiler->Log(1, "Run: InternalError: Wrong Node in Parameter-Decl at Function-Decl '%s'", GetName());
            return false;
        }
        const char* typeName = static_cast<CNodeVarDecl*>(parameter)->GetName();
        const DATATYPEID type = types ? types->GetTypeId(typeName) : DT_UNDEFINED;
        if (type == DT_UNDEFINED)
        {
            m_pCompiler->Log(1, "ERROR: Run: Unknown Datatype '%s' in Function-Decl '%s'", typeName, GetName());
            return false;
        }
        const DWORD held = stack->GetCount();
        // The check against held comes before the subtraction, because DWORD is unsigned and would
        // wrap to a huge index when there are too few entries.
        CDataHolder* entry = static_cast<DWORD>(k) < held ? stack->Get(held - 1 - static_cast<DWORD>(k)) : nullptr;
        if (!entry)
        {
            m_pCompiler->Log(1, "ERROR: Run: Not enough Arguments at FunctionCall '%s'", GetName());
            return false;
        }
        // The types must be identical; no conversion is tried, not even from int to float.
        if (entry->GetType() != type)
        {
            m_pCompiler->Log(1, "ERROR: Run: Wrong Datatype on Parameter-Stack, should be '%s' in Function-Decl '%s'",
                             typeName, GetName());
            return false;
        }
        CNode* instance = parameter->GetChild(0);
        if (!instance || instance->GetClassId() != NODE_VARINST)
            return false;
        CNodeVarInst* variable = static_cast<CNodeVarInst*>(instance);
        bound.push_back({variable, variable->BindArgument(entry)});
    }
    return true;
}

bool CNodeFuncDecl::Call(CDataHolder* result)
{
    // Without a body the call succeeds at once: the parameters are not bound and the result is
    // left as it was.
    if (!m_pBody)
        return true;
    // The arguments belong to the caller and end with the call: the parameters are given their
    // earlier cells back on every way out, so nothing refers to them afterwards and an outer
    // call of the same function finds its own arguments again.
    std::vector<Binding> bound;
    const bool ran = BindParameters(bound) && m_pBody->Run(result);
    // Undone in reverse order, so that a variable bound twice ends with the value it had before
    // the first binding.
    for (auto it = bound.rbegin(); it != bound.rend(); ++it)
        it->instance->RestoreValue(it->previous);
    if (!ran)
        return false;
    // The return ends with this function. If the mark stayed, code that asks IsReturning
    // afterwards on this compiler would stop too.
    m_pCompiler->ClearReturning();
    IDatatypeManager* types = m_pCompiler->GetDatatypeManager();
    const char* returnType = TerminalName(m_pReturnType);
    // A wrong type only gives a warning and the call still succeeds. A result left undefined, as
    // after a body that returns nothing, is not compared.
    if (result->GetType() != DT_UNDEFINED && types && result->GetType() != types->GetTypeId(returnType))
        m_pCompiler->Log(0, "WARNING: Run: Wrong Returntype at FunctionCall '%s' should be '%s'", GetName(),
                         returnType);
    return true;
}

void CNodeFuncDecl::Dump(int depth)
{
    if (!CScriptTrace::IsOpen())
        return;
    CScriptTrace::Printf("%sFuncDecl: '%s'\n", CScriptTrace::Indent(depth), GetName());
    DumpPart("%s->RetType:\n", m_pReturnType, depth);
    DumpPart("%s->Parameter:\n", m_pParameters, depth);
    DumpPart("%s->Statements:\n", m_pBody, depth);
    CScriptTrace::Printf("%s->More:\n", CScriptTrace::Indent(depth + 1));
    DumpChildren(depth + 1);
}

int CNodeFuncDecl::SerializeTail(IClassStorage* storage)
{
    // The order of name, body, parameters and return type is part of the stored form, so changing
    // it would make existing data unreadable. The first failure skips the rest.
    return SerializeName(storage, m_name) && SerializeSubNode(storage, m_pBody, this) &&
                   SerializeSubNode(storage, m_pParameters, this) && SerializeSubNode(storage, m_pReturnType, this)
               ? 1
               : 0;
}

CNodeFuncCall::~CNodeFuncCall()
{
    delete m_pInterface;
}

// Slot 0 holds the interface expression and is null for an ordinary call. Slot 1 brings the name,
// alone or within an inner call, and from slot 2 on a list is dissolved into single arguments.
// Whatever is left counts as an argument.
void CNodeFuncCall::AddChild(int slot, CNode* child)
{
    if (slot == 0)
    {
        delete m_pInterface;
        m_pInterface = child;
    }
    else if (slot == 1 && child && child->GetClassId() == NODE_FUNCNAME)
    {
        SetName(static_cast<CNodeFuncName*>(child)->GetName());
        delete child;
    }
    else if (slot == 1 && child && child->GetClassId() == NODE_FUNCCALL)
    {
        // An inner call gives its name and arguments to this node, so that both levels become one
        // call on the interface. The arguments get this node as their parent.
        CNodeFuncCall* inner = static_cast<CNodeFuncCall*>(child);
        SetName(inner->GetName());
        for (int i = 0; i < inner->m_children.GetCount(); ++i)
        {
            CNode* argument = inner->m_children.Get(i);
            if (argument)
                argument->SetParent(this);
            m_children.Add(argument);
        }
        // The inner node has to let go of the arguments before it is deleted, or they would be
        // deleted with it while this node still refers to them.
        inner->m_children.Forget();
        delete inner;
    }
    else if (slot >= 2 && child && child->GetClassId() == NODE_LIST)
        Splice(child);
    else
        m_children.Add(child);
}

bool CNodeFuncCall::Prepare(CNode* parent, CCompiler* compiler)
{
    if (!CNode::Prepare(parent, compiler))
        return false;
    return !m_pInterface || m_pInterface->Prepare(this, compiler);
}

bool CNodeFuncCall::Link(CNode* parent, CCompiler* compiler)
{
    // The word form refers to the children and to the binding's parameters, so it is dropped
    // before linking and made again when next needed.
    m_form.made = false;
    if (!CNode::Link(parent, compiler))
    {
        compiler->Log(1, "Error: Link: Can not link Function-Call '%s'\n", GetName());
        return false;
    }
    if (m_pInterface && !m_pInterface->Link(this, compiler))
        return false;
    CNode* root = compiler->GetRoot();
    // A use node found under this name turns the call into a script call. Without one Link still
    // succeeds, and a function that does not exist is reported only when Run tries to bind it.
    CNode* use = root ? root->FindNode(NODE_USE, GetName()) : nullptr;
    if (!use)
        return true;
    m_scriptObject.Set(static_cast<CNodeUse*>(use)->GetObjectName().c_str());
    m_bScriptCall = true;
    return true;
}

// Evaluates the arguments from left to right. False means that one failed and was logged; true
// with *returned set means that an argument carried out a return, so the caller must not make the
// call. The message has to take the function name and the argument's number, counted from 1.
bool CNodeFuncCall::RunArguments(CDataHolder** cells, int count, bool* returned, const char* message)
{
    *returned = false;
    for (int i = 0; i < count; ++i)
    {
        CNode* argument = m_children.Get(i);
        if (!argument || !argument->RunNode()->Run(cells[i]))
        {
            m_pCompiler->Log(1, message, GetName(), i + 1);
            return false;
        }
        if (m_pCompiler->IsReturning())
        {
            *returned = true;
            return true;
        }
    }
    return true;
}

bool CNodeFuncCall::Bind(CDataHolder** cells, int count)
{
    IDatatypeManager* types = m_pCompiler->GetDatatypeManager();
    // The type of each argument is added to the name, so a function f called with int and float is
    // looked for as f_int_float first and as plain f after that. This lets the library offer one
    // function for several argument types.
    std::string decorated = GetName();
    for (int i = 0; i < count; ++i)
    {
        if (cells[i]->GetType() == DT_UNDEFINED)
        {
            m_pCompiler->Log(
                1, "Error: Run: Functioncall '%s' got an invalid return-type from %d. Parameter-Expression \n",
                GetName(), i + 1);
            return false;
        }
        const char* name = CNativeBinding::TypeName(types, cells[i]->GetType());
        if (!name)
            return false;
        decorated += '_';
        decorated += name;
    }
    // A name that is too long is cut before the search, so the library is asked for the cut form.
    if (decorated.size() > MaxDecoratedName)
        decorated.resize(MaxDecoratedName);
    const char* found = decorated.c_str();
    void* function = m_pCompiler->GetProc(found);
    if (!function)
    {
        found = GetName();
        function = m_pCompiler->GetProc(found);
    }
    if (!function)
    {
        m_pCompiler->Log(1, "Error: Run: Functioncall '%s' can not find the Function '%s' in Rezita.DLL\n", GetName(),
                         decorated.c_str());
        return false;
    }
    m_binding.BindFunction(function);
    // The name that was found, decorated or plain, is kept because CallNative looks up the
    // definition under it.
    m_boundName.Set(found);
    return true;
}

template <class Result> bool CNodeFuncCall::CallInWords(Result& result, const WordForm& form)
{
    result.Clear();
    const int count = form.count;
    // The array has a fixed size; TakesWords has refused calls with more than MaxOperands
    // arguments before a form is made.
    COperand operands[MaxOperands];
    for (int i = 0; i < count; ++i)
    {
        if (!operands[i].Fetch(form.arguments[i].node, form.arguments[i].source, m_pCompiler, form.copied[i]))
        {
            m_pCompiler->Log(1, "Error: Run: Interface Functioncall '%s' can not execute %d. Parameter-Expression \n",
                             GetName(), i + 1);
            return false;
        }
        // A return within an argument ends the work here: the function is not called, and this
        // counts as success.
        if (m_pCompiler->IsReturning())
            return true;
    }
    return CallFetched(result, form, operands);
}

template <class Result> bool CNodeFuncCall::CallFetched(Result& result, const WordForm& form, const COperand* operands)
{
    const int count = form.count;
    if (!result.Prepare(m_binding))
        return false;
    void* function = m_binding.GetFunction();
    if (!function)
        return false;
    // As CallNative pairs them: parameter n with argument n, from the last to the first.
    const int parameters = form.parameters;
    std::uint64_t words[MaxWordArguments];
    // With 2 parameters and 3 arguments, the third is evaluated but not passed. With 3 parameters
    // and 2 arguments, position 3 finds no argument and the call fails before the function is
    // reached.
    for (int position = parameters; position >= 1; --position)
    {
        const CNativeBinding::Parameter* parameter = form.parameter[position - 1];
        const COperand* argument = position <= count ? &operands[position - 1] : nullptr;
        if (!parameter || !argument)
            return false;
        if (argument->GetType() != parameter->type)
        {
            IDatatypeManager* types = m_pCompiler->GetDatatypeManager();
            const char* had = CNativeBinding::TypeName(types, argument->GetType());
            const char* wanted = CNativeBinding::TypeName(types, parameter->type);
            m_pCompiler->Log(1, "Functioncall '%s': Wrong Datatype at %d. Parameter. '%s' should be '%s'", GetName(),
                             position, had ? had : "Unknown", wanted ? wanted : "Unknown");
            return false;
        }
        if (!CNativeBinding::ArgumentWord(argument->GetData(), argument->GetByteSize(), argument->GetType(), *parameter,
                                          &words[position - 1]))
            return false;
    }
    // Takes away an exception left from earlier, so that the check after the call concerns this
    // call alone.
    m_pCompiler->TakeLibraryException();
    if (!result.Call(m_binding, function, words, parameters) || m_pCompiler->TakeLibraryException())
    {
        m_pCompiler->Log(1, "Exception while running function '%s'", GetName());
        return false;
    }
    return true;
}

// The loop's flat run calls these with the arguments it fetched itself.
template bool CNodeFuncCall::CallFetched<CCellResult>(CCellResult&, const WordForm&, const COperand*);
// The template's body stands in this file, so each result type used from elsewhere has to be
// instantiated here.
template bool CNodeFuncCall::CallFetched<COperandResult>(COperandResult&, const WordForm&, const COperand*);

const CNodeFuncCall::WordForm* CNodeFuncCall::MakeWords()
{
    // The mark is set again only once everything is filled in, so leaving early cannot pass off a
    // partial form as usable.
    m_form.made = false;
    if (!m_pCompiler || !TakesWords(m_pCompiler->GetDatatypeManager()))
        return nullptr;
    m_form.count = m_children.GetCount();
    m_form.parameters = m_binding.GetParameterCount();
    for (int i = 0; i < m_form.parameters; ++i)
        m_form.parameter[i] = m_binding.GetParameter(i);
    for (int i = 0; i < m_form.count; ++i)
    {
        m_form.arguments[i].Take(m_children.Get(i));
        // An argument beyond the parameters is not passed; one of an undescribed parameter is
        // not taken as copied.
        const CNativeBinding::Parameter* parameter = m_binding.GetParameter(i);
        m_form.copied[i] = i >= m_form.parameters || (parameter && !parameter->byReference);
    }
    m_form.made = true;
    return &m_form;
}

bool CNodeFuncCall::TakesWords(const IDatatypeManager* types) const
{
    // Once bound, an ordinary call whose arguments all stand there differs from the run below
    // only in how it reaches its arguments and hands them over.
    const int children = m_children.GetCount();
    // The two limits match the fixed arrays that CallInWords and CallFetched fill. An open trace
    // rules this way out because it writes no RUN lines.
    if (m_bScriptCall || m_pInterface || children > MaxOperands || !m_binding.HasDefinition() ||
        m_binding.GetParameterCount() > MaxWordArguments || CScriptTrace::IsOpen() || !types)
        return false;
    for (int i = 0; i < children; ++i)
        if (!m_children.Get(i))
            return false;
    return true;
}

bool CNodeFuncCall::EvaluateInto(COperand& operand, bool* handled)
{
    const WordForm* form = m_pCompiler ? Words() : nullptr;
    *handled = form && m_binding.TakesWordsWith(m_pCompiler->GetDatatypeManager());
    // With *handled false nothing has been evaluated yet, and the caller has to run the node in
    // another way. With *handled true the returned value is the outcome of the call.
    if (!*handled)
        return false;
    COperandResult result{&operand};
    return CallInWords(result, *form);
}

bool CNodeFuncCall::Run(CDataHolder* result)
{
    // The first run cannot go this way, since the binding has no definition yet. It takes the long
    // way below, which makes one.
    if (const WordForm* form = Words(); form && m_binding.TakesWordsInto(result))
    {
        CCellResult cell{result};
        return CallInWords(cell, *form);
    }
    // The binding may be made anew below, and with it its parameters.
    m_form.made = false;
    if (CScriptTrace::IsOpen())
        CScriptTrace::Printf("RUN: CNodeFuncCall: %s\n", GetName());
    result->Clear();
    if (m_bScriptCall)
        return CallScript(result);
    CDataHolder interfaceCell(m_pCompiler, m_pCompiler->GetDatatypeManager());
    // The interface expression runs before the arguments, and its cell lives until the call is
    // over because CallNative reads the pointer from it.
    if (m_pInterface)
    {
        if (!m_pInterface->Run(&interfaceCell))
        {
            m_pCompiler->Log(1,
                             "Error: Run: Interface Functioncall '%s' can not execute Interface-Pointer Expression \n",
                             GetName());
            return false;
        }
        if (m_pCompiler->IsReturning())
            return true;
    }
    const int count = m_children.GetCount();
    ArgumentCells cells(m_pCompiler, count);
    bool returned = false;
    if (!RunArguments(cells.Get(), count, &returned,
                      "Error: Run: Interface Functioncall '%s' can not execute %d. Parameter-Expression \n"))
        return false;
    if (returned)
        return true;
    // Binding has to wait for the arguments, since their types form the name that is searched. It
    // happens once; later runs keep the function even if the types differ, and CallNative then
    // reports the mismatch.
    if (!m_pInterface && !m_binding.IsBound() && !Bind(cells.Get(), count))
        return false;
    return CallNative(result, cells.Get(), count, m_pInterface ? &interfaceCell : nullptr);
}

bool CNodeFuncCall::CallNative(CDataHolder* result, CDataHolder** cells, int count, CDataHolder* interfaceCell)
{
    IDatatypeManager* types = m_pCompiler->GetDatatypeManager();
    if (!types)
        return false;
    void* object = nullptr;
    if (interfaceCell)
    {
        // A cell too small for a pointer leaves object null and is reported like a null pointer.
        if (interfaceCell->GetData() && interfaceCell->GetByteSize() >= sizeof object)
            std::memcpy(&object, interfaceCell->GetData(), sizeof object);
        if (!object)
        {
            m_pCompiler->Log(
                1, "Error: Run: Interface-Functioncall '%s' can not be executed, because Interface-Pointer is NULL\n",
                GetName());
            return false;
        }
    }
    int interfaceId = -1;
    if (interfaceCell)
    {
        interfaceId = types->GetInterfaceId(interfaceCell->GetInterfaceType());
        if (interfaceId == -1)
            return false;
    }
    // The definition is looked up once and then kept. An interface method is searched by its name
    // within the interface, a library function by the name under which Bind found it.
    if (!m_binding.HasDefinition())
    {
        DTDECLARATION declaration = interfaceCell ? types->FindInterfaceDeclaration(interfaceId, GetName())
                                                  : types->FindFunction(m_boundName.GetString());
        if (!declaration)
        {
            if (interfaceCell)
                m_pCompiler->Log(1, "Error: Run: Definition of Interface-Function '%s' not found in Interface",
                                 GetName());
            else
                m_pCompiler->Log(1, "Error: Run: Definition of Function '%s' int Rezita.DLL not found\n",
                                 m_boundName.GetString());
            return false;
        }
        if (!m_binding.Define(*types, declaration, interfaceCell != nullptr))
            return false;
    }
    // This has to come before the method is looked up, because it is handed m_iMethodIndex, which
    // FindNativeMethod needs on the next line.
    if (!m_binding.PrepareBoundResult(result, &m_iMethodIndex))
        return false;
    void* function = interfaceCell ? FindNativeMethod(interfaceId, m_iMethodIndex) : m_binding.GetFunction();
    if (!function)
        return false;

    // Parameter n pairs with argument n; arguments beyond the parameters are not passed.
    const int parameters = m_binding.GetParameterCount();
    std::uint64_t words[MaxWordArguments];
    // If the parameters fit into the array and the binding agrees for this result, they are passed
    // as words. Otherwise they go onto the compiler's argument stack.
    const bool inWords = parameters <= MaxWordArguments && m_binding.TakesWords(result);
    DWORD pushed = 0;
    for (int position = parameters; position >= 1; --position)
    {
        const CNativeBinding::Parameter* described = m_binding.GetParameter(position - 1);
        const CNativeBinding::Parameter parameter = described ? *described : CNativeBinding::Parameter{};
        CDataHolder* argument = position <= count ? cells[position - 1] : nullptr;
        if (described && argument && argument->GetType() != parameter.type)
        {
            const char* had = CNativeBinding::TypeName(types, argument->GetType());
            const char* wanted = CNativeBinding::TypeName(types, parameter.type);
            m_pCompiler->Log(1, "Functioncall '%s': Wrong Datatype at %d. Parameter. '%s' should be '%s'", GetName(),
                             position, had ? had : "Unknown", wanted ? wanted : "Unknown");
            // Dropping the argument lets both ways below fail through their usual checks, so that
            // bytes already pushed are also taken off again.
            argument = nullptr;
        }
        if (inWords)
        {
            if (!described || !argument || !CNativeBinding::ArgumentWord(argument, parameter, &words[position - 1]))
                return false;
            continue;
        }
        const DWORD bytes = described && argument ? CNativeBinding::PushArgument(m_pCompiler, argument, parameter) : 0;
        if (!bytes)
        {
            // No bytes means that the argument could not be pushed. A full stack is named as the
            // reason only if there is too little room for what was needed: a pointer for a
            // reference, otherwise the parameter's slot.
            if (described && argument &&
                !m_pCompiler->HasArgumentRoom(parameter.byReference ? sizeof(void*) : parameter.slot))
                m_pCompiler->Log(1, "Error: Run: Argument stack full at Functioncall '%s'\n", GetName());
            // Takes back what this call has pushed so far. If position 2 pushed 8 bytes and
            // position 1 fails, those 8 are removed and the stack is as it was before.
            m_pCompiler->Pop(nullptr, pushed);
            return false;
        }
        pushed += bytes;
    }
    m_pCompiler->TakeLibraryException();
    // If the call itself reports failure, the exception is not asked for; one that remains is
    // taken away before the next call.
    if ((inWords ? !m_binding.CallWords(object, function, words, parameters, result)
                 : !m_binding.Call(m_pCompiler, object, function, pushed, result)) ||
        m_pCompiler->TakeLibraryException())
    {
        m_pCompiler->Log(1, "Exception while running function '%s'", GetName());
        return false;
    }
    // The interface expression is processed once more after the method has run. A failure here is
    // only a warning, as the call has already been made.
    if (interfaceCell && !m_pInterface->WriteBack())
        m_pCompiler->Log(1, "Warning: Run: InterfacePointer not postprocessed at Functioncall'%s'", GetName());
    return true;
}

bool CNodeFuncCall::CallScript(CDataHolder* result)
{
    using GetCompilerFn = void* (*)(const char*, void**);
    using FreeCompilerFn = void (*)(void*);
    const auto getCompiler = reinterpret_cast<GetCompilerFn>(m_pCompiler->SCOGetCompiler);
    const auto freeCompiler = reinterpret_cast<FreeCompilerFn>(m_pCompiler->SCOFreeCompiler);
    // getCompiler fills script, so release may be built only afterwards. With a null script its
    // deleter does not run, and the empty lambda stands in when there is no function to free with.
    void* script = nullptr;
    CCompiler* other =
        getCompiler ? static_cast<CCompiler*>(getCompiler(m_scriptObject.GetString(), &script)) : nullptr;
    // The interface handed out is given back on every way out.
    const std::unique_ptr<void, FreeCompilerFn> release(
        script, freeCompiler ? freeCompiler : [](void*) {});
    if (!other)
    {
        m_pCompiler->Log(1, "ERROR: Run: Verbano '%s' not found for calling function %s", m_scriptObject.GetString(),
                         GetName());
        return false;
    }
    const int count = m_children.GetCount();
    ArgumentCells cells(m_pCompiler, count);
    bool returned = false;
    if (!RunArguments(cells.Get(), count, &returned,
                      "Error: Run: Functioncall '%s' can not execute %d. Parameter-Expression \n"))
        return false;
    if (returned)
        return true;
    // The stack of the other compiler is used only after all arguments have been evaluated, so a
    // call nested in an argument does not find a half-filled stack.
    CDataHolderStack* stack = other->GetParameterStack();
    // The first argument is pushed first and the last ends on top, which is the order
    // BindParameters reads. The cells stay with this call and must outlive RunFunction.
    for (int i = 0; i < count; ++i)
        stack->Push(cells.Get()[i]);
    const bool called = other->RunFunction(GetName(), result);
    // Taken off whether or not the function succeeded, or the next call would find these arguments
    // beneath its own.
    stack->Drop(static_cast<DWORD>(count));
    if (!called)
        m_pCompiler->Log(1, "ERROR: Run: Error executing Function '%s' in Verbano '%s'", GetName(),
                         m_scriptObject.GetString());
    return called;
}

void CNodeFuncCall::Dump(int depth)
{
    if (!CScriptTrace::IsOpen())
        return;
    CScriptTrace::Printf("%sNodeFuncCall: FuncName:%s\n", CScriptTrace::Indent(depth), GetName());
    if (m_pInterface)
    {
        CScriptTrace::Printf("%s\tInterfacePtrNode:\n", CScriptTrace::Indent(depth));
        m_pInterface->Dump(depth + 1);
    }
    DumpChildren(depth + 1);
}

int CNodeFuncCall::SerializeTail(IClassStorage* storage)
{
    // The name comes before the interface expression in the stored form. The binding is not
    // written here; a run makes it again.
    return SerializeName(storage, m_name) && SerializeSubNode(storage, m_pInterface, this) ? 1 : 0;
}

// Child 0 is the object's expression and the function names start at child 1. A match returns the
// use node itself, not the name, because Link needs the object from it.
CNode* CNodeUse::IsNamed(const char* name)
{
    if (!m_children.Get(0) || m_children.GetCount() < 2)
        return nullptr;
    for (int i = 1; i < m_children.GetCount(); ++i)
    {
        CNode* names = m_children.Get(i);
        if (names && names->FindNode(NODE_FUNCNAME, name))
            return this;
    }
    return nullptr;
}

// The slot is ignored and the order of arrival decides the position, so the object's expression
// has to be added before the names.
void CNodeUse::AddChild(int, CNode* child)
{
    m_children.Add(child);
}

bool CNodeUse::Run(CDataHolder* result)
{
    // Running the node only clears the result; its effect comes from CNodeFuncCall::Link, which
    // searches for it.
    CScriptTrace::Write("RUN: CNodeUse\n");
    result->Clear();
    return true;
}

void CNodeUse::Dump(int depth)
{
    if (!CScriptTrace::IsOpen())
        return;
    CScriptTrace::Printf("%sNodeUse\n", CScriptTrace::Indent(depth));
    DumpPart("%sSCOExp\n", m_children.Get(0), depth);
    CScriptTrace::Printf("%sFunctions\n", CScriptTrace::Indent(depth + 1));
    for (int i = 1; i < m_children.GetCount(); ++i)
        if (CNode* name = m_children.Get(i))
            name->Dump(depth + 1);
}

std::string CNodeUse::GetObjectName() const
{
    // The name can be told only from a NODE_SCO child; with anything else in first place it is
    // empty.
    CNode* access = m_children.Get(0);
    return access && access->GetClassId() == NODE_SCO ? static_cast<CNodeSCO*>(access)->GetConstantName()
                                                      : std::string();
}
