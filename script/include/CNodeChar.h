// CNodeChar: a holder of one character. The grammar builds none; the factories and the stored
// form know it.
#pragma once

#include "CNode.h"

class CNodeChar : public CNode
{
public:
    explicit CNodeChar(CNode* parent) : CNode(3, parent) {}

    void Dump(int depth) override;
    char GetChar() const { return m_cChar; }
    void SetChar(char c) { m_cChar = c; }

protected:
    int SerializeTail(IClassStorage* storage) override;

private:
    char m_cChar = 0;
};
