// The dialog's files, conversation and camera against the object model's fakes: fixtures from
// the dialog writer load into the node graph, cut files are refused with a message, a stand-in
// script drives a conversation node by node, and hand-worked shots frame the speakers.
#include "DialogManager.h"
#include "Palaver.h"

#include "DgivWriter.h"
#include "FakeRts.h"
#include "MemFileManager.h"
#include "MemoryStorage.h"
#include "TestObjects.h"

#include <GUIMessage.h>
#include <ISCO_BoundingBox.h>
#include <ISCO_HasEye.h>
#include <ISCO_LevelGfx.h>
#include <ISCO_Script.h>
#include <ISZ_DrawSelfParameter.h>
#include <Pixelwerk.h>
#include <RecordingDevice.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
using dgivwriter::Dialog;
using dgivwriter::Node;

// Drives the dialog manager and the dialog object without the game around them. Dialogs are built
// as plain records, turned into file bytes by the writer, and either given straight to a
// CDialogManager or stored in this runtime's file manager for a Palaver to load by name. The
// conversation tests then call Run with chosen times and compare the current node, the thought on
// show and the log of script calls. A runtime must be installed before anything is loaded, since
// messages, files and object handles all go through it. Some state outlives a test, namely the
// static display time and the render device pointer, and is put back by the tests that set it.
class FileRts : public FakeRts
{
public:
    aktenhof_test::MemFileManager files;
    DWORD time = 0;
    IAktenhof* GetFileManager() override { return &files; }
    DWORD GetTime() override { return time; }
    // Searches every message gathered so far, so a loop that expects a message on each pass has to
    // clear the list first, or an old one would satisfy it.
    bool HasMessage(const std::string& part) const
    {
        for (const std::string& m : messages)
            if (m.find(part) != std::string::npos)
                return true;
        return false;
    }
};

// A dialog script stand-in: logs "Function NodeNr [value]" per call and answers from a table by
// "Function NodeNr"; a jump answer writes the target into NodeNr.
class StandInScript : public RtsObject, public ISCO_Script
{
public:
    // The result is the number the manager reads back after the call. In the walk test 0 goes on,
    // 1 comes with a jump, 2 makes an event wait and 3 ends the conversation.
    struct Answer
    {
        int result;
        std::string jump;
    };
    std::vector<std::string> calls;
    std::map<std::string, Answer> answers;
    // Keyed by the node name alone, since only InitTimeout reads it.
    std::map<std::string, int> timeOuts;

    StandInScript() : RtsObject(NewGuid(), NewGuid(), nullptr) {}
    bool QueryInterface(DWORD id, void** out) override
    {
        // The cast matters: the interface is a second base with its own address, and a pointer to
        // the whole object would call through the wrong table.
        if (id == ID_ISCO_Script)
            return OfferInterface(static_cast<ISCO_Script*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* out, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, out, c, b);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    bool RunScript(Handle) override { return true; }
    void* FindRezitation(const char*) override { return nullptr; }
    // Relies on the order in which parameters were pushed: slot 0 is the NodeNr buffer, slot 1 an
    // int holding the time-out or the camera. The stack keeps pointers, so what is written here
    // reaches the caller's own variables.
    bool RunRezitation(const char* name, void*, Handle) override
    {
        std::string line = name;
        char* nodeNr = m_Stack.empty() ? nullptr : static_cast<char*>(m_Stack[0].second);
        const std::string node = nodeNr ? nodeNr : "";
        line += " " + node;
        // Left out of the log, so the expected call lists hold only the calls made while the
        // conversation runs. A node without an entry keeps its time-out.
        if (line.rfind("InitTimeout", 0) == 0)
        {
            if (auto it = timeOuts.find(node); it != timeOuts.end())
                *static_cast<int*>(m_Stack[1].second) = it->second;
            return true;
        }
        // Only a call that brings a second parameter of type long gets the suffix, which gives
        // "ActivateNode B cam 4" but plain "DeactivateNode A".
        if (m_Stack.size() > 1 && m_Stack[1].first == DT_LONG)
            line += " cam " + std::to_string(*static_cast<int*>(m_Stack[1].second));
        calls.push_back(line);
        // Cleared on each call, so a function without an answer returns 0 and not the result of
        // the call before.
        m_iResult = 0;
        // The key is built afresh because line may already carry the camera suffix: the answer for
        // "ActivateNode D" must be found although the log says "ActivateNode D cam 0".
        if (auto it = answers.find(std::string(name) + " " + node); it != answers.end())
        {
            m_iResult = it->second.result;
            // The limit is the size of the NodeNr buffer, 31 characters and the closing zero.
            if (!it->second.jump.empty())
                std::snprintf(nodeNr, 32, "%s", it->second.jump.c_str());
        }
        return true;
    }
    bool StackReset() override
    {
        m_Stack.clear();
        return true;
    }
    bool StackPushParameter(DATATYPEID type, int, void* data, bool) override
    {
        // Stores the pointer and not the value, so the variable must live until the function has
        // run.
        m_Stack.push_back({type, data});
        return true;
    }
    bool StackPopParameter(DATATYPEID& type, int& count, void*& data) override
    {
        // Takes the last parameter pushed first and gives false once none is left.
        if (m_Stack.empty())
            return false;
        type = m_Stack.back().first;
        count = 1;
        data = m_Stack.back().second;
        m_Stack.pop_back();
        return true;
    }
    bool GetReturnValue(DATATYPEID& type, int& count, void*& data) override
    {
        type = DT_DIALOGCONTINUE;
        count = 1;
        // Points at the member, so the value holds only until the next call overwrites it.
        data = &m_iResult;
        return true;
    }
    bool Compile(const char*) override { return false; }
    void ClearEmbeddedScript() override {}
    bool IsEmbeddedScript() override { return false; }
    char* GetScriptFileName() override { return nullptr; }
    bool SetScriptFileName(char*) override { return false; }
    bool SaveScript(bool, char*) override { return false; }
    char* GetScriptCode() override { return nullptr; }
    void* GetCompiler() override { return nullptr; }

private:
    std::vector<std::pair<DATATYPEID, void*>> m_Stack;
    int m_iResult = 0;
};

// A speaker with an eye and a bounding sphere.
class EyeObject : public RtsObject, public ISCO_HasEye, public ISCO_BoundingBox
{
public:
    _CCoordSystem<float> eye;
    _Point3<float> centre;
    float radius = 0;
    EyeObject() : RtsObject(NewGuid(), NewGuid(), nullptr) {}
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_HasEye)
            return OfferInterface(static_cast<ISCO_HasEye*>(this), out);
        if (id == ID_ISCO_BoundingBox)
            return OfferInterface(static_cast<ISCO_BoundingBox*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* out, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, out, c, b);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    // The field of view given here is always 1. The camera test expects 0.56 for shot 1, which
    // shows that the result comes from the shot table and not from the eye.
    _CCoordSystem<float> GetEyeCoordSystem(DWORD, float& fov) override
    {
        fov = 1;
        return eye;
    }
    int GetEyeCount() override { return 1; }
    // Leaves both corners untouched; the camera test describes its speakers by their spheres
    // alone.
    void GetBBox(_Point3<float>*, _Point3<float>*) override {}
    void GetBSphere(_Point3<float>* c, float* r) override
    {
        *c = centre;
        *r = radius;
    }
    void PotentiallyVisible() override {}
};

