// The character in the running runtime: Corvane creates it from a world that the world builder
// wrote, with its attributes as the database holds them, runs it in the run list, saves it and
// loads it back byte for byte; a damaged record is refused with the runtime's message.

#include "DBRecordKey.h"
#include "IAktenhof.h"
#include "IDatatypeCompiler.h"
#include "IGnarlDatabase.h"
#include "IMessageListener.h"
#include "IRTS.h"
#include "ISCO_Character2.h"
#include "ISCO_PassiveContact.h"
#include "PackWriter.h"
#include "RtsGlobals.h"
#include "RtsObject.h"

#include <plat/Clock.h>
#include <plat/Com.h>
#include <plat/Module.h>

#include <gtest/gtest.h>

#include <algorithm>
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

// A character with a few attributes of its own set, active from the start; the world has no
// level, so the character is on its own.
const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object Figurant bob RtsBaseObject\n"
                           "set bob ObjectPos 0 0 0  1 0 0  0 1 0  0 0 1\n"
                           "set bob ContactRange 30\n"
                           "set bob HViewAngle 90\n"
                           "set bob KeyName Door\n"
                           "set bob VelocityOfFall 800\n"
                           "activate bob\n";

using Bytes = std::vector<std::uint8_t>;

constexpr DWORD kFrame = 20;

class CharacterInTheRuntime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string game = Env("LUDEX_GAME_DIR");
        const std::string work = Env("LUDEX_TEST_WORK");
        for (const char* server : {"/Aktenhof.dll", "/ObjectDB.dll"})
        {
            HMODULE module = plat::Module::Load((game + server).c_str());
            ASSERT_NE(module, nullptr) << plat::Module::LastErrorText();
            const auto reg = plat::Module::Function<plat::com::DllRegisterServerFn>(module, "DllRegisterServer");
            ASSERT_TRUE(reg && reg() == S_OK) << server;
            plat::Module::Free(module);
        }
        plat::com::CoInitialize(nullptr);
        m_base = work + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_base);
        fs::create_directories(m_base + "/Data");
        std::ofstream(m_base + "/world.txt") << kWorld;
        const std::string command = Env("WORLDBUILDER") + " --game " + game + " --plugins " +
                                    Env("FIGURANT_TEST_PLUGINS") + " --out " + m_base + "/Data/TH " + m_base +
                                    "/world.txt 2>" + m_base + "/builder.txt";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        m_runtime = plat::Module::Load((game + "/Corvane.so").c_str());
        ASSERT_NE(m_runtime, nullptr) << plat::Module::LastErrorText();
        m_rts = plat::Module::Function<IRTS* (*)()>(m_runtime, "GetIRTS")();
        g_pRTS = m_rts;
        m_types = plat::Module::Load((game + "/Typhaus.so").c_str());
        ASSERT_NE(m_types, nullptr) << plat::Module::LastErrorText();
        m_rts->SetDatatypeManager(plat::Module::Function<GetIDatatypeManagerFn>(m_types, "GetIDatatypeManager")());

        // The clock moves only as the test moves it, and the file manager's start-up wait passes
        // at once.
        plat::Clock::SetSource(&m_clock);
        packwriter::CPackWriter pack;
        pack.Add("Ludex\\ErrorMessages.txt", "none");
        std::string error;
        ASSERT_TRUE(pack.Write(m_base + "/Data", &error)) << error;
        void* object = nullptr;
        ASSERT_EQ(plat::com::CoCreateInstance(CLSID_Aktenhof, nullptr, 7, IID_IAktenhof, &object), S_OK);
        m_files = static_cast<IAktenhof*>(object);
        const std::string data = m_base + "/Data/";
        ASSERT_EQ(m_files->Init(FMOP_USESINGLEFILES, data.c_str(), (data + "1N.df").c_str(), data.c_str()), S_OK);
        m_rts->SetFileManager(m_files);
        m_rts->SetMessageListener(&m_messages);
        ASSERT_EQ(m_rts->Init(m_base.c_str(), Env("FIGURANT_TEST_PLUGINS").c_str(), nullptr, nullptr, 0), S_OK);
        Load("TH");
    }

    void TearDown() override
    {
        if (!m_rts)
            return;
        m_rts->Stop();
        m_rts->CloseDB();
        m_rts->Uninit();
        m_rts->SetMessageListener(nullptr);
        m_rts->SetFileManager(nullptr);
        m_rts->SetDatatypeManager(nullptr);
        if (m_files)
        {
            m_files->Uninit();
            while (m_files->Release() != 0)
            {
            }
        }
        plat::Module::Free(m_runtime);
        plat::Module::Free(m_types);
        g_pRTS = nullptr;
        plat::Clock::SetSource(nullptr);
        plat::com::CoUninitialize();
    }

    std::string Save(const char* name) { return m_base + "/Data/" + name; }

    void Load(const char* name)
    {
        ASSERT_EQ(m_rts->LoadDB(nullptr, Save(name).c_str()), S_OK) << m_messages.All();
        ASSERT_TRUE(m_rts->Start());
    }

    // Stopping stores the run list, which the save then carries.
    void SaveAndClose(const char* name)
    {
        m_rts->Stop();
        ASSERT_EQ(m_rts->SaveDB(Save(name).c_str()), S_OK) << m_messages.All();
        m_rts->CloseDB();
    }

    Handle Object(const char* name)
    {
        Handle object;
        m_rts->GetObjectByName(&object, name);
        return object;
    }
    template <class T> T* Part(const char* name, DWORD id)
    {
        void* part = nullptr;
        if (!Object(name).QueryInterface(id, &part))
            return nullptr;
        return static_cast<T*>(part);
    }
    // The runtime waits out a minimum frame time on the clock before it runs a frame.
    void Tick()
    {
        m_clock.Advance(kFrame);
        m_rts->Run(kFrame);
    }
    // The stored record of an object (the 32-bit count, then the stream), read from a closed save
    // through the database server itself.
    Bytes Record(const char* save, const CGUID& object)
    {
        Bytes record;
        IGnarlDatabase* database = OpenDatabase(save);
        if (!database)
            return record;
        const DBRecordKey key{0, object.Get()};
        DWORD size = 0;
        DBRecordPos position{};
        if (database->FindData(&key, &size, &position) == S_OK)
        {
            record.resize(size);
            EXPECT_EQ(database->GetData(&key, record.data(), size), S_OK);
        }
        database->Close();
        database->Release();
        return record;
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

    plat::ManualClock m_clock{5000};
    HMODULE m_runtime = nullptr;
    HMODULE m_types = nullptr;
    IRTS* m_rts = nullptr;
    IAktenhof* m_files = nullptr;
    Messages m_messages;
    std::string m_base;
};
} // namespace

