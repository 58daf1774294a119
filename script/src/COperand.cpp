/*
 * Runs a node into a value cell that is built within the operand's own memory.
 */
#include "COperand.h"

#include "CCompiler.h"

CDataHolder* COperand::OwnCell(CCompiler* compiler)
{
    // Placement new does not end the object already there, so an earlier cell is destroyed first.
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

void COperandForm::Take(CNode* argument)
{
    node = argument->GetRunTarget();
    source = COperand::SourceOf(node);
}
