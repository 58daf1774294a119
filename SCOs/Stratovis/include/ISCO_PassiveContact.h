// ISCO_PassiveContact (interface id 49): an object that characters can see or sense. The level's
// range and sight queries hand these out.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "Point3.h"

#include <plat/WinTypes.h>

// Kind bits for sight and range tests; a query's kind mask selects the objects sharing a bit.
enum eSR_OBJECT_TYPE : DWORD
{
    eSR_PLAYER = 1,
    eSR_CHARACTER = 2,
    eSR_ITEM = 4,
};

class ISCO_PassiveContact : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_PassiveContact;

    virtual eSR_OBJECT_TYPE GetSROType() = 0;
    // True when the object hides what lies behind it on the line.
    virtual bool IsBlockingLine(const _Point3<float>& from, const _Point3<float>& to) const = 0;
    // 0 makes the object invisible to sight tests.
    virtual unsigned int GetNumSightSamplePoints() const = 0;
    // World position of a sample point; observers try them in index order.
    virtual _Point3<float> GetSightSamplePoint(unsigned int index) = 0;

protected:
    ~ISCO_PassiveContact() = default;
};
