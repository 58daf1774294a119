// tagCInputElement: one input record that the GUI hands the player each frame, with the player
// action bits in force from its time stamp on.
#pragma once

#include <plat/WinTypes.h>

enum ePLAYERACTION : DWORD
{
    ePA_RUN = 1u << 0,
    ePA_FORWARD = 1u << 1,
    ePA_BACKWARD = 1u << 2,
    ePA_STRAFE_NEGATIVE = 1u << 3,
    ePA_STRAFE_POSITIVE = 1u << 4,
    ePA_TURN_POSITIVE = 1u << 5,
    ePA_TURN_NEGATIVE = 1u << 6,
    ePA_JUMP = 1u << 7,
    ePA_LOOK_UP = 1u << 8,
    ePA_LOOK_DOWN = 1u << 9,
    ePA_LEAN_NEGATIVE = 1u << 10,
    ePA_LEAN_POSITIVE = 1u << 11,
    ePA_FLY_UP = 1u << 12,
    ePA_FLY_DOWN = 1u << 13,
    ePA_FLIGHT_TOGGLE = 1u << 14,
    // Set on the frame's last record when the input device reports it.
    ePA_LAST_RECORD = 1u << 31,
};

struct tagCInputElement
{
    int dx; // mouse-look deltas of the event, else 0
    int dy;
    DWORD actions; // ePLAYERACTION bits
    DWORD time;    // millisecond stamp
};
static_assert(sizeof(tagCInputElement) == 16, "tagCInputElement is four 32-bit fields");
