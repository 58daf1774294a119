// The item's collision reaction: which collisions count (the speed thresholds, bodies only), one
// reaction per run with the sound only for a hit on the level, the item script's "OnCollision"
// with the object hit, and the life of the collision sound: loaded, played, released a while
// after it ended or on deactivation, loaded again when it is needed.
#include "TrovelTestObjects.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

using namespace trovel_test;

namespace
{
using Lines = std::vector<std::string>;

class TrovelCollisionTest : public ::testing::Test, public ItemFixture
{
protected:
    void SetUp() override
    {
        logic = Make<Script>("Logic");
        logic->functions = {"OnCollision"};
        crate = std::make_unique<Massoria>(Guid(5000), Guid(5001), nullptr);
        rts.Add(crate.get(), "Crate");
        rock = MakePlain("Rock");
        key = MakeItem("Key");
        _GUID g = logic->GetHandle().Get();
        ASSERT_TRUE(key->SetItemScript(&g));
        char sound[256] = "Sounds\\Clank.wav";
        key->SetCollisionSound(sound);
        Sounds::log.clear();
    }
    void Speed(Massoria& body, float x, float y, float z) { body.SetVelocity(_Point3<float>(x, y, z)); }
    void RunAt(DWORD now)
    {
        rts.now = now;
        key->Run(now);
    }

