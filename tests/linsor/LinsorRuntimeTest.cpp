// The camera in the running runtime: a world from the database with a camera and a level whose
// drawing is one red triangle; frames run by the runtime's own run list render through the real
// OpenGL device under the offscreen video driver, and the pixels show the triangle before and
// after the world is saved and loaded back; the camera's record comes back byte for byte and a
// damaged one is refused with the runtime's message.
#include "DBRecordKey.h"
#include "IAktenhof.h"
#include "IGnarlDatabase.h"
#include "IMessageListener.h"
#include "IRTS.h"
#include "ISCO_Camera.h"
#include "ISCO_RtsObject.h"
#include "PackWriter.h"
#include "Pixelwerk.h"
#include "RtsGlobals.h"

#include <plat/Clock.h>
#include <plat/Com.h>
#include <plat/Module.h>
#include <plat/Window.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

class Messages : public IMessageListener
{
public:
    void Reserved0() override {}
    void OnMessage(HANDLE, int level, const char* source, const char* text) override
    {
        list.push_back(std::to_string(level) + " " + (source ? source : "") + ": " + (text ? text : ""));
    }
    void OnClose(HANDLE) override {}
    bool Has(const std::string& part) const
    {
        return std::any_of(list.begin(), list.end(),
                           [&](const std::string& m) { return m.find(part) != std::string::npos; });
    }
    std::string All() const
    {
        std::string text;
        for (const std::string& m : list)
            text += m + "\n";
        return text;
    }
    std::vector<std::string> list;
};

// The camera at the origin looking along +y, the triangle's level 100 units ahead.
const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object TriLevel lvl RtsBaseObject\n"
                           "object Linsor cam RtsBaseObject\n"
                           "set cam ObjectPos 0 0 0  1 0 0  0 1 0  0 0 1\n"
                           "set cam Fov 1.0\n"
                           "activate cam\n";

struct Rgb
{
    int r, g, b;
};

using Bytes = std::vector<std::uint8_t>;

