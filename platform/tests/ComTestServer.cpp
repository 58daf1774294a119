// A minimal in-process server: one coclass with a counter, self-registering.
#include "ComTestServer.h"

#include <atomic>

namespace
{
plat::com::ServerModule g_module;

const plat::com::ClassRegistration kRegistration = {CLSID_TestCounter,  "TestCounter Class", "PlatTest.Counter.1",
                                                    "PlatTest.Counter", "Apartment",         nullptr};

class CTestCounter final : public ITestCounter
{
public:
    explicit CTestCounter(plat::com::ServerModule& module) : m_lock(module) {}

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        return plat::com::QueryOneInterface<ITestCounter>(this, IID_ITestCounter, iid, out);
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    LONG Increment() override { return ++m_count; }

private:
    plat::com::ServerLock m_lock;
    std::atomic<ULONG> m_refs{1};
    LONG m_count = 0;
};
} // namespace

LUDEX_EXPORT_C HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    return plat::com::GetClassObjectFor<CTestCounter>(g_module, CLSID_TestCounter, clsid, iid, out);
}

LUDEX_EXPORT_C HRESULT DllCanUnloadNow()
{
    return g_module.CanUnloadNow();
}

LUDEX_EXPORT_C HRESULT DllRegisterServer()
{
    return plat::com::RegisterServerClass(kRegistration, reinterpret_cast<const void*>(&DllGetClassObject));
}

LUDEX_EXPORT_C HRESULT DllUnregisterServer()
{
    return plat::com::UnregisterServerClass(kRegistration);
}
