/*
 * Runs the script library's velocity, radius, TurnTo and LookAt3D functions against fake objects
 * registered in a fake runtime. The fixture points the library at that runtime, and each call then
 * finds its objects through their SCO handles, asks them for interfaces and changes their state or
 * position. The tests read the outcome back from the objects themselves and from the runtime's
 * message list. They also compare the runtime's counts of interface queries and releases, so a
 * path that keeps an interface shows up as a mismatch.
 */
#include "RezitaFixture.h"

#include <ISCO_BoundingBox.h>
#include <ISCO_PhysicalObject.h>
#include <ISystemValue.h>

#include <cmath>
#include <numbers>

namespace
{
constexpr double Pi = std::numbers::pi;

// A physical object with a bounding sphere: what the motion functions ask of one.
class Body : public PlainTestObject, public ISCO_PhysicalObject, public ISCO_BoundingBox
{
public:
    // SetVelocity stores here and GetVelocity returns a reference to it, so a test can see
    // directly what a script call has written.
    _Point3<float> velocity;
    _Point3<float> angular;

    bool QueryInterface(DWORD id, void** out) override
    {
        // With several bases, each interface sits at its own address inside the object. The cast
        // picks the right one before it is handed out as an untyped pointer; passing plain this
        // would give callers the wrong address.
        if (id == ID_ISCO_PhysicalObject)
            return OfferInterface(static_cast<ISCO_PhysicalObject*>(this), out);
        if (id == ID_ISCO_BoundingBox)
            return OfferInterface(static_cast<ISCO_BoundingBox*>(this), out);
        return PlainTestObject::QueryInterface(id, out);
    }
    // This one override serves whichever bases declare the method, so a release through any of
    // their interfaces ends up in PlainTestObject.
    void ReleaseInterface() override { PlainTestObject::ReleaseInterface(); }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return PlainTestObject::GetAttributeInfo(index, out, className, withBases);
    }

    const _Point3<float>& GetVelocity() const override { return velocity; }
    void SetVelocity(const _Point3<float>& v) override { velocity = v; }
    const _Point3<float>& GetAngularVelocity() const override { return angular; }
    void SetAngularVelocity(const _Point3<float>& a) override { angular = a; }
    void SetPhysicVelocity(const _Point3<float>&, const _Point3<float>&) override {}
    _Point3<float> SetWantedEndPos(const _Point3<float>& end, const _Point3<float>&) override { return end; }
    _Point3<float> SetWantedEndSphere(const _Point3<float>& centre, float, float, const _Point3<float>&) override
    {
        return centre;
    }
    float GetCollisionMass() override { return 1; }
    void SetCollisionMass(float) override {}
    float GetGravityMass() override { return 1; }
    void SetGravityMass(float) override {}
    _Point3<float> GetGravity() override { return _Point3<float>(0, 0, -10); }
    void SetGravity(const _Point3<float>&) override {}
    float GetElasticity() const override { return 0; }
    void SetElasticity(float) override {}
    float GetGlueAngle() override { return -1; }
    void SetGlueAngle(float) override {}
    float GetAdhesionAngle() override { return 0; }
    void SetAdhesionAngle(float) override {}
    float GetSlideAngle() override { return 0; }
    void SetSlideAngle(float) override {}
    bool GetOrientedAtGravitation() override { return false; }
    void SetOrientedAtGravitation(bool) override {}
    bool GetRolling() override { return false; }
    void SetRolling(bool) override {}
    float GetFootAngle() override { return -1; }
    void SetFootAngle(float) override {}
    float GetCosSlideAngle() override { return 1; }
    float GetCosGroundAngle() override { return -2; }
    int GetGroundMaterial() override { return -1; }
    int GetNumberTouchingObjects() override { return 0; }
    int GetTouchingObjectMaterial(int) override { return -1; }
    bool Squished() override { return false; }
    void CollisionWithObject(Handle) override {}
    void CollisionWithScene() override {}
    bool GetFlyVelocityFromEndPosition(const _Point3<float>& start, const _Point3<float>& end, float,
                                       _Point3<float>* v) const override
    {
        *v = end - start;
        return true;
    }
    DWORD GetActiveCollisionMask() override { return 0; }
    void SetActiveCollisionMask(DWORD) override {}
    DWORD GetPassiveCollisionMask() override { return 0; }
    void SetPassiveCollisionMask(DWORD) override {}
    bool IsCollisionOn() override { return true; }
    void SetCollision(bool) override {}
    bool IsObjectCollisionOn(tagSCO) override { return true; }

