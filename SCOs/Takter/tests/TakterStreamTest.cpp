// The motion master's stored record and its factory: the record read back byte for byte,
// another version refused, corrupt records refused with a message and the object left as it was.
#include "TakterFixture.h"

#include "TestBytes.h"

#include <cstring>

namespace
{
// Copies the value as it lies in memory, so the byte order is that of the machine.
Bytes U32(std::uint32_t v)
{
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}
// A stored handle is the marker 1 followed by the 16 bytes of its GUID, 20 bytes in all.
Bytes Guid(const Handle& h)
{
    Bytes b = U32(1);
    const BYTE* p = reinterpret_cast<const BYTE*>(&h.Get());
    b.insert(b.end(), p, p + 16);
    return b;
}
// The stored length counts the terminating zero, and the zero itself is stored too. The 21
// characters of the data text give a length of 22 and take up 26 bytes.
Bytes Text(const char* t)
{
    Bytes b = U32(static_cast<std::uint32_t>(std::strlen(t) + 1));
    b.insert(b.end(), t, t + std::strlen(t) + 1);
    return b;
}

class StreamTest : public TakterTest
{
protected:
    // Gives the fields values that differ from a new object's, so that one left out of the record
    // would show. The position has to be set after the data, because SetData puts it back to 0.
    void SetUp() override
    {
        TakterTest::SetUp();
        master.SetData("WALK;TURNR(90,45);RUN");
        std::int32_t pos = 5;
        master.SetReplayPos(&pos);
        std::uint8_t on = 1;
        master.SetRecordMode(&on);
        tagSCO last = previous.GetHandle().ToSCO();
        master.SetLastMaster(&last);
        master.SetEndActivatorCalled(&on);
    }

    // The own part of the record, as the format lays it out.
    Bytes OwnPart(std::int32_t version = 1)
    {
        // The order is version, slave, data, key bindings, replay position, record mode, last
        // master, end activator and the flag of its call. Flags take one byte each. Any change to
        // this layout breaks records that are already stored.
        return Cat({U32(static_cast<std::uint32_t>(version)), Guid(slave.GetHandle()), Text("WALK;TURNR(90,45);RUN"),
                    Text(Takter::DefaultKeybind), U32(5), Bytes{1}, Guid(previous.GetHandle()),
                    Guid(finish.GetHandle()), Bytes{1}});
    }
};
} // namespace

// The record is longer than the own part, which comes first. Comparing a second writing with the
// first one also covers the bytes behind the own part.
TEST_F(StreamTest, TheRecordIsWrittenInItsLayoutAndReadBackByteForByte)
{
    const Bytes written = Written(master);
    const Bytes own = OwnPart();
    ASSERT_GT(written.size(), own.size());
    EXPECT_EQ(Bytes(written.begin(), written.begin() + own.size()), own);

    Takter copy{CGUID::Create(), CLSID_Takter, nullptr};
    MemoryStorage in(written);
    ASSERT_EQ(ReadFrom(copy, in), 1);
    EXPECT_EQ(Written(copy), written);
    EXPECT_STREQ(copy.Data(), "WALK;TURNR(90,45);RUN");
    EXPECT_EQ(copy.ReplayPos(), 5);
    EXPECT_TRUE(copy.RecordMode());
    EXPECT_EQ(copy.SlaveCharacter(), slave.GetHandle());
    EXPECT_EQ(copy.LastMaster(), previous.GetHandle());
    EXPECT_EQ(copy.EndActivator(), finish.GetHandle());
    EXPECT_TRUE(copy.EndActivatorCalled());
}

