// Script objects in the running runtime: Corvane loaded as a module with its plug-ins (the script
// plug-in and a probe plug-in with attributes and an interface), the datatype manager with its
// base script, the function library bound as the host binds it, the file manager serving the
// scripts and a world that the world builder wrote.
#include "ISCO_Counter.h"

#include "IAktenhof.h"
#include "IDatatypeCompiler.h"
#include "IMessageListener.h"
#include "IRTS.h"
#include "ISCO_AssetInfo.h"
#include "ISCO_RezitaCallback.h"
#include "ISCO_Script.h"
#include "ISCO_SzenarixFeedback.h"
#include "ISCO_Trigger.h"
#include "PackWriter.h"
#include "RezitaTable.h"
#include "RtsGlobals.h"
#include "RtsObject.h"

#include <CLocalStorage.h>
#include <plat/Clock.h>
#include <plat/Com.h>
#include <plat/Module.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Runs scripts inside a live runtime and checks what they leave behind: variables, attributes,
// messages and the trace file. The suite loads the modules, builds a template world and binds the
// type manager and the function library once. Each test then gets a folder with the scripts and a
// copy of that world, and the fixture starts the runtime before it and closes it after it. Tests
// find an object by name, take an interface from it, and release that when done. The runtime is
// shared by the tests, so what SetUp attaches to it has to be detached in TearDown.
class ISCOFeedback;

