// tagCameraSettingDlg: one shot of the dialog camera, 46 packed bytes as the shot table is
// stored and handed to scripts (datatype 39).
#pragma once

#include <plat/WinTypes.h>

#include <cstddef>

#pragma pack(push, 1)
struct tagCameraSettingDlg
{
    float target[3]; // look-at point relative to the second eye
    float camera[3]; // camera position relative to the first eye
    float fov;       // radians, before the distance correction
    float roll;      // radians about the view direction
    BYTE exchange;   // 1: the eyes and the two offsets change places
    BYTE closeUp;    // carried, not read
    float horizontal;
    float vertical;
    DWORD modes; // six 4-bit fields: target z, y, x, camera z, y, x
};
#pragma pack(pop)
static_assert(sizeof(tagCameraSettingDlg) == 46, "a camera shot is 46 packed bytes");
static_assert(offsetof(tagCameraSettingDlg, horizontal) == 34 && offsetof(tagCameraSettingDlg, modes) == 42);

constexpr int CameraShotCount = 60;
constexpr DWORD CameraTableBytes = CameraShotCount * sizeof(tagCameraSettingDlg);
static_assert(CameraTableBytes == 2760);

// Fills the table with the built-in shots.
void DefaultCameraSettings(tagCameraSettingDlg* table);
