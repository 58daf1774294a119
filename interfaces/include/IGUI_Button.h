// IGUI_Button: a clickable animated widget with its sounds.
#pragma once

class IGUI_Button
{
public:
    virtual bool SetBitmapFile(const char* file) = 0;
    // Each name is copied; null clears that sound.
    virtual void SetSounds(const char* click, const char* release, const char* rollOver) = 0;

protected:
    ~IGUI_Button() = default;
};
