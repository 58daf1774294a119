// COperandForm: where a bound library call reads one of its arguments, known from linking on:
// the run target of the argument's node and how that node gives its value.
#pragma once

class CNode;

// Read in place (a plain variable, a constant), evaluated straight into the operand (a bound
// operator or call), or run into a value cell of the operand's own (anything else).
enum class OperandSource : unsigned char
{
    Run,
    Variable,
    Constant,
    Operator,
    Function,
};

struct COperandForm
{
    CNode* node = nullptr;
    OperandSource source = OperandSource::Run;
    // Takes the argument node's run target and how it gives its value.
    void Take(CNode* argument);
};
