// CNodeEnumValue: the value of an enumerator name that variable linking found in the datatype
// manager; running it hands out its value cell.
#pragma once

#include "CNode.h"

#include <IDatatypeManager.h>

class CNodeEnumValue : public CNode
{
public:
    explicit CNodeEnumValue(CNode* parent) : CNode(26, parent) {}
    ~CNodeEnumValue() override;

    bool Run(CDataHolder* result) override;
    void Dump(int depth) override;

    // Links the node under its variable and gives it the enumerator's value (1 element).
    bool SetValue(CNode* parent, CCompiler* compiler, DATATYPEID enumType, int value);
    CDataHolder* GetValue() const { return m_pValue; }

private:
    CDataHolder* m_pValue = nullptr;
};
