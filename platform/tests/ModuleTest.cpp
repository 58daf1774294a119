/*
 * Loads a small shared object through plat::Module by the names a Windows program would use. SetUp
 * copies it into a fresh folder as SCOs/Probe.so and makes that the current folder, so the
 * relative names in the tests start there. The counter inside the module shows whether two loads
 * share one instance.
 */
#include "plat/Module.h"
#include "plat/Path.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
namespace fs = std::filesystem;

class ModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::path(TestEnv("LUDEX_TEST_WORK")) / "modules";
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "SCOs");
        fs::copy_file(fs::path(TestEnv("PLAT_TEST_MODULE_DIR")) / "PlatTestModule.so", m_dir / "SCOs" / "Probe.so");
        fs::current_path(m_dir);
    }
    fs::path m_dir;
};

TEST_F(ModuleTest, WindowsNamesMapToSharedObjects)
{
    EXPECT_EQ(plat::Module::NativeName("Corvane.DLL"), "Corvane.so");
    EXPECT_EQ(plat::Module::NativeName("SCOs\\Filmor.dll"), "SCOs/Filmor.so");
    EXPECT_EQ(plat::Module::NativeName("Tonwart.so"), "Tonwart.so");
}

TEST_F(ModuleTest, LoadsByWindowsPathInAnyCaseAndFindsExports)
{
    // Both the folder and the file are written in another case, and the ending .DLL has to become
    // .so before SCOs/Probe.so is found.
    HMODULE m = plat::Module::Load("scos\\PROBE.DLL");
    ASSERT_NE(m, nullptr) << plat::Module::LastErrorText();
    auto inc = plat::Module::Function<int (*)()>(m, "PlatTestIncrement");
    ASSERT_NE(inc, nullptr);
    EXPECT_EQ(inc(), 1);
    EXPECT_EQ(plat::Module::Symbol(m, "NoSuchExport"), nullptr);

    // A second load is the same module with its state.
    HMODULE again = plat::Module::Load("SCOs/Probe.so");
    EXPECT_EQ(again, m);
    // The counter goes on from 1 to 2, so the second load did not start the module afresh.
    EXPECT_EQ(inc(), 2);
    EXPECT_EQ(plat::Module::FromAddress(reinterpret_cast<const void*>(inc)), m);
    EXPECT_EQ(fs::path(plat::Module::FileName(m)).filename(), "Probe.so");
    // Each successful Load is paired with a Free of its own, even though both gave the same
    // handle.
    EXPECT_TRUE(plat::Module::Free(again));
    EXPECT_TRUE(plat::Module::Free(m));
}

TEST_F(ModuleTest, ReportsMissingAndBrokenFiles)
{
    EXPECT_EQ(plat::Module::Load("SCOs\\Missing.dll"), nullptr);
    EXPECT_EQ(plat::Module::LastError(), ERROR_MOD_NOT_FOUND);

    // This file exists but is no library, which must be told apart from a file that is missing.
    std::FILE* f = std::fopen("SCOs/Broken.so", "wb");
    std::fputs("not a library", f);
    std::fclose(f);
    EXPECT_EQ(plat::Module::Load("SCOs\\Broken.dll"), nullptr);
    EXPECT_EQ(plat::Module::LastError(), ERROR_BAD_EXE_FORMAT);
    EXPECT_NE(std::string(plat::Module::LastErrorText()), "");
}

TEST_F(ModuleTest, BareNameIsFoundInTheCurrentFolder)
{
    // The system's loader doesn't look in the current folder for a name without a slash, so Load
    // has to find this one itself.
    fs::copy_file(m_dir / "SCOs" / "Probe.so", m_dir / "Bare.so");
    HMODULE m = plat::Module::Load("BARE.dll");
    ASSERT_NE(m, nullptr) << plat::Module::LastErrorText();
    plat::Module::Free(m);
}
} // namespace
