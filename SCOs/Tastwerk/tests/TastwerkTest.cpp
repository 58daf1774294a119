// The input dispatcher against the object model's fakes: which rows an event reaches, what the
// scripts get, the list attributes and the stored record.
#include "Tastwerk.h"
#include "FakeInput.h"
#include "TestRts.h"

#include "MemoryStorage.h"
#include "TestObjects.h"

#include <ISCO_Script.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A script object that has the dispatcher's functions (or none) and records each call.
class ScriptChild : public RtsObject, public ISCO_Script
{
public:
    // The children write to one shared log, which makes the order of calls between them visible.
    // The log is not owned and must outlive them.
    explicit ScriptChild(std::vector<std::string>* log, bool hasFunctions = true)
        : RtsObject(NewGuid(), NewGuid(), nullptr), m_pLog(log), m_bHasFunctions(hasFunctions)
    {
    }
    std::string name;

    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Script)
            return OfferInterface(static_cast<ISCO_Script*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    bool RunScript(Handle) override { return false; }
    // Returns the name pointer itself as the code, which lets RunRezitation check that both
    // arguments belong together.
    void* FindRezitation(const char* function) override { return m_bHasFunctions ? (void*)function : nullptr; }
    bool RunRezitation(const char* function, void* code, Handle) override
    {
        // Builds an entry such as "a.OnMouseMove -3 7": object name, function, then the parameters
        // in the order they were pushed.
        std::string call = name + "." + (function ? function : "?");
        for (int p : m_Params)
            call += " " + std::to_string(p);
        // Compares addresses, not text; this holds because Call passes the same pointer to the
        // lookup and to the run.
        if (code != function)
            call += " (wrong function)";
        m_pLog->push_back(call);
        return true;
    }
    bool StackReset() override
    {
        // If Call did not reset the stack, the deltas of one move would turn up again in the next
        // entry.
        m_Params.clear();
        return true;
    }
    bool StackPushParameter(DATATYPEID type, int count, void* data, bool copy) override
    {
        EXPECT_EQ(type, DT_INT);
        EXPECT_EQ(count, 1);
        EXPECT_TRUE(copy);
        int value = 0;
        // Read at once, because the pointer leads to a local variable of Call.
        std::memcpy(&value, data, sizeof(value));
        m_Params.push_back(value);
        return true;
    }
    bool StackPopParameter(DATATYPEID&, int&, void*&) override { return false; }
    bool GetReturnValue(DATATYPEID&, int&, void*&) override { return false; }
    bool Compile(const char*) override { return false; }
    void ClearEmbeddedScript() override {}
    bool IsEmbeddedScript() override { return false; }
    char* GetScriptFileName() override { return nullptr; }
    bool SetScriptFileName(char*) override { return false; }
    bool SaveScript(bool, char*) override { return false; }
    char* GetScriptCode() override { return nullptr; }
    void* GetCompiler() override { return nullptr; }

private:
    std::vector<std::string>* m_pLog;
    bool m_bHasFunctions;
    std::vector<int> m_Params;
};

// The device is a plain pointer that a test can set to null to play a runtime without input.
class InputRts : public TestRts
{
public:
    FakeInput* input = nullptr;
    IEingabor* GetInputDevice() override { return input; }
};

// Negative deltas are stored as their unsigned pattern, so -3 becomes 4294967293, and Call has to
// turn them back.
SInputEvent Mouse(DWORD sub, int dx = 0, int dy = 0)
{
    return {INPUTKIND_MOUSE, sub, static_cast<DWORD>(dx), static_cast<DWORD>(dy), 0};
}
// Takes the key code, not the row index: code 1 is reached by a row with index 0.
SInputEvent Key(DWORD sub, DWORD code)
{
    return {INPUTKIND_KEY, sub, code, 0, 0};
}

