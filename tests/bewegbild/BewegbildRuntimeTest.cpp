// The indoor animations in the running runtime: an indoor level from the database whose level
// file holds a turning door; the level makes the door's player and controlled animation through
// the runtime, the player turns the door frame by frame in the run list until it stops at its end,
// the world is saved and loaded back with the door where it stood, and a damaged record of the
// controlled animation is refused with the runtime's message.
#include "IRTS.h"
#include "ISCO_IGfxCtrlAnim.h"
#include "ISCO_IGfxPlayAnim.h"
#include "ISCO_LevelGfx.h"
#include "IgpWriter.h"
#include "RtsObject.h"
#include "RuntimeWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace rtworld;

const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object Kamvis keller RtsBaseObject\n"
                           "set keller FileName maps\\keller.igp\n"
                           "activate keller\n";

// The sample room's door turns 1.5 rad about z in 2 s and comes to rest at keyframe 1, whose own
// pose is the door turned; the last segment takes no time. It slows down into keyframe 1 (its
// ease flag), so its position differs from the player's time position on the way.
igp::Level DoorRoom()
{
    igp::Level l = igp::SampleRoom(8);
    const float c = std::cos(1.5f), s = std::sin(1.5f);
    const float turned[12] = {c, -s, 0, s, c, 0, 0, 0, 1, 0, 0, 0};
    std::copy(std::begin(turned), std::end(turned), l.keyframes[1].pose);
    EXPECT_EQ(l.keyframes[1].ease, 1);
    return l;
}

// The door's turn angle about z in a pose.
float Turn(const _CCoordSystem<float>& pose)
{
    return std::atan2(pose.m_Rotation.m[1][0], pose.m_Rotation.m[0][0]);
}

class AnimationsInTheRuntime : public RuntimeWorld
{
protected:
    static void SetUpTestSuite() { StartRuntime(kWorld, "BEWEGBILD_TEST_PLUGINS"); }
    static void TearDownTestSuite() { StopRuntime(); }

    void AddData(packwriter::CPackWriter& pack) override
    {
        const Bytes level = igp::Write(DoorRoom());
        pack.Add("maps\\keller.igp", std::string(level.begin(), level.end()));
    }
    void SetUp() override
    {
        RuntimeWorld::SetUp();
        if (!HasFatalFailure())
            LoadAndStart("TH");
    }
    template <class T> T* Part(const char* name, DWORD id)
    {
        void* part = nullptr;
        Handle object;
        s_rts->GetObjectByName(&object, name);
        if (object.IsNull() || !object.QueryInterface(id, &part))
            return nullptr;
        return static_cast<T*>(part);
    }
    // An attribute of an object, read through its class's table.
    static bool Attribute(const char* name, const char* attribute, void* value)
    {
        void* part = nullptr;
        if (!Object(name).QueryInterface(ID_ISCO_RtsObject, &part) || !part)
            return false;
        auto* object = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
        ::Attribute row{};
        bool read = false;
        for (DWORD i = 0; !read && object->GetAttributeInfo(i, &row, nullptr, true); ++i)
            if (std::strncmp(row.name, attribute, sizeof(row.name)) == 0)
                read = row.get && row.get(object, value);
        object->ReleaseInterface();
        return read;
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            s_rts->Run(20);
    }
};

