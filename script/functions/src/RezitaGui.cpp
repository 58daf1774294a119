// Every call looks the GUI object up again: scripts run seldom against the frame, and a world
// restarted or reloaded has a new GUI object under the same name.
#include "RezitaGui.h"

#include "RezitaFrame.h"

#include <IRTS.h>
#include <ISCO_GUI.h>
#include <SCOInterfacePtr.h>

#include <cstring>

namespace
{
const char* const GuiName = "gloGUI";

rzInt Truth(bool value)
{
    return value ? 1 : 0;
}

CSCOInterfacePtr<ISCO_GUI> TheGui()
{
    IRTS* rts = RezitaRuntime();
    if (!rts)
        return {};
    Handle gui;
    rts->GetObjectByName(&gui, GuiName);
    return CSCOInterfacePtr<ISCO_GUI>(gui);
}

// The widget name as the GUI takes it, never read past the script's 64 bytes.
tagString64 WidgetName(const tagString64* name)
{
    tagString64 out{};
    if (name)
        std::memcpy(out.text, name->text, sizeof out.text - 1);
    return out;
}

struct Text256
{
    char text[256] = {};
};

Text256 TextOf(const char* buffer)
{
    Text256 out;
    if (buffer)
        std::memcpy(out.text, buffer, strnlen(buffer, sizeof out.text - 1));
    return out;
}

// The widget of that name, any kind: the result is whether it exists.
template <class F> rzInt WithWidget(tagString64* widget, F operation)
{
    return GuardedCall(0,
                       [&]
                       {
                           CSCOInterfacePtr<ISCO_GUI> gui = TheGui();
                           if (!gui)
                               return 0;
                           tagString64 name = WidgetName(widget);
                           IGUI_Object* object = gui->GetObjectA(&name);
                           if (object)
                               operation(object);
                           return Truth(object != nullptr);
                       });
}

// A text widget: the result is whether it exists.
template <class F> rzInt WithTextWidget(tagString64* widget, F operation)
{
    return GuardedCall(0,
                       [&]
                       {
                           CSCOInterfacePtr<ISCO_GUI> gui = TheGui();
                           if (!gui)
                               return 0;
                           tagString64 name = WidgetName(widget);
                           IGUI_Text* text = gui->GetText(&name);
                           if (text)
                               operation(text);
                           return Truth(text != nullptr);
                       });
}

// A text widget's text: the result is whether the GUI exists.
rzInt SetText(tagString64* widget, const char* value)
{
    return GuardedCall(0,
                       [&]
                       {
                           CSCOInterfacePtr<ISCO_GUI> gui = TheGui();
                           if (!gui)
                               return 0;
                           tagString64 name = WidgetName(widget);
                           if (IGUI_Text* text = gui->GetText(&name))
                               text->SetText(value);
                           return 1;
                       });
}

// An image widget's file, given with either slash; the script's own text keeps the backslashes.
rzInt SetImage(tagString64* widget, char* file, std::size_t capacity)
{
    const std::size_t length = file ? strnlen(file, capacity) : 0;
    for (std::size_t n = 0; n < length; ++n)
        if (file[n] == '/')
            file[n] = '\\';
    return GuardedCall(0,
                       [&]
                       {
                           CSCOInterfacePtr<ISCO_GUI> gui = TheGui();
                           if (!gui)
                               return 0;
                           tagString64 name = WidgetName(widget);
                           if (IGUI_Bitmap* bitmap = gui->GetBitmap(&name))
                           {
                               char path[256] = {};
                               std::memcpy(path, file ? file : "", length < sizeof path ? length : sizeof path - 1);
                               bitmap->SetBitmapFile(path);
                           }
                           return 1;
                       });
}
} // namespace

extern "C"
{
    rzInt rz_SetTextPos(tagString64* widget, rzInt x, rzInt y)
    {
        return WithWidget(widget, [&](IGUI_Object* object) { object->SetPos(x, y); });
    }

    rzInt rz_SetSize(tagString64* widget, rzInt width, rzInt height)
    {
        return WithWidget(widget, [&](IGUI_Object* object) { object->SetSize(width, height); });
    }

    rzInt rz_SetVisible(tagString64* widget, rzBool shown)
    {
        return WithWidget(widget, [&](IGUI_Object* object) { object->SetVisible(shown != 0); });
    }

    // An opacity outside 0 to 1 (or no number at all) never reaches the GUI.
    rzInt rz_SetOpacity(tagString64* widget, float opacity)
    {
        if (!(opacity >= 0.0f && opacity <= 1.0f))
            return 0;
        return WithWidget(widget, [&](IGUI_Object* object) { object->SetOpacity(opacity); });
    }

    rzInt rz_SetTextFontAndSize(tagString64* widget, const char* face, rzInt height)
    {
        const Text256 font = TextOf(face);
        return WithTextWidget(widget, [&](IGUI_Text* text) { text->SetFont(font.text, height); });
    }

    rzInt rz_SetTextColor(tagString64* widget, DWORD colour)
    {
        return WithTextWidget(widget, [&](IGUI_Text* text) { text->SetColor(colour); });
    }

    rzInt rz_SetTextString(tagString64* widget, const ScriptStringValue* text)
    {
        return SetText(widget, text && text->text ? text->text : "");
    }

    rzInt rz_SetTextText(tagString64* widget, const char* text)
    {
        return SetText(widget, TextOf(text).text);
    }

    rzInt rz_SetImageString(tagString64* widget, ScriptStringValue* file)
    {
        // The String's text belongs to the script's value cell, which may be changed in place.
        char* text = file ? const_cast<char*>(file->text) : nullptr;
        return SetImage(widget, text, text ? std::strlen(text) : 0);
    }

    rzInt rz_SetImageText(tagString64* widget, char* file)
    {
        return SetImage(widget, file, 256);
    }

    void rz_SetInvertedMouse(rzBool inverted)
    {
        GuardedCall(0,
                    [&]
                    {
                        if (CSCOInterfacePtr<ISCO_GUI> gui = TheGui())
                            gui->SetInvertMouse(inverted != 0);
                        return 0;
                    });
    }
}

#define REZITA_FUNCTION(name, body, result, params) REZITA_ALIAS(name, body)
#include "GuiExports.def"
