#include "CRegistryStorage.h"
#include "StorageResults.h"

#include <plat/Registry.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
using plat::Hive;
using plat::Registry;

TEST(RegistryStorageTest, StreamReachesTheRegistryAtCloseAndSurvivesARestart)
{
    std::vector<BYTE> big(20000); // beyond the first buffer
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<BYTE>(i % 251);
    Registry::DeleteKey(Hive::LocalMachine, "Software\\Grauwolk\\RestartTest"); // from an earlier run
    CRegistryStorage w;
    ASSERT_EQ(w.Open("RestartTest", 0), 0);
    w << 42 << "text";
    ASSERT_EQ(w.Write(big.data(), static_cast<DWORD>(big.size())), 0);
    EXPECT_EQ(w.GetSize(), 4u + 9u + 20000u);
    EXPECT_TRUE(Registry::KeyExists(Hive::LocalMachine, "Software\\Grauwolk\\RestartTest"));
    EXPECT_EQ(Registry::GetBinary(Hive::LocalMachine, "Software\\Grauwolk\\RestartTest", "Data", nullptr),
              LONG(ERROR_FILE_NOT_FOUND)); // nothing before Close
    w.Close();

    Registry::Reload(); // as a new process would find it
    std::vector<BYTE> stored;
    ASSERT_EQ(Registry::GetBinary(Hive::LocalMachine, "Software\\Grauwolk\\RestartTest", "Data", &stored), 0);
    EXPECT_EQ(stored.size(), 20013u);

    CRegistryStorage r;
    ASSERT_EQ(r.Open("RestartTest", 1), 0);
    EXPECT_EQ(r.GetSize(), 20013u);
    int i = 0;
    char text[16];
    r >> i >> text;
    EXPECT_EQ(i, 42);
    EXPECT_STREQ(text, "text");
    std::vector<BYTE> back(big.size());
    ASSERT_EQ(r.Read(back.data(), static_cast<DWORD>(back.size())), 0);
    EXPECT_EQ(back, big);
    BYTE b = 0;
    EXPECT_EQ(r.Read(&b, 0), 0);                   // an empty transfer asks for nothing
    EXPECT_EQ(r.Read(&b, 1), STORAGE_E_READFAULT); // after the last byte
}

// A stream whose write failed never reaches the registry: neither Close nor the destructor
// stores it, and the value keeps the stream stored before.
TEST(RegistryStorageTest, AStreamWithAFailedWriteIsNotStored)
{
    const char* key = "Software\\Grauwolk\\FailedWrite";
    for (const bool closeItself : {true, false})
    {
        Registry::DeleteKey(Hive::LocalMachine, key);
        {
            CRegistryStorage w;
            ASSERT_EQ(w.Open("FailedWrite", 0), 0);
            w << 11;
            w.Close();
        }
        {
            CRegistryStorage w;
            ASSERT_EQ(w.Open("FailedWrite", 0), 0);
            w << 22;
            BYTE b = 0;
            // A length that no buffer can grow to: refused before anything is copied.
            EXPECT_EQ(w.Write(&b, 0xFFFFFF00u), STORAGE_E_WRITEFAULT);
            if (closeItself)
                w.Close();
        }
        std::vector<BYTE> stored;
        ASSERT_EQ(Registry::GetBinary(Hive::LocalMachine, key, "Data", &stored), 0);
        EXPECT_EQ(stored, (std::vector<BYTE>{11, 0, 0, 0})) << (closeItself ? "Close" : "destructor");
    }
}

TEST(RegistryStorageTest, KeysKeepTheirStreamsApart)
{
    CRegistryStorage a, b;
    ASSERT_EQ(a.Open("KeyA", 0), 0);
    ASSERT_EQ(b.Open("KeyB", 0), 0);
    a << 1;
    b << 2;
    a.Close();
    b.Close();
    int va = 0, vb = 0;
    ASSERT_EQ(a.Open("KeyA", 1), 0);
    ASSERT_EQ(b.Open("keyb", 1), 0); // keys ignore case
    a >> va;
    b >> vb;
    EXPECT_EQ(va, 1);
    EXPECT_EQ(vb, 2);
}

TEST(RegistryStorageTest, ResultCodes)
{
    Registry::DeleteKey(Hive::LocalMachine, "Software\\Grauwolk\\NoData");
    CRegistryStorage s;
    BYTE b = 0;
    EXPECT_EQ(s.Write(&b, 1), STORAGE_E_WRITEFAULT); // no key

    // A key without "Data": the registry's error, and the storage stays closed.
    EXPECT_EQ(s.Open("NoData", 1), MakeHResult(0x80070002u));
    EXPECT_TRUE(Registry::KeyExists(Hive::LocalMachine, "Software\\Grauwolk\\NoData")); // created on the way
    EXPECT_EQ(s.Read(&b, 1), STORAGE_E_READFAULT);

    Registry::SetString(Hive::LocalMachine, "Software\\Grauwolk\\WrongType", "Data", "text");
    EXPECT_EQ(s.Open("WrongType", 1), STORAGE_E_WRONGDIRECTION);
    EXPECT_EQ(s.Read(&b, 1), STORAGE_E_READFAULT);

    Registry::SetBinary(Hive::LocalMachine, "Software\\Grauwolk\\Empty", "Data", nullptr, 0);
    ASSERT_EQ(s.Open("Empty", 1), 0);
    EXPECT_EQ(s.GetSize(), 0u);
    EXPECT_EQ(s.Write(&b, 1), STORAGE_E_WRONGDIRECTION);
    EXPECT_EQ(s.Read(&b, 1), STORAGE_E_READFAULT);

    ASSERT_EQ(s.Open("Empty", 0), 0);
    EXPECT_EQ(s.Read(&b, 1), STORAGE_E_WRONGDIRECTION);
}
} // namespace
