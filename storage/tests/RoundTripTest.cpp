// A record with a field of every stored type survives a save and a load through each kind.
#include "CCompoundStorage.h"
#include "CLocalStorage.h"
#include "CMemStorage.h"
#include "COnlineMultiProcStorage.h"
#include "CRegistryStorage.h"
#include "CResourceStorage.h"
#include "MemFileManager.h"
#include "StorageResults.h"
#include "TestRecord.h"

#include <plat/Path.h>
#include <plat/Registry.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
// Each test compares what it loaded with this one sample, by value.
const TestRecord kSample = TestRecord::Sample();

// The name means what the storage kind makes of it: a path, a registry key, a resource name or the
// address of a memory block. A failed ASSERT leaves only this function, and the calling test goes
// on.
void Load(IClassStorage& storage, const char* name)
{
    ASSERT_EQ(storage.Open(name, 1), 0);
    TestRecord back;
    storage >> back;
    EXPECT_TRUE(back == kSample);
    storage.Close();
}

void Save(IClassStorage& storage, const char* name)
{
    ASSERT_EQ(storage.Open(name, 0), 0);
    // Serialize is not const because the same method also loads, so the constant sample is copied
    // first.
    TestRecord record = kSample;
    storage << record;
    storage.Close();
    // Checked after Close, since a storage may deliver its stream only then, as the registry one
    // does.
    EXPECT_EQ(storage.GetLastResult(), 0);
}

TEST(RoundTripTest, LocalFile)
{
    const std::string path = plat::Path::Join(std::getenv("LUDEX_TEST_WORK"), "record.bin");
    CLocalStorage storage;
    Save(storage, path.c_str());
    Load(storage, path.c_str());
}

TEST(RoundTripTest, MemoryBlock)
{
    CMemStorage w;
    ASSERT_EQ(w.Open(nullptr, 0), 0);
    TestRecord record = kSample;
    w << record;
    std::vector<BYTE> block(w.GetBuffer(), w.GetBuffer() + w.GetSize());
    w.Close();
    CMemStorage r;
    Load(r, reinterpret_cast<const char*>(block.data()));
}

TEST(RoundTripTest, RegistryAcrossARestart)
{
    CRegistryStorage storage;
    Save(storage, "RoundTrip");
    plat::Registry::Reload();
    Load(storage, "RoundTrip");
}

TEST(RoundTripTest, SharedMemory)
{
    const std::string name = "storagetest-roundtrip-" + std::to_string(getpid());
    // Declared before the reader, whose callback refers to it, so the event is destroyed after the
    // reader.
    plat::Event ready(false, false);
    COnlineMultiProcStorage reader(4096, nullptr, [&] { ready.Set(); });
    ASSERT_EQ(reader.Open(name.c_str(), 1), 0);
    COnlineMultiProcStorage writer(0, nullptr, nullptr);
    Save(writer, name.c_str());
    // The reader was opened before the writer existed; its data may be read only once the callback
    // has signalled.
    ASSERT_TRUE(ready.Wait(10000));
    TestRecord back;
    reader >> back;
    EXPECT_TRUE(back == kSample);
}

TEST(RoundTripTest, CompoundFileLoadsAndRefusesWriting)
{
    CMemStorage w;
    ASSERT_EQ(w.Open(nullptr, 0), 0);
    TestRecord record = kSample;
    w << record;
    aktenhof_test::MemFileManager manager;
    // A memory block begins with four bytes that are not part of the stream, so the file's content
    // starts after them.
    manager.Add("Data\\Record.bin", std::vector<std::uint8_t>(w.GetBuffer() + 4, w.GetBuffer() + w.GetSize()));
    CCompoundStorage storage(&manager);
    Load(storage, "Data\\Record.bin");
    EXPECT_EQ(storage.Open("Data\\Record.bin", 0), STORAGE_E_READONLY);
}

TEST(RoundTripTest, ResourceLoadsAndRefusesWriting)
{
    // The stream was written at build time by this library and embedded into the program.
    CResourceStorage storage;
    // After a change to the sample or to the field order the embedded stream must be written
    // again, or this comparison fails.
    Load(storage, "Record");
    EXPECT_EQ(storage.Open("Record", 0), STORAGE_E_READONLY);
}
} // namespace
