// A base folder laid out like an installed game, made for one test from the built modules, a
// world built by the world builder and stand-in managers where a test needs one; and a host
// on it with a window, a render device and an error box that need no display.
#pragma once

#include "CLudex.h"
#include "RecordingDevice.h"

#include <plat/Clock.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class HostTest : public ::testing::Test
{
public:
    static void SetUpTestSuite();
    static void RegisterServer(const std::string& module);
    void SetUp() override;
    void TearDown() override;

    // The base folder's file name points at another module (a stand-in), or is removed.
    void Replace(const std::string& name, const std::string& standIn);
    void Remove(const std::string& name);
    std::string Base(const std::string& relative = "") const;

    // A host on the base folder, its settings taken from the launcher's defaults.
    CLudex& MakeHost();
    // Posts a window message to the host window and handles every waiting message.
    void Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Runs the message loop to its end; returns its result.
    int RunUntilQuit();

    plat::ManualClock m_clock{1000};
    CRecordingDevice m_device;
    bool m_bDeviceMissing = false;
    std::set<int> m_keys;
    std::vector<std::u16string> m_errorBoxes;
    // The status lines after each change, one bit a line.
    std::vector<unsigned> m_statusMasks;
    // Called with each status mask as it is shown, when set.
    std::function<void(unsigned)> m_onStatus;
    std::vector<HWND> m_destroyed;
    std::unique_ptr<CLudex> m_host;
    std::string m_base;
    std::string m_previousFolder;
    HRESULT m_comResult = S_OK;
    bool m_bWindowFails = false;
};

std::string Utf8(const std::u16string& text);

// The status masks as the lines turned, without the repaints in between that showed the same.
std::vector<unsigned> Turns(const std::vector<unsigned>& masks);
// The masks of a start-up, one more line green at each step, in the lines' order.
std::vector<unsigned> StartUpTurns();
// The masks of a shut-down from a running game: the database's line first, then the managers
// in reverse order of binding, the render engine before the video plug-in and the file manager.
std::vector<unsigned> ShutDownTurns();
