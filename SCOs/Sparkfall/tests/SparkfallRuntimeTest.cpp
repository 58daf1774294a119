// A spray with a modifier child in the real runtime: made by the plug-in's factories, emitting
// while it runs frame by frame, stored and loaded back with its values and without its particles.
#include "RuntimeFixture.h"

#include "Attribute.h"
#include "RtsObject.h"

#include <cstring>

namespace
{
// Drives a spray emitter with a wind modifier as its child through ten frames of the runtime, then
// saves the world, loads it back and compares class names, attributes and children. Values go in
// through the object's own attribute table and come out as raw bytes through the fixture. The
// object pointer is released before the frames run, so from there on the emitter is reached by
// handle only.
RtsObject* Instance(IRTS* rts, const Handle& object)
{
    void* part = nullptr;
    EXPECT_TRUE(rts->QueryInterface(object, 0, &part));
    // The pointer arrives as void*, so it is first cast to the interface it was stored as and only
    // then down to RtsObject; a direct cast could miss a base class offset.
    return static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
}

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

TEST_F(WorldTest, ASprayRunsForFramesAndIsStoredAndLoadedBack)
{
    const Handle spray = Create("SCOParticleEmitterSpray", "sparks", root);
    ASSERT_FALSE(spray.IsNull());
    const Handle wind = Create("SCOParticleModifier_Wind", "breeze", spray);
    ASSERT_FALSE(wind.IsNull());
    EXPECT_TRUE(rts->QueryInterface(wind, 11, nullptr));
    EXPECT_TRUE(rts->QueryInterface(spray, 9, nullptr));
    EXPECT_FALSE(rts->QueryInterface(spray, 10, nullptr));

    RtsObject* object = Instance(rts.get(), spray);
    SetRow<DWORD>(object, "Count", 50);
    SetRow<DWORD>(object, "ParticleLife", 1000);
    SetRow<float>(object, "BirthRate", 0.1f);
    object->ReleaseInterface();

    rts->Activate(root, spray, true, true);
    for (int i = 0; i < 10; ++i)
        Frame(20);
    // The lowest byte is enough, since Count 50 keeps the number below 256.
    EXPECT_GT(AttributeBytes(spray, "ActiveCount", 4)[0], 0) << "particles born while it ran";

    ASSERT_EQ(rts->SaveDB("sparks"), S_OK);
    ASSERT_EQ(rts->LoadDB(nullptr, "sparks"), S_OK);
    const Handle loaded = Named("sparks");
    EXPECT_STREQ(rts->GetClassName(loaded), "SCOParticleEmitterSpray");
    EXPECT_EQ(AttributeBytes(loaded, "Count", 4), (std::vector<BYTE>{50, 0, 0, 0}));
    float rate = 0;
    std::memcpy(&rate, AttributeBytes(loaded, "BirthRate", 4).data(), 4);
    EXPECT_FLOAT_EQ(rate, 0.1f);
    // The count was above zero before saving, so zero here shows that loading dropped the
    // particles.
    EXPECT_EQ(AttributeBytes(loaded, "ActiveCount", 4), (std::vector<BYTE>{0, 0, 0, 0}));
    ASSERT_EQ(Children(loaded).size(), 1u);
    EXPECT_STREQ(rts->GetClassName(Children(loaded)[0]), "SCOParticleModifier_Wind");
}
} // namespace