namespace
{
// A std::string cannot be built from null, so an unset variable comes back as an empty string, and
// callers cannot tell the two apart.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The script plug-in's trace file, in the folder that holds the plug-in folder.
std::string TraceText()
{
    // The file is read anew on each call; one that cannot be opened gives an empty text.
    std::ifstream in(Env("LUDEX_TEST_WORK") + "/Script.log", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Message
{
    // The tests look for compile successes at level 0 and for errors at level 2.
    int level;
    std::string source;
    std::string text;
};

class Messages : public IMessageListener
{
public:
    void Reserved0() override {}
    // Null pointers become empty strings. The entry holds copies, so it can be searched long after
    // the call has returned.
    void OnMessage(HANDLE, int level, const char* source, const char* text) override
    {
        list.push_back({level, source ? source : "", text ? text : ""});
    }
    void OnClose(HANDLE) override {}
    // The level must be equal and the part may stand anywhere in the text; the source is not
    // searched. An empty part matches any message of that level.
    bool Has(int level, const std::string& part) const
    {
        return std::any_of(list.begin(), list.end(),
                           [&](const Message& m)
                           { return m.level == level && m.text.find(part) != std::string::npos; });
    }
    // Gives the failure output of an assertion one line per message: level, source, then text.
    std::string All() const
    {
        std::string text;
        for (const Message& m : list)
            text += std::to_string(m.level) + " " + m.source + ": " + m.text + "\n";
        return text;
    }
    // Fills from the loading of the world onwards. A test clears it when only later messages
    // should count.
    std::vector<Message> list;
};

// The scripts, loose files in the data folder.
const char* const kScripts[][2] = {
    {"Scripts/Once.scr", "declare int n\n"
                         "GetVar(\"runs\",n,0)\n"
                         "n = n + 1\n"
                         "SetVar(\"runs\",n)\n"
                         "SetGlobalVar(\"shared\",n + 40)\n"},
    {"Scripts/Tick.scr", "declare int n\n"
                         "GetVar(\"runs\",n,0)\n"
                         "n = n + 1\n"
                         "SetVar(\"runs\",n)\n"},
    {"Scripts/Lib.scr", "function int twice(int a) begin\n"
                        "return a * 2\n"
                        "end\n"
                        "function int OnTrigger(int a,int b,int c) begin\n"
                        "SetVar(\"order\",a * 100 + b * 10 + c)\n"
                        "return 0\n"
                        "end\n"},
    {"Scripts/User.scr", "declare int h\n"
                         "declare int total\n"
                         "declare int doubled\n"
                         "h = {\"probe\"}.Health\n"
                         "{\"probe\"}.Health = h + 5\n"
                         "{\"probe\"}.Speed = 2.5\n"
                         "total = {\"probe\",ISCO_Counter}->Add(h)\n"
                         "doubled = twice(total)\n"
                         "SetVar(\"doubled\",doubled)\n"
                         "use {\"Lib\"} twice\n"},
    {"Scripts/Broken.scr", "declare int n\nn = = 1\n"},
    {"Scripts/Throws.scr", "declare int n\nn = {\"probe\",ISCO_Counter}->Explode()\n"},
};

// A line creates an object, giving class and name first, or sets one attribute. Pre gets no script
// file, so that a test can give it one. Broken's path differs from the file on disk in case, so
// its loading also depends on a lookup that ignores case. The probe's Health of 37 is the start of
// the sums that User.scr makes.
const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object Verbano Once RtsBaseObject\n"
                           "set Once ScriptFile Scripts\\Once.scr\n"
                           "object VerbanoIntervall Ticker RtsBaseObject\n"
                           "set Ticker ScriptFile Scripts\\Tick.scr\n"
                           "object Verbano Lib RtsBaseObject\n"
                           "set Lib ScriptFile Scripts\\Lib.scr\n"
                           "object Verbano User RtsBaseObject\n"
                           "set User ScriptFile Scripts\\User.scr\n"
                           "object Verbano Broken RtsBaseObject\n"
                           "set Broken ScriptFile scripts\\BROKEN.scr\n"
                           "object Verbano Throws RtsBaseObject\n"
                           "set Throws ScriptFile Scripts\\Throws.scr\n"
                           "object Verbano Pre RtsBaseObject\n"
                           "object Verbano gloStart RtsBaseObject\n"
                           "set gloStart ScriptFile Scripts\\gloStart.scr\n"
                           "object ScriptProbe probe RtsBaseObject\n"
                           "set probe Health 37\n";

using InitRezitaFn = void (*)(IRTS*, DWORD, ISCOFeedback*);

// The static members are shared by the suite. The others are new for each test, since the test
// framework builds a fixture object per test, so clock, messages and folder never carry over.
class ScriptObjects : public ::testing::Test
{
protected:
    // A failed ASSERT returns from here at once. If that happens before the runtime is loaded,
    // s_rts stays null, which SetUp, TearDown and TearDownTestSuite check for.
    static void SetUpTestSuite()
    {
        const std::string game = Env("LUDEX_GAME_DIR");
        s_work = Env("LUDEX_TEST_WORK");
        // Registering comes first because SetUp creates the file manager by its class id alone.
        // The module loaded here is needed just for that call and is freed again.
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
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the builder reads the file.
        std::ofstream(description) << kWorld;
        // The paths go to the shell unquoted and must be free of spaces. What the builder writes
        // to its error stream is kept in builder.txt, beside the description.
        const std::string command = Env("WORLDBUILDER") + " --game " + game + " --plugins " +
                                    Env("SCRIPT_TEST_PLUGINS") + " --out " + s_work + "/template/world " + description +
                                    " 2>" + s_work + "/template/builder.txt";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        s_runtime = plat::Module::Load((game + "/Corvane.so").c_str());
        ASSERT_NE(s_runtime, nullptr) << plat::Module::LastErrorText();
        s_rts = plat::Module::Function<IRTS* (*)()>(s_runtime, "GetIRTS")();
        g_pRTS = s_rts;

        s_types = plat::Module::Load((game + "/Typhaus.so").c_str());
        ASSERT_NE(s_types, nullptr) << plat::Module::LastErrorText();
        IDatatypeManager* types = plat::Module::Function<GetIDatatypeManagerFn>(s_types, "GetIDatatypeManager")();
        IDatatypeCompiler* compiler = plat::Module::Function<GetIDatatypeCompilerFn>(s_types, "GetIDatatypeCompiler")();
        const std::string baseScript = s_work + "/template/BaseScr.pcs";
        // Appending the counter's declaration to the library's own is what lets User.scr and
        // Throws.scr name ISCO_Counter.
        std::ofstream(baseScript) << RezitaBaseScript() << CounterDeclaration();
        CLocalStorage storage;
        ASSERT_EQ(storage.Open(baseScript.c_str(), 1), S_OK);
        // Success is nonzero here, unlike the S_OK of the calls around it.
        ASSERT_NE(compiler->CompileBaseScript(&storage), 0);
        storage.Close();
        // Set once the base script is compiled and before SetUp loads a world, because loading an
        // object already compiles its script.
        s_rts->SetDatatypeManager(types);

        // As the host binds the library.
        s_library = plat::Module::Load((game + "/Rezita.so").c_str());
        ASSERT_NE(s_library, nullptr) << plat::Module::LastErrorText();
        s_rts->SetFunctionLibrary(s_library);
        plat::Module::Function<InitRezitaFn>(s_library, "InitRezita")(s_rts, 0, s_rts->GetFeedback());
    }

    // The runtime lets go of the library and the type manager before their modules are freed, so
    // it keeps no pointers into unloaded code. s_rts is not used again once s_runtime is freed.
    static void TearDownTestSuite()
    {
        if (s_rts)
        {
            s_rts->SetFunctionLibrary(nullptr);
            s_rts->SetDatatypeManager(nullptr);
        }
        plat::Module::Free(s_library);
        plat::Module::Free(s_runtime);
        plat::Module::Free(s_types);
        g_pRTS = nullptr;
        plat::com::CoUninitialize();
    }

    void SetUp() override
    {
        // When the suite's setup got no runtime, the test ends here instead of calling through
        // null.
        ASSERT_NE(s_rts, nullptr);
        m_clock.SetStepPerRead(1000);
        // The source points into this fixture, so TearDown has to take it back before the fixture
        // is destroyed.
        plat::Clock::SetSource(&m_clock);
        // The test's name keeps its files apart from those of other tests. Leftovers of an earlier
        // run are removed, because copy_file throws when its target already exists.
        m_base = s_work + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_base);
        fs::create_directories(m_base + "/Data/Scripts");
        // Binary mode keeps the line ends as they are; later checks compare GetScriptCode with
        // these same strings.
        for (const auto& script : kScripts)
            std::ofstream(m_base + "/Data/" + script[0], std::ios::binary) << script[1];
        fs::copy_file(Env("LUDEX_SOURCE_DIR") + "/demo/data/Scripts/gloStart.scr",
                      m_base + "/Data/Scripts/gloStart.scr");
        // A world consists of two files. Copying both from the template undoes whatever an earlier
        // test changed, so Health is 37 again.
        for (const char* ext : {".od2", ".oi2"})
            fs::copy_file(s_work + "/template/world" + ext, m_base + "/Data/TH" + ext);

        // The scripts are loose files beside a directory file that holds none of them.
        packwriter::CPackWriter pack;
        pack.Add("Ludex\\ErrorMessages.txt", "none");
        std::string error;
        ASSERT_TRUE(pack.Write(m_base + "/Data", &error)) << error;

        void* object = nullptr;
        ASSERT_EQ(plat::com::CoCreateInstance(CLSID_Aktenhof, nullptr, 7, IID_IAktenhof, &object), S_OK);
        m_files = static_cast<IAktenhof*>(object);
        const std::string data = m_base + "/Data/";
        ASSERT_EQ(m_files->Init(FMOP_USESINGLEFILES, data.c_str(), (data + "1N.df").c_str(), data.c_str()), S_OK);
        // Both have to be set before LoadDB: loading reads the script files through the file
        // manager and reports the compile results to the listener, which some tests check.
        s_rts->SetFileManager(m_files);
        s_rts->SetMessageListener(&m_messages);
        ASSERT_EQ(s_rts->Init(m_base.c_str(), Env("SCRIPT_TEST_PLUGINS").c_str(), nullptr, nullptr, 0), S_OK);
        ASSERT_EQ(s_rts->LoadDB(nullptr, (m_base + "/Data/TH").c_str()), S_OK) << m_messages.All();
        ASSERT_TRUE(s_rts->Start());
    }

    // The runtime is stopped, closed and shut down first, and only then loses its listener and
    // file manager. The listener is a member of this fixture, so the runtime must not keep it any
    // longer.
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
            // Releases until the count is zero, so that the file manager is gone before the next
            // test creates its own, even if another reference was left open.
            while (m_files->Release() != 0)
            {
            }
        }
        plat::Clock::SetSource(nullptr);
    }

