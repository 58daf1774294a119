// The free-look item handler in the running runtime: a world from the database with a GUI
// object, the handler under it, its hook script and items in the level; items taken into the
// handler's child list through the script, rotated by the item messages, and the inventory saved
// and loaded back.
#include "SackProbe.h"

#include "IMessageListener.h"
#include "IRTS.h"
#include "RtsGlobals.h"
#include "RtsObject.h"

#include <ISCO_GUIMsgCallBack.h>
#include <ISCO_ItemHandler.h>

#include <plat/Clock.h>
#include <plat/Com.h>
#include <plat/Module.h>

#include <gtest/gtest.h>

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
                           "object SackProbeGUI gui RtsBaseObject\n"
                           "object SackProbeScript script RtsBaseObject\n"
                           "object Sackblick bag gui\n"
                           "set bag Script script\n"
                           "activate bag\n"
                           "object SackProbeItem key RtsBaseObject\n"
                           "object SackProbeItem lamp RtsBaseObject\n"
                           "object SackProbeItem rope RtsBaseObject\n"
                           "object Sackwart slots gui\n"
                           "set slots Batch script\n"
                           "set slots IdentifyTime 700\n"
                           "set slots MaxThrowPower 7.5\n";

class FreeLookInventoryInTheRuntime : public ::testing::Test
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
        const std::string command = Env("WORLDBUILDER") + " --game " + game + " --plugins " + Env("SACK_TEST_PLUGINS") +
                                    " --out " + s_work + "/template/world " + description + " 2>" + s_work +
                                    "/template/builder.txt";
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
        s_rts->SetMessageListener(&m_messages);
        ASSERT_EQ(s_rts->Init(m_base.c_str(), Env("SACK_TEST_PLUGINS").c_str(), nullptr, nullptr, 0), S_OK);
        ASSERT_EQ(s_rts->LoadDB(nullptr, (m_base + "/Data/TH").c_str()), S_OK) << m_messages.All();
        ASSERT_TRUE(s_rts->Start());
    }

    void TearDown() override
    {
        if (!s_rts)
            return;
        s_rts->Stop();
        s_rts->CloseDB();
        s_rts->Uninit();
        s_rts->SetMessageListener(nullptr);
    }

    Handle Object(const char* name)
    {
        Handle object;
        s_rts->GetObjectByName(&object, name);
        EXPECT_FALSE(object.IsNull()) << name;
        return object;
    }

    template <class T, class I> T* Probe(const char* name, DWORD id)
    {
        void* part = nullptr;
        if (!Object(name).QueryInterface(id, &part) || !part)
            return nullptr;
        T* probe = static_cast<T*>(static_cast<I*>(part));
        probe->ReleaseInterface();
        return probe;
    }
    ProbeGUI* Gui() { return Probe<ProbeGUI, ISCO_GUI>("gui", ID_ISCO_GUI); }
    ProbeScript* Script() { return Probe<ProbeScript, ISCO_Script>("script", ID_ISCO_Script); }

    void Send(DWORD bits, const char* object = nullptr)
    {
        void* part = nullptr;
        ASSERT_TRUE(Object("bag").QueryInterface(ID_ISCO_GUIMsgCallBack, &part));
        auto* receiver = static_cast<ISCO_GUIMsgCallBack*>(part);
        tagGUIMsg message{};
        message.bits = bits;
        if (object)
            message.object = Object(object).ToSCO();
        receiver->OnGuiMsg(&message);
        receiver->ReleaseInterface();
    }

    // The handler's children, by name, in list order.
    std::string Children()
    {
        GUID children[8];
        const int count = s_rts->GetChildCount(Object("bag"));
        s_rts->GetChildren(Object("bag"), children, 8);
        std::string names;
        for (int i = 0; i < count && i < 8; ++i)
            names += std::string(names.empty() ? "" : " ") + ::GetObjectName(Handle(children[i]));
        return names;
    }
    std::string SelectedSlot()
    {
        return ::GetObjectName(Gui()->slots[0].script) + std::string(" ") + Gui()->slots[0].bitmap;
    }

    static inline std::string s_work;
    static inline HMODULE s_runtime = nullptr;
    static inline IRTS* s_rts = nullptr;
    plat::ManualClock m_clock{5000};
    Messages m_messages;
    std::string m_base;
};
} // namespace

TEST_F(FreeLookInventoryInTheRuntime, LoadingHooksTheHandlerToItsGUIAndScript)
{
    EXPECT_EQ(Gui()->registrations, (std::vector<std::string>{"260096/0 bag"})) << m_messages.All();
    ASSERT_FALSE(Script()->log.empty());
    EXPECT_EQ(Script()->log.front(), "OnInitialize");
    EXPECT_EQ(Children(), "");
}

