#include "CCompiler.h"

#include "CByteStorage.h"
#include "CDataHolderStack.h"
#include "CNode.h"
#include "CParseSession.h"
#include "CPattern.h"
#include "CPatternStruct.h"
#include "CScriptTrace.h"
#include "IScriptError.h"
#include "NodeFactory.h"

#include <DynString.h>
#include <IClassStorage.h>
#include <plat/Clock.h>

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
} // namespace

CCompiler::CCompiler() : m_pParameters(new CDataHolderStack), m_pSource(new CDynString)
{
}

CCompiler::~CCompiler()
{
    delete m_pRoot;
    delete m_pParameters;
    delete m_pSource;
}

void CCompiler::DeleteProgram()
{
    delete m_pRoot;
    m_pRoot = nullptr;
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

void CCompiler::Log(int level, const char* format, ...)
{
    char text[LogBufferSize];
    va_list args;
    va_start(args, format);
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
        CParseSession session(source);
        CPatternType* program = grammar ? grammar->FindRule("Program") : nullptr;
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
        tooDeep = session.IsAborted();
    }
    Log(0, "Compile-Time: %ldms", static_cast<long>(plat::Clock::Milliseconds() - began));
    while (IsSkippedSpace(*position))
        ++position;

    if (tree && !*position)
    {
        tree->Prepare(nullptr, this);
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
    if (!root)
        return id == -1 ? 1 : 0;
    if (!root->Serialize(bytes))
    {
        delete root;
        return 0;
    }
    m_pRoot = root;
    return 1;
}
