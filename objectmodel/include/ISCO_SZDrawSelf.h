// ISCO_SZDrawSelf (interface id 38): an object draws its marker for the editing tools.
#pragma once

#include "ISCO_Unknown.h"
#include "ISZ_DrawSelfParameter.h"
#include "Interfaces.h"

class ISCO_SZDrawSelf : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_SZDrawSelf;

    virtual void Draw3D(ISZ_DrawSelfParameter* parameter) = 0;
    virtual void Draw2D(ISZ_DrawSelfParameter* parameter) = 0;

protected:
    ~ISCO_SZDrawSelf() = default;
};
