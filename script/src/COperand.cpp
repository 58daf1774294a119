#include "COperand.h"

#include "CCompiler.h"

bool COperand::FetchByRun(CNode* node, CCompiler* compiler)
{
    CDataHolder* cell = new (m_cell) CDataHolder(compiler, compiler->GetDatatypeManager());
    m_bCell = true;
    if (!node->Run(cell))
        return false;
    Take(*cell);
    return true;
}
