// The dialog compiler's output loads through the dialog object's own loader from the file
// manager: nodes, types, fields, successors, texts and speakers are those of the description,
// and the speaker table maps a speaker to its object. Bad descriptions name their line.
#include "DialogManager.h"
#include "Palaver.h"

#include "Authoring.h"
#include "DialogSource.h"
#include "FakeRts.h"
#include "MemFileManager.h"
#include "TestObjects.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Compiles dialog descriptions and compares the result with what a real dialog object makes of it.
// In the first test the compiled dialog, its texts and its speaker entries are put into an
// in-memory file manager, which this runtime hands out; a Palaver then loads them by name and its
// node graph is compared field by field. The runtime must be installed, and the speaker's object
// registered, before the load, because the load looks both up. The second test feeds faulty
// descriptions and checks the error each one throws.
class CompilerRts : public FakeRts
{
public:
    aktenhof_test::MemFileManager files;
    IAktenhof* GetFileManager() override { return &files; }
};

// Copies the characters unchanged and adds no closing zero, so the stored file is exactly as long
// as the text.
std::vector<std::uint8_t> Bytes(const std::string& s)
{
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// Uses all five node types the test maps to numbers, one id given by hand, a quoted word and
// letters outside ASCII, so that one load exercises each of them.
const char* const Source = R"(# The gate keeper's talk.
speaker veyra
speaker Anna = gloKeeperCH

node Greeting
    type npc
    speaker Anna
    listener veyra
    camera 2
    text Good evening, traveller.
    speech greeting.wav
    next Ask

node Ask
    type line
    id 40
    speaker Anna
    listener veyra
    random yes
    timeout 500
    text Where to?
    text Where are you going, then?
    next ToTown
    next ToHills
    next Silence

node ToTown
    type thought
    speaker veyra
    listener Anna
    timeout 3000
    text To the town.
    next TownAnswer

node ToHills
    type thought
    speaker veyra
    listener Anna
    timeout 6000
    text Up the hills, with the "big" pack.
    next HillsAnswer

node Silence
    type pause
    timeout 9000
    wait yes

node TownAnswer
    type npc
    speaker Anna
    listener veyra
    text Follow the road. Über die Brücke.

node HillsAnswer
    type event
)";

TEST(DialogCompiler, ItsFilesLoadThroughTheDialogObjectWithTheFactsOfTheDescription)
{
    const dgivwriter::CompiledDialog c = dgivwriter::CompileDialog(Source, "gate.dialog");
    CompilerRts rts;
    rts.SetAsRuntime();
    PlainObject keeper;
    // Registered under the name that the speaker line gives Anna, so that the load can turn this
    // name into a handle.
    rts.Add(&keeper, "gloKeeperCH");
    const auto dialog = dgivwriter::WriteDialog(c.dialog);
    rts.files.Add("Data\\Dialog\\Gate\\gate.dlg", dialog);
    rts.files.Add("Data\\Dialog\\Gate\\gate.txt", Bytes(c.texts));
    // The compiler returns bare entries, so the section heading is added here. The table lies in
    // the Dialog folder, one above the dialog's own folder, where the loader looks for it.
    rts.files.Add("Data\\Dialog\\DialogSpeakers.ini", Bytes("[Speakers]\n" + c.speakerEntries));
    EXPECT_EQ(c.speakerEntries, "Anna=gloKeeperCH\n");
    ASSERT_EQ(c.speech.size(), 1u);
    // Speech is reported as pairs of node name and wave file. Only Greeting has a speech line,
    // hence the single entry.
    EXPECT_EQ(c.speech[0], (std::pair<std::string, std::string>("Greeting", "greeting.wav")));

    Palaver p(NewGuid(), CLSID_Palaver, nullptr);
    p.AfterLoad();
    char name[256] = "Data\\Dialog\\Gate\\gate.dlg";
    ASSERT_TRUE(p.SetDialogFile(name));
    // Prints the first reported message when the load fails; the check for an empty list keeps the
    // index valid.
    ASSERT_TRUE(p.IsLoaded()) << (rts.messages.empty() ? "" : rts.messages[0]);
    const CDialogManager& m = p.Manager();
    ASSERT_EQ(m.NodeCount(), 7);
    struct Expect
    {
        const char* name;
        DWORD id;
        int type, timeOut, speaker, listener, successors, texts;
    };
    // Ids run 1, 2, ... in file order, skipping the one given (40) to Ask.
    const Expect expected[] = {{"Greeting", 1, 6, 0, 2, 1, 1, 1},   {"Ask", 40, 1, 500, 2, 1, 3, 2},
                               {"ToTown", 2, 4, 3000, 1, 2, 1, 1},  {"ToHills", 3, 4, 6000, 1, 2, 1, 1},
                               {"Silence", 4, 7, 9000, 0, 0, 0, 0}, {"TownAnswer", 5, 6, 0, 2, 1, 0, 1},
                               {"HillsAnswer", 6, 5, 0, 0, 0, 0, 0}};
    // Nodes keep the order of the description, whatever their ids: Ask has id 40 and still sits at
    // index 1.
    for (int i = 0; i < 7; ++i)
    {
        const CDialogNode* n = m.Node(i);
        const Expect& e = expected[i];
        EXPECT_STREQ(n->Name(), e.name);
        EXPECT_EQ(n->m_dwId, e.id) << e.name;
        EXPECT_EQ(n->m_iType, e.type) << e.name;
        EXPECT_EQ(n->m_iTimeOut, e.timeOut) << e.name;
        EXPECT_EQ(n->m_iSpeakerId, e.speaker) << e.name;
        EXPECT_EQ(n->m_iListenerId, e.listener) << e.name;
        EXPECT_EQ(n->m_iSuccessorCount, e.successors) << e.name;
        EXPECT_EQ(n->m_iTextCount, e.texts) << e.name;
    }
    EXPECT_EQ(m.Node(0)->m_iCamera, 2);
    EXPECT_EQ(m.Node(1)->m_bRandom, 1);
    EXPECT_EQ(m.Node(4)->m_dwWait, 1u);
    // Successors in the order of the "next" lines.
    EXPECT_STREQ(m.Node(1)->Successor(0)->Name(), "ToTown");
    EXPECT_STREQ(m.Node(1)->Successor(1)->Name(), "ToHills");
    EXPECT_STREQ(m.Node(1)->Successor(2)->Name(), "Silence");
    // ToHills is linked to a node defined after it, so successors are resolved once all nodes are
    // known.
    EXPECT_STREQ(m.Node(3)->Successor(0)->Name(), "HillsAnswer");
    // Texts in slot order, UTF-8 become UTF-16.
    EXPECT_EQ(m.Node(1)->Text(0)->Text(), u"Where to?");
    EXPECT_EQ(m.Node(1)->Text(1)->Text(), u"Where are you going, then?");
    EXPECT_EQ(m.Node(3)->Text(0)->Text(), u"Up the hills, with the \"big\" pack.");
    EXPECT_EQ(m.Node(5)->Text(0)->Text(), u"Follow the road. \u00dcber die Br\u00fccke.");
    // Speakers: the player by name, Anna through the speaker table.
    ASSERT_EQ(m.SpeakerCount(), 2);
    EXPECT_STREQ(m.Speaker(0)->m_szName, "veyra");
    EXPECT_STREQ(m.Speaker(1)->m_szName, "Anna");
    EXPECT_STREQ(m.Speaker(1)->m_szObjectName, "gloKeeperCH");
    // The handle shows that the object name from the table was looked up in the runtime, not
    // merely stored.
    EXPECT_EQ(m.Speaker(1)->m_hObject, keeper.GetHandle());
}

