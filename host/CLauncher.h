// The launcher dialog: screen resolution, texture quality, Start and Quit, and nothing more. The
// settings hidden from players (renderer, depths, texture detail and filter, triple buffering,
// test mode, the launcher's own visibility, local files, the database, the data folder, the base
// folder and the start object) pass through it unchanged. Enter starts, Escape quits.
#pragma once

#include "CHostSettings.h"

#include <functional>

class CRenderEngine;

// Fills the resolution list of the dialog's renderer; the device library of that renderer is
// selected (and so loaded) for it. selectDevice is RESelectDevice.
void FillModeList(CHostDialogData& data, const std::function<CRenderEngine*(int)>& selectDevice);
// The index among the fullscreen records of the first 800 x 600, 16 bits on the settings'
// display; 0 when there is none.
int PreselectedMode(const CHostDialogData& data);
// A path made absolute against the current folder, as GetFullPathName does; at most 255 bytes.
std::string FullPath(const std::string& path);

// Runs the dialog; true for Start, with the data as the player left it.
bool RunLauncherDialog(CHostDialogData& data, const std::function<CRenderEngine*(int)>& selectDevice);
