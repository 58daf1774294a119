// Value cells, the parameter stack, the variable stores and the constant nodes' values.
#include "ScriptTestSupport.h"
#include "TestDatatypes.h"

#include <CByteStorage.h>
#include <CClassStorageException.h>
#include <CDataHolder.h>
#include <CDataHolderStack.h>
#include <CNode.h>
#include <CNodeConst.h>
#include <CVarStorage.h>
#include <FakeRts.h>
#include <RtsGlobals.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// Checks the script's value layer against exact bytes and messages: data cells, the parameter
// stack, constant nodes run into cells, and the variable store with its stream format. The Cells
// tests share one fixture, whose sink collects what the compiler reports, so a refused operation
// is checked by both its result and its text. Cells are built in the test bodies with pointers to
// the fixture's compiler and types, and so are gone before these are. The stack and store tests
// stand alone, and the last one swaps the global runtime pointer.
struct Cells : ::testing::Test
{
    // The constructor body runs after all members are built, so the sink already exists when its
    // address is handed over, although it is declared after the compiler.
    Cells() { compiler.SetErrorSink(&sink); }
    TestDatatypes types;
    CCompiler compiler;
    RecordingSink sink;
    // Gives the newest message, or an empty text when none came. Messages pile up within a test,
    // so the table loops clear the sink before each case.
    std::string LastError() const { return sink.errors.empty() ? "" : sink.errors.back(); }
};
} // namespace

TEST_F(Cells, TrueTestTable)
{
    // A case gives raw bytes only; the element count is worked out from the type's size in the
    // loop.
    struct Case
    {
        DATATYPEID type;
        std::vector<BYTE> bytes;
        bool expected;
    };
    // Bytes are in little-endian order. 1.0f is 0x3F800000, whose low 16 bits are zero, so it
    // counts as false just like 65536. The two bytes {0, 7} form the word 0x0700 and are true,
    // while {0, 0, 7} is judged by its first byte and is false.
    const Case cases[] = {
        {DT_INT, {0, 0, 1, 0}, false},                                        // 65536: the low 16 bits decide
        {DT_INT, {1, 0, 0, 0}, true},  {DT_FLOAT, {0, 0, 0x80, 0x3F}, false}, // 1.0f
        {DT_BOOL, {0}, false},         {DT_BOOL, {1}, true},
        {DT_BYTE, {0, 7}, true},     // a 2-byte text: its whole first 16-bit word
        {DT_BYTE, {0, 0, 7}, false}, // any other size: the first byte
        {DT_BYTE, {7, 0, 0}, true},
    };
    for (const Case& c : cases)
    {
        CDataHolder cell(&compiler, &types);
        DWORD size = 0;
        types.GetTypeInfo(c.type, nullptr, &size, nullptr, nullptr);
        // SetType wants elements, not bytes: four bytes of DT_INT make 4 / 4 = 1 element, three of
        // DT_BYTE make 3 / 1 = 3.
        ASSERT_TRUE(cell.SetType(c.type, static_cast<DWORD>(c.bytes.size() / size), c.bytes.data()));
        EXPECT_EQ(cell.IsTrue(), c.expected) << c.type << " " << c.bytes.size();
    }
    // A cell that never got a type must answer false rather than read data.
    CDataHolder empty(&compiler, &types);
    EXPECT_FALSE(empty.IsTrue());
}

TEST_F(Cells, TypesByIdAndByName)
{
    CDataHolder unknown(&compiler, &types);
    // An unknown type id is accepted on a cell that owns its memory: it becomes DT_UNDEFINED with
    // 4 bytes an element, so 3 elements take 12 bytes, zeroed because no source is given.
    ASSERT_TRUE(unknown.SetType(static_cast<DATATYPEID>(999), 3, nullptr));
    EXPECT_EQ(unknown.GetType(), DT_UNDEFINED);
    EXPECT_EQ(unknown.GetByteSize(), 12u);
    EXPECT_EQ(unknown.GetElementSize(), 4u);
    EXPECT_EQ(std::memcmp(unknown.GetData(), "\0\0\0\0\0\0\0\0\0\0\0\0", 12), 0);

    CDataHolder number(&compiler, &types);
    const float value = 2.5f;
    ASSERT_TRUE(number.SetTypeByName("float", 1, &value));
    EXPECT_TRUE(number.IsFloat());
    EXPECT_EQ(*static_cast<float*>(number.GetData()), 2.5f);
    // The slot is the address of the cell's data pointer, so reading through it must give the same
    // pointer as GetData.
    EXPECT_EQ(*number.GetDataAddressSlot(), number.GetData());

    CDataHolder pointer(&compiler, &types);
    // An interface name gives a pointer cell that also remembers which interface it is for. An
    // unknown name is refused, unlike an unknown id.
    ASSERT_TRUE(pointer.SetTypeByName("IThing", 1, nullptr));
    EXPECT_EQ(pointer.GetType(), TestDatatypes::Pointer);
    EXPECT_EQ(pointer.GetInterfaceType(), TestDatatypes::InterfaceType);
    EXPECT_FALSE(pointer.SetTypeByName("INothing", 1, nullptr));
}