// Each case overwrites a few bytes of a good record and leaves the rest intact, so the refusal can
// be traced to that one field. The target holds CRAWL and no slave beforehand, and both must still
// be so after the failed read.
TEST_F(StreamTest, AnotherVersionOrACorruptRecordIsRefusedWithAMessageAndChangesNothing)
{
    const Bytes good = Written(master);
    const std::size_t own = OwnPart().size();
    const std::size_t dataLength = 4 + 20;                 // version, slave
    // The data length stands at 24, its text begins at 28, and 22 bytes later, at 50, comes the
    // length of the key bindings.
    const std::size_t keybindLength = dataLength + 4 + 22; // data text
    const std::size_t posAt = keybindLength + 4 + std::strlen(Takter::DefaultKeybind) + 1;
    struct Case
    {
        const char* what;
        std::size_t at;
        Bytes bytes;
        const char* message;
    };
    // The text buffers hold 256 bytes, so 257 is the smallest length that is too long, and a
    // length of 0 fails since even an empty text stores its zero. Offset 21 of the data text is
    // its final zero, replaced here by 'X'. The replay position is read as signed, which turns
    // 0xFFFFFFFF into -1.
    const Case cases[] = {
        {"version 2", 0, U32(2), "2 Takter::Serialize: 'other': stored version 2 is not 1"},
        {"version 0", 0, U32(0), "2 Takter::Serialize: 'other': stored version 0 is not 1"},
        {"handle marker", 4, U32(2), "2 Takter::Serialize: 'other': stored state is corrupt"},
        {"data longer than its buffer", dataLength, U32(300), "2 Takter::Serialize: 'other': stored state is corrupt"},
        {"empty data length", dataLength, U32(0), "2 Takter::Serialize: 'other': stored state is corrupt"},
        {"data without its zero", dataLength + 4 + 21, Bytes{'X'},
         "2 Takter::Serialize: 'other': stored state is corrupt"},
        {"keybind longer than its buffer", keybindLength, U32(257),
         "2 Takter::Serialize: 'other': stored state is corrupt"},
        {"replay position past the data", posAt, U32(256),
         "2 Takter::Serialize: 'other': stored ReplayPos 256 lies outside the data"},
        {"negative replay position", posAt, U32(0xFFFFFFFFu),
         "2 Takter::Serialize: 'other': stored ReplayPos -1 lies outside the data"},
    };
    for (const Case& c : cases)
    {
        Bytes bytes = good;
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.at));
        Takter other{CGUID::Create(), CLSID_Takter, nullptr};
        rts.Add(&other, "other");
        other.SetData("CRAWL");
        rts.messages.clear();
        MemoryStorage in(bytes);
        EXPECT_EQ(ReadFrom(other, in), 0) << c.what;
        EXPECT_TRUE(rts.Said(c.message)) << c.what << ": " << (rts.messages.empty() ? "" : rts.messages[0]);
        EXPECT_STREQ(other.Data(), "CRAWL") << c.what;
        EXPECT_TRUE(other.SlaveCharacter().IsNull()) << c.what;
        rts.Remove(other.GetHandle());
    }
    // Cut anywhere inside the own part.
    for (std::size_t cut = 0; cut < own; cut += 7)
    {
        Takter other{CGUID::Create(), CLSID_Takter, nullptr};
        MemoryStorage in(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_EQ(ReadFrom(other, in), 0) << cut;
        EXPECT_STREQ(other.Keybind(), Takter::DefaultKeybind) << cut;
    }
}

TEST_F(StreamTest, TheFactoryNamesTheClassAndAcceptsOnlyItsVersion)
{
    TakterFactory factory;
    EXPECT_STREQ(factory.GetClassName(), "Takter");
    const _GUID id = factory.GetClassGUID();
    const BYTE expected[16] = {0x80, 0x32, 0xFF, 0x4E, 0xE4, 0x62, 0xD4, 0x11,
                               0xA5, 0xBD, 0x00, 0x90, 0x27, 0xA2, 0x83, 0x63};
    EXPECT_EQ(std::memcmp(&id, expected, 16), 0);
    EXPECT_EQ(factory.GetSCOVersion().GetVersion(), 1);
    EXPECT_STREQ(factory.GetSCOGroup(0), "Logical");
    EXPECT_EQ(factory.GetSCOGroup(1), nullptr);
    MemoryStorage out;
    out.Open("factory", 0);
    ASSERT_EQ(factory.Serialize(&out), 1);
    EXPECT_EQ(out.Bytes(), U32(1));
    // The factory's own record is the version number alone; reading it succeeds for 1 and fails
    // for the values on either side.
    for (std::uint32_t version : {0u, 1u, 2u})
    {
        MemoryStorage in(U32(version));
        EXPECT_EQ(factory.Serialize(&in), version == 1 ? 1 : 0) << version;
    }
    // The new object belongs to the caller, so the test deletes it.
    RtsObject* made = factory.New(CGUID::Create(), CLSID_Takter, nullptr);
    ASSERT_NE(dynamic_cast<Takter*>(made), nullptr);
    delete made;
}
