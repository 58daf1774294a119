#include "CNode.h"

#include "CByteStorage.h"
#include "CCompiler.h"
#include "CScriptTrace.h"
#include "NodeClassIds.h"
#include "NodeFactory.h"

#include <DynString.h>
#include <IClassStorage.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace
{
// Nesting of stored forms being read, against a corrupt stream's recursion. Stored forms are read
// on the game's thread only; a plain static, since the plug-in leaves no thread-local block behind
// when it is unloaded.
static int s_readDepth = 0;

struct ReadDepthGuard
{
    ReadDepthGuard() { ++s_readDepth; }
    ~ReadDepthGuard() { --s_readDepth; }
};

// No stored count may claim more than this many entries, whatever the storage.
constexpr int kMaxStoredCount = 1 << 20;
} // namespace

// The first entries live in the array object: most nodes of a tree are leaves or hold one or
// two children, and a compile makes tens of thousands of nodes.
CNodePtrDynArray::CNodePtrDynArray() : m_ppNodes(m_inline), m_iCapacity(InlineCapacity), m_iCount(0), m_inline{} {}

CNodePtrDynArray::~CNodePtrDynArray()
{
    if (m_ppNodes != m_inline)
        std::free(m_ppNodes);
}

bool CNodePtrDynArray::Grow(int capacity)
{
    CNode** grown = nullptr;
    if (m_ppNodes == m_inline)
    {
        grown = static_cast<CNode**>(std::malloc(sizeof(CNode*) * capacity));
        if (grown)
            std::memcpy(grown, m_inline, sizeof m_inline);
    }
    else
        grown = static_cast<CNode**>(std::realloc(m_ppNodes, sizeof(CNode*) * capacity));
    if (!grown)
        return false;
    std::memset(grown + m_iCapacity, 0, sizeof(CNode*) * (capacity - m_iCapacity));
    m_ppNodes = grown;
    m_iCapacity = capacity;
    return true;
}

void CNodePtrDynArray::Add(CNode* node)
{
    // Grown by at least 8 entries and by half again, so that long lists do not move at every append.
    if (m_iCount >= m_iCapacity && !Grow(m_iCapacity > InlineCapacity ? m_iCount + 8 + m_iCount / 2 : InitialCapacity))
    {
        delete node;
        return;
    }
    m_ppNodes[m_iCount++] = node;
}

CNode*& CNodePtrDynArray::At(int i)
{
    static CNode* s_scratch = nullptr;
    if (i < 0 || (i >= m_iCapacity && !Grow(i < InitialCapacity ? InitialCapacity : i + 8)))
    {
        s_scratch = nullptr;
        return s_scratch;
    }
    if (i >= m_iCount)
        m_iCount = i + 1;
    return m_ppNodes[i];
}

void CNodePtrDynArray::Forget()
{
    std::memset(m_ppNodes, 0, sizeof(CNode*) * m_iCapacity);
    m_iCount = 0;
}

CNode::CNode(int classId, CNode* parent) : m_pParent(parent), m_iClassId(classId) {}

CNode::~CNode()
{
    for (int i = 0; i < m_children.GetCount(); ++i)
        delete m_children.Get(i);
}

CNode* CNode::IsNamed(const char*)
{
    return nullptr;
}

CNode* CNode::FindNode(int classId, const char* name)
{
    if (m_iClassId == classId && IsNamed(name))
        return this;
    for (int i = 0; i < m_children.GetCount(); ++i)
    {
        CNode* child = m_children.Get(i);
        if (CNode* found = child ? child->FindNode(classId, name) : nullptr)
            return found;
    }
    return nullptr;
}

bool CNode::WriteBack()
{
    for (int i = 0; i < m_children.GetCount(); ++i)
    {
        CNode* child = m_children.Get(i);
        if (child && !child->WriteBack())
            return false;
    }
    return true;
}

bool CNode::Run(CDataHolder* result)
{
    CScriptTrace::Write("RUN: CNode\n");
    // Most nodes that run this way wrap one expression or statement.
    if (m_children.GetCount() == 1)
    {
        CNode* only = m_children.Get(0);
        return !only || only->RunNode()->Run(result);
    }
    for (int i = 0; i < m_children.GetCount(); ++i)
    {
        CNode* child = m_children.Get(i);
        if (!child)
            continue;
        if (!child->RunNode()->Run(result))
            return false;
        if (m_pCompiler && m_pCompiler->IsReturning())
            return true;
    }
    return true;
}

bool CNode::Link(CNode* parent, CCompiler* compiler)
{
    m_pParent = parent;
    m_pCompiler = compiler;
    m_pRunTarget = this;
    for (int i = 0; i < m_children.GetCount(); ++i)
    {
        CNode* child = m_children.Get(i);
        if (child && !child->Link(this, compiler))
            return false;
    }
    // The classes that run and write back as the base does (Run and WriteBack of one child).
    const bool wrapper = m_iClassId == NODE_LIST || m_iClassId == NODE_EXP || m_iClassId == NODE_STATEMENT ||
                         m_iClassId == NODE_PROGRAM || m_iClassId == NODE_FOR;
    if (wrapper && m_children.GetCount() == 1 && m_children.Get(0))
        m_pRunTarget = m_children.Get(0)->m_pRunTarget;
    return true;
}

