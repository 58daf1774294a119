// Serialisable positions: a coordinate system (CObjectPos) and a point (CPosition), each streamed
// as a CSCOVersion 1 followed by the raw floats (48 and 12 bytes). Any stored version is accepted.
#pragma once

#include "CoordSystem.h"
#include "ISerialize.h"
#include "Point3.h"

class CObjectPos : public _CCoordSystem<float>, public ISerialize
{
public:
    CObjectPos() = default;
    CObjectPos(const _CCoordSystem<float>& pos) : _CCoordSystem<float>(pos) {}
    CObjectPos(const CObjectPos& other) = default;
    CObjectPos& operator=(const CObjectPos& other) = default;
    CObjectPos& operator=(const _CCoordSystem<float>& pos)
    {
        _CCoordSystem<float>::operator=(pos);
        return *this;
    }
    virtual ~CObjectPos() = default;

    int Serialize(IClassStorage* storage) override;
};
