/*
 * Pins down the byte format of the typed operators and the faults they report. Most tests run them
 * over a small storage that keeps its bytes in a vector: they write, open the same object again
 * for loading, which moves the read position to the start, and read back. Setting its fault code
 * makes the raw transfers fail, which shows how a typed operation turns a failed transfer into an
 * exception with a label, a result and a direction. Since the layout is what existing streams were
 * written in, a changed expectation here means that older data no longer loads.
 */
#include "CClassStorage.h"
#include "CClassStorageException.h"
#include "CMemStorage.h"
#include "ISerialize.h"
#include "StorageResults.h"

#include "Point3.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// A storage over a byte vector whose raw transfers can be made to fail with a given code.
class VectorStorage : public CClassStorage
{
public:
    // Keeps the bytes in either direction: opening for writing does not empty the vector, so later
    // writes append to what is there. Only the read position is reset.
    HRESULT Open(const char*, int loading) override
    {
        m_bLoading = loading;
        m_pos = 0;
        return 0;
    }
    void Close() override {}
    // An injected fault takes precedence over the range check. In both cases nothing is copied and
    // the position stays, so the next read starts at the same byte.
    HRESULT Read(void* buffer, DWORD length) override
    {
        if (failWith || m_pos + length > bytes.size())
            return failWith ? failWith : STORAGE_E_READFAULT;
        std::memcpy(buffer, bytes.data() + m_pos, length);
        m_pos += length;
        return 0;
    }
    HRESULT Write(const void* buffer, DWORD length) override
    {
        if (failWith)
            return failWith;
        const BYTE* p = static_cast<const BYTE*>(buffer);
        bytes.insert(bytes.end(), p, p + length);
        return 0;
    }
    DWORD GetSize() override { return static_cast<DWORD>(bytes.size()); }

    std::vector<BYTE> bytes;
    // Zero means that no fault is injected; any other value is returned unchanged by Read and
    // Write.
    HRESULT failWith = 0;

private:
    std::size_t m_pos = 0;
};

// An object reports failure by returning 0, the reverse of an HRESULT, where 0 is success. It
// touches no storage, so the resulting fault comes from the return value alone.
struct Failing : ISerialize
{
    int Serialize(IClassStorage*) override { return 0; }
};

// Returns the text as a string of its own, because the exception and its text are gone once the
// handler ends. When nothing is thrown the result keeps its old value, and exceptions of other
// types pass through.
std::string Caught(const std::function<void()>& f, HRESULT* result = nullptr)
{
    try
    {
        f();
    }
    catch (const CClassStorageException& e)
    {
        if (result)
            *result = e.GetResult();
        return e.GetText();
    }
    return "(nothing thrown)";
}

TEST(StreamFormatTest, ValuesGoBackToBackInLittleEndianOrder)
{
    VectorStorage s;
    s.Open(nullptr, 0);
    // The fields are chosen so that their bytes in little-endian memory count from 1 to 16:
    // 0x04030201 gives 1, 2, 3, 4 and 0x0605 gives 5, 6.
    const GUID g = {0x04030201, 0x0605, 0x0807, {9, 10, 11, 12, 13, 14, 15, 16}};
    s << "abc" << static_cast<const char*>(nullptr) << 0x11223344u << -2 << 'z' << true << BYTE(0xEE) << 1.0f << 2.0
      << g;
    const std::vector<BYTE> expected = {
        0x04, 0,    0,    0,    'a', 'b', 'c', 0,                                   // text with its NUL, length first
        0x01, 0,    0,    0,    0,                                                  // NULL written as ""
        0x44, 0x33, 0x22, 0x11,                                                     // DWORD
        0xFE, 0xFF, 0xFF, 0xFF,                                                     // int
        'z',  1,    0xEE,                                                           // char, bool, BYTE
        0x00, 0x00, 0x80, 0x3F,                                                     // float 1
        0,    0,    0,    0,    0,   0,   0,   0x40,                                // double 2
        1,    2,    3,    4,    5,   6,   7,   8,    9, 10, 11, 12, 13, 14, 15, 16, // GUID in memory order
    };
    EXPECT_EQ(s.bytes, expected);

    s.Open(nullptr, 1);
    char text[8], empty[8];
    DWORD dw = 0;
    int i = 0;
    char c = 0;
    bool b = false;
    BYTE by = 0;
    float f = 0;
    double d = 0;
    GUID back{};
    // The reads must follow the order of the writes exactly, as the stream holds no type marks:
    // one wrong type would shift every value after it.
    s >> text >> empty >> dw >> i >> c >> b >> by >> f >> d >> back;
    EXPECT_STREQ(text, "abc");
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(dw, 0x11223344u);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(c, 'z');
    EXPECT_TRUE(b);
    EXPECT_EQ(by, 0xEE);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(d, 2.0);
    EXPECT_EQ(back, g);
}