class PrefixLevel : public RecordingLevel
{
public:
    // May be null, which stands for a level without a prefix; the speaker test changes it between
    // loads.
    const char* prefix = "lv3";
    const char* GetSCOPrefix() const override { return prefix; }
};

// The last two arguments are numbers of slots, not contents. Links and texts are given separately
// and fill the slots in turn, so a node can have fewer slots than links that start from it.
Node N(const std::string& name, DWORD id, DWORD type, DWORD timeOut, DWORD successors, DWORD texts)
{
    Node n;
    n.name = name;
    n.id = id;
    n.type = type;
    n.timeOut = timeOut;
    n.successorSlots = successors;
    n.textSlots = texts;
    return n;
}

std::vector<std::uint8_t> Bytes(const Dialog& d)
{
    return dgivwriter::WriteDialog(d);
}

bool Load(CDialogManager& m, const std::vector<std::uint8_t>& file)
{
    // The pointer skips the 8 bytes at the start of the file while the size still counts them, as
    // LoadDialog expects. The buffer must therefore hold at least 8 bytes.
    return m.LoadDialog(file.data() + 8, static_cast<DWORD>(file.size()));
}

bool LoadTexts(CDialogManager& m, const std::string& text)
{
    const auto bytes = dgivwriter::WriteTextFile(text);
    // Leaves out the file's first two bytes and adds one unit, which the vector sets to zero, as
    // terminator. An 8-byte file gives 3 units of text and a buffer of 4.
    std::vector<char16_t> units((bytes.size() - 2) / 2 + 1);
    std::memcpy(units.data(), bytes.data() + 2, bytes.size() - 2);
    // The size passed is that of the whole file, including the two bytes that were skipped.
    return m.LoadTexts(units.data(), static_cast<DWORD>(bytes.size()));
}

std::string Narrow(const std::u16string& s)
{
    // Cuts each unit down to one char, so it is of use only for texts within ASCII.
    return std::string(s.begin(), s.end());
}

// ---- files ---------------------------------------------------------------------------------------

Dialog Sample()
{
    Dialog d;
    d.firstWord = 7;
    d.secondWord = 9;
    // Hello gets two slots of each kind, fewer than the three links and three text lines aimed at
    // it, so the test can see what happens to the surplus.
    Node hello = N("Hello", 10, 1, 0, 2, 2);
    hello.random = 1;
    hello.speaker = 1;
    hello.listener = 2;
    hello.camera = 3;
    d.nodes = {hello, N("Ev", 11, 5, 0, 1, 0), N("Pause", 12, 7, 500, 0, 0), N("Reply", 13, 2, 0, 0, 1)};
    d.speakers = {{1, "Anna"}, {2, "veyra"}};
    // The third link from Hello finds no free slot; 99 names no node.
    d.links = {{10, 11}, {10, 13}, {10, 12}, {11, 99}};
    return d;
}

TEST(PalaverFiles, AWrittenDialogAndItsTextsLoadIntoTheNodeGraph)
{
    FileRts rts;
    rts.SetAsRuntime();
    CDialogManager m;
    const auto file = Bytes(Sample());
    // The type-1 record carries the random byte, so the next record starts at an odd offset.
    EXPECT_EQ(dgivwriter::NodeRecordSize(Sample().nodes[0]), 4u + 5 + 24 + 1 + 8 + 8);
    // On failure prints the first reported message, which names the part of the file the loader
    // refused.
    ASSERT_TRUE(Load(m, file)) << (rts.messages.empty() ? "" : rts.messages[0]);
    EXPECT_EQ(m.HeaderWord(0), 7u);
    EXPECT_EQ(m.HeaderWord(1), 9u);
    ASSERT_EQ(m.NodeCount(), 4);
    const CDialogNode* hello = m.Node(0);
    EXPECT_STREQ(hello->Name(), "Hello");
    EXPECT_EQ(hello->m_iType, 1);
    EXPECT_EQ(hello->m_bRandom, 1);
    EXPECT_EQ(hello->m_iCamera, 3);
    EXPECT_EQ(hello->m_iSpeakerId, 1);
    EXPECT_EQ(hello->m_iListenerId, 2);
    // Compares addresses: a successor is the manager's own node, not a copy, and the slots fill in
    // the order of the links, 11 before 13.
    EXPECT_EQ(hello->Successor(0), m.Node(1));
    EXPECT_EQ(hello->Successor(1), m.Node(3));
    // A link to an id that no node has leaves the slot empty and does not fail the load, unlike a
    // text line for an unknown node further down.
    EXPECT_EQ(m.Node(1)->Successor(0), nullptr);
    EXPECT_EQ(m.Node(2)->m_iTimeOut, 500);
    ASSERT_EQ(m.SpeakerCount(), 2);
    EXPECT_STREQ(m.Speaker(1)->m_szName, "veyra");
    EXPECT_STREQ(m.Speaker(1)->m_szObjectName, "veyra");

    // Node 10 takes two texts and loses the third. For node 13 the line without text uses up no
    // slot, so "Thanks" still lands in slot 0. The line that does not start with an id is skipped,
    // and the load succeeds all the same.
    const std::string text = dgivwriter::TextLine(10, "Good day") + "(10):No blank\n" + "(10): third, dropped\n" +
                             "(13):\n" + "(13): Thanks\r\n" + "garbage\n" + "(13): last without feed";
    ASSERT_TRUE(LoadTexts(m, text));
    EXPECT_EQ(Narrow(hello->Text(0)->Text()), "Good day");
    EXPECT_EQ(Narrow(hello->Text(1)->Text()), "No blank");
    // The carriage return stays part of the text; the later line found the slot filled.
    EXPECT_EQ(Narrow(m.Node(3)->Text(0)->Text()), "Thanks\r");

    // A line for a node that does not exist fails the load.
    EXPECT_FALSE(LoadTexts(m, "(42): nobody\n"));
    EXPECT_TRUE(rts.HasMessage("Text line for node 42 names no node"));
}

