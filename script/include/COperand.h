// COperand: one argument of a bound library call (an operator's operand, a call's argument), as
// the call reads it: the data, the byte size and the type of the value its node evaluates to.
//
// A plain variable reference and a constant are read where their value lives, the cell of the
// declared instance or the constant's fresh cell (for a value that is only copied, the value the
// constant's first run made), which is what a value cell attached to them by their run would
// show; any other node runs into a value cell of the operand's own. Only while
// the trace is closed: an open trace shows every node that runs.
#pragma once

#include "CDataHolder.h"
#include "CNodeConst.h"
#include "CNodeVariables.h"
#include "NodeClassIds.h"

#include <plat/WinTypes.h>

#include <new>

class CCompiler;

class COperand
{
public:
    COperand() = default;
    COperand(const COperand&) = delete;
    COperand& operator=(const COperand&) = delete;
    ~COperand()
    {
        if (m_bCell)
            Cell()->~CDataHolder();
    }

    // Evaluates the node (the run target of an operand); false where its run would fail.
    // copied: the call only copies the value (a by-value argument, or one it does not pass).
    bool Fetch(CNode* node, CCompiler* compiler, bool copied)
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
            if (copied && static_cast<CNodeConst*>(node)->PeekMade(&m_pData, &m_dwByteSize, &m_type))
                return true;
            const CDataHolder* value = static_cast<CNodeConst*>(node)->Refresh();
            if (!value)
                return false;
            Take(*value);
            return true;
        }
        default:
            break;
        }
        return FetchByRun(node, compiler);
    }

    void* GetData() const { return m_pData; }
    DWORD GetByteSize() const { return m_dwByteSize; }
    DATATYPEID GetType() const { return m_type; }

private:
    bool FetchByRun(CNode* node, CCompiler* compiler);
    CDataHolder* Cell() { return std::launder(reinterpret_cast<CDataHolder*>(m_cell)); }
    void Take(const CDataHolder& value)
    {
        m_pData = value.GetData();
        m_dwByteSize = value.GetByteSize();
        m_type = value.GetType();
    }

    void* m_pData = nullptr;
    DWORD m_dwByteSize = 0;
    DATATYPEID m_type = DT_UNDEFINED;
    bool m_bCell = false;
    alignas(CDataHolder) unsigned char m_cell[sizeof(CDataHolder)];
};
