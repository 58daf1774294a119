// Strings and arrays: ownership, resizing and the aliasing cases.
#include "TestBytes.h"

#include "DynString.h"
#include "MyVector.h"
#include "Point3.h"
#include "VarStructArray.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(DynString, SettersCopyAndFallBackToTheEmptyText)
{
    CDynString s("hello");
    EXPECT_STREQ(s.GetString(), "hello");
    s.Set(nullptr);
    EXPECT_STREQ(s.GetString(), "");
    s = "world";
    // Truncate only ever shortens: 3 cuts "world" to "wor", and 10 then leaves those three letters
    // alone.
    s.Truncate(3);
    EXPECT_STREQ(s.GetString(), "wor");
    s.Truncate(10);
    EXPECT_STREQ(s.GetString(), "wor");
    s.Truncate(0);
    EXPECT_TRUE(s.IsEmpty());

    // The length is an upper limit: 3 takes "abc", 5 stops at the NUL of "ab", and 0 means the
    // whole text.
    s.Assign("abcdef", 3);
    EXPECT_STREQ(s.GetString(), "abc");
    s.Assign("ab", 5);
    EXPECT_STREQ(s.GetString(), "ab");
    s.Assign("whole", 0);
    EXPECT_STREQ(s.GetString(), "whole");

    CDynString copy(s);
    s = "changed";
    EXPECT_STREQ(copy.GetString(), "whole");
    copy = copy;
    EXPECT_STREQ(copy.GetString(), "whole");
}

TEST(DynString, SettingFromItsOwnTextKeepsTheText)
{
    CDynString s("self-aliased text");
    // The source is the string's own buffer, so Set has to copy the text before it releases the
    // old storage.
    s.Set(s.GetString());
    EXPECT_STREQ(s.GetString(), "self-aliased text");
    // Here the source points into the middle of the buffer, past "self-", so comparing the two
    // start addresses would not detect the overlap.
    s.Set(s.GetString() + 5);
    EXPECT_STREQ(s.GetString(), "aliased text");
    s.Assign(s.GetString(), 7);
    EXPECT_STREQ(s.GetString(), "aliased");
}

TEST(DynString, AnotherModulesEmptyTextIsNeverFreed)
{
    // Strings cross modules inside objects; each module has its own shared empty text.
    static char otherModulesEmpty[1] = {'\0'};
    // Plants a pointer to static memory, as a string from another module would carry. It did not
    // come from the heap, so freeing it on Set or Truncate would corrupt the heap.
    CDynString s;
    *s.GetStringAddress() = otherModulesEmpty;
    s.Set("now owned");
    EXPECT_STREQ(s.GetString(), "now owned");
    CDynString t;
    *t.GetStringAddress() = otherModulesEmpty;
    t.Truncate(0);
    t.Set(nullptr);
}

TEST(DynString, StoredTextWithoutItsNulStillEnds)
{
    CDynString s;
    // Length 3 covers just the letters. The reader has to add the terminator itself, without
    // giving up the last letter for it.
    MemoryStorage in(Bytes{3, 0, 0, 0, 'a', 'b', 'c'});
    EXPECT_EQ(ReadFrom(s, in), 1);
    EXPECT_STREQ(s.GetString(), "abc");
}

TEST(VarStructArray, SetSizeKeepsThePrefixAndZeroFills)
{
    CVarStructArray<int> a;
    ASSERT_TRUE(a.SetSize(3));
    *a[0] = 1;
    *a[1] = 2;
    *a[2] = 3;
    ASSERT_TRUE(a.SetSize(5));
    EXPECT_EQ(*a[2], 3);
    EXPECT_EQ(*a[3], 0);
    EXPECT_EQ(*a[4], 0);
    ASSERT_TRUE(a.SetSize(2));
    EXPECT_EQ(a.GetSize(), 2u);
    EXPECT_EQ(*a[1], 2);

    CVarStructArray<int> copy(a);
    copy = copy;
    EXPECT_EQ(*copy[1], 2);

    // The 0xEE behind a count of 0 must stay unread, hence the position of 4.
    MemoryStorage empty(Bytes{0, 0, 0, 0, 0xEE});
    EXPECT_EQ(ReadFrom(a, empty), 1);
    EXPECT_EQ(a.GetSize(), 0u);
    EXPECT_EQ(empty.Position(), 4u);
    EXPECT_EQ(Written(a), (Bytes{0, 0, 0, 0}));
}

TEST(MyVector, AllocateAssignAndCopy)
{
    myvector<_Point3<float>> v;
    v.Allocate(0);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.GetData(), nullptr);

    v.Assign(3, _Point3<float>(1, 2, 3));
    myvector<_Point3<float>> shorter;
    shorter.Assign(1, _Point3<float>());
    shorter = v;
    EXPECT_EQ(shorter.GetCount(), 3u);
    EXPECT_TRUE(shorter[2] == _Point3<float>(1, 2, 3));
    shorter = myvector<_Point3<float>>();
    EXPECT_TRUE(shorter.IsEmpty());
    v = v;
    EXPECT_EQ(v.GetCount(), 3u);

    // Elements with their own storage are copied deeply and destroyed once.
    myvector<myvector<BYTE>> nested;
    myvector<BYTE> bytes;
    bytes.Assign(4, 7);
    nested.Assign(2, bytes);
    myvector<myvector<BYTE>> copy(nested);
    // Writing to the copy's inner vector must not reach the original, which would still share
    // storage after a shallow copy.
    copy[1][3] = 9;
    EXPECT_EQ(nested[1][3], 7);
    // Allocate does not keep old contents: the one element left is a new, empty vector.
    nested.Allocate(1);
    EXPECT_TRUE(nested[0].IsEmpty());
}

TEST(MyVector, AllocationFailureReportsTheFamiliarText)
{
    EXPECT_STREQ(CBadAllocation().what(), "bad allocation");
}
} // namespace