TEST(PalaverFiles, EveryCutOfADialogFileIsRefusedWithAMessage)
{
    FileRts rts;
    rts.SetAsRuntime();
    const auto file = Bytes(Sample());
    // Tries each length from 0 to one byte short of the whole, so a cut falls inside every field
    // of every record.
    for (size_t length = 0; length < file.size(); ++length)
    {
        // Without this the message from the previous length would satisfy the check below.
        rts.messages.clear();
        CDialogManager m;
        std::vector<std::uint8_t> cut(file.begin(), file.begin() + length);
        // Load's 8-byte offset needs a buffer at least that long. For a cut of 3 bytes the buffer
        // is filled up to 8, yet LoadDialog is told 3.
        cut.resize(std::max<size_t>(length, 8));
        EXPECT_FALSE(m.LoadDialog(cut.data() + 8, static_cast<DWORD>(length))) << length;
        EXPECT_TRUE(rts.HasMessage("Dialog file cut short in")) << length;
        EXPECT_EQ(m.NodeCount(), 0);
    }
    // A count the file cannot hold allocates nothing.
    auto huge = file;
    // Offset 16 follows the 8 leading bytes and the two header words of 4 bytes each, and is where
    // the node count starts. Setting its three low bytes turns 4 into 16777215.
    huge[16] = 0xFF;
    huge[17] = 0xFF;
    huge[18] = 0xFF;
    CDialogManager m;
    EXPECT_FALSE(Load(m, huge));
    EXPECT_TRUE(rts.HasMessage("Dialog file cut short in the node list"));
}

TEST(PalaverFiles, ASlotCountAboveTheLimitIsReportedAsSuch)
{
    FileRts rts;
    rts.SetAsRuntime();
    // First pass too many successor slots, second pass too many text slots; each limit has to be
    // checked by itself.
    for (const bool successors : {true, false})
    {
        rts.messages.clear();
        Dialog d = Sample();
        (successors ? d.nodes[3].successorSlots : d.nodes[3].textSlots) = 5000;
        // A new manager for each pass, so the node count of 0 at the end comes from this load.
        CDialogManager m;
        EXPECT_FALSE(Load(m, Bytes(d)));
        EXPECT_TRUE(rts.HasMessage("Dialog file damaged: node \"Reply\" asks for")) << successors;
        EXPECT_TRUE(rts.HasMessage("more than the 4096 a node may have")) << successors;
        EXPECT_FALSE(rts.HasMessage("cut short")) << successors;
        EXPECT_EQ(m.NodeCount(), 0);
    }
}

TEST(PalaverFiles, TheSpeakerTableIsFoundAboveTheDialogFolderAndMapsSpeakers)
{
    char out[256];
    struct Case
    {
        const char* file;
        const char* table;
    };
    // The path is cut right after the word "Dialog" and the table's name is put there, so whatever
    // follows the word, as in "MyDialogs", is dropped. A path that begins with the word yields
    // nothing, just like one that lacks it.
    const Case cases[] = {
        {"Data\\Dialog\\Scene1\\talk.dlg", "Data\\Dialog\\DialogSpeakers.ini"},
        {"Dialog\\talk.dlg", nullptr},
        {"talk.dlg", nullptr},
        {"Data\\MyDialogs\\talk.dlg", "Data\\MyDialog\\DialogSpeakers.ini"},
    };
    for (const Case& c : cases)
    {
        const bool found = CDialogManager::FindSpeakersIni(c.file, out);
        EXPECT_EQ(found, c.table != nullptr) << c.file;
        // The buffer is compared only if a path was both found and expected; a mismatch of the two
        // has already been recorded above.
        if (found && c.table)
        {
            EXPECT_STREQ(out, c.table) << c.file;
        }
    }
    // A path that does not fit is no path.
    EXPECT_FALSE(CDialogManager::FindSpeakersIni("Data\\Dialog\\x", out, 20));

    FileRts rts;
    rts.SetAsRuntime();
    PlainObject bert;
    rts.Add(&bert, "gloBertCH");
    CDialogManager m;
    // The table changes speakers that are already there, so the dialog has to be loaded first.
    ASSERT_TRUE(Load(m, Bytes(Sample())));
    // Covers an indented key, a carriage return that must not end up in the object name, an entry
    // without a value and a key without an equals sign. The last two change nothing: veyra keeps
    // her own name and Anna the object from the first entry.
    const std::string table = "[Speakers]\n  Anna=gloBertCH\r\nveyra=\nAnna\n";
    // The size is passed along, so the table is bounded by its length.
    m.ApplySpeakerTable(table.data(), table.size());
    EXPECT_STREQ(m.Speaker(0)->m_szObjectName, "gloBertCH");
    EXPECT_EQ(m.Speaker(0)->m_hObject, bert.GetHandle());
    EXPECT_STREQ(m.Speaker(1)->m_szObjectName, "veyra");
}

// ---- speakers ------------------------------------------------------------------------------------

TEST(PalaverSpeakers, SpeakerNamesResolveToThePlayerALevelObjectOrAGlobalOne)
{
    // A name is tried with the level's prefix first and with "glo" second, each time with "CH" at
    // the end: Anna becomes lv3AnnaCH, while Bert, not found as lv3BertCH, becomes gloBertCH.
    FileRts rts;
    rts.SetAsRuntime();
    PlainObject anna, bert;
    rts.Add(&anna, "lv3AnnaCH");
    rts.Add(&bert, "gloBertCH");
    PrefixLevel level;
    rts.Add(&level, "level");
    struct Case
    {
        const char* name;
        const char* prefix;
        const char* objectName;
        const Handle* object;
    };
    // An empty handle, which is what a speaker without an object must hold.
    const Handle none;
    const Handle annaHandle = anna.GetHandle();
    const Handle bertHandle = bert.GetHandle();
    const Case cases[] = {
        {"Anna", "lv3", "lv3AnnaCH", &annaHandle}, // the level's own
        {"Bert", "lv3", "gloBertCH", &bertHandle}, // none in the level: the global one
        {"Carl", "lv3", "gloCarlCH", &none},       // neither: the last name tried
        {"Anna", nullptr, "", &none},              // no prefix: nothing
        {"VEYRA", nullptr, "VEYRA", &none},        // the player, without a GUI here
    };
    for (const Case& c : cases)
    {
        // Set before the load, because names are resolved while the dialog is being loaded.
        level.prefix = c.prefix;
        Dialog d;
        d.speakers = {{1, c.name}};
        CDialogManager m;
        CDialogManager::Settings s;
        // The manager gets the level as a handle and asks it for the prefix, so the level must
        // already be registered.
        s.level = level.GetHandle();
        m.Setup(s);
        ASSERT_TRUE(Load(m, Bytes(d))) << c.name;
        EXPECT_STREQ(m.Speaker(0)->m_szObjectName, c.objectName) << c.name;
        EXPECT_EQ(m.Speaker(0)->m_hObject, *c.object) << c.name;
    }
    // A long name is cut to the field.
    Dialog d;
    d.speakers = {{1, std::string(40, 'x')}};
    CDialogManager m;
    ASSERT_TRUE(Load(m, Bytes(d)));
    // The field has 32 bytes with the closing zero, so 31 of the 40 characters remain.
    EXPECT_EQ(std::strlen(m.Speaker(0)->m_szName), 31u);
}

