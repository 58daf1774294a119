// The indoor level in the running runtime: a world from the database holds an indoor level whose
// level file the real file manager serves from the game's pack; the level loads it, builds its
// children and its collision scene, runs its frames, is saved and loaded back byte for byte, and a
// damaged level record is refused with the runtime's message while the rest of the world loads.
#include "DBRecordKey.h"
#include "IAktenhof.h"
#include "IGnarlDatabase.h"
#include "IMessageListener.h"
#include "IRTS.h"
#include "ISCO_IndoorGfx.h"
#include "ISCO_LevelGfx.h"
#include "IgpWriter.h"
#include "IndoorScene.h"
#include "PackWriter.h"
#include "RtsGlobals.h"
#include "RtsObject.h"

#include <plat/Clock.h>
#include <plat/Com.h>
#include <plat/Module.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// An unset variable gives an empty string, because a std::string must not be built from a null
// pointer.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Gathers the runtime's messages into one text, a line for each in the form "level source: text",
// so that a test can search for a part of it and a failed assertion can print it whole. A null
// source or text counts as empty.
class Messages : public IMessageListener
{
public:
    void Reserved0() override {}
    void OnMessage(HANDLE, int level, const char* source, const char* text) override
    {
        all += std::to_string(level) + " " + (source ? source : "") + ": " + (text ? text : "") + "\n";
    }
    void OnClose(HANDLE) override {}
    bool Has(const std::string& part) const { return all.find(part) != std::string::npos; }
    std::string all;
};

// The world in the world builder's text form: a root and one level object that is activated. The
// file name must match the name under which SetUp packs the level.
const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object Kamvis keller RtsBaseObject\n"
                           "set keller FileName maps\\keller.igp\n"
                           "activate keller\n";

using Bytes = std::vector<std::uint8_t>;

// The runtime module and the template world are made once for the suite, while each test gets its
// own folder, copy of the world, pack and file manager. A test then works in rounds of Load,
// checks and SaveAndClose, and opens the saved database directly between the rounds.
class IndoorLevelInTheRuntime : public ::testing::Test
{
protected:
    // The order matters: the COM servers are registered first, the template world is built next,
    // and the runtime is loaded last. If an assertion fails on the way, s_rts stays null, and
    // SetUp stops each test at its first check.
    static void SetUpTestSuite()
    {
        const std::string game = Env("LUDEX_GAME_DIR");
        s_work = Env("LUDEX_TEST_WORK");
        for (const char* server : {"/Aktenhof.dll", "/ObjectDB.dll"})
        {
            // Each server is loaded only to register itself and is then freed. The tests later
            // create its objects by class id through CoCreateInstance.
            HMODULE module = plat::Module::Load((game + server).c_str());
            ASSERT_NE(module, nullptr) << plat::Module::LastErrorText();
            const auto reg = plat::Module::Function<plat::com::DllRegisterServerFn>(module, "DllRegisterServer");
            ASSERT_TRUE(reg && reg() == S_OK) << server;
            plat::Module::Free(module);
        }
        plat::com::CoInitialize(nullptr);
        fs::create_directories(s_work + "/template");
        const std::string description = s_work + "/template/world.txt";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the builder reads the file.
        std::ofstream(description) << kWorld;
        const std::string command = Env("WORLDBUILDER") + " --game " + game + " --plugins " +
                                    Env("KAMVIS_TEST_PLUGINS") + " --out " + s_work + "/template/world " + description +
                                    " 2>" + s_work + "/template/builder.txt";
        // The builder's error output goes to builder.txt beside the world, the place to look when
        // this fails.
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
        // Time comes from this manual clock, so the frames do not depend on the speed of the
        // machine. The clock is a member of the fixture, so every test has to install its own.
        m_clock.SetStepPerRead(1000);
        plat::Clock::SetSource(&m_clock);
        // The folder is named after the running test and emptied first, so files left by an
        // earlier run cannot be taken for new ones.
        m_base = s_work + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_base);
        fs::create_directories(m_base + "/Data");
        // The database consists of two files that belong together, so both are copied. Tests save
        // into this folder and never touch the template.
        for (const char* ext : {".od2", ".oi2"})
            fs::copy_file(s_work + "/template/world" + ext, m_base + "/Data/TH" + ext);
        packwriter::CPackWriter pack;
        pack.Add("Ludex\\ErrorMessages.txt", "none");
        const Bytes level = igp::Write(igp::SampleRoom(8));
        // The level exists only inside the pack and not as a loose file, so a successful load
        // proves that it came through the file manager.
        pack.Add("maps\\keller.igp", std::string(level.begin(), level.end()));
        std::string error;
        ASSERT_TRUE(pack.Write(m_base + "/Data", &error)) << error;

