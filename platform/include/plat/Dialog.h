// Dialogs in place of the Win32 ones, on Dear ImGui over SDL2 and OpenGL: a modal dialog that
// draws itself each frame, the message box and the common open-file dialog. Each dialog has a
// window of its own and returns when it ends. Keyboard: Tab and the arrows move, Space or
// Enter on a control uses it; Enter elsewhere accepts and Escape cancels a dialog.
#pragma once

#include "plat/Export.h"

#include <functional>
#include <string>

namespace plat
{
// True when the program runs without a person (LUDEX_AUTOSTART=1): dialogs then take their
// defaults at once and message boxes go to stderr only.
PLAT_API bool AutomaticRun();

class PLAT_API Dialog
{
public:
    enum Result
    {
        Continue,
        Ok,
        Cancel,
        Reopen, // the dialog ended for its caller to do something first and run it again
    };
    enum Icon
    {
        IconNone,
        IconStop,
    };

    // Runs a modal dialog window; frame draws the dialog's controls with the dialog toolkit
    // and says whether it ended. Cancel when no window can be made.
    static Result Run(const char* title, int width, int height, const std::function<Result()>& frame);

    // The controls a frame draws, top to bottom, each below the one before unless SameLine
    // comes between them. Labels are UTF-8; a label names its control within the dialog.
    static void Text(const char* text);
    // A line across the dialog.
    static void Separator();
    // A drop-down list of count items; index is the chosen one. True when the player chose
    // another item in this frame.
    static bool Combo(const char* label, int& index, const char* const* items, int count);
    // True when the button was used in this frame.
    static bool Button(const char* label);
    // The next control goes on the line of the last one.
    static void SameLine();

    // A message box with an OK button; also written to stderr.
    static void MessageBox(const char* title, const char* text, Icon icon);

    // Browses folders for a file matching the pattern (one "*.ext"); path holds the initial
    // file and receives the chosen one. False when cancelled.
    static bool OpenFile(const char* title, const char* pattern, std::string& path);
};
} // namespace plat
