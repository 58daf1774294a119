/*
 * Holds one enum constant in a typed cell. SetValue links the node and fills the cell, and Run
 * attaches the result to it; Run fails as long as SetValue has not made the cell.
 */
#include "CNodeEnumValue.h"

#include "CCompiler.h"
#include "CDataHolder.h"
#include "CScriptTrace.h"

#include <cstring>

CNodeEnumValue::~CNodeEnumValue()
{
    delete m_pValue;
}

bool CNodeEnumValue::Run(CDataHolder* result)
{
    return m_pValue && result->Attach(m_pValue);
}

bool CNodeEnumValue::SetValue(CNode* parent, CCompiler* compiler, DATATYPEID enumType, int value)
{
    if (!CNode::Link(parent, compiler))
        return false;
    if (!m_pValue)
        m_pValue = new CDataHolder(compiler, compiler ? compiler->GetDatatypeManager() : nullptr);
    m_pValue->Clear();
    return m_pValue->SetType(enumType, 1, &value);
}

void CNodeEnumValue::Dump(int depth)
{
    if (!CScriptTrace::IsOpen())
        return;
    int first = 0;
    // Copied only if the cell holds a whole int; otherwise the dump shows 0, and type -1 without a
    // cell.
    if (m_pValue && m_pValue->GetData() && m_pValue->GetByteSize() >= sizeof(first))
        std::memcpy(&first, m_pValue->GetData(), sizeof(first));
    CScriptTrace::Printf("%sNodeEnumValue '%d'  TypeID: '%d'\n", CScriptTrace::Indent(depth), first,
                         m_pValue ? static_cast<int>(m_pValue->GetType()) : -1);
    DumpChildren(depth + 1);
}
