/*
 * Supplies the node factory with makers for the statement, expression, variable and function node
 * classes that its table lists without one. RegisterScriptNodes has to run before such nodes are
 * created by name or id.
 */
#include "ScriptNodes.h"

#include "NodeFactory.h"

namespace
{
template <typename T> CNode* Make(CNode* parent)
{
    return new T(parent);
}
} // namespace

void RegisterScriptNodes()
{
    // A local static is initialized once, even with several threads calling, so later calls
    // register nothing and leave a maker replaced in the meantime alone.
    static const bool registered = []
    {
        RegisterNodeMaker(NODE_VAR, Make<CNodeVar>);
        RegisterNodeMaker(NODE_EXP, Make<CNodeExp>);
        RegisterNodeMaker(NODE_FUNCCALL, Make<CNodeFuncCall>);
        RegisterNodeMaker(NODE_STATEMENT, Make<CNodeStatement>);
        RegisterNodeMaker(NODE_PROGRAM, Make<CNodeProgram>);
        RegisterNodeMaker(NODE_IF, Make<CNodeIf>);
        RegisterNodeMaker(NODE_FOR, Make<CNodeFor>);
        RegisterNodeMaker(NODE_WHILE, Make<CNodeWhile>);
        RegisterNodeMaker(NODE_OP2, Make<CNodeOp2>);
        RegisterNodeMaker(NODE_RETURN, Make<CNodeReturn>);
        RegisterNodeMaker(NODE_FUNCNAME, Make<CNodeFuncName>);
        RegisterNodeMaker(NODE_VARDECL, Make<CNodeVarDecl>);
        RegisterNodeMaker(NODE_VARINST, Make<CNodeVarInst>);
        RegisterNodeMaker(NODE_VARMEMBER, Make<CNodeVarMember>);
        RegisterNodeMaker(NODE_SCO, Make<CNodeSCO>);
        RegisterNodeMaker(NODE_FUNCDECL, Make<CNodeFuncDecl>);
        RegisterNodeMaker(NODE_USE, Make<CNodeUse>);
        RegisterNodeMaker(NODE_BREAK, Make<CNodeBreak>);
        return true;
    }();
    (void)registered;
}
