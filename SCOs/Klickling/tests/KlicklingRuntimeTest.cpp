// The clickable object in the real runtime: made by its plug-in's factory, riding along with an
// object of the runtime tests' plug-in frame by frame, stored and loaded back.
#include "RuntimeFixture.h"

#include "Attribute.h"
#include "ISCO_RollOver.h"
#include "RtsObject.h"

#include <cmath>
#include <cstring>

namespace
{
class KlicklingRuntime : public WorldTest
{
protected:
    // The reference that QueryInterface takes stays with the caller, who gives it back with
    // ReleaseInterface; null means the object could not be reached.
    RtsObject* Instance(const Handle& object)
    {
        void* part = nullptr;
        if (!rts->QueryInterface(object, 0, &part))
            return nullptr;
        return static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    }
    // The value's address goes straight to the row's setter, so T must have the layout that row
    // expects: a _GUID for a reference, three floats for a vector. Base rows are searched too.
    template <typename T> void Set(const Handle& object, const char* attribute, T value)
    {
        RtsObject* instance = Instance(object);
        ASSERT_NE(instance, nullptr);
        Attribute row{};
        bool set = false;
        for (DWORD i = 0; instance->GetAttributeInfo(i, &row, nullptr, true); ++i)
            if (std::strcmp(row.name, attribute) == 0)
                set = row.set(instance, &value);
        // Released before the assertion, because a failing ASSERT returns at once and would keep
        // the reference.
        instance->ReleaseInterface();
        ASSERT_TRUE(set) << attribute;
    }
    void Place(const Handle& object, float x, float y, float z)
    {
        RtsObject* instance = Instance(object);
        ASSERT_NE(instance, nullptr);
        // Only the translation is replaced in this copy, so the object's rotation survives.
        _CCoordSystem<float> pos = *instance->GetPos();
        pos.m_Translation = _Point3<float>(x, y, z);
        instance->SetPos(pos);
        instance->ReleaseInterface();
    }
    _Point3<float> Where(const Handle& object)
    {
        RtsObject* instance = Instance(object);
        if (!instance)
            return {};
        const _Point3<float> t = instance->GetPos()->m_Translation;
        instance->ReleaseInterface();
        return t;
    }
};

struct Vector
{
    float x, y, z;
};

TEST_F(KlicklingRuntime, AStoredClickableFollowsItsReferenceAndNamesItsClickScript)
{
    const Handle anchor = Create("TestObject", "anchor", root);
    const Handle batch = Create("TestObject", "batch", root);
    const Handle click = Create("Klickling", "click", root);
    ASSERT_FALSE(click.IsNull());
    Place(anchor, 100, 0, 0);
    // The reference is set before the relative position, because setting it measures the relative
    // position anew and would overwrite one given earlier. The sum is then (100,0,0) + (0,10,5) =
    // (100,10,5).
    Set<_GUID>(click, "BelongsTo", anchor.Get());
    Set<Vector>(click, "RelativePos", Vector{0, 10, 5});
    Set<_GUID>(click, "ClickBatch", batch.Get());
    EXPECT_EQ(Where(click), _Point3<float>(100, 10, 5));
    ASSERT_EQ(rts->SaveDB("click"), S_OK);
    ASSERT_EQ(rts->LoadDB(nullptr, "click"), S_OK);

    // After the load the objects are looked up by name again instead of through the handles from
    // before it.
    const Handle loaded = Named("click");
    EXPECT_STREQ(rts->GetClassName(loaded), "Klickling");
    // Loading placed it from the reference.
    EXPECT_EQ(Where(loaded), _Point3<float>(100, 10, 5));
    void* part = nullptr;
    ASSERT_TRUE(rts->QueryInterface(loaded, ID_ISCO_RollOver, &part));
    auto* rollOver = static_cast<ISCO_RollOver*>(part);
    EXPECT_TRUE(rollOver->GetObjectToActivate() == Named("batch"));
    EXPECT_TRUE(rollOver->IsClickable());
    rollOver->ReleaseInterface();

    rts->Activate(root, loaded, true, true);
    Frame(20);
    // With the relative position (0,10,5) the next frame must give (-50, 20+10, 0+5).
    Place(Named("anchor"), -50, 20, 0);
    Frame(20);
    EXPECT_EQ(Where(loaded), _Point3<float>(-50, 30, 5));
    EXPECT_TRUE(rts->IsActive(loaded));
}

TEST_F(KlicklingRuntime, WithoutAReferenceItSwitchesItselfOffOnItsFirstRun)
{
    const Handle click = Create("Klickling", "lonely", root);
    rts->Activate(root, click, true, true);
    // The second frame shows that the object stays off: the message is still counted once after
    // two frames.
    Frame(20);
    Frame(20);
    EXPECT_FALSE(rts->IsActive(click));
    EXPECT_EQ(log.Count("'lonely' deactivating myself because there is no reference object, so no run is needed.", 1),
              1);
}
} // namespace
