// The plug-in loader and the factory registry.
#include "RuntimeFixture.h"

#include "RtsObjectFactory.h"
#include "SCORoot.h"

#include <plat/Path.h>

#include <filesystem>
#include <set>

namespace
{
// The same GUID that the "already exists" message is expected to print further down, so the two
// must be changed together.
constexpr _GUID CLSID_TestObject = {0x7E570001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};

// Asks for index 0, 1, 2 and so on until GetFactory gives null, so it relies on a list without
// gaps. The set drops the order and would hide a name listed twice.
std::set<std::string> FactoryNames(IRTS& rts)
{
    std::set<std::string> names;
    for (int i = 0; RtsObjectFactory* factory = rts.GetFactory(i); ++i)
        names.insert(factory->m_pszClassName);
    return names;
}
} // namespace

TEST_F(RuntimeTest, LoadsThePlugInFolderAndTheFirstRegistrationWins)
{
    ASSERT_EQ(Init(), S_OK);

    // The broken file is reported with its name; the duplicates by GUID text and by name.
    int brokenReports = 0;
    // rfind with position 0 tests for a prefix. What follows "Error:" is left out of the
    // comparison, and each matching message adds 1.
    for (const auto& m : log.All())
        brokenReports += m.level == 1 && m.text.rfind("The DLL 'D_Broken.so' could not be loaded (Error:", 0) == 0;
    EXPECT_EQ(brokenReports, 1);
    // This GUID text has a dash between each of the last eight bytes, unlike the usual 8-4-4-4-12
    // form, and Count compares whole texts.
    EXPECT_EQ(log.Count("The SCO-Class GUID '7e570001-1111-4222-83-33-44-44-55-55-66-01' already exists in the "
                        "Factory-List",
                        2),
              1);
    EXPECT_EQ(log.Count("The SCO-Class Name 'TestObject' already exists in the Factory-List", 2), 1);

    // Own classes, the good plug-in's two, the duplicate plug-in's one new class; nothing from
    // the library without SetIRTS.
    EXPECT_EQ(FactoryNames(*rts),
              (std::set<std::string>{"RtsObject", "SCORoot", "TestObject", "TestPauser", "DupUnique"}));
    // With five different names found above, null at index 5 also shows that the list holds
    // exactly five entries and no hidden duplicate.
    EXPECT_EQ(rts->GetFactory(5), nullptr);
    EXPECT_EQ(rts->GetFactory(-1), nullptr);
    EXPECT_STREQ(rts->GetClassNameByGUID(CGUID(CLSID_TestObject)), "TestObject");
    EXPECT_EQ(rts->FindFactoryByName("OtherName"), nullptr);
    // Names are compared with case: "TestObject" is registered, yet its lower-case spelling finds
    // nothing.
    EXPECT_EQ(rts->FindFactoryByName("testobject"), nullptr);
    EXPECT_EQ(rts->FindFactoryByName("NeverRegistered"), nullptr);

    // Init leaves the base folder current.
    EXPECT_TRUE(plat::Path::EqualNoCase(std::filesystem::canonical(plat::Path::CurrentFolder()).string(),
                                        std::filesystem::canonical(BaseFolder()).string()));
}

TEST_F(RuntimeTest, APlugInFolderMayBeGivenRelativeToTheCurrentFolder)
{
    const std::filesystem::path folder(PlugInFolder());
    // The parent becomes current so that the last path component alone names the folder. TearDown
    // puts the old current folder back.
    plat::Path::SetCurrentFolder(folder.parent_path().string());
    ASSERT_EQ(rts->Init(BaseFolder().c_str(), folder.filename().c_str(), nullptr, nullptr, 0), S_OK);
    EXPECT_NE(rts->FindFactoryByName("TestObject"), nullptr);
    // Finding the class is not enough: the good library must also have loaded without a message
    // about it.
    for (const auto& m : log.All())
        EXPECT_EQ(m.text.find("A_Good.so"), std::string::npos) << m.text;
}

TEST_F(RuntimeTest, InitWithoutAnyLibraryFailsAndKeepsTheCurrentFolder)
{
    // Taken before Init, because a successful Init makes the base folder current and a failed one
    // must not.
    const std::string before = plat::Path::CurrentFolder();
    EXPECT_EQ(Init(EmptyPlugInFolder()), E_FAIL);
    EXPECT_EQ(plat::Path::CurrentFolder(), before);
    EXPECT_EQ(rts->LoadDB(nullptr, "world"), E_FAIL);
    // Nothing was kept from the failed attempt: a good folder still initialises.
    EXPECT_EQ(Init(), S_OK);
}

TEST_F(RuntimeTest, SecondInitChangesNothing)
{
    ASSERT_EQ(Init(), S_OK);
    // The second call succeeds without looking at its arguments: the folder without libraries does
    // no harm, and the reset message stays the 0x1234 of the first call instead of 99.
    EXPECT_EQ(rts->Init("elsewhere", EmptyPlugInFolder().c_str(), nullptr, nullptr, 99), S_OK);
    EXPECT_EQ(rts->GetResetMessage(), 0x1234u);
    // One Uninit undoes both Init calls, since the second added nothing; the factory list is empty
    // afterwards.
    EXPECT_EQ(rts->Uninit(), 1);
    EXPECT_EQ(rts->GetFactory(0), nullptr);
}

TEST_F(RuntimeTest, OwnFactoryListNamesTheBaseClassAndTheRoot)
{
    // The array ends with a null entry. The first two are asserted because they are dereferenced
    // below; the third is that end mark.
    RtsObjectFactory** factories = CorvaneOwnFactories();
    ASSERT_NE(factories[0], nullptr);
    ASSERT_NE(factories[1], nullptr);
    EXPECT_EQ(factories[2], nullptr);
    EXPECT_STREQ(factories[0]->m_pszClassName, "RtsObject");
    EXPECT_STREQ(factories[1]->m_pszClassName, "SCORoot");
    EXPECT_EQ(CGUID(factories[1]->GetClassGUID()), CGUID(CLSID_SCORoot));
    EXPECT_EQ(factories[1]->GetSCOVersion().GetVersion(), 1);
    EXPECT_STREQ(factories[1]->GetSCOGroup(0), "*");
    // The group list ends with null in the same way, here after its single entry "*".
    EXPECT_EQ(factories[1]->GetSCOGroup(1), nullptr);
}
