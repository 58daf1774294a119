// IGUI_Bitmap: a widget that shows an image. The widget's common operations are reached through
// its IGUI_Object, looked up by the same name.
#pragma once

class IGUI_Bitmap
{
public:
    // Backslashes separate folders; null clears the image. False when the image does not load.
    virtual bool SetBitmapFile(const char* file) = 0;

protected:
    ~IGUI_Bitmap() = default;
};