    std::unique_ptr<Script> logic;
    std::unique_ptr<Massoria> crate;
    std::unique_ptr<PlainObject> rock;
    std::unique_ptr<Trovel> key;
};

struct Hit
{
    const char* what;
    const char* other; // "scene", "Crate" (a body) or "Rock" (no body)
    float itemSpeed;
    float otherSpeed;
    Lines calls;
    Lines sounds;
};

void PrintTo(const Hit& h, std::ostream* os)
{
    *os << h.what;
}

class TrovelHitTest : public TrovelCollisionTest, public ::testing::WithParamInterface<Hit>
{
};

const Hit kHits[] = {
    {"the level at exactly the fall speed", "scene", 5.0f, 0, {}, {}},
    {"the level just above the fall speed", "scene", 5.01f, 0, {"OnCollision by Key -"}, {"play"}},
    {"a fast item hitting a body", "Crate", 6.0f, 0, {"OnCollision by Key Crate"}, {}},
    {"a slow item hit by a fast body", "Crate", 1.0f, 6.0f, {"OnCollision by Key Crate"}, {}},
    {"a body at exactly the object speed", "Crate", 5.0f, 5.0f, {}, {}},
    {"something that is no body", "Rock", 9.0f, 0, {}, {}},
};

TEST_P(TrovelHitTest, CountsAboveItsThreshold)
{
    const Hit& h = GetParam();
    Speed(*key, 0, 0, -h.itemSpeed);
    Speed(*crate, h.otherSpeed, 0, 0);
    if (std::string(h.other) == "scene")
        key->CollisionWithScene();
    else
        key->CollisionWithObject(std::string(h.other) == "Crate" ? crate->GetHandle() : rock->GetHandle());
    EXPECT_EQ(key->IsCollisionPending(), !h.calls.empty());
    EXPECT_TRUE(logic->calls.empty()) << "the reaction waits for the next run";
    RunAt(1000);
    EXPECT_EQ(logic->calls, h.calls);
    EXPECT_EQ(Sounds::log, h.sounds);
    EXPECT_EQ(rts.lines.lines.size(), h.calls.size()) << "a counted collision is told to the editor";
    EXPECT_EQ(crate->GetRefCount(), 0u);
    // Handled once.
    RunAt(1100);
    EXPECT_EQ(logic->calls, h.calls);
    EXPECT_EQ(Sounds::log, h.sounds);
}

INSTANTIATE_TEST_SUITE_P(Hits, TrovelHitTest, ::testing::ValuesIn(kHits),
                         [](const ::testing::TestParamInfo<Hit>& info)
                         {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST_F(TrovelCollisionTest, CollisionsBetweenTwoRunsGiveOneReaction)
{
    // A fast hit on a body, then a slow one on the level: the level is the last partner, and as
    // that hit did not count, no sound.
    Speed(*key, 9, 0, 0);
    key->CollisionWithObject(crate->GetHandle());
    Speed(*key, 1, 0, 0);
    key->CollisionWithScene();
    RunAt(1000);
    EXPECT_EQ(logic->calls, (Lines{"OnCollision by Key -"}));
    EXPECT_TRUE(Sounds::log.empty());

    // Three hard hits on the level: one sound, one call.
    Speed(*key, 0, 0, -20);
    for (int i = 0; i < 3; ++i)
        key->CollisionWithScene();
    RunAt(1100);
    EXPECT_EQ(Sounds::log, (Lines{"play"}));
    EXPECT_EQ(logic->calls.size(), 2u);
    EXPECT_EQ(key->GetSoundStarted(), 1100u);

    // Without a sound a hit on the level still reaches the script.
    char none[256] = "";
    key->SetCollisionSound(none);
    Sounds::log.clear();
    key->CollisionWithScene();
    RunAt(1200);
    EXPECT_TRUE(Sounds::log.empty());
    EXPECT_EQ(logic->calls.back(), "OnCollision by Key -");
}

TEST_F(TrovelCollisionTest, TheSoundIsReleasedAfterItEndedAndLoadedAgainWhenNeeded)
{
    Speed(*key, 0, 0, -20);
    key->CollisionWithScene();
    RunAt(1000);
    EXPECT_EQ(Sounds::log, (Lines{"play"}));
    Sounds::log.clear();
    // Not before 15 s after its start, and not while it plays.
    RunAt(15999);
    Sounds::playing = true;
    RunAt(16000);
    EXPECT_TRUE(Sounds::log.empty());
    Sounds::playing = false;
    RunAt(16100);
    EXPECT_EQ(Sounds::log, (Lines{"release"}));
    EXPECT_EQ(key->GetCollisionSoundHandle(), nullptr);
    EXPECT_EQ(rts.lines.lines.back(), "[Run] Releasing Collision-Sound");

    // The next hard hit loads it again.
    Sounds::log.clear();
    key->CollisionWithScene();
    RunAt(17000);
    EXPECT_EQ(Sounds::log, (Lines{"load Sounds\\Clank.wav 300 3000", "play"}));

    // Deactivation lets it go; waking up loads it again.
    Sounds::log.clear();
    key->Deactivate(key->GetHandle(), 17100);
    EXPECT_EQ(rts.lines.lines.back(), "[Deactivate] Releasing Collision-Sound");
    key->OnWakeUp();
    key->OnWakeUp();
    EXPECT_EQ(Sounds::log, (Lines{"release", "load Sounds\\Clank.wav 300 3000"}));

    // A pending reaction comes first: no release in that run.
    Sounds::log.clear();
    key->CollisionWithScene();
    RunAt(40000);
    EXPECT_EQ(Sounds::log, (Lines{"play"}));
}

TEST_F(TrovelCollisionTest, SettingTheSoundLoadsReleasesAndRefuses)
{
    EXPECT_NE(key->GetCollisionSoundHandle(), nullptr);
    // A name without room for its zero keeps the old one.
    const std::string longName(300, 's');
    std::vector<char> text(longName.begin(), longName.end());
    text.push_back('\0');
    EXPECT_TRUE(key->SetCollisionSound(text.data()));
    EXPECT_STREQ(key->GetCollisionSoundName(), "Sounds\\Clank.wav");
    std::vector<char> edge(255, 'e');
    edge.push_back('\0');
    EXPECT_TRUE(key->SetCollisionSound(edge.data()));
    EXPECT_STREQ(key->GetCollisionSoundName(), "Sounds\\Clank.wav");
    EXPECT_TRUE(Sounds::log.empty());

    char other[256] = "Sounds\\Bonk.wav";
    EXPECT_TRUE(key->SetCollisionSound(other));
    EXPECT_EQ(Sounds::log, (Lines{"release", "load Sounds\\Bonk.wav 300 3000"}));
    char none[256] = "";
    EXPECT_TRUE(key->SetCollisionSound(none));
    EXPECT_EQ(Sounds::log.back(), "release");
    EXPECT_EQ(rts.lines.lines.back(), "Releasing Collision-Sound in Set");
    EXPECT_EQ(key->GetCollisionSoundHandle(), nullptr);

    Sounds::loadOk = false;
    key->SetCollisionSound(other);
    EXPECT_TRUE(rts.Said("1 Trovel::SetCollisionSound: Key - Couldn't load collision-sound: Sounds\\Bonk.wav"));
    Sounds::available = false;
    char third[256] = "Sounds\\Thud.wav";
    key->SetCollisionSound(third);
    EXPECT_TRUE(rts.Said("1 Trovel::SetCollisionSound: Key - Tonwart not available"));
    EXPECT_STREQ(key->GetCollisionSoundName(), "Sounds\\Thud.wav");
    key->AfterLoad();
    EXPECT_TRUE(rts.Said("1 Trovel::AfterLoad: Key - Tonwart not available"));

    Sounds::available = true;
    Sounds::loadOk = true;
    Sounds::log.clear();
    key->AfterLoad();
    EXPECT_EQ(Sounds::log, (Lines{"load Sounds\\Thud.wav 300 3000"}));
    EXPECT_EQ(rts.lines.lines.back(), "[AfterLoad] Loading Collision-Sound");
    Sounds::log.clear();
    key.reset();
    EXPECT_EQ(Sounds::log, (Lines{"release"})) << "the item gives its sound back when it goes";
}

TEST_F(TrovelCollisionTest, SoundFailuresAreReportedAndTheScriptIsStillCalled)
{
    char none[256] = "";
    key->SetCollisionSound(none);
    char name[256] = "Sounds\\Clank.wav";
    Sounds::loadOk = false;
    key->SetCollisionSound(name);
    Speed(*key, 0, 0, -20);
    key->CollisionWithScene();
    RunAt(1000);
    EXPECT_TRUE(rts.Said("0 Trovel::ReactOnCollision: Key - Couldn't reload Collisionsound"));
    EXPECT_EQ(logic->calls, (Lines{"OnCollision by Key -"}));

    Sounds::loadOk = true;
    Sounds::playOk = false;
    key->CollisionWithScene();
    RunAt(2000);
    EXPECT_TRUE(rts.Said("1 Trovel::ReactOnCollision: Key - Error playing collision-sound"));
    EXPECT_EQ(key->GetSoundStarted(), 2000u) << "the start counts even when playing failed";
    EXPECT_EQ(logic->calls.size(), 2u);
}

TEST_F(TrovelCollisionTest, AnItemScriptThatIsGoneIsReportedAtEveryReaction)
{
    // A script without "OnCollision" is not run and says nothing.
    logic->functions.clear();
    Speed(*key, 9, 0, 0);
    key->CollisionWithObject(crate->GetHandle());
    RunAt(1000);
    EXPECT_TRUE(logic->calls.empty());
    EXPECT_EQ(rts.Count("Trovel::"), 0);

    rts.Remove(logic->GetHandle());
    for (DWORD t : {2000u, 3000u})
    {
        key->CollisionWithObject(crate->GetHandle());
        RunAt(t);
    }
    EXPECT_EQ(rts.Count("2 Trovel::ReactOnCollision: Key - ISCO_Script-Interface failure"), 2);
}
} // namespace