    void GetBBox(_Point3<float>*, _Point3<float>*) override {}
    // The sphere is fixed and does not follow the object's position. 48.5 is exact in a float,
    // which allows the radius test to compare without a tolerance.
    void GetBSphere(_Point3<float>* centre, float* radius) override
    {
        *centre = _Point3<float>(1, 2, 3);
        *radius = 48.5f;
    }
    void PotentiallyVisible() override {}
};

class FrameDeltaValue : public ISystemValue
{
public:
    // The frame time in milliseconds. It can be read only through GetDataPtr, as GetData copies
    // nothing.
    DWORD delta = 20;
    int Serialize(IClassStorage*) override { return 0; }
    CGUID* GetGUID(CGUID* out) override { return out; }
    void* SetSize(DWORD) override { return nullptr; }
    DWORD GetSize() override { return sizeof delta; }
    void SetData(const void*) override {}
    void GetData(void*) override {}
    void* GetDataPtr() override { return &delta; }
};

// A runtime that has a frame time once it is given one.
class MotionRts : public FakeRts
{
public:
    FrameDeltaValue* frameDelta = nullptr;
    // Answers with the frame time whatever id is asked for. While frameDelta is null there is no
    // value, which is how a test reaches the library's fallback.
    ISystemValue* FindSystemValue(const GUID&) override { return frameDelta; }
};

_CCoordSystem<float> Placed(double heading, const _Point3<float>& at)
{
    _CCoordSystem<float> pos;
    pos.m_Rotation = _CMatrix3<float>::RotationZ(static_cast<float>(heading));
    pos.m_Translation = at;
    return pos;
}

// Measured from +y, positive towards +x: a forward vector of (1, 0, 0) gives pi/2 and (-1, 0, 0)
// gives -pi/2.
double HeadingOf(const _CCoordSystem<float>& pos)
{
    const _Point3<float> f = pos.GetForward();
    return std::atan2(double{f.x}, double{f.y});
}

// The angle above the horizontal plane. Dividing by the horizontal length keeps it independent of
// heading: forward along (0, 5, 5) gives pi/4.
double PitchOf(const _CCoordSystem<float>& pos)
{
    const _Point3<float> f = pos.GetForward();
    return std::atan2(double{f.z}, std::sqrt(double{f.x} * f.x + double{f.y} * f.y));
}
} // namespace

class RezitaMotionTest : public RezitaTest
{
protected:
    MotionRts m_motion;
    FrameDeltaValue m_delta;
    Body m_body;
    PlainTestObject m_mover, m_target, m_plain;
    // none stays all zero and stands for a null SCO. stranger gets a fresh id in SetUp but is
    // never added to the runtime, so looking it up fails.
    tagSCO body{}, mover{}, target{}, plain{}, none{}, stranger{};

    void SetUp() override
    {
        RezitaTest::SetUp();
        m_motion.SetDatatypeManager(&m_types);
        m_motion.SetAsRuntime();
        m_motion.frameDelta = &m_delta;
        // The base SetUp has to run first, as the symbol lookup and m_types come from it.
        // Initialising with m_motion makes the library use this runtime, with its frame time and
        // objects.
        reinterpret_cast<InitFn>(Symbol("InitRezita"))(&m_motion, 0, &m_feedback);
        m_motion.Add(&m_body, "Ball");
        m_motion.Add(&m_mover, "Guard");
        m_motion.Add(&m_target, "Thief");
        m_motion.Add(&m_plain, "Stone");
        body = m_body.GetHandle().ToSCO();
        mover = m_mover.GetHandle().ToSCO();
        target = m_target.GetHandle().ToSCO();
        plain = m_plain.GetHandle().ToSCO();
        stranger = Handle(CGUID::Create()).ToSCO();
    }

