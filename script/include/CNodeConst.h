// CNodeConst and the typed constants below it. The typed nodes only collect the terminals the
// parser matched (sign, digits, point, the word true or false, the text between quotes); the
// constant node turns them into a typed value cell at every run.
#pragma once

#include <IDatatypeManager.h>

#include "CCompiler.h"
#include "CNodeString.h"

#include <string>

class CNodeConst : public CNode
{
public:
    explicit CNodeConst(CNode* parent) : CNode(16, parent) {}
    ~CNodeConst() override;

    bool Run(CDataHolder* result) override;
    bool Prepare(CNode* parent, CCompiler* compiler) override;
    void AddChild(int slot, CNode* child) override;
    void Dump(int depth) override;

    CNode* GetTypedConstant() const { return m_pTyped; }
    CDataHolder* GetValue() const { return m_pValue; }
    // What a run does but the trace and attaching the result: the fresh value cell of this
    // run, or NULL (with the run's message) when there is none.
    CDataHolder* Refresh();
    // For a caller that only copies the value: where a refreshed value cell would hold it,
    // read in the value the first run made, without refreshing the cell. False before that.
    bool PeekMade(void** data, DWORD* byteSize, DATATYPEID* type)
    {
        if (!m_pTyped || !m_pCompiler || !m_made.types || m_made.types != m_pCompiler->GetDatatypeManager())
            return false;
        *data = m_made.bytes;
        *byteSize = m_made.elementSize;
        *type = m_made.type;
        return true;
    }

protected:
    int SerializeTail(IClassStorage* storage) override;

private:
    bool MakeValue(const std::string& text);

    CDataHolder* m_pValue = nullptr;
    CNode* m_pTyped = nullptr;
    // The typed value of the first run, from which every later run fills its fresh cell
    // without reading the text and looking the type up again.
    struct MadeValue
    {
        IDatatypeManager* types = nullptr; // NULL: nothing made yet
        DATATYPEID type = DT_UNDEFINED;
        DWORD elementSize = 0;
        bool isFloat = false;
        unsigned char bytes[8] = {};
    };
    MadeValue m_made;
};

// The typed constants splice plain list nodes and append everything else.
class CNodeConstInt : public CNode
{
public:
    explicit CNodeConstInt(CNode* parent) : CNode(17, parent) {}
    void AddChild(int slot, CNode* child) override;
    void Dump(int depth) override;
};

class CNodeConstFloat : public CNode
{
public:
    explicit CNodeConstFloat(CNode* parent) : CNode(18, parent) {}
    void AddChild(int slot, CNode* child) override;
    void Dump(int depth) override;
};

class CNodeConstBool : public CNode
{
public:
    explicit CNodeConstBool(CNode* parent) : CNode(19, parent) {}
    void AddChild(int slot, CNode* child) override;
    void Dump(int depth) override;
};

class CNodeConstString : public CNodeString
{
public:
    explicit CNodeConstString(CNode* parent) : CNodeString(20, parent) {}
    // Takes the texts of its terminals as its name.
    bool Prepare(CNode* parent, CCompiler* compiler) override;
    void AddChild(int slot, CNode* child) override;
    void Dump(int depth) override;
};

// The texts of a node's terminal children, concatenated in order.
std::string TerminalText(const CNode* node);
