/*
 * Keeps the text of a tree leaf, first in a buffer inside the object and on the heap once it
 * outgrows that. Terminals added as children are merged into the text and deleted, so a node fed
 * piece by piece ends up holding one string. The text pointer is the inline buffer, a heap block
 * or null, and the capacity has to match it because appending relies on it.
 */
#include "CNodeTerminal.h"

#include "CDataHolder.h"
#include "CScriptTrace.h"
#include "NodeClassIds.h"

#include <IClassStorage.h>

#include <cstdlib>
#include <cstring>
#include <string>

CNodeTerminal::CNodeTerminal(CNode* parent)
    : CNode(NODE_TERMINAL, parent), m_pszText(m_szInline), m_dwCapacity(InitialCapacity)
{
    m_szInline[0] = '\0';
}

CNodeTerminal::CNodeTerminal(CNode* parent, const char* text, unsigned length) : CNodeTerminal(parent)
{
    AppendText(text, length);
}

CNodeTerminal::~CNodeTerminal()
{
    FreeText();
}

// The inline buffer is part of the object and must not reach free. The capacity is left as it was,
// so code that keeps the node alive sets pointer and capacity afterwards, as SerializeTail does.
void CNodeTerminal::FreeText()
{
    if (m_pszText != m_szInline)
        std::free(m_pszText);
    m_pszText = nullptr;
}

void CNodeTerminal::AppendText(const char* text, unsigned length)
{
    const unsigned used = m_pszText ? static_cast<unsigned>(std::strlen(m_pszText)) : 0;
    // The closing NUL counts too: 5 characters held and 3 added need 9 bytes.
    const unsigned needed = used + length + 1;
    if (needed > m_dwCapacity)
    {
        char* grown = nullptr;
        if (m_pszText == m_szInline)
        {
            // realloc cannot take the inline buffer, so the first growth copies it, NUL included,
            // into a new block.
            grown = static_cast<char*>(std::malloc(needed));
            if (grown)
                std::memcpy(grown, m_szInline, used + 1);
        }
        else
        {
            grown = static_cast<char*>(std::realloc(m_pszText, needed));
            if (grown && !m_pszText)
                grown[0] = '\0';
        }
        // When memory runs out, the old text and capacity stay valid and the addition is dropped.
        if (!grown)
            return;
        m_pszText = grown;
        m_dwCapacity = needed;
    }
    std::memcpy(m_pszText + used, text, length);
    m_pszText[used + length] = '\0';
}

CNode* CNodeTerminal::IsNamed(const char* name)
{
    return name && m_pszText && std::strcmp(m_pszText, name) == 0 ? this : nullptr;
}

bool CNodeTerminal::Run(CDataHolder* result)
{
    CScriptTrace::Write("RUN: CNodeTerminal\n");
    const char* text = m_pszText ? m_pszText : "";
    result->SetTypeByName("char", static_cast<DWORD>(std::strlen(text) + 1), text);
    return true;
}

// Takes ownership of child: a terminal or a list is deleted here, anything else is kept as a
// child.
void CNodeTerminal::AddChild(int slot, CNode* child)
{
    if (child && child->GetClassId() == NODE_TERMINAL)
    {
        const CNodeTerminal* terminal = static_cast<const CNodeTerminal*>(child);
        if (terminal->m_pszText)
            AppendText(terminal->m_pszText, static_cast<unsigned>(std::strlen(terminal->m_pszText)));
        delete child;
        return;
    }
    if (child && child->GetClassId() == NODE_LIST)
    {
        // The list's terminals are absorbed; whatever else it holds goes with it.
        for (int i = 0; i < child->GetChildCount(); ++i)
        {
            CNode* inner = child->GetChild(i);
            if (inner && inner->GetClassId() == NODE_TERMINAL)
            {
                // The terminal leaves its slot first, because the recursive call deletes it and
                // the list would otherwise delete it again.
                child->ReplaceChild(inner, nullptr);
                AddChild(slot, inner);
            }
        }
        delete child;
        return;
    }
    m_children.Add(child);
}

void CNodeTerminal::Dump(int depth)
{
    if (!CScriptTrace::IsOpen())
        return;
    // Control characters are masked in a copy, so the node's text stays unchanged.
    std::string shown = m_pszText ? m_pszText : "";
    for (char& c : shown)
    {
        if (static_cast<unsigned char>(c) < 0x20)
            c = '_';
    }
    CScriptTrace::Printf("%sNodeTerminal \"%s\"\n", CScriptTrace::Indent(depth), shown.c_str());
    DumpChildren(depth + 1);
}

int CNodeTerminal::SerializeTail(IClassStorage* storage)
{
    if (!storage->IsLoading())
    {
        const char* text = m_pszText ? m_pszText : "";
        const int length = static_cast<int>(std::strlen(text)) + 1;
        // The stored length includes the NUL: "abc" is written as 4, then four bytes.
        return WriteInt(storage, length) && SUCCEEDED(storage->Write(text, static_cast<DWORD>(length))) ? 1 : 0;
    }
    int length = 0;
    if (!ReadInt(storage, length) || length <= 0 || static_cast<unsigned long long>(length) > ReadBudget(storage))
        return 0;
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(length)));
    if (!text)
        return 0;
    if (FAILED(storage->Read(text, static_cast<DWORD>(length))) || text[length - 1] != '\0')
    {
        std::free(text);
        return 0;
    }
    // The old text goes only after the new one has been read and checked, so a failed load leaves
    // the node as it was.
    FreeText();
    m_pszText = text;
    m_dwCapacity = static_cast<unsigned>(length);
    return 1;
}
