#include "COperand.h"

#include "CCompiler.h"
#include "CNodeConst.h"
#include "CNodeVariables.h"
#include "NodeClassIds.h"

bool COperand::Fetch(CNode* node, CCompiler* compiler)
{
    switch (node->GetClassId())
    {
    case NODE_VAR:
        if (const auto* variable = static_cast<const CNodeVar*>(node); variable->IsPlain())
        {
            // A declaration that has not run yet leaves nothing to read, and the run fails.
            const CDataHolder* value = variable->GetInstance()->GetValue();
            if (!value)
                return false;
            Take(*value);
            return true;
        }
        break;
    case NODE_CONST:
    {
        const CDataHolder* value = static_cast<CNodeConst*>(node)->Refresh();
        if (!value)
            return false;
        Take(*value);
        return true;
    }
    default:
        break;
    }
    CDataHolder* cell = new (m_cell) CDataHolder(compiler, compiler->GetDatatypeManager());
    m_bCell = true;
    if (!node->Run(cell))
        return false;
    Take(*cell);
    return true;
}
