// An SCO built on the object model, with an attribute of every stored type, survives a save and
// a load through each writable storage kind and compares equal field for field.
#include "CLocalStorage.h"
#include "CMemStorage.h"
#include "COnlineMultiProcStorage.h"
#include "CRegistryStorage.h"
#include "DynString.h"
#include "ObjectPos.h"
#include "Position.h"
#include "RtsObject.h"
#include "SCOVersion.h"
#include "VarClassArray.h"
#include "VarStructArray.h"

#include <plat/Path.h>
#include <plat/Registry.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{
const GUID kObjectGuid = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 5, 5, 5, 5}};
const GUID kClassGuid = {0xC1A55000, 0x0001, 0x0002, {9, 8, 7, 6, 5, 4, 3, 2}};

// A filled object is saved and a fresh one loaded from the result, then the two are compared.
// Serialize serves both directions, so the order of its calls is the record's layout; a new field
// needs a line in Fill, Serialize and ExpectSameAs alike.
class StoredSco : public RtsObject
{
public:
    StoredSco() : RtsObject(CGUID(kObjectGuid), CGUID(kClassGuid), nullptr) {}

    void Fill()
    {
        m_Count = -77;
        // The top bit is set, so a value treated as signed on the way would be noticed.
        m_Flags = 0xA5A5F00Du;
        m_Speed = 2.75f;
        m_Visible = true;
        m_Name = "Tarn gate";
        m_Target = Handle(GUID{0xDEADBEEF, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}});
        m_Version = CSCOVersion(3);
        m_Anchor = CPosition(1.0f, -2.0f, 3.5f);
        _CCoordSystem<float> place;
        place.m_Translation = _Point3<float>(10, 20, 30);
        m_Place = place;
        // One third has no exact binary form, so storing it as a float would change it and fail
        // the exact comparison.
        m_Weight = 1.0 / 3.0;
        m_Key = 'k';
        // 200 lies above the range of a signed char.
        m_Layer = 200;
        std::strcpy(m_Label, "label text");
        // This position and the level below come from the base class and travel in its part of the
        // record.
        m_Pos.m_Translation = _Point3<float>(-5, 6, -7);
        m_hLevel = Handle(GUID{0x1E7E1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}});
    }

    int Serialize(IClassStorage* s) override
    {
        // The chain stops at the first member that returns 0, so nothing after it is read or
        // written.
        if (!m_Count.Serialize(s) || !m_Flags.Serialize(s) || !m_Speed.Serialize(s) || !m_Visible.Serialize(s))
            return 0;
        if (!m_Name.Serialize(s) || !m_Target.Serialize(s) || !m_Version.Serialize(s) || !m_Anchor.Serialize(s) ||
            !m_Place.Serialize(s))
            return 0;
        // The results of these plain values are not looked at, unlike those of the members above.
        s->Serialize(m_Weight);
        s->Serialize(m_Key);
        s->Serialize(m_Layer);
        // Loading has to be told the array's size, or a longer stored text could run past it;
        // saving takes the length from the text itself.
        if (s->IsLoading())
            s->ReadString(m_Label, sizeof m_Label);
        else
            *s << m_Label;
        return RtsObject::Serialize(s); // the base record ends every object's record
    }

    void ExpectSameAs(StoredSco& o)
    {
        // The wrappers are cast to their plain values, so the numbers themselves are compared and
        // printed on failure.
        EXPECT_EQ(int(m_Count), int(o.m_Count));
        EXPECT_EQ(DWORD(m_Flags), DWORD(o.m_Flags));
        EXPECT_EQ(float(m_Speed), float(o.m_Speed));
        EXPECT_EQ(bool(m_Visible), bool(o.m_Visible));
        EXPECT_STREQ(m_Name.GetString(), o.m_Name.GetString());
        EXPECT_TRUE(m_Target == o.m_Target);
        EXPECT_EQ(m_Version.GetVersion(), o.m_Version.GetVersion());
        // The cast selects the point inside the wrapper, so only its coordinates are compared, bit
        // for bit and without rounding tolerance.
        EXPECT_EQ(std::memcmp(static_cast<_Point3<float>*>(&m_Anchor), static_cast<_Point3<float>*>(&o.m_Anchor),
                              sizeof(_Point3<float>)),
                  0);
        EXPECT_EQ(std::memcmp(static_cast<_CCoordSystem<float>*>(&m_Place),
                              static_cast<_CCoordSystem<float>*>(&o.m_Place), sizeof(_CCoordSystem<float>)),
                  0);
        EXPECT_EQ(m_Weight, o.m_Weight);
        EXPECT_EQ(m_Key, o.m_Key);
        EXPECT_EQ(m_Layer, o.m_Layer);
        EXPECT_STREQ(m_Label, o.m_Label);
        EXPECT_TRUE(GetClassGUID() == o.GetClassGUID());
        // The base class's position and level show that its record was read from the right place
        // after all the fields before it.
        EXPECT_EQ(std::memcmp(GetPos(), o.GetPos(), sizeof(_CCoordSystem<float>)), 0);
        EXPECT_TRUE(GetLevel() == o.GetLevel());
    }

