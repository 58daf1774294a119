/*
 * Tests the COM layer: its initialisation count, class objects registered in the process, classes
 * found through the registry, and how long a server module stays loaded. Registry tests have the
 * test server write its entries, create objects from them, and remove the entries at the end.
 * Module lifetime is checked by releasing references, calling CoFreeUnusedLibraries and reading
 * LoadedServerCount. The registry and the layer's state outlive a single test, so each test has to
 * undo what it set up.
 */
#include "ComTestServer.h"
#include "TestEnv.h"

#include "plat/Com.h"
#include "plat/Guid.h"
#include "plat/Module.h"
#include "plat/Path.h"
#include "plat/Registry.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace plat::com;

namespace
{
// {5A1E00FF-0000-4000-8000-00000000C0DE}: never registered anywhere.
constexpr CLSID kUnknownClass = {0x5A1E00FF, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xDE}};

std::string ServerPath()
{
    return TestEnv("PLAT_TEST_MODULE_DIR") + "/PlatComServer.so";
}

// A class object living in the test, counting its references and the objects it made.
class CountingFactory final : public IClassFactory
{
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IClassFactory)
        {
            *out = static_cast<IClassFactory*>(this);
            // The factory is also the object it creates, so refs counts the references to both
            // together.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Does not delete at zero: the factory lives on the test's stack, and refs is still read after
    // the last release.
    ULONG Release() override { return --refs; }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        ++created;
        return QueryInterface(iid, out);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

    // Starts at zero, so the number is exactly what the layer and the test's own object pointers
    // hold.
    ULONG refs = 0;
    int created = 0;
};

// Holds one initialisation around each test. TearDown gives it back and then expects the layer to
// be off, so a test with an extra CoInitialize fails here.
class ComTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override
    {
        CoUninitialize();
        EXPECT_FALSE(IsInitialized()) << "a test left the layer initialised";
    }

    // Calls an export of the server directly, without the COM layer, and frees the module
    // afterwards; what the export wrote to the registry remains. A missing module and a missing
    // export both give E_FAIL.
    static HRESULT CallServer(const char* exportName)
    {
        HMODULE module = plat::Module::Load(ServerPath().c_str());
        if (!module)
            return E_FAIL;
        auto fn = plat::Module::Function<DllRegisterServerFn>(module, exportName);
        const HRESULT hr = fn ? fn() : E_FAIL;
        plat::Module::Free(module);
        return hr;
    }

    // Writes only the module path, as the key's default value, and does not check it, so tests can
    // register files that are missing or serve nothing.
    static void RegisterPath(REFCLSID clsid, const std::string& path)
    {
        const std::string key = "CLSID\\" + plat::GuidToRegistryString(clsid) + "\\InprocServer32";
        plat::Registry::CreateKey(plat::Hive::ClassesRoot, key.c_str());
        plat::Registry::SetString(plat::Hive::ClassesRoot, key.c_str(), "", path.c_str());
    }
};

