/*
 * Streams a version, then the coordinate system's raw bytes; the base reference keeps the object's
 * other bytes out.
 */
#include "ObjectPos.h"

#include "SCOVersion.h"

#include <IClassStorage.h>

int CObjectPos::Serialize(IClassStorage* storage)
{
    CSCOVersion version(1);
    if (!version.Serialize(storage))
        return 0;
    _CCoordSystem<float>& pos = *this;
    const HRESULT hr = storage->IsLoading() ? storage->Read(&pos, sizeof(pos)) : storage->Write(&pos, sizeof(pos));
    return SUCCEEDED(hr) ? 1 : 0;
}
