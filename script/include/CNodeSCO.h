// CNodeSCO: access to a game object in braces. An expression alone gives the object's GUID
// ("SCO"), with an interface name an interface pointer, with an attribute name a copy of the
// attribute. The object work is done by the library's bridge exports the compiler bound.
#pragma once

#include "CNode.h"
#include "NodeClassIds.h"

#include <string>

class CNodeSCO : public CNode
{
public:
    explicit CNodeSCO(CNode* parent) : CNode(NODE_SCO, parent) {}
    ~CNodeSCO() override;

    bool WriteBack() override;
    bool Run(CDataHolder* result) override;
    bool Link(CNode* parent, CCompiler* compiler) override;
    bool Prepare(CNode* parent, CCompiler* compiler) override;
    void AddChild(int slot, CNode* child) override;
    void Dump(int depth) override;

    // The text of a constant string object expression, else "".
    std::string GetConstantName() const;

protected:
    int SerializeTail(IClassStorage* storage) override;

private:
    // Runs the three expressions; false on failure, *returned when a return ended one.
    bool RunNames(CDataHolder& object, CDataHolder& interfaceName, CDataHolder& attribute, bool* returned);
    bool RunInterface(CDataHolder* result, CDataHolder& object, const std::string& name);
    bool RunAttribute(CDataHolder* result, CDataHolder& object, const std::string& name);
    bool RunObject(CDataHolder* result, CDataHolder& object);

    CNode* m_pObject = nullptr;
    CNode* m_pInterface = nullptr;
    CNode* m_pAttribute = nullptr;
    CDataHolder* m_pValue = nullptr;
};
