// The plug-in's factory list: classes in their fixed order with names, GUIDs, versions and groups;
// each factory makes its class and stores only its own version.
#include "KamvisTestSupport.h"

#include "MemoryStorage.h"
#include "SCOIGfxLight.h"
#include "SCOIGfxRoom.h"
#include "SCOIGfxShader.h"

#include <PlugIn.h>
#include <RtsObjectFactory.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{
bool IsA(const char* cls, RtsObject* object)
{
    const std::string name = cls;
    if (name == "Kamvis")
        return dynamic_cast<Kamvis*>(object) != nullptr;
    if (name == "SCOIGfxLight")
        return dynamic_cast<SCOIGfxLight*>(object) != nullptr;
    if (name == "SCOIGfxRoom")
        return dynamic_cast<SCOIGfxRoom*>(object) != nullptr;
    if (name == "SCOIGfxShader")
        return dynamic_cast<SCOIGfxShader*>(object) != nullptr;
    // SCOIGfxRenderAnim has no cast of its own here, so for that name any object that is not null
    // passes.
    return object != nullptr;
}

TEST(KamvisFactories, TheListInItsOrder)
{
    struct Row
    {
        const char* name;
        std::uint32_t guid; // the first part; the rest is {45xx-11D4-A1E9-008048DB379B}
        std::uint16_t guid2;
        int version;
        // Null stands for a class without groups; the loop then expects the group list to end at
        // index 0 instead of 1.
        const char* group;
    } rows[] = {
        {"Kamvis", 0x4B8E2D61u, 0x45F5, 1, "Level"},        {"SCOIGfxLight", 0xE2122441u, 0x45F9, 3, nullptr},
        {"SCOIGfxRoom", 0x3046ABC1u, 0x45FC, 1, nullptr},   {"SCOIGfxRenderAnim", 0x51100821u, 0x45FB, 1, nullptr},
        {"SCOIGfxShader", 0xEC0654A1u, 0x45FC, 5, nullptr},
    };
    const std::uint8_t tail[8] = {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B};

    FakeRts rts;
    rts.SetAsRuntime();
    RtsObjectFactory** list = PlugInFactories();
    ASSERT_NE(list, nullptr);
    std::size_t i = 0;
    // i moves along the list in step with the rows, so a missing, extra or swapped factory fails.
    // After the loop it points at the entry that must be null.
    for (const Row& row : rows)
    {
        RtsObjectFactory* f = list[i];
        ASSERT_NE(f, nullptr) << row.name;
        ++i;
        EXPECT_STREQ(f->GetClassName(), row.name);
        const _GUID g = f->GetClassGUID();
        EXPECT_EQ(g.Data1, row.guid) << row.name;
        EXPECT_EQ(g.Data2, row.guid2) << row.name;
        EXPECT_EQ(g.Data3, 0x11D4) << row.name;
        EXPECT_EQ(std::memcmp(g.Data4, tail, 8), 0) << row.name;
        EXPECT_EQ(f->GetSCOVersion().GetVersion(), row.version) << row.name;
        if (row.group)
        {
            EXPECT_STREQ(f->GetSCOGroup(0), row.group) << row.name;
        }
        EXPECT_EQ(f->GetSCOGroup(row.group ? 1 : 0), nullptr) << row.name << ": the group list ends";

        // New makes the class with the given GUIDs.
        const CGUID object = CGUID::Create();
        // The object is owned by the test and deleted at the end of each pass, before the next
        // factory is tried.
        std::unique_ptr<RtsObject> made(f->New(object, g, nullptr));
        ASSERT_NE(made, nullptr) << row.name;
        EXPECT_TRUE(IsA(row.name, made.get())) << row.name;
        EXPECT_EQ(made->GetHandle(), Handle(object)) << row.name;
        EXPECT_EQ(made->GetClassGUID(), CGUID(g)) << row.name;
        // Only the Kamvis object gets this call, and it has to come before the unique_ptr deletes
        // the object. The cast relies on the type check above, which does not stop the test when
        // it fails.
        if (std::strcmp(row.name, "Kamvis") == 0)
            static_cast<Kamvis*>(made.get())->OnBeforeDelete();

        // The factory's own record: a version of 1 and nothing else.
        MemoryStorage out;
        out.Open(nullptr, 0);
        ASSERT_EQ(f->Serialize(&out), 1) << row.name;
        // The version is a 32-bit 1 with its low byte first. It is separate from the class version
        // in the table, which is 3 for the light and 5 for the shader.
        EXPECT_EQ(out.Bytes(), (std::vector<BYTE>{1, 0, 0, 0})) << row.name;
        MemoryStorage in(out.Bytes());
        // Reading the same bytes back must use up exactly the four that were written, hence the
        // check that nothing remains.
        EXPECT_EQ(f->Serialize(&in), 1) << row.name;
        EXPECT_EQ(in.Remaining(), 0u) << row.name;
    }
    EXPECT_EQ(list[i], nullptr) << "the list ends after the shader's factory";
}
} // namespace
