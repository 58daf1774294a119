/*
 * Trace output and storage for two kinds of tree node, one holding a name and the other a single
 * character; tracing prints nothing while the trace is closed.
 */
#include "CNodeString.h"

#include "CNodeChar.h"
#include "CScriptTrace.h"

#include <IClassStorage.h>

void CNodeString::Dump(int depth)
{
    if (!CScriptTrace::IsOpen())
        return;
    CScriptTrace::Printf("%sNodeString \"%s\"\n", CScriptTrace::Indent(depth), m_name.GetString());
    DumpChildren(depth + 1);
}

int CNodeString::SerializeTail(IClassStorage* storage)
{
    return SerializeName(storage, m_name) ? 1 : 0;
}

void CNodeChar::Dump(int depth)
{
    if (!CScriptTrace::IsOpen())
        return;
    CScriptTrace::Printf("%sNodeChar '%c'\n", CScriptTrace::Indent(depth), m_cChar);
    DumpChildren(depth + 1);
}

int CNodeChar::SerializeTail(IClassStorage* storage)
{
    // One byte goes in either direction, and the storage decides which.
    if (!storage->IsLoading())
        return SUCCEEDED(storage->Write(&m_cChar, 1)) ? 1 : 0;
    return SUCCEEDED(storage->Read(&m_cChar, 1)) ? 1 : 0;
}
