// The usable object in the running runtime: "Crate" from a database that the world builder wrote,
// with its key name, item script and click target, its animation and transition matrix read by the
// file manager from a compound file, played frame by frame in the runtime's run list under a manual
// clock, the record saved and loaded back byte for byte, and a damaged record refused with the
// runtime's message.
#include "DBRecordKey.h"
#include "IAktenhof.h"
#include "IDatatypeCompiler.h"
#include "IGnarlDatabase.h"
#include "IMessageListener.h"
#include "IRTS.h"
#include "ISCO_3DObject.h"
#include "ISCO_ATT.h"
#include "ISCO_RollOver.h"
#include "MtxWriter.h"
#include "PackWriter.h"
#include "RtsGlobals.h"
#include "RtsObject.h"
#include "TanmWriter.h"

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
using Bytes = std::vector<std::uint8_t>;
using Seq = std::vector<std::string>;

constexpr DWORD kFrame = 50;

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

const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object ItemScriptProbe UseCode RtsBaseObject\n"
                           "object RtsObject Door RtsBaseObject\n"
                           "object Raumding Crate RtsBaseObject\n"
                           "set Crate FileName anim\\Crate.anp\n"
                           "set Crate GravityMass 0\n"
                           "set Crate ItemScript UseCode\n"
                           "set Crate OnClickObject Door\n"
                           "set Crate UseCount 3\n"
                           "set Crate UseFaktor -2\n"
                           "set Crate ReactOnRollOver true\n"
                           "set Crate KeyName KISTE_ALT\n"
                           "activate Crate\n";
const char kKeyName[] = "KISTE_ALT";

// Where the usable object's own fields lie in its record: the 32-bit count, the version, the item
// script and click target (each its own version, then the GUID), the three counters, the roll-over
// flag, then the key name's length.
constexpr size_t kVersionAt = 4;
constexpr size_t kItemScriptVersionAt = 8;
constexpr size_t kItemScriptAt = 12;
constexpr size_t kOnClickAt = 32;
constexpr size_t kUseCountAt = 48;
constexpr size_t kKeyLengthAt = 61;

enum Phases : DWORD
{
    Idle,
    Use,
    PhaseCount
};
const char* const kNames[] = {"Idle", "Use"};
constexpr std::uint32_t Id(DWORD phase)
{
    return phase << 16;
}

tanmwriter::Cell Quad(std::uint32_t endTime)
{
    tanmwriter::Cell c;
    c.endTime = endTime;
    c.positions = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0};
    c.min[0] = c.min[1] = c.min[2] = -1;
    c.step[0] = c.step[1] = c.step[2] = 4.0f / 1023.0f;
    c.normals = {37, 37, 37, 37};
    c.topology.corners = {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {0, 0, 0}, {2, 1, 1}, {3, 0, 1}};
    c.topology.entries = {3, 6};
    c.topology.surfaceStarts = {0};
    c.textureLists = {{{1, 0, 0, "wood"}}};
    return c;
}

// Two phases of two cells, one frame each.
Bytes CrateFile()
{
    tanmwriter::Writer w(104, 1.0f);
    w.BeginContainer('1', "crate");
    w.AddBmp("wood", 2, 2, 0x806020);
    w.BeginContainer('1', "Normal");
    w.AddCell(Quad(1));
    for (DWORD p = 0; p < PhaseCount; ++p)
    {
        w.BeginPhase(kNames[p], 0, 0);
        auto second = Quad(2 * kFrame);
        second.hasTopology = false;
        w.AddCell(Quad(kFrame));
        w.AddCell(second);
        w.End();
    }
    w.End();
    w.End();
    return w.Finish();
}

// The default state plays Idle.
Bytes CrateMatrix()
{
    std::vector<mtxwriter::Row> rows(1);
    rows[0] = {0, {Id(Idle)}, {{}}};
    return mtxwriter::Write(6, std::vector<std::string>(kNames, kNames + PhaseCount), rows);
}

