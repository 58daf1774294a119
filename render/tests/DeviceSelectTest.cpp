// Device selection against stand-in device libraries placed beside a copy of Pixelwerk in a
// scratch folder: the ids, a missing library, one without its creating export, and the order of
// shut-down, destruction and unloading when a device is replaced.
#include "Pixelwerk.h"
#include "RecordingDevice.h"

#include "plat/Module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// An unset variable gives an empty string, since building a std::string from a null pointer is
// undefined.
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The tests share one loaded copy of the library, because loading is done once for the suite.
// SetUp brings that copy back to no device and an empty log, so the tests don't depend on their
// order.
class DeviceSelection : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = fs::path(Env("LUDEX_TEST_WORK")) / "select";
        // Files from an earlier run must go first: copy_file without options reports an error when
        // the target exists.
        fs::remove_all(s_folder);
        fs::create_directories(s_folder);
        fs::copy_file(fs::path(Env("LUDEX_GAME_DIR")) / "Pixelwerk.so", s_folder / "Pixelwerk.so");
        // Blitzhaus is a working device; Glimmhaus lacks CreateRenderDevice; Glanzhaus is absent.
        for (const char* name : {"Blitzhaus.so", "Glimmhaus.so"})
            fs::copy_file(fs::path(Env("RENDER_FAKE_DEVICE_DIR")) / name, s_folder / name);
        s_log = (s_folder / "events.log").string();
        // The device libraries read this variable from the same process at each event, so it has
        // to be set before the first device is selected.
        setenv("RENDER_FAKE_DEVICE_LOG", s_log.c_str(), 1);
        s_module = plat::Module::Load((s_folder / "Pixelwerk.so").c_str());
        // A failed assertion here leaves only this function and the pointers stay null, which is
        // why SetUp checks them again.
        ASSERT_NE(s_module, nullptr) << plat::Module::LastErrorText();
        s_select = plat::Module::Function<CRenderEngine* (*)(int)>(s_module, "RESelectDevice");
        // RE is a variable, so its symbol is the address of the engine pointer; *s_re reads the
        // current device at any later moment.
        s_re = static_cast<CRenderEngine**>(plat::Module::Symbol(s_module, "RE"));
    }
    static void TearDownTestSuite()
    {
        // The last device is released while the code that manages it is still loaded. The pointer
        // is null if loading failed.
        if (s_select)
            s_select(0);
        plat::Module::Free(s_module);
    }
    void SetUp() override
    {
        ASSERT_NE(s_select, nullptr);
        ASSERT_NE(s_re, nullptr);
        // Dropping the device left by the previous test writes shut-down events, so the log is
        // emptied after this call and not before.
        s_select(0);
        std::ofstream(s_log, std::ios::trunc);
    }
    // Reads the log afresh on each call. The device library closes the file after each event, so
    // the lines are complete even once that library is unloaded.
    static std::vector<std::string> Events()
    {
        std::ifstream f(s_log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(f, line);)
            lines.push_back(line);
        return lines;
    }
    static void ClearEvents() { std::ofstream(s_log, std::ios::trunc); }

    static inline fs::path s_folder;
    static inline std::string s_log;
    static inline HMODULE s_module = nullptr;
    static inline CRenderEngine* (*s_select)(int) = nullptr;
    static inline CRenderEngine** s_re = nullptr;
};
} // namespace

TEST_F(DeviceSelection, IdFourLoadsTheDeviceBesideTheLibrary)
{
    CRenderEngine* device = s_select(REDEVICE_BLITZHAUS);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(*s_re, device);
    EXPECT_EQ(Events(), (std::vector<std::string>{"Blitzhaus create"}));
}

TEST_F(DeviceSelection, SelectingAgainReplacesTheDeviceInOrder)
{
    ASSERT_NE(s_select(REDEVICE_BLITZHAUS), nullptr);
    ClearEvents();
    ASSERT_NE(s_select(REDEVICE_BLITZHAUS), nullptr);
    // The unload line is written by a static object's destructor inside the device library, so it
    // proves that the old library has really gone before the new device is created.
    EXPECT_EQ(Events(), (std::vector<std::string>{"Blitzhaus shutdown", "Blitzhaus destroy", "Blitzhaus unload",
                                                  "Blitzhaus create"}));
}

TEST_F(DeviceSelection, OtherIdsGiveNoDeviceAndReleaseThePreviousOne)
{
    // An id without a device still ends the previous one, so a failed selection doesn't fall back
    // to the old device.
    for (int id : {0, 1, 5, -1})
    {
        SCOPED_TRACE(id);
        ASSERT_NE(s_select(REDEVICE_BLITZHAUS), nullptr);
        ClearEvents();
        EXPECT_EQ(s_select(id), nullptr);
        EXPECT_EQ(*s_re, nullptr);
        EXPECT_EQ(Events(), (std::vector<std::string>{"Blitzhaus shutdown", "Blitzhaus destroy", "Blitzhaus unload"}));
    }
}

TEST_F(DeviceSelection, AMissingOrIncompleteLibraryGivesNoDevice)
{
    ASSERT_NE(s_select(REDEVICE_BLITZHAUS), nullptr);
    EXPECT_EQ(s_select(REDEVICE_GLANZHAUS), nullptr) << "no such library";
    EXPECT_EQ(*s_re, nullptr);
    // The failed selection above has already released Blitzhaus; clearing its events leaves only
    // those of Glimmhaus.
    ClearEvents();
    EXPECT_EQ(s_select(REDEVICE_GLIMMHAUS), nullptr) << "no CreateRenderDevice";
    EXPECT_EQ(*s_re, nullptr);
    // Glimmhaus does export DestroyRenderDevice, which would log a destroy line if it were called.
    EXPECT_EQ(Events(), (std::vector<std::string>{"Glimmhaus unload"})) << "freed at once, nothing destroyed";
}

TEST_F(DeviceSelection, UtilitiesAndVersion)
{
    auto version = plat::Module::Function<DWORD (*)()>(s_module, "REGetVersion");
    auto utility = plat::Module::Function<IRenderEngineUtility* (*)()>(s_module, "RESelectUtility");
    auto reu = static_cast<IRenderEngineUtility**>(plat::Module::Symbol(s_module, "REU"));
    ASSERT_TRUE(version && utility && reu);
    // In hexadecimal this is 0x020C0002.
    EXPECT_EQ(version(), 34340866u);
    EXPECT_NE(*reu, nullptr);
    EXPECT_EQ(utility(), *reu);
    EXPECT_EQ((*reu)->GetVertexSize(0x112), 32u);

    // The utilities draw through whichever device is selected.
    CRenderEngine* device = s_select(REDEVICE_BLITZHAUS);
    ASSERT_NE(device, nullptr);
    auto* recording = static_cast<CRecordingDevice*>(device);
    recording->OpenForTest(16, 16);
    const float colour[4] = {1, 1, 1, 1};
    (*reu)->DrawBox(_Point3<float>(0, 0, 0), _Point3<float>(1, 1, 1), colour);
    EXPECT_EQ(recording->draws.size(), 6u);
    EXPECT_TRUE((*reu)->SaveScreenshot((s_folder / "select.bmp").c_str()));
}
