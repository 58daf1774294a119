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
#include "CNativeBinding.h"
#include "CNodeConst.h"
#include "CNodeFunctions.h"
#include "CNodeOp2.h"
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

    // How the node (the run target of an operand) gives its value; known from linking on.
    static OperandSource SourceOf(const CNode* node)
    {
        switch (node->GetClassId())
        {
        case NODE_VAR:
            return static_cast<const CNodeVar*>(node)->IsPlain() ? OperandSource::Variable : OperandSource::Run;
        case NODE_CONST:
            return OperandSource::Constant;
        case NODE_OP2:
            return OperandSource::Operator;
        case NODE_FUNCCALL:
            return OperandSource::Function;
        default:
            return OperandSource::Run;
        }
    }

    // Evaluates the node (the run target of an operand) that gives its value as source says;
    // false where its run would fail. copied: the call only copies the value (a by-value
    // argument, or one it does not pass).
    bool Fetch(CNode* node, OperandSource source, CCompiler* compiler, bool copied)
    {
        switch (source)
        {
        case OperandSource::Variable:
        {
            // A declaration that has not run yet leaves nothing to read, and the run fails.
            const CDataHolder* value = static_cast<const CNodeVar*>(node)->GetInstance()->GetValue();
            if (!value)
                return false;
            Take(*value);
            return true;
        }
        case OperandSource::Constant:
        {
            if (copied && static_cast<CNodeConst*>(node)->PeekMade(&m_pData, &m_dwByteSize, &m_type))
                return true;
            const CDataHolder* value = static_cast<CNodeConst*>(node)->Refresh();
            if (!value)
                return false;
            Take(*value);
            return true;
        }
        case OperandSource::Operator:
        case OperandSource::Function:
        {
            // A bound call below evaluates straight into this operand.
            bool handled = false;
            const bool fetched = source == OperandSource::Operator
                                     ? static_cast<CNodeOp2*>(node)->EvaluateInto(*this, &handled)
                                     : static_cast<CNodeFuncCall*>(node)->EvaluateInto(*this, &handled);
            if (handled)
                return fetched;
            break;
        }
        case OperandSource::Run:
            break;
        }
        return FetchByRun(node, compiler);
    }

    // What a cleared value cell shows: nothing.
    void TakeNothing()
    {
        m_pData = nullptr;
        m_dwByteSize = 0;
        m_type = DT_UNDEFINED;
    }
    // What a value cell typed for a bound call's result shows: size bytes (1 to 4) of the
    // type, the first bytes of the value the call returned (0 before the call).
    void TakeResult(DATATYPEID type, DWORD size, DWORD value)
    {
        m_word = 0;
        CDataHolder::CopyFirstBytes(&m_word, &value, size < sizeof value ? size : sizeof value);
        m_pData = &m_word;
        m_dwByteSize = size;
        m_type = type;
    }

    void* GetData() const { return m_pData; }
    DWORD GetByteSize() const { return m_dwByteSize; }
    DATATYPEID GetType() const { return m_type; }
    // A value cell of the operand's own to run a call into; TakeOwnCell then shows what it holds.
    CDataHolder* OwnCell(CCompiler* compiler);
    void TakeOwnCell() { Take(*Cell()); }
    // A value given by its data, byte size and type.
    void TakeValue(void* data, DWORD byteSize, DATATYPEID type)
    {
        m_pData = data;
        m_dwByteSize = byteSize;
        m_type = type;
    }
    // What a value cell attached to the given one shows.
    void Take(const CDataHolder& value)
    {
        m_pData = value.GetData();
        m_dwByteSize = value.GetByteSize();
        m_type = value.GetType();
    }

private:
    bool FetchByRun(CNode* node, CCompiler* compiler);
    CDataHolder* Cell() { return std::launder(reinterpret_cast<CDataHolder*>(m_cell)); }

    void* m_pData = nullptr;
    DWORD m_dwByteSize = 0;
    DATATYPEID m_type = DT_UNDEFINED;
    std::uint32_t m_word = 0;
    bool m_bCell = false;
    alignas(CDataHolder) unsigned char m_cell[sizeof(CDataHolder)];
};

// Where a bound call whose arguments travel as words leaves its result: the caller's value cell,
// as its run does, or an operand of the call above it, which reads what that cell would show.
struct CCellResult
{
    CDataHolder* cell;
    CDataHolder* Target(CCompiler*) { return cell; }
    void Settle() {}
    void Clear() { cell->Clear(); }
    bool Prepare(const CNativeBinding& binding) { return binding.PrepareWordResult(cell); }
    bool Call(const CNativeBinding& binding, void* function, const std::uint64_t* words, int count)
    {
        return binding.CallWords(nullptr, function, words, count, cell);
    }
};

struct COperandResult
{
    COperand* operand;
    CDataHolder* Target(CCompiler* compiler) { return operand->OwnCell(compiler); }
    void Settle() { operand->TakeOwnCell(); }
    void Clear() { operand->TakeNothing(); }
    bool Prepare(const CNativeBinding& binding)
    {
        operand->TakeResult(binding.GetResultType(), binding.GetResultSize(), 0);
        return true;
    }
    bool Call(const CNativeBinding& binding, void* function, const std::uint64_t* words, int count)
    {
        DWORD value = 0;
        if (!binding.CallPlainWords(function, words, count, binding.IsResultFloat(), &value))
            return false;
        operand->TakeResult(binding.GetResultType(), binding.GetResultSize(), value);
        return true;
    }
};