DWORD U32(const Bytes& b, size_t at)
{
    DWORD v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
float F32(const Bytes& b, size_t at)
{
    float v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

class CameraInTheRuntime : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::string game = Env("LUDEX_GAME_DIR");
        s_work = Env("LUDEX_TEST_WORK");
        for (const char* server : {"/Aktenhof.dll", "/ObjectDB.dll"})
        {
            HMODULE module = plat::Module::Load((game + server).c_str());
            ASSERT_NE(module, nullptr) << plat::Module::LastErrorText();
            const auto reg = plat::Module::Function<plat::com::DllRegisterServerFn>(module, "DllRegisterServer");
            ASSERT_TRUE(reg && reg() == S_OK) << server;
            plat::Module::Free(module);
        }
        plat::com::CoInitialize(nullptr);
        fs::create_directories(s_work + "/template");
        const std::string description = s_work + "/template/world.txt";
        std::ofstream(description) << kWorld;
        const std::string command = Env("WORLDBUILDER") + " --game " + game + " --plugins " +
                                    Env("LINSOR_TEST_PLUGINS") + " --out " + s_work + "/template/world " + description +
                                    " 2>" + s_work + "/template/builder.txt";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        s_runtime = plat::Module::Load((game + "/Corvane.so").c_str());
        ASSERT_NE(s_runtime, nullptr) << plat::Module::LastErrorText();
        s_rts = plat::Module::Function<IRTS* (*)()>(s_runtime, "GetIRTS")();
        g_pRTS = s_rts;
    }

    static void TearDownTestSuite()
    {
        plat::Module::Free(s_runtime);
        g_pRTS = nullptr;
        plat::Clock::SetSource(nullptr);
        plat::com::CoUninitialize();
    }

    void SetUp() override
    {
        ASSERT_NE(s_rts, nullptr);
        m_clock.SetStepPerRead(1000);
        plat::Clock::SetSource(&m_clock);
        m_base = s_work + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_base);
        fs::create_directories(m_base + "/Data");
        for (const char* ext : {".od2", ".oi2"})
            fs::copy_file(s_work + "/template/world" + ext, m_base + "/Data/TH" + ext);
        packwriter::CPackWriter pack;
        pack.Add("Ludex\\ErrorMessages.txt", "none");
        std::string error;
        ASSERT_TRUE(pack.Write(m_base + "/Data", &error)) << error;

        void* object = nullptr;
        ASSERT_EQ(plat::com::CoCreateInstance(CLSID_Aktenhof, nullptr, 7, IID_IAktenhof, &object), S_OK);
        m_files = static_cast<IAktenhof*>(object);
        const std::string data = m_base + "/Data/";
        ASSERT_EQ(m_files->Init(FMOP_NORMAL, data.c_str(), (data + "1N.df").c_str(), data.c_str()), S_OK);
        s_rts->SetFileManager(m_files);
        s_rts->SetMessageListener(&m_messages);
        ASSERT_EQ(s_rts->Init(m_base.c_str(), Env("LINSOR_TEST_PLUGINS").c_str(), nullptr, nullptr, 0), S_OK);
        Load("TH");
    }

    void TearDown() override
    {
        if (!s_rts)
            return;
        s_rts->Stop();
        s_rts->CloseDB();
        s_rts->Uninit();
        s_rts->SetMessageListener(nullptr);
        s_rts->SetFileManager(nullptr);
        if (m_files)
        {
            m_files->Uninit();
            while (m_files->Release() != 0)
            {
            }
        }
    }

    std::string Save(const char* name) { return m_base + "/Data/" + name; }

    void Load(const char* name, bool frame = true)
    {
        ASSERT_EQ(s_rts->LoadDB(nullptr, Save(name).c_str()), S_OK) << m_messages.All();
        ASSERT_TRUE(s_rts->Start());
        // The camera's first frame makes it the runtime's camera.
        if (frame)
            s_rts->Run(20);
    }

    // Stopping stores the run list, which the save then carries.
    void SaveAndClose(const char* name)
    {
        s_rts->Stop();
        ASSERT_EQ(s_rts->SaveDB(Save(name).c_str()), S_OK) << m_messages.All();
        s_rts->CloseDB();
    }

    Handle Object(const char* name)
    {
        Handle object;
        s_rts->GetObjectByName(&object, name);
        EXPECT_FALSE(object.IsNull()) << name;
        return object;
    }

    // The real device on a hidden window of its own, made the render engine's device. Window and
    // device stay open until the process ends: closing the last GL window unloads the driver,
    // whose exit-time leaks could then no longer be told apart from ours.
    void OpenDevice()
    {
        if (RE && s_window)
            return;
        s_window = plat::Window::Create("camera test", kWidth, kHeight, plat::Window::Hidden).release();
        ASSERT_TRUE(s_window) << plat::Window::LastError();
        CRenderEngine* device = RESelectDevice(REDEVICE_BLITZHAUS);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device, RE);
        std::vector<CREDisplayMode> modes(std::size_t(RE->GetDisplayModes(nullptr, 0)));
        ASSERT_FALSE(modes.empty());
        RE->GetDisplayModes(modes.data(), std::uint32_t(modes.size()));
        CRERenderQuality quality{};
        quality.uiTexDepth = 1;
        ASSERT_TRUE(RE->Open(s_window->Handle(), &modes[0], &quality));
    }

    Rgb Pixel(int x, int y)
    {
        std::int32_t pitch = 0;
        auto* p = static_cast<const std::uint8_t*>(RE->LockBackBuffer(&pitch));
        if (!p)
            return {-1, -1, -1};
        const CREPixelFormat f = RE->GetScreenFormat();
        const std::uint8_t* px = p + std::ptrdiff_t(y) * pitch + std::ptrdiff_t(x) * f.bytesPerPixel;
        std::uint32_t v = 0;
        for (std::uint32_t i = 0; i < f.bytesPerPixel; ++i)
            v |= std::uint32_t(px[i]) << (8 * i);
        RE->UnlockBackBuffer();
        auto ch = [v](std::uint32_t mask, std::uint32_t shift, std::uint32_t bits)
        { return bits ? int(((v & mask) >> shift) * 255 / ((1u << bits) - 1)) : 0; };
        return {ch(f.redMask, f.redShift, f.redBits), ch(f.greenMask, f.greenShift, f.greenBits),
                ch(f.blueMask, f.blueShift, f.blueBits)};
    }

    // The triangle fills the middle of the picture and leaves the corners black.
    void ExpectTriangle(const char* when)
    {
        SCOPED_TRACE(when);
        const Rgb centre = Pixel(kWidth / 2, kHeight / 2);
        EXPECT_GT(centre.r, 200);
        EXPECT_LT(centre.g, 30);
        EXPECT_LT(centre.b, 30);
        for (const auto& [x, y] : {std::pair{2, 2}, std::pair{kWidth - 3, 2}, std::pair{2, kHeight - 3}})
        {
            const Rgb corner = Pixel(x, y);
            EXPECT_LT(corner.r, 30) << x << "," << y;
        }
    }

    void PutCameraIntoLevel()
    {
        void* part = nullptr;
        ASSERT_TRUE(Object("cam").QueryInterface(ID_ISCO_RtsObject, &part));
        auto* cam = static_cast<ISCO_RtsObject*>(part);
        cam->SetLevel(Object("lvl"));
        cam->ReleaseInterface();
    }

    // The stored records of the named objects (the 32-bit count, then the stream), read from a
    // closed save through the database server itself.
    std::vector<Bytes> Records(const char* save, const std::vector<CGUID>& objects)
    {
        std::vector<Bytes> out;
        IGnarlDatabase* database = OpenDatabase(save);
        if (!database)
            return out;
        for (const CGUID& object : objects)
        {
            const DBRecordKey key{0, object.Get()};
            DWORD size = 0;
            DBRecordPos position{};
            Bytes record;
            if (database->FindData(&key, &size, &position) == S_OK)
            {
                record.resize(size);
                EXPECT_EQ(database->GetData(&key, record.data(), size), S_OK);
            }
            out.push_back(record);
        }
        database->Close();
        database->Release();
        return out;
    }

    void Replace(const char* save, const CGUID& object, const Bytes& record)
    {
        IGnarlDatabase* database = OpenDatabase(save);
        ASSERT_NE(database, nullptr);
        const DBRecordKey key{0, object.Get()};
        EXPECT_EQ(database->SetData(&key, record.data(), static_cast<DWORD>(record.size())), S_OK);
        EXPECT_EQ(database->Close(), S_OK);
        database->Release();
    }

    IGnarlDatabase* OpenDatabase(const char* save)
    {
        void* object = nullptr;
        EXPECT_EQ(plat::com::CoCreateInstance(CLSID_GnarlDatabase, nullptr, 7, IID_IGnarlDatabase, &object), S_OK);
        auto* database = static_cast<IGnarlDatabase*>(object);
        if (database && database->Open(Save(save).c_str(), nullptr) != S_OK)
        {
            ADD_FAILURE() << "cannot open " << save;
            database->Release();
            return nullptr;
        }
        return database;
    }

    static constexpr int kWidth = 160, kHeight = 120;
    static inline std::string s_work;
    static inline HMODULE s_runtime = nullptr;
    static inline IRTS* s_rts = nullptr;
    plat::ManualClock m_clock{5000};
    IAktenhof* m_files = nullptr;
    Messages m_messages;
    std::string m_base;
    static inline plat::Window* s_window = nullptr;
};
} // namespace