// Uses no fixture, since ComTest would have initialised the layer already.
TEST(ComInit, CountsPerProcessAndRefusesUseBeforeInit)
{
    // Starts non-null so that the null expected below proves the call cleared it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_SERVER, IID_IUnknown, &out), CO_E_NOTINITIALIZED);
    EXPECT_EQ(out, nullptr);
    CountingFactory factory;
    DWORD cookie = 7;
    EXPECT_EQ(CoRegisterClassObject(kUnknownClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              CO_E_NOTINITIALIZED);

    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // S_FALSE still counts as an initialisation: two calls need two CoUninitialize, and the layer
    // stays on after the first.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    EXPECT_TRUE(IsInitialized());
    CoUninitialize();
    EXPECT_FALSE(IsInitialized());
    CoUninitialize(); // one too many does no harm
    EXPECT_FALSE(IsInitialized());
}

TEST_F(ComTest, RegisteredClassObjectIsFoundBeforeTheRegistryAndHeldUntilRevoked)
{
    CountingFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kUnknownClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    // The registration's own reference.
    EXPECT_EQ(factory.refs, 1u);

    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(kUnknownClass, nullptr, 7, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
    // CountingFactory hands out itself, so this shows that the registered factory was used;
    // kUnknownClass has no registry entry to fall back on.
    EXPECT_EQ(object, static_cast<IUnknown*>(&factory));
    EXPECT_EQ(factory.created, 1);
    // Creation raised refs from 1 to 2; this returns it to 1, so the revoke below must bring it to
    // exactly 0.
    object->Release();

    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.refs, 0u);
    // A cookie works once. With the class object gone, the lookup goes on to the registry and
    // finds nothing there either.
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
    EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, 7, IID_IUnknown, reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
}

TEST_F(ComTest, LastUninitializeReleasesRegisteredClassObjects)
{
    CountingFactory factory;
    DWORD cookie = 0;
    // SetUp made the first initialisation, so this is the second. The first CoUninitialize leaves
    // one and keeps the factory; the next reaches zero and must release it without a revoke.
    ASSERT_EQ(CoInitialize(nullptr), S_FALSE);
    ASSERT_EQ(CoRegisterClassObject(kUnknownClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    CoUninitialize();
    EXPECT_EQ(factory.refs, 1u) << "still initialised once";
    CoUninitialize();
    EXPECT_EQ(factory.refs, 0u);
    ASSERT_EQ(CoInitialize(nullptr), S_OK); // for TearDown
}

// Each broken class fails at a different step: the file is missing, the module lacks the export,
// or the server does not know the class. The test server is registered properly too, so that the
// remaining cases fail for their own reason alone.
TEST_F(ComTest, FailuresLeaveNullAndGiveWindowsResults)
{
    RegisterPath(kUnknownClass, TestEnv("PLAT_TEST_MODULE_DIR") + "/NoSuchServer.so");
    // {5A1E00FE-...}: a module that loads but serves no class at all.
    constexpr CLSID noExport = {0x5A1E00FE, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xDE}};
    RegisterPath(noExport, TestEnv("PLAT_TEST_MODULE_DIR") + "/PlatTestModule.so");
    // {5A1E00FD-...}: registered to the test server, which does not serve it.
    constexpr CLSID wrongClass = {0x5A1E00FD, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xDE}};
    RegisterPath(wrongClass, ServerPath());
    ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);

    struct Case
    {
        const char* what;
        CLSID clsid;
        DWORD context;
        IID iid;
        bool aggregate;
        HRESULT expected;
    };
    const Case cases[] = {
        {"module file missing", kUnknownClass, 7, IID_IUnknown, false, CO_E_DLLNOTFOUND},
        {"module without DllGetClassObject", noExport, 7, IID_IUnknown, false, CO_E_ERRORINDLL},
        {"class the module does not serve", wrongClass, 7, IID_IUnknown, false, CLASS_E_CLASSNOTAVAILABLE},
        {"out-of-process context only", CLSID_TestCounter, CLSCTX_LOCAL_SERVER, IID_IUnknown, false,
         REGDB_E_CLASSNOTREG},
        {"interface the object lacks", CLSID_TestCounter, 7, IID_IClassFactory, false, E_NOINTERFACE},
        {"aggregation", CLSID_TestCounter, 7, IID_IUnknown, true, CLASS_E_NOAGGREGATION},
    };
    // Only has to be a non-null outer object; the aggregation case is refused because one is given
    // at all.
    CountingFactory outer;
    for (const Case& c : cases)
    {
        // Set afresh for each case, so a failure that leaves the pointer alone is caught.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(c.clsid, c.aggregate ? &outer : nullptr, c.context, c.iid, &out), c.expected)
            << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
    }
    // With nowhere to store the result, the call must report it and not write.
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, 7, IID_IUnknown, nullptr), E_POINTER);

    EXPECT_EQ(CallServer("DllUnregisterServer"), S_OK);
    // These classes were registered by hand, so DllUnregisterServer does not remove them.
    plat::Registry::DeleteKey(plat::Hive::ClassesRoot, ("CLSID\\" + plat::GuidToRegistryString(kUnknownClass)).c_str());
    plat::Registry::DeleteKey(plat::Hive::ClassesRoot, ("CLSID\\" + plat::GuidToRegistryString(noExport)).c_str());
    plat::Registry::DeleteKey(plat::Hive::ClassesRoot, ("CLSID\\" + plat::GuidToRegistryString(wrongClass)).c_str());
    CoFreeUnusedLibraries();
    // Some of the failed creations had to load a module first; none may still be held.
    EXPECT_EQ(LoadedServerCount(), 0u);
}

