/*
 * Shows the start dialog and turns the player's choice into settings data. RunLauncherDialog asks
 * the renderer for its modes, preselects one, runs LauncherFrame until the dialog ends, and then
 * writes the full paths and the chosen mode into the data. The choice is an index into the list
 * FullscreenModes builds anew each time, so data.modes must not change between drawing the list
 * and reading the choice.
 */
#include "CLauncher.h"

#include "RenderEngine.h"

#include <plat/Dialog.h>
#include <plat/Path.h>

#include <cstdio>
#include <cstring>

namespace
{
constexpr const char* kTextureDepths[] = {"Niedrig", "Hoch"};

// The pointers refer into data.modes and hold only until that vector changes. Its order is kept,
// so an index means the same mode to the combo box, to PreselectedMode and to the final choice.
std::vector<const CREDisplayMode*> FullscreenModes(const CHostDialogData& data)
{
    std::vector<const CREDisplayMode*> modes;
    for (const CREDisplayMode& mode : data.modes)
        if (mode.bFullscreen)
            modes.push_back(&mode);
    return modes;
}

bool ComboOf(const char* label, DWORD& value, const char* const* items, int count)
{
    // A value just past the list, such as 2 with two items, shows the first entry, and that 0 is
    // written back even if the player touches nothing.
    int index = int(value) < count ? int(value) : 0;
    const bool changed = plat::Dialog::Combo(label, index, items, count);
    value = DWORD(index);
    return changed;
}

// The state of one dialog run, kept between frames.
struct CLauncherState
{
    CHostDialogData& data;
    std::function<CRenderEngine*(int)> selectDevice;
    int mode = 0;
};

plat::Dialog::Result LauncherFrame(CLauncherState& state)
{
    CHostDialogData& data = state.data;
    plat::Dialog::Text("Tarnholm");
    plat::Dialog::Separator();
    const std::vector<const CREDisplayMode*> modes = FullscreenModes(data);
    std::vector<std::string> names;
    for (const CREDisplayMode* mode : modes)
    {
        char name[64];
        std::snprintf(name, sizeof(name), "%d x %d, %d bpp, display %d", int(mode->uiWidth), int(mode->uiHeight),
                      int(mode->uiDepth), int(mode->uiDisplay));
        names.push_back(name);
    }
    // This needs a second pass: while names grows it may move its strings, and pointers taken
    // earlier would dangle.
    std::vector<const char*> items;
    for (const std::string& name : names)
        items.push_back(name.c_str());
    plat::Dialog::Combo("Bildschirm-Aufl\xC3\xB6sung:", state.mode, items.data(), int(items.size()));
    ComboOf("Textur-Qualit\xC3\xA4t:", data.texturedepth, kTextureDepths, 2);
    // Nothing else: the renderer, the depths, the texture detail and filter, triple buffering,
    // test mode, the launcher's own visibility, local files and the paths are not shown to
    // players. A developer sets them on the command line (CHostSettings::SetHidden).
    plat::Dialog::Separator();
    if (plat::Dialog::Button("Starten"))
        return plat::Dialog::Ok;
    plat::Dialog::SameLine();
    if (plat::Dialog::Button("Beenden"))
        return plat::Dialog::Cancel;
    return plat::Dialog::Continue;
}

} // namespace

void FillModeList(CHostDialogData& data, const std::function<CRenderEngine*(int)>& selectDevice)
{
    data.modes.clear();
    CRenderEngine* device = selectDevice ? selectDevice(CHostSettings::DeviceId(data.device)) : nullptr;
    if (!device)
        return;
    // The first call only asks for the count and the second fills the records. The second may
    // report fewer, and the clamp keeps a negative or larger answer from reaching resize.
    const int count = device->GetDisplayModes(nullptr, 0);
    if (count <= 0)
        return;
    data.modes.assign(std::size_t(count), CREDisplayMode{false, 640, 480, 16, 0});
    const int filled = device->GetDisplayModes(data.modes.data(), std::uint32_t(count));
    data.modes.resize(std::size_t(std::clamp(filled, 0, count)));
}

// An empty list gives 0 as well, so the index must be checked against the list before use.
int PreselectedMode(const CHostDialogData& data)
{
    const CREDisplayMode wanted{true, 800, 600, 16, data.mode.uiDisplay};
    const std::vector<const CREDisplayMode*> modes = FullscreenModes(data);
    for (std::size_t i = 0; i < modes.size(); ++i)
        if (*modes[i] == wanted)
            return int(i);
    return 0;
}

std::string FullPath(const std::string& path)
{
    // A colon in second place counts as absolute, as in "C:\Games". With that folder current,
    // "Data\TH" becomes "C:\Games\Data\TH"; dots in the path are not resolved.
    const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
    const std::string full = absolute ? path : plat::Path::CurrentFolder() + "\\" + path;
    return full.substr(0, 255);
}

bool RunLauncherDialog(CHostDialogData& data, const std::function<CRenderEngine*(int)>& selectDevice)
{
    CLauncherState state{data, selectDevice};
    FillModeList(data, selectDevice);
    state.mode = PreselectedMode(data);
    // Remembered because the current folder may change while the dialog runs. It is put back after
    // Quit too, since the test below calls SetCurrentFolder before it looks at the result.
    const std::string folder = plat::Path::CurrentFolder();
    plat::Dialog::Result result = plat::Dialog::Continue;
    while (result == plat::Dialog::Continue)
        result = plat::Dialog::Run("Tarnholm", 680, 420, [&state] { return LauncherFrame(state); });
    // The dialog counts as accepted only when the current folder could be restored.
    if (!plat::Path::SetCurrentFolder(folder) || result != plat::Dialog::Ok)
        return false;
    // The paths are completed only now, because FullPath measures them against the current folder,
    // which has just been restored.
    data.exec = FullPath(data.exec);
    data.game = FullPath(data.game);
    data.cfdir = FullPath(data.cfdir);
    data.startobj = data.startobj.substr(0, 255);
    const std::vector<const CREDisplayMode*> modes = FullscreenModes(data);
    // Without any fullscreen mode (no device library, or one without modes) the mode stays.
    if (!modes.empty())
        data.mode = *modes[std::size_t(state.mode) < modes.size() ? std::size_t(state.mode) : 0];
    return true;
}