bool CNode::Prepare(CNode* parent, CCompiler* compiler)
{
    m_pParent = parent;
    m_pCompiler = compiler;
    for (int i = 0; i < m_children.GetCount(); ++i)
    {
        CNode* child = m_children.Get(i);
        if (child && !child->Prepare(this, compiler))
            return false;
    }
    return true;
}

int CNode::GetPriority()
{
    return -1;
}

bool CNode::ReplaceChild(CNode* old, CNode* replacement)
{
    for (int i = 0; i < m_children.GetCount(); ++i)
    {
        if (m_children.Get(i) == old)
        {
            m_children.At(i) = replacement;
            return true;
        }
    }
    return false;
}

int CNode::GetChildCount()
{
    return m_children.GetCount();
}

void CNode::AddChild(int, CNode* child)
{
    if (child && child->m_iClassId == 0)
        Splice(child);
    else
        m_children.Add(child);
}

void CNode::Splice(CNode* list)
{
    for (int i = 0; i < list->m_children.GetCount(); ++i)
        m_children.Add(list->m_children.Get(i));
    list->m_children.Forget();
    delete list;
}

void CNode::Dump(int depth)
{
    if (!CScriptTrace::IsOpen())
        return;
    CScriptTrace::Printf("%sNode\n", CScriptTrace::Indent(depth));
    DumpChildren(depth + 1);
}

void CNode::DumpPart(const char* heading, CNode* part, int depth)
{
    CScriptTrace::Printf(heading, CScriptTrace::Indent(depth + 1));
    if (part)
        part->Dump(depth + 1);
}

void CNode::DumpChildren(int depth)
{
    for (int i = 0; i < m_children.GetCount(); ++i)
    {
        if (CNode* child = m_children.Get(i))
            child->Dump(depth);
    }
}

bool CNode::WriteInt(IClassStorage* storage, int value)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return SUCCEEDED(storage->Write(bytes, 4));
}

bool CNode::ReadInt(IClassStorage* storage, int& value)
{
    unsigned char bytes[4];
    if (FAILED(storage->Read(bytes, 4)))
        return false;
    value = static_cast<int>(static_cast<unsigned>(bytes[0]) | static_cast<unsigned>(bytes[1]) << 8 |
                             static_cast<unsigned>(bytes[2]) << 16 | static_cast<unsigned>(bytes[3]) << 24);
    return true;
}

unsigned long long CNode::ReadBudget(IClassStorage* storage)
{
    if (const CByteStorage* bytes = dynamic_cast<const CByteStorage*>(storage))
        return bytes->Remaining();
    return std::numeric_limits<unsigned>::max();
}

bool CNode::SerializeName(IClassStorage* storage, CDynString& name)
{
    if (!storage->IsLoading())
        return name.Serialize(storage) != 0;
    // Read here rather than by CDynString, so that a corrupt length is refused before anything
    // is allocated for it.
    int length = 0;
    if (!ReadInt(storage, length) || length <= 0 || static_cast<unsigned long long>(length) > ReadBudget(storage))
        return false;
    std::string text(static_cast<size_t>(length), '\0');
    if (FAILED(storage->Read(text.data(), static_cast<DWORD>(length))))
        return false;
    name.Set(text.c_str());
    return true;
}

bool CNode::SerializeSubNode(IClassStorage* storage, CNode*& field, CNode* owner)
{
    if (!storage->IsLoading())
    {
        if (!field)
            return WriteInt(storage, -1);
        return WriteInt(storage, field->GetClassId()) && field->Serialize(storage);
    }
    int id = -1;
    if (!ReadInt(storage, id))
        return false;
    delete field;
    field = nullptr;
    if (id == -1)
        return true;
    // A class the factory does not know cannot be skipped: its form would be read as what follows.
    CNode* node = CreateNodeById(id, owner);
    if (!node)
        return false;
    field = node;
    return node->Serialize(storage) != 0;
}

int CNode::Serialize(IClassStorage* storage)
{
    if (!storage->IsLoading())
        return SerializeChildren(storage) && SerializeTail(storage) ? 1 : 0;
    ReadDepthGuard guard;
    if (s_readDepth > MaxStoredDepth)
        return 0;
    return SerializeChildren(storage) && SerializeTail(storage) ? 1 : 0;
}

int CNode::SerializeChildren(IClassStorage* storage)
{
    if (!storage->IsLoading())
    {
        const int count = GetChildCount();
        if (!WriteInt(storage, count))
            return 0;
        for (int i = 0; i < count; ++i)
        {
            CNode* child = m_children.Get(i);
            if (!SerializeSubNode(storage, child, this))
                return 0;
        }
        return 1;
    }
    int count = 0;
    // Every position takes at least its 4-byte class id.
    if (!ReadInt(storage, count) || count < 0 || count > kMaxStoredCount ||
        static_cast<unsigned long long>(count) * 4 > ReadBudget(storage))
        return 0;
    for (int i = 0; i < count; ++i)
    {
        CNode* child = nullptr;
        const bool read = SerializeSubNode(storage, child, this);
        m_children.At(m_children.GetCount()) = child;
        if (!read)
            return 0;
    }
    return 1;
}

int CNode::SerializeTail(IClassStorage*)
{
    return 1;
}
