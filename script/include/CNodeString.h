// CNodeString: a node with a name; the base of the named node classes, which keep their name or
// operator word in it.
#pragma once

#include "CNode.h"

#include <DynString.h>

class CNodeString : public CNode
{
public:
    explicit CNodeString(CNode* parent) : CNode(4, parent) {}

    void Dump(int depth) override;
    const char* GetName() const { return m_name.GetString(); }
    void SetName(const char* name) { m_name.Set(name); }

protected:
    CNodeString(int classId, CNode* parent) : CNode(classId, parent) {}
    int SerializeTail(IClassStorage* storage) override;

    CDynString m_name;
};
