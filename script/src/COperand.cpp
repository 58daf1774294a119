#include "COperand.h"

#include "CCompiler.h"
#include "CNodeFunctions.h"
#include "CNodeOp2.h"

CDataHolder* COperand::OwnCell(CCompiler* compiler)
{
    if (m_bCell)
        Cell()->~CDataHolder();
    CDataHolder* cell = new (m_cell) CDataHolder(compiler, compiler->GetDatatypeManager());
    m_bCell = true;
    return cell;
}

bool COperand::FetchByRun(CNode* node, CCompiler* compiler)
{
    CDataHolder* cell = OwnCell(compiler);
    if (!node->Run(cell))
        return false;
    Take(*cell);
    return true;
}

bool COperand::EvaluateCall(CNode* node, CCompiler* compiler, bool* handled)
{
    (void)compiler;
    if (node->GetClassId() == NODE_OP2)
        return static_cast<CNodeOp2*>(node)->EvaluateInto(*this, handled);
    return static_cast<CNodeFuncCall*>(node)->EvaluateInto(*this, handled);
}