private:
    CVar<int> m_Count;
    CVar<DWORD> m_Flags;
    CVar<float> m_Speed;
    CVar<bool> m_Visible;
    CDynString m_Name;
    Handle m_Target;
    CSCOVersion m_Version;
    CPosition m_Anchor;
    CObjectPos m_Place;
    double m_Weight = 0;
    char m_Key = 0;
    BYTE m_Layer = 0;
    char m_Label[32] = {};
};

// Saves one object, closes the writer, runs the given step and loads into a second object. Writer
// and reader may be the same storage, which works because Close comes before the second Open. It
// suits storages that find their data again by name; a failed assertion leaves only this helper,
// not the calling test.
void RoundTrip(
    IClassStorage& writer, IClassStorage& reader, const char* name, const std::function<void()>& between = [] {})
{
    StoredSco saved;
    saved.Fill();
    ASSERT_EQ(writer.Open(name, 0), 0);
    writer << saved;
    // Some storages deliver their bytes only at Close, so the data has to be out before the step
    // in between runs.
    writer.Close();
    between();
    StoredSco loaded;
    ASSERT_EQ(reader.Open(name, 1), 0);
    reader >> loaded;
    saved.ExpectSameAs(loaded);
}

TEST(ObjectModelRoundTripTest, LocalFile)
{
    const std::string path = plat::Path::Join(std::getenv("LUDEX_TEST_WORK"), "sco.bin");
    CLocalStorage storage;
    RoundTrip(storage, storage, path.c_str());
}

TEST(ObjectModelRoundTripTest, Registry)
{
    CRegistryStorage storage;
    // Reload runs after Close has stored the value and before it is loaded.
    RoundTrip(storage, storage, "ScoRoundTrip", [] { plat::Registry::Reload(); });
}

// RoundTrip does not fit here, since a memory storage is opened for loading with the block's
// address and not with a name.
TEST(ObjectModelRoundTripTest, MemoryBlock)
{
    StoredSco saved;
    saved.Fill();
    CMemStorage w;
    ASSERT_EQ(w.Open(nullptr, 0), 0);
    w << saved;
    // Copied before Close, after which the writer no longer has a buffer.
    std::vector<BYTE> block(w.GetBuffer(), w.GetBuffer() + w.GetSize());
    w.Close();
    CMemStorage r;
    ASSERT_EQ(r.Open(reinterpret_cast<const char*>(block.data()), 1), 0);
    StoredSco loaded;
    r >> loaded;
    saved.ExpectSameAs(loaded);
}

// RoundTrip does not fit here either: the reader has to be open before the writer can attach, and
// the hand-over has to be waited for.
TEST(ObjectModelRoundTripTest, SharedMemory)
{
    const std::string name = "storagetest-sco-" + std::to_string(getpid());
    // Declared before the reader so that it outlives the storage whose notification sets it.
    plat::Event ready(false, false);
    COnlineMultiProcStorage reader(4096, nullptr, [&] { ready.Set(); });
    ASSERT_EQ(reader.Open(name.c_str(), 1), 0);
    COnlineMultiProcStorage writer(0, nullptr, nullptr);
    StoredSco saved;
    saved.Fill();
    ASSERT_EQ(writer.Open(name.c_str(), 0), 0);
    writer << saved;
    // Closing flushes the stream to the reader; reading before the event could find it not ready.
    writer.Close();
    ASSERT_TRUE(ready.Wait(10000));
    StoredSco loaded;
    reader >> loaded;
    saved.ExpectSameAs(loaded);
}
} // namespace

