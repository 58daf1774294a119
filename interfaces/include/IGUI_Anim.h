// IGUI_Anim: a widget that plays a strip of images.
#pragma once

#include <plat/WinTypes.h>

class IGUI_Anim
{
public:
    virtual bool SetBitmapFile(const char* file) = 0;
    // The sound played with the animation; the name is copied.
    virtual void SetSound(const char* file) = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void SetImageCount(DWORD count) = 0;
    virtual void SetFrameTime(DWORD milliseconds) = 0;
    virtual void SetBounce(bool bounce) = 0;
    virtual void SetLoop(bool loop) = 0;
    // Hide the widget when the animation ends.
    virtual void SetDeactivate(bool deactivate) = 0;
    // Start the animation when the mouse enters the widget.
    virtual void SetMouseAnim(bool mouseAnim) = 0;
    virtual void SetNoAnimStart(bool noAnimStart) = 0;

protected:
    ~IGUI_Anim() = default;
};
