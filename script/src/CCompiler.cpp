/*
 * Turns script source into a node tree, links and runs that tree, and saves or loads it as a
 * precompiled stream. Compile matches the source against the grammar's Program rule and keeps the
 * prepared tree in m_pRoot, which ReadPrecompiled can fill from a storage instead. Run and
 * RunFunction link the tree before its first run, and DeleteProgram drops it together with the
 * linked flag. Arguments travel through a fixed byte stack that grows downwards in slots padded to
 * four bytes.
 */
#include "CCompiler.h"

#include "CByteStorage.h"
#include "CDataHolder.h"
#include "CDataHolderStack.h"
#include "CNode.h"
#include "CNodeBlocks.h"
#include "CParseSession.h"
#include "CPattern.h"
#include "CPatternStruct.h"
#include "CScriptTrace.h"
#include "IScriptError.h"
#include "NodeFactory.h"
#include "ScriptNodes.h"

#include <DynString.h>
#include <IClassStorage.h>
#include <plat/Clock.h>
#include <plat/Module.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
const char kMagic[4] = {'P', 'C', 'S', 'F'};

// The most a precompiled stream read from a storage of unknown kind may take.
constexpr DWORD kMaxPrecompiledSize = 256u * 1024u * 1024u;

bool IsSkippedSpace(char c)
{
    return c == '\n' || c == '\t' || c == '\r' || c == ' ';
}

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8. A size above 0xFFFFFFFC wraps to 0,
// which the argument stack's methods catch by testing padded < size.
constexpr DWORD PadTo4(DWORD size)
{
    return (size + 3u) & ~3u;
}
} // namespace

// The argument stack is empty when its top stands at the end of the buffer, because each push
// moves the top down.
CCompiler::CCompiler()
    : m_pArguments(new unsigned char[ArgumentStackSize]), m_pArgumentTop(m_pArguments + ArgumentStackSize),
      m_pParameters(new CDataHolderStack), m_pSource(new CDynString)
{
    RegisterScriptNodes();
}

CCompiler::~CCompiler()
{
    DeleteProgram();
    delete[] m_pArguments;
    delete m_pParameters;
    delete m_pSource;
}

void CCompiler::DeleteProgram()
{
    // A tree's nodes go back to their blocks in one go.
    CNodeBlocks::Hold hold(CNodeBlocks::Nodes());
    delete m_pRoot;
    m_pRoot = nullptr;
    // The next tree has not been linked yet; with the flag still set, LinkOnce would skip it.
    m_bLinked = 0;
}

void CCompiler::Clear()
{
    DeleteProgram();
    m_pSource->Set("");
}

void CCompiler::SetSource(const char* source)
{
    m_pSource->Set(source);
}

const char* CCompiler::GetSource() const
{
    return m_pSource->GetString();
}

CNode* CCompiler::FindFunction(const char* name) const
{
    return m_pRoot && name ? m_pRoot->FindNode(25, name) : nullptr;
}

// Takes a library only while none is set. All eight bridge functions must be found for success,
// while RezitaTakeException is optional and leaves a null pointer when absent.
bool CCompiler::SetFunctionLibrary(HMODULE library)
{
    if (m_hLibrary)
        return false;
    m_hLibrary = library;
    m_pTakeException = nullptr;
    if (!library)
    {
        Log(1, "Error: Init: HMODULE of Rezita.DLL not valid\n");
        return false;
    }
    struct Bridge
    {
        const char* name;
        BridgeFunction CCompiler::*slot;
    };
    static const Bridge kBridges[] = {
        {"SCOSetAttribut", &CCompiler::SCOSetAttribut},     {"SCOGetAttribut", &CCompiler::SCOGetAttribut},
        {"SCOFreeAttribut", &CCompiler::SCOFreeAttribut},   {"SCOGetInterface", &CCompiler::SCOGetInterface},
        {"SCOFreeInterface", &CCompiler::SCOFreeInterface}, {"SCOGetSCO", &CCompiler::SCOGetSCO},
        {"SCOGetCompiler", &CCompiler::SCOGetCompiler},     {"SCOFreeCompiler", &CCompiler::SCOFreeCompiler},
    };
    for (const Bridge& bridge : kBridges)
    {
        void* address = GetProc(bridge.name);
        if (!address)
        {
            Log(1, "Error: Init: %s() not found in Rezita.DLL\n", bridge.name);
            return false;
        }
        this->*bridge.slot = reinterpret_cast<BridgeFunction>(address);
    }
    // A library without it reports its functions' exceptions itself.
    m_pTakeException = reinterpret_cast<int (*)()>(GetProc("RezitaTakeException"));
    return true;
}

void* CCompiler::GetProc(const char* name) const
{
    return m_hLibrary && name ? plat::Module::Symbol(m_hLibrary, name) : nullptr;
}

// Links the tree before its first run and remembers success. A failed link leaves the flag unset,
// so the next run tries again. The caller must have checked m_pRoot.
bool CCompiler::LinkOnce()
{
    if (m_bLinked)
        return true;
    if (!m_pRoot->Link(nullptr, this))
    {
        Log(1, "Error: Run: Can not start script, because there where Linker-Errors\n");
        CScriptTrace::Flush();
        return false;
    }
    m_bLinked = 1;
    return true;
}

