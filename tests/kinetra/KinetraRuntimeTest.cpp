// The motion object in the running runtime: "Hero" from a database that the world builder wrote,
// its animation and transition matrix read by the file manager from a compound file, walk and stop
// commands played frame by frame in the runtime's run list under a manual clock, the record saved
// and loaded back byte for byte, and a damaged record refused with the runtime's message.
#include "DBRecordKey.h"
#include "IAktenhof.h"
#include "IDatatypeCompiler.h"
#include "IGnarlDatabase.h"
#include "IMessageListener.h"
#include "IRTS.h"
#include "ISCO_ATT.h"
#include "ISCO_Motion.h"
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

// "Odd" has a matrix that names one phase fewer than its animation holds.
const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object Kinetra Hero RtsBaseObject\n"
                           "set Hero FileName anim\\Hero.anp\n"
                           "set Hero GravityMass 0\n"
                           "activate Hero\n"
                           "object Kinetra Odd RtsBaseObject\n"
                           "set Odd FileName anim\\Odd.anp\n"
                           "set Odd GravityMass 0\n"
                           "activate Odd\n";

enum Phases : DWORD
{
    Idle,
    Walk,
    Start,
    Stop,
    Turn90L,
    Turn90R,
    Turn180B,
    Idle2,
    PhaseCount
};
const char* const kNames[] = {"Idle", "Walk", "Start", "Stop", "Turn90L", "Turn90R", "_Turn180B", "Idle2"};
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
    c.textureLists = {{{1, 0, 0, "skin"}}};
    return c;
}