    // A missing name is recorded as a failure, but the test goes on and the caller gets the null
    // handle.
    Handle Object(const char* name)
    {
        Handle object;
        s_rts->GetObjectByName(&object, name);
        EXPECT_FALSE(object.IsNull()) << name;
        return object;
    }

    // The id must belong to T, as the cast from void* checks nothing. The caller has to test the
    // result for null, because EXPECT does not stop here, and has to release the interface
    // afterwards.
    template <class T> T* Part(const char* name, DWORD id)
    {
        void* part = nullptr;
        EXPECT_TRUE(Object(name).QueryInterface(id, &part)) << name;
        return static_cast<T*>(part);
    }

    // An int variable of the object, or of the global store with global set; -1 when missing.
    int IntVar(const char* object, const char* name, bool global = false) { return Var(object, name, 4, global); }

    // A variable of size bytes read as an unsigned value; -1 when missing or of another size.
    int Var(const char* object, const char* name, DWORD expected, bool global = false)
    {
        auto* store = Part<ISCO_RezitaCallback>(object, ID_ISCO_RezitaCallback);
        if (!store)
            return -1;
        void* data = nullptr;
        DWORD size = 0;
        const bool found = global ? store->GetGlobalVar(name, &data, &size) : store->GetVar(name, &data, &size);
        int value = -1;
        // The size must match exactly: a one-byte variable asked for with 4 gives -1. A stored -1
        // therefore cannot be told from a missing variable.
        if (found && size == expected && expected <= sizeof(value))
        {
            // A short value fills only the first bytes. On a little-endian machine a one-byte 1
            // then reads as 1; over the -1 it would read as 0xFFFFFF01.
            value = 0;
            std::memcpy(&value, data, size);
        }
        // Released only after the copy, since data points at memory this code does not own.
        store->ReleaseInterface();
        return value;
    }

