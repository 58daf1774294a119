/*
 * Holds the host's settings and works out the paths that depend on them. Values arrive as
 * developer assignments through SetHidden or as the launcher's copy through FromDialog. For the
 * database and the data folder both go through SetGamePaths and SetDataPaths, which derive the
 * save, swap and directory paths; assigning game or cfdir directly leaves those as they were.
 * Validate corrects the numbers, and Quality and WriteToRegistry pass the result on.
 */
#include "CHostSettings.h"

#include <plat/Path.h>
#include <plat/Registry.h>

namespace
{
constexpr int kDeviceIds[] = {2, 4, 3}; // DirectX 6, DirectX 7, OpenGL

// Cut behind the last separator of either kind: the launcher's file dialog gives '/'.
std::string CutAtLastSeparator(const std::string& path)
{
    // Works on the text alone: "C:/Games/TH" gives "C:/Games/", and a bare name gives ".\" as its
    // folder.
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".\\") : path.substr(0, slash + 1);
}
} // namespace

std::string FitPath(const std::string& text)
{
    return text.substr(0, CHostSettings::kPathSize - 1);
}

CHostSettings::CHostSettings() : exec(FitPath(plat::Path::CurrentFolder())) {}

int CHostSettings::DeviceId(DWORD device)
{
    // The index is unsigned, so this one test covers whatever lies outside the table.
    return device < std::size(kDeviceIds) ? kDeviceIds[device] : 0;
}

void CHostSettings::SetGamePaths(const std::string& databasePath)
{
    game = FitPath(databasePath);
    const std::size_t dot = game.find_last_of('.');
    // Drops an ending of up to three characters: "Data\TH.od2" has 11 characters and its dot at 7,
    // so "Data\TH" remains, while the dot of "TH.backup" lies too far forward to count. The test
    // for four characters keeps the unsigned size() - 4 from wrapping.
    if (game.size() >= 4 && dot != std::string::npos && dot >= game.size() - 4)
        game.resize(dot);
    // The folder keeps its separator, so the save name can be appended directly.
    gameFolder = CutAtLastSeparator(game);
    saveFolder = gameFolder;
    saveName = FitPath(saveFolder + "newgame");
}

void CHostSettings::SetDataPaths(const std::string& dataFolder)
{
    cfdir = FitPath(dataFolder);
    // The call of back() below needs at least one character.
    if (cfdir.empty())
        cfdir = ".\\";
    if (cfdir.back() != '\\')
        cfdir = FitPath(cfdir + "\\");
    swapFolder = cfdir;
    directoryFile = FitPath(cfdir + "1N.df");
}

const char* CHostSettings::HiddenNames()
{
    return "device, zdepth, triplebuffer, texturedetail, texturefilter, testmode, dialog, allowlocalfiles, game, "
           "cfdir, exec, startobj";
}

bool CHostSettings::SetHidden(const std::string& assignment)
{
    // Only the first '=' splits the text, so a path may itself contain one.
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos)
        return false;
    const std::string name = assignment.substr(0, equals);
    const std::string value = assignment.substr(equals + 1);
    // A number from 0 to the largest the setting takes, written in decimal digits only.
    auto number = [&value](DWORD largest, DWORD& out)
    {
        // At most two digits get through, so stoul meets neither text nor a number too large for
        // it and cannot throw. On failure out keeps its old value.
        if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const DWORD n = DWORD(std::stoul(value));
        if (n > largest)
            return false;
        out = n;
        return true;
    };
    auto flag = [&number](bool& out)
    {
        DWORD n = 0;
        if (!number(1, n))
            return false;
        out = n != 0;
        return true;
    };
    struct Number
    {
        const char* name;
        DWORD CHostSettings::*field;
        DWORD largest;
    };
    static const Number numbers[] = {{"device", &CHostSettings::device, 2},
                                     {"zdepth", &CHostSettings::zdepth, 1},
                                     {"texturedetail", &CHostSettings::texturedetail, 3},
                                     {"texturefilter", &CHostSettings::texturefilter, 2}};
    // A name found in one of the two tables is settled there and returns: "device=3" fails at the
    // limit 2 and does not go on to the path settings below.
    for (const Number& n : numbers)
        if (name == n.name)
            return number(n.largest, this->*n.field);
    struct Flag
    {
        const char* name;
        bool CHostSettings::*field;
    };
    static const Flag flags[] = {{"triplebuffer", &CHostSettings::triplebuffer},
                                 {"testmode", &CHostSettings::testmode},
                                 {"dialog", &CHostSettings::dialog},
                                 {"allowlocalfiles", &CHostSettings::allowlocalfiles}};
    for (const Flag& f : flags)
        if (name == f.name)
            return flag(this->*f.field);
    // Texts are refused here rather than cut: 259 characters pass, 260 do not.
    if (value.empty() || value.size() >= kPathSize)
        return false;
    if (name == "game")
        SetGamePaths(value);
    else if (name == "cfdir")
        SetDataPaths(value);
    else if (name == "exec")
        exec = value;
    else if (name == "startobj")
        startobj = value;
    else
        return false;
    return true;
}

