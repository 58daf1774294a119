// Places in the run list: lower runs first within a frame.
#pragma once

enum eRUNPRIORITY : int
{
    RUNPRIORITY_CAMERA = -50,
    RUNPRIORITY_GUI = -40,
    RUNPRIORITY_INDOORANIMATION = -20,
    RUNPRIORITY_PLAYER = -10,
    RUNPRIORITY_DEFAULT = 0,
};