class RaumdingInTheRuntime : public ::testing::Test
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
                                    Env("RAUMDING_TEST_PLUGINS") + " --out " + s_work + "/template/world " +
                                    description + " 2>" + s_work + "/template/builder.txt";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        s_runtime = plat::Module::Load((game + "/Corvane.so").c_str());
        ASSERT_NE(s_runtime, nullptr) << plat::Module::LastErrorText();
        s_rts = plat::Module::Function<IRTS* (*)()>(s_runtime, "GetIRTS")();
        g_pRTS = s_rts;
        s_types = plat::Module::Load((game + "/Typhaus.so").c_str());
        ASSERT_NE(s_types, nullptr) << plat::Module::LastErrorText();
        s_rts->SetDatatypeManager(plat::Module::Function<GetIDatatypeManagerFn>(s_types, "GetIDatatypeManager")());
    }

    static void TearDownTestSuite()
    {
        if (s_rts)
            s_rts->SetDatatypeManager(nullptr);
        plat::Module::Free(s_runtime);
        plat::Module::Free(s_types);
        g_pRTS = nullptr;
        plat::Clock::SetSource(nullptr);
        plat::com::CoUninitialize();
    }

    void SetUp() override
    {
        ASSERT_NE(s_rts, nullptr);
        // The clock moves only as the test moves it; the file manager's start-up wait passes at once.
        plat::Clock::SetSource(&m_clock);
        m_base = s_work + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_base);
        fs::create_directories(m_base + "/Data");
        for (const char* ext : {".od2", ".oi2"})
            fs::copy_file(s_work + "/template/world" + ext, m_base + "/Data/TH" + ext);

        // The animation and matrix lie in a compound file, as the game's data does.
        const Bytes anim = CrateFile();
        const Bytes matrix = CrateMatrix();
        packwriter::CPackWriter pack;
        pack.Add("Ludex\\ErrorMessages.txt", "none");
        pack.Add("anim\\Crate.anp", std::string(anim.begin(), anim.end()));
        pack.Add("anim\\Crate.mtx", std::string(matrix.begin(), matrix.end()));
        std::string error;
        ASSERT_TRUE(pack.Write(m_base + "/Data", &error)) << error;

        void* object = nullptr;
        ASSERT_EQ(plat::com::CoCreateInstance(CLSID_Aktenhof, nullptr, 7, IID_IAktenhof, &object), S_OK);
        m_files = static_cast<IAktenhof*>(object);
        const std::string data = m_base + "/Data/";
        ASSERT_EQ(m_files->Init(FMOP_NORMAL, data.c_str(), (data + "1N.df").c_str(), data.c_str()), S_OK);
        s_rts->SetFileManager(m_files);
        s_rts->SetMessageListener(&m_messages);
        ASSERT_EQ(s_rts->Init(m_base.c_str(), Env("RAUMDING_TEST_PLUGINS").c_str(), nullptr, nullptr, 0), S_OK);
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
    void Load(const char* name)
    {
        ASSERT_EQ(s_rts->LoadDB(nullptr, Save(name).c_str()), S_OK) << m_messages.All();
        ASSERT_TRUE(s_rts->Start());
    }
    void SaveAndClose(const char* name)
    {
        s_rts->Stop();
        ASSERT_EQ(s_rts->SaveDB(Save(name).c_str()), S_OK) << m_messages.All();
        s_rts->CloseDB();
    }

    static Handle Object(const char* name = "Crate")
    {
        Handle object;
        s_rts->GetObjectByName(&object, name);
        EXPECT_FALSE(object.IsNull()) << name;
        return object;
    }
    // The object's interfaces; the references go back at once, the runtime keeps the object.
    template <class T> static T* Part(DWORD id, const char* name = "Crate")
    {
        void* part = nullptr;
        if (!Object(name).QueryInterface(id, &part) || !part)
            return nullptr;
        auto* typed = static_cast<T*>(part);
        typed->ReleaseInterface();
        return typed;
    }
    static ISCO_ATT* Att() { return Part<ISCO_ATT>(ID_ISCO_ATT); }
    static ISCO_RollOver* RollOver() { return Part<ISCO_RollOver>(ID_ISCO_RollOver); }

    // An attribute's value read through the object's own table, as the editor and scripts read it.
    static Bytes AttributeValue(const char* attribute, DWORD size)
    {
        Bytes value;
        void* part = nullptr;
        if (!Object().QueryInterface(ID_ISCO_RtsObject, &part) || !part)
            return value;
        auto* object = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
        Attribute row{};
        char owner[64] = {};
        for (DWORD i = 0; object->GetAttributeInfo(i, &row, owner, true); ++i)
        {
            if (std::strcmp(row.name, attribute) == 0 && row.get)
            {
                value.assign(size, 0);
                if (!row.get(object, value.data()))
                    value.clear();
                break;
            }
        }
        object->ReleaseInterface();
        return value;
    }
    static bool HoldsGuid(const Bytes& bytes, size_t at, const CGUID& guid)
    {
        return bytes.size() >= at + 16 && std::memcmp(bytes.data() + at, &guid.Get(), 16) == 0;
    }

    // One frame as a level makes it: the object is kept awake past its fall-asleep checks, the
    // clock moves by the frame, and the run list runs; the phase that plays after it.
    std::string Frame()
    {
        s_rts->AddToRunList(Object());
        m_clock.Advance(kFrame);
        s_rts->Run(kFrame);
        ISCO_ATT* att = Att();
        const char* name = att ? att->GetActPhaseName() : nullptr;
        return name ? name : "?";
    }
    Seq Frames(int count)
    {
        Seq out;
        for (int i = 0; i < count; ++i)
            out.push_back(Frame());
        return out;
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

    static inline std::string s_work;
    static inline HMODULE s_runtime = nullptr;
    static inline HMODULE s_types = nullptr;
    static inline IRTS* s_rts = nullptr;
    plat::ManualClock m_clock{5000};
    IAktenhof* m_files = nullptr;
    Messages m_messages;
    std::string m_base;
};
} // namespace

