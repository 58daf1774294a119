// Portals in the running runtime: Corvane loads the plug-in from its folder and two portals
// from a world that the world builder wrote, runs them frame by frame in its run list, and saves
// and loads them back.
#include "IAktenhof.h"
#include "IDatatypeCompiler.h"
#include "IMessageListener.h"
#include "IRTS.h"
#include "ISCO_GfxPortal.h"
#include "PackWriter.h"
#include "RtsGlobals.h"
#include "RtsObject.h"

#include <RECamera.h>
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
        all += std::to_string(level) + " " + (source ? source : "") + ": " + (text ? text : "") + "\n";
    }
    void OnClose(HANDLE) override {}
    std::string all;
};

const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object Durchlass A RtsBaseObject\n"
                           "object Durchlass B RtsBaseObject\n"
                           "set A Destination B\n"
                           "set A Connection 1\n"
                           "set A MaxUses 3\n"
                           "set B Destination A\n"
                           "set B ObjectPos 100 50 10 0 -1 0 1 0 0 0 0 1\n"
                           "activate A\n";

class PortalsInTheRuntime : public ::testing::Test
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
        m_base = work + "/world";
        fs::remove_all(m_base);
        fs::create_directories(m_base + "/Data");
        std::ofstream(m_base + "/world.txt") << kWorld;
        const std::string command = Env("WORLDBUILDER") + " --game " + game + " --plugins " + Env("DURCHLASS_PLUGINS") +
                                    " --out " + m_base + "/Data/TH " + m_base + "/world.txt 2>" + m_base +
                                    "/builder.txt";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        m_runtime = plat::Module::Load((game + "/Corvane.so").c_str());
        ASSERT_NE(m_runtime, nullptr) << plat::Module::LastErrorText();
        m_rts = plat::Module::Function<IRTS* (*)()>(m_runtime, "GetIRTS")();
        g_pRTS = m_rts;
        m_types = plat::Module::Load((game + "/Typhaus.so").c_str());
        ASSERT_NE(m_types, nullptr) << plat::Module::LastErrorText();
        m_rts->SetDatatypeManager(plat::Module::Function<GetIDatatypeManagerFn>(m_types, "GetIDatatypeManager")());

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
        m_clock.SetStepPerRead(1000);
        plat::Clock::SetSource(&m_clock);
        ASSERT_EQ(m_rts->Init(m_base.c_str(), Env("DURCHLASS_PLUGINS").c_str(), nullptr, nullptr, 0), S_OK);
        ASSERT_EQ(m_rts->LoadDB(nullptr, (m_base + "/Data/TH").c_str()), S_OK) << m_messages.all;
        ASSERT_TRUE(m_rts->Start());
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

    template <class T> T* Part(const char* name, DWORD id)
    {
        Handle object;
        m_rts->GetObjectByName(&object, name);
        void* part = nullptr;
        EXPECT_TRUE(object.QueryInterface(id, &part)) << name;
        return static_cast<T*>(part);
    }
    Handle Named(const char* name)
    {
        Handle object;
        m_rts->GetObjectByName(&object, name);
        return object;
    }
    // The value of one row of the object's attribute table, found by name.
    template <class T> T Value(const char* object, const char* attribute)
    {
        auto* rts = Part<ISCO_RtsObject>(object, ID_ISCO_RtsObject);
        T value{};
        Attribute row;
        for (DWORD i = 0; rts && rts->GetAttributeInfo(i, &row, nullptr, true) && row.get; ++i)
            if (std::strcmp(row.name, attribute) == 0)
            {
                alignas(16) unsigned char buffer[64] = {};
                EXPECT_TRUE(row.get(static_cast<RtsObject*>(rts), buffer));
                std::memcpy(&value, buffer, sizeof(T));
                break;
            }
        if (rts)
            rts->ReleaseInterface();
        return value;
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            m_rts->Run(20);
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

TEST_F(PortalsInTheRuntime, LoadedFromTheDatabaseRunEachFrameAndAreSavedAndLoadedBack)
{
    // Created from the database with their attributes and poses.
    EXPECT_TRUE(Value<_GUID>("A", "Destination") == Named("B").Get());
    EXPECT_TRUE(Value<_GUID>("B", "Destination") == Named("A").Get());
    EXPECT_TRUE(Value<bool>("A", "Connection"));
    EXPECT_FALSE(Value<bool>("B", "Connection"));
    EXPECT_EQ(Value<int>("A", "MaxUses"), 3);
    EXPECT_EQ(Value<int>("B", "MaxUses"), 1);
    auto* portal = Part<ISCO_GfxPortal>("B", ID_ISCO_GfxPortal);
    ASSERT_NE(portal, nullptr) << m_messages.all;
    EXPECT_FLOAT_EQ(portal->GetPosition().m_Translation.x, 100);
    EXPECT_FLOAT_EQ(portal->GetPosition().m_Rotation.m[0][1], -1);
    portal->ReleaseInterface();

    // In the run list frame after frame; without a level scene and a polygon, a portal makes no
    // collision object and draws nothing, and says nothing about it.
    Frames(10);
    EXPECT_TRUE(m_rts->IsInRunList(Named("A")));
    portal = Part<ISCO_GfxPortal>("A", ID_ISCO_GfxPortal);
    ASSERT_NE(portal, nullptr);
    CRECamera camera;
    portal->RenderDestination(camera);
    portal->RenderYourself(camera);
    portal->ReleaseInterface();
    EXPECT_EQ(m_messages.all.find("Durchlass"), std::string::npos) << m_messages.all;

    // Saved and loaded back.
    m_rts->Stop();
    ASSERT_EQ(m_rts->SaveDB((m_base + "/Data/Saved").c_str()), S_OK) << m_messages.all;
    m_rts->CloseDB();
    ASSERT_EQ(m_rts->LoadDB(nullptr, (m_base + "/Data/Saved").c_str()), S_OK) << m_messages.all;
    ASSERT_TRUE(m_rts->Start());
    EXPECT_TRUE(Value<_GUID>("A", "Destination") == Named("B").Get());
    EXPECT_TRUE(Value<bool>("A", "Connection"));
    EXPECT_EQ(Value<int>("A", "MaxUses"), 3);
    EXPECT_EQ(Value<int>("B", "MaxUses"), 1);
    EXPECT_TRUE(m_rts->IsInRunList(Named("A")));
    portal = Part<ISCO_GfxPortal>("B", ID_ISCO_GfxPortal);
    ASSERT_NE(portal, nullptr);
    EXPECT_FLOAT_EQ(portal->GetPosition().m_Translation.y, 50);
    portal->ReleaseInterface();
    Frames(3);
}