TEST_F(Cells, AttachedCellsWriteThroughAndStayInside)
{
    int target[2] = {1, 2};
    CDataHolder cell(&compiler, &types);
    ASSERT_TRUE(cell.AttachRaw(DT_INT, 2, target));
    const int values[2] = {7, 8};
    // On an attached cell SetType copies into the foreign memory instead of allocating, which is
    // why target changes.
    ASSERT_TRUE(cell.SetType(DT_INT, 2, values));
    EXPECT_EQ(target[0], 7);
    EXPECT_EQ(target[1], 8);
    // More than the attached memory holds, or a type of unknown size, is refused.
    const int three[3] = {0, 0, 0};
    EXPECT_FALSE(cell.SetType(DT_INT, 3, three));
    EXPECT_FALSE(cell.SetType(static_cast<DATATYPEID>(999), 1, nullptr));
    EXPECT_EQ(target[1], 8);

    // A cell must be cleared before it is attached again, even to the same memory. The texts are
    // compared exactly: Attach ends its message with a newline, AttachRaw does not.
    EXPECT_FALSE(cell.AttachRaw(DT_INT, 1, target));
    EXPECT_EQ(LastError(), "InternalError: Run: DataHolder already attached");
    CDataHolder other(&compiler, &types);
    EXPECT_FALSE(cell.Attach(&other));
    EXPECT_EQ(LastError(), "InternalError: Run: DataHolder already attached\n");
    CDataHolder fresh(&compiler, &types);
    EXPECT_FALSE(fresh.AttachRaw(static_cast<DATATYPEID>(999), 1, target));
    EXPECT_EQ(LastError(), "Error: Run: Try to attach unknown Datatype");
    cell.Clear();
    EXPECT_EQ(target[0], 7); // clearing an attached cell frees nothing
    // Clear has detached the cell, so the Attach refused above now succeeds, even though the other
    // cell has no type yet.
    EXPECT_TRUE(cell.Attach(&other));
}

TEST_F(Cells, IndexRangesTable)
{
    int values[3] = {10, 20, 30};
    struct Case
    {
        const char* operation;
        DWORD index;
        bool ok;
        const char* message;
    };
    // With three elements, index 2 is the last valid one and 3 the first refused. Both operations
    // report the same text, but only SelectIndex adds a newline.
    const Case cases[] = {
        {"SelectIndex", 2, true, ""},
        {"SelectIndex", 3, false, "Error: Run: ArrayIndex 3 out of Range (<3)\n"},
        {"AttachElement", 0, true, ""},
        {"AttachElement", 3, false, "Error: Run: ArrayIndex 3 out of Range (<3)"},
    };
    for (const Case& c : cases)
    {
        sink.errors.clear();
        CDataHolder source(&compiler, &types);
        ASSERT_TRUE(source.AttachRaw(DT_INT, 3, values));
        CDataHolder cell(&compiler, &types);
        bool ok = false;
        if (std::strcmp(c.operation, "SelectIndex") == 0)
        {
            // SelectIndex narrows a cell that is already attached, while AttachElement attaches a
            // fresh cell straight to one element.
            ASSERT_TRUE(cell.Attach(&source));
            ok = cell.SelectIndex(c.index);
        }
        else
            ok = cell.AttachElement(&source, c.index);
        EXPECT_EQ(ok, c.ok) << c.operation << c.index;
        EXPECT_EQ(LastError(), c.message) << c.operation << c.index;
        if (ok)
        {
            EXPECT_EQ(*static_cast<int*>(cell.GetData()), values[c.index]);
            // The selected cell covers one int of 4 bytes, no longer the source's three.
            EXPECT_EQ(cell.GetCount(), 1u);
            EXPECT_EQ(cell.GetByteSize(), 4u);
        }
    }
    // Index 0 would be in range, but a cell that owns its data cannot be narrowed; only an
    // attached one can.
    CDataHolder owning(&compiler, &types);
    ASSERT_TRUE(owning.SetType(DT_INT, 3, values));
    EXPECT_FALSE(owning.SelectIndex(0));
    EXPECT_EQ(LastError(), "InternalError: Run: DataHolder not attached\n");
}

