// IGUI_CheckBox: a widget with a ticked and an unticked picture.
#pragma once

class IGUI_CheckBox
{
public:
    virtual bool SetBitmapFile(const char* file) = 0;
    // The texture rectangle shown while ticked.
    virtual void SetCheckTexRect(int x0, int y0, int x1, int y1) = 0;
    virtual void SetChecked(bool checked) = 0;
    virtual bool IsChecked() = 0;

protected:
    ~IGUI_CheckBox() = default;
};
