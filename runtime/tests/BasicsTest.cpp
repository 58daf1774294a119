// The runtime's small parts: context path, flags, feedback, messages, system values, the name
// table and descriptor streams.
#include "RuntimeFixture.h"

#include "CMemStorage.h"
#include "CSCODescriptor.h"

#include <cstring>
#include <exception>
#include <string>

namespace
{
constexpr GUID Value8 = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID Value0 = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};
constexpr GUID FrameDelta = {0x3407E0E1, 0x4C3B, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};

// Serializes the object into an empty memory storage and leaves out the buffer's first four bytes,
// the length prefix that Block puts back. Offsets and sizes in the tests therefore count from the
// start of the stream itself.
std::vector<BYTE> Stored(ISerialize& object)
{
    CMemStorage storage;
    storage.Open(nullptr, 0);
    EXPECT_TRUE(object.Serialize(&storage));
    return std::vector<BYTE>(storage.GetBuffer() + 4, storage.GetBuffer() + storage.GetSize());
}

// Rebuilds a block from a stream: a four-byte count, then the first used bytes. The count is that
// of the shortened stream, so a smaller used makes a record cut short, whose end the reader knows.
// It must not exceed stream.size(), since that many bytes are copied from it.
std::vector<BYTE> Block(const std::vector<BYTE>& stream, std::size_t used)
{
    std::vector<BYTE> block(used + 4);
    const DWORD count = static_cast<DWORD>(used);
    std::memcpy(block.data(), &count, 4);
    std::memcpy(block.data() + 4, stream.data(), used);
    return block;
}

bool ReadBack(ISerialize& object, const std::vector<BYTE>& stream, std::size_t used)
{
    const std::vector<BYTE> block = Block(stream, used);
    CMemStorage storage;
    storage.Open(reinterpret_cast<const char*>(block.data()), 1);
    return object.Serialize(&storage) != 0;
}

bool ReadBack(ISerialize& object, const std::vector<BYTE>& stream)
{
    return ReadBack(object, stream, stream.size());
}

// The same block read in place, as the runtime reads its records.
template <typename Target> bool ReadInPlace(Target& target, const std::vector<BYTE>& stream, std::size_t used)
{
    const std::vector<BYTE> block = Block(stream, used);
    CMemBlockReader reader(block.data());
    return target.ReadStored(reader) != 0;
}
} // namespace

TEST_F(RuntimeTest, ContextPathShowsThePathOnceMoreAfterAnUnwind)
{
    EXPECT_STREQ(rts->GetContext(), "");
    const int a = rts->PushContext("Level");
    const int b = rts->PushContext("Door");
    // Five letters and one separator make 6. The count returned by a push is what its matching pop
    // must be given.
    EXPECT_EQ(a, 6);
    EXPECT_STREQ(rts->GetContext(), "Level\\Door");
    try
    {
        // The destructor pops "Door" while the exception unwinds, so the path is already shortened
        // when the handler starts.
        struct Pop
        {
            CRTS* rts;
            int n;
            ~Pop() { rts->PopContext(n); }
        } pop{rts.get(), b};
        throw std::exception();
    }
    catch (const std::exception&)
    {
        // The first read after such an unwind still shows the full path, so a handler can report
        // where the exception came from. That read uses it up, and the next one shows the path as
        // it now stands.
        EXPECT_STREQ(rts->GetContext(), "Level\\Door");
    }
    EXPECT_STREQ(rts->GetContext(), "Level");
    rts->PopContext(a);
    EXPECT_STREQ(rts->GetContext(), "");
    EXPECT_EQ(rts->PushContext(std::string(30000, 'x').c_str()), 0);
    EXPECT_STREQ(rts->GetContext(), "");
}

