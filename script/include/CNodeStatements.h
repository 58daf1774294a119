// The statement and control flow nodes: program and statement containers, expressions in
// parentheses, if, while, break and return. They keep no values; a return or break travels up
// through the compiler's two flags.
#pragma once

#include "CFlatRun.h"
#include "CNode.h"
#include "NodeClassIds.h"

#include <memory>

// Runs its statements in order (the base list behaviour).
class CNodeProgram : public CNode
{
public:
    explicit CNodeProgram(CNode* parent) : CNode(NODE_PROGRAM, parent) {}
    void Dump(int depth) override;
};

// A node whose children stay at the slots the parser gives them; nothing is spliced.
class CNodeSlotted : public CNode
{
public:
    void AddChild(int slot, CNode* child) override;

protected:
    CNodeSlotted(int classId, CNode* parent) : CNode(classId, parent) {}
};

class CNodeStatement : public CNodeSlotted
{
public:
    explicit CNodeStatement(CNode* parent) : CNodeSlotted(NODE_STATEMENT, parent) {}
    void Dump(int depth) override;
};

class CNodeExp : public CNodeSlotted
{
public:
    explicit CNodeExp(CNode* parent) : CNodeSlotted(NODE_EXP, parent) {}
    void Dump(int depth) override;
};

// No grammar rule builds it; it runs like a plain list.
class CNodeFor : public CNodeSlotted
{
public:
    explicit CNodeFor(CNode* parent) : CNodeSlotted(NODE_FOR, parent) {}
    void Dump(int depth) override;
};

class CNodeIf : public CNode
{
public:
    explicit CNodeIf(CNode* parent) : CNode(NODE_IF, parent) {}
    bool Run(CDataHolder* result) override;
    void AddChild(int slot, CNode* child) override;
    void Dump(int depth) override;
};

// Its later passes take the flat form (CFlatRun) while the trace is closed.
class CNodeWhile : public CNode
{
public:
    explicit CNodeWhile(CNode* parent);
    ~CNodeWhile() override;
    bool Run(CDataHolder* result) override;
    // Drops the flat form, made again from what the new link binds.
    bool Link(CNode* parent, CCompiler* compiler) override;
    void AddChild(int slot, CNode* child) override;
    void Dump(int depth) override;

private:
    std::unique_ptr<CFlatRun> m_pFlat;
    // The count of bindings changed when the flat form was last made or tried.
    unsigned m_uFlatChanges = 0;
    bool m_bFlatTried = false;
};

class CNodeReturn : public CNode
{
public:
    explicit CNodeReturn(CNode* parent) : CNode(NODE_RETURN, parent) {}
    bool Run(CDataHolder* result) override;
    void AddChild(int slot, CNode* child) override;
    void Dump(int depth) override;
};

class CNodeBreak : public CNode
{
public:
    explicit CNodeBreak(CNode* parent) : CNode(NODE_BREAK, parent) {}
    bool Run(CDataHolder* result) override;
    void AddChild(int slot, CNode* child) override;
    void Dump(int depth) override;
};