    // The first run happens inside this call: tests read the script's variables right after it,
    // without a frame in between.
    void Activate(const char* name) { s_rts->Activate(Handle(), Object(name), true, true); }
    // The delta is the game time of one frame, so Frames(9, 10) lets 90 milliseconds pass in nine
    // steps.
    void Frames(int count, DWORD delta)
    {
        for (int i = 0; i < count; ++i)
            s_rts->Run(delta);
    }

    // The attribute row of that name, set on the object through the class's own table.
    bool SetAttribute(const char* objectName, const char* attribute, void* value)
    {
        // The attribute table is reached through RtsObject, and the downcast is unchecked, so this
        // works only for objects built on that class.
        auto* object = static_cast<RtsObject*>(Part<ISCO_RtsObject>(objectName, ID_ISCO_RtsObject));
        if (!object)
            return false;
        Attribute row{};
        bool set = false;
        // Rows are asked for by rising index until there are no more, those of base classes
        // included. The name must match in case too; if none does, the result is false.
        for (DWORD i = 0; object->GetAttributeInfo(i, &row, nullptr, true); ++i)
            if (std::strcmp(row.name, attribute) == 0)
            {
                // The value goes in untyped and must point at what the row expects: a bool for
                // DeactivateAfterRun, a character buffer for ScriptFile.
                set = row.set(object, value);
                break;
            }
        s_rts->ReleaseInterface(object);
        return set;
    }

    static inline std::string s_work;
    static inline HMODULE s_runtime = nullptr;
    static inline HMODULE s_types = nullptr;
    static inline HMODULE s_library = nullptr;
    static inline IRTS* s_rts = nullptr;
    plat::ManualClock m_clock{5000};
    IAktenhof* m_files = nullptr;
    Messages m_messages;
    std::string m_base;
};

TEST_F(ScriptObjects, AScriptFromTheDatabaseCompilesItsFileAndRunsOncePerActivation)
{
    EXPECT_STREQ(s_rts->GetClassName(Object("Once")), "Verbano");
    Activate("Once");
    EXPECT_TRUE(m_messages.Has(0, "Compiling script-file 'Scripts\\Once.scr' in 'Once' succeeded")) << m_messages.All();
    EXPECT_NE(TraceText().find("Compile-Time:"), std::string::npos);
    EXPECT_EQ(IntVar("Once", "runs"), 1);
    EXPECT_FALSE(s_rts->IsActive(Object("Once")));
    // The object is already inactive, so a hundred milliseconds of frames add no run.
    Frames(5, 20);
    EXPECT_EQ(IntVar("Once", "runs"), 1);
    Activate("Once");
    Frames(2, 20);
    EXPECT_EQ(IntVar("Once", "runs"), 2);
    // The script stores n + 40 after counting up, so the second run leaves 2 + 40 = 42.
    EXPECT_EQ(IntVar("Once", "shared", true), 42);
}