TEST(DialogCompiler, BadDescriptionsNameTheirLine)
{
    struct Case
    {
        const char* what;
        std::string source;
        int line;
        // Only a part of the message, so the wording around it may change.
        const char* reason;
    };
    const std::string head = "speaker veyra\nspeaker Anna\n";
    const Case cases[] = {
        {"unknown type", head + "node A\n type chat\n", 4, "unknown node type \"chat\""},
        {"no type", head + "node A\n text hi\n", 3, "has no type"},
        {"unknown speaker", head + "node A\n type npc\n speaker Bert\n", 5, "no speaker \"Bert\""},
        {"unknown successor", head + "node A\n type npc\n next B\n", 5, "no node \"B\""},
        {"twice the same node", head + "node A\n type npc\nnode a\n type npc\n", 5, "defined twice"},
        {"name too long for NodeNr", head + "node " + std::string(32, 'x') + "\n", 3, "1 to 31"},
        {"time-out on an event", head + "node A\n type event\n timeout 5\n", 3, "no time-out"},
        {"text on a pause", head + "node A\n type pause\n text hi\n", 5, "shows no text"},
        {"speech on a thought", head + "node A\n type thought\n speaker veyra\n speech a.wav\n", 3, "plays no speech"},
        {"random off a line node", head + "node A\n type npc\n random yes\n", 3, "only a line node"},
        {"a number that is none", head + "node A\n type npc\n timeout soon\n", 5, "whole number"},
        {"speaker after the nodes", head + "node A\n type npc\nspeaker Bert = gloBertCH\n", 5,
         "speakers (with their objects) come before"},
        {"a line outside any node", "type npc\n", 1, "belongs to a node"},
        {"two ids alike", head + "node A\n type npc\n id 3\nnode B\n type npc\n id 3\n", 6, "id 3"},
        {"bad UTF-8", head + "node A\n type npc\n text \xff\n", 5, "not UTF-8"},
        {"a reply of time-out 0", head + "node A\n type npc\n next R\nnode R\n type thought\n", 5, "never show"},
        {"two replies at one time-out",
         head + "node A\n type npc\n next R\n next S\nnode R\n type thought\n timeout 5\nnode S\n type thought\n "
                "timeout 5\n",
         6, "the same time-out"},
    };
    for (const Case& c : cases)
    {
        try
        {
            dgivwriter::CompileDialog(c.source, "bad.dialog");
            // Reached only if nothing was thrown. It records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << c.what << ": compiled";
        }
        catch (const authoring::SourceError& e)
        {
            EXPECT_EQ(e.line, c.line) << c.what << ": " << e.what();
            EXPECT_NE(e.reason.find(c.reason), std::string::npos) << c.what << ": " << e.what();
            // rfind with start 0 can match only at the beginning, so this demands that the message
            // opens with the source's name.
            EXPECT_EQ(std::string(e.what()).rfind("bad.dialog:", 0), 0u) << e.what();
        }
    }
}
} // namespace
