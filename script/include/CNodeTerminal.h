// CNodeTerminal: text the parser matched (identifiers, digits, literals, delimiters). Terminal
// children are absorbed: their text is appended and they are deleted, so a rule such as an
// identifier or a float constant ends up as one node holding the whole matched text.
#pragma once

#include "CNode.h"

class CNodeTerminal : public CNode
{
public:
    static constexpr unsigned InitialCapacity = 16;

    explicit CNodeTerminal(CNode* parent);
    CNodeTerminal(CNode* parent, const char* text, unsigned length);
    ~CNodeTerminal() override;

    CNode* IsNamed(const char* name) override;
    bool Run(CDataHolder* result) override;
    void AddChild(int slot, CNode* child) override;
    void Dump(int depth) override;

    const char* GetText() const { return m_pszText; }
    unsigned GetCapacity() const { return m_dwCapacity; }
    void AppendText(const char* text, unsigned length);

protected:
    int SerializeTail(IClassStorage* storage) override;

private:
    void FreeText();

    // The text lives in the node itself while it fits the first 16 bytes: most terminals are
    // short, and a compile makes tens of thousands of them.
    char* m_pszText;
    unsigned m_dwCapacity;
    char m_szInline[InitialCapacity];
};

// The node as a terminal, or NULL when it is none.
inline CNodeTerminal* AsTerminal(CNode* node)
{
    return node && node->GetClassId() == 1 ? static_cast<CNodeTerminal*>(node) : nullptr;
}