TEST_F(ScriptObjects, AnIntervalScriptRunsEvery100MillisecondsOfGameTimeUntilDeactivated)
{
    Activate("Ticker");
    EXPECT_EQ(IntVar("Ticker", "runs"), 1);
    EXPECT_TRUE(s_rts->IsActive(Object("Ticker")));
    // The run list takes it up in the next frame; from then on it waits its interval.
    Frames(1, 10);
    EXPECT_EQ(IntVar("Ticker", "runs"), 2);
    // Nine frames make 90 milliseconds since the last run, 10 short of the interval; the single
    // frame after them completes it.
    Frames(9, 10);
    EXPECT_EQ(IntVar("Ticker", "runs"), 2);
    Frames(1, 10);
    EXPECT_EQ(IntVar("Ticker", "runs"), 3);
    // 300 milliseconds hold three intervals, which takes the count from 3 to 6.
    Frames(30, 10);
    EXPECT_EQ(IntVar("Ticker", "runs"), 6);
    s_rts->Deactivate(Handle(), Object("Ticker"), true);
    Frames(30, 10);
    EXPECT_EQ(IntVar("Ticker", "runs"), 6);

    // Deactivating after each run makes it a script that runs once per activation.
    bool deactivate = true;
    // Deactivating kept the variables, so the count goes on from 6. The activation makes it 7, and
    // the 300 milliseconds after it add nothing.
    ASSERT_TRUE(SetAttribute("Ticker", "DeactivateAfterRun", &deactivate));
    Activate("Ticker");
    Frames(30, 10);
    EXPECT_EQ(IntVar("Ticker", "runs"), 7);
    EXPECT_FALSE(s_rts->IsActive(Object("Ticker")));
}

TEST_F(ScriptObjects, AnotherObjectCallsAScriptFunctionWithItsParametersAndReadsTheResult)
{
    auto* script = Part<ISCO_Script>("Lib", ID_ISCO_Script);
    ASSERT_NE(script, nullptr);
    int argument = 21;
    // The order of a call is reset, push, run, then read the result. Since a run leaves the stack
    // alone, a missing reset would hand old parameters to the next call.
    ASSERT_TRUE(script->StackReset());
    ASSERT_TRUE(script->StackPushParameter(DT_INT, 1, &argument, true));
    ASSERT_TRUE(script->RunRezitation("twice", nullptr, Object("probe")));
    DATATYPEID type = DT_UNDEFINED;
    int count = 0;
    void* data = nullptr;
    ASSERT_TRUE(script->GetReturnValue(type, count, data));
    EXPECT_EQ(type, DT_INT);
    EXPECT_EQ(count, 1);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(*static_cast<int*>(data), 42);
    script->StackReset();

    // Found first, then run by its node; a name the program lacks is refused.
    void* function = script->FindRezitation("twice");
    ASSERT_NE(function, nullptr);
    argument = 50;
    script->StackPushParameter(DT_INT, 1, &argument, false);
    ASSERT_TRUE(script->RunRezitation(nullptr, function, Object("probe")));
    script->GetReturnValue(type, count, data);
    EXPECT_EQ(*static_cast<int*>(data), 100);
    // A value pushed without copying comes back; a copied one does not.
    EXPECT_TRUE(script->StackPopParameter(type, count, data));
    // The pointer is the very one that was pushed, which also shows that the run left its
    // parameter on the stack.
    EXPECT_EQ(data, &argument);
    script->StackPushParameter(DT_INT, 1, &argument, true);
    EXPECT_FALSE(script->StackPopParameter(type, count, data));
    EXPECT_FALSE(script->StackPopParameter(type, count, data));
    EXPECT_FALSE(script->RunRezitation("nosuch", nullptr, Object("probe")));
    // With neither a name nor a node there is nothing to run.
    EXPECT_FALSE(script->RunRezitation(nullptr, nullptr, Object("probe")));
    script->ReleaseInterface();
}

TEST_F(ScriptObjects, TriggerDataArriveAsTheArgumentsInPushOrder)
{
    auto* trigger = Part<ISCO_Trigger>("Lib", ID_ISCO_Trigger);
    ASSERT_NE(trigger, nullptr);
    int values[] = {1, 2, 3};
    // Taken by reference, so the address pushed is that of an array element that still exists at
    // DoTrigger, not of a loop variable already gone.
    for (int& value : values)
        trigger->PushTriggerData(DT_INT, &value);
    trigger->DoTrigger();
    // OnTrigger stores a * 100 + b * 10 + c, so each digit shows one argument's place: reversed
    // arguments would give 321.
    EXPECT_EQ(IntVar("Lib", "order"), 123);
    // The list was emptied: the next trigger carries only what is pushed then.
    values[0] = 7;
    values[1] = 8;
    values[2] = 9;
    for (int& value : values)
        trigger->PushTriggerData(DT_INT, &value);
    trigger->DoTrigger();
    EXPECT_EQ(IntVar("Lib", "order"), 789);
    trigger->ReleaseInterface();

    // A script without "OnTrigger" is activated instead.
    auto* once = Part<ISCO_Trigger>("Once", ID_ISCO_Trigger);
    ASSERT_NE(once, nullptr);
    once->DoTrigger();
    once->ReleaseInterface();
    EXPECT_EQ(IntVar("Once", "runs"), 1);
}

