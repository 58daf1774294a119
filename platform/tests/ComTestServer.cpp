// A minimal in-process server: one coclass with a counter, self-registering.
#include "ComTestServer.h"

#include <atomic>

namespace
{
// Serves one counter object through COM: the export macro at the end publishes g_server, which is
// set up with this class and its registration names, and each object counts its own references and
// deletes itself with the last one.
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
        // The count is kept in a local because m_refs is gone once the object has deleted itself.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    LONG Increment() override { return ++m_count; }

private:
    plat::com::ServerLock m_lock;
    // Starts at 1, so whoever creates the object already owns a reference: AddRef and two Releases
    // go 2, 1, 0.
    std::atomic<ULONG> m_refs{1};
    LONG m_count = 0;
};

plat::com::SingleClassServer<CTestCounter> g_server({CLSID_TestCounter, "TestCounter Class", "PlatTest.Counter.1",
                                                     "PlatTest.Counter", "Apartment", nullptr});
} // namespace

LUDEX_COM_SERVER_EXPORTS(g_server)
