// System values and their registry storage.
#include "CRTS.h"

#include "CMemStorage.h"
#include "CRegistryStorage.h"

namespace
{
const char* const SystemValueStorage = "RTS-SystemValues";
} // namespace

ISystemValue* CRTS::CreateSystemValue(const GUID& id, DWORD flags, DWORD size)
{
    return m_SystemValues.Create(id, flags, size);
}

void CRTS::RemoveSystemValue(const GUID& id)
{
    if (m_pdwFrameDelta && FindSystemValue(id) && FindSystemValue(id)->GetDataPtr() == m_pdwFrameDelta)
        m_pdwFrameDelta = nullptr;
    m_SystemValues.Remove(id);
}

ISystemValue* CRTS::FindSystemValue(const GUID& id)
{
    return m_SystemValues.Find(id);
}

BOOL CRTS::SerializeSystemValues(BOOL loading)
{
    try
    {
        if (loading)
        {
            CRegistryStorage registry;
            if (registry.Open(SystemValueStorage, 1) < 0)
                return FALSE;
            const BOOL read = m_SystemValues.Serialize(&registry) ? TRUE : FALSE;
            registry.Close();
            return read;
        }
        // The stream is made in memory first, so that a failure half-way writes nothing at all.
        CMemStorage stream;
        if (stream.Open(nullptr, 0) < 0 || !m_SystemValues.Serialize(&stream))
            return FALSE;
        CRegistryStorage registry;
        if (registry.Open(SystemValueStorage, 0) < 0)
            return FALSE;
        // A failed write leaves the registry storage with nothing to store at Close.
        if (registry.Write(stream.GetBuffer() + 4, stream.GetSize() - 4) < 0)
            return FALSE;
        registry.Close();
        return registry.GetLastResult() < 0 ? FALSE : TRUE;
    }
    catch (...)
    {
        return FALSE;
    }
}
