// CNode: one node of a compiled script. The parser builds the tree, the compiler prepares it
// once, links it at the first run and runs it by calling Run on the root. A node owns its
// children. Class id 0 is the plain list node, which only groups children and is spliced away
// by the nodes that receive it.
#pragma once

#include "CScriptTrace.h"

#include <ISerialize.h>

#include <cstddef>

class CCompiler;
class CDataHolder;
class CDynString;
class CNode;
class IClassStorage;

// The child array: positions may hold NULL.
class CNodePtrDynArray
{
public:
    static constexpr int InitialCapacity = 16;

    CNodePtrDynArray();
    CNodePtrDynArray(const CNodePtrDynArray&) = delete;
    CNodePtrDynArray& operator=(const CNodePtrDynArray&) = delete;
    // Frees the array, not the nodes.
    virtual ~CNodePtrDynArray();

    void Add(CNode* node);
    // Entry i for writing; grows the array and the count to reach it.
    CNode*& At(int i);
    CNode* Get(int i) const { return i >= 0 && i < m_iCount ? m_ppNodes[i] : nullptr; }
    int GetCount() const { return m_iCount; }
    // Forgets every entry without deleting the nodes.
    void Forget();

private:
    static constexpr int InlineCapacity = 2;
    bool Grow(int capacity);

    // Most nodes of a tree hold one or two children, kept in the array object itself.
    CNode** m_ppNodes;
    int m_iCapacity;
    int m_iCount;
    CNode* m_inline[InlineCapacity];
};

class CNode : public ISerialize
{
public:
    // The deepest tree a stored form may describe.
    static constexpr int MaxStoredDepth = 4096;

    // Nodes live in the blocks of CNodeBlocks.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);

    CNode(int classId, CNode* parent);
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    // The stored form: children, then the class tail.
    int Serialize(IClassStorage* storage) override;
    // This node when it carries that name; the base carries none.
    virtual CNode* IsNamed(const char* name);
    // Depth-first, pre-order: this node or the first descendant of that class and name.
    virtual CNode* FindNode(int classId, const char* name);
    virtual ~CNode();
    virtual bool WriteBack();
    virtual bool Run(CDataHolder* result);
    virtual bool Link(CNode* parent, CCompiler* compiler);
    virtual bool Prepare(CNode* parent, CCompiler* compiler);
    virtual int GetPriority();
    // The first position holding old gets the replacement; old is not deleted.
    virtual bool ReplaceChild(CNode* old, CNode* replacement);
    virtual int GetChildCount();
    // The slot is ignored: a plain list node is spliced in and deleted, any other is appended.
    virtual void AddChild(int slot, CNode* child);
    virtual void Dump(int depth);

    int GetClassId() const { return m_iClassId; }
    CNode* GetParent() const { return m_pParent; }
    void SetParent(CNode* parent) { m_pParent = parent; }
    CCompiler* GetCompiler() const { return m_pCompiler; }
    CNode* GetChild(int i) const { return m_children.Get(i); }
    // The node that running this one comes down to, known from linking on: an expression, a
    // statement, a program or a plain list with one child and nothing of its own runs that
    // child (and its writing back is the child's), so a caller may run the child straight away
    // while the trace, which would show each of them, is closed.
    CNode* GetRunTarget() const { return m_pRunTarget; }
    CNode* RunNode() { return CScriptTrace::IsOpen() ? this : m_pRunTarget; }

    // Stream helpers shared by the node classes: 4-byte little-endian integers with raw
    // transfers, the text form of CDynString, and sub-nodes (class id or -1, then the form).
    static bool WriteInt(IClassStorage* storage, int value);
    static bool ReadInt(IClassStorage* storage, int& value);
    static bool SerializeName(IClassStorage* storage, CDynString& name);
    static bool SerializeSubNode(IClassStorage* storage, CNode*& field, CNode* owner);
    // What a count read from the storage may claim at most (the bytes left when known).
    static unsigned long long ReadBudget(IClassStorage* storage);

protected:
    // The class tail of the stored form; the base has none.
    virtual int SerializeTail(IClassStorage* storage);
    void DumpChildren(int depth);
    // A sub-heading of a node listed at depth, and the part under it: both one level deeper.
    static void DumpPart(const char* heading, CNode* part, int depth);
    // Appends all positions of a plain list node, empties it and deletes it.
    void Splice(CNode* list);

    CNodePtrDynArray m_children;
    CNode* m_pParent;
    CCompiler* m_pCompiler = nullptr;
    int m_iClassId;
    CNode* m_pRunTarget = this;

private:
    int SerializeChildren(IClassStorage* storage);
};