TEST_F(CharacterInTheRuntime, IsCreatedFromTheDatabaseWithItsAttributes)
{
    auto* character = Part<ISCO_Character2>("bob", ID_ISCO_Character2);
    ASSERT_NE(character, nullptr) << m_messages.All();
    character->ReleaseInterface();
    auto* contact = Part<ISCO_PassiveContact>("bob", ID_ISCO_PassiveContact);
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(contact->GetSROType(), eSR_CHARACTER);
    contact->ReleaseInterface();

    auto* object = static_cast<RtsObject*>(Part<ISCO_RtsObject>("bob", ID_ISCO_RtsObject));
    ASSERT_NE(object, nullptr);
    auto value = [&](const char* name, void* out)
    {
        Attribute row{};
        char cls[64];
        for (DWORD i = 0; object->GetAttributeInfo(i, &row, cls, true); ++i)
            if (std::strcmp(row.name, name) == 0)
                return row.get(object, out);
        return false;
    };
    float range = 0, angle = 0, fall = 0;
    char key[64] = {};
    ASSERT_TRUE(value("ContactRange", &range));
    ASSERT_TRUE(value("HViewAngle", &angle));
    ASSERT_TRUE(value("VelocityOfFall", &fall));
    ASSERT_TRUE(value("KeyName", key));
    EXPECT_EQ(range, 30.0f);
    EXPECT_EQ(angle, 90.0f);
    EXPECT_EQ(fall, 500.0f); // clamped when the world was built
    EXPECT_STREQ(key, "Door");
    object->ReleaseInterface();
}

TEST_F(CharacterInTheRuntime, RunsInTheRunListAndIsSavedAndLoadedBackByteForByte)
{
    ASSERT_TRUE(m_rts->IsActive(Object("bob")));
    // Without a model the animated object stops the character at its first run, with its message.
    for (int i = 0; i < 5; ++i)
    {
        m_rts->AddToRunList(Object("bob"));
        Tick();
    }
    EXPECT_TRUE(m_messages.Has("'bob' deactivated")) << m_messages.All();
    EXPECT_FALSE(m_rts->IsActive(Object("bob")));

    const CGUID bob = Object("bob");
    SaveAndClose("Saved");
    const Bytes saved = Record("Saved", bob);
    // The record's count, then the character's version and its two hands.
    ASSERT_GE(saved.size(), 320u);
    auto u32 = [&](std::size_t at)
    {
        DWORD v = 0;
        std::memcpy(&v, saved.data() + at, 4);
        return v;
    };
    auto f32 = [&](std::size_t at)
    {
        float v = 0;
        std::memcpy(&v, saved.data() + at, 4);
        return v;
    };
    EXPECT_EQ(u32(4), 3u);
    EXPECT_EQ(u32(8), 1u);
    EXPECT_EQ(u32(28), 1u);
    EXPECT_FLOAT_EQ(f32(4 + 48), 30.0f);
    EXPECT_FLOAT_EQ(f32(4 + 80), 90.0f);

    Load("Saved");
    SaveAndClose("Again");
    EXPECT_EQ(Record("Again", bob), saved);
}

TEST_F(CharacterInTheRuntime, ADamagedRecordIsRefusedWithAMessage)
{
    const CGUID bob = Object("bob");
    SaveAndClose("Saved");
    const Bytes saved = Record("Saved", bob);
    ASSERT_GE(saved.size(), 250u);
    struct Case
    {
        const char* what;
        Bytes record;
    };
    Bytes later = saved;
    later[4] = 4;
    Bytes longName = saved;
    longName[4 + 201] = 0x00;
    longName[4 + 202] = 0x01;
    const Bytes cut(saved.begin(), saved.begin() + 150);
    for (const Case& c : {Case{"a later version", later}, Case{"a collision sound of 256 bytes", longName},
                          Case{"a record cut short", cut}})
    {
        SCOPED_TRACE(c.what);
        Replace("Saved", bob, c.record);
        m_messages.list.clear();
        Load("Saved");
        void* part = nullptr;
        EXPECT_FALSE(Object("bob").QueryInterface(ID_ISCO_Character2, &part));
        EXPECT_TRUE(m_messages.Has("2 RTS: Serialize (Loading) Object 'bob' failed")) << m_messages.All();
        m_rts->Stop();
        m_rts->CloseDB();
    }
    Load("TH");
    Tick();
}