bool CCompiler::Run()
{
    if (!m_pRoot)
        return false;
    CScriptTrace::Flush();
    CDataHolder result(this, m_pDatatypeManager);
    if (!LinkOnce())
        return false;
    // A return or break flag left over from an earlier run would stop this one early.
    m_bReturning = 0;
    m_bBreaking = 0;
    const bool ran = m_pRoot->Run(&result);
    CScriptTrace::Flush();
    result.Clear();
    return ran;
}

// Calls one script function, given as a node or by name. A given node wins, and the name then
// serves only the error message. The result true means that the function was found and called.
bool CCompiler::RunFunction(const char* name, CDataHolder* result, CNode* function)
{
    if (!m_pRoot)
    {
        Log(0, "Warning: Run: Script is empty\n");
        return false;
    }
    CScriptTrace::Flush();
    if (!LinkOnce())
        return false;
    m_bReturning = 0;
    m_bBreaking = 0;
    if (!function)
        function = name ? m_pRoot->FindNode(NODE_FUNCDECL, name) : nullptr;
    // The cast gives null both for a missing node and for one of another class, so a single test
    // covers the two cases.
    CNodeFuncDecl* declaration = dynamic_cast<CNodeFuncDecl*>(function);
    if (!declaration)
    {
        Log(1, "Script-Function '%s' not found", name ? name : "");
        return false;
    }
    // The caller may not want the value, but the call still needs a cell to leave it in.
    CDataHolder local(this, m_pDatatypeManager);
    declaration->Call(result ? result : &local);
    CScriptTrace::Flush();
    return true;
}

// Copies the data to the low end of a padded slot and zeroes the rest; null data gives a slot of
// zeros. With size 5 the top moves down 8 bytes, 5 of them copied and 3 zeroed. The return value
// is the unpadded size, or 0 when there is no room.
DWORD CCompiler::Push(const void* data, DWORD size)
{
    const DWORD padded = PadTo4(size);
    if (padded < size || padded > static_cast<DWORD>(m_pArgumentTop - m_pArguments))
        return 0;
    m_pArgumentTop -= padded;
    const DWORD copied = data ? size : 0;
    if (copied)
        std::memcpy(m_pArgumentTop, data, copied);
    if (copied < padded)
        std::memset(m_pArgumentTop + copied, 0, padded - copied);
    return size;
}

// Moves the top up by the padded size, so each Pop must name the size its Push used. Asking for
// more than the stack holds empties it and copies only what was there, leaving the rest of out
// untouched.
void CCompiler::Pop(void* out, DWORD size)
{
    const DWORD padded = PadTo4(size);
    const DWORD held = static_cast<DWORD>(m_pArguments + ArgumentStackSize - m_pArgumentTop);
    const DWORD taken = padded < size || padded > held ? held : padded;
    if (out)
        std::memcpy(out, m_pArgumentTop, size < taken ? size : taken);
    m_pArgumentTop += taken;
}

// Returns the padded number of bytes the top moved, unlike Push, and 0 when nothing was pushed.
DWORD CCompiler::PushValue(CDataHolder* value, bool byReference, DWORD size)
{
    if (!value)
        return 0;
    if (byReference)
    {
        // The slot carries the address of the cell's data, so a callee can change the script's own
        // value. A cell without a type passes a null address.
        void* address = value->GetType() == DT_UNDEFINED ? nullptr : value->GetData();
        return Push(&address, sizeof address) ? PadTo4(sizeof address) : 0;
    }
    if (!size || !value->GetData())
        return 0;
    if (size == 4 && value->GetByteSize() >= 4 && m_pArgumentTop - m_pArguments >= 4)
    {
        // Most arguments: one int, float, DWORD or enumerator.
        m_pArgumentTop -= 4;
        std::memcpy(m_pArgumentTop, value->GetData(), 4);
        return 4;
    }
    const DWORD padded = PadTo4(size);
    if (padded < size || padded > static_cast<DWORD>(m_pArgumentTop - m_pArguments))
        return 0;
    // A cell smaller than the parameter gives its own bytes; the rest of the slot is zero.
    const DWORD held = value->GetByteSize();
    // A 2-byte cell for a 6-byte parameter takes 8 bytes of stack: 2 copied and 6 zeroed.
    const DWORD copied = held < size ? held : size;
    m_pArgumentTop -= padded;
    if (copied == 4) // most values: ints, floats, DWORDs, enumerations
        std::memcpy(m_pArgumentTop, value->GetData(), 4);
    else
        std::memcpy(m_pArgumentTop, value->GetData(), copied);
    if (copied < padded)
        std::memset(m_pArgumentTop + copied, 0, padded - copied);
    return padded;
}

