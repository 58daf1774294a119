/*
 * Moves the version number as raw bytes, with the storage's mode choosing the direction, and turns
 * the HRESULT into 1 or 0.
 */
#include "SCOVersion.h"

#include <IClassStorage.h>

int CSCOVersion::Serialize(IClassStorage* storage)
{
    const HRESULT hr = storage->IsLoading() ? storage->Read(&m_iVersion, sizeof(m_iVersion))
                                            : storage->Write(&m_iVersion, sizeof(m_iVersion));
    return SUCCEEDED(hr) ? 1 : 0;
}
