// IGUI_Slider: a widget with a knob over a range of values. Values outside the range and ranges
// with the maximum below the minimum are ignored.
#pragma once

class IGUI_Slider
{
public:
    virtual bool SetBitmapFile(const char* file) = 0;
    virtual void SetHotRect(int xOffset, int yOffset, int width, int height) = 0;
    virtual void SetSliderTexRect(int x0, int y0, int x1, int y1) = 0;
    virtual void SetRange(int minimum, int maximum) = 0;
    virtual void SetMin(int minimum) = 0;
    virtual void SetMax(int maximum) = 0;
    virtual int GetMin() = 0;
    virtual int GetMax() = 0;
    virtual void SetStep(int step) = 0;
    virtual int GetStep() = 0;
    virtual void SetValue(int value) = 0;
    virtual int GetValue() = 0;

protected:
    ~IGUI_Slider() = default;
};