TEST_F(ComTest, SelfRegistrationWritesTheClassAndItsProgIds)
{
    ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
    using plat::Hive;
    using plat::Registry;
    const std::string key = "CLSID\\" + plat::GuidToRegistryString(CLSID_TestCounter);
    std::string text;
    EXPECT_EQ(Registry::GetString(Hive::ClassesRoot, key.c_str(), "", &text), 0);
    EXPECT_EQ(text, "TestCounter Class");
    EXPECT_EQ(Registry::GetString(Hive::ClassesRoot, (key + "\\InprocServer32").c_str(), "", &text), 0);
    // The server registers its path in native form, so the expected one is converted before
    // comparing.
    EXPECT_EQ(text, plat::Path::Native(ServerPath()));
    EXPECT_EQ(Registry::GetString(Hive::ClassesRoot, (key + "\\InprocServer32").c_str(), "ThreadingModel", &text), 0);
    EXPECT_EQ(text, "Apartment");
    // The name without a version points to the current versioned one, which is then resolved to
    // the class.
    EXPECT_EQ(Registry::GetString(Hive::ClassesRoot, "PlatTest.Counter\\CurVer", "", &text), 0);
    EXPECT_EQ(text, "PlatTest.Counter.1");
    CLSID found{};
    EXPECT_EQ(CLSIDFromProgID("PlatTest.Counter.1", &found), S_OK);
    EXPECT_EQ(found, CLSID_TestCounter);

    ASSERT_EQ(CallServer("DllUnregisterServer"), S_OK);
    EXPECT_FALSE(Registry::KeyExists(Hive::ClassesRoot, key.c_str()));
    // Looks up the name without a version this time: both must be gone, not just the class key.
    EXPECT_EQ(CLSIDFromProgID("PlatTest.Counter", &found), CO_E_CLASSSTRING);
    void* out = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, 7, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
}

// Takes away, one by one, the things that keep a module loaded: a live object, then a class
// object, then a server lock. After each step CoFreeUnusedLibraries gets its chance to unload.
TEST_F(ComTest, ServerModuleStaysLoadedWhileItsObjectsLive)
{
    ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
    plat::Registry::Reload(); // as a later process would find it

    ITestCounter* first = nullptr;
    ITestCounter* second = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, 7, IID_ITestCounter, reinterpret_cast<void**>(&first)),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, 7, IID_ITestCounter, reinterpret_cast<void**>(&second)),
              S_OK);
    EXPECT_EQ(first->Increment(), 1);
    EXPECT_EQ(first->Increment(), 2);
    EXPECT_EQ(second->Increment(), 1) << "each object has its own state";
    EXPECT_EQ(LoadedServerCount(), 1u) << "one module for both objects";

    // One of two objects is gone; the other must be enough to keep the module.
    first->Release();
    CoFreeUnusedLibraries();
    ASSERT_EQ(LoadedServerCount(), 1u);
    // Continues from 1 to 2, so the object's state survived as well as its code.
    EXPECT_EQ(second->Increment(), 2) << "the module must not have been unloaded";

    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    // The factory is now the only reference left. It takes a server lock and is released in turn,
    // so at the next check the lock alone holds the module.
    second->Release();
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(LoadedServerCount(), 1u) << "a server lock keeps it too";

    // The earlier factory was released, so a new one is fetched to undo the lock. The lock belongs
    // to the server, not to the factory that set it.
    ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(LoadedServerCount(), 0u);

    ITestCounter* again = nullptr;
    // After a full unload the class must load again from the registry, and the new object counts
    // from the start.
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, 7, IID_ITestCounter, reinterpret_cast<void**>(&again)),
              S_OK);
    EXPECT_EQ(again->Increment(), 1);
    again->Release();
    ASSERT_EQ(CallServer("DllUnregisterServer"), S_OK);
}
// Objects made and released on several threads while others free idle servers: the module
// must never be unloaded under a call or a live object.
TEST_F(ComTest, CreatingAndFreeingFromSeveralThreadsIsSafe)
{
    ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
    std::vector<std::thread> threads;
    // Threads 0 and 2 create and release 100 objects each, while 1 and 3 call
    // CoFreeUnusedLibraries 100 times each. None of them calls CoInitialize: the count is per
    // process, and the fixture's covers them.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [t]
            {
                for (int i = 0; i < 100; ++i)
                {
                    if (t % 2 == 1)
                    {
                        CoFreeUnusedLibraries();
                        continue;
                    }
                    ITestCounter* counter = nullptr;
                    if (CoCreateInstance(CLSID_TestCounter, nullptr, 7, IID_ITestCounter,
                                         reinterpret_cast<void**>(&counter)) != S_OK)
                    {
                        // Recorded as a failure, and the return ends this thread alone; the others
                        // run on and are still joined.
                        ADD_FAILURE() << "creation failed";
                        return;
                    }
                    // A fresh object each time, so any other value would mean state shared between
                    // threads.
                    EXPECT_EQ(counter->Increment(), 1);
                    counter->Release();
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    // Checked only after the join, when every object is released: whatever the order of the
    // threads, this last call must leave no module loaded.
    CoFreeUnusedLibraries();
    EXPECT_EQ(LoadedServerCount(), 0u);
    ASSERT_EQ(CallServer("DllUnregisterServer"), S_OK);
}
} // namespace
