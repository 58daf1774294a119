// Corvane loaded as a module, driving worlds that the world builder wrote.
#include "TestProbe.h"

#include "Attribute.h"
#include "Handle.h"
#include "IMessageListener.h"
#include "IRTS.h"
#include "ISystemValue.h"
#include "Interfaces.h"
#include "RtsObject.h"
#include "RtsObjectFactory.h"

#include <plat/Com.h>
#include <plat/Module.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Loads the runtime module for the whole suite, lets the external world builder write databases
// into a work folder for each test, and drives them through IRTS. Paths come from environment
// variables, and an unset one gives an empty string. A full run goes through Init, LoadDB, Start,
// Run, Stop, CloseDB and Uninit. The module handle and the runtime pointer are shared by the
// tests, so a test that unloads the module must load it again before it ends.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Keeps only the messages whose source is "Test", so the runtime's own messages do not disturb an
// exact comparison of texts.
class Log : public IMessageListener
{
public:
    void Reserved0() override {}
    void OnMessage(HANDLE, int, const char* source, const char* text) override
    {
        if (std::string(source) == "Test")
            texts.push_back(text);
    }
    void OnClose(HANDLE) override {}
    std::vector<std::string> texts;
};

class CorvaneModule : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The runtime finds its database server through the game folder's class table.
        plat::com::AddClassFolder(Env("LUDEX_GAME_DIR").c_str());
        s_Module = plat::Module::Load((Env("LUDEX_GAME_DIR") + "/Corvane.so").c_str());
        ASSERT_NE(s_Module, nullptr) << plat::Module::LastErrorText();
        auto getIRTS = plat::Module::Function<IRTS* (*)()>(s_Module, "GetIRTS");
        ASSERT_NE(getIRTS, nullptr);
        s_RTS = getIRTS();
    }
    static void TearDownTestSuite()
    {
        // Unloading the module uninitialises the runtime and frees its plug-ins.
        plat::Module::Free(s_Module);
    }
    void SetUp() override
    {
        // A failed assertion in SetUpTestSuite only leaves that function, so the pointer can still
        // be null here.
        ASSERT_NE(s_RTS, nullptr);
        m_Work = Env("LUDEX_TEST_WORK") + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Files left by an earlier run would falsify the Exists checks, so the folder is emptied
        // first.
        std::filesystem::remove_all(m_Work);
        std::filesystem::create_directories(m_Work);
    }

    // Runs the builder through the shell with its error output sent to errors.txt. Returns the
    // exit code, or -1 when the status is not a normal exit, which matches neither the 0 nor the 1
    // that the tests expect.
    int Build(const std::string& description, const std::string& save)
    {
        const std::string file = m_Work + "/world.txt";
        // The temporary stream closes at the end of this statement, so the text is written out
        // before the builder opens the file.
        std::ofstream(file) << description;
        const std::string command = Env("WORLDBUILDER") + " --game " + Env("LUDEX_GAME_DIR") + " --plugins " +
                                    Env("RUNTIME_TEST_PLUGINS") + " --out " + m_Work + "/" + save + " " + file + " 2>" +
                                    m_Work + "/errors.txt";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(m_Work + "/" + name); }

    static HMODULE s_Module;
    static IRTS* s_RTS;
    std::string m_Work;
};
HMODULE CorvaneModule::s_Module = nullptr;
IRTS* CorvaneModule::s_RTS = nullptr;
} // namespace

TEST_F(CorvaneModule, ExportsTheRuntimeItsClassesAndItsId)
{
    auto getGUID = plat::Module::Function<const GUID* (*)()>(s_Module, "GetGUID");
    ASSERT_NE(getGUID, nullptr);
    EXPECT_EQ(CGUID(*getGUID()).ToString(), "c5675909-180a-4ca1-9c-65-1f-8c-a7-ab-76-07");
    auto getFactories = plat::Module::Function<RtsObjectFactory** (*)()>(s_Module, "GetObjectFactories");
    ASSERT_NE(getFactories, nullptr);
    RtsObjectFactory** factories = getFactories();
    EXPECT_STREQ(factories[0]->m_pszClassName, "RtsObject");
    EXPECT_STREQ(factories[1]->m_pszClassName, "SCORoot");
    // The null entry ends the list, so this also checks that the module has exactly two classes of
    // its own.
    EXPECT_EQ(factories[2], nullptr);
    EXPECT_NE(s_RTS->GetFeedback(), nullptr);
}