// Eight phases of two cells, one frame each.
Bytes HeroFile()
{
    tanmwriter::Writer w(104, 1.0f);
    w.BeginContainer('1', "hero");
    w.AddBmp("skin", 2, 2, 0x00FF00);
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

// Default has Idle and Idle2; Walk is entered through Start and left through Stop.
Bytes HeroMatrix(DWORD names = PhaseCount)
{
    std::vector<mtxwriter::Row> rows(2);
    rows[0] = {0, {Id(Idle), Id(Idle2)}, {{}, {Id(Stop)}}};
    rows[1] = {1, {Id(Walk)}, {{Id(Start)}, {}}};
    return mtxwriter::Write(6, std::vector<std::string>(kNames, kNames + names), rows);
}

class KinetraInTheRuntime : public ::testing::Test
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
                                    Env("KINETRA_TEST_PLUGINS") + " --out " + s_work + "/template/world " +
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

        // The animations and matrices lie in a compound file, as the game's data does.
        const Bytes anim = HeroFile();
        const Bytes matrix = HeroMatrix();
        const Bytes odd = HeroMatrix(PhaseCount - 1);
        packwriter::CPackWriter pack;
        pack.Add("Ludex\\ErrorMessages.txt", "none");
        pack.Add("anim\\Hero.anp", std::string(anim.begin(), anim.end()));
        pack.Add("anim\\Hero.mtx", std::string(matrix.begin(), matrix.end()));
        pack.Add("anim\\Odd.anp", std::string(anim.begin(), anim.end()));
        pack.Add("anim\\Odd.mtx", std::string(odd.begin(), odd.end()));
        std::string error;
        ASSERT_TRUE(pack.Write(m_base + "/Data", &error)) << error;

        void* object = nullptr;
        ASSERT_EQ(plat::com::CoCreateInstance(CLSID_Aktenhof, nullptr, 7, IID_IAktenhof, &object), S_OK);
        m_files = static_cast<IAktenhof*>(object);
        const std::string data = m_base + "/Data/";
        ASSERT_EQ(m_files->Init(FMOP_NORMAL, data.c_str(), (data + "1N.df").c_str(), data.c_str()), S_OK);
        s_rts->SetFileManager(m_files);
        s_rts->SetMessageListener(&m_messages);
        ASSERT_EQ(s_rts->Init(m_base.c_str(), Env("KINETRA_TEST_PLUGINS").c_str(), nullptr, nullptr, 0), S_OK);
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

    static Handle Object(const char* name = "Hero")
    {
        Handle object;
        s_rts->GetObjectByName(&object, name);
        EXPECT_FALSE(object.IsNull()) << name;
        return object;
    }
    // The object's interfaces; the references go back at once, the runtime keeps the object.
    template <class T> static T* Part(DWORD id, const char* name = "Hero")
    {
        void* part = nullptr;
        if (!Object(name).QueryInterface(id, &part) || !part)
            return nullptr;
        auto* typed = static_cast<T*>(part);
        typed->ReleaseInterface();
        return typed;
    }
    static ISCO_ATT* Att() { return Part<ISCO_ATT>(ID_ISCO_ATT); }
    static ISCO_Motion* Motion() { return Part<ISCO_Motion>(ID_ISCO_Motion); }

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

TEST_F(KinetraInTheRuntime, WalksAndStopsThroughTheMatrixFrameByFrame)
{
    EXPECT_TRUE(m_messages.Has("0 Kinetra::OnLoadedATT: Hero: Matrixfile loaded: anim\\Hero.mtx")) << m_messages.All();
    ISCO_Motion* motion = Motion();
    ASSERT_NE(motion, nullptr) << m_messages.All();
    EXPECT_TRUE(s_rts->IsInRunList(Object()));
    EXPECT_TRUE(motion->SupportState(ePT_WALK));
    EXPECT_FALSE(motion->SupportState(ePT_RUN));
    EXPECT_EQ(Frames(2), (Seq{"Idle", "Idle"}));

    // The next phase is decided as a phase's last cell starts: one frame ahead.
    ASSERT_TRUE(motion->Walk(true));
    EXPECT_EQ(Frames(8), (Seq{"Idle", "Idle", "Start", "Start", "Walk", "Walk", "Walk", "Walk"}));
    EXPECT_EQ(motion->GetCurrentState(), ePT_WALK);
    EXPECT_EQ(motion->GetCurrentPhase(), Id(Walk));
    ASSERT_TRUE(motion->Default(false));
    EXPECT_EQ(Frames(6), (Seq{"Walk", "Walk", "Stop", "Stop", "Idle", "Idle"}));
    EXPECT_EQ(motion->GetCurrentState(), ePT_DEFAULT);
    EXPECT_EQ(motion->GetCurrentPhase(), Id(Idle));
}

TEST_F(KinetraInTheRuntime, AMatrixOfAnotherPhaseCountIsReported)
{
    const std::string warning = "has not the same count of Phases as the ATT-Object! This can cause undefined "
                                "behaviour!";
    EXPECT_TRUE(m_messages.Has("2 Kinetra::OnLoadedATT: Odd: Matrixfile anim\\Odd.mtx " + warning)) << m_messages.All();
    EXPECT_FALSE(m_messages.Has("Hero: Matrixfile anim\\Hero.mtx has not")) << m_messages.All();
    // The object still loads and plays what its matrix knows.
    ISCO_Motion* odd = Part<ISCO_Motion>(ID_ISCO_Motion, "Odd");
    ASSERT_NE(odd, nullptr);
    EXPECT_TRUE(odd->SupportState(ePT_WALK));
}

TEST_F(KinetraInTheRuntime, TheRecordIsSavedAndLoadedBackByteForByte)
{
    ISCO_Motion* motion = Motion();
    ASSERT_NE(motion, nullptr) << m_messages.All();
    const CGUID hero = Object();
    ASSERT_TRUE(motion->Walk(true));
    EXPECT_EQ(Frames(5), (Seq{"Idle", "Idle", "Start", "Start", "Walk"}));
    SaveAndClose("Saved");
    const Bytes stored = Record("Saved", hero);
    ASSERT_GT(stored.size(), 12u);
    EXPECT_EQ(stored[4], 3u) << "version 3 first";

    Load("Saved");
    motion = Motion();
    ASSERT_NE(motion, nullptr) << m_messages.All();
    EXPECT_EQ(motion->GetCurrentPhase(), Id(Walk)) << "the phase comes back with the record";
    EXPECT_EQ(motion->GetCurrentState(), ePT_WALK);
    EXPECT_TRUE(s_rts->IsInRunList(Object()));
    SaveAndClose("Again");
    EXPECT_EQ(Record("Again", hero), stored);

    // Loaded back, it runs on in the run list and comes to its default phase.
    Load("Again");
    motion = Motion();
    ASSERT_NE(motion, nullptr);
    EXPECT_STREQ(Att()->GetActPhaseName(), "Walk");
    // Loading orders the default motion, as a fresh start does.
    const Seq played = Frames(8);
    EXPECT_EQ(played.back(), "Idle");
    EXPECT_NE(std::find(played.begin(), played.end(), "Stop"), played.end());
    EXPECT_EQ(motion->GetCurrentState(), ePT_DEFAULT);
    EXPECT_EQ(motion->GetCurrentPhase(), Id(Idle));
}

TEST_F(KinetraInTheRuntime, ADamagedRecordIsRefusedWithAMessage)
{
    const CGUID hero = Object();
    SaveAndClose("Saved");
    const Bytes stored = Record("Saved", hero);
    ASSERT_GT(stored.size(), 16u);
    struct Case
    {
        const char* what;
        Bytes record;
    };
    Bytes newer = stored;
    newer[4] = 4;
    Bytes stack = stored;
    stack[8] = 9; // a master stack of a form nobody wrote
    Bytes cut(stored.begin(), stored.begin() + 14);
    const DWORD count = DWORD(cut.size() - 4);
    std::memcpy(cut.data(), &count, 4);
    const Case cases[] = {{"a later version", newer}, {"an unknown master stack", stack}, {"cut short", cut}};
    for (const Case& c : cases)
    {
        Replace("Saved", hero, c.record);
        m_messages.list.clear();
        ASSERT_EQ(s_rts->LoadDB(nullptr, Save("Saved").c_str()), S_OK) << c.what << "\n" << m_messages.All();
        ASSERT_TRUE(s_rts->Start()) << c.what;
        m_clock.Advance(kFrame);
        s_rts->Run(kFrame);
        EXPECT_TRUE(m_messages.Has("2 RTS: Serialize (Loading) Object 'Hero' failed")) << c.what << "\n"
                                                                                       << m_messages.All();
        void* part = nullptr;
        EXPECT_FALSE(Object().QueryInterface(ID_ISCO_Motion, &part)) << c.what;
        // The other object of the world is not harmed.
        EXPECT_NE(Part<ISCO_Motion>(ID_ISCO_Motion, "Odd"), nullptr) << c.what;
        s_rts->Stop();
        s_rts->CloseDB();
    }
}
