// The ten start-up lines the window shows until the game runs, and the link from the window to
// the host: while the owner is set the window procedure forwards messages to it.
#pragma once

#include <plat/WinTypes.h>

#include <functional>

class ILudex;

class CStatusList
{
public:
    static constexpr int kLineCount = 10;
    enum eLINE
    {
        LINE_RENDERENGINE = 0,
        LINE_FILEMANAGER,
        LINE_VIDEOMANAGER,
        LINE_SOUNDMANAGER,
        LINE_EINGABOR,
        LINE_DATATYPEMANAGER,
        LINE_BASESCRIPT,
        LINE_REZITATIONS,
        LINE_RUNTIMESYSTEM,
        LINE_DATABASE,
    };

    // How the window shows the lines: colours as 0xRRGGBB, each name's top left corner.
    static constexpr DWORD kBackground = 0x000000;
    static constexpr DWORD kGreen = 0x00FF00;
    static constexpr DWORD kGrey = 0x7F7F7F;
    static constexpr int LineX() { return 10; }
    static constexpr int LineY(int line) { return 10 + 20 * line; }

    // Called after every change, so that the window can repaint the lines.
    using Repaint = std::function<void(const CStatusList& list)>;

    CStatusList();

    void SetLine(int line, bool green);
    bool IsGreen(int line) const;
    const char* Name(int line) const;
    // Every change of a line, in order: line index, colour.
    int ChangeCount() const { return m_changes; }

    ILudex* owner = nullptr;
    HWND window = nullptr;
    bool fullscreen = false;
    Repaint repaint;

private:
    BYTE m_status[kLineCount] = {};
    char m_names[kLineCount][64] = {};
    int m_changes = 0;
};
