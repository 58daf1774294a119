// The host's settings: built-in defaults at every start, edited by the launcher, validated, and
// turned into the paths start-up uses. Written to the registry at a clean exit; never read back.
#pragma once

#include "RenderEngine.h"

#include <plat/WinTypes.h>

#include <string>
#include <vector>

// The launcher's working copy.
struct CHostDialogData
{
    DWORD device = 1;
    CREDisplayMode mode;
    DWORD zdepth = 0;
    bool triplebuffer = false;
    DWORD texturedepth = 0;
    DWORD texturedetail = 0;
    DWORD texturefilter = 0;
    std::string game, cfdir, startobj, exec;
    bool dialog = true;
    bool testmode = false;
    bool allowlocalfiles = false;
    // The display modes of the selected renderer.
    std::vector<CREDisplayMode> modes;
};

class CHostSettings
{
public:
    static constexpr std::size_t kPathSize = 260; // the fields hold at most 259 characters
    static constexpr const char* kRegistryKey = "Software\\Grauwolk\\Ludex";

    CHostSettings();

    // Renderer index (0 DirectX 6, 1 DirectX 7, 2 OpenGL) to the device id RESelectDevice takes;
    // 0 for an index without renderer.
    static int DeviceId(DWORD device);

    // The database path: game, its folder, the save folder and the save name follow from it.
    void SetGamePaths(const std::string& databasePath);
    // The data folder: the swap folder and the directory file follow from it.
    void SetDataPaths(const std::string& dataFolder);
    // The corrections applied after the launcher's OK.
    void Validate();
    // A setting that the launcher does not show, as a developer gives it: "name=value", the
    // name that of its registry value: device (0 DirectX 6, 1 DirectX 7, 2 OpenGL), zdepth (0, 1),
    // triplebuffer, texturedetail (0 to 3), texturefilter (0 to 2), testmode, dialog,
    // allowlocalfiles (each 0 or 1), game (the database path; its folders and the save follow),
    // cfdir (the data folder; the swap folder and the directory file follow), exec, startobj.
    // False, changing nothing, for another name or a value out of range.
    bool SetHidden(const std::string& assignment);
    static const char* HiddenNames();

    CHostDialogData ToDialog() const;
    // The launcher's OK: everything comes back from the dialog and the paths are derived again.
    void FromDialog(const CHostDialogData& data);

    CRERenderQuality Quality() const;

    // The 18 values under HKEY_CURRENT_USER; false when the key cannot be made.
    bool WriteToRegistry() const;

    DWORD device = 1;
    CREDisplayMode mode{false, 0, 0, 16, 0};
    DWORD zdepth = 0;
    bool triplebuffer = false;
    DWORD texturedepth = 0;
    DWORD texturedetail = 0;
    DWORD texturefilter = 0;
    bool dialog = true;
    bool testmode = false;
    bool allowlocalfiles = false;
    std::string exec;
    std::string game = ".\\Work\\TH\\TH";
    std::string saveName = ".\\Work\\TH\\savegames\\newgame";
    std::string gameFolder = ".\\Work\\TH\\";
    std::string saveFolder = ".\\Work\\TH\\savegames";
    std::string cfdir = ".\\CompoundFiles\\";
    std::string swapFolder = ".\\CompoundFiles\\";
    std::string directoryFile = ".\\CompoundFiles\\1N.df";
    std::string startobj = "gloStart";
};

// A text cut to what a fixed field of the settings holds.
std::string FitPath(const std::string& text);