TEST_F(RuntimeTest, FlagsFeedbackAndDebugStartInTheirDefaults)
{
    DWORD flags = 0;
    EXPECT_EQ(*rts->GetFlags(&flags), 0x10u);
    ASSERT_NE(rts->GetFeedback(), nullptr);
    EXPECT_FALSE(rts->GetFeedback()->OpenConsole("x", 256, 64));
    ISCOFeedback* builtIn = rts->GetFeedback();
    EXPECT_EQ(rts->SetFeedback(nullptr), builtIn);
    ASSERT_NE(rts->GetDebug(), nullptr);
    EXPECT_FALSE(rts->GetDebug()->IsRecording());
    // GetDebug gives an object that answers calls even now, so a non-null pointer from it does not
    // mean that HasDebug is true.
    EXPECT_FALSE(rts->HasDebug());
    EXPECT_FALSE(rts->MergeDB("other"));
}

TEST_F(RuntimeTest, MessagesAreFormattedAndCut)
{
    rts->Message(2, "Src", "%s-%d", "abc", 7);
    ASSERT_EQ(log.All().size(), 1u);
    EXPECT_EQ(log.All()[0].level, 2);
    EXPECT_EQ(log.All()[0].source, "Src");
    EXPECT_EQ(log.All()[0].text, "abc-7");
    EXPECT_EQ(log.LastHandle(), reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)));
    rts->Message(0, "Src", "%s", std::string(400, 'y').c_str());
    // Of 400 characters 255 arrive: text that is too long is cut, and the message is still
    // delivered.
    EXPECT_EQ(log.All()[1].text.size(), 255u);
    rts->SetMessageListener(nullptr);
    rts->Message(0, "Src", "dropped");
    EXPECT_EQ(log.All().size(), 2u);
}

TEST_F(RuntimeTest, SystemValuesWithFlagsSurviveARestart)
{
    ASSERT_EQ(Init(), S_OK);
    ISystemValue* delta = rts->FindSystemValue(FrameDelta);
    ASSERT_NE(delta, nullptr);
    EXPECT_EQ(delta->GetSize(), 4u);
    EXPECT_EQ(*static_cast<DWORD*>(delta->GetDataPtr()), 1u);

    ISystemValue* kept = rts->CreateSystemValue(Value8, 1, 8);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(rts->CreateSystemValue(Value8, 1, 4), nullptr);
    const BYTE bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    kept->SetData(bytes);
    // Null data changes nothing; the comparison after the restart would fail if it had cleared the
    // bytes.
    kept->SetData(nullptr);
    ASSERT_NE(rts->CreateSystemValue(Value0, 0, 4), nullptr);
    rts->Uninit();

    // A fresh runtime has nothing in memory from the old one, so Value8 can only come back from
    // what was stored by the end of Uninit.
    rts = std::make_unique<CRTS>();
    ASSERT_EQ(Init(), S_OK);
    ISystemValue* back = rts->FindSystemValue(Value8);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetSize(), 8u);
    BYTE read[8] = {};
    back->GetData(read);
    EXPECT_EQ(std::memcmp(read, bytes, 8), 0);
    EXPECT_EQ(rts->FindSystemValue(Value0), nullptr);
    rts->RemoveSystemValue(Value8);
    EXPECT_EQ(rts->FindSystemValue(Value8), nullptr);
}

TEST_F(RuntimeTest, NameTableStreamRoundTripsAndRefusesOtherVersions)
{
    CNameResolution names;
    const GUID a = {1, 2, 3, {4}};
    EXPECT_TRUE(names.AddName("Alpha", &a));
    EXPECT_FALSE(names.AddName("Beta", &a));
    const std::vector<BYTE> stream = Stored(names);
    // Version and count take 4 bytes each, the GUID 20 with its own version in front, the name's
    // length 4 and "Alpha" 6 with its NUL: 38 in all.
    ASSERT_EQ(stream.size(), 4u + 4u + 20u + 4u + 6u);

    CNameResolution back;
    ASSERT_TRUE(ReadBack(back, stream));
    EXPECT_STREQ(back.GetName(&a), "Alpha");
    std::vector<BYTE> wrongVersion = stream;
    // The first byte belongs to the table's version. A refused version still empties the table,
    // which held Alpha until now, so this failed read does not leave old names behind.
    wrongVersion[0] = 2;
    EXPECT_FALSE(ReadBack(back, wrongVersion));
    EXPECT_EQ(back.GetCount(), 0);
    // A name length beyond what any name has is damage.
    std::vector<BYTE> hugeName = stream;
    // The length follows version, count and GUID: 4 + 4 + 20 = 28. With its three low bytes set it
    // reads 0x00FFFFFF, about 16.7 million characters.
    hugeName[28] = 0xFF;
    hugeName[29] = 0xFF;
    hugeName[30] = 0xFF;
    EXPECT_FALSE(ReadBack(back, hugeName));
}