class TastwerkTest : public ::testing::Test
{
protected:
    // The runtime and its device are in place before the dispatcher is made, because the Tastwerk
    // constructor already asks for the device.
    void SetUp() override
    {
        rts.SetAsRuntime();
        rts.input = &input;
        a.name = "a";
        b.name = "b";
        rts.Track(&a, "a");
        rts.Track(&b, "b");
        dispatcher = std::make_unique<Tastwerk>(NewGuid(), CLSID_Tastwerk, nullptr);
        rts.Track(dispatcher.get(), "keys");
    }
    // Sets the size first, since SetDispatchList copies as many rows as the list holds at that
    // moment. The const_cast is needed just for the void* parameter; the setter reads from the
    // buffer.
    void Rows(const std::vector<tagDispatchInput>& rows)
    {
        int size = static_cast<int>(rows.size());
        ASSERT_TRUE(dispatcher->SetDispatchListSize(&size));
        ASSERT_TRUE(dispatcher->SetDispatchList(const_cast<tagDispatchInput*>(rows.data())));
    }
    tagDispatchInput Row(DWORD code, const RtsObject& target)
    {
        tagDispatchInput row{};
        row.code = code;
        static_cast<_GUID&>(row.target) = const_cast<RtsObject&>(target).GetHandle().Get();
        return row;
    }

    // The declaration order matters: the log exists before the children that take its address, and
    // the dispatcher, declared last, is destroyed before the runtime and the device.
    std::vector<std::string> calls;
    InputRts rts;
    FakeInput input;
    ScriptChild a{&calls}, b{&calls};
    std::unique_ptr<Tastwerk> dispatcher;
};

// Runs one event per case against a single list and compares the whole log, so an extra call fails
// a case just as a missing one does.
TEST_F(TastwerkTest, EachEventReachesTheMatchingRowsInListOrder)
{
    struct Case
    {
        const char* what;
        SInputEvent event;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"escape", Key(INPUTSUB_KEYDOWN, 1), {"a.OnKeyDown"}},
        {"escape up", Key(INPUTSUB_KEYUP, 1), {"a.OnKeyUp"}},
        {"index 84 is F11", Key(INPUTSUB_KEYDOWN, 87), {"b.OnKeyDown"}},
        {"index 133", Key(INPUTSUB_KEYDOWN, 223), {"a.OnKeyDown"}},
        {"an unbound key", Key(INPUTSUB_KEYDOWN, 30), {}},
        {"move", Mouse(INPUTSUB_MOVE, -3, 7), {"a.OnMouseMove -3 7", "b.OnMouseMove -3 7", "a.OnMouseMove -3 7"}},
        {"left down", Mouse(INPUTSUB_LEFTDOWN), {"b.OnLMouseDown"}},
        {"left up", Mouse(INPUTSUB_LEFTUP), {"b.OnLMouseUp"}},
        {"right down", Mouse(INPUTSUB_RIGHTDOWN), {"a.OnRMouseDown"}},
        {"right up", Mouse(INPUTSUB_RIGHTUP), {"a.OnRMouseUp"}},
        {"wheel", Mouse(INPUTSUB_WHEEL, 1), {}},
        {"middle", Mouse(INPUTSUB_MIDDLEDOWN), {}},
        {"another kind", SInputEvent{3, INPUTSUB_KEYDOWN, 1, 0, 0}, {}},
    };
    // Index 0 stands for key code 1, 84 for 87 and 133 for 223. The rows 83 and 90 name no key,
    // and 149 and 200 lie beyond the mouse codes, so these four must stay silent in all cases.
    Rows({Row(0, a), Row(84, b), Row(133, a), Row(83, a), Row(90, b), Row(144, a), Row(145, b), Row(146, a),
          Row(147, b), Row(148, a), Row(149, b), Row(200, a)});
    // A time of its own for each case keeps the prepared frames apart.
    DWORD time = 100;
    for (const Case& c : cases)
    {
        calls.clear();
        input.frames[time] = {c.event};
        EXPECT_EQ(dispatcher->Run(time), 0u);
        EXPECT_EQ(calls, c.expected) << c.what;
        time += 20;
    }
    // Shows that Call gave back each interface it obtained.
    EXPECT_EQ(a.GetRefCount(), 0u);
}