TEST_F(AnimationsInTheRuntime, TheDoorTurnsOverFramesAndStopsAtItsEnd)
{
    Frames(2);
    auto* ctrl = Part<ISCO_IGfxCtrlAnim>("kelCtrlDoor", ID_ISCO_IGfxCtrlAnim);
    auto* play = Part<ISCO_IGfxPlayAnim>("kelPlayDoor", ID_ISCO_IGfxPlayAnim);
    ASSERT_NE(ctrl, nullptr) << m_messages.All();
    ASSERT_NE(play, nullptr) << m_messages.All();
    EXPECT_STREQ(ctrl->GetAnimationName(), "Door");
    EXPECT_EQ(play->GetNumKeyframes(), 2u);
    EXPECT_FLOAT_EQ(ctrl->GetCurrentPosition(), 0.0f);

    play->Play(2.0f, true);
    std::vector<float> turns;
    const Handle player = Object("kelPlayDoor");
    for (int i = 0; i < 400 && s_rts->IsActive(player); ++i)
    {
        Frames(1);
        turns.push_back(Turn(ctrl->GetNextUsedCoordsystem()));
    }
    ASSERT_GE(turns.size(), 3u) << "the door takes several frames";
    for (std::size_t i = 1; i < turns.size(); ++i)
        EXPECT_GE(turns[i], turns[i - 1] - 1e-6f) << "frame " << i;
    EXPECT_FALSE(s_rts->IsActive(player)) << "it stops at its end";
    EXPECT_FLOAT_EQ(ctrl->GetCurrentPosition(), 2.0f);
    EXPECT_NEAR(Turn(ctrl->GetNextUsedCoordsystem()), 1.5f, 1e-4f);
    // Standing, the door's points do not move.
    _Point3<float> linear{1, 1, 1}, angular{1, 1, 1};
    Frames(1);
    ctrl->GetVelocity({1, 10, 0}, &linear, &angular);
    EXPECT_NEAR(linear.Length(), 0.0f, 1e-4f);
    EXPECT_NEAR(angular.Length(), 0.0f, 1e-4f);
    ctrl->ReleaseInterface();
    play->ReleaseInterface();
    EXPECT_FALSE(m_messages.Has("Can't create SCOIGfx")) << m_messages.All();
}

TEST_F(AnimationsInTheRuntime, SavingAndLoadingKeepsTheDoorWhereItStood)
{
    Frames(2);
    auto* ctrl = Part<ISCO_IGfxCtrlAnim>("kelCtrlDoor", ID_ISCO_IGfxCtrlAnim);
    auto* play = Part<ISCO_IGfxPlayAnim>("kelPlayDoor", ID_ISCO_IGfxPlayAnim);
    ASSERT_NE(ctrl, nullptr) << m_messages.All();
    ASSERT_NE(play, nullptr);
    play->Play(-1.0f, true);
    Frames(40);
    // Stopped by someone else, it keeps its end and stands where it is.
    s_rts->Deactivate(Handle(), Object("kelPlayDoor"), true);
    const float position = ctrl->GetCurrentPosition();
    const float turn = Turn(ctrl->GetNextUsedCoordsystem());
    ASSERT_GT(position, 0.0f);
    ASSERT_LT(position, 1.0f);
    // Easing into keyframe 1 (f + f^2 - f^3 at time fraction f): the door is ahead of the
    // player's time position.
    float timePosition = 0;
    ASSERT_TRUE(Attribute("kelPlayDoor", "CurrentAnimPos", &timePosition));
    EXPECT_NEAR(position, timePosition + timePosition * timePosition - timePosition * timePosition * timePosition,
                1e-5f);
    EXPECT_GT(position, timePosition + 0.05f);
    ctrl->ReleaseInterface();
    play->ReleaseInterface();
    const CGUID door = Object("kelCtrlDoor");
    SaveAndClose("Saved");

    LoadAndStart("Saved");
    Frames(1);
    ctrl = Part<ISCO_IGfxCtrlAnim>("kelCtrlDoor", ID_ISCO_IGfxCtrlAnim);
    ASSERT_NE(ctrl, nullptr) << m_messages.All();
    EXPECT_NEAR(Turn(ctrl->GetNextUsedCoordsystem()), turn, 1e-5f) << "loaded where it stood";
    EXPECT_NEAR(Turn(ctrl->GetLastUsedCoordsystem()), turn, 1e-5f) << "and standing still";
    EXPECT_FLOAT_EQ(ctrl->GetCurrentPosition(), position);
    ctrl->ReleaseInterface();
    SaveAndClose("Again");

    // A damaged record of the controlled animation is refused with the runtime's message.
    Bytes damaged = Records("Again", {door}).front();
    ASSERT_GE(damaged.size(), 8u);
    damaged[4] = 9; // a version this system never wrote
    Replace("Again", door, damaged);
    LoadAndStart("Again");
    Frames(1);
    EXPECT_TRUE(m_messages.Has("SCOIGfxCtrlAnim::Serialize")) << m_messages.All();
}
} // namespace
