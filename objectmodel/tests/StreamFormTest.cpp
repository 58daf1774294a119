// Stream forms byte for byte: what stored databases hold.
#include "TestBytes.h"

#include "DynString.h"
#include "FakeRts.h"
#include "Guid.h"
#include "Handle.h"
#include "ObjectPos.h"
#include "Position.h"
#include "RtsObject.h"
#include "RtsObjectFactory.h"
#include "SCOVersion.h"
#include "Var.h"
#include "VarClassArray.h"
#include "VarStructArray.h"

#include <functional>
#include <memory>
#include <string>

namespace
{
// The fields and their stream bytes differ in order: the first three are stored low byte first, so
// 0x12345678 becomes 78 56 34 12 and 0x9ABC becomes BC 9A, while the last eight bytes stay as they
// are.
const GUID kSample = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}};
const Bytes kSampleBytes = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 1, 2, 3, 4, 5, 6, 7, 8};
const Bytes kVersion1 = {1, 0, 0, 0};
const Bytes kNullGuid(16, 0);
// Nine floats, 36 bytes. Followed by a 12-byte translation they make up the 48 bytes of a
// placement.
const Bytes kIdentity = Cat({FloatBytes(1), FloatBytes(0), FloatBytes(0), FloatBytes(0), FloatBytes(1), FloatBytes(0),
                             FloatBytes(0), FloatBytes(0), FloatBytes(1)});

// One class's stream form: a value to write, the bytes it must give, a fresh object to read
// them into, and how to tell that the read gave the value back. minRead is the shortest prefix
// that still reads (the full length unless the reader stops early by design).
struct FormCase
{
    std::string name;
    std::function<std::shared_ptr<ISerialize>()> makeValue;
    std::function<std::shared_ptr<ISerialize>()> makeFresh;
    Bytes bytes;
    std::function<bool(ISerialize&, ISerialize&)> equal;
    // 0 stands for the full length of bytes; both tests that walk the cases make that substitution
    // themselves.
    std::size_t minRead = 0;
};

// Wraps a typed comparison so that cases of different classes fit one vector. The static_casts are
// unchecked, so T must be the class that the case's makeValue and makeFresh create.
template <typename T> std::function<bool(ISerialize&, ISerialize&)> Same(std::function<bool(T&, T&)> eq)
{
    return [eq](ISerialize& a, ISerialize& b) { return eq(static_cast<T&>(a), static_cast<T&>(b)); };
}

// The arguments are captured by value and the object is built inside the lambda, so each call
// gives a new object. The truncation test relies on this when it asks for one per prefix.
template <typename T, typename... A> std::function<std::shared_ptr<ISerialize>()> Make(A... args)
{
    return [=]() { return std::shared_ptr<ISerialize>(std::make_shared<T>(args...)); };
}

// Fixed GUIDs make the written record predictable, and the default constructor lets Make build the
// object without arguments.
struct TestObject : RtsObject
{
    TestObject() : RtsObject(CGUID(kSample), CGUID(kSample), nullptr) {}
};