TEST_F(TastwerkTest, RowsWithoutAScriptOrWithoutTheFunctionAreSkipped)
{
    ScriptChild silent(&calls, false);
    silent.name = "silent";
    rts.Track(&silent, "silent");
    PlainObject plain;
    rts.Track(&plain, "plain");
    // Three rows share one code: the first target has no script part, the second has one but finds
    // no function, and the third must still be called. The two events of the frame then give two
    // entries, in event order.
    Rows({Row(147, plain), Row(147, silent), Row(147, a)});
    input.frames[5] = {Mouse(INPUTSUB_LEFTDOWN), Mouse(INPUTSUB_LEFTUP)};
    dispatcher->Run(5);
    EXPECT_EQ(calls, (std::vector<std::string>{"a.OnLMouseDown", "a.OnLMouseUp"}));
}

TEST_F(TastwerkTest, WithoutADeviceOrRowsTheRunDoesNothing)
{
    // A new object holds one row for key index 0 with no target.
    EXPECT_EQ(dispatcher->GetListSize(), 1u);
    input.frames[10] = {Key(INPUTSUB_KEYDOWN, 1)};
    EXPECT_EQ(dispatcher->Run(10), 0u);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(input.asked, (std::vector<DWORD>{10}));

    int none = 0;
    dispatcher->SetDispatchListSize(&none);
    // With the list emptied, the result changes from 0 to 1000.
    EXPECT_EQ(dispatcher->Run(20), 1000u);

    // Made without a device, it asks for one again in each run.
    rts.input = nullptr;
    // Has its default row too, so its second run passes the empty-list test and reaches the
    // device.
    Tastwerk late(NewGuid(), CLSID_Tastwerk, nullptr);
    EXPECT_EQ(late.Run(30), 0u);
    rts.input = &input;
    late.Run(40);
    EXPECT_EQ(input.asked.back(), 40u);
}

TEST_F(TastwerkTest, ResizingKeepsTheFirstRowsAndZeroesTheNewOnes)
{
    Rows({Row(5, a), Row(147, b)});
    // Rows has already reported a change, so the record is cleared to count just the one from the
    // next resize.
    rts.console.changes.clear();
    int three = 3;
    ASSERT_TRUE(dispatcher->SetDispatchListSize(&three));
    ASSERT_EQ(rts.console.changes.size(), 1u);
    EXPECT_EQ(rts.console.changes[0].attribute, "DispatchList");
    tagDispatchInput rows[3];
    // The filler makes sure that a zero in the third row was written by the call and was not there
    // before.
    std::memset(rows, 0xAB, sizeof(rows));
    ASSERT_TRUE(dispatcher->GetDispatchList(rows));
    EXPECT_EQ(rows[0].code, 5u);
    EXPECT_EQ(rows[1].code, 147u);
    EXPECT_EQ(rows[2].code, 0u);
    EXPECT_TRUE(Handle(static_cast<const _GUID&>(rows[2].target)).IsNull());
    // The refusal must leave the list as it was, still with three rows.
    int negative = -1;
    EXPECT_FALSE(dispatcher->SetDispatchListSize(&negative));
    EXPECT_EQ(dispatcher->GetListSize(), 3u);
    EXPECT_FALSE(dispatcher->GetDispatchList(nullptr));
    EXPECT_FALSE(dispatcher->SetDispatchListSize(nullptr));

    Attribute row{};
    char className[64] = {};
    ASSERT_TRUE(dispatcher->GetAttributeInfo(1, &row, className, true));
    EXPECT_STREQ(className, "Tastwerk");
    EXPECT_STREQ(row.name, "DispatchList");
    EXPECT_EQ(row.type, 62u);
    // The count follows the object's current list size, so it is 3 after the resize.
    EXPECT_EQ(row.count, 3u);
    ASSERT_TRUE(dispatcher->GetAttributeInfo(0, &row, className, true));
    EXPECT_STREQ(row.name, "DispatchListSize");
    EXPECT_EQ(row.type, DT_INT);
    // The class has two rows of its own, so index 2 is the first one that comes from the base.
    ASSERT_TRUE(dispatcher->GetAttributeInfo(2, &row, className, true));
    EXPECT_STREQ(row.name, "ObjectPos");
}