// A precompiled save to a file on a full disk is a failure, with its message: the stream's end
// reaches the file only when it is flushed.
TEST_F(ScriptObjects, APrecompiledSaveOnAFullDiskFailsWithItsMessage)
{
    std::string file = m_base + "/Data/Scripts/Full.pcs";
    std::error_code error;
    // Writes to /dev/full fail with a "no space" error, so through this link an ordinary file name
    // behaves like one on a full disk.
    std::filesystem::create_symlink("/dev/full", file, error);
    if (error)
        GTEST_SKIP() << "no /dev/full to write to: " << error.message();
    auto* lib = Part<ISCO_Script>("Lib", ID_ISCO_Script);
    ASSERT_NE(lib, nullptr);
    // Drops what loading reported, so that an error found below comes from this save.
    m_messages.list.clear();
    EXPECT_FALSE(lib->SaveScript(false, file.data()));
    EXPECT_TRUE(m_messages.Has(2, "Can not write precompiled script")) << m_messages.All();
    lib->ReleaseInterface();
}

TEST_F(ScriptObjects, APrecompiledFileLoadsWithoutCompiling)
{
    auto* lib = Part<ISCO_Script>("Lib", ID_ISCO_Script);
    ASSERT_NE(lib, nullptr);
    std::string file = m_base + "/Data/Scripts/Lib.pcs";
    ASSERT_TRUE(lib->SaveScript(false, file.data()));
    // The text is copied before Lib is released, so the comparisons below do not depend on Lib's
    // buffer.
    const std::string source = lib->GetScriptCode();
    lib->ReleaseInterface();
    std::ifstream in(file, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    // The array has no terminating zero, so its length is given.
    EXPECT_EQ(std::string(magic, 4), "PCSF");

    m_messages.list.clear();
    char name[256] = "Scripts\\Lib.pcs";
    // Setting the attribute loads the file at once; the checks that follow need no activation.
    ASSERT_TRUE(SetAttribute("Pre", "ScriptFile", name));
    EXPECT_FALSE(m_messages.Has(0, "Compiling script-file")) << m_messages.All();
    // Setting the file emptied the trace, and reading the stream compiled nothing into it.
    EXPECT_EQ(TraceText().find("Compile-Time:"), std::string::npos);
    EXPECT_FALSE(m_messages.Has(2, "Pre")) << m_messages.All();
    auto* pre = Part<ISCO_Script>("Pre", ID_ISCO_Script);
    ASSERT_NE(pre, nullptr);
    // Pre was never given Lib.scr, so the source text must have travelled inside the precompiled
    // file. Comparing with a std::string compares characters, not pointers.
    EXPECT_EQ(pre->GetScriptCode(), source);
    int argument = 4;
    pre->StackPushParameter(DT_INT, 1, &argument, true);
    ASSERT_TRUE(pre->RunRezitation("twice", nullptr, Handle()));
    DATATYPEID type;
    int count;
    void* data;
    pre->GetReturnValue(type, count, data);
    EXPECT_EQ(*static_cast<int*>(data), 8);
    pre->StackReset();

    // Embedded: the same program from the object's own attribute, after a save and a reload.
    ASSERT_TRUE(pre->SaveScript(true, nullptr));
    EXPECT_TRUE(pre->IsEmbeddedScript());
    EXPECT_STREQ(pre->GetScriptFileName(), "");
    pre->ReleaseInterface();
    ASSERT_EQ(s_rts->SaveDB((m_base + "/Data/Saved").c_str()), S_OK);
    s_rts->Stop();
    s_rts->CloseDB();
    // With the precompiled file gone before the load, Pre's program can only come from the saved
    // database.
    fs::remove(m_base + "/Data/Scripts/Lib.pcs");
    ASSERT_EQ(s_rts->LoadDB(nullptr, (m_base + "/Data/Saved").c_str()), S_OK);
    s_rts->Start();
    // Asked for anew, because closing the database ended the object behind the old pointer, which
    // was released before that.
    pre = Part<ISCO_Script>("Pre", ID_ISCO_Script);
    ASSERT_NE(pre, nullptr);
    EXPECT_EQ(pre->GetScriptCode(), source);
    pre->StackPushParameter(DT_INT, 1, &argument, true);
    EXPECT_TRUE(pre->RunRezitation("twice", nullptr, Handle()));
    pre->GetReturnValue(type, count, data);
    EXPECT_EQ(*static_cast<int*>(data), 8);
    pre->StackReset();
    pre->ReleaseInterface();
}

TEST_F(ScriptObjects, OwnAndGlobalVariablesSurviveSavingAndLoading)
{
    Activate("Once");
    Activate("Once");
    ASSERT_EQ(IntVar("Once", "runs"), 2);
    ASSERT_EQ(IntVar("Once", "shared", true), 42);
    ASSERT_EQ(s_rts->SaveDB((m_base + "/Data/Saved").c_str()), S_OK);
    // Changed after the save: the save keeps what it was given.
    auto* store = Part<ISCO_RezitaCallback>("Once", ID_ISCO_RezitaCallback);
    ASSERT_NE(store, nullptr);
    // Deleting both variables in memory makes sure that the values found after the load were read
    // from the save.
    store->DelGlobalVar("shared");
    store->DelVar("runs");
    store->ReleaseInterface();
    ASSERT_EQ(IntVar("Once", "shared", true), -1);
    s_rts->Stop();
    s_rts->CloseDB();

    ASSERT_EQ(s_rts->LoadDB(nullptr, (m_base + "/Data/Saved").c_str()), S_OK) << m_messages.All();
    s_rts->Start();
    EXPECT_EQ(IntVar("Once", "runs"), 2);
    EXPECT_EQ(IntVar("Once", "shared", true), 42);
    // Going from 2 to 3 shows that the script itself reads the restored count and not its default
    // of 0.
    Activate("Once");
    EXPECT_EQ(IntVar("Once", "runs"), 3);
}

TEST_F(ScriptObjects, AttributesInterfacesAndOtherScriptsAreReachedFromAScript)
{
    // The script reads Health 37 into h and writes back 37 + 5 = 42. Add(37) brings the counter
    // from 0 to 37, and twice, taken from Lib, turns that into 74.
    Activate("User");
    EXPECT_FALSE(m_messages.Has(2, "User")) << m_messages.All();
    int health = 0;
    float speed = 0;
    auto* probe = static_cast<RtsObject*>(Part<ISCO_RtsObject>("probe", ID_ISCO_RtsObject));
    ASSERT_NE(probe, nullptr);
    Attribute row{};
    // The getters write through an untyped pointer, so the int and the float here have to match
    // the types of their attributes.
    for (DWORD i = 0; probe->GetAttributeInfo(i, &row, nullptr, true); ++i)
    {
        if (std::strcmp(row.name, "Health") == 0)
            row.get(probe, &health);
        if (std::strcmp(row.name, "Speed") == 0)
            row.get(probe, &speed);
    }
    s_rts->ReleaseInterface(probe);
    EXPECT_EQ(health, 42);
    EXPECT_FLOAT_EQ(speed, 2.5f);
    auto* counter = Part<ISCO_Counter>("probe", ID_ISCO_Counter);
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->GetTotal(), 37);
    counter->ReleaseInterface();
    EXPECT_EQ(IntVar("User", "doubled"), 74);
}