TEST_F(RaumdingInTheRuntime, RunsWithItsStoredKeyNameItemScriptAndClickTarget)
{
    EXPECT_TRUE(m_messages.Has("Crate: Matrixfile loaded: anim\\Crate.mtx")) << m_messages.All();
    EXPECT_FALSE(m_messages.Has("Script-Interface failure")) << m_messages.All();
    EXPECT_TRUE(s_rts->IsInRunList(Object()));
    EXPECT_EQ(Frames(4), (Seq{"Idle", "Idle", "Idle", "Idle"}));
    EXPECT_TRUE(s_rts->IsInRunList(Object()));

    ISCO_RollOver* rollOver = RollOver();
    ASSERT_NE(rollOver, nullptr);
    EXPECT_STREQ(rollOver->GetKeyName(), kKeyName);
    EXPECT_TRUE(rollOver->ReactOnRollover());
    EXPECT_EQ(CGUID(rollOver->GetObjectToActivate()), CGUID(Object("Door")));
    EXPECT_TRUE(HoldsGuid(AttributeValue("ItemScript", 16), 0, Object("UseCode")));
    const Bytes useCount = AttributeValue("UseCount", 4);
    ASSERT_EQ(useCount.size(), 4u);
    EXPECT_EQ(useCount[0], 3u);

    // A plain usable object refuses every use and makes nothing.
    auto* usable = Part<ISCO_3DObject>(ID_ISCO_3DObject);
    ASSERT_NE(usable, nullptr);
    Handle made;
    EXPECT_FALSE(usable->UseWith(Object("Door"), Object(), eUM_COMBINE_OBJECT, &made));
    EXPECT_TRUE(made.IsNull());
}