void CHostSettings::Validate()
{
    if (device > 2)
        device = 1;
    std::uint32_t& width = mode.uiWidth;
    std::uint32_t& height = mode.uiHeight;
    // Both sides missing is tested first, since either formula would turn 0 into 0. One missing
    // side follows 4:3, so 800 gives 600 and 600 gives 800, except that 1280 and 1024 belong
    // together.
    if (width == 0 && height == 0)
    {
        width = 640;
        height = 480;
    }
    else if (height == 0)
        height = width == 1280 ? 1024 : width * 3 / 4;
    else if (width == 0)
        width = height == 1024 ? 1280 : height * 4 / 3;
    if (mode.uiDepth != 16 && mode.uiDepth != 24 && mode.uiDepth != 32)
        mode.uiDepth = 16;
    if (zdepth > 1)
        zdepth = 0;
    if (texturedepth > 1)
        texturedepth = 0;
    if (texturefilter > 2)
        texturefilter = 0;
}

// The mode list stays empty, as the launcher fills it from the renderer. The derived paths are
// left out because FromDialog works them out again.
CHostDialogData CHostSettings::ToDialog() const
{
    CHostDialogData data;
    data.device = device;
    data.mode = mode;
    data.zdepth = zdepth;
    data.triplebuffer = triplebuffer;
    data.texturedepth = texturedepth;
    data.texturedetail = texturedetail;
    data.texturefilter = texturefilter;
    data.game = game;
    data.cfdir = cfdir;
    data.startobj = startobj;
    data.exec = exec;
    data.dialog = dialog;
    data.testmode = testmode;
    data.allowlocalfiles = allowlocalfiles;
    return data;
}

void CHostSettings::FromDialog(const CHostDialogData& data)
{
    exec = FitPath(data.exec);
    SetGamePaths(data.game);
    SetDataPaths(data.cfdir);
    startobj = FitPath(data.startobj);
    dialog = data.dialog;
    testmode = data.testmode;
    allowlocalfiles = data.allowlocalfiles;
    device = data.device;
    mode = data.mode;
    zdepth = data.zdepth;
    triplebuffer = data.triplebuffer;
    texturedepth = data.texturedepth;
    texturedetail = data.texturedetail;
    texturefilter = data.texturefilter;
}

// The display mode is not part of this record; the render engine's Open takes it as a separate
// argument.
CRERenderQuality CHostSettings::Quality() const
{
    CRERenderQuality quality;
    quality.bTripleBuffer = triplebuffer;
    quality.uiZDepth = zdepth;
    quality.uiTexDepth = texturedepth;
    quality.uiTexFilter = texturefilter;
    quality.uiTexDetail = texturedetail;
    return quality;
}

// Flags are stored as 0 or 1, and the derived paths are left out. Once the key exists, the result
// is that of the final flush.
bool CHostSettings::WriteToRegistry() const
{
    using plat::Hive;
    using plat::Registry;
    if (Registry::CreateKey(Hive::CurrentUser, kRegistryKey) != 0)
        return false;
    const auto text = [](const char* name, const std::string& value)
    { Registry::SetString(Hive::CurrentUser, kRegistryKey, name, value.c_str()); };
    const auto number = [](const char* name, DWORD value)
    { Registry::SetDword(Hive::CurrentUser, kRegistryKey, name, value); };
    text("exec", exec);
    text("game", game);
    text("cfdir", cfdir);
    text("startobj", startobj);
    number("device", device);
    number("fullscreen", mode.bFullscreen ? 1 : 0);
    number("width", mode.uiWidth);
    number("height", mode.uiHeight);
    number("depth", mode.uiDepth);
    number("display", mode.uiDisplay);
    number("zdepth", zdepth);
    number("triplebuffer", triplebuffer ? 1 : 0);
    number("texturedepth", texturedepth);
    number("texturedetail", texturedetail);
    number("texturefilter", texturefilter);
    number("dialog", dialog ? 1 : 0);
    number("testmode", testmode ? 1 : 0);
    number("allowlocalfiles", allowlocalfiles ? 1 : 0);
    return Registry::Flush();
}
