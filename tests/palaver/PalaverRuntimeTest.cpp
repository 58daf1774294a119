// The dialog in the running runtime: "talk" from a database that the world builder wrote, its
// dialog and text files read by the file manager from a compound file, a conversation played
// frame by frame by the runtime's run list under a manual clock with a stand-in script object,
// the record saved and loaded back byte for byte, and a damaged record refused with a message.
#include "ISCO_DialogProbe.h"

#include "DBRecordKey.h"
#include "DgivWriter.h"
#include "IAktenhof.h"
#include "IGnarlDatabase.h"
#include "IMessageListener.h"
#include "IRTS.h"
#include "ISCO_Dialog.h"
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
using Bytes = std::vector<std::uint8_t>;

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

// The dialog names its files and script object; it is started by an activation.
const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object DialogScriptProbe talkScript RtsBaseObject\n"
                           "object Palaver talk RtsBaseObject\n"
                           "set talk DialogBatch talkScript\n"
                           "set talk DialogFile Dialog\\talk.dlg\n"
                           "set talk WavePath speech\\\n"
                           "set talk StartNode Greet\n"
                           "set talk Modal false\n";

// Greet (a line of Anna's) -> Wait (an event node the script may hold) -> Bye (another line).
Bytes DialogFile()
{
    dgivwriter::Dialog d;
    dgivwriter::Node greet;
    greet.name = "Greet";
    greet.id = 1;
    greet.type = 2;
    greet.camera = 3;
    greet.speaker = 1;
    greet.successorSlots = 1;
    greet.textSlots = 1;
    dgivwriter::Node wait;
    wait.name = "Wait";
    wait.id = 2;
    wait.type = 5;
    wait.successorSlots = 1;
    dgivwriter::Node bye = greet;
    bye.name = "Bye";
    bye.id = 3;
    bye.camera = 0;
    bye.successorSlots = 0;
    d.nodes = {greet, wait, bye};
    d.speakers = {{1, "Anna"}};
    d.links = {{1, 2}, {2, 3}};
    return dgivwriter::WriteDialog(d);
}

class PalaverInTheRuntime : public ::testing::Test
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
                                    Env("PALAVER_TEST_PLUGINS") + " --out " + s_work + "/template/world " +
                                    description + " 2>" + s_work + "/template/builder.txt";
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

        // The dialog lies in a compound file, as the game's data does; no loose copy exists.
        const Bytes dialog = DialogFile();
        const Bytes texts = dgivwriter::WriteTextFile(dgivwriter::TextLine(1, "Good day, stranger.") +
                                                      dgivwriter::TextLine(3, "Farewell."));
        packwriter::CPackWriter pack;
        pack.Add("Ludex\\ErrorMessages.txt", "none");
        pack.Add("Dialog\\talk.dlg", std::string(dialog.begin(), dialog.end()));
        pack.Add("Dialog\\talk.txt", std::string(texts.begin(), texts.end()));
        std::string error;
        ASSERT_TRUE(pack.Write(m_base + "/Data", &error)) << error;

        void* object = nullptr;
        ASSERT_EQ(plat::com::CoCreateInstance(CLSID_Aktenhof, nullptr, 7, IID_IAktenhof, &object), S_OK);
        m_files = static_cast<IAktenhof*>(object);
        const std::string data = m_base + "/Data/";
        ASSERT_EQ(m_files->Init(FMOP_NORMAL, data.c_str(), (data + "1N.df").c_str(), data.c_str()), S_OK);
        s_rts->SetFileManager(m_files);
        s_rts->SetMessageListener(&m_messages);
        ASSERT_EQ(s_rts->Init(m_base.c_str(), Env("PALAVER_TEST_PLUGINS").c_str(), nullptr, nullptr, 0), S_OK);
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

    Handle Object(const char* name)
    {
        Handle object;
        s_rts->GetObjectByName(&object, name);
        EXPECT_FALSE(object.IsNull()) << name;
        return object;
    }
    // The interfaces; the references go back at once, the runtime keeps the objects.
    template <class T> T* Part(const char* name, DWORD id)
    {
        void* part = nullptr;
        if (!Object(name).QueryInterface(id, &part) || !part)
            return nullptr;
        auto* p = static_cast<T*>(part);
        p->ReleaseInterface();
        return p;
    }
    ISCO_Dialog* Dialog() { return Part<ISCO_Dialog>("talk", ID_ISCO_Dialog); }
    ISCO_DialogProbe* Script() { return Part<ISCO_DialogProbe>("talkScript", ID_ISCO_DialogProbe); }
    std::string ActiveNode() { return Dialog()->GetActiveNodeInfo().name; }
    std::string Calls() { return Script()->GetCalls(); }

    // Frames until the dialog stands at the node or has ended; the count played.
    int RunUntil(const std::string& node, int most = 600)
    {
        int frames = 0;
        const Handle talk = Object("talk");
        while (frames < most && s_rts->IsActive(talk) && ActiveNode() != node)
        {
            s_rts->Run(20);
            ++frames;
        }
        return frames;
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
    static inline IRTS* s_rts = nullptr;
    plat::ManualClock m_clock{5000};
    IAktenhof* m_files = nullptr;
    Messages m_messages;
    std::string m_base;
};
} // namespace