TEST_F(RaumdingInTheRuntime, TheRecordIsSavedAndLoadedBackByteForByte)
{
    const CGUID crate = Object();
    const CGUID script = Object("UseCode");
    const CGUID door = Object("Door");
    ASSERT_NE(RollOver(), nullptr) << m_messages.All();
    EXPECT_EQ(Frames(3), (Seq{"Idle", "Idle", "Idle"}));
    SaveAndClose("Saved");
    const Bytes stored = Record("Saved", crate);
    ASSERT_GT(stored.size(), kKeyLengthAt + 4 + sizeof(kKeyName));
    EXPECT_EQ(stored[kVersionAt], 1u) << "version 1 first";
    EXPECT_TRUE(HoldsGuid(stored, kItemScriptAt, script));
    EXPECT_TRUE(HoldsGuid(stored, kOnClickAt, door));
    EXPECT_EQ(stored[kUseCountAt], 3u);
    DWORD keyLength = 0;
    std::memcpy(&keyLength, stored.data() + kKeyLengthAt, 4);
    ASSERT_EQ(keyLength, sizeof(kKeyName));
    EXPECT_STREQ(reinterpret_cast<const char*>(stored.data() + kKeyLengthAt + 4), kKeyName);

    Load("Saved");
    ISCO_RollOver* rollOver = RollOver();
    ASSERT_NE(rollOver, nullptr) << m_messages.All();
    EXPECT_STREQ(rollOver->GetKeyName(), kKeyName);
    EXPECT_TRUE(rollOver->ReactOnRollover());
    EXPECT_EQ(CGUID(rollOver->GetObjectToActivate()), door);
    EXPECT_TRUE(HoldsGuid(AttributeValue("ItemScript", 16), 0, script));
    EXPECT_TRUE(s_rts->IsInRunList(Object()));
    SaveAndClose("Again");
    EXPECT_EQ(Record("Again", crate), stored);

    // Loaded back, it runs on in the run list.
    Load("Again");
    EXPECT_EQ(Frames(3), (Seq{"Idle", "Idle", "Idle"}));
    EXPECT_STREQ(RollOver()->GetKeyName(), kKeyName);
}

TEST_F(RaumdingInTheRuntime, ADamagedRecordIsRefusedWithAMessage)
{
    const CGUID crate = Object();
    SaveAndClose("Saved");
    const Bytes stored = Record("Saved", crate);
    ASSERT_GT(stored.size(), kKeyLengthAt + 4 + sizeof(kKeyName));
    struct Case
    {
        const char* what;
        Bytes record;
    };
    const auto withKeyLength = [&](DWORD length)
    {
        Bytes record = stored;
        std::memcpy(record.data() + kKeyLengthAt, &length, 4);
        return record;
    };
    Bytes newer = stored;
    newer[kVersionAt] = 2;
    Bytes handle = stored;
    handle[kItemScriptVersionAt] = 7;
    Bytes cut(stored.begin(), stored.begin() + kOnClickAt + 6);
    const DWORD count = DWORD(cut.size() - 4);
    std::memcpy(cut.data(), &count, 4);
    const Case cases[] = {{"a later version", newer},
                          {"an item script of an unknown form", handle},
                          {"cut short in the click target", cut},
                          {"a key name without even its NUL", withKeyLength(0)},
                          {"a key name longer than the record", withKeyLength(DWORD(stored.size()) * 4)}};
    for (const Case& c : cases)
    {
        Replace("Saved", crate, c.record);
        m_messages.list.clear();
        ASSERT_EQ(s_rts->LoadDB(nullptr, Save("Saved").c_str()), S_OK) << c.what << "\n" << m_messages.All();
        ASSERT_TRUE(s_rts->Start()) << c.what;
        m_clock.Advance(kFrame);
        s_rts->Run(kFrame);
        EXPECT_TRUE(m_messages.Has("2 RTS: Serialize (Loading) Object 'Crate' failed")) << c.what << "\n"
                                                                                        << m_messages.All();
        void* part = nullptr;
        EXPECT_FALSE(Object().QueryInterface(ID_ISCO_RollOver, &part)) << c.what;
        // The objects it points at are not harmed.
        EXPECT_NE(Part<ISCO_Unknown>(ID_ISCO_Script, "UseCode"), nullptr) << c.what;
        s_rts->Stop();
        s_rts->CloseDB();
    }
}