TEST_F(RuntimeTest, DescriptorWithThreeChildrenStores160BytesAndReadsThemBack)
{
    CSCODescriptor d(CGUID(GUID{9, 9, 9, {9}}), nullptr, rts.get());
    std::vector<Handle> children = {Handle(GUID{1, 0, 0, {}}), Handle(GUID{2, 0, 0, {}}), Handle(GUID{3, 0, 0, {}})};
    for (const Handle& child : children)
    {
        SCOPOSITION pos = nullptr;
        d.InsertChildAfter(&pos, nullptr, nullptr, child);
        EXPECT_NE(pos, nullptr);
    }
    SCOPOSITION again = nullptr;
    EXPECT_EQ(*d.InsertChildAfter(&again, nullptr, nullptr, children[1]), nullptr);
    EXPECT_FALSE(d.IsInRunList());
    EXPECT_FALSE(d.IsActive());
    const std::vector<BYTE> stream = Stored(d);
    // The version takes 4 bytes, four GUIDs 80, further fields 16 and three children 60, each GUID
    // being 16 bytes behind a 4-byte version.
    EXPECT_EQ(stream.size(), 160u);

    CSCODescriptor back(rts.get());
    ASSERT_TRUE(ReadBack(back, stream));
    EXPECT_EQ(back.GetObjectGUID(), d.GetObjectGUID());
    SCOPOSITION pos = nullptr;
    back.GetFirstChild(&pos);
    for (const Handle& child : children)
    {
        Handle read;
        back.GetNextChild(&read, &pos);
        EXPECT_EQ(read, child);
    }
    EXPECT_EQ(pos, nullptr);
    // Moving the first up or the last down does nothing.
    back.GetFirstChild(&pos);
    SCOPOSITION moved = nullptr;
    EXPECT_EQ(*back.MoveChildUp(&moved, pos), nullptr);
    back.GetLastChild(&pos);
    EXPECT_EQ(*back.MoveChildDown(&moved, pos), nullptr);
}