// A stored length or count that the record cannot hold is damage. It is refused after the four
// bytes of the length, before anything is allocated or read for it, and the value keeps what it
// held; a length that fits exactly is read.
TEST(ObjectModelRoundTripTest, StoredLengthsBeyondTheRecordAreRefusedBeforeAnyAllocation)
{
    // A memory block: the used count, then a 20-byte record whose first word is the length.
    auto block = [](DWORD length, DWORD recordSize)
    {
        // For a record of 20 this gives 24 bytes: the count 20, the length word, 15 letters and a
        // final zero.
        std::vector<BYTE> bytes(4 + recordSize, 'a');
        std::memcpy(bytes.data(), &recordSize, 4);
        std::memcpy(bytes.data() + 4, &length, 4);
        bytes.back() = 0;
        return bytes;
    };
    struct Case
    {
        DWORD length;
        int result;
    };
    // 20 bytes: 4 of length, 16 left for the text and its NUL.
    const Case cases[] = {{0xFFFFFFF0u, 0}, {0xFFFFFFFFu, 0}, {17, 0}, {16, 1}};
    // The two huge lengths would wrap if 4 were added in 32 bits: 0xFFFFFFFF + 4 becomes 3 and
    // would seem to fit. 17 is one byte too many, and 16 fits exactly.
    for (const Case& c : cases)
    {
        std::vector<BYTE> bytes = block(c.length, 20);
        CMemStorage storage;
        ASSERT_EQ(storage.Open(reinterpret_cast<const char*>(bytes.data()), 1), 0);
        // Text already in place shows whether a refused load touches the old value.
        CDynString text("kept");
        EXPECT_EQ(text.Serialize(&storage), c.result) << std::hex << c.length;
        if (c.result == 0)
        {
            EXPECT_STREQ(text.GetString(), "kept") << std::hex << c.length;
            // Of the 20 bytes only the 4 of the length are gone.
            EXPECT_EQ(storage.GetBytesLeft(), 16u) << "nothing read past the length";
        }
        else
        {
            // The stored length of 16 includes the final zero, which leaves 15 letters.
            EXPECT_EQ(std::string(text.GetString()), std::string(15, 'a'));
            EXPECT_EQ(storage.GetBytesLeft(), 0u);
        }
    }

    // An array count: 3 elements of 8 bytes need 24, the record holds 16 after the count.
    struct Pair
    {
        DWORD a, b;
    };
    // The count has to be multiplied by the element size: 3 looks small against 16 bytes but needs
    // 24, while 2 needs exactly 16. For 0x7FFFFFFF the product no longer fits in 32 bits.
    for (const Case& c : {Case{0x7FFFFFFFu, 0}, Case{3, 0}, Case{2, 1}})
    {
        std::vector<BYTE> bytes = block(c.length, 20);
        CMemStorage storage;
        ASSERT_EQ(storage.Open(reinterpret_cast<const char*>(bytes.data()), 1), 0);
        CVarStructArray<Pair> array;
        EXPECT_EQ(array.Serialize(&storage), c.result) << c.length;
        EXPECT_EQ(array.GetSize(), c.result ? c.length : 0u) << c.length;
    }
}

