#include "Fixture.h"

#include "ServerModule.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace aktenhof::test
{
std::string ReadAll(IMFile* file)
{
    DWORD length = 0;
    file->GetLength(&length);
    std::string out(length, '\0');
    DWORD got = 0;
    if (length != 0 && file->Read(out.data(), length, &got) != S_OK)
        return "<read failed>";
    out.resize(got);
    return out;
}

std::string Pattern(std::size_t size, int seed)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 12)) & 0xFF);
    return s;
}

void FileManagerTest::SetUp()
{
    plat::Clock::SetSource(&m_clock);
    const char* work = std::getenv("LUDEX_TEST_WORK");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_root = std::string(work ? work : "/tmp") + "/" + info->test_suite_name() + "." + info->name();
    std::filesystem::remove_all(m_root);
    std::filesystem::create_directories(m_root);
    m_data = Folder("Data");
}

void FileManagerTest::TearDownManager()
{
    if (m_manager)
    {
        m_manager->Uninit();
        m_manager->Release();
        m_manager = nullptr;
    }
}

void FileManagerTest::TearDown()
{
    TearDownManager();
    plat::Clock::SetSource(nullptr);
    std::filesystem::remove_all(m_root);
}

std::string FileManagerTest::Folder(const std::string& name)
{
    const std::string path = m_root + "/" + name + "/";
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

void FileManagerTest::WritePack(const packwriter::CPackWriter& writer)
{
    std::string error;
    ASSERT_TRUE(writer.Write(m_data, &error)) << error;
}

CAktenhof* FileManagerTest::MakeManager(tagFM_OPMODE mode, const std::string& swap, bool byHand)
{
    m_manager = new CAktenhof(Server());
    if (byHand)
        m_manager->DriveWorkerByHand();
    m_manager->SetCallback(&m_callback);
    const std::string directory = m_data + "1N.df";
    const std::string swapFolder = swap.empty() ? m_data : swap;
    EXPECT_EQ(S_OK, m_manager->Init(mode, swapFolder.c_str(), directory.c_str(), m_data.c_str()));
    return m_manager;
}

void FileManagerTest::WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

bool FileManagerTest::FileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}
} // namespace aktenhof::test