// ---- the conversation ----------------------------------------------------------------------------

class Conversation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rts.SetAsRuntime();
        // The manager is given only the script's handle, so the script has to be known to the
        // runtime before a conversation starts.
        rts.Add(&script, "script");
    }
    // Keeps the order the manager needs: settings, nodes, texts, then Reset and Initialize.
    // Answers, time-outs and the start node must be filled in before the call, as Initialize
    // already runs InitTimeout.
    void Start(const Dialog& d, const std::string& texts = "")
    {
        CDialogManager::Settings s;
        s.self = self.GetHandle();
        s.batch = script.GetHandle();
        s.batchPeriod = 5;
        // Points into the fixture's string, which must not change while the manager may still read
        // it.
        s.startNode = startNode.c_str();
        // Modal flag and display time are handed over by address, which is why they are members of
        // the fixture and not locals of this method.
        s.modal = &modal;
        s.displayTime = &displayTime;
        m.Setup(s);
        ASSERT_TRUE(Load(m, Bytes(d)));
        if (!texts.empty())
        {
            ASSERT_TRUE(LoadTexts(m, texts));
        }
        m.Reset();
        m.Initialize();
    }
    // Gives "-" when no node is current, so a comparison fails with readable text instead of
    // reading through null.
    std::string Current() const { return m.CurrentNode() ? m.CurrentNode()->Name() : "-"; }
    std::string Thought() const { return m.ThoughtNode() ? m.ThoughtNode()->Name() : "-"; }

    // Declared first and so destroyed last: the script, the object and the manager still have a
    // runtime when they are torn down.
    FileRts rts;
    StandInScript script;
    PlainObject self;
    CDialogManager m;
    std::string startNode;
    CVar<bool> modal{false};
    DWORD displayTime = 0;
};

TEST_F(Conversation, AScriptedDialogWalksNodeByNodeThroughJumpsWaitsAndTimeouts)
{
    // A (type 2, 25-character text) -> B (type 6) -> E (event node) -> C (type 2, jumps to D on
    // leaving) ; D ends the conversation from its entering call.
    Dialog d;
    Node a = N("A", 1, 2, 0, 1, 1);
    Node b = N("B", 2, 6, 300, 1, 0);
    b.camera = 4;
    Node e = N("E", 3, 5, 0, 1, 0);
    Node c = N("C", 4, 2, 100, 1, 0);
    Node dd = N("D", 5, 2, 0, 0, 0);
    Node x = N("X", 6, 2, 0, 0, 0);
    d.nodes = {a, b, e, c, dd, x};
    // C's regular successor is X. Arriving at D instead proves that the script's jump beats the
    // link.
    d.links = {{1, 2}, {2, 3}, {3, 4}, {4, 6}};
    // Replaces the 100 that C has in the file; the check after Start shows that the change is made
    // before the first frame.
    script.timeOuts["C"] = 200; // InitTimeout changes C's time-out before the start
    script.answers["Event E"] = {2, ""};
    script.answers["DeactivateNode C"] = {1, "D"};
    script.answers["ActivateNode D"] = {3, ""};
    Start(d, dgivwriter::TextLine(1, std::string(25, 'a')));
    EXPECT_EQ(m.Node(3)->m_iTimeOut, 200);

    struct Step
    {
        DWORD time;
        bool running;
        const char* current;
        std::vector<std::string> calls;
    };
    // A stays its text's 2500 ms plus the time-out of its successor B (300).
    const Step steps[] = {
        {0, true, "A", {"ActivateNode A cam 0"}},
        {2799, true, "A", {}},
        {2800, true, "B", {"DeactivateNode A", "ActivateNode B cam 4"}},
        // B has no text or speech: its own time is its successor's time-out (0).
        {2801, true, "E", {"DeactivateNode B", "Event E"}},
        // Waiting: the event is asked again every fourth frame.
        {2802, true, "E", {}},
        {2803, true, "E", {}},
        {2804, true, "E", {}},
        {2805, true, "E", {"Event E"}},
    };
    for (const Step& s : steps)
    {
        // Emptied for each step, so the list compared is what this one frame called.
        script.calls.clear();
        EXPECT_EQ(m.Run(s.time), s.running) << s.time;
        EXPECT_EQ(Current(), s.current) << s.time;
        EXPECT_EQ(script.calls, s.calls) << s.time;
    }
    // The event lets go: the next frame goes on to C (time-out 200 from InitTimeout, plus 0).
    script.answers["Event E"] = {0, ""};
    // The event was last asked at 2805. With one question every fourth frame the next comes at
    // 2809, the last pass of this loop, and only then does the new answer arrive.
    for (int i = 0; i < 4; ++i)
        m.Run(2806 + i);
    EXPECT_EQ(m.ScriptResult(), 0);
    script.calls.clear();
    // C is entered at 2900 and stays 200 ms from its own time-out plus 0 from its successor X,
    // hence until 3100.
    EXPECT_TRUE(m.Run(2900));
    EXPECT_EQ(Current(), "C");
    EXPECT_EQ(script.calls, (std::vector<std::string>{"ActivateNode C cam 0"}));
    // C's time is over at 3100: leaving it the script jumps to D, whose entering ends it all.
    script.calls.clear();
    // The frame in which D's entering call ends the conversation still returns true; the end shows
    // in the next call.
    EXPECT_TRUE(m.Run(3100));
    EXPECT_EQ(script.calls, (std::vector<std::string>{"DeactivateNode C", "ActivateNode D cam 0"}));
    EXPECT_FALSE(m.Run(3101));
}