TEST_F(Cells, RecordMembersTable)
{
    // Layout used here: a at 0 with 4 bytes, b as three floats at 4 to 15, c as single bytes from
    // 16.
    BYTE record[18] = {};
    const float b[3] = {1.0f, 2.0f, 3.0f};
    std::memcpy(record + 4, b, sizeof b);
    record[17] = 'z';
    struct Case
    {
        const char* member;
        int index; // -2: the whole member
        bool ok;
        size_t offset;
        DWORD byteSize;
        bool isFloat;
        const char* message;
    };
    // An element's offset is the member's offset plus index times element size: b[2] is at 4 + 2 *
    // 4 = 12, c[1] at 16 + 1 = 17. Member names are case-sensitive; a missing one is reported by
    // SelectMemberAt, while SelectMember fails silently.
    const Case cases[] = {
        {"a", -2, true, 0, 4, false, ""},
        {"b", -2, true, 4, 12, true, ""},
        {"c", 1, true, 17, 1, false, ""},
        {"b", 2, true, 12, 4, true, ""},
        {"b", 3, false, 0, 0, false, "Error: Run: ArrayIndex 3 out of Range (<3)\n"},
        {"b", -1, false, 0, 0, false, "Error: Run: ArrayIndex -1 out of Range (<3)\n"},
        {"B", -2, false, 0, 0, false, ""},
        {"B", 0, false, 0, 0, false, "Error: Run: Datatype-Member 'B' not found\n"},
    };
    for (const Case& c : cases)
    {
        sink.errors.clear();
        CDataHolder cell(&compiler, &types);
        ASSERT_TRUE(cell.AttachRaw(TestDatatypes::Record, 1, record));
        // -2 picks the whole-member call, which leaves -1 free as a real bad index: it is cast to
        // a huge DWORD, must be refused, and is still printed as -1.
        const bool ok =
            c.index == -2 ? cell.SelectMember(c.member) : cell.SelectMemberAt(c.member, static_cast<DWORD>(c.index));
        EXPECT_EQ(ok, c.ok) << c.member << c.index;
        EXPECT_EQ(LastError(), c.message) << c.member << c.index;
        if (!ok)
            continue;
        EXPECT_EQ(static_cast<BYTE*>(cell.GetData()) - record, static_cast<long>(c.offset)) << c.member;
        EXPECT_EQ(cell.GetByteSize(), c.byteSize) << c.member;
        EXPECT_EQ(cell.IsFloat(), c.isFloat) << c.member;
    }
}

TEST(ParameterStack, GrowsPopsAndOwns)
{
    TestDatatypes types;
    CDataHolderStack stack;
    std::vector<std::unique_ptr<CDataHolder>> owned;
    // One cell more than the first capacity of 32, so the last push forces the growth to 64.
    CDataHolder* cells[33];
    for (int i = 0; i < 33; ++i)
    {
        owned.push_back(std::make_unique<CDataHolder>(nullptr, &types));
        cells[i] = owned.back().get();
    }
    for (int i = 0; i < 32; ++i)
        stack.Push(cells[i]);
    EXPECT_EQ(stack.GetCapacity(), 32u);
    stack.Push(cells[32]);
    EXPECT_EQ(stack.GetCapacity(), 64u);
    EXPECT_EQ(stack.GetCount(), 33u);
    EXPECT_EQ(stack.Top(), cells[32]);
    EXPECT_EQ(stack.Pop(), cells[32]);
    // After the pop 32 cells are left; dropping more than that empties the stack instead of
    // running below zero.
    stack.Drop(40);
    EXPECT_EQ(stack.GetCount(), 0u);
    EXPECT_EQ(stack.Pop(), nullptr);
    // Owned cells go with the stack (the leak checker watches), borrowed ones stay.
    stack.Push(new CDataHolder(nullptr, &types), true);
    stack.Push(cells[0]);
    stack.Reset();
    EXPECT_EQ(stack.GetCount(), 0u);
    // Left on the stack on purpose, so that the destructor, and not only Reset, has an owned cell
    // to free.
    stack.Push(new CDataHolder(nullptr, &types), true);
}

// The first node of a class, depth first.
CNode* FirstOfClass(CNode* node, int classId)
{
    if (!node || node->GetClassId() == classId)
        return node;
    // Children are searched in order and each subtree completely before the next, so the leftmost
    // match wins.
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (CNode* found = FirstOfClass(node->GetChild(i), classId))
            return found;
    return nullptr;
}

