// The dialog in the running runtime: "talk" from a database that the world builder wrote, its
// dialog and text files read by the file manager from a compound file, a conversation played
// frame by frame by the runtime's run list under a manual clock with a stand-in script object,
// the record saved and loaded back byte for byte, and a damaged record refused with a message.
#include "ISCO_DialogProbe.h"

#include "DgivWriter.h"
#include "IRTS.h"
#include "ISCO_Dialog.h"
#include "RtsObject.h"
#include "RuntimeWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace rtworld;

// The dialog names its files and script object; it is started by an activation.
const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object DialogScriptProbe talkScript RtsBaseObject\n"
                           "object Palaver talk RtsBaseObject\n"
                           "set talk DialogBatch talkScript\n"
                           "set talk DialogFile Dialog\\talk.dlg\n"
                           "set talk WavePath speech\\\n"
                           "set talk StartNode Greet\n"
                           "set talk Modal false\n"
                           "object DialogScriptProbe askScript RtsBaseObject\n"
                           "object Palaver ask RtsBaseObject\n"
                           "set ask DialogBatch askScript\n"
                           "set ask DialogFile Dialog\\ask.dlg\n"
                           "set ask StartNode Ask\n"
                           "set ask Modal false\n"
                           "object DialogScriptProbe holdScript RtsBaseObject\n"
                           "object Palaver hold RtsBaseObject\n"
                           "set hold DialogBatch holdScript\n"
                           "set hold DialogFile Dialog\\hold.dlg\n"
                           "set hold StartNode Hold\n"
                           "set hold Modal false\n";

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

// A line node of Anna's, and a node of another type, for the dialogs below.
dgivwriter::Node Line(const char* name, std::uint32_t id, std::uint32_t successors, std::uint32_t texts)
{
    dgivwriter::Node n;
    n.name = name;
    n.id = id;
    n.type = 2;
    n.speaker = 1;
    n.successorSlots = successors;
    n.textSlots = texts;
    return n;
}
dgivwriter::Node Other(const char* name, std::uint32_t id, std::uint32_t type, std::uint32_t timeOut,
                       std::uint32_t successors)
{
    dgivwriter::Node n = Line(name, id, successors, 0);
    n.type = type;
    n.timeOut = timeOut;
    return n;
}

// Ask (wait flag 0) offers the thoughts Yes and No, which run out; Again is a line of its own.
Bytes AskFile()
{
    dgivwriter::Dialog d;
    d.nodes = {Line("Ask", 1, 2, 0), Other("Yes", 2, 4, 100, 0), Other("No", 3, 4, 200, 0), Line("Again", 4, 0, 1)};
    d.speakers = {{1, "Anna"}};
    d.links = {{1, 2}, {1, 3}};
    return dgivwriter::WriteDialog(d);
}

// Hold offers a long thought and a pause of 300 ms, after which the pause branch leaves it;
// Target is a line of its own.
Bytes HoldFile()
{
    dgivwriter::Dialog d;
    d.nodes = {Line("Hold", 1, 2, 0), Other("Maybe", 2, 4, 5000, 0), Other("Silence", 3, 7, 300, 1),
               Line("Later", 4, 0, 1), Line("Target", 5, 0, 1)};
    d.speakers = {{1, "Anna"}};
    d.links = {{1, 2}, {1, 3}, {3, 4}};
    return dgivwriter::WriteDialog(d);
}

class PalaverInTheRuntime : public RuntimeWorld
{
protected:
    static void SetUpTestSuite() { StartRuntime(kWorld, "PALAVER_TEST_PLUGINS"); }
    static void TearDownTestSuite() { StopRuntime(); }

    void SetUp() override
    {
        RuntimeWorld::SetUp();
        if (!HasFatalFailure())
            LoadAndStart("TH");
    }