TEST_F(Conversation, ThoughtsAppearInTurnStartOverWithTheWaitFlagAndThePauseBranchIsTaken)
{
    Dialog d;
    Node q = N("Q", 1, 6, 0, 4, 0);
    // With this flag the thoughts begin again after the last one, until the pause node's time
    // comes.
    q.wait = 1;
    // Time-outs count from the moment Q begins to wait, not from one thought to the next: T1 shows
    // until 3000, T2 until 6000, T3 until 9000, then T1 again until the pause takes over at 12000.
    d.nodes = {q,
               N("T1", 2, 4, 3000, 1, 1),
               N("T2", 3, 4, 6000, 0, 1),
               N("T3", 4, 4, 9000, 0, 1),
               N("P", 5, 7, 12000, 1, 0),
               N("After", 6, 2, 0, 0, 0),
               N("Picked", 7, 2, 0, 0, 0)};
    // Links 1 to 4 fill Q's four slots in order, with the pause in the last. The pause leads to
    // After and T1 leads to Picked, so the two ways out can be told apart.
    d.links = {{1, 2}, {1, 3}, {1, 4}, {1, 5}, {5, 6}, {2, 7}};
    Start(d, "(2): one\n(3): two\n(4): three\n");
    struct Step
    {
        DWORD time;
        const char* current;
        const char* thought;
    };
    const Step steps[] = {
        // Q has no text of its own: its thoughts begin at once.
        {0, "Q", "T1"},    {2999, "Q", "T1"},  {3000, "Q", "T2"},     {6000, "Q", "T3"},
        {9000, "Q", "T1"}, {11999, "Q", "T1"}, {12000, "After", "-"},
    };
    // The times include the last millisecond before a change and the change itself: 2999 still
    // shows T1, 3000 already T2.
    for (const Step& s : steps)
    {
        EXPECT_TRUE(m.Run(s.time)) << s.time;
        EXPECT_EQ(Current(), s.current) << s.time;
        EXPECT_EQ(Thought(), s.thought) << s.time;
    }

    // Clicking a thought continues at its successor.
    CDialogManager again;
    // Reset forgets the place reached, After in this case, and the next Run enters Q anew.
    m.Reset();
    m.Run(0);
    ASSERT_EQ(Thought(), "T1");
    // Works on the thought on show and moves on within the call; no further Run is needed to reach
    // Picked.
    m.SelectThought();
    EXPECT_EQ(Current(), "Picked");

    // Without the wait flag and without a pause the last thought ends the conversation.
    m.Node(0)->m_dwWait = 0;
    // Shortens the list to its first three entries, which takes the pause out of play without
    // loading another dialog.
    m.Node(0)->m_iSuccessorCount = 3;
    m.Reset();
    m.Run(0);
    m.Run(3000);
    m.Run(6000);
    // T3's time-out is the last one left, so at 9000 there is neither a thought to show nor a node
    // to go to.
    EXPECT_FALSE(m.Run(9000));
}

TEST_F(Conversation, RandomTextsAlternateAndTheStartNodeIsFoundByName)
{
    Dialog d;
    Node r = N("R", 1, 1, 0, 0, 2);
    r.random = 1;
    // R stands second in the file, so a conversation that ignored the start name would begin at
    // First.
    d.nodes = {N("First", 9, 2, 0, 0, 0), r};
    // Lower case on purpose: the node is called "R", so the search must ignore case.
    startNode = "r";
    Start(d, "(1): x\n(1): y\n");
    // A constant seed makes each run of the test draw the same numbers.
    m.SeedRandom(7);
    // No text has index -1, so the first pass accepts either one.
    int previous = -1;
    for (int i = 0; i < 6; ++i)
    {
        // The last text must survive the Reset, or the same one could come up twice in a row.
        m.Reset();
        m.Run(0);
        EXPECT_EQ(Current(), "R");
        // With just two texts, never repeating means strictly taking turns.
        EXPECT_NE(m.Node(1)->m_iTextIndex, previous);
        previous = m.Node(1)->m_iTextIndex;
    }
}

// ---- camera --------------------------------------------------------------------------------------

TEST(PalaverCamera, HandWorkedShotsFrameTheSpeakers)
{
    FileRts rts;
    rts.SetAsRuntime();
    tagCameraSettingDlg table[CameraShotCount];
    DefaultCameraSettings(table);
    CDialogManager m;
    CDialogManager::Settings s;
    // The manager keeps the address of the table, so the shot changed further down takes effect
    // without another Setup.
    s.cameraTable = table;
    m.Setup(s);
    EyeObject speaker, listener;
    rts.Add(&speaker, "speaker");
    rts.Add(&listener, "listener");
    speaker.eye.m_Translation = _Point3<float>(100, 0, 60);
    speaker.centre = _Point3<float>(100, 0, 30);
    speaker.radius = 20; // bottom 10: the eye is 50 above it
    // The listener stands 64 units from the speaker along +y, with the same eye height and sphere,
    // so only the direction between the two matters.
    listener.eye.m_Translation = _Point3<float>(100, 64, 60);
    listener.centre = _Point3<float>(100, 64, 30);
    listener.radius = 20;

    _CCoordSystem<float> eye;
    float fov = 0;
    // Shot 1: 27.5 in front of the speaker at its eye height, looking back at its eye.
    ASSERT_TRUE(m.GetCameraPos(1, speaker.GetHandle(), listener.GetHandle(), &eye, &fov, false));
    EXPECT_NEAR(eye.m_Translation.x, 100, 1e-4);
    EXPECT_NEAR(eye.m_Translation.y, 27.5, 1e-4);
    EXPECT_NEAR(eye.m_Translation.z, 60, 1e-4);
    EXPECT_NEAR(fov, 0.56f, 1e-6);
    // Looking along -y, tipped down by the vertical value, right is -x.
    EXPECT_LT(eye.GetForward().y, -0.9f);
    EXPECT_LT(eye.GetForward().z, 0.0f);
    // The turned view keeps the cosine of half the field of view as its length, as the frame
    // was always built.
    EXPECT_NEAR(eye.GetRight().x, -std::cos(0.28f) * std::cos(0.28f), 1e-5);
    EXPECT_NEAR(eye.GetRight().y, 0.0f, 1e-6);

    // Flipped, the sideways offsets change sign: shot 2's camera x goes from -0.28 to +0.28.
    ASSERT_TRUE(m.GetCameraPos(2, speaker.GetHandle(), listener.GetHandle(), &eye, &fov, false));
    // 0.28 times the eye height of 50 is 14 units, so the camera stands at x = 86, and at 114 when
    // flipped.
    EXPECT_NEAR(eye.m_Translation.x, 100 - 0.28f * 50, 1e-3);
    ASSERT_TRUE(m.GetCameraPos(2, speaker.GetHandle(), listener.GetHandle(), &eye, &fov, true));
    EXPECT_NEAR(eye.m_Translation.x, 100 + 0.28f * 50, 1e-3);

    // The distance correction: 64 units keeps the table's value, 400 quarters it.
    tagCameraSettingDlg& own = table[59];
    // Clears the shot first, so only the fields set below have a say in the result.
    own = {};
    own.fov = 1.0f;
    own.target[1] = 2.0f; // 64 units ahead of the first eye's foot point, in metres
    own.modes = 0;
    ASSERT_TRUE(m.GetCameraPos(60, speaker.GetHandle(), listener.GetHandle(), &eye, &fov, false));
    EXPECT_NEAR(fov, 1.0f, 1e-6);
    // At 32 units to the metre 12.5 becomes 400 units, against 64 for the value before.
    own.target[1] = 12.5f;
    ASSERT_TRUE(m.GetCameraPos(60, speaker.GetHandle(), listener.GetHandle(), &eye, &fov, false));
    EXPECT_NEAR(fov, 0.25f, 1e-6);

    // An unset shot looks straight up: no frame, the eye stays; shots outside the table fail.
    const _CCoordSystem<float> kept = eye;
    EXPECT_FALSE(m.GetCameraPos(40, speaker.GetHandle(), listener.GetHandle(), &eye, &fov, false));
    EXPECT_EQ(eye.m_Translation, kept.m_Translation);
    // Valid shots run from 1 to 60; the numbers just outside on either side must be refused.
    EXPECT_FALSE(m.GetCameraPos(0, speaker.GetHandle(), listener.GetHandle(), &eye, &fov, false));
    EXPECT_FALSE(m.GetCameraPos(61, speaker.GetHandle(), listener.GetHandle(), &eye, &fov, false));
    // An empty listener handle leaves the shot without a second person, and UpdateCamera reports
    // this instead of moving the camera.
    EXPECT_FALSE(m.UpdateCamera(speaker.GetHandle(), Handle(), 1, false));
    EXPECT_TRUE(rts.HasMessage("GetCameraPos failed"));
}

