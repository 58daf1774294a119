// IGUI_Text: a widget that shows a line of text, given directly or by its key in the GUI's text
// file. Texts are cut to 255 characters.
#pragma once

#include <plat/WinTypes.h>

class IGUI_Text
{
public:
    // Null empties the text.
    virtual void SetText(const char* text) = 0;
    virtual void SetTextW(const char16_t* text) = 0;
    // Null only clears the text.
    virtual void SetTextByKey(const char* key) = 0;
    // The font is made anew with weight 600.
    virtual void SetFont(const char* face, int height) = 0;
    virtual void SetColor(COLORREF color) = 0;
    virtual void SetCenter(bool centre) = 0;
    virtual void SetClickable(bool clickable) = 0;
    virtual bool IsEmpty() = 0;
    // The key of the keyed text shown, empty for a direct text.
    virtual const char* GetTextKey() = 0;

protected:
    ~IGUI_Text() = default;
};