// The record starts with the version and the row count, 4 bytes each. The rows follow: the first
// code at byte 8, its target at bytes 12 to 27.
TEST_F(TastwerkTest, TheRecordHoldsTheRowsAndAnotherVersionIsRefused)
{
    Rows({Row(1, a), Row(148, b)});
    MemoryStorage out;
    out.Open(nullptr, 0);
    ASSERT_EQ(dispatcher->Serialize(&out), 1);
    const std::vector<BYTE> bytes = out.Bytes();
    DWORD words[3] = {};
    std::memcpy(words, bytes.data(), sizeof(words));
    EXPECT_EQ(words[0], 1u); // version
    EXPECT_EQ(words[1], 2u); // rows
    EXPECT_EQ(words[2], 1u); // first code
    EXPECT_EQ(std::memcmp(bytes.data() + 12, &a.GetHandle().Get(), 16), 0);
    // The second row starts at 8 + 20 = 28.
    std::memcpy(words, bytes.data() + 28, 4);
    EXPECT_EQ(words[0], 148u);

    Tastwerk loaded(NewGuid(), CLSID_Tastwerk, nullptr);
    MemoryStorage in(bytes);
    ASSERT_EQ(loaded.Serialize(&in), 1);
    EXPECT_EQ(loaded.GetListSize(), 2u);
    MemoryStorage again;
    again.Open(nullptr, 0);
    ASSERT_EQ(loaded.Serialize(&again), 1);
    // Comparing a second save with the first also covers the base class's part, which the checks
    // above do not look at.
    EXPECT_EQ(again.Bytes(), bytes);

    std::vector<BYTE> version2 = bytes;
    // The lowest byte of the version; the record is otherwise unchanged, so the version alone
    // causes the refusal.
    version2[0] = 2;
    MemoryStorage wrong(version2);
    EXPECT_EQ(loaded.Serialize(&wrong), 0);
    // A row count beyond the record is refused, not read past.
    std::vector<BYTE> tooMany = bytes;
    // The lowest byte of the row count: 200 rows would need 4000 bytes, far more than the record
    // has.
    tooMany[4] = 200;
    MemoryStorage overlong(tooMany);
    EXPECT_EQ(loaded.Serialize(&overlong), 0);
}

TEST_F(TastwerkTest, TheEditorGetsTheInputScriptsNameAndTemplate)
{
    char input[] = "InputScript", other[] = "DispatchList";
    EXPECT_STREQ(dispatcher->GetDefaultScriptName(0, input), "keysSC0");
    EXPECT_STREQ(dispatcher->GetDefaultScriptName(2, input), "");
    const std::string code = dispatcher->GetDefaultScriptCode(0, input);
    EXPECT_EQ(
        code.rfind("function void OnMouseMove (int MoveX, int MoveY)\nbegin\n\nend\n\n\nfunction void OnLMouseDown()",
                   0),
        0u);
    // The last 38 characters are the gap of three line breaks plus the whole last function, so the
    // check also proves that the text ends with a single line break.
    EXPECT_EQ(code.substr(code.size() - 38), "\n\n\nfunction void OnKeyUp()\nbegin\n\nend\n");
    EXPECT_STREQ(dispatcher->GetDefaultScriptCode(0, other), "");
    EXPECT_FALSE(dispatcher->GetAssetInfo(nullptr));
    EXPECT_TRUE(dispatcher->QueryInterface(ID_ISCO_SzenarixFeedback, nullptr));

    TastwerkFactory factory;
    EXPECT_STREQ(factory.GetClassName(), "Tastwerk");
    EXPECT_EQ(factory.GetClassGUID(), CLSID_Tastwerk);
    EXPECT_EQ(factory.GetSCOVersion().GetVersion(), 1);
    EXPECT_STREQ(factory.GetSCOGroup(0), "Special");
    // The index after the last group gives null, which lets a caller stop there.
    EXPECT_EQ(factory.GetSCOGroup(1), nullptr);
}
} // namespace
