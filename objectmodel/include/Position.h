// CPosition: a point that serialises itself (CSCOVersion 1, then x, y, z raw).
#pragma once

#include "ISerialize.h"
#include "Point3.h"

// Inherits vector arithmetic whose results are plain _Point3 values; its virtual functions make it
// larger than 12 bytes, so never treat an array of these as packed floats.
class CPosition : public _Point3<float>, public ISerialize
{
public:
    CPosition() = default;
    CPosition(const _Point3<float>& p) : _Point3<float>(p) {}
    CPosition(float x, float y, float z) : _Point3<float>(x, y, z) {}
    CPosition(const CPosition& other) = default;
    CPosition& operator=(const CPosition& other) = default;
    // Takes such a result directly, without building a temporary CPosition.
    CPosition& operator=(const _Point3<float>& p)
    {
        _Point3<float>::operator=(p);
        return *this;
    }
    virtual ~CPosition() = default;

    int Serialize(IClassStorage* storage) override;
};