TEST_F(CameraInTheRuntime, FramesShowTheLevelsTriangleBeforeAndAfterSavingAndLoading)
{
    OpenDevice();
    EXPECT_EQ(*s_rts->GetCamera(), Object("cam")) << m_messages.All();
    // Without a level the frame is only cleared.
    s_rts->Run(20);
    EXPECT_LT(Pixel(kWidth / 2, kHeight / 2).r, 30);
    PutCameraIntoLevel();
    for (int i = 0; i < 3; ++i)
        s_rts->Run(20);
    ExpectTriangle("in the built world");
    EXPECT_TRUE(m_messages.Has("0 Linsor::AfterLoad: Can't find standard GUI (gloGUI) for camera cam."))
        << m_messages.All();

    const CGUID cam = Object("cam");
    SaveAndClose("Saved");
    const std::vector<Bytes> stored = Records("Saved", {cam});
    ASSERT_EQ(stored.size(), 1u);
    const Bytes& b = stored[0];
    // After the 32-bit count: version 1, Fov, ZNear, ZFar, two null handles, ShowFPS, the last
    // eye as a coordinate system (the origin looking along +y), the empty master stack.
    ASSERT_GE(b.size(), 4u + 4 + 12 + 40 + 4 + 52 + 8);
    EXPECT_EQ(U32(b, 4), 1u);
    EXPECT_EQ(F32(b, 8), 1.0f);
    EXPECT_EQ(F32(b, 12), 4.0f);
    EXPECT_EQ(F32(b, 16), 3200.0f);
    EXPECT_EQ(U32(b, 20), 1u);
    EXPECT_EQ(Bytes(b.begin() + 24, b.begin() + 40), Bytes(16, 0));
    EXPECT_EQ(U32(b, 60), 0u);
    EXPECT_EQ(U32(b, 64), 1u);
    EXPECT_EQ(F32(b, 68 + 16), 1.0f) << "rotation row 1, column 1";
    EXPECT_EQ(U32(b, 116), 1u);
    EXPECT_EQ(U32(b, 120), 0u);

    Load("Saved");
    ExpectTriangle("after loading");
    s_rts->Run(20);
    ExpectTriangle("a frame later");
    SaveAndClose("Again");
    const std::vector<Bytes> again = Records("Again", {cam});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], b);
}

TEST_F(CameraInTheRuntime, ADamagedCameraRecordIsRefusedWithAMessage)
{
    const CGUID cam = Object("cam");
    SaveAndClose("Saved");
    Bytes record = Records("Saved", {cam})[0];
    ASSERT_GT(record.size(), 8u);
    record[4] = 2;
    Replace("Saved", cam, record);
    m_messages.list.clear();
    Load("Saved");
    EXPECT_TRUE(m_messages.Has("2 RTS: Serialize (Loading) Object 'cam' failed")) << m_messages.All();
    void* part = nullptr;
    EXPECT_FALSE(Object("cam").QueryInterface(ID_ISCO_Camera, &part));
}
