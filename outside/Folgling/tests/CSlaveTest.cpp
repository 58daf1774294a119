// The master stack: who holds a slave, what an unlock hands back, copies and the stored form.
#include "CSlave.h"

#include "MemoryStorage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Stubs for the interface calls that the stack does not use, so that the tests can create a slave.
class TestSlave : public CSlave
{
public:
    bool QueryInterface(DWORD, void**) override { return false; }
    bool GetAttributeInfo(DWORD, Attribute*, char*, bool) override { return false; }
    void ReleaseInterface() override {}
    Handle GetSlaveHandle() override { return Handle(); }
};

// Marks both Data1 and Data4[7], so masters differ at both ends of the value. n must not be 0,
// which would give the null master.
tagSCO Master(unsigned char n)
{
    tagSCO sco{};
    sco.Data1 = n;
    sco.Data4[7] = n;
    return sco;
}

// Compares the whole value; passing tagSCO{} asks whether the slave is free.
bool Holds(const CSlave& slave, const tagSCO& master)
{
    const tagSCO top = slave.GetCurrentMaster();
    return std::memcmp(&top, &master, sizeof(top)) == 0;
}
} // namespace

// Follows the stack up to two masters and back down to none, checking the top after each step.
TEST(CSlave, TheTopOfTheStackIsTheCurrentMasterAndUnlockHandsBack)
{
    TestSlave slave;
    EXPECT_TRUE(Holds(slave, tagSCO{}));
    ASSERT_TRUE(slave.Lock(Master(1)));
    ASSERT_TRUE(slave.Lock(Master(2)));
    EXPECT_TRUE(Holds(slave, Master(2)));
    // A master that is not on the stack may not unlock.
    EXPECT_FALSE(slave.Unlock(Master(3)));
    EXPECT_TRUE(Holds(slave, Master(2)));
    EXPECT_TRUE(slave.Unlock(Master(2)));
    EXPECT_TRUE(Holds(slave, Master(1)));
    EXPECT_TRUE(slave.Unlock(Master(1)));
    EXPECT_TRUE(Holds(slave, tagSCO{}));
    // The stack is empty again, so a master that held the slave before counts as unknown.
    EXPECT_FALSE(slave.Unlock(Master(1)));
}

TEST(CSlave, ARepeatedLockByTheTopMasterIsUndoneByOneUnlock)
{
    TestSlave slave;
    ASSERT_TRUE(slave.Lock(Master(1)));
    ASSERT_TRUE(slave.Lock(Master(3)));
    EXPECT_TRUE(slave.Lock(Master(3)));
    // Three successful locks have left two entries, because the second lock by 3 found it on top.
    EXPECT_EQ(slave.GetMasterCount(), 2);
    EXPECT_TRUE(slave.Unlock(Master(3)));
    EXPECT_TRUE(Holds(slave, Master(1)));
}

// Both refusals must leave the stack as it was: the null master takes no slot, and one lock too
// many does not displace the top.
TEST(CSlave, TheNullMasterAndAFullStackAreRefused)
{
    TestSlave slave;
    EXPECT_FALSE(slave.Lock(tagSCO{}));
    for (int i = 0; i < CSlave::MaxMasters; ++i)
        ASSERT_TRUE(slave.Lock(Master(static_cast<unsigned char>(i + 1))));
    EXPECT_FALSE(slave.Lock(Master(200)));
    // The loop pushed masters 1 to MaxMasters, so the last one pushed must still be the top.
    EXPECT_TRUE(Holds(slave, Master(CSlave::MaxMasters)));
}

TEST(CSlave, AMasterBelowTheTopThatUnlocksLeavesTheStackAndNeverGetsTheSlaveBack)
{
    TestSlave slave;
    for (unsigned char m : {1, 2, 3})
        ASSERT_TRUE(slave.Lock(Master(m)));
    // 2 gives up its place: 3 keeps the slave, and when 3 lets go the slave goes to 1, not 2.
    EXPECT_TRUE(slave.Unlock(Master(2)));
    EXPECT_TRUE(Holds(slave, Master(3)));
    EXPECT_EQ(slave.GetMasterCount(), 2);
    EXPECT_FALSE(slave.Unlock(Master(2))) << "no longer on the stack";
    EXPECT_TRUE(slave.Unlock(Master(3)));
    EXPECT_TRUE(Holds(slave, Master(1)));
    // A master on the stack twice leaves it whole with one unlock.
    ASSERT_TRUE(slave.Lock(Master(4)));
    // 1 is not the top here, so this lock pushes a second entry and the stack reads 1, 4, 1. The
    // unlock below removes both and leaves only 4.
    ASSERT_TRUE(slave.Lock(Master(1)));
    EXPECT_TRUE(slave.Unlock(Master(1)));
    EXPECT_TRUE(Holds(slave, Master(4)));
    EXPECT_EQ(slave.GetMasterCount(), 1);
    // The stored stack has no gap where the masters left.
    MemoryStorage out;
    out.Open(nullptr, 0);
    ASSERT_EQ(slave.SerializeMasterStack(&out), 1);
    // Version, count and a single entry of 16 bytes: 24 in all.
    EXPECT_EQ(out.Bytes().size(), 4u + 4u + 16u);
    // Byte 8 is the first byte of the bottom entry. It must be 4, which shows that the survivor
    // moved down to index 0.
    EXPECT_EQ(out.Bytes()[8], 4);
    EXPECT_FALSE(slave.Unlock(tagSCO{}));
    EXPECT_FALSE(slave.Unlock(Master(9)));
}

