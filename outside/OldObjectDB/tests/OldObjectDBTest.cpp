// The old-format server through its class: records by text key, positions, enumeration, and the
// refusal of files that are not whole.
#include "IGnarlDatabase1.h"
#include "OldDatabaseFile.h"

#include <plat/Com.h>
#include <plat/Module.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace
{
// Reads each record back by position from inside the enumeration callback, which shows that
// positions can be used while Enumerate runs. The object lives on the test's stack, so AddRef and
// Release return a constant and nothing is deleted.
class Collector : public IGnarlObjectIterate
{
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        return plat::com::QueryOneInterface<IGnarlObjectIterate>(this, IID_IGnarlObjectIterate, iid, out);
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT OnRecord(const char* key, DBRecordPos position, DWORD size) override
    {
        std::string data(size, '\0');
        EXPECT_EQ(m_db->ReadData(position, data.data(), size), S_OK);
        records[key] = data;
        return 0;
    }
    HRESULT OnPass(DWORD) override { return 0; }
    HRESULT OnDone() override { return 0; }

    // Must be set before Enumerate, since OnRecord reads through it.
    IGnarlDatabase1* m_db = nullptr;
    std::map<std::string, std::string> records;
};

class OldObjectDBTest : public ::testing::Test
{
protected:
    // Loads and registers the server once for the suite; SetUp relies on that registration when it
    // creates the object by class id.
    static void SetUpTestSuite()
    {
        plat::com::CoInitialize(nullptr);
        const char* dir = std::getenv("LUDEX_GAME_DIR");
        HMODULE server = plat::Module::Load((std::string(dir ? dir : ".") + "/OldObjectDB.so").c_str());
        ASSERT_NE(server, nullptr);
        auto reg = plat::Module::Function<plat::com::DllRegisterServerFn>(server, "DllRegisterServer");
        ASSERT_EQ(reg(), S_OK);
    }
    void SetUp() override
    {
        void* out = nullptr;
        ASSERT_EQ(plat::com::CoCreateInstance(CLSID_GnarlDatabase1, nullptr, 7, IID_IGnarlDatabase1, &out), S_OK);
        db = static_cast<IGnarlDatabase1*>(out);
        // Each test starts without a database file; removing one that does not exist is no error.
        std::filesystem::remove("old.oi");
    }
    void TearDown() override { db->Release(); }

    IGnarlDatabase1* db = nullptr;
};

TEST_F(OldObjectDBTest, RecordsSurviveCloseAndEnumerateInKeyOrder)
{
    ASSERT_EQ(db->Open("old", nullptr), S_OK);
    EXPECT_EQ(db->SetData("b:Container", "xy", 2), S_OK);
    EXPECT_EQ(db->SetData("a", "12345", 5), S_OK);
    EXPECT_EQ(db->SetData("gone", "z", 1), S_OK);
    EXPECT_EQ(db->DeleteData("gone"), S_OK);
    EXPECT_EQ(db->DeleteData("gone"), S_FALSE);
    ASSERT_EQ(db->Close(), S_OK);

    ASSERT_EQ(db->Open("OLD.oi", nullptr), S_OK) << "the ending and the case of the name do not matter";
    DWORD size = 0;
    DBRecordPos position{};
    ASSERT_EQ(db->FindData("a", &size, &position), S_OK);
    EXPECT_EQ(size, 5u);
    char buffer[8] = {};
    EXPECT_EQ(db->ReadData(position, buffer, 5), S_OK);
    EXPECT_EQ(std::string(buffer, 5), "12345");
    EXPECT_EQ(db->GetData("a", buffer, 8), S_FALSE) << "a record shorter than asked";
    EXPECT_EQ(db->GetData("gone", buffer, 1), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    Collector collector;
    collector.m_db = db;
    EXPECT_EQ(db->Enumerate(&collector, 0), S_OK);
    // The second run delivers the same keys again, and the map simply overwrites them, so the
    // comparison below holds for both runs together.
    EXPECT_EQ(db->Enumerate(&collector, 1), S_OK);
    EXPECT_EQ(db->Enumerate(&collector, 2), E_INVALIDARG);
    EXPECT_EQ(collector.records, (std::map<std::string, std::string>{{"a", "12345"}, {"b:Container", "xy"}}));
    EXPECT_EQ(db->Close(), S_OK);
    EXPECT_EQ(db->Close(), S_FALSE);
    EXPECT_EQ(db->GetData("a", buffer, 1), E_UNEXPECTED);
}

TEST_F(OldObjectDBTest, DamagedFilesAreRefusedAndLeftAlone)
{
    // The image is 30 bytes: signature 0-7, count 8-11, key length 12-15, key 16-18, data size
    // 19-22, data 23-25, check 26-29.
    const std::vector<BYTE> whole = OldDatabaseFile::Build({{"key", {1, 2, 3}}});
    std::vector<BYTE> flipped = whole;
    // Byte 14 belongs to the key length, which becomes 0x400003; the check sum refuses the file
    // before that length is read.
    flipped[14] ^= 0x40;
    // Loses the check and the last data byte. The signature still matches, so bytes 21-24 are
    // taken for the check and do not fit.
    const std::vector<BYTE> cut(whole.begin(), whole.end() - 5);
    // Sixteen bytes pass the size test, so it is the signature that refuses this one.
    const std::vector<BYTE> foreign = {'S', 'Q', 'L', 'i', 't', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const auto& bytes : {flipped, cut, foreign, std::vector<BYTE>{}})
    {
        {
            // The inner scope closes the stream, so the bytes are on disk before Open reads them.
            std::ofstream file("old.oi", std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        EXPECT_EQ(db->Open("old", nullptr), HRESULT_FROM_WIN32(1392));
        // An unchanged size shows that the refused file was not replaced by an empty database.
        EXPECT_EQ(std::filesystem::file_size("old.oi"), bytes.size());
    }
}

TEST(OldDatabaseFileTest, ParseRejectsLengthsPastTheEnd)
{
    // A record that claims more bytes than the file holds, with a check sum that fits.
    std::vector<BYTE> bytes = OldDatabaseFile::Build({{"k", {9}}});
    // Offset 17 follows the signature, the count, the key length and the one-byte key. The low
    // byte of the size turns 1 into 255 while a single data byte follows.
    bytes[8 + 4 + 4 + 1] = 0xFF;               // the data size
    bytes.erase(bytes.end() - 4, bytes.end()); // the check sum, made again below
    // Without a fitting check Parse would stop at the check sum and never reach the false length.
    // The sum is worked out here because the file's own function is not visible outside it.
    DWORD hash = 2166136261u;
    for (BYTE b : bytes)
        hash = (hash ^ b) * 16777619u;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<BYTE>(hash >> (8 * i)));
    std::vector<OldDatabaseFile::Entry> entries;
    std::string error;
    EXPECT_FALSE(OldDatabaseFile::Parse(bytes, &entries, &error));
    EXPECT_NE(error.find("past the end"), std::string::npos);
}
} // namespace