        void* object = nullptr;
        ASSERT_EQ(plat::com::CoCreateInstance(CLSID_Aktenhof, nullptr, 7, IID_IAktenhof, &object), S_OK);
        m_files = static_cast<IAktenhof*>(object);
        const std::string data = m_base + "/Data/";
        ASSERT_EQ(m_files->Init(FMOP_NORMAL, data.c_str(), (data + "1N.df").c_str(), data.c_str()), S_OK);
        s_rts->SetFileManager(m_files);
        // The listener is set before Init so that messages from the start-up are gathered too. The
        // file manager likewise has to be ready and set before the runtime is initialised.
        s_rts->SetMessageListener(&m_messages);
        ASSERT_EQ(s_rts->Init(m_base.c_str(), Env("KAMVIS_TEST_PLUGINS").c_str(), nullptr, nullptr, 0), S_OK);
        // Reached only when everything above succeeded. TearDown also runs after a failed SetUp,
        // and this flag keeps it from shutting down a runtime that was never started.
        m_started = true;
    }

    void TearDown() override
    {
        if (!m_started)
            return;
        m_started = false;
        // Some tests have already stopped the runtime and closed the database themselves, so both
        // calls must bear being made a second time.
        s_rts->Stop();
        s_rts->CloseDB();
        s_rts->Uninit();
        // The listener is a member of this fixture and the file manager is released below, so the
        // runtime must let go of both first.
        s_rts->SetMessageListener(nullptr);
        s_rts->SetFileManager(nullptr);
        if (m_files)
        {
            m_files->Uninit();
            // Releases until the count is zero, so that references still held elsewhere do not
            // keep the file manager alive into the next test.
            while (m_files->Release() != 0)
            {
            }
            m_files = nullptr;
        }
    }

    std::string Save(const char* name) { return m_base + "/Data/" + name; }
    // Opens a saved world of this test and starts it. A failed assertion returns only from this
    // helper, and the calling test goes on.
    void Load(const char* name)
    {
        ASSERT_EQ(s_rts->LoadDB(nullptr, Save(name).c_str()), S_OK) << m_messages.all;
        ASSERT_TRUE(s_rts->Start());
    }
    // The world is stopped before it is saved, and closed afterwards so that Record and Replace
    // can open the same files.
    void SaveAndClose(const char* name)
    {
        s_rts->Stop();
        ASSERT_EQ(s_rts->SaveDB(Save(name).c_str()), S_OK) << m_messages.all;
        s_rts->CloseDB();
    }
    Handle Object(const char* name)
    {
        Handle object;
        s_rts->GetObjectByName(&object, name);
        return object;
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            s_rts->Run(20);
    }
    // The caller owns the result and must Close and Release it. When opening fails, the reference
    // is released here, the test is marked as failed and null is returned.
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
    // Fetches an object's stored bytes straight from the database, without the runtime. An object
    // that is not found gives an empty result and no failure, so callers check the size before
    // they read from it.
    Bytes Record(const char* save, const CGUID& object)
    {
        Bytes record;
        IGnarlDatabase* database = OpenDatabase(save);
        if (!database)
            return record;
        const DBRecordKey key{0, object.Get()};
        DWORD size = 0;
        DBRecordPos position{};
        // The size is asked for first, and the buffer is made to fit before the data is read.
        if (database->FindData(&key, &size, &position) == S_OK)
        {
            record.resize(size);
            EXPECT_EQ(database->GetData(&key, record.data(), size), S_OK);
        }
        database->Close();
        database->Release();
        return record;
    }
    // Overwrites the whole record under the key that Record reads. The runtime must have closed
    // this save beforehand.
    void Replace(const char* save, const CGUID& object, const Bytes& record)
    {
        IGnarlDatabase* database = OpenDatabase(save);
        ASSERT_NE(database, nullptr);
        const DBRecordKey key{0, object.Get()};
        EXPECT_EQ(database->SetData(&key, record.data(), static_cast<DWORD>(record.size())), S_OK);
        EXPECT_EQ(database->Close(), S_OK);
        database->Release();
    }
    // The level's answers through its interfaces.
    void ExpectLoaded()
    {
        void* part = nullptr;
        ASSERT_TRUE(Object("keller").QueryInterface(ID_ISCO_LevelGfx, &part) && part) << m_messages.all;
        auto* level = static_cast<ISCO_LevelGfx*>(part);
        EXPECT_TRUE(level->IsLevelInitialized()) << m_messages.all;
        float time = -1;
        tagSCO hit{};
        EXPECT_TRUE(level->TestEdgeCollision({1, 1, 4}, {1, 1, -1}, false, false, &time, &hit));
        // The same probe as in the level object's own tests: 4 of the 5 units from height 4 to -1
        // lie above the floor.
        EXPECT_NEAR(time, 0.8f, 1e-4f);
        level->ReleaseInterface();
        ASSERT_TRUE(Object("keller").QueryInterface(ID_ISCO_IndoorGfx, &part) && part);
        auto* indoor = static_cast<ISCO_IndoorGfx*>(part);
        EXPECT_STREQ(indoor->GetLevelPath(), "maps\\keller.igp");
        _Point3<float> lo{}, hi{};
        indoor->GetBoundingBox(&lo, &hi);
        EXPECT_EQ(hi.z, 5.0f);
        EXPECT_NE(indoor->GetIndoorScene(), nullptr);
        indoor->ReleaseInterface();
        EXPECT_FALSE(Object("kelShader_glow__t").IsNull()) << "the shader object is made by the plug-in";
    }

    static inline std::string s_work;
    static inline HMODULE s_runtime = nullptr;
    static inline IRTS* s_rts = nullptr;
    plat::ManualClock m_clock{5000};
    std::string m_base;
    IAktenhof* m_files = nullptr;
    Messages m_messages;
    bool m_started = false;
};