// ---- the object ----------------------------------------------------------------------------------

TEST(PalaverObject, TheRecordReadsBackByteForByteAndAnotherVersionIsRefused)
{
    FileRts rts;
    rts.SetAsRuntime();
    Palaver p(NewGuid(), CLSID_Palaver, nullptr);
    // The setters take an untyped pointer, so each buffer has the full size of its row, 256 and 64
    // bytes.
    char wave[256] = "Data\\wav\\";
    char start[64] = "Hello";
    ASSERT_TRUE(p.SetWavePath(wave));
    ASSERT_TRUE(p.SetStartNode(start));
    MemoryStorage out;
    // Opened without data the storage is written to; built from bytes it is read. Serialize serves
    // both directions.
    out.Open(nullptr, 0);
    ASSERT_NE(p.Serialize(&out), 0);
    // A string is stored as a 4-byte length that counts the closing zero, followed by its
    // characters: the 9 of the wave path give 10, "Hello" gives 6 and an empty string 1 with a
    // single zero.
    const std::vector<BYTE>& bytes = out.Bytes();
    // version 1, "" (1), wave path, start node, "" ...
    const std::vector<BYTE> head = {1,   0,   0,   0,   1,    0,   0,   0,   0,    10, 0, 0, 0,
                                    'D', 'a', 't', 'a', '\\', 'w', 'a', 'v', '\\', 0,  6, 0, 0,
                                    0,   'H', 'e', 'l', 'l',  'o', 0,   1,   0,    0,  0, 0};
    // Must hold before the next line, which reads that many bytes from the start.
    ASSERT_GE(bytes.size(), head.size());
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + head.size()), head);

    // Reads the record into a fresh object and writes it again. A field read in the wrong order or
    // left out would shift or change the second record.
    Palaver back(NewGuid(), CLSID_Palaver, nullptr);
    MemoryStorage in(bytes);
    ASSERT_NE(back.Serialize(&in), 0);
    MemoryStorage again;
    again.Open(nullptr, 0);
    back.Serialize(&again);
    // Equal but for the base part's own handle-free fields: the whole record matches.
    EXPECT_EQ(again.Bytes(), bytes);

    std::vector<BYTE> damaged = bytes;
    // Changes the lowest byte of the version from 1 to 2 and leaves the rest intact, so the
    // refusal can come only from the version.
    damaged[0] = 2;
    MemoryStorage bad(damaged);
    EXPECT_EQ(back.Serialize(&bad), 0);

    // Long start nodes are cut and reported, and still taken.
    char longName[80];
    std::memset(longName, 'n', 70);
    // 70 characters and a closing zero: 7 more than the field can hold.
    longName[70] = 0;
    EXPECT_TRUE(p.SetStartNode(longName));
    char got[64];
    p.GetStartNode(got);
    EXPECT_EQ(std::strlen(got), 63u);
    // \xE4 is one byte, the umlaut as the message stores it. The n after it is no hex digit and so
    // ends the escape.
    EXPECT_TRUE(rts.HasMessage("String l\xE4nger als 63 Zeichen"));

    // The factory stores the class-wide shot table after its version.
    PalaverFactory factory;
    MemoryStorage table;
    table.Open(nullptr, 0);
    ASSERT_EQ(factory.Serialize(&table), 1);
    EXPECT_EQ(table.Bytes().size(), 4u + 2760u);
}

TEST(PalaverObject, ADialogFileFromTheFileManagerLoadsAndBadFilesAreReported)
{
    FileRts rts;
    rts.SetAsRuntime();
    rts.files.Add("Data\\Dialog\\talk.dlg", Bytes(Sample()));
    rts.files.Add("Data\\Dialog\\talk.txt", dgivwriter::WriteTextFile("(10): Good day\n"));
    auto old = Bytes(Sample());
    // Spoils the first byte of the header while the nodes behind it stay intact, so the refusal
    // can come only from the header check.
    old[0] = 'X';
    rts.files.Add("old.dlg", old);
    Palaver p(NewGuid(), CLSID_Palaver, nullptr);
    p.AfterLoad();
    char name[256] = "Data\\Dialog\\talk.dlg";
    ASSERT_TRUE(p.SetDialogFile(name));
    EXPECT_TRUE(p.IsLoaded());
    EXPECT_EQ(p.Manager().NodeCount(), 4);
    char wave[256];
    // Nothing in this test sets the path; it comes from the dialog's folder with "wav\" added.
    p.GetWavePath(wave);
    EXPECT_STREQ(wave, "Data\\Dialog\\wav\\");
    tagString64 hello{"hello"};
    EXPECT_EQ(p.GetDialogNodeInfo(hello).type, 1u);
    EXPECT_STREQ(p.GetDialogNodeInfo(hello).name, "Hello");

    char bad[256] = "old.dlg";
    p.SetDialogFile(bad);
    // The object had a dialog loaded a moment before, so this also shows that a failed load
    // withdraws the earlier success.
    EXPECT_FALSE(p.IsLoaded());
    EXPECT_TRUE(rts.HasMessage("Invalid file header for \"old.dlg\", maybe old dialogfile"));
    char missing[256] = "none.dlg";
    p.SetDialogFile(missing);
    EXPECT_TRUE(rts.HasMessage("Failed to load dialogfile \"none.dlg\"..."));
}
// ---- copying, assets and GUI messages --------------------------------------------------------------

// A row's value read through the attribute table, as the copy reads it.
std::vector<BYTE> RowValue(Palaver& p, DWORD row)
{
    // One size per row in table order, which must match what the row's getter writes, as the
    // buffer is made just that big. Row 11 is the whole shot table.
    static const DWORD sizes[15] = {256, 256, 16, 1, 64, 64, 4, 16, 4, 4, 4, 2760, 1, 1, 4};
    Attribute a{};
    EXPECT_TRUE(p.GetAttributeInfo(row, &a, nullptr, false)) << row;
    std::vector<BYTE> value(sizes[row]);
    a.get(&p, value.data());
    return value;
}