TEST(StreamFormatTest, ExceptionTexts)
{
    struct Case
    {
        int loading;
        const char* label;
        HRESULT result;
        const char* text;
    };
    // The rows cover both directions, a label that is missing and so drops its quotes, and a
    // result of 5, which is padded to eight hex digits.
    const Case cases[] = {
        {1, "int-Value", MakeHResult(0x8007001Eu),
         "ClassStorage Exception 'int-Value' (HRESULT:8007001e) while loading"},
        {0, "ISerialize failed", E_FAIL, "ClassStorage Exception 'ISerialize failed' (HRESULT:80004005) while storing"},
        {0, nullptr, MakeHResult(0x80070000u), "ClassStorage Exception (HRESULT:80070000) while storing"},
        {1, nullptr, 5, "ClassStorage Exception (HRESULT:00000005) while loading"},
    };
    for (const Case& c : cases)
    {
        CClassStorageException e(c.loading, c.label, c.result);
        EXPECT_STREQ(e.GetText(), c.text);
        EXPECT_EQ(e.GetResult(), c.result);
        EXPECT_EQ(e.IsLoading(), c.loading);
        CClassStorageException copy(e);
        EXPECT_NE(copy.m_pText, e.m_pText); // copies own their text
        EXPECT_STREQ(copy.GetText(), c.text);
        // The temporary is destroyed at the end of this statement, so the text compared next must
        // belong to the copy. The assignment also has to replace the text the copy held before.
        copy = CClassStorageException(0, "x", 0);
        EXPECT_STREQ(copy.GetText(), "ClassStorage Exception 'x' (HRESULT:00000000) while storing");
    }
}