TEST(CSlave, CopiesAndAssignmentsCarryTheStack)
{
    TestSlave slave;
    slave.Lock(Master(4));
    slave.Lock(Master(5));
    TestSlave copy(slave);
    EXPECT_TRUE(Holds(copy, Master(5)));
    TestSlave other;
    other = slave;
    // Unlocking in the assigned object must not reach the source, which still has 5 on top two
    // lines below.
    EXPECT_TRUE(other.Unlock(Master(5)));
    EXPECT_TRUE(Holds(other, Master(4)));
    EXPECT_TRUE(Holds(slave, Master(5)));
}

// Checks the stored bytes themselves, then loads them into a second slave and unlocks there to
// show that the lower entry came back as well.
TEST(CSlave, TheStackIsStoredAndReadBackByteForByte)
{
    TestSlave slave;
    slave.Lock(Master(7));
    slave.Lock(Master(8));
    MemoryStorage out;
    out.Open(nullptr, 0);
    ASSERT_EQ(slave.SerializeMasterStack(&out), 1);
    ASSERT_EQ(out.Bytes().size(), 4u + 4u + 2 * 16u);
    // The low bytes of the version (1) and the count (2), then the first byte of the bottom
    // master, 7. Entries are stored from the bottom up.
    EXPECT_EQ(out.Bytes()[0], 1);
    EXPECT_EQ(out.Bytes()[4], 2);
    EXPECT_EQ(out.Bytes()[8], 7);

    TestSlave loaded;
    MemoryStorage in(out.Bytes());
    ASSERT_EQ(loaded.SerializeMasterStack(&in), 1);
    // Loading must consume exactly what storing wrote, or data stored after the stack would be
    // read from the wrong place.
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_TRUE(Holds(loaded, Master(8)));
    EXPECT_TRUE(loaded.Unlock(Master(8)));
    EXPECT_TRUE(Holds(loaded, Master(7)));
    MemoryStorage again;
    again.Open(nullptr, 0);
    slave.SerializeMasterStack(&again);
    // Storing does not change the slave, so a second pass gives the same bytes.
    EXPECT_EQ(again.Bytes(), out.Bytes());
}

// Starts from a good 24-byte stack and damages one thing at a time, so that each case meets a
// different check in the load.
TEST(CSlave, ABadStoredStackIsRefusedAndLeavesTheSlaveFree)
{
    std::vector<BYTE> good;
    {
        TestSlave slave;
        slave.Lock(Master(9));
        MemoryStorage out;
        out.Open(nullptr, 0);
        slave.SerializeMasterStack(&out);
        good = out.Bytes();
    }
    // Version and count are still whole; the read of the entry comes up one byte short.
    std::vector<BYTE> truncated(good.begin(), good.end() - 1);
    std::vector<BYTE> version = good;
    version[0] = 2;
    std::vector<BYTE> huge = good;
    // Changes the low byte of the count to one more than the array holds.
    huge[4] = CSlave::MaxMasters + 1;
    for (const auto& bytes : {truncated, version, huge, std::vector<BYTE>{}})
    {
        TestSlave slave;
        // Locked beforehand, so that a free slave after the failed load proves the old stack was
        // cleared and not merely never filled.
        slave.Lock(Master(1));
        MemoryStorage in(bytes);
        EXPECT_EQ(slave.SerializeMasterStack(&in), 0);
        EXPECT_TRUE(Holds(slave, tagSCO{}));
    }
}

TEST(CSlave, TheAccessorsReadAndWriteTheStack)
{
    TestSlave slave;
    slave.Lock(Master(1));
    slave.Lock(Master(2));
    int count = 0;
    ASSERT_TRUE(slave.GetMasterStackSize(&count));
    EXPECT_EQ(count, 2);
    tagSCO all[CSlave::MaxMasters];
    ASSERT_TRUE(slave.GetMasterStack(all));
    // Index 1 is the top of a stack of two; index 0 holds the bottom master.
    EXPECT_EQ(all[1].Data1, 2u);
    tagSCO top{};
    ASSERT_TRUE(slave.GetStackTop(&top));
    EXPECT_EQ(top.Data1, 2u);
    tagSCO replaced = Master(6);
    // Replaces 2 by 6 without a push, so the stack is now 1, 6.
    ASSERT_TRUE(slave.SetStackTop(&replaced));
    EXPECT_TRUE(Holds(slave, Master(6)));
    int bad = CSlave::MaxMasters + 1;
    EXPECT_FALSE(slave.SetMasterStackSize(&bad));
    int one = 1;
    // Cutting the size to 1 drops 6 and makes 1 the current master. The refused size before it
    // must have left both entries alone.
    ASSERT_TRUE(slave.SetMasterStackSize(&one));
    EXPECT_TRUE(Holds(slave, Master(1)));
    EXPECT_FALSE(slave.GetStackTop(nullptr));
}
