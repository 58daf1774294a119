// The drag-along object in the real runtime: made by its plug-in's factory, stored and loaded
// back, carrying its child along with a reference object frame by frame.
#include "RuntimeFixture.h"

#include "Attribute.h"
#include "RtsObject.h"

#include <cstring>

namespace
{
// Builds a small world in the runtime, saves it, loads it back and checks that a child follows a
// reference object that is moved about. Instance borrows the object behind a handle, and Set,
// Place and Where each hand it back with ReleaseInterface before their checks or results. After
// the load the test finds its objects by name instead of using the handles it got from creating
// them.
class ZugorRuntime : public WorldTest
{
protected:
    RtsObject* Instance(const Handle& object)
    {
        void* part = nullptr;
        if (!rts->QueryInterface(object, 0, &part))
            return nullptr;
        // The void pointer is read as the interface type first and only then cast down, so that
        // the address is adjusted if that base does not sit at the start of RtsObject.
        return static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    }
    template <typename T> void Set(const Handle& object, const char* attribute, T value)
    {
        RtsObject* instance = Instance(object);
        ASSERT_NE(instance, nullptr);
        Attribute row{};
        bool set = false;
        // The setter gets a bare pointer to value, so T must have the attribute's exact layout.
        for (DWORD i = 0; instance->GetAttributeInfo(i, &row, nullptr, true); ++i)
            if (std::strcmp(row.name, attribute) == 0)
                set = row.set(instance, &value);
        instance->ReleaseInterface();
        ASSERT_TRUE(set) << attribute;
    }
    void Place(const Handle& object, float x, float y, float z)
    {
        RtsObject* instance = Instance(object);
        ASSERT_NE(instance, nullptr);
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

TEST_F(ZugorRuntime, AStoredDragAlongObjectCarriesItsChildWithTheReference)
{
    const Handle cart = Create("TestObject", "cart", root);
    const Handle drag = Create("Zugor", "drag", root);
    ASSERT_FALSE(drag.IsNull());
    ASSERT_FALSE(Create("TestObject", "load", drag).IsNull());
    Set<_GUID>(drag, "ReferenceObject", cart.Get());
    Set<Vector>(drag, "Offset", Vector{0, 0, 16});
    ASSERT_EQ(rts->SaveDB("drag"), S_OK);
    ASSERT_EQ(rts->LoadDB(nullptr, "drag"), S_OK);

    const Handle loaded = Named("drag");
    EXPECT_STREQ(rts->GetClassName(loaded), "Zugor");
    // The cart stands at (10, 20, 0) before the activation, and no frame runs before the check:
    // the activation itself has to add the offset (0, 0, 16).
    Place(Named("cart"), 10, 20, 0);
    rts->Activate(root, loaded, true, true);
    EXPECT_EQ(Where(Named("load")), _Point3<float>(10, 20, 16));
    Place(Named("cart"), -30, 5, 2);
    Frame(20);
    Frame(20);
    EXPECT_EQ(Where(Named("load")), _Point3<float>(-30, 5, 18));
}
} // namespace
