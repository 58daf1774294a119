/*
 * Loads the test plug-ins as shared libraries and calls their exported functions by name. SetIRTS
 * hands a module its runtime, GetObjectFactories gives its factories, and a factory makes objects
 * whose code lives in that module. The last test uses the base factory directly, without loading a
 * library.
 */
#include "FakeRts.h"

#include "PlugIn.h"
#include "RtsObject.h"
#include "RtsObjectFactory.h"

#include <plat/Module.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
using ProbeFn = void (*)(IRTS**, IRTS**);

// Holds the library for the length of a test and frees it at the end of the scope. Functions,
// factories and objects from the module must not be used after that. A failed load leaves module
// null, which tests check before calling Get.
struct LoadedPlugIn
{
    explicit LoadedPlugIn(const char* name)
        : module(plat::Module::Load((std::string(TEST_PLUGIN_DIR "/") + name).c_str()))
    {
    }
    ~LoadedPlugIn()
    {
        if (module)
            plat::Module::Free(module);
    }
    template <typename F> F Get(const char* symbol) const { return plat::Module::Function<F>(module, symbol); }
    HMODULE module;
};

// ASSERT_NE returns from the function it stands in and so needs a void one; the two pointers
// therefore come back through parameters.
void Pointers(const LoadedPlugIn& p, IRTS** base, IRTS** own)
{
    auto probe = p.Get<ProbeFn>("TestPlugInRuntimePointers");
    ASSERT_NE(probe, nullptr);
    probe(base, own);
}

TEST(PlugIn, EachModuleKeepsItsOwnRuntimePointer)
{
    LoadedPlugIn a("TestPlugInA.so"), b("TestPlugInB.so");
    ASSERT_NE(a.module, nullptr) << plat::Module::LastErrorText();
    ASSERT_NE(b.module, nullptr) << plat::Module::LastErrorText();
    auto setA = a.Get<SetIRTSFn>("SetIRTS");
    ASSERT_NE(setA, nullptr);

    FakeRts rts;
    IRTS* const before = g_pRTS;
    EXPECT_EQ(setA(&rts), &rts);

    IRTS *base = nullptr, *own = nullptr;
    Pointers(a, &base, &own);
    EXPECT_EQ(base, &rts);
    EXPECT_EQ(own, &rts);
    // The runtime given to A must appear neither in B nor in this program's g_pRTS, which shows
    // that they are separate variables.
    Pointers(b, &base, &own);
    EXPECT_EQ(base, nullptr);
    EXPECT_EQ(own, nullptr);
    EXPECT_EQ(g_pRTS, before);
}

TEST(PlugIn, FactoriesComeOutOfTheLoadedLibrary)
{
    LoadedPlugIn a("TestPlugInA.so");
    ASSERT_NE(a.module, nullptr) << plat::Module::LastErrorText();
    FakeRts rts;
    // The module needs its runtime before the object made below releases an interface, as that
    // release is counted in rts.
    a.Get<SetIRTSFn>("SetIRTS")(&rts);
    auto get = a.Get<GetObjectFactoriesFn>("GetObjectFactories");
    ASSERT_NE(get, nullptr);
    RtsObjectFactory** factories = get();
    ASSERT_NE(factories, nullptr);
    ASSERT_NE(factories[0], nullptr);
    // A null entry ends the list, here after one factory.
    EXPECT_EQ(factories[1], nullptr);

    RtsObjectFactory* f = factories[0];
    EXPECT_STREQ(f->m_pszClassName, "SCOTestLamp");
    EXPECT_EQ(f->GetSCOVersion().GetVersion(), 3);
    EXPECT_STREQ(f->GetSCOGroup(0), "Objects");
    EXPECT_STREQ(f->GetSCOGroup(1), "Effects");
    // Index 2 is the first past the two groups and 9 lies well beyond; both must give null, so a
    // caller can count up until null.
    EXPECT_EQ(f->GetSCOGroup(2), nullptr);
    EXPECT_EQ(f->GetSCOGroup(9), nullptr);
    const CGUID classGUID(f->GetClassGUID());
    EXPECT_EQ(classGUID.ToString(), "5e0a1c01-0000-4000-80-00-00-00-00-00-a0-01");

    const CGUID id = CGUID::Create();
    RtsObject* o = f->New(id, classGUID, nullptr);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Run(0), 40u);
    EXPECT_TRUE(o->GetHandle() == id);
    EXPECT_TRUE(o->GetClassGUID() == classGUID);
    // The object's own module reaches the runtime that module was given.
    void* part = nullptr;
    ASSERT_TRUE(o->QueryInterface(ID_ISCO_RtsObject, &part));
    static_cast<ISCO_RtsObject*>(part)->ReleaseInterface();
    EXPECT_EQ(rts.releases, 1);
    EXPECT_EQ(o->GetRefCount(), 0u);
    // Deleted while the library is still loaded, since the destructor's code belongs to the
    // module; a is freed later, at the end of the scope.
    delete o;
}

TEST(PlugIn, BaseFactoryValues)
{
    RtsObjectFactory f;
    EXPECT_STREQ(f.GetClassName(), "RtsObject");
    EXPECT_STREQ(f.GetSCOGroup(0), "*");
    EXPECT_EQ(f.GetSCOGroup(1), nullptr);
    EXPECT_EQ(f.GetSCOGroup(100), nullptr);
    EXPECT_EQ(f.GetSCOVersion().GetVersion(), 2);
    EXPECT_EQ(CGUID(f.GetClassGUID()).ToString(), "d0598920-2a86-11d4-a1-e8-00-80-48-db-37-9b");
    const CGUID id = CGUID::Create(), cls(f.GetClassGUID());
    RtsObject* o = f.New(id, cls, nullptr);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->GetHandle() == id);
    delete o;

    // A name of 300 characters is cut to its limit of 127 rather than refused.
    const std::string longName(300, 'n');
    RtsObjectFactory named(longName.c_str());
    EXPECT_EQ(std::string(named.GetClassName()).size(), 127u);
}
} // namespace