TEST_F(FreeLookInventoryInTheRuntime, ItemsTakenAndRotatedAreSavedAndLoadedBackAsTheHandlersChildren)
{
    Script()->log.clear();
    Send(eGUIMSG_USE, "key");
    Send(eGUIMSG_USE, "lamp");
    Send(eGUIMSG_USE, "rope");
    for (int i = 0; i < 3; ++i)
        s_rts->Run(20);
    // Each item the script takes it also selects, which rotates it to the head.
    EXPECT_EQ(Children(), "rope lamp key") << m_messages.All();
    EXPECT_EQ(SelectedSlot(), "rope rope.bmp");
    EXPECT_EQ(Script()->log,
              (std::vector<std::string>{"TakeItem key", "ChangeSelectedItem key", "TakeItem lamp",
                                        "ChangeSelectedItem lamp", "TakeItem rope", "ChangeSelectedItem rope"}));
    Send(eGUIMSG_NEXTITEM);
    EXPECT_EQ(Children(), "lamp key rope");
    EXPECT_EQ(SelectedSlot(), "lamp lamp.bmp");
    Send(eGUIMSG_NEXTITEM);
    EXPECT_EQ(Children(), "key rope lamp");

    s_rts->Stop();
    ASSERT_EQ(s_rts->SaveDB((m_base + "/Data/Saved").c_str()), S_OK) << m_messages.All();
    s_rts->CloseDB();

    ASSERT_EQ(s_rts->LoadDB(nullptr, (m_base + "/Data/Saved").c_str()), S_OK) << m_messages.All();
    ASSERT_TRUE(s_rts->Start());
    s_rts->Run(20);
    EXPECT_EQ(Children(), "key rope lamp") << m_messages.All();
    EXPECT_EQ(SelectedSlot(), "key key.bmp");
    EXPECT_TRUE(Gui()->slots[1].script.IsNull());
    EXPECT_EQ(Script()->log.front(), "OnInitialize");
    Send(eGUIMSG_PREVITEM);
    EXPECT_EQ(Children(), "lamp key rope");
}

TEST_F(FreeLookInventoryInTheRuntime, TheSlotHandlerJoinsItsGUIRunsAndKeepsItsAttributesAcrossASave)
{
    auto attribute = [this](DWORD row)
    {
        unsigned char value[16] = {};
        void* part = nullptr;
        if (Object("slots").QueryInterface(ID_ISCO_RtsObject, &part) && part)
        {
            RtsObject* object = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
            Attribute info{};
            if (object->GetAttributeInfo(row, &info, nullptr, false) && info.get)
                info.get(object, value);
            s_rts->ReleaseInterface(object);
        }
        return std::vector<unsigned char>(value, value + 16);
    };
    auto dword = [&](DWORD row)
    {
        DWORD v;
        std::memcpy(&v, attribute(row).data(), 4);
        return v;
    };
    auto real = [&](DWORD row)
    {
        float v;
        std::memcpy(&v, attribute(row).data(), 4);
        return v;
    };
    void* part = nullptr;
    ASSERT_TRUE(Object("slots").QueryInterface(ID_ISCO_ItemHandler, &part));
    auto* handler = static_cast<ISCO_ItemHandler*>(part);
    handler->InitItemHandler(Object("gui"));
    handler->ReleaseInterface();
    EXPECT_EQ(Gui()->registrations.back(), "1/0 slots");
    EXPECT_TRUE(s_rts->IsInRunList(Object("slots")));
    for (int i = 0; i < 3; ++i)
        s_rts->Run(20);
    EXPECT_EQ(dword(3), 700u);
    EXPECT_EQ(real(11), 7.5f);

    s_rts->Stop();
    ASSERT_EQ(s_rts->SaveDB((m_base + "/Data/Saved").c_str()), S_OK) << m_messages.All();
    s_rts->CloseDB();
    ASSERT_EQ(s_rts->LoadDB(nullptr, (m_base + "/Data/Saved").c_str()), S_OK) << m_messages.All();
    ASSERT_TRUE(s_rts->Start());
    EXPECT_EQ(dword(3), 700u);
    EXPECT_EQ(real(11), 7.5f);
    EXPECT_EQ(dword(4), 1000u);
    const std::vector<unsigned char> batch = attribute(0);
    EXPECT_EQ(std::memcmp(batch.data(), &Object("script").Get(), 16), 0);
}