TEST_F(ScriptObjects, AScriptThatDoesNotCompileShowsWhyAndStaysInactive)
{
    // Loading the object compiles its script.
    auto* script = Part<ISCO_Script>("Broken", ID_ISCO_Script);
    ASSERT_NE(script, nullptr);
    EXPECT_TRUE(m_messages.Has(2, "Error compiling script-file 'scripts\\BROKEN.scr' in 'Broken'")) << m_messages.All();
    EXPECT_TRUE(m_messages.Has(2, "Broken: Error: Compiler: Code does not evaluate to Program")) << m_messages.All();
    // The text stays to be shown.
    EXPECT_STREQ(script->GetScriptCode(), "declare int n\nn = = 1\n");
    script->ReleaseInterface();
    // The failed compilation left no program to run, so the activation reports a second error and
    // the object ends up inactive.
    Activate("Broken");
    EXPECT_TRUE(
        m_messages.Has(2, "Error while running Script 'Broken' (scripts\\BROKEN.scr) - Verbano is set to inactive!"))
        << m_messages.All();
    EXPECT_FALSE(s_rts->IsActive(Object("Broken")));
}

TEST_F(ScriptObjects, AScriptWhoseRunThrowsIsReportedAndTheGameGoesOn)
{
    Activate("Throws");
    EXPECT_FALSE(s_rts->IsActive(Object("Throws")));
    // The call node catches what the operation throws; the failed run deactivates the object.
    EXPECT_TRUE(m_messages.Has(2, "Throws: Exception while running function 'Explode'")) << m_messages.All();
    EXPECT_TRUE(
        m_messages.Has(2, "Error while running Script 'Throws' (Scripts\\Throws.scr) - Verbano is set to inactive!"))
        << m_messages.All();
    // A different script must still run after the failure: once on activation, once in the first
    // frame and once 100 milliseconds later. Twelve frames of 10 reach that third run but no
    // fourth.
    Activate("Ticker");
    Frames(12, 10);
    EXPECT_EQ(IntVar("Ticker", "runs"), 3);
}
// The callback is a plain function without a context argument, so what it collects has to lie
// outside the test; the test empties it first.
std::vector<std::string> g_assets;
void CollectAsset(const tagASSETINFO& asset)
{
    g_assets.push_back(std::to_string(asset.dwKind) + " " + asset.szName);
}