TEST(StreamFormatTest, TypedFaultsThrowWithTheirLabelAndTwoWayKeepsTheResult)
{
    VectorStorage s;
    s.Open(nullptr, 1);
    s.failWith = MakeHResult(0x80070017u);
    int value = 0;
    HRESULT result = 0;
    // The two-way call both throws and stores its result, so the fault can be read from the
    // exception or later from the storage.
    EXPECT_EQ(Caught([&] { s.Serialize(value); }, &result),
              "ClassStorage Exception 'int-Value' (HRESULT:80070017) while loading");
    EXPECT_EQ(result, MakeHResult(0x80070017u));
    EXPECT_EQ(s.GetLastResult(), MakeHResult(0x80070017u));

    struct Case
    {
        std::function<void()> call;
        const char* text;
    };
    Failing failing;
    const GUID someGuid{};
    // The storage stays open for loading throughout, yet the << cases report "while storing": the
    // operator decides the wording, not the mode given to Open. The last row has to remain last,
    // because the check after the loop expects its E_FAIL as the stored result.
    const Case cases[] = {
        {[&] { s << 1.0; }, "ClassStorage Exception 'double-Value' (HRESULT:80070017) while storing"},
        {[&] { s << "t"; }, "ClassStorage Exception 'String-Length-Value' (HRESULT:80070017) while storing"},
        {[&] { s << someGuid; }, "ClassStorage Exception 'GUID-Value' (HRESULT:80070017) while storing"},
        {[&] { s << failing; }, "ClassStorage Exception 'ISerialize failed' (HRESULT:80004005) while storing"},
        {[&] { s >> failing; }, "ClassStorage Exception 'ISerialize failed' (HRESULT:80004005) while loading"},
        {[&] { s << static_cast<ISerialize*>(nullptr); },
         "ClassStorage Exception 'ISerialize is NULL' (HRESULT:80004005) while storing"},
        {[&] { s.Serialize(static_cast<ISerialize*>(nullptr)); },
         "ClassStorage Exception 'ISerialize is NULL' (HRESULT:80004005) while loading"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Caught(c.call), c.text);
    EXPECT_EQ(s.GetLastResult(), E_FAIL); // the last two-way operation's fault
}

TEST(StreamFormatTest, TextReaderRefusesWhatItsBufferCannotHold)
{
    VectorStorage s;
    s.Open(nullptr, 0);
    s << "0123456789"
      << "short";
    const DWORD zero = 0;
    s.Write(&zero, 4);
    s.Open(nullptr, 1);

    char small[8] = "keep";
    HRESULT result = 0;
    // The stored length is 11, ten digits and the NUL, which exceeds the 8 bytes offered. The
    // refusal comes after reading the length and before reading the text.
    EXPECT_EQ(Caught([&] { s.ReadString(small, sizeof small); }, &result),
              "ClassStorage Exception 'String-Length-Value' (HRESULT:8007007a) while loading");
    EXPECT_EQ(result, STORAGE_E_BUFFERTOOSMALL);
    EXPECT_STREQ(small, "keep"); // nothing copied

    // The unsized reader assumes the storage's capacity.
    VectorStorage t;
    t.Open(nullptr, 0);
    t << "0123456789";
    t.Open(nullptr, 1);
    // The call returns the capacity that was in force before, here the default. Without lowering
    // it, the 11 bytes would pass the check and overrun the array.
    EXPECT_EQ(t.SetStringCapacity(8), CClassStorage::DefaultStringCapacity);
    EXPECT_NE(Caught([&] { t >> small; }), "(nothing thrown)");

    // A stored length of 0 is damage, not an empty text.
    VectorStorage u;
    u.Open(nullptr, 0);
    u.Write(&zero, 4);
    u.Open(nullptr, 1);
    // An empty or NULL text is written with length 1 for its NUL, so the writer does not produce a
    // 0 here.
    EXPECT_EQ(Caught([&] { u.ReadString(small, sizeof small); }, &result),
              "ClassStorage Exception 'String-Length-Value' (HRESULT:8007000d) while loading");
}

TEST(StreamFormatTest, ABoolReadsBackAsABoolWhateverTheByte)
{
    VectorStorage s;
    // The bytes are set directly, since writing true yields 1 and could not produce the 2. The
    // reader has to convert such a byte, because a bool object must hold only true or false.
    s.bytes = {0x02, 0x00};
    s.Open(nullptr, 1);
    bool a = false, b = true;
    s >> a >> b;
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);
}

TEST(StreamFormatTest, ThreeFloatVectors)
{
    CMemStorage m;
    ASSERT_EQ(m.Open(nullptr, 0), 0);
    m << _Point3<float>(1, 2, 3);
    // Three floats take 12 bytes, and the block's own four leading bytes make 16.
    ASSERT_EQ(m.GetSize(), 16u);
    std::vector<BYTE> block(m.GetBuffer(), m.GetBuffer() + m.GetSize());
    CMemStorage r;
    ASSERT_EQ(r.Open(reinterpret_cast<const char*>(block.data()), 1), 0);
    _Point3<float> p;
    r >> p;
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.z, 3.0f);
}
} // namespace
