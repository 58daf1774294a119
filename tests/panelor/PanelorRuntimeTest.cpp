// The GUI object in the running runtime: "gloGUI" from the database, its description and text
// files read by the file manager from a compound file, input from a device registered with the
// runtime handled in the runtime's own frames (a check box clicked, the console opened and an
// object switched by its typed name), the record saved and loaded back byte for byte, and a
// damaged record refused with the runtime's message.
#include "GuiWriter.h"

#include "DBRecordKey.h"
#include "IAktenhof.h"
#include "IEingabor.h"
#include "IGnarlDatabase.h"
#include "IMessageListener.h"
#include "IRTS.h"
#include "ISCO_GUI.h"
#include "IGUI_CheckBox.h"
#include "PackWriter.h"
#include "RtsGlobals.h"

#include <plat/Clock.h>
#include <plat/Com.h>
#include <plat/Module.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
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

// The events queued for the next frame, handed out once.
class QueuedInput : public IEingabor
{
public:
    std::deque<std::vector<SInputEvent>> frames;
    std::vector<SInputEvent> current;
    int asked = 0;

    HRESULT Init(HWND, HINSTANCE, int) override { return S_OK; }
    void SetFocus(bool) override {}
    const SInputEvent* GetEvents(DWORD time, DWORD* count) override
    {
        ++asked;
        current.clear();
        if (!frames.empty())
        {
            current = frames.front();
            frames.pop_front();
        }
        for (SInputEvent& e : current)
            e.time = time;
        if (count)
            *count = static_cast<DWORD>(current.size());
        return current.data();
    }
    bool GetInputState() override { return true; }
};

const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object RtsObject door RtsBaseObject\n"
                           "object Panelor gloGUI RtsBaseObject\n"
                           "set gloGUI DescFile gui\\menu.ini\n"
                           "set gloGUI TextFile gui\\menu.txt\n"
                           "set gloGUI RollOverReactionTime 150\n"
                           "set gloGUI MinThrowTime 250\n"
                           "set gloGUI MaxThrowTime 900\n"
                           "set gloGUI CursorModeAvailable 1\n"
                           "activate gloGUI\n";

using Bytes = std::vector<std::uint8_t>;

class GuiInTheRuntime : public ::testing::Test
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
                                    Env("PANELOR_TEST_PLUGINS") + " --out " + s_work + "/template/world " +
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

        // The GUI's files lie in a compound file, as the game's data does.
        const std::string ini = guiwriter::Description({
            {"ObjectGroups", {{"Menu", "3"}}},
            {"Panel", {{"type", "container"}, {"rect", "0,0,1024,768"}, {"visible", "1"}}},
            {"Tick", {{"type", "checkbox"}, {"container", "Panel"}, {"rect", "200,100,20,20"}, {"visible", "1"},
                      {"ObjectGroup", "Menu"}}},
            {"Title", {{"type", "text"}, {"container", "Panel"}, {"rect", "0,0,1024,50"}, {"textkey", "TITLE"}}},
            {"Missing", {{"type", "text"}, {"container", "Panel"}, {"rect", "0,60,1024,50"}, {"textkey", "NONE"}}},
        });
        const Bytes text = guiwriter::TextFile({{"TITLE", u"Hauptmen\u00fc"}});
        packwriter::CPackWriter pack;
        pack.Add("Ludex\\ErrorMessages.txt", "none");
        pack.Add("gui\\menu.ini", ini);
        pack.Add("gui\\menu.txt", std::string(text.begin(), text.end()));
        std::string error;
        ASSERT_TRUE(pack.Write(m_base + "/Data", &error)) << error;

        void* object = nullptr;
        ASSERT_EQ(plat::com::CoCreateInstance(CLSID_Aktenhof, nullptr, 7, IID_IAktenhof, &object), S_OK);
        m_files = static_cast<IAktenhof*>(object);
        const std::string data = m_base + "/Data/";
        ASSERT_EQ(m_files->Init(FMOP_NORMAL, data.c_str(), (data + "1N.df").c_str(), data.c_str()), S_OK);
        s_rts->SetFileManager(m_files);
        s_rts->SetInputDevice(&m_input);
        s_rts->SetMessageListener(&m_messages);
        ASSERT_EQ(s_rts->Init(m_base.c_str(), Env("PANELOR_TEST_PLUGINS").c_str(), nullptr, nullptr, 0), S_OK);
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
        s_rts->SetInputDevice(nullptr);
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

    // The GUI's interface; the reference is given back at once, the runtime keeps the object.
    ISCO_GUI* Gui()
    {
        void* part = nullptr;
        if (!Object("gloGUI").QueryInterface(ID_ISCO_GUI, &part) || !part)
            return nullptr;
        auto* gui = static_cast<ISCO_GUI*>(part);
        gui->ReleaseInterface();
        return gui;
    }

    IGUI_CheckBox* Tick()
    {
        ISCO_GUI* gui = Gui();
        tagString64 name{"Tick"};
        return gui ? dynamic_cast<IGUI_CheckBox*>(gui->GetObjectA(&name)) : nullptr;
    }

    void Frame(std::vector<SInputEvent> events = {})
    {
        m_input.frames.push_back(std::move(events));
        s_rts->Run(20);
    }
    void Click(int x, int y)
    {
        ISCO_GUI* gui = Gui();
        ASSERT_NE(gui, nullptr);
        gui->GetMouseState()->guiX = x;
        gui->GetMouseState()->guiY = y;
        Frame({{INPUTKIND_MOUSE, INPUTSUB_LEFTDOWN, 0, 0, 0}});
        Frame({{INPUTKIND_MOUSE, INPUTSUB_LEFTUP, 0, 0, 0}});
    }
    void Type(std::initializer_list<DWORD> keys)
    {
        for (DWORD key : keys)
            Frame({{INPUTKIND_KEY, INPUTSUB_KEYDOWN, key, 0, 0}, {INPUTKIND_KEY, INPUTSUB_KEYUP, key, 0, 0}});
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
    QueuedInput m_input;
    Messages m_messages;
    std::string m_base;
};
} // namespace

