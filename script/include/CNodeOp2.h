// CNodeOp2: a binary operator. The parser builds operator chains leaning to the right; Prepare
// rotates them by priority. At the first evaluation the operator binds the library function
// named after its word and the operands' type names, and calls it for every later evaluation.
#pragma once

#include "CCompiler.h"
#include "CNativeBinding.h"
#include "CNodeString.h"
#include "COperandForm.h"
#include "CScriptTrace.h"
#include "NodeClassIds.h"

class COperand;

class CNodeOp2 : public CNodeString
{
public:
    explicit CNodeOp2(CNode* parent) : CNodeString(NODE_OP2, parent) {}

    bool Run(CDataHolder* result) override;
    bool Link(CNode* parent, CCompiler* compiler) override;
    bool Prepare(CNode* parent, CCompiler* compiler) override;
    int GetPriority() override;
    void AddChild(int slot, CNode* child) override;
    void Dump(int depth) override;

    // The word an operator's grammar text links to, or NULL.
    static const char* OperatorWord(const char* text);
    // A later run straight into an operand of the call above, where the run into a value cell
    // of its own would take the words path; *handled false where it would not (nothing ran).
    bool EvaluateInto(COperand& operand, bool* handled);

private:
    bool LinkWord(CNode* parent, CCompiler* compiler);
    bool Bind(CDataHolder& left, CDataHolder& right);
    // The bound call with evaluated operands: bound anew when their types are not those it was
    // bound for, refused when an operand is smaller than the parameter it is passed by reference.
    bool CallBound(CDataHolder& left, CDataHolder& right, CDataHolder* result, CNode* leftNode);
    bool ReportPushFailure(const char* side, const CNativeBinding::Parameter& parameter);
    // What a later run whose arguments travel as words reads, known once the operator is bound:
    // where each operand comes from, the parameters they are passed as, and whether an
    // assignment has anything to write back. Made at the first such run, dropped when the
    // operator is linked or bound anew.
    struct WordForm
    {
        bool made = false;
        COperandForm left;
        COperandForm right;
        const CNativeBinding::Parameter* first = nullptr;
        const CNativeBinding::Parameter* second = nullptr;
        bool writesBack = false;
    };
    // The form, made when missing, where this run's arguments travel as words (the binding's
    // check of the result aside); NULL where they do not.
    const WordForm* Words()
    {
        if (m_form.made && !CScriptTrace::IsOpen() && m_pCompiler->GetDatatypeManager())
            return &m_form;
        return MakeWords();
    }
    const WordForm* MakeWords();
    // A later run of a bound operator whose arguments travel as words, with the trace closed.
    template <class Result> bool RunInWords(Result& result, const WordForm& form);
    // The rest of such a run once both operands are fetched.
    template <class Result>
    bool CallFetched(Result& result, const WordForm& form, const COperand& left, const COperand& right);
    friend class CFlatRun;
    bool TakesWords(const IDatatypeManager* types) const;

    CNativeBinding m_binding;
    CDynString m_boundName;
    // The operand types the function was bound for.
    DATATYPEID m_boundLeft = DT_UNDEFINED;
    DATATYPEID m_boundRight = DT_UNDEFINED;
    // Whether the operator assigns, which writes the left operand back; known once linked.
    bool m_bAssigns = false;
    WordForm m_form;
};
