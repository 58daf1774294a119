// The server as the host meets it: registered in the registry, created by class id, unloaded
// when nothing of it is left.
#include "IAktenhof.h"
#include "IMCompoundFile.h"
#include "IMLocalFile.h"
#include "PackWriter.h"
#include "SharedClock.h"
#include "plat/Clock.h"
#include "plat/Com.h"
#include "plat/Guid.h"
#include "plat/Module.h"
#include "plat/Registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
class ServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plat::Clock::SetSource(&m_clock);
        ASSERT_TRUE(SUCCEEDED(plat::com::CoInitialize(nullptr)));
        const char* game = std::getenv("LUDEX_GAME_DIR");
        ASSERT_NE(nullptr, game);
        m_modulePath = std::string(game) + "/Aktenhof.so";
        m_module = plat::Module::Load(m_modulePath.c_str());
        ASSERT_NE(nullptr, m_module) << plat::Module::LastErrorText();
    }
    void TearDown() override
    {
        plat::Module::Free(m_module);
        plat::com::CoUninitialize();
        plat::Clock::SetSource(nullptr);
    }
    HRESULT Call(const char* entry)
    {
        auto f = plat::Module::Function<plat::com::DllRegisterServerFn>(m_module, entry);
        return f ? f() : E_FAIL;
    }

    aktenhof::test::SharedClock m_clock;
    std::string m_modulePath;
    HMODULE m_module = nullptr;
};
} // namespace

TEST_F(ServerTest, RegisteredServerIsCreatedByClassIdAndServesAPack)
{
    ASSERT_EQ(S_OK, Call("DllRegisterServer"));
    const std::string clsid = "CLSID\\" + plat::GuidToRegistryString(CLSID_Aktenhof);
    std::string value;
    EXPECT_EQ(ERROR_SUCCESS, plat::Registry::GetString(plat::Hive::ClassesRoot, clsid.c_str(), "", &value));
    EXPECT_EQ("Aktenhof Class", value);
    EXPECT_EQ(ERROR_SUCCESS, plat::Registry::GetString(plat::Hive::ClassesRoot, (clsid + "\\InprocServer32").c_str(),
                                                       "ThreadingModel", &value));
    EXPECT_EQ("Apartment", value);
    EXPECT_EQ(ERROR_SUCCESS,
              plat::Registry::GetString(plat::Hive::ClassesRoot, "Aktenhof.Aktenhof\\CurVer", "", &value));
    EXPECT_EQ("Aktenhof.Aktenhof.1", value);
    CLSID fromProgId = {};
    EXPECT_EQ(S_OK, plat::com::CLSIDFromProgID("Aktenhof.MLocalFile.1", &fromProgId));
    EXPECT_EQ(CLSID_MLocalFile, fromProgId);
    const std::string typeLib = "TypeLib\\" + plat::GuidToRegistryString(LIBID_AKTENHOFLib) + "\\1.0";
    EXPECT_EQ(ERROR_SUCCESS, plat::Registry::GetString(plat::Hive::ClassesRoot, typeLib.c_str(), "", &value));
    EXPECT_EQ("Aktenhof 1.0 Type Library", value);

    const std::string data = std::string(std::getenv("LUDEX_TEST_WORK")) + "/ServerData/";
    std::filesystem::create_directories(data);
    packwriter::CPackWriter pack;
    pack.Add("Scripts\\Base.txt", "hello");
    std::string error;
    ASSERT_TRUE(pack.Write(data, &error)) << error;

    IAktenhof* fm = nullptr;
    ASSERT_EQ(S_OK,
              plat::com::CoCreateInstance(CLSID_Aktenhof, nullptr, 7, IID_IAktenhof, reinterpret_cast<void**>(&fm)));
    auto canUnload = plat::Module::Function<plat::com::DllCanUnloadNowFn>(m_module, "DllCanUnloadNow");
    EXPECT_EQ(S_FALSE, canUnload());
    ASSERT_EQ(S_OK, fm->Init(FMOP_NORMAL, data.c_str(), (data + "1N.df").c_str(), data.c_str()));
    IMFile* file = nullptr;
    ASSERT_EQ(S_OK, fm->Open("SCRIPTS\\base.TXT", 0, 0, &file));
    char text[8] = {};
    DWORD got = 0;
    EXPECT_EQ(S_OK, file->Read(text, sizeof(text), &got));
    EXPECT_EQ("hello", std::string(text, got));
    EXPECT_EQ(S_OK, fm->Close(&file));
    EXPECT_EQ(S_OK, fm->Uninit());
    EXPECT_EQ(0u, fm->Release());
    EXPECT_EQ(S_OK, canUnload());

    // The other coclasses are served too.
    IMLocalFile* local = nullptr;
    ASSERT_EQ(S_OK, plat::com::CoCreateInstance(CLSID_MLocalFile, nullptr, 0x17, IID_IMLocalFile,
                                                reinterpret_cast<void**>(&local)));
    EXPECT_EQ(S_OK, local->OpenLocalFile((data + "1N.df").c_str()));
    local->Release();

    // A compound file that was never loaded has no id; one with no time estimate says so.
    IMCompoundFile* compound = nullptr;
    ASSERT_EQ(S_OK, plat::com::CoCreateInstance(CLSID_MCompoundFile, nullptr, 0x17, IID_IMCompoundFile,
                                                reinterpret_cast<void**>(&compound)));
    DWORD id = 0;
    EXPECT_EQ(S_FALSE, compound->GetCompoundFileID(&id));
    EXPECT_EQ(0xFFFFFFFFu, id);
    DWORD time = 7;
    EXPECT_EQ(E_NOTIMPL, compound->GetTimeToLoad(&time));
    EXPECT_EQ(7u, time);
    EXPECT_EQ(S_FALSE, compound->LoadCompoundFile(nullptr, 1, 1, 0, 0)) << "no manager to ask for folders";
    compound->Release();
    IMFile* lone = nullptr;
    ASSERT_EQ(S_OK,
              plat::com::CoCreateInstance(CLSID_MFile, nullptr, 0x17, IID_IMFile, reinterpret_cast<void**>(&lone)));
    EXPECT_EQ(S_FALSE, lone->GetFileState(nullptr, nullptr, nullptr));
    EXPECT_EQ(S_FALSE, lone->Close());
    lone->Release();

    ASSERT_EQ(S_OK, Call("DllUnregisterServer"));
    EXPECT_FALSE(plat::Registry::KeyExists(plat::Hive::ClassesRoot, clsid.c_str()));
    EXPECT_FALSE(plat::Registry::KeyExists(plat::Hive::ClassesRoot, typeLib.c_str()));
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              plat::com::CoCreateInstance(CLSID_Aktenhof, nullptr, 7, IID_IAktenhof, reinterpret_cast<void**>(&fm)));
}