// An array count that the bytes left after it cannot hold is refused before any element is
// made, in every storage that knows its end: the array is left empty and Serialize returns 0.
// The record is the count and 16 bytes; a count of 16 single bytes fits.
TEST(ObjectModelRoundTripTest, ArrayCountsBeyondTheBytesLeftAreRefusedInEveryStorage)
{
    auto record = [](DWORD count)
    {
        // There is no used count in front here; only the memory block has one, and its opener
        // below adds it.
        std::vector<BYTE> bytes(20, 'b');
        std::memcpy(bytes.data(), &count, 4);
        return bytes;
    };
    const char* work = std::getenv("LUDEX_TEST_WORK");
    const std::string file = plat::Path::Join(work ? work : ".", "arraycount.bin");
    // Each kind opens a storage for reading on the record's bytes.
    struct Kind
    {
        const char* name;
        // Returns ownership of the opened storage. The openers check with EXPECT because ASSERT
        // returns without a value and cannot be used in a function that returns one.
        std::function<std::unique_ptr<IClassStorage>(const std::vector<BYTE>&)> open;
    };
    // Declared outside the opener so that the bytes still exist while the storage opened on them
    // is in use.
    std::vector<BYTE> block;
    const Kind kinds[] = {
        {"memory",
         [&](const std::vector<BYTE>& bytes)
         {
             const DWORD size = static_cast<DWORD>(bytes.size());
             // Puts the used count, 20, in front of the record.
             block.assign(reinterpret_cast<const BYTE*>(&size), reinterpret_cast<const BYTE*>(&size) + 4);
             block.insert(block.end(), bytes.begin(), bytes.end());
             auto s = std::make_unique<CMemStorage>();
             EXPECT_EQ(s->Open(reinterpret_cast<const char*>(block.data()), 1), 0);
             return std::unique_ptr<IClassStorage>(std::move(s));
         }},
        {"file",
         [&](const std::vector<BYTE>& bytes)
         {
             // The stream is a temporary that ends with this statement, so the file is written and
             // closed before the storage opens it.
             std::ofstream(file, std::ios::binary | std::ios::trunc)
                 .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
             auto s = std::make_unique<CLocalStorage>();
             EXPECT_EQ(s->Open(file.c_str(), 1), 0);
             return std::unique_ptr<IClassStorage>(std::move(s));
         }},
        {"registry",
         [&](const std::vector<BYTE>& bytes)
         {
             // Bypasses the storage to plant the bytes, so key and value name have to match what
             // CRegistryStorage builds from "ArrayCount" below.
             EXPECT_EQ(plat::Registry::SetBinary(plat::Hive::LocalMachine, "Software\\Grauwolk\\ArrayCount", "Data",
                                                 bytes.data(), static_cast<DWORD>(bytes.size())),
                       0);
             auto s = std::make_unique<CRegistryStorage>();
             EXPECT_EQ(s->Open("ArrayCount", 1), 0);
             return std::unique_ptr<IClassStorage>(std::move(s));
         }},
    };
    struct Case
    {
        DWORD count;
        int result;
    };
    for (const Kind& kind : kinds)
    {
        // With elements of one byte the count is the size needed: 16 fits, 17 is one too many.
        // 0x01000000 would be an allocation of 16 MiB that could well succeed, so only a check
        // against the bytes left refuses it.
        for (const Case c : {Case{0xFFFFFFFFu, 0}, Case{0x01000000u, 0}, Case{17, 0}, Case{16, 1}})
        {
            // Each case gets a fresh record and storage; the previous storage is destroyed at the
            // end of its round, before its file or value is written again.
            std::unique_ptr<IClassStorage> storage = kind.open(record(c.count));
            CVarStructArray<BYTE> bytes;
            EXPECT_EQ(bytes.Serialize(storage.get()), c.result) << kind.name << " " << std::hex << c.count;
            EXPECT_EQ(bytes.GetSize(), c.result ? c.count : 0u) << kind.name << " " << std::hex << c.count;
            if (c.result == 0)
            {
                // 20 bytes less the count, so no element was tried.
                EXPECT_EQ(storage->GetBytesLeft(), 16u) << kind.name << ": nothing read past the count";
            }
        }
        // Positions take 12 bytes each: one fits in 16, two do not, and none is made for them.
        for (const Case c : {Case{0xFFFFFFFFu, 0}, Case{17, 0}, Case{1, 1}})
        {
            std::unique_ptr<IClassStorage> storage = kind.open(record(c.count));
            CVarClassArray<CPosition> positions(3);
            // A count of 1 needs 12 of the 16 bytes and leaves 4 unread, which is no error.
            EXPECT_EQ(positions.Serialize(storage.get()), c.result) << kind.name << " " << std::hex << c.count;
            // Elements the array had before do not survive a refused count: its size is 0.
            EXPECT_EQ(positions.GetSize(), c.result ? c.count : 0u) << kind.name << " " << std::hex << c.count;
        }
    }
}