std::vector<FormCase> Cases()
{
    std::vector<FormCase> c;
    c.push_back({"CGUID", Make<CGUID>(CGUID(kSample)), Make<CGUID>(), Cat({kVersion1, kSampleBytes}),
                 Same<CGUID>([](CGUID& a, CGUID& b) { return a == b; })});
    c.push_back({"Handle", Make<Handle>(Handle(kSample)), Make<Handle>(), Cat({kVersion1, kSampleBytes}),
                 Same<Handle>([](Handle& a, Handle& b) { return a == b; })});
    // The stored length counts the closing NUL, so an empty text has length 1 and takes 5 bytes.
    // The fresh object starts as "old" to prove that reading replaces what was there.
    c.push_back(
        {"CDynString empty",
         Make<CDynString>(""),
         Make<CDynString>("old"),
         {1, 0, 0, 0, 0},
         Same<CDynString>([](CDynString& a, CDynString& b) { return std::string(a.GetString()) == b.GetString(); })});
    // Length 4 is three letters plus the NUL, giving 8 bytes with the length itself.
    c.push_back(
        {"CDynString abc",
         Make<CDynString>("abc"),
         Make<CDynString>(),
         {4, 0, 0, 0, 'a', 'b', 'c', 0},
         Same<CDynString>([](CDynString& a, CDynString& b) { return std::string(a.GetString()) == b.GetString(); })});
    // A CVar is written as its bare value with no version in front: -2 is 0xFFFFFFFE, stored low
    // byte first.
    c.push_back({"CVar<int>",
                 Make<CVar<int>>(-2),
                 Make<CVar<int>>(),
                 {0xFE, 0xFF, 0xFF, 0xFF},
                 Same<CVar<int>>([](CVar<int>& a, CVar<int>& b) { return a.Get() == b.Get(); })});
    c.push_back({"CVar<DWORD>",
                 Make<CVar<DWORD>>(0x01020304u),
                 Make<CVar<DWORD>>(),
                 {4, 3, 2, 1},
                 Same<CVar<DWORD>>([](CVar<DWORD>& a, CVar<DWORD>& b) { return a.Get() == b.Get(); })});
    c.push_back({"CVar<float>",
                 Make<CVar<float>>(1.0f),
                 Make<CVar<float>>(),
                 {0x00, 0x00, 0x80, 0x3F},
                 Same<CVar<float>>([](CVar<float>& a, CVar<float>& b) { return a.Get() == b.Get(); })});
    // A bool takes a single byte, unlike the 4-byte values above.
    c.push_back({"CVar<bool>",
                 Make<CVar<bool>>(true),
                 Make<CVar<bool>>(),
                 {0x01},
                 Same<CVar<bool>>([](CVar<bool>& a, CVar<bool>& b) { return a.Get() == b.Get(); })});
    c.push_back({"CSCOVersion",
                 Make<CSCOVersion>(7),
                 Make<CSCOVersion>(),
                 {7, 0, 0, 0},
                 Same<CSCOVersion>([](CSCOVersion& a, CSCOVersion& b) { return a.GetVersion() == b.GetVersion(); })});
    // A default array already holds one zeroed element, so its form is the count 1 followed by
    // four zero bytes, not a bare count of 0.
    c.push_back({"CVarStructArray<int> default",
                 Make<CVarStructArray<int>>(),
                 Make<CVarStructArray<int>>(),
                 {1, 0, 0, 0, 0, 0, 0, 0},
                 Same<CVarStructArray<int>>([](CVarStructArray<int>& a, CVarStructArray<int>& b)
                                            { return b.GetSize() == 1 && *b[0] == *a[0]; })});

    _CCoordSystem<float> pos;
    pos.m_Translation = _Point3<float>(1, 2, 3);
    pos.RotateZ(0.5);
    // The rotation fills the matrix with values other than 0 and 1, so a swapped row or column
    // would show up in the bytes.
    const Bytes posFloats = [&]
    {
        Bytes b(48);
        // The expected bytes are taken from the object's own memory. This ties the stream form to
        // the layout of _CCoordSystem: 12 floats without padding.
        std::memcpy(b.data(), &pos, 48);
        return b;
    }();
    // The comparison starts at m_Rotation and runs for 48 bytes, past the 36 of the matrix, so it
    // covers the translation as well.
    c.push_back({"CObjectPos", Make<CObjectPos>(CObjectPos(pos)), Make<CObjectPos>(), Cat({kVersion1, posFloats}),
                 Same<CObjectPos>([](CObjectPos& a, CObjectPos& b)
                                  { return std::memcmp(&a.m_Rotation, &b.m_Rotation, 48) == 0; })});
    // Spells the floats out by hand, which the case above does not: the matrix comes first, then
    // the translation, and a default matrix is the identity.
    c.push_back({"CObjectPos translation",
                 Make<CObjectPos>(CObjectPos(_CCoordSystem<float>(_CMatrix3<float>(), _Point3<float>(1, 2, 3)))),
                 Make<CObjectPos>(), Cat({kVersion1, kIdentity, FloatBytes(1), FloatBytes(2), FloatBytes(3)}),
                 Same<CObjectPos>([](CObjectPos& a, CObjectPos& b) { return a.m_Translation == b.m_Translation; })});
    c.push_back({"CPosition", Make<CPosition>(1.5f, -2.0f, 0.25f), Make<CPosition>(),
                 Cat({kVersion1, FloatBytes(1.5f), FloatBytes(-2.0f), FloatBytes(0.25f)}),
                 Same<CPosition>([](CPosition& a, CPosition& b) { return a == b; })});

    // The elements have to be assigned after construction, which Make cannot do, hence a lambda of
    // its own.
    auto classArray = []
    {
        auto a = std::make_shared<CVarClassArray<CPosition>>(2);
        (*a)[0] = CPosition(1, 2, 3);
        (*a)[1] = CPosition(4, 5, 6);
        return std::shared_ptr<ISerialize>(a);
    };
    // The count is followed by complete element records, each with its own version: 4 + 2 * 16 =
    // 36 bytes.
    c.push_back({"CVarClassArray<CPosition>", classArray, Make<CVarClassArray<CPosition>>(),
                 Cat({{2, 0, 0, 0},
                      kVersion1,
                      FloatBytes(1),
                      FloatBytes(2),
                      FloatBytes(3),
                      kVersion1,
                      FloatBytes(4),
                      FloatBytes(5),
                      FloatBytes(6)}),
                 Same<CVarClassArray<CPosition>>([](CVarClassArray<CPosition>& a, CVarClassArray<CPosition>& b)
                                                 { return b.GetSize() == 2 && a[0] == b[0] && a[1] == b[1]; })});

    // The record that ends every object's record: 4 + 20 + 52 + 20 + 4 = 100 bytes.
    c.push_back({"RtsObject defaults", Make<TestObject>(), Make<TestObject>(),
                 Cat({kVersion1, kVersion1, kSampleBytes, kVersion1, kIdentity, Bytes(12, 0), kVersion1, kNullGuid,
                      Bytes(4, 0)}),
                 Same<TestObject>(
                     [](TestObject& a, TestObject& b)
                     {
                         return a.GetClassGUID() == b.GetClassGUID() && a.GetLevel() == b.GetLevel() &&
                                a.GetPos()->m_Translation == b.GetPos()->m_Translation;
                     }),
                 96});
    return c;
}