TEST_F(PalaverInTheRuntime, AnActivatedDialogPlaysItsConversationFrameByFrameAndEnds)
{
    ASSERT_NE(Dialog(), nullptr) << m_messages.All();
    // The files came from the compound file when the database loaded.
    tagString64 greet{"GREET"};
    EXPECT_EQ(Dialog()->GetDialogNodeInfo(greet).type, 2u) << m_messages.All();
    EXPECT_STREQ(Dialog()->GetDialogNodeInfo(greet).name, "Greet");
    ASSERT_NE(Script(), nullptr);
    Script()->SetAnswer("Event Wait", 2, nullptr);

    const Handle talk = Object("talk");
    s_rts->Activate(talk, talk, true, true);
    EXPECT_LT(RunUntil("Wait"), 600);
    EXPECT_EQ(ActiveNode(), "Wait");
    // Anna has no object in this world, so her object name goes to "InitSpeakers" empty.
    EXPECT_EQ(Calls(), "InitDialog\nInitSpeakers \nActivateNode Greet cam 3\nDeactivateNode Greet\nEvent Wait\n");
    // The script holds the event node: it is asked again every few frames, and the node stays.
    for (int i = 0; i < 20; ++i)
        s_rts->Run(20);
    EXPECT_EQ(ActiveNode(), "Wait");
    EXPECT_TRUE(s_rts->IsActive(talk));
    const std::string asked = Calls();
    EXPECT_GE(std::count(asked.begin(), asked.end(), 'E'), 4) << asked;

    // Let go, the conversation goes on to its last line and ends; the dialog deactivates itself.
    Script()->SetAnswer("Event Wait", 0, nullptr);
    Script()->ClearCalls();
    RunUntil("-never-");
    EXPECT_FALSE(s_rts->IsActive(talk));
    const std::string rest = Calls();
    EXPECT_NE(rest.find("ActivateNode Bye cam 0\nDeactivateNode Bye\nEndDialog\n"), std::string::npos) << rest;
    EXPECT_EQ(ActiveNode(), "");
    EXPECT_FALSE(m_messages.Has("Palaver")) << m_messages.All();
}

