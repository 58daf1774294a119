// What an editing tool hands an object that draws its marker: its camera, a draw test, and the
// colour and alpha to draw with. The tool is not part of the engine; objects use only these.
#pragma once

#include <plat/WinTypes.h>

struct CRECamera;

class ISZ_DrawSelfParameter
{
public:
    // The editor's camera; an object applies its position to a copy of it.
    virtual CRECamera* GetCamera() = 0;
    virtual bool IsDrawTest() = 0;
    // 0xAARRGGBB.
    virtual DWORD GetColor() = 0;
    virtual float GetAlpha() = 0;

protected:
    ~ISZ_DrawSelfParameter() = default;
};