    // The dialog lies in a compound file, as the game's data does; no loose copy exists.
    void AddData(packwriter::CPackWriter& pack) override
    {
        const Bytes dialog = DialogFile();
        const Bytes texts = dgivwriter::WriteTextFile(dgivwriter::TextLine(1, "Good day, stranger.") +
                                                      dgivwriter::TextLine(3, "Farewell."));
        pack.Add("Dialog\\talk.dlg", std::string(dialog.begin(), dialog.end()));
        pack.Add("Dialog\\talk.txt", std::string(texts.begin(), texts.end()));
        const Bytes ask = AskFile();
        const Bytes askTexts = dgivwriter::WriteTextFile(dgivwriter::TextLine(4, "Once more, then."));
        pack.Add("Dialog\\ask.dlg", std::string(ask.begin(), ask.end()));
        pack.Add("Dialog\\ask.txt", std::string(askTexts.begin(), askTexts.end()));
        const Bytes hold = HoldFile();
        const Bytes holdTexts =
            dgivwriter::WriteTextFile(dgivwriter::TextLine(4, "Later, then.") + dgivwriter::TextLine(5, "Over here."));
        pack.Add("Dialog\\hold.dlg", std::string(hold.begin(), hold.end()));
        pack.Add("Dialog\\hold.txt", std::string(holdTexts.begin(), holdTexts.end()));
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
    ISCO_Dialog* Dialog(const char* name = "talk") { return Part<ISCO_Dialog>(name, ID_ISCO_Dialog); }
    ISCO_DialogProbe* Script(const char* name = "talkScript")
    {
        return Part<ISCO_DialogProbe>(name, ID_ISCO_DialogProbe);
    }
    std::string ActiveNode(const char* dialog = "talk") { return Dialog(dialog)->GetActiveNodeInfo().name; }
    std::string Calls() { return Script()->GetCalls(); }

    // Frames until the dialog stands at the node or has ended; the count played.
    int RunUntil(const std::string& node, int most = 600, const char* dialog = "talk")
    {
        int frames = 0;
        const Handle talk = Object(dialog);
        while (frames < most && s_rts->IsActive(talk) && ActiveNode(dialog) != node)
        {
            s_rts->Run(20);
            ++frames;
        }
        return frames;
    }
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

    LoadAndStart("Saved");
    ASSERT_NE(Dialog(), nullptr) << m_messages.All();
    SaveAndClose("Again");
    EXPECT_EQ(Record("Again", id), stored);

    // Loaded back, the next conversation begins at the node it stood at, and runs to its end.
    LoadAndStart("Again");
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

TEST_F(PalaverInTheRuntime, AJumpFromDeactivateNodeIsTakenOnEveryWayANodeIsLeft)
{
    // Each way out of a node: its script, still seeing the node active, jumps to another node,
    // and the dialog goes on there.
    const struct
    {
        const char* what;
        const char* dialog;
        const char* script;
        const char* left;
        const char* target;
    } cases[] = {
        {"a node without successors", "talk", "talkScript", "Bye", "Greet"},
        {"thoughts run out with wait flag 0", "ask", "askScript", "Ask", "Again"},
        {"the pause branch", "hold", "holdScript", "Hold", "Target"},
    };
    for (const auto& c : cases)
    {
        ISCO_DialogProbe* script = Script(c.script);
        ASSERT_NE(script, nullptr) << c.what;
        script->SetAnswer((std::string("DeactivateNode ") + c.left).c_str(), 1, c.target);
        const Handle dialog = Object(c.dialog);
        s_rts->Activate(dialog, dialog, true, true);
        if (std::string(c.dialog) == "talk")
        {
            EXPECT_LT(RunUntil(c.left, 600, c.dialog), 600) << c.what;
        }
        // The target's line is shown after the jump, however the node was left.
        const std::string leaving = std::string(c.left) + ": " + c.left + "\n";
        int frames = 0;
        while (frames < 600 && s_rts->IsActive(dialog) &&
               std::string(script->GetActiveWhileLeaving()).find(leaving) == std::string::npos)
        {
            s_rts->Run(20);
            ++frames;
        }
        EXPECT_NE(std::string(script->GetActiveWhileLeaving()).find(leaving), std::string::npos)
            << c.what << ": the node is active while its script runs\n"
            << script->GetActiveWhileLeaving() << script->GetCalls() << m_messages.All();
        EXPECT_TRUE(s_rts->IsActive(dialog)) << c.what << "\n" << script->GetCalls();
        EXPECT_EQ(ActiveNode(c.dialog), c.target) << c.what << "\n" << script->GetCalls();
        s_rts->Run(20);
        EXPECT_TRUE(s_rts->IsActive(dialog)) << c.what << ": the conversation goes on";
        EXPECT_EQ(ActiveNode(c.dialog), c.target) << c.what;
        s_rts->Deactivate(dialog, dialog, true);
    }
    EXPECT_FALSE(m_messages.Has("Failed to find")) << m_messages.All();
}