TEST_F(CorvaneModule, LoadsAndRunsAWorldTheBuilderMade)
{
    ASSERT_EQ(Build("object SCORoot RtsBaseObject\n"
                    "object TestObject Lamp RtsBaseObject\n"
                    "set Lamp ObjectPos 1 2 3  1 0 0  0 1 0  0 0 1   # translation, then rotation\n"
                    "object TestPauser Camera RtsBaseObject\n"
                    "activate Camera\n",
                    "built"),
              0);
    ASSERT_TRUE(Exists("built.oi2"));
    ASSERT_TRUE(Exists("built.od2"));
    // The runtime keeps a work.od2 while a database is open, as the last test asserts, so none may
    // remain once the builder has finished.
    EXPECT_FALSE(Exists("work.od2"));
    EXPECT_FALSE(Exists("built.od2.spare"));

    Log log;
    s_RTS->SetMessageListener(&log);
    ASSERT_EQ(s_RTS->Init(m_Work.c_str(), Env("RUNTIME_TEST_PLUGINS").c_str(), nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(s_RTS->LoadDB(nullptr, "built"), S_OK);
    EXPECT_TRUE(s_RTS->Start());
    Handle lamp;
    Handle camera;
    s_RTS->GetObjectByName(&lamp, "Lamp");
    s_RTS->GetObjectByName(&camera, "Camera");
    ASSERT_FALSE(lamp.IsNull());
    EXPECT_STREQ(s_RTS->GetClassName(camera), "TestPauser");
    EXPECT_TRUE(s_RTS->IsInRunList(camera));
    EXPECT_FALSE(s_RTS->IsInRunList(lamp));
    Handle parent;
    EXPECT_STREQ(s_RTS->GetName(*s_RTS->GetParent(&parent, lamp)), "RtsBaseObject");

    void* part = nullptr;
    ASSERT_TRUE(s_RTS->QueryInterface(lamp, ID_ISCO_RtsObject, &part));
    // The void pointer holds the address of the ISCO_RtsObject part. It must be cast back to that
    // type first, so that the second cast can adjust it to the whole object.
    auto* object = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    float pos[12] = {};
    ASSERT_TRUE(object->GetObjectPos(pos));
    // Translation first, then the nine rotation values, in the order of the description. These
    // small whole numbers are exact as floats, so the bytes can be compared.
    const float expected[12] = {1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(pos, expected, sizeof(pos)), 0);
    s_RTS->ReleaseInterface(object);

    s_RTS->Run(40);
    // Only Camera was activated, so one Run must give one message and nothing from Lamp.
    EXPECT_EQ(log.texts, std::vector<std::string>{"Run Camera"});
    s_RTS->Stop();
    s_RTS->CloseDB();
    s_RTS->Uninit();
    // The log is a local object, so the runtime must let go of it before the test returns. Doing
    // this last lets it hear the shutdown too.
    s_RTS->SetMessageListener(nullptr);
}

TEST_F(CorvaneModule, ABadDescriptionLeavesNoWorld)
{
    struct Case
    {
        const char* description;
        const char* error;
    };
    const Case cases[] = {
        {"object NoSuchClass A\n", "world.txt:1: no class 'NoSuchClass'"},
        {"object SCORoot R\nset R Missing 1\n", "world.txt:2: 'R' has no attribute 'Missing'"},
        {"object SCORoot R\nset R ObjectPos 1 2\n", "world.txt:2: 'ObjectPos' takes 12 values"},
        {"frobnicate\n", "world.txt:1: expected"},
        {"object SCORoot R\nobject SCORoot R\n", "world.txt:2: the name 'R' is taken"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Build(c.description, "bad"), 1) << c.description;
        EXPECT_FALSE(Exists("bad.oi2")) << c.description;
        EXPECT_FALSE(Exists("bad.od2.spare")) << c.description;
        // The shell's redirection empties errors.txt at each Build, so this text belongs to the
        // current case alone.
        std::ifstream in(m_Work + "/errors.txt");
        const std::string errors((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
    }
}

TEST_F(CorvaneModule, UnloadingTheModuleClosesTheWorldAndKeepsTheSystemValues)
{
    ASSERT_EQ(Build("object SCORoot RtsBaseObject\n", "kept"), 0);
    const GUID valueId = {0x5EED0001, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
    ASSERT_EQ(s_RTS->Init(m_Work.c_str(), Env("RUNTIME_TEST_PLUGINS").c_str(), nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(s_RTS->LoadDB(nullptr, "kept"), S_OK);
    ISystemValue* value = s_RTS->CreateSystemValue(valueId, 1, 4);
    ASSERT_NE(value, nullptr);
    *static_cast<DWORD*>(value->GetDataPtr()) = 0xC0FFEE;
    // Without this check, the file's absence after the unload would prove nothing.
    ASSERT_TRUE(Exists("work.od2"));

    // No Uninit: the module's own unloading does it.
    plat::Module::Free(s_Module);
    EXPECT_FALSE(Exists("work.od2"));
    EXPECT_FALSE(Exists("work.oi2"));
    // The old runtime pointer died with the module. This sets both shared statics anew, for the
    // rest of this test and for TearDownTestSuite.
    SetUpTestSuite();
    ASSERT_EQ(s_RTS->Init(m_Work.c_str(), Env("RUNTIME_TEST_PLUGINS").c_str(), nullptr, nullptr, 0), S_OK);
    // No database has been loaded since the module came back, so the value does not come from
    // LoadDB. It is looked up again because the earlier pointer belongs to the unloaded module.
    ISystemValue* back = s_RTS->FindSystemValue(valueId);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*static_cast<DWORD*>(back->GetDataPtr()), 0xC0FFEEu);
    // The value outlives the module, so it would otherwise remain for the tests that follow.
    s_RTS->RemoveSystemValue(valueId);
    s_RTS->Uninit();
}
