/*
 * Fills the shot table of the dialog camera in two passes. Each slot first gets a neutral shot,
 * then the built-in shots overwrite the slots that their numbers name. The list skips 33 to 45 and
 * ends at 47, so those slots and 48 to 60 stay neutral.
 */
#include "CameraSetting.h"

#include <cstring>

namespace
{
struct Shot
{
    // Counts from 1 and must not exceed CameraShotCount, because it is used as an index without a
    // check.
    int number;
    float cx, cy, cz, fov;
    BYTE closeUp;
    float horizontal, vertical;
    // One hex digit for each component, the lowest for target z. Digit 2 measures from the first
    // figure in units of its eye height, digit 7 from the second in units of its own.
    DWORD modes;
};

// Target offset (0, 0, 1), roll and exchange 0 in every shot.
constexpr Shot Shots[] = {
    {1, 0, 0.55f, 1, 0.28f, 1, 0, 0.3f, 0x222222},
    {2, -0.28f, 0.48f, 1, 0.28f, 1, 0.5f, 0.3f, 0x222222},
    {3, -0.6f, 2, 0.95f, 0.28f, 1, 0.3f, 0.4f, 0x777222},
    {4, -0.55f, 0.2f, 1, 0.28f, 1, 0.3f, 0.25f, 0x222222},
    {5, 0, 0.48f, 0.7f, 0.28f, 1, 0, 0.4f, 0x222222},
    {6, 0, 1.3f, 1, 0.44f, 0, 0, 0.44f, 0x002222},
    {7, -0.5f, 1.2f, 1, 0.4f, 0, 0.3f, 0.44f, 0x002222},
    {8, -0.5f, 2, 1, 0.45f, 0, 0.35f, 0.44f, 0x777222},
    {9, -1.3f, 0.5f, 1, 0.4f, 0, 0.3f, 0.4f, 0x002222},
    {10, 0, 1.2f, 0.55f, 0.45f, 0, 0, 0.44f, 0x002222},
    {11, 0, 1.3f, 1, 0.6f, 0, 0, 0.55f, 0x002222},
    {12, -1.1f, 2.8f, 1, 1, 0, 0.35f, 0.55f, 0x002222},
    {13, -1.3f, 3, 1, 1.1f, 0, 0.2f, 0.55f, 0x777222},
    {14, -5, 5, 5, 1.5f, 0, 0.5f, 0.6f, 0x000222},
    {15, 0, 1.3f, 0.35f, 0.7f, 0, 0, 0.6f, 0x002222},
    {16, 0, 0.55f, 1, 0.28f, 1, 0, 0.3f, 0x777777},
    {17, -0.28f, -0.48f, 1, 0.28f, 1, -0.5f, 0.3f, 0x777777},
    {18, -0.6f, -2, 0.95f, 0.28f, 1, -0.3f, 0.4f, 0x222777},
    {19, -0.55f, -0.2f, 1, 0.28f, 1, -0.3f, 0.25f, 0x777777},
    {20, 0, -0.48f, 0.7f, 0.28f, 1, 0, 0.4f, 0x777777},
    {21, 0, -1.3f, 1, 0.4f, 0, 0, 0.44f, 0x447777},
    {22, -0.5f, -1.2f, 1, 0.4f, 0, -0.3f, 0.44f, 0x447777},
    {23, -0.5f, -2, 1, 0.45f, 0, -0.35f, 0.44f, 0x222777},
    {24, -1.3f, -0.5f, 1, 0.4f, 0, -0.3f, 0.4f, 0x447777},
    {25, 0, -1.2f, 0.55f, 0.45f, 0, 0, 0.44f, 0x447777},
    {26, 0, -1.3f, 1, 0.6f, 0, 0, 0.55f, 0x447777},
    {27, -1.1f, -2.8f, 1, 1, 0, -0.35f, 0.55f, 0x447777},
    {28, -1.3f, -3, 1, 1.1f, 0, -0.2f, 0.55f, 0x222777},
    {29, -5, -5, 5, 1.5f, 0, -0.5f, 0.6f, 0x444777},
    {30, 0, -1.3f, 0.35f, 0.7f, 0, 0, 0.6f, 0x447777},
    {31, -0.7f, 2, 0.2f, 0.45f, 0, 0.2f, 0.45f, 0x777222},
    {32, -1, 2, 0.2f, 0.7f, 0, 0.3f, 0.45f, 0x777222},
    {46, -0.7f, -0.2f, 0.2f, 0.45f, 0, -0.2f, 0.45f, 0x222777},
    {47, -1, -2, 0.2f, 0.7f, 0, -0.3f, 0.45f, 0x222777},
};
} // namespace

// The caller provides room for all CameraShotCount entries; whatever they held is lost.
void DefaultCameraSettings(tagCameraSettingDlg* table)
{
    // The zeros matter: the shot pass writes no target, roll or exchange.
    std::memset(table, 0, CameraTableBytes);
    for (int i = 0; i < CameraShotCount; ++i)
    {
        table[i].target[2] = 1.0f;
        table[i].fov = 1.0f;
    }
    for (const Shot& s : Shots)
    {
        // Shot 47 lands at index 46.
        tagCameraSettingDlg& e = table[s.number - 1];
        e.camera[0] = s.cx;
        e.camera[1] = s.cy;
        e.camera[2] = s.cz;
        e.fov = s.fov;
        e.closeUp = s.closeUp;
        e.horizontal = s.horizontal;
        e.vertical = s.vertical;
        e.modes = s.modes;
    }
}