    // Hides the base version, because the calls in these tests log to m_motion.
    std::vector<std::string> Logged() const { return m_motion.messages; }

    // Returns 1 when there is nothing more to turn, which includes a missing object, and 0 while
    // the turn is still under way.
    DWORD LookAt(const tagSCO& moved, const tagSCO& at, float speed)
    {
        return Call("LookAt3D_SCO_SCO_float", {V(&moved), V(&at), F(speed)});
    }
};

TEST_F(RezitaMotionTest, VelocitiesOfPhysicalObjects)
{
    const ScriptVector v{1.5f, -2, 3};
    EXPECT_EQ(Call("SetVelocity_SCO_Vector", {V(&body), P(&v)}), 1u);
    EXPECT_EQ(m_body.velocity, _Point3<float>(1.5f, -2, 3));
    ScriptVector out{9, 9, 9};
    Call("GetVelocity_SCO", {P(&out), V(&body)});
    EXPECT_EQ(out.x, 1.5f);
    EXPECT_EQ(out.y, -2.0f);
    EXPECT_EQ(out.z, 3.0f);
    EXPECT_TRUE(Logged().empty());

    struct Case
    {
        tagSCO object;
        std::string setLogged;
        std::string getLogged;
    };
    // A null SCO is logged at level 1. A plain object and an unknown one give the same level 2
    // message, as neither can supply the interface.
    const Case cases[] = {
        {none, "1 Rezita: SCO 'unknown': SetVelocity, SCO is NULL",
         "1 Rezita: SCO 'unknown': GetVelocity, SCO is NULL"},
        {plain, "2 Rezita: SCO 'unknown': SetVelocity, PhysicalObject-Interface failure",
         "2 Rezita: SCO 'unknown': GetVelocity, PhysicalObject-Interface failure"},
        {stranger, "2 Rezita: SCO 'unknown': SetVelocity, PhysicalObject-Interface failure",
         "2 Rezita: SCO 'unknown': GetVelocity, PhysicalObject-Interface failure"},
    };
    for (const Case& c : cases)
    {
        m_motion.messages.clear();
        EXPECT_EQ(Call("SetVelocity_SCO_Vector", {V(&c.object), P(&v)}), 0u) << c.setLogged;
        // The nines prove that a failed GetVelocity still writes a zero vector.
        out = ScriptVector{9, 9, 9};
        Call("GetVelocity_SCO", {P(&out), V(&c.object)});
        EXPECT_EQ(out.x, 0.0f);
        EXPECT_EQ(out.y, 0.0f);
        EXPECT_EQ(out.z, 0.0f);
        EXPECT_EQ(Logged(), (std::vector<std::string>{c.setLogged, c.getLogged}));
    }
    // Holds after the failing calls too: each interface that was obtained has been given back.
    EXPECT_EQ(m_motion.queries, m_motion.releases);
}

TEST_F(RezitaMotionTest, RadiusOfTheBoundingSphere)
{
    EXPECT_EQ(CallFloat("GetRadius_SCO", {V(&body)}), 48.5f);
    // Without a bounding sphere there is no radius.
    EXPECT_EQ(CallFloat("GetRadius_SCO", {V(&plain)}), 0.0f);
    // Unlike the velocity functions, a null or unsuitable object yields 0 here without a log
    // entry.
    EXPECT_EQ(CallFloat("GetRadius_SCO", {V(&none)}), 0.0f);
    EXPECT_TRUE(Logged().empty());
}

