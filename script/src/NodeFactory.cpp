/*
 * Turns a node class name or a numeric class id into a new CNode under a given parent, using one
 * table indexed by id. Names listed without a maker are known but cannot be created until
 * RegisterNodeMaker supplies one, so registration has to come before the first creation of such a
 * node. Until then creation gives null, the same answer as for an unknown name or id.
 */
#include "NodeFactory.h"

#include "CNodeChar.h"
#include "CNodeConst.h"
#include "CNodeEnumValue.h"
#include "CNodeString.h"
#include "CNodeTerminal.h"
#include "NodeClassIds.h"

#include <cstring>

namespace
{
template <typename T> CNode* Make(CNode* parent)
{
    return new T(parent);
}

CNode* MakeList(CNode* parent)
{
    return new CNode(NODE_LIST, parent);
}

struct NodeClass
{
    const char* name;
    NodeMaker maker;
};

// By class id; id 5 has no class.
NodeClass g_classes[NODE_CLASS_COUNT] = {
    {"CNode", MakeList},
    {"CNodeTerminal", Make<CNodeTerminal>},
    {"CNodeVar", nullptr},
    {"CNodeChar", Make<CNodeChar>},
    {"CNodeString", Make<CNodeString>},
    {nullptr, nullptr},
    {"CNodeExp", nullptr},
    {"CNodeFuncCall", nullptr},
    {"CNodeStatement", nullptr},
    {"CNodeProgram", nullptr},
    {"CNodeIf", nullptr},
    {"CNodeFor", nullptr},
    {"CNodeWhile", nullptr},
    {"CNodeOp2", nullptr},
    {"CNodeReturn", nullptr},
    {"CNodeFuncName", nullptr},
    {"CNodeConst", Make<CNodeConst>},
    {"CNodeConstInt", Make<CNodeConstInt>},
    {"CNodeConstFloat", Make<CNodeConstFloat>},
    {"CNodeConstBool", Make<CNodeConstBool>},
    {"CNodeConstString", Make<CNodeConstString>},
    {"CNodeVarDecl", nullptr},
    {"CNodeVarInst", nullptr},
    {"CNodeVarMember", nullptr},
    {"CNodeSCO", nullptr},
    {"CNodeFuncDecl", nullptr},
    {"CNodeEnumValue", Make<CNodeEnumValue>},
    {"CNodeUse", nullptr},
    {"CNodeBreak", nullptr},
};
} // namespace

CNode* CreateNodeByName(const char* className, CNode* parent)
{
    if (!className)
        return nullptr;
    for (const NodeClass& entry : g_classes)
    {
        // The gap at id 5 has a null name, which strcmp must not receive. A matching name without
        // a maker ends the search with null.
        if (entry.name && std::strcmp(entry.name, className) == 0)
            return entry.maker ? entry.maker(parent) : nullptr;
    }
    return nullptr;
}

// The id is the table position: "CNodeTerminal" gives 1. A name is found even while its maker is
// still null.
int NodeClassIdOfName(const char* className)
{
    if (!className)
        return -1;
    for (int id = 0; id < NODE_CLASS_COUNT; ++id)
    {
        if (g_classes[id].name && std::strcmp(g_classes[id].name, className) == 0)
            return id;
    }
    return -1;
}

CNode* CreateNodeById(int classId, CNode* parent)
{
    if (classId < 0 || classId >= NODE_CLASS_COUNT || !g_classes[classId].maker)
        return nullptr;
    return g_classes[classId].maker(parent);
}

void RegisterNodeMaker(int classId, NodeMaker maker)
{
    // Id 0, ids outside the table and the unnamed gap are ignored without a report, so the list
    // maker cannot be replaced.
    if (classId > 0 && classId < NODE_CLASS_COUNT && g_classes[classId].name)
        g_classes[classId].maker = maker;
}
