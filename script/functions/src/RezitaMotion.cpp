// Turning works on the object's frame as the frame functions of the scripts do: heading and pitch
// of a direction as atan2 of its components, frames computed in double precision.
#include "RezitaMotion.h"

#include "RezitaFrame.h"
#include "RezitaGame.h"

#include <IRTS.h>
#include <ISCO_BoundingBox.h>
#include <ISCO_PhysicalObject.h>
#include <ISCO_RtsObject.h>
#include <SCOInterfacePtr.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace
{
using Frame = _CCoordSystem<double>;
using Point = _Point3<double>;

constexpr double Pi = std::numbers::pi;
// Below this the turn still to make is taken as none: the last step reaches the target.
constexpr double NoTurnLeft = 1e-9;

rzInt Truth(bool value)
{
    return value ? 1 : 0;
}

// Null means that every byte of the handle is zero. A handle that is set but whose object lacks
// the needed interface passes this test and is caught later.
bool IsNull(const tagSCO& object)
{
    const tagSCO null{};
    return std::memcmp(&object, &null, sizeof object) == 0;
}

// The text goes through "%s", so a percent sign in it is not taken as a format. Without a runtime
// the message is dropped.
void Log(const char* source, const char* text)
{
    if (IRTS* rts = RezitaRuntime())
        rts->Message(2, source, "%s", text);
}

// Widens element by element so that the angle work runs in double; PosOf is the way back and must
// cover the same fields.
Frame FrameOf(const _CCoordSystem<float>& pos)
{
    Frame frame;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            frame.m_Rotation.m[row][column] = pos.m_Rotation.m[row][column];
    frame.m_Translation = Point(pos.m_Translation.x, pos.m_Translation.y, pos.m_Translation.z);
    return frame;
}

_CCoordSystem<float> PosOf(const Frame& frame)
{
    _CCoordSystem<float> pos;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            pos.m_Rotation.m[row][column] = static_cast<float>(frame.m_Rotation.m[row][column]);
    pos.m_Translation =
        _Point3<float>(static_cast<float>(frame.m_Translation.x), static_cast<float>(frame.m_Translation.y),
                       static_cast<float>(frame.m_Translation.z));
    return pos;
}

// The object's frame; the identity at the origin for an object that gives none.
Frame FrameOf(ISCO_RtsObject* object)
{
    const _CCoordSystem<float>* pos = object->GetPos();
    return pos ? FrameOf(*pos) : Frame();
}

// Zero along the y axis and growing toward x, in radians: (0, 1, 0) gives 0 and (1, 0, 0) gives pi
// / 2. Only the ratio counts, so d need not be normalised.
double HeadingOf(const Point& d)
{
    return std::atan2(d.x, d.y);
}

// The angle above the horizontal plane, from -pi / 2 to pi / 2: (0, 3, 3) gives pi / 4. atan2 also
// copes with a vertical direction, where the horizontal length is 0.
double PitchOf(const Point& d)
{
    return std::atan2(d.z, std::sqrt(d.x * d.x + d.y * d.y));
}

// Turns in the horizontal plane only; a difference in height plays no part. Null arguments and
// missing interfaces are reported and leave the object as it was. For an object facing along y
// with its target along x, delta is 0 - pi / 2, about -1.57.
void TurnTo(tagSCO object, tagSCO target)
{
    if (IsNull(object) || IsNull(target))
    {
        ReportScriptWarning("TurnTo, in_scoObject or in_scoTarget is NULL");
        return;
    }
    CSCOInterfacePtr<ISCO_RtsObject> self{Handle(object)};
    if (!self)
    {
        Log("TurnTo", "RtsObject-Interface failure from in_scoThisObject");
        return;
    }
    CSCOInterfacePtr<ISCO_RtsObject> other{Handle(target)};
    if (!other)
    {
        Log("TurnTo", "RtsObject-Interface failure from in_scoTarget");
        return;
    }
    const Frame frame = FrameOf(self);
    const Point f = frame.GetForward();
    const Point d = FrameOf(other).m_Translation - frame.m_Translation;
    // Measured from the x axis, and passed in rotation steps: the turn is delta steps of the
    // class-wide step, as scripts written for it expect.
    const double delta = std::atan2(d.y, d.x) - std::atan2(f.y, f.x);
    self->Rotate(static_cast<float>(delta), 0.0f, 0.0f);
}

// Makes one frame's share of the turn and answers true once nothing is left to do, so a script
// calls it again each frame until then. No progress is kept between calls: what remains is worked
// out anew from both positions, so a moving target is followed.
bool LookAt3D(tagSCO moved, tagSCO target, float speed)
{
    CSCOInterfacePtr<ISCO_RtsObject> self{Handle(moved)};
    CSCOInterfacePtr<ISCO_RtsObject> other{Handle(target)};
    IRTS* rts = RezitaRuntime();
    // A script waiting for the turn to end must not wait for an object that is not there.
    if (!self || !other)
    {
        if (rts)
            rts->Message(2, "LookAt3D", "Can't find %s object", !self ? "moved" : "target");
        return true;
    }
    Frame frame = FrameOf(self);
    const Point f = frame.GetForward();
    const Point d = FrameOf(other).m_Translation - frame.m_Translation;
    const double heading = HeadingOf(f);
    const double pitch = PitchOf(f);
    const double dh = std::fmod(HeadingOf(d) - heading, 2 * Pi);
    const double dp = std::fmod(PitchOf(d) - pitch, Pi);
    // Within a thousandth of a radian on both angles the object counts as aligned, and its
    // position is not written at all.
    if (std::fabs(dh) < 0.001 && std::fabs(dp) < 0.001)
        return true;
    // Joins both angles into one arc, as the legs of a right-angled spherical triangle, so that
    // speed limits the turn as a whole. With dp at 0 it is simply the angle of dh. A product of
    // cosines stays within acos's range.
    const double total = std::acos(std::cos(dp) * std::cos(dh));
    // The speed is taken as degrees per second with the frame time in milliseconds: 90 with a
    // frame time of 20 gives about 0.0314 radians. The sign of speed is dropped; a speed of 0
    // gives no step, so an unfinished turn stays unfinished.
    const double step =
        std::fabs(double{speed} * double{0.0055555557f} * static_cast<double>(rz_GetFrameTime()) * Pi * 0.001);
    // The part of the turn made now: a step of 0.1 in a total of 0.5 gives 0.2. Capping at 1
    // prevents overshooting, and the test for a tiny total comes first to avoid dividing by zero.
    // Both angles are scaled by the same k and so arrive together.
    const double k = total < NoTurnLeft || step > total ? 1.0 : step / total;
    frame.SetHeading(heading + k * dh);
    frame.SetPitch(pitch + k * dp);
    self->SetPos(PosOf(frame));
    // An exact comparison works here because a finishing step sets k to the literal 1.0.
    return k == 1.0;
}
} // namespace