TEST_F(RezitaMotionTest, TurnToTurnsInRotationSteps)
{
    const double step = Pi / 32;
    struct Case
    {
        _Point3<float> from;
        _Point3<float> to;
        double turn; // delta, in rotation steps
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 5, 0}, 0},
        {{0, 0, 0}, {5, 0, 0}, -Pi / 2},
        {{0, 0, 0}, {-5, 0, 0}, Pi / 2},
        // Exactly behind: a whole half turn of steps, the long way as it comes out.
        {{0, 0, 0}, {0, -5, 0}, -Pi},
        {{10, 10, 4}, {10, 20, -7}, 0},
        {{10, 10, 0}, {20, 20, 0}, -Pi / 4},
    };
    for (const Case& c : cases)
    {
        m_mover.SetPos(Placed(0, c.from));
        m_target.SetPos(Placed(0, c.to));
        Call("TurnTo_SCO_SCO", {V(&mover), V(&target)});
        // The angle to the target counts as a number of steps of pi/32, so one call does not face
        // the target. A target a quarter turn to the right gives pi/2 * pi/32, about 0.154 radians
        // or 8.8 degrees. Negative turns go right, and a height difference has no effect.
        const double a = c.turn * step;
        const _Point3<float> f = m_mover.GetPos()->GetForward();
        EXPECT_NEAR(f.x, -std::sin(a), 1e-6) << c.turn;
        EXPECT_NEAR(f.y, std::cos(a), 1e-6) << c.turn;
        EXPECT_NEAR(f.z, 0, 1e-6) << c.turn;
        EXPECT_EQ(m_mover.GetPos()->m_Translation, c.from);
    }
    EXPECT_TRUE(Logged().empty());

    struct Failure
    {
        tagSCO object;
        tagSCO at;
        std::string logged;
    };
    const Failure failures[] = {
        {none, target, "1 Rezita: SCO 'unknown': TurnTo, in_scoObject or in_scoTarget is NULL"},
        {mover, none, "1 Rezita: SCO 'unknown': TurnTo, in_scoObject or in_scoTarget is NULL"},
        {stranger, target, "2 TurnTo: RtsObject-Interface failure from in_scoThisObject"},
        {mover, stranger, "2 TurnTo: RtsObject-Interface failure from in_scoTarget"},
    };
    // The target lies to the right, so a failing call that turned the mover anyway would show in
    // the heading check after the loop.
    m_mover.SetPos(Placed(0, {0, 0, 0}));
    m_target.SetPos(Placed(0, {5, 0, 0}));
    for (const Failure& f : failures)
    {
        m_motion.messages.clear();
        Call("TurnTo_SCO_SCO", {V(&f.object), V(&f.at)});
        EXPECT_EQ(Logged(), std::vector<std::string>{f.logged});
    }
    EXPECT_EQ(HeadingOf(*m_mover.GetPos()), 0.0);
    EXPECT_EQ(m_motion.queries, m_motion.releases);
}

TEST_F(RezitaMotionTest, LookAtTurnsOneFramesShareOfTheSpeed)
{
    struct Case
    {
        DWORD frameTime;
        float speed;
        _Point3<float> at;
        DWORD result;
        double heading;
        double pitch;
    };
    // One call may turn by speed times frame time: 90 degrees a second over 20 ms is 1.8 degrees,
    // or pi/100. The result is 1 only if that covers the whole angle. For (-3, -4, -5) the
    // horizontal distance is 5, hence a pitch of -pi/4.
    const Case cases[] = {
        // Straight ahead: done at once, nothing changes.
        {20, 90, {0, 50, 0}, 1, 0, 0},
        // 90 degrees a second for 20 ms: pi/100 of the quarter turn to the right.
        {20, 90, {5, 0, 0}, 0, Pi / 100, 0},
        // The same to the left, and with a negative speed (its size counts).
        {20, -90, {-5, 0, 0}, 0, -Pi / 100, 0},
        {0, 90, {5, 0, 0}, 0, 0, 0},
        {20, 0, {5, 0, 0}, 0, 0, 0},
        // Enough for the whole turn: heading and pitch both reached.
        {20, 100000, {0, 5, 5}, 1, 0, Pi / 4},
        {20, 100000, {5, 5, 0}, 1, Pi / 4, 0},
        {20, 100000, {-3, -4, -5}, 1, std::atan2(-3.0, -4.0), -Pi / 4},
        {20, 100000, {-1, 0, 1}, 1, -Pi / 2, Pi / 4},
        // Heading and pitch share one step along the way.
        {50, 90, {0, 5, 5}, 0, 0, Pi / 40},
    };
    for (const Case& c : cases)
    {
        m_delta.delta = c.frameTime;
        // The mover is put back for each case, since LookAt3D changes its rotation in place.
        m_mover.SetPos(Placed(0, {0, 0, 0}));
        m_target.SetPos(Placed(0, c.at));
        EXPECT_EQ(LookAt(mover, target, c.speed), c.result) << c.frameTime << " " << c.speed;
        EXPECT_NEAR(HeadingOf(*m_mover.GetPos()), c.heading, 1e-6) << c.frameTime << " " << c.speed;
        EXPECT_NEAR(PitchOf(*m_mover.GetPos()), c.pitch, 1e-6) << c.frameTime << " " << c.speed;
    }
    EXPECT_TRUE(Logged().empty());
}