TEST_F(Cells, ConstantsRunIntoFreshCells)
{
    struct Case
    {
        const char* source;
        DATATYPEID type;
        std::vector<BYTE> value;
    };
    // Expected bytes are little-endian: -12 is 0xFFFFFFF4 and -0.5 is 0xBF000000. A number too
    // large for an int is held at the maximum, 0x7FFFFFFF.
    const Case cases[] = {
        {"x = -12", DT_INT, {0xF4, 0xFF, 0xFF, 0xFF}},
        {"x = +7", DT_INT, {7, 0, 0, 0}},
        {"x = 99999999999", DT_INT, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"x = -0.5", DT_FLOAT, {0, 0, 0, 0xBF}},
        {"x = true", DT_BOOL, {1}},
        {"x = false", DT_BOOL, {0}},
    };
    compiler.SetDatatypeManager(&types);
    for (const Case& c : cases)
    {
        ASSERT_TRUE(compiler.Compile(c.source, TestGrammar())) << c.source;
        ASSERT_EQ(compiler.GetRoot()->FindNode(16, nullptr), nullptr); // constants carry no name
        CNode* constant = FirstOfClass(compiler.GetRoot(), 16);
        ASSERT_NE(constant, nullptr) << c.source;
        CDataHolder result(&compiler, &types);
        ASSERT_TRUE(constant->Run(&result)) << c.source;
        EXPECT_EQ(result.GetType(), c.type) << c.source;
        ASSERT_EQ(result.GetByteSize(), c.value.size()) << c.source;
        EXPECT_EQ(std::memcmp(result.GetData(), c.value.data(), c.value.size()), 0) << c.source;
        // A second run makes a new cell; the result attached to the old one is cleared first.
        CDataHolder again(&compiler, &types);
        ASSERT_TRUE(constant->Run(&again));
        EXPECT_NE(again.GetData(), nullptr);
    }
    ASSERT_TRUE(compiler.Compile("s = \"\"", TestGrammar()));
    CNodeConst* text = static_cast<CNodeConst*>(FirstOfClass(compiler.GetRoot(), 16));
    ASSERT_EQ(text->GetClassId(), 16);
    CDataHolder result(&compiler, &types);
    ASSERT_TRUE(text->Run(&result));
    EXPECT_EQ(result.GetType(), DT_STRING);
    // A string cell's data is a pointer to the characters, not the characters themselves, hence
    // the extra dereference.
    EXPECT_STREQ(*static_cast<const char**>(result.GetData()), "");
}