TEST(StreamForm, EachClassWritesItsBytesAndReadsThemBack)
{
    for (const FormCase& fc : Cases())
    {
        SCOPED_TRACE(fc.name);
        auto value = fc.makeValue();
        // Written also expects Serialize to return 1, so a failed write is reported apart from
        // wrong bytes.
        EXPECT_EQ(Written(*value), fc.bytes);
        auto fresh = fc.makeFresh();
        MemoryStorage in(fc.bytes);
        EXPECT_EQ(ReadFrom(*fresh, in), 1);
        // Normally nothing may remain. For the RtsObject record minRead is 96 of 100 bytes, so its
        // last 4 must be left unread.
        EXPECT_EQ(in.Remaining(), fc.bytes.size() - (fc.minRead ? fc.minRead : fc.bytes.size()));
        EXPECT_TRUE(fc.equal(*value, *fresh));
    }
}

// Tries each prefix shorter than the full form, starting with the empty one. The full length is
// left to the test above.
TEST(StreamForm, TruncatedStreamsFailWithoutReadingPastTheirEnd)
{
    for (const FormCase& fc : Cases())
    {
        SCOPED_TRACE(fc.name);
        const std::size_t needed = fc.minRead ? fc.minRead : fc.bytes.size();
        for (std::size_t len = 0; len < fc.bytes.size(); ++len)
        {
            // A new object per prefix keeps a partial read from leaking into the next round.
            auto fresh = fc.makeFresh();
            MemoryStorage in(Bytes(fc.bytes.begin(), fc.bytes.begin() + static_cast<long>(len)));
            const int result = ReadFrom(*fresh, in);
            // A short stream may fail in two ways, a result of 0 or a thrown fault that ReadFrom
            // turns into -1, so the check is for anything but 1. For RtsObject, prefixes of 96 to
            // 99 bytes must still succeed.
            if (len < needed)
                EXPECT_NE(result, 1) << "prefix of " << len << " bytes";
            else
                EXPECT_EQ(result, 1) << "prefix of " << len << " bytes";
            EXPECT_LE(in.Position(), len);
        }
    }
}

TEST(StreamForm, IdentitiesRefuseAnyVersionButOne)
{
    for (int version : {0, 2, -1})
    {
        SCOPED_TRACE(version);
        // The cast keeps just the low byte, so -1 gives 0xFF here and the next step fills the
        // other three bytes to complete 0xFFFFFFFF. 0 and 2 need no such help.
        Bytes bytes = Cat({{static_cast<BYTE>(version), 0, 0, 0}, kSampleBytes});
        if (version < 0)
            bytes[1] = bytes[2] = bytes[3] = 0xFF;
        // Differs from the sample GUID in the stream, so a refused read that still stored
        // something would be noticed.
        const GUID before = {7, 7, 7, {7}};
        CGUID guid(before);
        MemoryStorage in(bytes);
        EXPECT_EQ(ReadFrom(guid, in), 0);
        // Reading stops right after the version; the 16 GUID bytes are not consumed.
        EXPECT_EQ(in.Position(), 4u);
        EXPECT_TRUE(guid == before);

        Handle handle(before);
        MemoryStorage in2(bytes);
        EXPECT_EQ(ReadFrom(handle, in2), 0);
        EXPECT_EQ(in2.Position(), 4u);
        EXPECT_TRUE(handle == before);
    }
}