TEST_F(GuiInTheRuntime, TheGuiBuildsFromItsFilesAndHandlesTheDevicesInputFrameByFrame)
{
    ISCO_GUI* gui = Gui();
    ASSERT_NE(gui, nullptr);
    EXPECT_TRUE(s_rts->IsInRunList(Object("gloGUI")));
    tagString64 title{"Title"}, missing{"Missing"}, panel{"panel"};
    ASSERT_NE(gui->GetText(&title), nullptr) << m_messages.All();
    EXPECT_FALSE(gui->GetText(&title)->IsEmpty()) << "the text file's line";
    ASSERT_NE(gui->GetText(&missing), nullptr);
    EXPECT_TRUE(gui->GetText(&missing)->IsEmpty()) << "a key the text file lacks";
    EXPECT_NE(gui->GetContainer(&panel), nullptr);

    // The check box toggles on the release of a click inside it, not outside.
    IGUI_CheckBox* tick = Tick();
    ASSERT_NE(tick, nullptr);
    EXPECT_FALSE(tick->IsChecked());
    const int asked = m_input.asked;
    Click(205, 105);
    EXPECT_GE(m_input.asked - asked, 2) << "the device is asked every frame";
    EXPECT_TRUE(tick->IsChecked());
    Click(500, 500);
    EXPECT_TRUE(tick->IsChecked());
    Click(210, 110);
    EXPECT_FALSE(tick->IsChecked());

    // The console opens on its key and switches an object by the name typed into it.
    EXPECT_FALSE(s_rts->IsActive(Object("door")));
    Type({41});
    Type({32, 24, 24, 19}); // d o o r
    Type({28});
    EXPECT_TRUE(s_rts->IsActive(Object("door"))) << m_messages.All();
    Type({32, 24, 24, 19, 28});
    EXPECT_FALSE(s_rts->IsActive(Object("door")));
    // While the console is open, clicks are not the widgets'.
    Click(205, 105);
    EXPECT_FALSE(tick->IsChecked());
    Type({41});
    Click(205, 105);
    EXPECT_TRUE(tick->IsChecked());
}

TEST_F(GuiInTheRuntime, TheRecordIsSavedAndLoadedBackByteForByte)
{
    const CGUID gui = Object("gloGUI");
    Frame();
    SaveAndClose("Saved");
    const Bytes stored = Record("Saved", gui);
    ASSERT_GT(stored.size(), 8u);
    EXPECT_EQ(stored[4], 6u) << "version 6 first";
    const std::string asText(stored.begin(), stored.end());
    EXPECT_NE(asText.find("gui\\menu.ini"), std::string::npos);
    EXPECT_NE(asText.find("gui\\menu.txt"), std::string::npos);

    Load("Saved");
    EXPECT_TRUE(s_rts->IsInRunList(Object("gloGUI")));
    tagString64 title{"Title"};
    ASSERT_NE(Gui(), nullptr);
    ASSERT_NE(Gui()->GetText(&title), nullptr) << "the description is read again";
    EXPECT_FALSE(Gui()->GetText(&title)->IsEmpty());
    ASSERT_NE(Tick(), nullptr);
    Click(205, 105);
    EXPECT_TRUE(Tick()->IsChecked());
    SaveAndClose("Again");
    EXPECT_EQ(Record("Again", gui), stored);
}

TEST_F(GuiInTheRuntime, ADamagedRecordIsRefusedWithAMessage)
{
    const CGUID gui = Object("gloGUI");
    SaveAndClose("Saved");
    const Bytes stored = Record("Saved", gui);
    ASSERT_GT(stored.size(), 8u);
    struct Case
    {
        const char* what;
        Bytes record;
    };
    Bytes newer = stored;
    newer[4] = 7;
    Bytes cut(stored.begin(), stored.begin() + 12);
    const DWORD count = DWORD(cut.size() - 4);
    std::memcpy(cut.data(), &count, 4);
    const Case cases[] = {{"a later version", newer}, {"cut short", cut}};
    for (const Case& c : cases)
    {
        Replace("Saved", gui, c.record);
        m_messages.list.clear();
        ASSERT_EQ(s_rts->LoadDB(nullptr, Save("Saved").c_str()), S_OK) << c.what << "\n" << m_messages.All();
        ASSERT_TRUE(s_rts->Start()) << c.what;
        Frame();
        EXPECT_TRUE(m_messages.Has("2 RTS: Serialize (Loading) Object 'gloGUI' failed")) << c.what << "\n"
                                                                                          << m_messages.All();
        void* part = nullptr;
        EXPECT_FALSE(Object("gloGUI").QueryInterface(ID_ISCO_GUI, &part)) << c.what;
        s_rts->Stop();
        s_rts->CloseDB();
    }
}
