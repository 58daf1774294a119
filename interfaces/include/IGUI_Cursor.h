// IGUI_Cursor: the mouse cursor widget.
#pragma once

// Lets callers set the pointer's image, and set or read back its hot spot and rectangle.
class IGUI_Cursor
{
public:
    virtual bool SetBitmapFile(const char* file) = 0;
    virtual void SetHotSpot(int x, int y) = 0;
    virtual void GetHotSpot(int* x, int* y) = 0;
    virtual void SetCursorRect(int left, int top, int right, int bottom, bool click) = 0;
    virtual void GetCursorRect(int* left, int* top, int* right, int* bottom, bool* click) = 0;

protected:
    // Protected, so outside callers cannot delete the widget through this interface.
    ~IGUI_Cursor() = default;
};