TEST_F(PalaverInTheRuntime, AConversationInProgressIsSavedAndLoadedBackByteForByteAndGoesOn)
{
    ASSERT_NE(Script(), nullptr);
    Script()->SetAnswer("Event Wait", 2, nullptr);
    const Handle talk = Object("talk");
    const CGUID id = talk.Get();
    s_rts->Activate(talk, talk, true, true);
    RunUntil("Wait");
    ASSERT_EQ(ActiveNode(), "Wait");
    SaveAndClose("Saved");
    const Bytes stored = Record("Saved", id);
    ASSERT_GT(stored.size(), 8u);
    EXPECT_EQ(stored[4], 1u) << "version 1 first";
    const std::string asText(stored.begin(), stored.end());
    // The dialog file, the wave path, the start node and the node the conversation stood at.
    EXPECT_NE(asText.find(std::string("Dialog\\talk.dlg\0", 16)), std::string::npos);
    EXPECT_NE(asText.find(std::string("speech\\\0", 8)), std::string::npos);
    EXPECT_NE(asText.find(std::string("\x06\0\0\0Greet\0", 10)), std::string::npos);
    EXPECT_NE(asText.find(std::string("\x05\0\0\0Wait\0", 9)), std::string::npos);

    Load("Saved");
    ASSERT_NE(Dialog(), nullptr) << m_messages.All();
    SaveAndClose("Again");
    EXPECT_EQ(Record("Again", id), stored);

    // Loaded back, the next conversation begins at the node it stood at, and runs to its end.
    Load("Again");
    const Handle again = Object("talk");
    s_rts->Activate(again, again, true, true);
    RunUntil("-never-");
    EXPECT_FALSE(s_rts->IsActive(again));
    const std::string calls = Calls();
    EXPECT_EQ(calls.rfind("InitDialog\nInitSpeakers \nEvent Wait\n", 0), 0u) << calls;
    EXPECT_NE(calls.find("ActivateNode Bye"), std::string::npos) << calls;
}

TEST_F(PalaverInTheRuntime, ADamagedRecordIsRefusedWithAMessage)
{
    const CGUID id = Object("talk").Get();
    SaveAndClose("Saved");
    const Bytes stored = Record("Saved", id);
    ASSERT_GT(stored.size(), 12u);
    struct Case
    {
        const char* what;
        Bytes record;
    };
    Bytes newer = stored;
    newer[4] = 2;
    Bytes cut(stored.begin(), stored.begin() + 12);
    const DWORD count = DWORD(cut.size() - 4);
    std::memcpy(cut.data(), &count, 4);
    // A dialog file name whose stated length runs past the record.
    Bytes lying = stored;
    const DWORD huge = 0x7FFFFFF0;
    std::memcpy(lying.data() + 8, &huge, 4);
    const Case cases[] = {{"a later version", newer}, {"cut short", cut}, {"a lying name length", lying}};
    for (const Case& c : cases)
    {
        Replace("Saved", id, c.record);
        m_messages.list.clear();
        ASSERT_EQ(s_rts->LoadDB(nullptr, Save("Saved").c_str()), S_OK) << c.what << "\n" << m_messages.All();
        ASSERT_TRUE(s_rts->Start()) << c.what;
        s_rts->Run(20);
        void* part = nullptr;
        EXPECT_FALSE(Object("talk").QueryInterface(ID_ISCO_Dialog, &part)) << c.what;
        EXPECT_TRUE(m_messages.Has("2 RTS: Serialize (Loading) Object 'talk' failed")) << c.what << "\n"
                                                                                       << m_messages.All();
        s_rts->Stop();
        s_rts->CloseDB();
    }
}

TEST_F(PalaverInTheRuntime, AScriptObjectThatThrowsIsReportedAndTheDialogGoesOn)
{
    ASSERT_NE(Script(), nullptr);
    Script()->ThrowNext();
    const Handle talk = Object("talk");
    s_rts->Activate(talk, talk, true, true);
    s_rts->Run(20);
    EXPECT_TRUE(m_messages.Has("2 Palaver: Exception in Palaver::CallScriptInitEnd")) << m_messages.All();
    RunUntil("-never-");
    EXPECT_FALSE(s_rts->IsActive(talk));
    EXPECT_NE(Calls().find("ActivateNode Bye"), std::string::npos) << Calls();
}
