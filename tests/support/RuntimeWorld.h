#pragma once
// A fixture for tests that run plug-ins in the real runtime: the suite registers the file and
// database servers, has the world builder write the suite's world once and loads Corvane; each
// test gets a scratch folder holding that world as "TH" and a compound data file, a file manager,
// an initialised runtime and a manual clock.
#include "Guid.h"
#include "Handle.h"
#include "IAktenhof.h"
#include "IGnarlDatabase.h"
#include "IMessageListener.h"
#include "IRTS.h"
#include "PackWriter.h"

#include <plat/Clock.h>
#include <plat/Module.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rtworld
{
std::string Env(const char* name);

using Bytes = std::vector<std::uint8_t>;
DWORD U32(const Bytes& b, size_t at);
float F32(const Bytes& b, size_t at);

// Keeps every message as "<level> <source>: <text>".
class Messages : public IMessageListener
{
public:
    void Reserved0() override {}
    void OnMessage(HANDLE, int level, const char* source, const char* text) override;
    void OnClose(HANDLE) override {}
    bool Has(const std::string& part) const;
    std::string All() const;
    std::vector<std::string> list;
};

class RuntimeWorld : public ::testing::Test
{
protected:
    enum class ClockMode
    {
        StepsPerRead, // frames follow one another at once rather than at the wall clock's pace
        MovedByTest,  // the clock moves only as the test moves it
    };
    explicit RuntimeWorld(ClockMode clock = ClockMode::StepsPerRead) : m_clockMode(clock) {}

    // Call from SetUpTestSuite: `world` is the world builder's description, `plugins` the
    // environment variable naming the plug-in folder; `withTypes` gives the runtime the datatype
    // manager.
    static void StartRuntime(const char* world, const char* plugins, bool withTypes = false);
    static void StopRuntime();

    // A fresh scratch folder for the running test, its data packed with AddData's files, the
    // file manager opened and the runtime initialised on the suite's plug-ins (Open: on these);
    // no save is loaded yet.
    void SetUp() override { Open(s_plugins); }
    void Open(const std::string& plugins);
    void TearDown() override;
    virtual void AddData(packwriter::CPackWriter&) {}
    // Once the file manager is set, before the runtime's Init: for further servers and devices.
    virtual void BeforeInit() {}
    // Once the database is closed, before the runtime's Uninit: for what the test gave the runtime.
    virtual void BeforeUninit() {}

    std::string Save(const char* name) const { return m_base + "/Data/" + name; }
    void LoadAndStart(const char* name);
    // Stopping stores the run list, which the save then carries.
    void SaveAndClose(const char* name);
    static Handle Object(const char* name);

    // The stored records of the objects (the 32-bit count, then the stream), read from a closed
    // save through the database server itself; an object without a record gives an empty one.
    std::vector<Bytes> Records(const char* save, const std::vector<CGUID>& objects);
    Bytes Record(const char* save, const CGUID& object) { return Records(save, {object})[0]; }
    void Replace(const char* save, const CGUID& object, const Bytes& record);
    IGnarlDatabase* OpenDatabase(const char* save);

    static inline std::string s_work;
    static inline std::string s_plugins;
    static inline HMODULE s_runtime = nullptr;
    static inline HMODULE s_types = nullptr;
    static inline IRTS* s_rts = nullptr;
    ClockMode m_clockMode;
    plat::ManualClock m_clock{5000};
    IAktenhof* m_files = nullptr;
    Messages m_messages;
    std::string m_base;
};
} // namespace rtworld
