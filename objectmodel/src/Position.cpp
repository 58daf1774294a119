/*
 * Streams a version, then the point's raw bytes; sizeof(p) measures the _Point3 base, not the
 * whole CPosition.
 */
#include "Position.h"

#include "SCOVersion.h"

#include <IClassStorage.h>

int CPosition::Serialize(IClassStorage* storage)
{
    CSCOVersion version(1);
    if (!version.Serialize(storage))
        return 0;
    _Point3<float>& p = *this;
    const HRESULT hr = storage->IsLoading() ? storage->Read(&p, sizeof(p)) : storage->Write(&p, sizeof(p));
    return SUCCEEDED(hr) ? 1 : 0;
}