TEST_F(IndoorLevelInTheRuntime, LoadsItsLevelFileRunsAndIsSavedAndLoadedBack)
{
    Load("TH");
    ExpectLoaded();
    Frames(5);
    // The id is kept because the database is searched by it after the world is closed, when the
    // object can no longer be found by name.
    const CGUID level = Object("keller");
    SaveAndClose("Saved");
    const Bytes stored = Record("Saved", level);
    // The version 1 record: the file name, the use-mesh byte, then the level base's part.
    ASSERT_GE(stored.size(), 8u + 4 + 16 + 1);
    std::uint32_t length = 0;
    // The stored record has four bytes ahead of what the level itself writes. The version is
    // therefore at 4, the length at 8 and the name at 12, each four further than in the level
    // object's own test.
    std::memcpy(&length, stored.data() + 8, 4);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data()) + 12), "maps\\keller.igp");

    Load("Saved");
    ExpectLoaded();
    SaveAndClose("Again");
    // Saving the reloaded world must give the same bytes, so a value lost or changed in reading
    // shows up even if no other check looks at it.
    EXPECT_EQ(Record("Again", level), stored) << "read back byte for byte";
}

TEST_F(IndoorLevelInTheRuntime, ADamagedLevelRecordIsRefusedWithAMessage)
{
    Load("TH");
    const CGUID level = Object("keller");
    SaveAndClose("Saved");
    Bytes damaged = Record("Saved", level);
    ASSERT_GE(damaged.size(), 8u);
    // Byte 4 is the first byte of the level's version, after the four bytes ahead of its own data.
    // The rest of the record stays intact, so the version alone causes the refusal.
    damaged[4] = 7; // a version this system never wrote
    Replace("Saved", level, damaged);
    m_messages.all.clear();
    // Load itself asserts that the database opens and the world starts, so the refused object must
    // not make the whole load fail.
    Load("Saved");
    EXPECT_FALSE(Object("keller").QueryInterface(ID_ISCO_LevelGfx, nullptr));
    // The level's own line is a detail at level 0; the runtime's line is the one that reports it.
    EXPECT_TRUE(m_messages.Has("0 Kamvis::Serialize: Level 'keller': the stored record is damaged or of a newer "
                               "version."))
        << m_messages.all;
    EXPECT_TRUE(m_messages.Has("Serialize (Loading) Object 'keller' failed")) << m_messages.all;
    Frames(2);
    s_rts->Stop();
    s_rts->CloseDB();
}
// Reads or writes an attribute of a live object through its attribute table.
bool Attribute(const Handle& object, const char* name, void* value, bool set)
{
    void* part = nullptr;
    if (!object.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return false;
    // The void pointer is first cast back to the interface that was asked for and only then to the
    // object. A direct cast would skip the address adjustment between the two.
    auto* o = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    bool done = false;
    ::Attribute row{};
    // Walks the rows until the table reports its end. Rows that need the last argument to be true
    // are not found, and an unknown name leaves the result false. The value must point to the
    // attribute's own type, since it is handed on unchecked.
    for (DWORD i = 0; o->GetAttributeInfo(i, &row, nullptr, false); ++i)
        if (std::strcmp(row.name, name) == 0)
        {
            done = set ? row.set(o, value) : row.get(o, value);
            break;
        }
    o->ReleaseInterface();
    return done;
}

// Reads the first light's colour from the scene itself, not from the light object. The result 0
// also stands for a missing level, scene or light, so the tests compare with colours other than 0.
std::uint32_t SceneLightColour(const Handle& level)
{
    void* part = nullptr;
    if (!level.QueryInterface(ID_ISCO_IndoorGfx, &part) || !part)
        return 0;
    auto* indoor = static_cast<ISCO_IndoorGfx*>(part);
    const CIndoorScene* scene = indoor->GetIndoorScene();
    const std::uint32_t colour = scene && !scene->lightColors.empty() ? scene->lightColors[0] : 0;
    indoor->ReleaseInterface();
    return colour;
}

TEST_F(IndoorLevelInTheRuntime, ItsRoomsAndLightsAreMadeByThePlugInAndKeepTheirSettings)
{
    Load("TH");
    // Both names start with the level's prefix. The room adds its name from the file, and the
    // unnamed light gets a number counted from 0000.
    const Handle room = Object("kelHall"), light = Object("kelLightsource0000");
    ASSERT_FALSE(room.IsNull()) << m_messages.all;
    ASSERT_FALSE(light.IsNull()) << m_messages.all;
    EXPECT_TRUE(room.QueryInterface(ID_ISCO_LevelConnection, nullptr));
    EXPECT_TRUE(light.QueryInterface(ID_ISCO_SZDrawSelf, nullptr));
    EXPECT_EQ(SceneLightColour(Object("keller")), 0x00FFFFFFu) << "the light's colour replaces the file's";
    std::int32_t sound = 9;
    ASSERT_TRUE(Attribute(room, "eSoundEnvironment", &sound, true));
    DWORD colour = 0x00204080u;
    ASSERT_TRUE(Attribute(light, "Color", &colour, true));
    // Setting the attribute must reach the level's scene at once, without a reload.
    EXPECT_EQ(SceneLightColour(Object("keller")), 0x00204080u);
    SaveAndClose("Saved");

    Load("Saved");
    // Both variables still hold the values that were set, so they are cleared; otherwise a read
    // that wrote nothing would pass.
    sound = 0;
    colour = 0;
    ASSERT_TRUE(Attribute(Object("kelHall"), "eSoundEnvironment", &sound, false));
    ASSERT_TRUE(Attribute(Object("kelLightsource0000"), "Color", &colour, false));
    EXPECT_EQ(sound, 9);
    EXPECT_EQ(colour, 0x00204080u);
    EXPECT_EQ(SceneLightColour(Object("keller")), 0x00204080u) << "written again when the level binds it";
    Frames(2);
    s_rts->Stop();
    s_rts->CloseDB();
}
} // namespace
