// A doubly linked list of element pointers whose nodes come from a block pool. Head and tail
// are pseudo-nodes with null elements, so a walk ends at a null next link or a null element;
// lists never hold null elements.
#pragma once

#include "MemPool.h"

namespace DataTypes
{

template <class T> struct TCDblNode
{
    TCDblNode* previous = nullptr;
    TCDblNode* next = nullptr;
    T* element = nullptr;

    // Moves the cursor on and returns its element; null at the end, the cursor staying on the
    // last node.
    static T* GetNextData(TCDblNode*& cursor)
    {
        if (!cursor || !cursor->next || !cursor->next->next)
            return nullptr;
        cursor = cursor->next;
        return cursor->element;
    }
};

template <class T> class CPooledList
{
public:
    using Node = TCDblNode<T>;
    using NodePool = MemoryManagement::TCMemPool<Node>;
    using Destroy = void (*)(T*);

    // An owning list destroys its elements with `destroy` when it is cleared.
    explicit CPooledList(bool deleteElements = false, Destroy destroy = nullptr)
        : m_delete(deleteElements), m_destroy(destroy)
    {
        m_head.next = &m_tail;
        m_tail.previous = &m_head;
    }
    CPooledList(const CPooledList&) = delete;
    CPooledList& operator=(const CPooledList&) = delete;
    ~CPooledList() { Clear(); }

    Node* PushBack(T* element, NodePool* pool = nullptr) { return LinkBefore(&m_tail, element, pool); }
    Node* PushFront(T* element, NodePool* pool = nullptr) { return LinkBefore(m_head.next, element, pool); }

    static bool Unlink(Node* node)
    {
        if (!node->previous && !node->next)
            return false;
        node->previous->next = node->next;
        node->next->previous = node->previous;
        node->previous = node->next = nullptr;
        return true;
    }

    // Unlinks a node and gives it back to its pool; the element stays.
    static void Remove(Node* node)
    {
        Unlink(node);
        MemoryManagement::PoolFree(node);
    }

    void Clear()
    {
        while (m_head.next->next && m_head.next->element)
        {
            Node* node = m_head.next;
            T* element = node->element;
            Remove(node);
            if (m_delete && m_destroy)
                m_destroy(element);
        }
    }

    // Moves every node of `other`, in order, to the end of this list.
    void Splice(CPooledList& other)
    {
        if (other.IsEmpty())
            return;
        Node* first = other.m_head.next;
        Node* last = other.m_tail.previous;
        other.m_head.next = &other.m_tail;
        other.m_tail.previous = &other.m_head;
        first->previous = m_tail.previous;
        m_tail.previous->next = first;
        last->next = &m_tail;
        m_tail.previous = last;
    }

    bool IsEmpty() const { return m_head.next == &m_tail; }
    T* GetFirst() const { return m_head.next->element; }
    Node* GetFirstNode() { return IsEmpty() ? nullptr : m_head.next; }
    Node* Head() { return &m_head; }
    Node* Tail() { return &m_tail; }
    const Node* Head() const { return &m_head; }
    const Node* Tail() const { return &m_tail; }
    bool DeletesElements() const { return m_delete; }

    int Count() const
    {
        int n = 0;
        for (const Node* p = m_head.next; p != &m_tail; p = p->next)
            ++n;
        return n;
    }

    // Calls f(element) for each element; f may not unlink other nodes than the current one.
    template <class F> void ForEach(F&& f) const
    {
        for (Node* p = m_head.next; p->next;)
        {
            Node* next = p->next;
            f(p->element);
            p = next;
        }
    }

private:
    static Node* LinkBefore(Node* at, T* element, NodePool* pool)
    {
        void* p = MemoryManagement::PoolAllocate(sizeof(Node), pool);
        if (!p)
            return nullptr;
        Node* node = new (p) Node;
        node->element = element;
        node->previous = at->previous;
        node->next = at;
        at->previous->next = node;
        at->previous = node;
        return node;
    }

    Node m_head;
    Node m_tail;
    bool m_delete;
    Destroy m_destroy;
};

} // namespace DataTypes
