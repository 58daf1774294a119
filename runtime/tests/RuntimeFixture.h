// The common ground of the runtime's tests: one CRTS per test in a base folder of its own, the
// real database server behind a counting wrapper, a manual clock and a message log.
#pragma once

#include "CRTS.h"
#include "TestProbe.h"

#include "IGnarlDatabase.h"
#include "IMessageListener.h"

#include <plat/Clock.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

struct LoggedMessage
{
    int level;
    std::string source;
    std::string text;
};

class MessageLog : public IMessageListener
{
public:
    void Reserved0() override {}
    void OnMessage(HANDLE logFile, int level, const char* source, const char* text) override;
    void OnClose(HANDLE) override {}

    // How many messages carry exactly this text (and level, when given).
    int Count(const std::string& text, int level = -1) const;
    // The texts of one source, in order.
    std::vector<std::string> From(const std::string& source) const;
    void Clear() { m_Messages.clear(); }
    const std::vector<LoggedMessage>& All() const { return m_Messages; }
    HANDLE LastHandle() const { return m_LastHandle; }

private:
    std::vector<LoggedMessage> m_Messages;
    HANDLE m_LastHandle = nullptr;
};

// Forwards to the real server and counts the writes of each record property.
class CountingDatabase : public IGnarlDatabase
{
public:
    explicit CountingDatabase(IGnarlDatabase* inner) : m_pInner(inner) {}
    virtual ~CountingDatabase() { m_pInner->Release(); }

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return ++m_lRefs; }
    ULONG Release() override;
    HRESULT Open(const char* name, const char* baseName) override { return m_pInner->Open(name, baseName); }
    HRESULT Close() override { return m_pInner->Close(); }
    HRESULT SetData(const DBRecordKey* key, const void* data, DWORD size) override;
    HRESULT GetData(const DBRecordKey* key, void* buffer, DWORD size) override
    {
        return m_pInner->GetData(key, buffer, size);
    }
    HRESULT ReadData(DBRecordPos position, void* buffer, DWORD size) override
    {
        return m_pInner->ReadData(position, buffer, size);
    }
    HRESULT FindData(const DBRecordKey* key, DWORD* size, DBRecordPos* position) override
    {
        return m_pInner->FindData(key, size, position);
    }
    HRESULT DeleteData(const DBRecordKey* key) override { return m_pInner->DeleteData(key); }
    HRESULT Enumerate(IGnarlObjectIterate2* callback, DWORD pass) override
    {
        return m_pInner->Enumerate(callback, pass);
    }
    HRESULT Commit() override { return m_pInner->Commit(); }
    HRESULT SetDurable(BOOL durable) override { return m_pInner->SetDurable(durable); }
    HRESULT Reopen() override { return m_pInner->Reopen(); }

    int Writes(DWORD property) const;
    void ResetCounts() { m_Writes.clear(); }

private:
    IGnarlDatabase* m_pInner;
    LONG m_lRefs = 1;
    std::map<DWORD, int> m_Writes;
};

class RuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Init with the test plug-in folder (or another).
    HRESULT Init(const std::string& plugInFolder = PlugInFolder());
    // A new save holding only its database id, loaded as the world.
    HRESULT NewWorld(const char* save = "world");
    // Writes a save pair that holds only a database id.
    void WriteEmptySave(const char* save);

    Handle Create(const char* className, const char* name, const Handle& parent = Handle());
    Handle Named(const char* name);
    std::vector<Handle> Children(const Handle& container);
    Handle ParentOf(const Handle& object);
    // The value of the object's attribute of that name as its getter gives it (size bytes; zero
    // when there is no such row).
    std::vector<BYTE> AttributeBytes(const Handle& object, const char* name, size_t size);
    // The probe of a test object (one reference; give it back with Release).
    ITestProbe* Probe(const Handle& object);
    void Release(ITestProbe* probe) { probe->ReleaseInterface(); }
    void Configure(const Handle& object, const TestBehaviour& behaviour);
    int Value(const Handle& object);
    void SetValue(const Handle& object, int value);
    // One frame with a fixed delta.
    void Frame(DWORD delta) { rts->Run(delta); }

    static std::string PlugInFolder();
    static std::string EmptyPlugInFolder();
    std::string BaseFolder() const { return m_Base; }
    static bool FileExists(const std::string& path);

    plat::ManualClock clock{100000};
    std::unique_ptr<CRTS> rts;
    MessageLog log;
    CountingDatabase* db = nullptr;

private:
    std::string m_Base;
    std::string m_StartFolder;
};

// A runtime with the test plug-ins and a new world that holds only its root "RtsBaseObject".
class WorldTest : public RuntimeTest
{
protected:
    void SetUp() override;

    Handle root;
};
