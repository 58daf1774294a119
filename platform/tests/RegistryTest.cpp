/*
 * Checks the file-backed registry by what can be read back: after a simulated restart, after
 * damage to the file, and while other threads or processes write. Registry is used through static
 * calls, so its state would carry over from test to test; the fixture therefore points
 * LUDEX_REGISTRY_DIR at a folder per test and calls Registry::Reload. The variable has to be set
 * before Reload. The typical path is to write through Registry, Reload, and read again, so that
 * the result comes from disk and not from memory. Tests of damage work on the file directly
 * through the fixture's helpers.
 */
#include "plat/Registry.h"
#include "plat/Path.h"
#include "plat/Sync.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using plat::Hive;
using plat::Registry;

// Each test gets a registry folder of its own and starts as a freshly started process would.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before setenv replaces it below, because TearDown needs the old value.
        m_saved = TestEnv("LUDEX_REGISTRY_DIR");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name makes the folder unique: KeysKeepTheirValuesApart works in
        // reg-KeysKeepTheirValuesApart under LUDEX_TEST_WORK.
        m_folder = plat::Path::Join(TestEnv("LUDEX_TEST_WORK"), std::string("reg-") + info->name());
        // Removes what an earlier run left under the same name. The folder is not made again here,
        // so the first write to the registry has to create it.
        std::system(("rm -rf '" + m_folder + "'").c_str());
        setenv("LUDEX_REGISTRY_DIR", m_folder.c_str(), 1);
        // Must follow setenv, or the next read could still be answered with what the previous test
        // left in memory.
        Registry::Reload();
    }
    void TearDown() override
    {
        setenv("LUDEX_REGISTRY_DIR", m_saved.c_str(), 1);
        // Drops this test's values, so that nothing of them stays in memory once the old folder is
        // back.
        Registry::Reload();
    }

    std::string HiveFile() const { return plat::Path::Join(m_folder, "HKEY_CURRENT_USER.hive"); }

    std::string ReadHiveFile() const
    {
        // Binary mode keeps the bytes unchanged, since the damage test computes offsets in this
        // text and writes parts of it back. A file that cannot be opened gives an empty string.
        std::ifstream in(HiveFile(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    void WriteHiveFile(const std::string& text) const
    {
        // An ofstream creates a file but no missing folders, and SetUp leaves the folder removed.
        plat::Path::MakeFolders(m_folder);
        std::ofstream(HiveFile(), std::ios::binary | std::ios::trunc) << text;
    }

    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        // A folder that cannot be opened gives an empty list, not a failure.
        if (DIR* dir = opendir(m_folder.c_str()))
        {
            // Names that begin with a dot are left out, which drops the entries "." and "..".
            while (dirent* e = readdir(dir))
                if (e->d_name[0] != '.')
                    names.push_back(e->d_name);
            closedir(dir);
        }
        return names;
    }

    std::string m_folder;
    std::string m_saved;
};

TEST_F(RegistryTest, TypedValuesSurviveARestart)
{
    // Holds what could break a format of quoted text in lines: a quote, a backslash, a newline, a
    // control byte, a byte above 0x7F, and an ending that looks like a key header and an
    // assignment.
    const std::string text = "quote\" back\\slash\nnew line \x01 \xe4 [x]=\"y\"";
    // All 256 byte values, so that neither a zero nor any other byte may end or change the stored
    // data.
    std::vector<BYTE> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<BYTE>(i);

    ASSERT_EQ(Registry::SetString(Hive::CurrentUser, "Software\\Grauwolk\\Game", "Text", text.c_str()), 0);
    ASSERT_EQ(Registry::SetDword(Hive::CurrentUser, "Software\\Grauwolk\\Game", "Count", 0xDEADBEEF), 0);
    ASSERT_EQ(Registry::SetBinary(Hive::CurrentUser, "Software\\Grauwolk\\Game", "Bytes", all.data(), 256), 0);
    // A null pointer with size 0 is a valid empty value, which must be stored and found again, not
    // dropped.
    ASSERT_EQ(Registry::SetBinary(Hive::CurrentUser, "Software\\Grauwolk\\Game", "Empty", nullptr, 0), 0);
    // A null name stands for the key's default value. The read below asks for it with "", so both
    // spellings must reach the same value.
    ASSERT_EQ(Registry::SetString(Hive::CurrentUser, "Software\\Grauwolk\\Game", nullptr, "default"), 0);
    // A key without values must be stored in its own right, not just as part of another key's
    // path.
    ASSERT_EQ(Registry::CreateKey(Hive::CurrentUser, "Software\\Grauwolk\\Game\\EmptyKey"), 0);
    // The brackets, the newline and the literal %41 must come back as they are; %41 must not turn
    // into "A" through some unescaping step.
    const char* oddKey = "Software\\Odd [key]\nwith %41 and \x7f";
    ASSERT_EQ(Registry::SetDword(Hive::CurrentUser, oddKey, "Odd \"name\"", 7), 0);
    // Same key and value name as in the other hive but different text, so a mix-up of the hives
    // would show.
    ASSERT_EQ(Registry::SetString(Hive::LocalMachine, "Software\\Grauwolk\\Game", "Text", "other hive"), 0);

    Registry::Reload();

    std::string s;
    DWORD d = 0;
    std::vector<BYTE> b;
    // Keys and value names ignore case, as the system's registry does.
    EXPECT_EQ(Registry::GetString(Hive::CurrentUser, "SOFTWARE\\grauwolk\\GAME", "text", &s), 0);
    EXPECT_EQ(s, text);
    EXPECT_EQ(Registry::GetDword(Hive::CurrentUser, "Software\\Grauwolk\\Game", "COUNT", &d), 0);
    EXPECT_EQ(d, 0xDEADBEEFu);
    EXPECT_EQ(Registry::GetBinary(Hive::CurrentUser, "Software\\Grauwolk\\Game", "Bytes", &b), 0);
    EXPECT_EQ(b, all);
    // b still holds the 256 bytes of the read before, so the check that follows also proves that
    // an empty value clears the output.
    EXPECT_EQ(Registry::GetBinary(Hive::CurrentUser, "Software\\Grauwolk\\Game", "Empty", &b), 0);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(Registry::GetString(Hive::CurrentUser, "Software\\Grauwolk\\Game", "", &s), 0);
    EXPECT_EQ(s, "default");
    EXPECT_TRUE(Registry::KeyExists(Hive::CurrentUser, "software\\grauwolk\\game\\emptykey"));
    EXPECT_EQ(Registry::GetDword(Hive::CurrentUser, oddKey, "Odd \"name\"", &d), 0);
    EXPECT_EQ(d, 7u);
    // Direct subkeys are listed with the case they were created in, although lookups ignore case.
    EXPECT_EQ(Registry::SubKeys(Hive::CurrentUser, "Software\\Grauwolk\\Game"), std::vector<std::string>{"EmptyKey"});
    // Text, Count, Bytes, Empty and the default value make 5; the unnamed value counts, the subkey
    // does not.
    EXPECT_EQ(Registry::ValueNames(Hive::CurrentUser, "Software\\Grauwolk\\Game").size(), 5u);
    EXPECT_EQ(Registry::GetString(Hive::LocalMachine, "Software\\Grauwolk\\Game", "Text", &s), 0);
    EXPECT_EQ(s, "other hive");
    // Every write went through a temporary file that has been renamed away.
    for (const std::string& name : FolderEntries())
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(RegistryTest, KeysKeepTheirValuesApart)
{
    Registry::SetDword(Hive::LocalMachine, "Software\\Grauwolk\\A", "Data", 1);
    Registry::SetDword(Hive::LocalMachine, "Software\\Grauwolk\\B", "Data", 2);
    // Sub lies below A and uses the same value name, so a store that confused a key with its
    // subkey would read 3 for A.
    Registry::SetDword(Hive::LocalMachine, "Software\\Grauwolk\\A\\Sub", "Data", 3);
    DWORD d = 0;
    EXPECT_EQ(Registry::GetDword(Hive::LocalMachine, "Software\\Grauwolk\\A", "Data", &d), 0);
    EXPECT_EQ(d, 1u);
    EXPECT_EQ(Registry::GetDword(Hive::LocalMachine, "Software\\Grauwolk\\B", "Data", &d), 0);
    EXPECT_EQ(d, 2u);
    EXPECT_EQ(Registry::GetDword(Hive::CurrentUser, "Software\\Grauwolk\\A", "Data", &d), LONG(ERROR_FILE_NOT_FOUND));

    // Deleting a key takes its subkeys with it, and a second delete reports that nothing was
    // found.
    EXPECT_EQ(Registry::DeleteKey(Hive::LocalMachine, "Software\\Grauwolk\\A"), 0);
    EXPECT_FALSE(Registry::KeyExists(Hive::LocalMachine, "Software\\Grauwolk\\A\\Sub"));
    EXPECT_EQ(Registry::DeleteKey(Hive::LocalMachine, "Software\\Grauwolk\\A"), LONG(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Registry::DeleteValue(Hive::LocalMachine, "Software\\Grauwolk\\B", "Data"), 0);
    EXPECT_EQ(Registry::DeleteValue(Hive::LocalMachine, "Software\\Grauwolk\\B", "Data"), LONG(ERROR_FILE_NOT_FOUND));
    // A missing key gives the same code as a missing value in an existing key.
    EXPECT_EQ(Registry::GetDword(Hive::LocalMachine, "Software\\Grauwolk\\Missing", "Data", &d),
              LONG(ERROR_FILE_NOT_FOUND));
    // A value read as the wrong type is refused, not reinterpreted.
    Registry::SetString(Hive::LocalMachine, "Software\\Grauwolk\\B", "Text", "x");
    EXPECT_EQ(Registry::GetDword(Hive::LocalMachine, "Software\\Grauwolk\\B", "Text", &d), LONG(ERROR_INVALID_DATA));
}

TEST_F(RegistryTest, QueryValueReportsTypeAndSize)
{
    const BYTE bytes[3] = {1, 2, 3};
    Registry::SetBinary(Hive::CurrentUser, "K", "Bin", bytes, 3);
    Registry::SetBinary(Hive::CurrentUser, "K", "Zero", nullptr, 0);
    Registry::SetString(Hive::CurrentUser, "K", "Str", "abc");

    plat::ValueType type = plat::ValueType::None;
    DWORD size = 0;
    // Without a buffer the call is a size query: it succeeds and fills in type and size only.
    EXPECT_EQ(Registry::QueryValue(Hive::CurrentUser, "K", "Bin", &type, nullptr, &size), 0);
    EXPECT_EQ(type, plat::ValueType::Binary);
    EXPECT_EQ(size, 3u);

    BYTE buf[8] = {};
    // size goes in as the buffer's capacity and comes out as the size of the value: 2 goes in, 3
    // comes back, so the caller knows how much to allocate for a second try.
    size = 2;
    EXPECT_EQ(Registry::QueryValue(Hive::CurrentUser, "K", "Bin", &type, buf, &size), LONG(ERROR_MORE_DATA));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(buf[0], 0); // nothing copied into a buffer that is too small

    // Set anew before the call, because the previous one overwrote it.
    size = sizeof buf;
    EXPECT_EQ(Registry::QueryValue(Hive::CurrentUser, "K", "Str", &type, buf, &size), 0);
    EXPECT_EQ(type, plat::ValueType::String);
    EXPECT_EQ(size, 4u); // the terminating NUL counts
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "abc");

    size = sizeof buf;
    EXPECT_EQ(Registry::QueryValue(Hive::CurrentUser, "K", "Zero", &type, buf, &size), 0);
    EXPECT_EQ(size, 0u);
    // A buffer without a size is refused, since nothing says how much fits into it.
    EXPECT_EQ(Registry::QueryValue(Hive::CurrentUser, "K", "Bin", &type, buf, nullptr), LONG(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Registry::QueryValue(Hive::CurrentUser, "K", "None", &type, nullptr, &size), LONG(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryTest, DamagedHiveIsReportedAndKeepsWhatCameBefore)
{
    Registry::SetString(Hive::CurrentUser, "Software\\Grauwolk", "First", "one");
    Registry::SetDword(Hive::CurrentUser, "Software\\Grauwolk", "Second", 2);
    Registry::SetBinary(Hive::CurrentUser, "Software\\Grauwolk\\Deeper", "Third", "\x01\x02", 2);
    // Read after all three writes, so it is a complete file from which the damaged ones are cut.
    const std::string whole = ReadHiveFile();
    const std::size_t third = whole.find("\"Third\"");
    ASSERT_NE(third, std::string::npos);
    const std::size_t second = whole.find("\"Second\"");
    // The newline stays outside the replaced part, so the garbled line still ends where the old
    // one did and the next line is intact.
    const std::size_t secondEnd = whole.find('\n', second);

    struct Case
    {
        const char* what;
        std::string text;
        // First must be readable in each case; this tells whether Third is too.
        bool thirdReadable;
    };
    // The name with its quotes takes 7 characters, so third + 10 leaves just 3 characters after it
    // and the value is incomplete. The second case loses only the closing line, the third only the
    // value of Second, as "zz" is not a hexadecimal number.
    const Case cases[] = {
        {"cut inside a line", whole.substr(0, third + 10), false},
        {"cut before the end line", whole.substr(0, whole.rfind("end")), true},
        {"a garbled line in the middle", whole.substr(0, second) + "\"Second\"=dword:zz" + whole.substr(secondEnd),
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteHiveFile(c.text);
        // The capture starts after this call and must still catch the report, so the file is
        // loaded by the first read that follows, not by Reload.
        Registry::Reload();
        ::testing::internal::CaptureStderr();
        std::string s;
        EXPECT_EQ(Registry::GetString(Hive::CurrentUser, "Software\\Grauwolk", "First", &s), 0);
        const std::string report = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(s, "one");
        EXPECT_NE(report.find("HKEY_CURRENT_USER.hive"), std::string::npos) << report;
        std::vector<BYTE> b;
        EXPECT_EQ(Registry::GetBinary(Hive::CurrentUser, "Software\\Grauwolk\\Deeper", "Third", &b) == 0,
                  c.thirdReadable);
        EXPECT_TRUE(plat::Path::Exists(HiveFile() + ".damaged"));
    }
    // Not a hive file at all: reported, nothing read, no crash.
    WriteHiveFile(std::string("\x00\xff garbage\n", 11));
    // The explicit length 11 given above is needed because the text starts with a NUL, at which a
    // plain C string would end.
    Registry::Reload();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(Registry::KeyExists(Hive::CurrentUser, "Software\\Grauwolk"));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("not a hive file"), std::string::npos);
}

TEST_F(RegistryTest, AnotherProcessesChangesAreSeenAndKept)
{
    // Gives the parent a state in memory that is out of date as soon as the child has written.
    Registry::SetDword(Hive::CurrentUser, "Shared", "First", 1);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The child starts from the parent's memory, as a process that read the hive earlier.
        const bool ok = Registry::SetDword(Hive::CurrentUser, "Shared", "FromChild", 2) == 0;
        // _exit skips the exit handlers and buffered output copied from the parent; the exit code
        // carries the result, as a failed check in the child would not reach the parent.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    // The child's write is finished once this returns, so the read below does not race with it.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    DWORD d = 0;
    EXPECT_EQ(Registry::GetDword(Hive::CurrentUser, "Shared", "FromChild", &d), 0); // no Reload needed
    EXPECT_EQ(d, 2u);
    // This write has to build on what is on disk. Storing only what the parent knew before the
    // fork would drop FromChild and leave 2 values, not 3.
    Registry::SetDword(Hive::CurrentUser, "Shared", "Third", 3);
    Registry::Reload();
    EXPECT_EQ(Registry::ValueNames(Hive::CurrentUser, "Shared").size(), 3u); // nobody's change lost
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing)
{
    // Each thread writes 20 names of its own, "0-0" to "3-19", into one key. Two writers that
    // started from the same old state would overwrite each other, and the count would fall below 4
    // * 20 = 80.
    plat::Thread threads[4];
    for (int t = 0; t < 4; ++t)
        threads[t].Start(
            [t]
            {
                for (int i = 0; i < 20; ++i)
                    Registry::SetDword(Hive::CurrentUser, "Threads",
                                       (std::to_string(t) + "-" + std::to_string(i)).c_str(), DWORD(i));
            });
    for (plat::Thread& t : threads)
        t.Join();
    // Makes the count come from the stored file, not from memory the threads shared.
    Registry::Reload();
    EXPECT_EQ(Registry::ValueNames(Hive::CurrentUser, "Threads").size(), 80u);
}
} // namespace