extern "C"
{
    // Gives 1 only when the velocity was handed to the object. A null object is warned about
    // before any interface is asked for; a null velocity gives 0 without a message.
    rzInt rz_SetVelocity(tagSCO object, const ScriptVector* velocity)
    {
        if (IsNull(object))
        {
            ReportScriptWarning("SetVelocity, SCO is NULL");
            return 0;
        }
        return GuardedCall(0,
                           [&]
                           {
                               CSCOInterfacePtr<ISCO_PhysicalObject> physical{Handle(object)};
                               if (!physical)
                               {
                                   ReportScriptError("SetVelocity, PhysicalObject-Interface failure");
                                   return 0;
                               }
                               if (!velocity)
                                   return 0;
                               physical->SetVelocity(_Point3<float>(velocity->x, velocity->y, velocity->z));
                               return 1;
                           });
    }

    // result is zeroed before anything can fail, so a script reads a zero velocity for a null or
    // non-physical object. It must not be null itself.
    ScriptVector* rz_GetVelocity(ScriptVector* result, tagSCO object)
    {
        *result = ScriptVector{0, 0, 0};
        if (IsNull(object))
        {
            ReportScriptWarning("GetVelocity, SCO is NULL");
            return result;
        }
        // The 0 and 1 returned inside are discarded; the answer travels through result alone.
        GuardedCall(0,
                    [&]
                    {
                        CSCOInterfacePtr<ISCO_PhysicalObject> physical{Handle(object)};
                        if (!physical)
                        {
                            ReportScriptError("GetVelocity, PhysicalObject-Interface failure");
                            return 0;
                        }
                        const _Point3<float>& v = physical->GetVelocity();
                        *result = ScriptVector{v.x, v.y, v.z};
                        return 1;
                    });
        return result;
    }

    void rz_TurnTo(tagSCO object, tagSCO target)
    {
        GuardedCall(0,
                    [&]
                    {
                        TurnTo(object, target);
                        return 0;
                    });
    }

    // The fallback is 1, not 0, in line with LookAt3D's answer for a missing object: a script
    // looping until the turn ends must not be kept waiting by a failure.
    rzInt rz_LookAt3D(tagSCO moved, tagSCO target, float speed)
    {
        return GuardedCall(1, [&] { return Truth(LookAt3D(moved, target, speed)); });
    }

    // 0 for an object without a bounding sphere.
    float rz_GetRadius(tagSCO object)
    {
        return GuardedCall(0.0f,
                           [&]
                           {
                               CSCOInterfacePtr<ISCO_BoundingBox> box{Handle(object)};
                               if (!box)
                                   return 0.0f;
                               // GetBSphere delivers centre and radius together; the centre is not
                               // used.
                               _Point3<float> centre;
                               float radius = 0;
                               box->GetBSphere(&centre, &radius);
                               return radius;
                           });
    }
}

// Turns each entry of the list included next into an alias, so it must be defined first.
#define REZITA_FUNCTION(name, body, result, params) REZITA_ALIAS(name, body)
#include "MotionExports.def"