TEST_F(RezitaMotionTest, LookAtReachesTheTargetStepByStep)
{
    m_mover.SetPos(Placed(0, {0, 0, 0}));
    m_target.SetPos(Placed(0, {5, 0, 0}));
    int calls = 0;
    // Counts the calls that return 0, so the arriving call is added below. The limit of 100 keeps
    // a turn that never ends from hanging the test.
    while (calls < 100 && LookAt(mover, target, 90) == 0)
        ++calls;
    // A quarter turn in steps of pi/100: the 50th call arrives.
    EXPECT_EQ(calls + 1, 50);
    // Looser than the single-step checks, because rounding adds up over fifty float rotations.
    EXPECT_NEAR(HeadingOf(*m_mover.GetPos()), Pi / 2, 1e-5);
    EXPECT_EQ(LookAt(mover, target, 90), 1u);

    // Without a frame time the frame is taken as 50 ms.
    m_motion.frameDelta = nullptr;
    m_mover.SetPos(Placed(0, {0, 0, 0}));
    EXPECT_EQ(LookAt(mover, target, 90), 0u);
    EXPECT_NEAR(HeadingOf(*m_mover.GetPos()), Pi / 40, 1e-6);
}

TEST_F(RezitaMotionTest, LookAtWithoutObjectsOrWithNothingLeftToTurn)
{
    struct Case
    {
        tagSCO moved;
        tagSCO at;
        std::string logged;
    };
    // A missing object also returns 1, so a script that repeats the call until it is done does not
    // wait forever.
    const Case cases[] = {
        {none, target, "2 LookAt3D: Can't find moved object"},
        {stranger, target, "2 LookAt3D: Can't find moved object"},
        {mover, none, "2 LookAt3D: Can't find target object"},
        {mover, stranger, "2 LookAt3D: Can't find target object"},
    };
    for (const Case& c : cases)
    {
        m_motion.messages.clear();
        EXPECT_EQ(LookAt(c.moved, c.at, 90), 1u);
        EXPECT_EQ(Logged(), std::vector<std::string>{c.logged});
    }

    // Facing just past the back on one side, the target just past it on the other: almost a
    // whole turn of heading, and no angle left to turn. With no frame time the turn ends there.
    m_delta.delta = 0;
    _CCoordSystem<float> back = Placed(0, {0, 0, 0});
    // The forward vector is the middle column, (-1e-12, -1, 0), with a heading of about -pi, while
    // the target lies at about +pi.
    back.m_Rotation = _CMatrix3<float>(-1, -1e-12f, 0, 0, -1, 0, 0, 0, 1);
    m_mover.SetPos(back);
    m_target.SetPos(Placed(0, {1e-12f, -1, 0}));
    // Makes sure the setup really has the two headings nearly 2 pi apart; otherwise the checks
    // below would not reach this case.
    ASSERT_GT(std::fabs(std::atan2(1e-12, -1.0) - HeadingOf(back)), 6.28);
    EXPECT_EQ(LookAt(mover, target, 90), 1u);
    const _CCoordSystem<float>& pos = *m_mover.GetPos();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_TRUE(std::isfinite(pos.m_Rotation.m[row][column]));
    // The size is compared because -pi and +pi are the same direction.
    EXPECT_NEAR(std::fabs(HeadingOf(pos)), Pi, 1e-5);
    EXPECT_EQ(m_motion.queries, m_motion.releases);
}