void CCompiler::Log(int level, const char* format, ...)
{
    char text[LogBufferSize];
    va_list args;
    va_start(args, format);
    // A message longer than the buffer is cut off here instead of running past its end.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    CScriptTrace::Write(text);
    if (!m_pErrorSink)
        return;
    if (level == 0)
        m_pErrorSink->Warning(0, 0, text);
    else
        m_pErrorSink->Error(0, 0, text);
}

// A null or empty source counts as success and leaves the present program in place. Otherwise the
// old tree goes before the parse, so a failed compile leaves no program behind.
bool CCompiler::Compile(const char* source, CPatternStruct* grammar)
{
    if (!source || !*source)
        return true;
    DeleteProgram();
    const char* start = source;
    while (IsSkippedSpace(*start))
        ++start;
    const DWORD began = plat::Clock::Milliseconds();

    CNode* tree = nullptr;
    const char* position = start;
    bool tooDeep = false;
    {
        // The parse makes and deletes its nodes one at a time, without taking the blocks' lock
        // for each.
        CNodeBlocks::Hold hold(CNodeBlocks::Nodes());
        CParseSession session(source);
        CPatternType* program = grammar ? grammar->FindRule("Program") : nullptr;
        // The alternatives are tried in order until one matches. One that fails may have built
        // part of a tree, which is deleted here, and position moves only on a match.
        for (CPatternType* alternative = program; alternative && !tree; alternative = alternative->GetNextOfRule())
        {
            char* at = const_cast<char*>(start);
            CNode* built = nullptr;
            if (alternative->Match(&at, alternative, &built, nullptr, 0))
            {
                tree = built;
                position = at;
            }
            else
                delete built;
        }
        // The session ends with this block, so its state is kept for the error message below.
        tooDeep = session.IsAborted();
    }
    Log(0, "Compile-Time: %ldms", static_cast<long>(plat::Clock::Milliseconds() - began));
    while (IsSkippedSpace(*position))
        ++position;

    // A match alone is not enough: nothing but blanks may follow it, or the tree is thrown away
    // and the message quotes the text where matching stopped.
    if (tree && !*position)
    {
        tree->Prepare(nullptr, this);
        // The listing goes only into an open trace file: without one it is not walked.
        if (CScriptTrace::IsOpen())
            tree->Dump(0);
        m_pRoot = tree;
        CScriptTrace::Flush();
        return true;
    }
    Log(1, "Error: Compiler: Code does not evaluate to Program\n");
    if (tooDeep)
        Log(1, "Error: Compiler: Script nested deeper than %d levels\n", CParseSession::DefaultMaxDepth);
    if (*position)
        Log(1, "Error: Compiler: Compiler stopped at '%.*s...'\n", StopContext, position);
    CScriptTrace::Flush();
    delete tree;
    return false;
}

int CCompiler::Serialize(IClassStorage* storage)
{
    if (!storage)
        return 0;
    return storage->IsLoading() ? ReadPrecompiled(storage) : WritePrecompiled(storage);
}

// Writes the magic bytes, the source text, the root's class id and then the root's own data, the
// order in which ReadPrecompiled takes them. An id of -1 stands for a compiler without a program.
int CCompiler::WritePrecompiled(IClassStorage* storage)
{
    if (FAILED(storage->Write(kMagic, sizeof kMagic)))
        return 0;
    if (!m_pSource->Serialize(storage))
        return 0;
    if (!m_pRoot)
        return CNode::WriteInt(storage, -1) ? 1 : 0;
    if (!CNode::WriteInt(storage, m_pRoot->GetClassId()))
        return 0;
    return m_pRoot->Serialize(storage);
}

int CCompiler::ReadPrecompiled(IClassStorage* storage)
{
    DeleteProgram();
    // Every count of the stream is checked against the bytes that are left, so a storage of
    // another kind is read into memory first.
    CByteStorage* bytes = dynamic_cast<CByteStorage*>(storage);
    // Both objects must last to the end of the function, because the stream only points into the
    // buffer.
    CByteStorage local;
    std::vector<BYTE> buffer;
    if (!bytes)
    {
        const DWORD size = storage->GetSize();
        if (size > kMaxPrecompiledSize)
            return 0;
        buffer.assign(size, 0);
        if (size && FAILED(storage->Read(buffer.data(), size)))
            return 0;
        local.OpenRead(buffer.data(), size);
        bytes = &local;
    }
    char magic[4];
    if (FAILED(bytes->Read(magic, sizeof magic)) || std::memcmp(magic, kMagic, sizeof kMagic) != 0)
        return 0;
    if (!CNode::SerializeName(bytes, *m_pSource))
        return 0;
    int id = -1;
    if (!CNode::ReadInt(bytes, id))
        return 0;
    CNode* root = CreateNodeById(id, nullptr);
    // Without a node, -1 is the valid mark of an empty program, and any other id is an error.
    if (!root)
        return id == -1 ? 1 : 0;
    if (!root->Serialize(bytes))
    {
        delete root;
        return 0;
    }
    // The root is taken over only once it has been read completely; a tree that fails halfway is
    // deleted above and m_pRoot stays null.
    m_pRoot = root;
    return 1;
}
