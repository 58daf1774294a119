// The variable nodes. A declaration gives each of its instances a value cell of the declared
// type; the cell lives in the instance node, one per instance, shared by every run and call.
// A reference binds once, at link time, to the instance of its name (first in the enclosing
// function, then anywhere in the script), else to an enumerator, else it stands for its name.
#pragma once

#include "CNodeString.h"
#include "NodeClassIds.h"

#include <plat/WinTypes.h>

class CNodeEnumValue;

class CNodeVarDecl : public CNodeString
{
public:
    explicit CNodeVarDecl(CNode* parent) : CNodeString(NODE_VARDECL, parent) {}
    bool Run(CDataHolder* result) override;
    void AddChild(int slot, CNode* child) override;
    void Dump(int depth) override;
};

class CNodeVarInst : public CNode
{
public:
    explicit CNodeVarInst(CNode* parent) : CNode(NODE_VARINST, parent) {}
    ~CNodeVarInst() override;

    CNode* IsNamed(const char* name) override;
    // typeCell holds the type name as text.
    bool Run(CDataHolder* typeCell) override;
    void AddChild(int slot, CNode* child) override;
    void Dump(int depth) override;

    // A call's argument: the instance then shares the caller's data. The cell it had before is
    // handed back, for the call to restore when it ends.
    CDataHolder* BindArgument(CDataHolder* argument);
    // Puts back a cell that BindArgument handed out, deleting the binding.
    void RestoreValue(CDataHolder* previous);
    CDataHolder* GetValue() const { return m_pValue; }
    const char* GetInstanceName() const { return m_name.GetString(); }
    int GetArraySize() const { return m_iArraySize; }

protected:
    int SerializeTail(IClassStorage* storage) override;

private:
    CDataHolder* m_pValue = nullptr;
    CDynString m_name;
    int m_iArraySize = 1;
};

class CNodeVar : public CNodeString
{
public:
    explicit CNodeVar(CNode* parent) : CNodeString(NODE_VAR, parent) {}
    ~CNodeVar() override;

    bool WriteBack() override;
    bool Run(CDataHolder* result) override;
    bool Link(CNode* parent, CCompiler* compiler) override;
    bool Prepare(CNode* parent, CCompiler* compiler) override;
    void AddChild(int slot, CNode* child) override;
    void Dump(int depth) override;

    CNode* GetObjectAccess() const { return m_pObject; }
    CNodeVarInst* GetInstance() const { return m_pInstance; }
    // A reference bound to a declared variable as a whole, without index or member selection:
    // its value is the instance's cell.
    bool IsPlain() const { return m_pInstance && !m_pIndex && !m_bSelects; }
    // Writing back has nothing to do: no member selections below it and no object access.
    bool WritesNothingBack() const { return !m_bSelects && !m_pObject; }

protected:
    int SerializeTail(IClassStorage* storage) override;

private:
    CNodeVarInst* FindInstance() const;
    static CNodeVarInst* FindInTree(CNode* node, const char* name);
    bool LinkEnumerator(CCompiler* compiler);
    bool FetchValue(CDataHolder* result, DWORD element);

    CNode* m_pIndex = nullptr;
    CNodeVarInst* m_pInstance = nullptr;
    bool m_bSelects = false; // member selections below it, known from linking on
    CNodeEnumValue* m_pEnum = nullptr;
    CNode* m_pObject = nullptr;
};

class CNodeVarMember : public CNode
{
public:
    explicit CNodeVarMember(CNode* parent) : CNode(NODE_VARMEMBER, parent) {}
    ~CNodeVarMember() override;

    // Narrows the value cell to the member, in place.
    bool Run(CDataHolder* value) override;
    bool Link(CNode* parent, CCompiler* compiler) override;
    void AddChild(int slot, CNode* child) override;
    void Dump(int depth) override;

protected:
    int SerializeTail(IClassStorage* storage) override;

private:
    CDynString m_name;
    CNode* m_pIndex = nullptr;
};