TEST(PalaverObject, CopyingGivesEveryOwnRowToTheCopyAndTheSharedTablesStay)
{
    FileRts rts;
    rts.SetAsRuntime();
    // The copy asks the datatype manager how large a value is. Filling in these sizes is what lets
    // it carry those rows over.
    rts.types.sizes[DT_FILENAME] = 256;
    rts.types.sizes[DT_STRING64] = 64;
    rts.types.sizes[DT_CAMERASETTINGDLG] = sizeof(tagCameraSettingDlg);
    rts.files.Add("Data\\Dialog\\talk.dlg", Bytes(Sample()));
    rts.files.Add("Data\\Dialog\\talk.txt", dgivwriter::WriteTextFile("(10): Good day\n"));
    PlainObject batch, gui;
    rts.Add(&batch, "batch");
    rts.Add(&gui, "gui");

    Palaver from(NewGuid(), CLSID_Palaver, nullptr);
    rts.Add(&from, "from");
    // Takes the object out of its loading state, so that SetDialogFile loads at once.
    from.SetLoading(false);
    char file[256] = "Data\\Dialog\\talk.dlg", wave[256] = "speech\\";
    char start[64] = "Hello", active[64] = "Reply";
    // The rows for the script and the GUI travel as 16-byte GUIDs, not as Handle objects.
    _GUID batchGuid = batch.GetHandle().Get(), guiGuid = gui.GetHandle().Get();
    // Every value set here differs from its default, such as 9 against 5 for the period, so a row
    // the copy left out would show.
    bool off = false, on = true;
    int period = 9;
    DWORD thought = 600, pc = 601, npc = 602, display = 1234;
    ASSERT_TRUE(from.SetDialogFile(file));
    from.SetWavePath(wave);
    // Comes after the dialog file, since loading can set the path itself.
    from.SetStartNode(start);
    from.SetActiveNode(active);
    from.SetDialogBatch(&batchGuid);
    from.SetGUI(&guiGuid);
    from.SetModal(&off);
    from.SetBatchPeriod(&period);
    from.SetThoughtGroupID(&thought);
    from.SetPCGroupID(&pc);
    from.SetNPCGroupID(&npc);
    from.SetDoLookAt(&off);
    from.SetFlipDialogAxis(&on);
    from.SetPalaverNodeDisplayTime(&display);
    // Kept from before the copying, to show later that writing the shared table onto itself
    // changes nothing.
    const std::vector<BYTE> table = RowValue(from, 11);

    struct Case
    {
        const char* what;
        bool knowsString64;
        std::vector<DWORD> differing; // rows the copy keeps its own value of
    };
    const Case cases[] = {
        {"every row", true, {}},
        // A datatype the manager cannot size is skipped: the two node names stay the copy's.
        {"a row of an unknown type", false, {4, 5}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.knowsString64)
            rts.types.sizes[DT_STRING64] = 64;
        else
            rts.types.sizes.erase(DT_STRING64);
        // A new target on each pass, so a row skipped this time cannot still hold the value from
        // the pass before.
        Palaver to(NewGuid(), CLSID_Palaver, nullptr);
        rts.Add(&to, "to");
        to.SetLoading(false);
        Handle copy = to.GetHandle();
        ASSERT_TRUE(from.OnCopyObject(copy));
        for (DWORD row = 0; row < 15; ++row)
        {
            const bool differs = std::find(c.differing.begin(), c.differing.end(), row) != c.differing.end();
            // Checks both ways: a copied row must be equal, and a skipped one must really differ.
            EXPECT_EQ(RowValue(to, row) != RowValue(from, row), differs) << row;
        }
        // The copy loaded the dialog its name names, and its wave path is the source's.
        EXPECT_TRUE(to.IsLoaded());
        EXPECT_EQ(to.Manager().NodeCount(), 4);
        // The camera table and the display time are the class's: they are written onto themselves.
        EXPECT_EQ(RowValue(from, 11), table);
        DWORD shown = 0;
        from.GetPalaverNodeDisplayTime(&shown);
        EXPECT_EQ(shown, 1234u);
        // The target is destroyed at the end of this pass, so the runtime must let go of it first.
        rts.Remove(copy);
    }

    // An object the runtime does not know takes no copy.
    PlainObject stranger;
    Handle unknown = stranger.GetHandle();
    EXPECT_FALSE(from.OnCopyObject(unknown));
    DWORD none = 0;
    // The display time is static. Setting it back to 0 keeps 1234 from reaching the tests that
    // follow.
    from.SetPalaverNodeDisplayTime(&none);
}

// The callback is a plain function that gets nothing but the asset, so the names have to be
// gathered outside it.
std::vector<std::string> g_assets;
void CollectAsset(const tagASSETINFO& asset)
{
    EXPECT_EQ(asset.dwKind, 6u);
    EXPECT_EQ(asset.dwFlag, 0u);
    g_assets.push_back(asset.szName);
}

