// A billboard in the real runtime: made by the plug-in's factory, given a shape and an animated
// atlas, run for frames by the run list, stored and loaded back with its values.
#include "RuntimeFixture.h"

#include "Attribute.h"
#include "RtsObject.h"

#include <cstring>

namespace
{
// The test creates one board, writes its attributes through the object's own table, runs ten
// frames, and then compares raw attribute bytes before and after a save and load. Instance turns a
// handle into the object pointer that SetRow needs; the reference it takes is given back by the
// test once the last row is set. The rows are written before Activate, so the first frame already
// runs with them.
RtsObject* Instance(IRTS* rts, const Handle& object)
{
    void* part = nullptr;
    EXPECT_TRUE(rts->QueryInterface(object, 0, &part));
    return static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
}

// Walks the table by index until GetAttributeInfo returns false. The setter gets only the address
// of value, so T must match the attribute's stored type. A name that is not found fails the test.
template <typename T> void SetRow(RtsObject* object, const char* name, T value)
{
    Attribute row{};
    for (DWORD i = 0; object->GetAttributeInfo(i, &row, nullptr, true); ++i)
        if (std::strcmp(row.name, name) == 0)
        {
            EXPECT_TRUE(row.set(object, &value)) << name;
            return;
        }
    ADD_FAILURE() << name;
}

TEST_F(WorldTest, ABillboardRunsForFramesAndIsStoredAndLoadedBack)
{
    const Handle board = Create("Plakat", "sign", root);
    ASSERT_FALSE(board.IsNull());
    EXPECT_TRUE(rts->QueryInterface(board, 4, nullptr));
    EXPECT_TRUE(rts->QueryInterface(board, 64, nullptr));

    RtsObject* object = Instance(rts.get(), board);
    SetRow<std::int32_t>(object, "ShapePreset", 2);
    SetRow<DWORD>(object, "Color", 0xFF8040C0u);
    SetRow<std::int32_t>(object, "TextureAnimationFramesX", 4);
    SetRow<std::int32_t>(object, "TextureAnimationFramesY", 2);
    object->ReleaseInterface();

    rts->Activate(root, board, true, true);
    for (int i = 0; i < 10; ++i)
        Frame(100);
    EXPECT_NE(AttributeBytes(board, "TextureAnimationCurFrame", 4), (std::vector<BYTE>{0, 0, 0, 0}))
        << "the atlas stepped while it ran";

    ASSERT_EQ(rts->SaveDB("sign"), S_OK);
    ASSERT_EQ(rts->LoadDB(nullptr, "sign"), S_OK);
    const Handle loaded = Named("sign");
    EXPECT_STREQ(rts->GetClassName(loaded), "Plakat");
    // Bytes come in memory order, lowest first, so 0xFF8040C0 reads back as C0 40 80 FF.
    EXPECT_EQ(AttributeBytes(loaded, "Color", 4), (std::vector<BYTE>{0xC0, 0x40, 0x80, 0xFF}));
    EXPECT_EQ(AttributeBytes(loaded, "ShapePreset", 4), (std::vector<BYTE>{2, 0, 0, 0}));
    EXPECT_EQ(AttributeBytes(loaded, "VertexArraySize", 4), (std::vector<BYTE>{4, 0, 0, 0}))
        << "the preset's four vertices rebuilt on load";
    EXPECT_EQ(AttributeBytes(loaded, "TextureAnimationFramesX", 4), (std::vector<BYTE>{4, 0, 0, 0}));
}
} // namespace
