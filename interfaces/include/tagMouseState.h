// tagMouseState: the GUI's view of the mouse this frame.
#pragma once

struct tagMouseState
{
    int x; // render-target pixels
    int y;
    int guiX; // GUI coordinates
    int guiY;
    bool leftDown;
    bool rightDown;
    bool middleDown;
};
