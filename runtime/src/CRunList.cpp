/*
 * Saves the run list as GUIDs in list order and loads it by having the runtime look up and enter
 * each object again, while ClearEntries keeps the descriptors' own listed state in step with the
 * list.
 */
#include "CRunList.h"

#include "CRTS.h"
#include "CSCODescriptor.h"

#include "IClassStorage.h"

namespace
{
bool ReadDword(IClassStorage* storage, DWORD& value)
{
    return storage->Read(&value, 4) >= 0;
}
bool WriteDword(IClassStorage* storage, DWORD value)
{
    return storage->Write(&value, 4) >= 0;
}
} // namespace

void CRunList::ClearEntries()
{
    // Each descriptor holds an iterator to its entry, which clear() would leave dangling, so that
    // is reset first.
    for (CSCODescriptor* descriptor : *this)
        descriptor->SetUnlisted();
    clear();
}

int CRunList::Serialize(IClassStorage* storage)
{
    if (!storage->IsLoading())
    {
        if (!WriteDword(storage, 1) || !WriteDword(storage, m_pRTS->GetTime()) ||
            !WriteDword(storage, static_cast<DWORD>(size())))
            return FALSE;
        for (CSCODescriptor* descriptor : *this)
        {
            CGUID id = descriptor->GetObjectGUID();
            if (!id.Serialize(storage))
                return FALSE;
        }
        return TRUE;
    }
    DWORD version = 0;
    DWORD time = 0;
    DWORD count = 0;
    if (!ReadDword(storage, version) || !ReadDword(storage, time))
        return FALSE;
    // Set before the entries, so that objects loaded by their insertion find the restored time.
    m_pRTS->SetGameTime(time);
    ClearEntries();
    if (!ReadDword(storage, count))
        return FALSE;
    for (DWORD i = 0; i < count; ++i)
    {
        CGUID id;
        if (!id.Serialize(storage))
            return FALSE;
        if (CSCODescriptor* descriptor = m_pRTS->FindDescriptor(id.Get()))
            m_pRTS->InsertIntoRunList(descriptor);
    }
    return TRUE;
}
