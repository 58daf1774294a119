// Single-files mode: loose files under the swap folder before packed ones, and the tray icon.
#include "Fixture.h"

#include "LoosePath.h"

#include <filesystem>

using namespace aktenhof;
using namespace aktenhof::test;

namespace
{
class LocalFileTest : public FileManagerTest
{
protected:
    void SetUp() override
    {
        FileManagerTest::SetUp();
        m_pack.Add("Ludex\\ErrorMessages.txt", "packed texts");
        m_pack.Add("readme.txt", "packed readme");
        m_pack.Add("Empty.txt", "packed, not empty");
        WritePack(m_pack);
        std::filesystem::create_directories(m_data + "LUDEX");
        WriteFile(m_data + "LUDEX/errormessages.TXT", "loose texts");
        WriteFile(m_data + "Empty.txt", "");
        WriteFile(m_root + "/secret.txt", "outside the swap folder");
    }
    std::string Contents(const char* path)
    {
        FileRef file;
        if (m_manager->Open(path, 0, 0, file.Out()) != S_OK)
            return "<refused>";
        return ReadAll(file.Get());
    }
    packwriter::CPackWriter m_pack;
};
} // namespace

TEST_F(LocalFileTest, LooseFileWinsUntilItIsRemoved)
{
    MakeManager(FMOP_USESINGLEFILES);
    EXPECT_EQ("loose texts", Contents("Ludex\\ErrorMessages.txt"));
    EXPECT_EQ("packed, not empty", Contents("Empty.txt")) << "an empty loose file cannot be used";
    std::filesystem::remove(m_data + "LUDEX/errormessages.TXT");
    EXPECT_EQ("packed texts", Contents("Ludex\\ErrorMessages.txt"));

    // The directory alone answers for information and enumeration.
    WriteFile(m_data + "loose-only.txt", "x");
    EXPECT_EQ("x", Contents("loose-only.txt"));
    EXPECT_EQ(MakeHResult(0x80070002u), m_manager->GetFileInfo("loose-only.txt", nullptr, nullptr, nullptr, nullptr));
}

TEST_F(LocalFileTest, NormalModeIgnoresLooseFiles)
{
    MakeManager(FMOP_NORMAL);
    EXPECT_EQ("packed texts", Contents("Ludex\\ErrorMessages.txt"));
    EXPECT_FALSE(m_manager->TrayShown());
}

TEST_F(LocalFileTest, PathsThatLeaveTheSwapFolderAreRefused)
{
    MakeManager(FMOP_USESINGLEFILES);
    for (const char* path : {"..\\secret.txt", "Ludex\\..\\..\\secret.txt", "../secret.txt", "C:\\secret.txt"})
        EXPECT_EQ("<refused>", Contents(path)) << path;
    WriteFile(m_data + "readme.txt", "loose readme");
    EXPECT_EQ("loose readme", Contents("Ludex\\..\\readme.txt")) << "a path that stays inside is fine";
    EXPECT_EQ("loose readme", Contents("\\readme.txt"));

    struct Case
    {
        const char* relative;
        bool inside;
        const char* joined;
    };
    const Case cases[] = {
        {"a\\b.txt", true, "S\\a\\b.txt"},
        {".\\a\\.\\b", true, "S\\a\\b"},
        {"a\\..\\b", true, "S\\b"},
        {"a/../../b", false, ""},
        {"..", false, ""},
        {"", false, ""},
        {"a\\..", false, ""},
        {"D:x", false, ""},
    };
    for (const Case& c : cases)
    {
        std::string joined;
        EXPECT_EQ(c.inside, JoinInside("S", c.relative, &joined)) << c.relative;
        if (c.inside)
        {
            EXPECT_EQ(c.joined, joined);
        }
    }
}

TEST_F(LocalFileTest, LooseFileIsAPrivateCopyThatOutlivesClose)
{
    MakeManager(FMOP_USESINGLEFILES);
    FileRef file;
    ASSERT_EQ(S_OK, m_manager->Open("ludex\\errormessages.txt", 0, 0, file.Out()));
    WriteFile(m_data + "LUDEX/errormessages.TXT", "changed on disk");
    const char* base = nullptr;
    ASSERT_EQ(S_OK, file->GetBaseMemPointer(&base));
    EXPECT_EQ("loose texts", std::string(base, 11));
    int priority = 9;
    DWORD percent = 0, time = 9;
    EXPECT_EQ(S_OK, file->GetFileState(&priority, &percent, &time));
    EXPECT_EQ(0, priority);
    EXPECT_EQ(100u, percent);
    EXPECT_EQ(0u, time);

    // Another holder keeps the file alive through the first holder's close.
    IMFile* other = file.Get();
    other->AddRef();
    IMFile* mine = *file.Out();
    *file.Out() = nullptr;
    EXPECT_EQ(S_OK, m_manager->Close(&mine));
    EXPECT_EQ("loose texts", ReadAll(other));
    other->Release();
}

TEST_F(LocalFileTest, TrayIconShowsTheSwapLevel)
{
    const std::string swap = Folder("Swap");
    MakeManager(FMOP_USESINGLEFILES, swap, true);
    EXPECT_TRUE(m_manager->TrayShown());
    EXPECT_EQ(0, m_manager->TrayIndex());
    FileRef file;
    ASSERT_EQ(S_OK, m_manager->Open("readme.txt", 0, 100, file.Out()));
    m_manager->Worker()->OnLoadListChanged();
    m_manager->Worker()->OnPace(); // factor 110: swap MIDDLE
    EXPECT_EQ(2, m_manager->TrayIndex());
    EXPECT_STREQ("Aktenhof - Access IDLE, Swap MIDDLE", CTrayIcon::Tooltip(2));
    while (m_manager->Worker()->Copying())
        m_manager->Worker()->OnPace();
    EXPECT_EQ(0, m_manager->TrayIndex());
    EXPECT_EQ(S_FALSE, m_manager->SetTaskBarIcon(static_cast<tagTASKBARICONMODE>(2), 1));
    EXPECT_EQ(S_OK, m_manager->SetTaskBarIcon(TBIM_CFACCESS, 3));
    EXPECT_EQ(12, m_manager->TrayIndex());
    EXPECT_STREQ("Aktenhof - Access HIGH, Swap IDLE", CTrayIcon::Tooltip(12));
    m_manager->Uninit();
    EXPECT_FALSE(m_manager->TrayShown());
}