// A record cut short reads as a memory storage reads it, whose reads past the end copy only what
// is there: a field that finds nothing keeps its value, so a cut after the four GUIDs still reads
// (with no children), while a cut inside the children ends at the first child left without its
// version. Read in place, a record gives the same.
TEST_F(RuntimeTest, ADescriptorRecordCutShortReadsTheSameInPlaceAsFromAStorage)
{
    CSCODescriptor d(CGUID(GUID{9, 9, 9, {9}}), nullptr, rts.get());
    d.SetParentGUID(CGUID(GUID{7, 7, 7, {7}}));
    d.SetRunTime(500);
    for (DWORD i = 1; i <= 3; ++i)
    {
        SCOPOSITION pos = nullptr;
        d.InsertChildAfter(&pos, nullptr, nullptr, Handle(GUID{i, 0, 0, {}}));
    }
    const std::vector<BYTE> stream = Stored(d);
    ASSERT_EQ(stream.size(), 160u);
    struct Case
    {
        std::size_t used;
        bool read;
        int children;
        DWORD runTime;
        bool parentRead;
    };
    // The first child starts at byte 100, after 84 bytes of version and GUIDs and 16 of other
    // fields, and ends at 120. At 110 its GUID is cut, yet the child is entered and only the next
    // one fails the read. Cuts at 84 or earlier never reach the run time, which keeps its default.
    const Case cases[] = {
        {160, true, 3, 500, true},
        {84, true, 0, CSCODescriptor::NotInRunList, true}, // version and the four GUIDs
        {120, false, 1, 500, true},                        // the second child has no version
        {110, false, 1, 500, true},                        // half the first child's GUID, all zero
        {50, false, 0, CSCODescriptor::NotInRunList, false},
        {2, false, 0, CSCODescriptor::NotInRunList, false},
    };
    for (const Case& c : cases)
    {
        for (const bool inPlace : {false, true})
        {
            CSCODescriptor back(rts.get());
            const bool read = inPlace ? ReadInPlace(back, stream, c.used) : ReadBack(back, stream, c.used);
            const std::string where = std::to_string(c.used) + (inPlace ? " bytes in place" : " bytes");
            EXPECT_EQ(read, c.read) << where;
            EXPECT_EQ(back.GetChildCount(), c.children) << where;
            EXPECT_EQ(back.GetRunTime(), c.runTime) << where;
            EXPECT_EQ(back.GetParentGUID() == CGUID(GUID{7, 7, 7, {7}}), c.parentRead) << where;
            // The object's GUID comes first after the version and is complete from byte 4 + 20 =
            // 24 on, so even the failed read at 50 has it.
            EXPECT_EQ(back.GetObjectGUID() == d.GetObjectGUID(), c.used >= 24) << where;
        }
    }
}

// A name table cut short keeps the pairs read before the cut; a name cut by the end of the stream
// is entered as far as it goes.
TEST_F(RuntimeTest, ANameTableCutShortReadsTheSameInPlaceAsFromAStorage)
{
    CNameResolution names;
    const GUID a = {1, 2, 3, {4}};
    const GUID b = {5, 6, 7, {8}};
    ASSERT_TRUE(names.AddName("Alpha", &a));
    ASSERT_TRUE(names.AddName("Beta", &b));
    const std::vector<BYTE> stream = Stored(names);
    // Each pair takes 24 bytes for GUID and length plus the name with its NUL: 24 + 6 for Alpha,
    // 24 + 5 for Beta.
    ASSERT_EQ(stream.size(), 8u + 30u + 29u);
    // The pairs are stored in the table's own order: the first GUID follows version, count and
    // the GUID's version.
    GUID first{};
    std::memcpy(&first, stream.data() + 12, sizeof(first));
    const bool alphaFirst = first == a;
    const std::string firstName = alphaFirst ? "Alpha" : "Beta";
    const std::size_t firstPair = alphaFirst ? 30 : 29;
    struct Case
    {
        std::size_t used;
        bool read;
        int count;
        std::string name; // of the first pair
    };
    // The stored count says two pairs in every case, so a stream that ends after the first one
    // fails but keeps it. With three characters left of the name, "Alp" or "Bet" is entered. A cut
    // inside the first GUID enters nothing.
    const Case cases[] = {
        {stream.size(), true, 2, firstName},
        {8 + firstPair, false, 1, firstName},
        {8 + 24 + 3, false, 1, firstName.substr(0, 3)},
        {8 + 10, false, 0, ""},
    };
    for (const Case& c : cases)
    {
        for (const bool inPlace : {false, true})
        {
            CNameResolution back;
            const bool read = inPlace ? ReadInPlace(back, stream, c.used) : ReadBack(back, stream, c.used);
            const std::string where = std::to_string(c.used) + (inPlace ? " bytes in place" : " bytes");
            EXPECT_EQ(read, c.read) << where;
            EXPECT_EQ(back.GetCount(), c.count) << where;
            const char* name = back.GetName(&first);
            EXPECT_EQ(name ? std::string(name) : std::string(), c.name) << where;
        }
    }
}