TEST(PalaverObject, TheAssetsAreTheDialogItsTextsTheSpeechOfTheSpokenNodesAndTheSpeakerTable)
{
    FileRts rts;
    rts.SetAsRuntime();
    rts.files.Add("Data\\Dialog\\Scene1\\talk.dlg", Bytes(Sample()));
    rts.files.Add("talk.dlg", Bytes(Sample()));
    auto old = Bytes(Sample());
    // With a spoiled header the nodes are never read, and so no speech is listed, although the
    // names derived from the path still are.
    old[0] = 'X';
    rts.files.Add("Data\\Dialog\\old.dlg", old);
    struct Case
    {
        const char* what;
        const char* file;
        const char* wavePath;
        std::vector<std::string> assets;
    };
    // Of Sample's nodes Hello (1) and Reply (2) speak; Ev (5) and Pause (7) do not.
    const Case cases[] = {
        {"no dialog file", "", "", {}},
        {"a dialog under a dialog folder",
         "Data\\Dialog\\Scene1\\talk.dlg",
         "speech\\",
         {"Data\\Dialog\\Scene1\\talk.dlg", "Data\\Dialog\\Scene1\\talk.txt", "speech\\Hello.wav", "speech\\Reply.wav",
          "Data\\Dialog\\DialogSpeakers.ini"}},
        {"no wave path and no speaker table", "talk.dlg", "", {"talk.dlg", "talk.txt", "Hello.wav", "Reply.wav"}},
        {"a file that is no dialog",
         "Data\\Dialog\\old.dlg",
         "",
         {"Data\\Dialog\\old.dlg", "Data\\Dialog\\old.txt", "Data\\Dialog\\DialogSpeakers.ini"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Palaver p(NewGuid(), CLSID_Palaver, nullptr);
        p.SetLoading(false);
        // The case holds constant text while the setters want writable memory, hence the copies.
        char file[256], wave[256];
        std::snprintf(file, sizeof(file), "%s", c.file);
        std::snprintf(wave, sizeof(wave), "%s", c.wavePath);
        p.SetDialogFile(file);
        // Must follow the dialog file: an empty path set here replaces the one taken from the
        // folder, which is why the third case lists plain "Hello.wav".
        p.SetWavePath(wave);
        g_assets.clear();
        rts.messages.clear();
        // The result is false even though assets were reported; the callback carries the answer,
        // not the return value.
        EXPECT_FALSE(p.GetAssetInfo(&CollectAsset));
        EXPECT_EQ(g_assets, c.assets);
    }
    // Messages are cleared for each case, so this sees only those of the last one, the file with
    // the spoiled header.
    EXPECT_TRUE(rts.HasMessage("Invalid file header for \"Data\\Dialog\\old.dlg\", maybe old dialogfile"));
}

// Only a left-button press on a text of the thought group picks the thought on show.
TEST(PalaverObject, ALeftPressOnTheThoughtGroupPicksTheThoughtOnShow)
{
    FileRts rts;
    rts.SetAsRuntime();
    Dialog d;
    Node q = N("Q", 1, 6, 0, 2, 0);
    q.wait = 1;
    d.nodes = {q, N("T1", 2, 4, 3000, 1, 1), N("T2", 3, 4, 6000, 0, 1), N("Picked", 4, 2, 0, 0, 0)};
    // T1 leads to Picked and T2 nowhere, so reaching Picked proves that T1, the thought on show,
    // was taken.
    d.links = {{1, 2}, {1, 3}, {2, 4}};
    rts.files.Add("ask.dlg", Bytes(d));
    rts.files.Add("ask.txt", dgivwriter::WriteTextFile("(2): one\n(3): two\n"));
    Palaver p(NewGuid(), CLSID_Palaver, nullptr);
    p.SetLoading(false);
    char file[256] = "ask.dlg";
    ASSERT_TRUE(p.SetDialogFile(file));
    ASSERT_TRUE(p.IsLoaded());
    // Starts the manager directly, without activating the object, so the test alone decides when a
    // frame runs.
    p.Manager().Initialize();
    struct Case
    {
        const char* what;
        DWORD group, bits;
        const char* current;
    };
    // The bits must be exactly the left press. A press joined by another bit is ignored, as are a
    // release and a press on another group.
    const Case cases[] = {
        {"a press on a thought", 500, eGUIMSG_LBUTTONDOWN, "Picked"},
        {"a press on the PC group", 501, eGUIMSG_LBUTTONDOWN, "Q"},
        {"a release on a thought", 500, eGUIMSG_LBUTTONUP, "Q"},
        {"a press together with another bit", 500, eGUIMSG_LBUTTONDOWN | eGUIMSG_LBUTTONUP, "Q"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A picked thought moves the conversation on, so each case starts again from Q with T1 on
        // show.
        p.Manager().Reset();
        p.Manager().Run(0);
        ASSERT_STREQ(p.Manager().ThoughtNode()->Name(), "T1");
        tagGUIMsg message{c.bits, c.group, 0, nullptr, {}, 0};
        p.OnGuiMsg(&message);
        EXPECT_STREQ(p.Manager().CurrentNode()->Name(), c.current);
    }
    // A null message must be ignored, not read.
    p.OnGuiMsg(nullptr);
}

// ---- the editor marker ---------------------------------------------------------------------------

class EditorView : public ISZ_DrawSelfParameter
{
public:
    // Counts the requests for the camera; drawing both passes must ask only once.
    int asked = 0;
    CRECamera camera;
    CRECamera* GetCamera() override
    {
        ++asked;
        return &camera;
    }
    bool IsDrawTest() override { return false; }
    DWORD GetColor() override { return 0; }
    float GetAlpha() override { return 1; }
};

TEST(PalaverObject, TheEditorMarkerIsATranslucentCylinderDrawnOutsideThenInside)
{
    FileRts rts;
    rts.SetAsRuntime();
    CRecordingDevice device;
    device.OpenForTest(64, 64);
    // The drawing code reaches its device through this global pointer, so it has to be set before
    // Draw3D.
    RE = &device;
    Palaver p(NewGuid(), CLSID_Palaver, nullptr);
    _CCoordSystem<float> at;
    at.m_Translation = _Point3<float>(100, 200, 30);
    p.SetPos(at);
    EditorView view;
    p.Draw3D(&view);
    // Cleared before the local device goes out of scope, so no later test draws through a dangling
    // pointer.
    RE = nullptr;
    EXPECT_EQ(view.asked, 1);
    ASSERT_GT(device.draws.size(), 0u);
    // Two passes over the same cylinder give an even number of draws, the outside in the first
    // half and the inside in the second.
    ASSERT_EQ(device.draws.size() % 2, 0u) << "the same cylinder twice";
    EXPECT_EQ(device.states.cull, 1u) << "the inside faces last";
    EXPECT_EQ(device.states.shade, 1u);
    EXPECT_TRUE(device.states.zTest);
    // Depth is tested but not written: the translucent marker hides behind solid things yet does
    // not cover what is drawn after it.
    EXPECT_FALSE(device.states.zWrite);
    EXPECT_EQ(device.states.zFunc, 1u);
    EXPECT_TRUE(device.states.blend);
    EXPECT_EQ(device.states.blendSrc, 4u);
    EXPECT_EQ(device.states.blendDst, 5u);
    // The cylinder stands from 8 below to 24 above the dialog's place, 16 wide at its foot.
    float low = 1e9f, high = -1e9f, reach = 0;
    // Measures the first half alone, since the second pass repeats the same cylinder.
    for (std::size_t k = 0; k < device.draws.size() / 2; ++k)
    {
        const CRecordingDevice::CDraw& d = device.draws[k];
        for (std::uint32_t i = 0; i < d.vertexCount; ++i)
        {
            const float* v = &d.Vertex<float>(i);
            low = std::min(low, v[2]);
            high = std::max(high, v[2]);
            // Distance from the vertical axis through the dialog's place, so the largest value is
            // the radius at the widest point.
            reach = std::max(reach, std::hypot(v[0] - 100.0f, v[1] - 200.0f));
        }
    }
    // The place lies at height 30, so the foot is at 30 - 8 = 22 and the top at 30 + 24 = 54.
    EXPECT_NEAR(low, 22.0f, 1e-3f);
    EXPECT_NEAR(high, 54.0f, 1e-3f);
    EXPECT_NEAR(reach, 16.0f, 0.05f);
}
} // namespace
