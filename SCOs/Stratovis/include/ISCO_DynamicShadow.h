// ISCO_DynamicShadow (interface id 47): a drawing object with a blob shadow under it. Such objects
// answer ids 4, 5 and 47 with the same sub-object.
#pragma once

#include "ISCO_DrawSelf3D.h"
#include "Interfaces.h"

class ISCO_DynamicShadow : public ISCO_DrawSelf3D
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_DynamicShadow;

    // The render-engine texture handle of the shadow; NoShadowTexture draws none.
    static constexpr unsigned int NoShadowTexture = 0xFFFFFFFFu;

    virtual unsigned int GetShadowTexture() const = 0;
    // The ARGB colour the level lights the object with this frame; set before Render.
    virtual void SetObjectColor(unsigned int argb) = 0;

protected:
    ~ISCO_DynamicShadow() = default;
};
