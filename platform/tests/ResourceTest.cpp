/*
 * Looks up data blocks in the resource tables of the test program and of a module loaded at run
 * time. Find takes a module, with null for the program itself, and returns a pointer and size; a
 * miss returns a null block and leaves the reason in LastError. The last test loads and frees a
 * module to show that a lookup stays within one table.
 */
#include "plat/Resource.h"
#include "plat/Module.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using plat::Resource;

// Uses the block's size, not its NUL, so surplus bytes would make a comparison fail.
std::string Text(const Resource::Block& b)
{
    return std::string(reinterpret_cast<const char*>(b.data), b.size);
}

TEST(ResourceTest, FindsTheProgramsOwnResourcesByNameAndId)
{
    Resource::Block b = Resource::Find(nullptr, "ResourceStorage", plat::MakeIntResource(101));
    ASSERT_NE(b.data, nullptr);
    EXPECT_EQ(Text(b), "program grammar\n");
    EXPECT_EQ(b.data[b.size], 0); // a NUL follows, so text reads as a C string

    // "#101" names the same resource as MakeIntResource(101), and the type ignores case.
    EXPECT_EQ(Text(Resource::Find(nullptr, "resourcestorage", "#101")), "program grammar\n");
    Resource::Block ten = Resource::Find(nullptr, "Test", "TEN");
    ASSERT_EQ(ten.size, 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ten.data[i], i);
}

TEST(ResourceTest, MissingResourcesSayWhy)
{
    struct Case
    {
        const char* type;
        const char* name;
        DWORD error;
    };
    // The type is judged before the name: an unknown type has its own code even though "Ten"
    // exists under another type.
    const Case cases[] = {
        {"ResourceStorage", plat::MakeIntResource(102), plat::ERROR_RESOURCE_NAME_NOT_FOUND},
        {"ResourceStorage", "#1x", plat::ERROR_RESOURCE_NAME_NOT_FOUND},
        {"ResourceStorage", "Shared", plat::ERROR_RESOURCE_NAME_NOT_FOUND}, // only the module has it
        {"NoSuchType", "Ten", plat::ERROR_RESOURCE_TYPE_NOT_FOUND},
        {nullptr, "Ten", ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type ? c.type : "(null)");
        Resource::Block b = Resource::Find(nullptr, c.type, c.name);
        EXPECT_EQ(b.data, nullptr);
        EXPECT_EQ(b.size, 0u);
        EXPECT_EQ(Resource::LastError(), c.error);
    }
}

TEST(ResourceTest, EachModuleKeepsItsOwnTable)
{
    const std::string path = TestEnv("PLAT_TEST_MODULE_DIR") + "/ResourceTestModule.so";
    HMODULE module = plat::Module::Load(path.c_str());
    ASSERT_NE(module, nullptr) << plat::Module::LastErrorText();
    EXPECT_EQ(Text(Resource::Find(module, "ResourceStorage", "Shared")), "module text");
    // 101 exists in the program, so a hit here would mean that the search left the module.
    EXPECT_EQ(Resource::Find(module, "ResourceStorage", plat::MakeIntResource(101)).data, nullptr);
    EXPECT_TRUE(plat::Module::Free(module));
    // An unloaded module's table is gone with it.
    EXPECT_EQ(Resource::Find(nullptr, "ResourceStorage", "Shared").data, nullptr);
}
} // namespace