TEST(StreamForm, ValueClassesAcceptAnyStoredVersion)
{
    CObjectPos pos;
    // Version 9 is read with the same layout as version 1, where an identity would have returned
    // 0.
    MemoryStorage in(Cat({{9, 0, 0, 0}, kIdentity, FloatBytes(4), FloatBytes(5), FloatBytes(6)}));
    EXPECT_EQ(ReadFrom(pos, in), 1);
    EXPECT_TRUE(pos.m_Translation == _Point3<float>(4, 5, 6));

    CPosition p;
    // Even version 0 is accepted, so for these classes the number does not decide whether the
    // values are taken.
    MemoryStorage in2(Cat({{0, 0, 0, 0}, FloatBytes(7), FloatBytes(8), FloatBytes(9)}));
    EXPECT_EQ(ReadFrom(p, in2), 1);
    EXPECT_TRUE(p == _Point3<float>(7, 8, 9));
}

TEST(StreamForm, RtsObjectReadsItsFeedbackFlagOnlyAboveVersionOne)
{
    // All of the record except its leading version: 20 + 52 + 20 + 4 = 96 bytes, ending in a flag
    // of 1. Both reads below share it, so the version in front is their sole difference.
    const Bytes tail =
        Cat({kVersion1, kSampleBytes, kVersion1, kIdentity, Bytes(12, 0), kVersion1, kNullGuid, Bytes{1, 0, 0, 0}});
    TestObject v1;
    MemoryStorage in1(Cat({kVersion1, tail}));
    EXPECT_EQ(ReadFrom(v1, in1), 1);
    // The stream holds a 1, but a version 1 record leaves it unread and the flag keeps its initial
    // 0.
    EXPECT_EQ(v1.IsFeedbackEnabled(), 0);
    EXPECT_EQ(in1.Remaining(), 4u);

    TestObject v2;
    MemoryStorage in2(Cat({{2, 0, 0, 0}, tail}));
    EXPECT_EQ(ReadFrom(v2, in2), 1);
    EXPECT_EQ(v2.IsFeedbackEnabled(), 1);
    EXPECT_EQ(in2.Remaining(), 0u);
}

TEST(StreamForm, FactoryRecordIsVersionTwoAndTheTwoClassFloats)
{
    RtsObjectFactory factory;
    // The written floats are class-wide statics, so this holds only while they have these values;
    // a test that changes them must put them back. The last four bytes are 0x41800000, which is
    // 16.0.
    const Bytes expected = Cat({{2, 0, 0, 0}, FloatBytes(0.09817477f), {0x00, 0x00, 0x80, 0x41}});
    EXPECT_EQ(Written(factory), expected);
    MemoryStorage in(expected);
    EXPECT_EQ(ReadFrom(factory, in), 1);
    EXPECT_EQ(in.Remaining(), 0u);
    // Reading through a factory lands in RtsObject's static, not in the factory object.
    EXPECT_FLOAT_EQ(RtsObject::sm_fRotationStep.Get(), 0.09817477f);
}

TEST(StreamForm, CorruptLengthsAndCountsAreRefused)
{
    // A string length of 0 and counts that no stream of this size could hold.
    CDynString s("keep");
    // Since even an empty text is stored with length 1, a length of 0 is not valid, and the old
    // text must survive the refusal.
    MemoryStorage zero(Bytes{0, 0, 0, 0});
    EXPECT_EQ(ReadFrom(s, zero), 0);
    EXPECT_STREQ(s.GetString(), "keep");

    // The length is 0x00100000, or 1048576, with a single byte behind it.
    MemoryStorage huge(Bytes{0x00, 0x00, 0x10, 0x00, 'x'});
    EXPECT_EQ(ReadFrom(s, huge), 0);
    EXPECT_STREQ(s.GetString(), "keep");

    CVarStructArray<tagSCO> scos;
    // The count is 0x10000000, over 268 million elements, with three bytes left. The refused read
    // leaves the array empty.
    MemoryStorage tooMany(Bytes{0x00, 0x00, 0x00, 0x10, 1, 2, 3});
    EXPECT_EQ(ReadFrom(scos, tooMany), 0);
    EXPECT_EQ(scos.GetSize(), 0u);

    // A count beyond the bytes left makes no element; one that fits keeps the elements read whole
    // before the stream ends.
    CVarClassArray<CPosition> positions;
    MemoryStorage tooManyPositions(
        Cat({{0xFF, 0xFF, 0xFF, 0xFF}, kVersion1, FloatBytes(1), FloatBytes(2), FloatBytes(3)}));
    EXPECT_EQ(ReadFrom(positions, tooManyPositions), 0);
    EXPECT_EQ(positions.GetSize(), 0u);
    // Count 2 has 20 bytes behind it: one whole 16-byte element and the version of the second. The
    // read fails in the second element, yet the first one stays.
    MemoryStorage truncated(Cat({{2, 0, 0, 0}, kVersion1, FloatBytes(1), FloatBytes(2), FloatBytes(3), kVersion1}));
    EXPECT_EQ(ReadFrom(positions, truncated), 0);
    EXPECT_EQ(positions.GetSize(), 1u);
}
} // namespace