TEST_F(ScriptObjects, TheEditorGetsTemplatesAndAssetsAndACopyLoadsTheSameScript)
{
    auto* feedback = Part<ISCO_SzenarixFeedback>("Once", ID_ISCO_SzenarixFeedback);
    ASSERT_NE(feedback, nullptr);
    EXPECT_STREQ(feedback->GetDefaultScriptName(0, nullptr), "use {\"Once\"} <FunctionNames>");
    EXPECT_STREQ(feedback->GetDefaultScriptCode(0, nullptr), "use {\"Once\"} <FunctionNames>");
    // Index 0 has the template; the empty string at index 1 marks the end of them.
    EXPECT_STREQ(feedback->GetDefaultScriptName(1, nullptr), "");
    feedback->ReleaseInterface();

    g_assets.clear();
    for (const char* name : {"Once", "Pre"})
    {
        auto* assets = Part<ISCO_AssetInfo>(name, ID_ISCO_AssetInfo);
        ASSERT_NE(assets, nullptr);
        // The result is false even for Once, whose file the callback did receive, so it does not
        // tell whether assets were named.
        EXPECT_FALSE(assets->GetAssetInfo(&CollectAsset));
        assets->ReleaseInterface();
    }
    // The object without a script file names none.
    EXPECT_EQ(g_assets, std::vector<std::string>{"6 Scripts\\Once.scr"});

    Handle copy;
    s_rts->CopyObject(&copy, Object("Once"), Object("RtsBaseObject"), "OnceAgain");
    ASSERT_FALSE(copy.IsNull());
    auto* script = Part<ISCO_Script>("OnceAgain", ID_ISCO_Script);
    ASSERT_NE(script, nullptr);
    EXPECT_STREQ(script->GetScriptFileName(), "Scripts\\Once.scr");
    // The copy's file name made it load and compile the script.
    EXPECT_STREQ(script->GetScriptCode(), kScripts[0][1]);
    script->ReleaseInterface();
    Activate("OnceAgain");
    // The copy has variables of its own. It ran once, while Once never ran and has no "runs",
    // which reads as -1.
    EXPECT_EQ(IntVar("OnceAgain", "runs"), 1);
    EXPECT_EQ(IntVar("Once", "runs"), -1);
}

TEST_F(ScriptObjects, TheDemoStartScriptRunsAgainstTheLibrary)
{
    Activate("gloStart");
    EXPECT_FALSE(m_messages.Has(2, "gloStart")) << m_messages.All();
    // The roll differs from run to run, so only its range is checked; a missing variable would
    // read as -1 and fail.
    const int dice = IntVar("gloStart", "dice");
    EXPECT_GE(dice, 1);
    EXPECT_LE(dice, 6);
    // This variable is one byte long, so it is read with that size; IntVar expects four bytes and
    // would give -1.
    EXPECT_EQ(Var("gloStart", "found", 1), 1);
    // "gloStart started at game time <t>, start number 1", t of one digit at least.
    EXPECT_GE(IntVar("gloStart", "length"), 47);
    // The length checked above rests on this one-digit number: 30 characters before the time, one
    // digit of time and 16 after it make 47.
    EXPECT_EQ(IntVar("gloStart", "starts", true), 1);
}
} // namespace
