// The character in the running runtime: Corvane creates it from a world that the world builder
// wrote, with its attributes as the database holds them, runs it in the run list, saves it and
// loads it back byte for byte; a damaged record is refused with the runtime's message.

#include "ISCO_Character2.h"
#include "ISCO_PassiveContact.h"
#include "RtsObject.h"
#include "RuntimeWorld.h"

#include <plat/Clock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace rtworld;

namespace
{
// A character with a few attributes of its own set, active from the start; the world has no
// level, so the character is on its own.
const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object Figurant bob RtsBaseObject\n"
                           "set bob ObjectPos 0 0 0  1 0 0  0 1 0  0 0 1\n"
                           "set bob ContactRange 30\n"
                           "set bob HViewAngle 90\n"
                           "set bob KeyName Door\n"
                           "set bob VelocityOfFall 800\n"
                           "set bob eObjectsForRangeTest 0x5\n"
                           "activate bob\n";

constexpr DWORD kFrame = 20;

class CharacterInTheRuntime : public RuntimeWorld
{
protected:
    // The clock moves only as the test moves it.
    CharacterInTheRuntime() : RuntimeWorld(ClockMode::MovedByTest) {}
    static void SetUpTestSuite() { StartRuntime(kWorld, "FIGURANT_TEST_PLUGINS", true); }
    static void TearDownTestSuite() { StopRuntime(); }

    void SetUp() override
    {
        RuntimeWorld::SetUp();
        if (!HasFatalFailure())
            Load("TH");
    }

    void Load(const char* name) { LoadAndStart(name); }

    Handle Object(const char* name)
    {
        Handle object;
        s_rts->GetObjectByName(&object, name);
        return object;
    }
    template <class T> T* Part(const char* name, DWORD id)
    {
        void* part = nullptr;
        if (!Object(name).QueryInterface(id, &part))
            return nullptr;
        return static_cast<T*>(part);
    }
    // The runtime waits out a minimum frame time on the clock before it runs a frame.
    void Tick()
    {
        m_clock.Advance(kFrame);
        s_rts->Run(kFrame);
    }
};
} // namespace

TEST_F(CharacterInTheRuntime, IsCreatedFromTheDatabaseWithItsAttributes)
{
    auto* character = Part<ISCO_Character2>("bob", ID_ISCO_Character2);
    ASSERT_NE(character, nullptr) << m_messages.All();
    character->ReleaseInterface();
    auto* contact = Part<ISCO_PassiveContact>("bob", ID_ISCO_PassiveContact);
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(contact->GetSROType(), eSR_CHARACTER);
    contact->ReleaseInterface();

    auto* object = static_cast<RtsObject*>(Part<ISCO_RtsObject>("bob", ID_ISCO_RtsObject));
    ASSERT_NE(object, nullptr);
    auto value = [&](const char* name, void* out)
    {
        Attribute row{};
        char cls[64];
        for (DWORD i = 0; object->GetAttributeInfo(i, &row, cls, true); ++i)
            if (std::strcmp(row.name, name) == 0)
                return row.get(object, out);
        return false;
    };
    float range = 0, angle = 0, fall = 0;
    char key[64] = {};
    DWORD kinds = 0;
    ASSERT_TRUE(value("eObjectsForRangeTest", &kinds));
    EXPECT_EQ(kinds, DWORD(eSR_PLAYER | eSR_ITEM));
    ASSERT_TRUE(value("ContactRange", &range));
    ASSERT_TRUE(value("HViewAngle", &angle));
    ASSERT_TRUE(value("VelocityOfFall", &fall));
    ASSERT_TRUE(value("KeyName", key));
    EXPECT_EQ(range, 30.0f);
    EXPECT_EQ(angle, 90.0f);
    EXPECT_EQ(fall, 500.0f); // clamped when the world was built
    EXPECT_STREQ(key, "Door");
    object->ReleaseInterface();
}

TEST_F(CharacterInTheRuntime, RunsInTheRunListAndIsSavedAndLoadedBackByteForByte)
{
    ASSERT_TRUE(s_rts->IsActive(Object("bob")));
    // Without a model the animated object stops the character at its first run, with its message.
    for (int i = 0; i < 5; ++i)
    {
        s_rts->AddToRunList(Object("bob"));
        Tick();
    }
    EXPECT_TRUE(m_messages.Has("'bob' deactivated")) << m_messages.All();
    EXPECT_FALSE(s_rts->IsActive(Object("bob")));

    const CGUID bob = Object("bob");
    SaveAndClose("Saved");
    const Bytes saved = Record("Saved", bob);
    // The record's count, then the character's version and its two hands.
    ASSERT_GE(saved.size(), 320u);
    auto u32 = [&](std::size_t at)
    {
        DWORD v = 0;
        std::memcpy(&v, saved.data() + at, 4);
        return v;
    };
    auto f32 = [&](std::size_t at)
    {
        float v = 0;
        std::memcpy(&v, saved.data() + at, 4);
        return v;
    };
    EXPECT_EQ(u32(4), 3u);
    EXPECT_EQ(u32(8), 1u);
    EXPECT_EQ(u32(28), 1u);
    EXPECT_FLOAT_EQ(f32(4 + 48), 30.0f);
    EXPECT_FLOAT_EQ(f32(4 + 80), 90.0f);

    Load("Saved");
    SaveAndClose("Again");
    EXPECT_EQ(Record("Again", bob), saved);
}

TEST_F(CharacterInTheRuntime, ADamagedRecordIsRefusedWithAMessage)
{
    const CGUID bob = Object("bob");
    SaveAndClose("Saved");
    const Bytes saved = Record("Saved", bob);
    ASSERT_GE(saved.size(), 250u);
    struct Case
    {
        const char* what;
        Bytes record;
    };
    Bytes later = saved;
    later[4] = 4;
    Bytes longName = saved;
    longName[4 + 201] = 0x00;
    longName[4 + 202] = 0x01;
    const Bytes cut(saved.begin(), saved.begin() + 150);
    for (const Case& c : {Case{"a later version", later}, Case{"a collision sound of 256 bytes", longName},
                          Case{"a record cut short", cut}})
    {
        SCOPED_TRACE(c.what);
        Replace("Saved", bob, c.record);
        m_messages.list.clear();
        Load("Saved");
        void* part = nullptr;
        EXPECT_FALSE(Object("bob").QueryInterface(ID_ISCO_Character2, &part));
        EXPECT_TRUE(m_messages.Has("2 RTS: Serialize (Loading) Object 'bob' failed")) << m_messages.All();
        s_rts->Stop();
        s_rts->CloseDB();
    }
    Load("TH");
    Tick();
}