TEST(VarStorage, SetGetDelTable)
{
    CVarStorage store;
    // Set tells whether the name already existed, not whether it worked: the first call gives
    // false, the replacement true. "A" is new because names are case-sensitive.
    EXPECT_FALSE(store.Set("a", "12", 2));
    EXPECT_TRUE(store.Set("a", "345", 3));
    EXPECT_FALSE(store.Set("A", "", 0));
    void* data = nullptr;
    // Starts at a value that no check expects, so Get must really write the size.
    DWORD size = 9;
    ASSERT_TRUE(store.Get("a", &data, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(data, "345", 3), 0);
    ASSERT_TRUE(store.Get("A", &data, &size));
    EXPECT_EQ(size, 0u);
    // A missing name also resets both outputs, so a caller keeps no stale pointer or size.
    EXPECT_FALSE(store.Get("b", &data, &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(store.Del("a"));
    EXPECT_FALSE(store.Del("a"));
    EXPECT_EQ(store.GetCount(), 1u);
}

TEST(VarStorage, StreamInNameOrderAndBackMerged)
{
    CVarStorage store;
    // Stored in the order b, a, so the stream below shows that entries are written by name, not by
    // insertion.
    store.Set("b", "B", 1);
    store.Set("a", "xy", 2);
    CByteStorage out;
    out.OpenWrite();
    ASSERT_TRUE(store.Serialize(&out));
    // Version 1 and count 2, then for each entry the name length, the name, the value size and the
    // value, numbers as 4 bytes: 8 + (4 + 1 + 4 + 2) + (4 + 1 + 4 + 1) = 29 bytes.
    const BYTE expected[] = {1, 0, 0,   0,   2, 0, 0, 0, 1,   0, 0, 0, 'a', 2,  0,
                             0, 0, 'x', 'y', 1, 0, 0, 0, 'b', 1, 0, 0, 0,   'B'};
    EXPECT_EQ(out.GetBytes(), std::vector<BYTE>(std::begin(expected), std::end(expected)));

    CVarStorage merged;
    merged.Set("a", "old", 3);
    merged.Set("c", "C", 1);
    CByteStorage in;
    in.OpenRead(out.GetBytes().data(), static_cast<DWORD>(out.GetBytes().size()));
    ASSERT_TRUE(merged.Serialize(&in));
    // Reading adds to what is there: c stays, b is new, and a takes the value from the stream.
    EXPECT_EQ(merged.GetCount(), 3u);
    void* data = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(merged.Get("a", &data, &size));
    EXPECT_EQ(std::string(static_cast<char*>(data), size), "xy");
}

TEST(VarStorage, RecordChecksTable)
{
    // Builds a stream of version 1 with one entry. The stated value size and the bytes really
    // present are separate, so that a record can promise more than it holds.
    auto record = [](int nameLength, DWORD valueSize, DWORD present)
    {
        std::vector<BYTE> bytes = {1, 0, 0, 0, 1, 0, 0, 0};
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<BYTE>(static_cast<unsigned>(nameLength) >> (8 * i)));
        // A negative length writes no name at all; only the length field carries it.
        bytes.insert(bytes.end(), nameLength > 0 ? static_cast<size_t>(nameLength) : 0, 'n');
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<BYTE>(valueSize >> (8 * i)));
        bytes.insert(bytes.end(), present, 'v');
        return bytes;
    };
    struct Case
    {
        std::vector<BYTE> bytes;
        bool reads;
        const char* text; // in the exception's text
    };
    // A name of 1023 characters is the longest accepted, and an empty name is valid. -1 is refused
    // with the same text as 1024. The last two records state 0x7FFFFFFF and 4 value bytes but hold
    // 3, and must throw.
    const Case cases[] = {
        {record(1023, 1, 1), true, ""},
        {record(0, 2, 2), true, ""},
        {record(1024, 1, 1), false, "String longer than 1024 chars."},
        {record(-1, 1, 1), false, "String longer than 1024 chars."},
        {record(1, 0x7FFFFFFF, 3), false, ""},
        {record(1, 4, 3), false, ""},
    };
    for (const Case& c : cases)
    {
        CVarStorage store;
        CByteStorage in;
        in.OpenRead(c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
        try
        {
            EXPECT_TRUE(store.Serialize(&in));
            EXPECT_TRUE(c.reads) << c.bytes.size();
        }
        catch (const CClassStorageException& e)
        {
            EXPECT_FALSE(c.reads) << c.bytes.size();
            // The empty text is found in every string, so those cases only demand that the
            // exception comes.
            EXPECT_NE(std::string(e.GetText()).find(c.text), std::string::npos) << e.GetText();
        }
    }
    // A newer version makes Serialize return false; it does not throw as a damaged record does.
    const BYTE newer[] = {2, 0, 0, 0, 0, 0, 0, 0};
    CByteStorage in;
    in.OpenRead(newer, sizeof newer);
    CVarStorage store;
    EXPECT_FALSE(store.Serialize(&in));
}

TEST(VarStorage, EditorWithoutRunningKeepsNothing)
{
    FakeRts rts;
    IRTS* const before = g_pRTS;
    g_pRTS = &rts;
    struct Case
    {
        DWORD flags;
        size_t kept;
    };
    // Bit 0 alone, the editor, writes no entries; with bit 1 set as well they are kept, as they
    // are with no flags.
    const Case cases[] = {{0, 1}, {1, 0}, {3, 1}};
    for (const Case& c : cases)
    {
        rts.SetFlags(0);
        CVarStorage store;
        store.Set("a", "1", 1);
        CByteStorage out;
        out.OpenWrite();
        rts.SetFlags(c.flags);
        ASSERT_TRUE(store.Serialize(&out));
        // The flags are cleared before reading, so the count shows what was written and not what
        // reading dropped.
        rts.SetFlags(0);
        CVarStorage read;
        CByteStorage in;
        in.OpenRead(out.GetBytes().data(), static_cast<DWORD>(out.GetBytes().size()));
        ASSERT_TRUE(read.Serialize(&in));
        EXPECT_EQ(read.GetCount(), c.kept) << c.flags;
        // Reading in the editor empties what was read.
        CVarStorage inEditor;
        CByteStorage again;
        again.OpenRead(out.GetBytes().data(), static_cast<DWORD>(out.GetBytes().size()));
        rts.SetFlags(1);
        // Reading still succeeds here, also for the streams that hold an entry; only the store
        // ends up empty.
        ASSERT_TRUE(inEditor.Serialize(&again));
        EXPECT_EQ(inEditor.GetCount(), 0u);
    }
    g_pRTS = before;
}
