// The physical object's movement: the motion step, the foot control, the contact forces, the
// sliding velocity, placement, and the collision system's side of the frame.
#include "Massoria.h"

#include "ContactForces.h"
#include "Polytope.h"
#include "SceneSpace.h"
#include "TouchingObject.h"

#include <CollSys.h>
#include <IRTS.h>
#include <ISCO_LevelGfx.h>
#include <ISCO_Script.h>
#include <Matrix3.h>
#include <RtsMessage.h>

#include <cmath>

namespace
{
using P3 = _Point3<float>;

// One buffer for every step of the process: steps never overlap, so it never allocates once
// grown to the largest contact count.
std::vector<Massoria::CTouchedPlane> s_vTouchedPlanes;
// Scratch lists of the motion step, kept for the whole process like the plane list, so that a
// step allocates nothing once they have grown: the normals a foot stands on, and the planes that
// bound the sliding velocity.
std::vector<_Point3<float>> s_vFootNormals;
std::vector<CPointNormalPlane> s_vSlidePlanes;
// True while CalcSlidingVelocity works on s_vSlidePlanes. A nested call sees it set and uses a
// local list, so the outer call's planes survive for its second search.
bool s_bSlidePlanesInUse = false;

// Lets FindNearestPointInPolytope read contacts as planes in force space: the contact normal, with
// the least normal force as the plane's offset.
struct TouchedPlaneAccess
{
    const P3& Normal(const Massoria::CTouchedPlane& p) const { return p.m_p3Normal; }
    float Offset(const Massoria::CTouchedPlane& p) const { return p.m_fMinNormalForce; }
};

P3 Translation(const _CCoordSystem<float>& pose)
{
    return pose.m_Translation;
}
} // namespace

// ---- entry points ----------------------------------------------------------------------------

P3 Massoria::GetOrientedAngularVelocity(const P3& w) const
{
    const float g2 = m_p3Gravity.LengthSquared();
    // Keeps the part of the spin about the gravity axis, so an upright object stays upright. With
    // gravity (0,0,-10), a spin of (1,2,3) gives -30 / 100 * gravity = (0,0,3). Zero gravity has
    // no axis, and the spin passes unchanged.
    if (m_bOrientedAtGravitation && g2 > 0.0f)
        return m_p3Gravity * (w.Dot(m_p3Gravity) / g2);
    return w;
}

void Massoria::SetAngularVelocity(const P3& angular)
{
    m_p3AngularVelocity = GetOrientedAngularVelocity(angular);
    // The end rotation is built from the start pose, so a second call in the same frame replaces
    // the first instead of adding to it. The end translation stays as the last step left it.
    m_csEndPos.m_Rotation = RotationFromVector(m_p3AngularVelocity * FrameSeconds()) * m_Pos.m_Rotation;
}

void Massoria::SetPhysicVelocity(const P3& linear, const P3& angular)
{
    // Equal radii and zero normal speed clear what an earlier SetWantedEndSphere left behind;
    // otherwise contacts would still be pushed off as if the sphere were growing.
    m_fStartRadius = m_fEndRadius = GetRadius();
    m_fWantedNormalSpeed = 0.0f;
    SetPhysicVelocityInternal(linear, angular);
}

// Turns a target position into a velocity wish for this frame and runs the normal step. The
// returned point is what the contacts allow and may fall short of the target.
P3 Massoria::SetWantedEndPos(const P3& end, const P3& angular)
{
    const float t = FrameSeconds();
    if (t == 0.0f)
        return m_Pos.m_Translation;
    // The inverse of the scaling in SetVelocityAndEndPos: a distance of 16 in 0.05 s gives 16 /
    // 1.6 = 10, and 10 * 32 * 0.05 leads back to 16. The two factors must stay equal.
    const P3 wish = (end - m_Pos.m_Translation) / (32.0f * t);
    m_fStartRadius = m_fEndRadius = GetRadius();
    m_fWantedNormalSpeed = 0.0f;
    const float g2 = m_p3Gravity.LengthSquared();
    // Under foot control the speed along gravity survives, so a fall goes on building up from
    // frame to frame while the sideways speed comes from the new wish. Without gravity or foot
    // control the old velocity is dropped completely.
    if (g2 > 0.0f && std::fabs(m_fCosFootAngle) <= 1.0f)
        m_p3Velocity = m_p3Gravity * (m_p3Gravity.Dot(m_p3Velocity) / g2);
    else
        m_p3Velocity = P3();
    SetPhysicVelocityInternal(wish, angular);
    return m_csEndPos.m_Translation;
}

// Like SetWantedEndPos, but the radius also changes during the frame. The wish goes through the
// same step, so the returned centre may differ from the one asked for.
P3 Massoria::SetWantedEndSphere(const P3& centre, float startRadius, float endRadius, const P3& angular)
{
    const float t = FrameSeconds();
    if (t == 0.0f)
        return m_Pos.m_Translation;
    const P3 wish = (centre - m_Pos.m_Translation) / (32.0f * t);
    m_fEndRadius = endRadius;
    m_fStartRadius = startRadius;
    // Growth as a speed in the units of the velocities: from radius 1 to 2 in 0.05 s is 1 / 1.6 =
    // 0.625. Contacts add it along their normals, so a growing sphere is moved away from what it
    // touches; shrinking makes it negative.
    m_fWantedNormalSpeed = (endRadius - startRadius) / (32.0f * t);
    // The old velocity is kept whole when gravity acts, foot control is on and no scene triangle
    // is touched. GetCosGroundAngle returns exactly -2 in that last case, so the equality test is
    // reliable. Contacts with other objects don't count as ground here.
    const bool keep =
        m_p3Gravity.LengthSquared() > 0.0f && std::fabs(m_fCosFootAngle) <= 1.0f && GetCosGroundAngle() == -2.0f;
    if (!keep)
        m_p3Velocity = P3();
    SetPhysicVelocityInternal(wish, angular);
    return m_csEndPos.m_Translation;
}

// ---- the step --------------------------------------------------------------------------------

void Massoria::SetPhysicVelocityInternal(P3 v, P3 w)
{
    const float dt = FrameSeconds();
    float m = GetCollisionMass();
    // A mass of zero or less would break the division in dt / m. With 1 the wish still comes out
    // right, since it is multiplied by m / dt and later by dt / m.
    if (!(m > 0.0f))
        m = 1.0f;
    // The limit is on the squared length, so it means a speed above 1000. The step still runs to
    // its end after the deactivation, with a wish of zero, so the end pose stays defined.
    if (v.LengthSquared() > 1000000.0f)
    {
        if (g_pRTS)
        {
            RtsMessage(2, "Massoria::SetPhysicVelocity",
                       "Object: %s, Ridiculous velocity (%f,%f,%f). Object deactivated.", ObjectName(),
                       static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z));
            g_pRTS->Deactivate(m_hSelf, m_hSelf, true);
        }
        v = P3();
    }
    // A new step starts at time code 0 and forgets the pushes recorded by TakeMomentum in the last
    // one. Old records would make OnCollision take a fresh contact for one already settled.
    m_fSaveTimeCode = 0.0f;
    m_vCollisionVelocities.clear();
    m_p3UntakenCollisionVelocity = P3();
    m_iPrevTouchingCount = static_cast<int>(m_vTouchingObjects.size());

    const P3 gravityForce = m_p3Gravity * m_fGravityMass;
    // Yields the part of gravity the contacts let through. It also fills s_vTouchedPlanes and
    // averages m_p3ContactVelocity, which the friction code and SetVelocityAndEndPos read, so it
    // has to come first.
    P3 fb = DistributeMomentum(gravityForce, &s_vTouchedPlanes);
    P3 instF;
    P3 ws;
    // A value below -1 is no possible cosine and serves as the switch for foot control being off.
    if (m_fCosFootAngle < -1.0f)
        FreeBodyFriction(v, m, dt, instF, fb);
    else
        FootControl(v, m, dt, instF, fb, ws);

    // A rolling object ignores the spin asked for: its spin is the mean over the touched planes.
    // Without contact the caller's spin stands.
    if (m_bRolling && !s_vTouchedPlanes.empty())
    {
        P3 sum;
        for (const CTouchedPlane& plane : s_vTouchedPlanes)
            sum += plane.m_p3Normal.Cross(plane.m_p3Velocity); // velocity x normal
        w = sum / static_cast<float>(s_vTouchedPlanes.size());
    }
    const float k = dt / m;
    // The instant force changes the start velocity at once, while the rest of the free force goes
    // in as a change spread over the step. A used time of 0 means the whole frame is still ahead.
    SetVelocityAndEndPos(m_p3Velocity + instF * k, fb * k, ws + w, 0.0f);
    if (GetCollObj())
        CollObjIndicatePendingMovement(GetCollObj());
}

void Massoria::FreeBodyFriction(const P3& v, float m, float dt, P3& instF, P3& fb)
{
    // The force that brings the current velocity to the wish within one step. Friction does not
    // limit it; the loop below works on fb alone.
    instF = (v - m_p3Velocity) * (m / dt);
    P3 sum;
    for (const CTouchedPlane& plane : s_vTouchedPlanes)
    {
        const P3& n = plane.m_p3Normal;
        const float f = plane.m_fNormalForce;
        // Each plane splits the free force into a part along its normal, which is kept, and a part
        // along the surface, which friction reduces.
        const P3 fn = n * n.Dot(fb);
        P3 fp = fb - fn;
        const P3 xp = plane.m_p3Velocity - n * n.Dot(plane.m_p3Velocity);
        const float fpLength = fp.Length();
        if (xp.LengthSquared() > 0.0f)
        {
            // Sliding contact: friction can take up to fr from the surface force. With a force of
            // 10 and fr of 4, the factor 1 - 4 / 10 leaves 6 in the same direction.
            const float fr = f * m_fTanSlideAngle;
            if (fpLength > fr)
                fp = fp * (1.0f - fr / fpLength);
            else
            {
                const float xpLength = xp.Length();
                const P3 u = xp / xpLength;
                // Friction that the surface force did not use up brakes the sliding motion. The
                // brake is capped at the force that stops it within the step, so it can't push the
                // object backwards.
                const float rest = fr - fpLength;
                const float stop = xpLength * m / dt;
                fp = -u * (stop < rest ? stop : rest);
            }
        }
        else
        {
            // Resting contact: a surface force up to the adhesion limit is cancelled entirely and
            // the object stays put. Beyond the limit just the excess remains.
            const float fa = f * m_fTanAdhesionAngle;
            fp = fpLength > fa ? fp * (1.0f - fa / fpLength) : P3();
        }
        sum += fn + fp;
    }
    // The mean of the planes' results. Without any plane fb is left alone, which is free fall.
    if (!s_vTouchedPlanes.empty())
        fb = sum / static_cast<float>(s_vTouchedPlanes.size());
}

void Massoria::FootControl(const P3& v, float m, float dt, P3& instF, P3& fb, P3& ws)
{
    const P3 up = Up();
    const float perSecond = m / dt;
    P3 fbVertical;
    P3 wSum;
    int feet = 0;
    bool done = false;
    // As with the foot angle, a cosine below -1 turns the glue off.
    const bool glueOn = m_fCosGlueAngle >= -1.0f;
    for (const CTouchedPlane& plane : s_vTouchedPlanes)
    {
        if (done)
            break;
        std::vector<P3>& normals = s_vFootNormals;
        normals.clear();
        // A character tests each triangle normal of the contact by itself, so a contact at an edge
        // can offer one triangle flat enough to stand on even if the combined normal is too steep.
        // Other objects use the combined normal.
        if (m_bIsCharacter)
        {
            CTouchingObject* contact = plane.m_pTouchingObject;
            for (int i = 0; contact && i < contact->GetNumTriangles(); ++i)
                normals.push_back(contact->GetTriangleNormal(i));
        }
        else
            normals.push_back(plane.m_p3Normal);
        P3 acc;
        const P3& x = plane.m_p3Velocity;
        const float f = plane.m_fNormalForce;
        for (const P3& n : normals)
        {
            if (done)
                break;
            const float c = n.Dot(up);
            // A smaller cosine is a steeper surface. With a limit of 0.5 a slope of up to 60
            // degrees carries a foot, and a normal with 0.4 is passed over.
            if (c < m_fCosFootAngle)
                continue;
            ++feet;
            wSum += plane.m_p3AngularVelocity;
            const P3 wvz = up * up.Dot(v);
            const P3 wvxy = v - wvz;
            P3 ground = wvxy - n * n.Dot(wvxy);
            // The horizontal wish is laid onto the slope and stretched back to its old length, so
            // slopes don't slow the walk. For wish (1,0,0) and normal (-0.6,0,0.8) the projection
            // is (0.64,0,0.48) with length 0.8, which becomes (0.8,0,0.6). A wish that vanishes in
            // the projection stays zero instead of being divided by its length.
            ground = ground.LengthSquared() > 0.0f ? ground * (wvxy.Length() / ground.Length()) : P3();
            const P3 xp = x - n * n.Dot(x);
            P3 demand;
            if (glueOn && c >= m_fCosGlueAngle)
            {
                // Glued foot: the change to the wanted ground speed is applied in full, with no
                // friction limit.
                instF += (ground - xp) * perSecond;
                // Speed into the surface is replaced by the wanted normal speed: at -2 with a
                // wanted 0.5 the change is +2.5. Speed away from the surface is left as it is.
                if (x.Dot(n) < 0.0f)
                    instF += n * ((m_fWantedNormalSpeed - x.Dot(n)) * perSecond);
                fbVertical += wvz * perSecond;
                // Glue holds against gravity, so the free force is dropped, along with what
                // earlier footholds added to it.
                fb = P3();
            }
            else
            {
                // Without glue an upward wish works as a jump, while a downward one is ignored and
                // falling is left to gravity.
                if (up.Dot(v) > 0.0f)
                    fbVertical += wvz * perSecond;
                if (x.Dot(n) < 0.0f)
                    instF += n * (-x.Dot(n) * perSecond);
                // The force needed to reach the wanted ground speed in one step. Friction below
                // decides how much of it the foot can deliver, so on a slippery surface the object
                // speeds up or stops gradually.
                demand = (ground - xp) * perSecond;
                const float dLength = demand.Length();
                if (x.LengthSquared() > 0.0f)
                {
                    const float fr = f * m_fTanSlideAngle;
                    if (fr < dLength)
                        acc += demand * (fr / dLength);
                    else
                    {
                        acc += demand;
                        // Friction left over after the demand brakes the present motion, at most
                        // to a standstill within the step.
                        const float rest = fr - dLength;
                        const float xLength = x.Length();
                        const float stop = xLength * perSecond;
                        acc += -(x / xLength) * (stop < rest ? stop : rest);
                    }
                }
                else
                {
                    const float fa = f * m_fTanAdhesionAngle;
                    // At rest the adhesion limit applies. Comparing with >= sends a zero demand
                    // into the first branch, so there is no division by a zero length.
                    acc += fa >= dLength ? demand : demand * (fa / dLength);
                }
                // One running sum per contact: after each normal the whole sum so far is added.
                fb += acc;
            }
            // A foothold that delivers its whole demand ends the search, so later contacts don't
            // add the same wish again. A glued normal leaves demand at zero, so it also ends the
            // search when no earlier normal of this contact has added to acc.
            if ((demand - acc).LengthSquared() == 0.0f)
                done = true;
        }
    }
    if (feet > 0)
    {
        m_bAirborne = false;
        // feet counts accepted normals, not contacts. Dividing by it keeps a jump equally strong
        // on one triangle or on five, and the ground's spin is averaged in the same way.
        instF += fbVertical / static_cast<float>(feet);
        ws = wSum / static_cast<float>(feet);
    }
    else if (!m_bAirborne)
    {
        m_bAirborne = true;
        // The first step without a foothold adds the ground's last velocity to the object's own,
        // so something leaving a moving platform keeps the platform's speed. The wish has no
        // effect in this one step.
        instF += m_p3LastContactVelocity * perSecond;
        ws = P3();
    }
    else
    {
        // From the second step in the air on, the velocity is taken straight to the wish.
        instF = (v - m_p3Velocity) * perSecond;
        ws = P3();
    }
}

void Massoria::SetVelocityAndEndPos(const P3& vStart, const P3& dv, const P3& w, float usedTime)
{
    // Only the part of the frame after usedTime is left to travel. OnCollision passes the time of
    // impact here, and a new step passes 0.
    const float rest = FrameSeconds() - usedTime;
    m_p3AngularVelocity = GetOrientedAngularVelocity(w);
    const P3 c = m_p3ContactVelocity;
    // The mean velocity of the step: the start plus half the change. The contact velocity is added
    // because the sliding planes are given in world velocities; it is taken off again afterwards.
    const P3 mid = vStart + c + dv * 0.5f;
    P3 vr = CalcSlidingVelocity(mid) - c;
    // A remaining speed below 0.01 while touching something counts as rest, which stops an object
    // from creeping on its contacts.
    if (vr.LengthSquared() < 0.0001f && !m_vTouchingObjects.empty())
        vr = P3();
    // If the contacts changed the mean velocity by more than 0.01, the result holds from now on
    // and no change is pending. Otherwise the start velocity stays and twice the difference is
    // pending: start 0 and mean 1 leave a change of 2, so the step ends at speed 2.
    m_p3Velocity = (vr - vStart - dv * 0.5f).LengthSquared() > 0.0001f ? vr : vStart;
    m_p3PendingVelocityChange = (vr - m_p3Velocity) * 2.0f;
    m_csEndPos.m_Translation = m_Pos.m_Translation + (vr + c) * (32.0f * rest);
    // The contact velocity is saved for FootControl's first step in the air and then cleared, so a
    // second call in the same frame doesn't add it again.
    m_p3LastContactVelocity = c;
    m_p3ContactVelocity = P3();
    m_csEndPos.m_Rotation = RotationFromVector(m_p3AngularVelocity * rest) * m_Pos.m_Rotation;
}

// ---- contact forces --------------------------------------------------------------------------

P3 Massoria::DistributeMomentum(const P3& force, std::vector<CTouchedPlane>* planes)
{
    planes->clear();
    m_p3ContactVelocity = P3();
    const float m = GetCollisionMass();
    const float dt = FrameSeconds();
    const P3 here = m_Pos.m_Translation;
    int count = 0;
    for (CTouchingObject* contact : m_vTouchingObjects)
    {
        P3 n, vt, wt;
        contact->GetNVAV(here, &n, &vt, &wt);
        // Every contact counts towards the mean contact velocity, including those whose plane is
        // left out below.
        m_p3ContactVelocity += vt;
        ++count;
        const P3 x = m_p3Velocity;
        // The force along the normal that would just use up the object's speed away from the
        // contact within the step. With mass 2, speed 1 and 0.1 s it is -20: a force of -30 along
        // the normal presses against the contact and adds a plane, one of -10 does not. Resting or
        // approaching contacts get the limit 0.
        const float b = -m * x.Dot(n) / dt;
        if (b < 0.0f)
        {
            if (force.Dot(n) < b)
                planes->emplace_back(contact, x, wt, n, b);
        }
        else
            planes->emplace_back(contact, x, wt, n, 0.0f);
    }
    if (count > 0)
        m_p3ContactVelocity /= static_cast<float>(count);

    P3 p;
    int refs[3] = {0, 0, 0};
    // Finds the force nearest to the given one that pushes through no plane. The difference
    // between the two is what the contacts have to carry, and refs names the planes that decided
    // the result.
    const int code = FindNearestPointInPolytope(&p, force.x, force.y, force.z, *planes, refs, 0.1f, 1000.0f, true,
                                                TouchedPlaneAccess());
    if (code == -1)
    {
        // No plane restrains the force, so it passes whole and no contact gets a share of the
        // reaction.
        planes->clear();
        p = force;
    }
    else if (code == 1)
    {
        // Copied out first, because assign overwrites the element it would otherwise read from.
        // The two-plane case copies for the same reason.
        const CTouchedPlane keep = (*planes)[static_cast<std::size_t>(refs[0])];
        planes->assign(1, keep);
    }
    else if (code == 2)
    {
        const CTouchedPlane a = (*planes)[static_cast<std::size_t>(refs[0])];
        const CTouchedPlane b = (*planes)[static_cast<std::size_t>(refs[1])];
        planes->clear();
        planes->push_back(a);
        planes->push_back(b);
    }
    else
    {
        if (code == -2 && g_pRTS)
            RtsMessage(2, "Massoria::DistributeMomentum", "'%s': Can't find best velocity for one plane?",
                       ObjectName());
        // Drops the planes that face along the force, since they can't hold it back. The list is
        // packed in place: kept never overtakes the element being read.
        std::size_t kept = 0;
        for (const CTouchedPlane& plane : *planes)
            if (!(plane.m_p3Normal.Dot(force) > 0.0f))
                (*planes)[kept++] = plane;
        planes->resize(kept);
        if (planes->empty())
            p = force;
    }

    // The part of the force that was held back goes to the planes left in the list, so the list
    // must be reduced to the bearing planes before this call.
    ShareReaction(force - p, *planes);
    return p;
}

// Takes a push from another object. The part the contacts allow is recorded as a velocity change,
// the blocked part goes on to those contacts, and the sum of what they return goes back to the
// caller.
P3 Massoria::TakeMomentum(Massoria* from, const P3& push, int depth)
{
    // A local list, not s_vTouchedPlanes: the loop below calls other contacts while it runs, and
    // the planes have to outlast those calls.
    std::vector<CTouchedPlane> planes;
    P3 sum;
    const P3 accepted = DistributeMomentum(push, &planes);
    // Without a positive mass no velocity change is recorded, but the push is still passed on. The
    // sender is stored with the record so that OnCollision can match it to its contact.
    if (m_fCollisionMass > 0.0f)
    {
        m_vCollisionVelocities.emplace_back(from, accepted / m_fCollisionMass);
        m_p3UntakenCollisionVelocity += accepted / m_fCollisionMass;
    }
    for (const CTouchedPlane& plane : planes)
    {
        CTouchingObject* contact = plane.m_pTouchingObject;
        // The sender is left out, or the push would go straight back to it.
        if (contact->GetType() == CTouchingObject::ObjectType && from &&
            static_cast<CObjectLabel*>(contact)->m_pOtherCollObj == from->GetCollObj())
            continue;
        if (plane.m_fNormalForce > 0.0f)
            sum += contact->TakeMomentum(this, -plane.m_p3Normal * plane.m_fNormalForce, depth);
    }
    return sum;
}

// ---- sliding and contact queries -------------------------------------------------------------

P3 Massoria::CalcSlidingVelocity(const P3& v)
{
    // The class-wide list, unless an heir's squeeze handling asks again from inside.
    std::vector<CPointNormalPlane> own;
    const bool shared = !s_bSlidePlanesInUse;
    std::vector<CPointNormalPlane>& records = shared ? s_vSlidePlanes : own;
    records.clear();
    s_bSlidePlanesInUse = true;
    const P3 here = m_Pos.m_Translation;
    for (CTouchingObject* contact : m_vTouchingObjects)
    {
        P3 n, vt, wt;
        contact->GetNVAV(here, &n, &vt, &wt);
        // The plane's point in velocity space: the contact's own velocity plus the sphere's growth
        // along the normal. Along n the object has to move at least this fast to stay out of the
        // contact.
        const P3 u = vt + n * m_fWantedNormalSpeed;
        bool known = false;
        // Two planes are equal if normal and offset agree; the points themselves may differ.
        // Neighbouring triangles of a flat floor therefore add one plane instead of many.
        for (const CPointNormalPlane& record : records)
            if (SamePoint(record.normal, n) && record.point.Dot(record.normal) == u.Dot(n))
                known = true;
        if (!known)
            records.push_back({u, n});
    }
    P3 p;
    int refs[3] = {0, 0, 0};
    int code = FindNearestPointInPolytope(&p, v.x, v.y, v.z, records, refs, 0.01f, 10.0f, false, PointNormalAccess());
    // One more search when an heir resolves the squeeze; a second failure stops the object.
    if (code == 0 && Squished())
        code = FindNearestPointInPolytope(&p, v.x, v.y, v.z, records, refs, 0.01f, 10.0f, false, PointNormalAccess());
    // Just the call that took the shared list gives it back; a nested one must leave the flag set
    // for the outer call.
    if (shared)
        s_bSlidePlanesInUse = false;
    return code == 0 ? P3() : p;
}

// Finds the touched scene triangle that faces up the most and returns the cosine of its tilt. -2,
// below any cosine, means there is none, and both outputs then keep the caller's values. On a tie
// the first triangle found wins.
float Massoria::GetGroundTriangle(int* sceneHandle, int* triangle) const
{
    const P3 up = Up();
    float best = -2.0f;
    for (const CTouchingObject* contact : m_vTouchingObjects)
    {
        if (contact->GetType() == CTouchingObject::ObjectType)
            continue;
        for (int i = 0; i < contact->GetNumTriangles(); ++i)
        {
            const float c = up.Dot(contact->GetTriangleNormal(i));
            if (c > best)
            {
                best = c;
                *sceneHandle = contact->m_pCollScn ? contact->m_pCollScn->GetHandle() : -1;
                *triangle = contact->GetTriangleIndex(i);
            }
        }
    }
    return best;
}

float Massoria::GetCosGroundAngle()
{
    int scene = -1, triangle = -1;
    return GetGroundTriangle(&scene, &triangle);
}

int Massoria::GetGroundMaterial()
{
    int scene = -1, triangle = -1;
    const float c = GetGroundTriangle(&scene, &triangle);
    // -2 comes back unchanged when nothing was found, so comparing for equality works. Without
    // ground or level graphics the answer is -1.
    if (c == -2.0f || !m_pLevelGfx)
        return -1;
    return m_pLevelGfx->GetCollTriangleMaterial(scene, triangle);
}

int Massoria::GetNumberTouchingObjects()
{
    return static_cast<int>(m_vTouchingObjects.size());
}

int Massoria::GetTouchingObjectMaterial(int index)
{
    if (!m_pLevelGfx || index < 0 || index >= GetNumberTouchingObjects())
        return -1;
    const CTouchingObject* contact = m_vTouchingObjects[static_cast<std::size_t>(index)];
    const P3 down = -Up();
    float best = -2.0f;
    int scene = -1, triangle = -1;
    for (int j = 0; j < contact->GetNumTriangles(); ++j)
    {
        const float c = down.Dot(contact->GetTriangleNormal(j));
        if (c > best)
        {
            best = c;
            scene = contact->m_pCollScn ? contact->m_pCollScn->GetHandle() : -1;
            triangle = contact->GetTriangleIndex(j);
        }
    }
    // A contact without triangles leaves best at -2 and gives -1, so the level is not asked about
    // triangle -1.
    return best > -2.0f ? m_pLevelGfx->GetCollTriangleMaterial(scene, triangle) : -1;
}

// ---- placement -------------------------------------------------------------------------------

void Massoria::SetPos(const _CCoordSystem<float>& pose)
{
    _CCoordSystem<float> placed = pose;
    const P3 z = pose.m_Rotation.Column(2);
    const P3 y = pose.m_Rotation.Column(1);
    const P3 g = m_p3Gravity;
    if (m_bOrientedAtGravitation)
    {
        const float gLength = g.Length();
        // With z tilted more than 60 degrees from up the pose can't be straightened sensibly. It
        // is then reported but still applied as given, as it is during loading and without
        // gravity.
        if (IsLoading() || g.LengthSquared() == 0.0f || z.Dot(-g) < 0.5f * gLength)
        {
            RtsMessage(1, "Massoria::SetPos", "Can't adjust object %s to z-axis. Coordinate system is to weird.",
                       ObjectName());
        }
        else
        {
            const P3 u = g / gLength;
            // The y axis without its part along gravity is the level forward direction, so the
            // object is set upright but keeps its heading. If nothing remains, the x axis stands
            // in.
            P3 forward = y - u * u.Dot(y);
            if (forward.LengthSquared() > 0.0f)
                forward = forward / forward.Length();
            else
            {
                RtsMessage(1, "Massoria::SetPos", "Fucked up coordinate system for object %s.", ObjectName());
                forward = P3(1.0f, 0.0f, 0.0f);
            }
            placed.SetLookAt(pose.m_Translation, -u, forward);
        }
    }
    RtsObject::SetPos(placed);
    // Runs after the base class has taken the pose, because it copies m_Pos into the end pose. The
    // old contacts belong to the old place and have to go.
    ResetTouchingObjects();
}

// ---- the collision object --------------------------------------------------------------------

float Massoria::GetRadius()
{
    return m_fPhysicalObjectRadius;
}

CollSys::CCollObj* Massoria::GetCollObj() const
{
    return m_pCollObj;
}

// Gives the sphere at the start of the movement. For moving geometry the centre is converted with
// the geometry's last pose, and GetEndSphere uses its next pose, so the collision system sees the
// motion relative to that geometry.
void Massoria::GetStartSphere(CollSys::CSphere3d* out, CollSys::CCollScn* scene) const
{
    P3 p = m_Pos.m_Translation;
    if (const ISCO_IGfxCtrlAnim* geometry = MovingGeometry(scene))
        p = WorldToScene(geometry->GetLastCollCoordsystem(), p);
    out->centre = {p.x, p.y, p.z};
    out->radius = m_fStartRadius;
    out->radiusSq = m_fStartRadius * m_fStartRadius;
    // Although the method is const, it also updates the collision object's step length to an
    // eighth of the start radius.
    if (m_pCollObj)
        m_pCollObj->m_stepLength = m_fStartRadius * 0.125f;
}

void Massoria::GetEndSphere(CollSys::CSphere3d* out, CollSys::CCollScn* scene) const
{
    P3 e = Translation(m_csEndPos);
    if (const ISCO_IGfxCtrlAnim* geometry = MovingGeometry(scene))
        e = WorldToScene(geometry->GetNextUsedCoordsystem(), e);
    out->centre = {e.x, e.y, e.z};
    out->radius = m_fEndRadius;
    out->radiusSq = m_fEndRadius * m_fEndRadius;
}

void Massoria::SetSaveTimeCode(float t)
{
    const float frameSec = FrameSeconds();
    const float dt = t - m_fSaveTimeCode;
    if (t < 0.0f || t > 1.0f)
    {
        RtsMessage(1, "Massoria::SetSaveTimeCode", "'%s': Strange parameter, cutoff applied: %f", ObjectName(),
                   static_cast<double>(t));
        t = t < 0.0f ? 0.0f : 1.0f;
    }
    // The share of the remaining way, not of the whole frame, because m_Pos has already moved.
    // Going from 0.5 to 0.75 covers 0.25 / 0.5 = half of what is left. At time code 1 nothing is
    // left and the division is avoided.
    const float f = m_fSaveTimeCode == 1.0f ? 0.0f : dt / (1.0f - m_fSaveTimeCode);
    m_fSaveTimeCode = t;
    _CCoordSystem<float> pose = m_Pos;
    pose.m_Translation = m_Pos.m_Translation * (1.0f - f) + m_csEndPos.m_Translation * f;
    // The rotation uses the share of the whole frame, because the spin is a rate per second and is
    // added to the rotation reached so far.
    pose.m_Rotation = RotationFromVector(m_p3AngularVelocity * (frameSec * dt)) * m_Pos.m_Rotation;
    // The start radius moves on with the position, so the next start sphere fits the point
    // reached.
    m_fStartRadius = f * m_fEndRadius + (1.0f - f) * m_fStartRadius;
    RtsObject::SetPos(pose);

    P3& d = m_p3PendingVelocityChange;
    if (t == 1.0f)
    {
        // At the end of the frame the rest of the change is applied in full, so nothing is carried
        // into the next step.
        m_p3Velocity += d;
        d = P3();
    }
    else if (d.LengthSquared() > 0.0f)
    {
        // With a as the velocity along d in units of d, the square of a + k runs evenly from a * a
        // to (a + 1) * (a + 1) as f goes from 0 to 1. That is the speed under constant
        // acceleration after a share f of the distance. Starting from rest, a quarter of the way
        // gives sqrt(0.25) = half the change.
        const float a = m_p3Velocity.Dot(d) / d.LengthSquared();
        float radicand = a * a + 2.0f * f * a + f;
        // For f between 0 and 1 the value is a blend of two squares, so it falls below zero by
        // rounding at most; sqrt would then return NaN.
        if (radicand < 0.0f)
            radicand = 0.0f;
        // Chooses the root by the direction of motion along d: from -0.5 down the object is
        // treated as still moving against the change.
        const float k = a > -0.5f ? std::sqrt(radicand) - a : -a - std::sqrt(radicand);
        m_p3Velocity += d * k;
        // The velocity must be raised first, since this line shortens the d it uses. What remains
        // is applied by later calls.
        d -= d * k;
    }
}

void Massoria::InsertInScene(CollSys::CCollScn* scene)
{
    CollSys::CSphere3d sphere{};
    GetStartSphere(&sphere, scene);
    // The centre comes from the start sphere, already in the scene's coordinates, but its radius
    // belongs to the current step. The object is inserted with its regular radius.
    const float radius = static_cast<ISCO_CollObj*>(this)->GetRadius();
    sphere.radius = radius;
    sphere.radiusSq = radius * radius;
    if (CollScnAddObj(scene, m_pCollObj, &sphere) < 0 && g_pRTS)
        RtsMessage(1, "Massoria::InsertInScene",
                   "Object '%s' can't be inserted in collision scene. Maybe already inserted?", ObjectName());
    const int id = m_pCollObj ? m_pCollObj->m_collisionId : -1;
    if (id >= 0)
    {
        // The table is indexed by collision id and grows on demand; gaps are filled with null, so
        // readers must expect empty entries.
        if (static_cast<int>(m_vecCollObjs.size()) < id + 1)
            m_vecCollObjs.resize(static_cast<std::size_t>(id) + 1, nullptr);
        m_vecCollObjs[static_cast<std::size_t>(id)] = static_cast<ISCO_PhysicalObject*>(this);
    }
    // The new interface is fetched before the old one is released. If the query yields nothing,
    // the pointer becomes null and material queries answer -1.
    void* level = nullptr;
    GetLevel().QueryInterface(ID_ISCO_LevelGfx, &level);
    if (m_pLevelGfx)
        m_pLevelGfx->ReleaseInterface();
    m_pLevelGfx = static_cast<ISCO_LevelGfx*>(level);
}

void Massoria::RemoveFromScene(CollSys::CCollScn* scene)
{
    if (!m_pCollObj)
        return;
    if (m_pLevelGfx)
        m_pLevelGfx->ReleaseInterface();
    m_pLevelGfx = nullptr;
    // Read before the removal, because the check below expects CollScnRemoveObj to make the id in
    // the object negative once it has left its last scene. The old id is then still needed to
    // clear the table entry.
    const int id = m_pCollObj->m_collisionId;
    if (id >= 0 && id < static_cast<int>(m_vecCollObjs.size()) &&
        m_vecCollObjs[static_cast<std::size_t>(id)] == static_cast<ISCO_PhysicalObject*>(this))
    {
        const int h = scene ? scene->GetHandle() : -1;
        const CollSys::CCollMembership* membership = m_pCollObj->MembershipSlot(h);
        const int member = membership ? membership->memberHandle : -1;
        CollScnRemoveObj(scene, member);
        // The id stays while the object is still in another scene.
        if (m_pCollObj->m_collisionId < 0)
            m_vecCollObjs[static_cast<std::size_t>(id)] = nullptr;
        return;
    }
    RtsMessage(1, "Massoria::RemoveFromScene", "'%s': Illegal GlobalObjId (%d [%d,%d]) from collision object.",
               ObjectName(), id, 0, static_cast<int>(m_vecCollObjs.size()));
}

// The user value is the label address that RefineCollDesc passed when it disabled the contact. The
// four Reenabled callbacks use it to drop that label from the touching list.
void Massoria::ReenabledCollObjPending(CollSys::CCollObj*, CollSys::CCollScn*, std::uintptr_t user)
{
    RemoveTouchingObject(reinterpret_cast<CTouchingObject*>(user));
}
void Massoria::ReenabledTrianglePending(CollSys::CTriangle*, CollSys::CCollScn*, std::uintptr_t user)
{
    RemoveTouchingObject(reinterpret_cast<CTouchingObject*>(user));
}
void Massoria::ReenabledEdgePending(CollSys::CEdge*, CollSys::CCollScn*, std::uintptr_t user)
{
    RemoveTouchingObject(reinterpret_cast<CTouchingObject*>(user));
}
void Massoria::ReenabledVertexPending(CollSys::CVertex3d*, CollSys::CCollScn*, std::uintptr_t user)
{
    RemoveTouchingObject(reinterpret_cast<CTouchingObject*>(user));
}

// ---- the touching list -----------------------------------------------------------------------

void Massoria::RemoveTouchingObject(CTouchingObject* label)
{
    // Zero is normal here: RefineCollDesc passes it for an edge or vertex that shares an existing
    // label.
    if (!label)
        return;
    for (auto it = m_vTouchingObjects.begin(); it != m_vTouchingObjects.end(); ++it)
        if (*it == label)
        {
            m_vTouchingObjects.erase(it);
            // The list owns its labels, so leaving it means deletion. The iterator is invalid
            // after erase, hence the immediate return.
            delete label;
            return;
        }
    // An unknown label means the list and the collision system disagree. The pointer is just
    // compared, not followed or deleted, and all contacts are reset.
    if (g_pRTS)
    {
        RtsMessage(2, "Massoria::RemoveTouchingObject",
                   "'%s': can't find object reenabled by collision system. SCO deactivated.", ObjectName());
        g_pRTS->Deactivate(m_hSelf, m_hSelf, true);
    }
    ResetTouchingObjects();
}

namespace
{
template <class Set, class Record, class Enable> void EnableAll(CollSys::CCollObj* obj, Set& set, Enable enable)
{
    for (const DataTypes::CSkipNode* node = set.First(); node && node->record;)
    {
        // The successor is read first, because enabling may take the node out of the set that is
        // being walked.
        const DataTypes::CSkipNode* next = node->forward[0];
        enable(obj, static_cast<Record*>(node->record));
        node = next;
    }
}
} // namespace

void Massoria::ResetTouchingObjects()
{
    // The end pose is set to the current pose even without a collision object, so no leftover
    // movement remains.
    m_csEndPos = m_Pos;
    CollSys::CCollObj* obj = GetCollObj();
    if (!obj)
        return;
    // The labels are not deleted here. Enabling the disabled items leads to the Reenabled
    // callbacks, and these remove the labels one by one.
    EnableAll<CollSys::CDisabledTriangleSet, CollSys::CDisabledTriangle>(obj, obj->m_disabledTriangles,
                                                                         CollObjEnableTriangle);
    EnableAll<CollSys::CDisabledEdgeSet, CollSys::CDisabledEdge>(obj, obj->m_disabledEdges, CollObjEnableEdge);
    EnableAll<CollSys::CDisabledVertexSet, CollSys::CDisabledVertex>(obj, obj->m_disabledVertices, CollObjEnableVertex);
    EnableAll<CollSys::CDisabledCollObjSet, CollSys::CDisabledCollObj>(obj, obj->m_disabledCollObjs,
                                                                       CollObjEnableCollObj);
}

// The argument must really be a CEdgeLabel, since the cast is unchecked. The listed contacts can
// be of any type; IsSameEdge has to tell them apart.
std::vector<CTouchingObject*>::iterator Massoria::FindTouchingEdge(const CTouchingObject& label)
{
    const auto& edge = static_cast<const CEdgeLabel&>(label);
    for (auto it = m_vTouchingObjects.begin(); it != m_vTouchingObjects.end(); ++it)
        if (edge.IsSameEdge(**it))
            return it;
    return m_vTouchingObjects.end();
}

std::vector<CTouchingObject*>::iterator Massoria::FindTouchingVertex(const CTouchingObject& label)
{
    const auto& vertex = static_cast<const CVertexLabel&>(label);
    for (auto it = m_vTouchingObjects.begin(); it != m_vTouchingObjects.end(); ++it)
        if (vertex.IsSameVertex(**it))
            return it;
    return m_vTouchingObjects.end();
}

// ---- collision response ----------------------------------------------------------------------

void Massoria::RefineCollDesc(CollSys::CCollObjCollDesc* desc)
{
    if (!desc)
        return;
    CollSys::CCollObj* self = m_pCollObj;
    bool sceneContact = false;
    desc->scenes.ForEach(
        [&](CollSys::CCollScnDesc* entry)
        {
            CollSys::CCollScn* scene = entry->scene;
            entry->sections.ForEach(
                [&](CollSys::CCollSectionDesc* group)
                {
                    group->triangles.ForEach(
                        [&](CollSys::CCollTriangleDesc* record)
                        {
                            // A triangle met twice in one report keeps its one label.
                            for (CTouchingObject* known : m_vTouchingObjects)
                                if (known->GetType() == CTouchingObject::TriangleType && known->m_pCollScn == scene &&
                                    static_cast<CTriangleLabel*>(known)->m_pTriangle == record->triangle)
                                    return;
                            // The list owns the label and the collision system keeps its address
                            // as the user value. The triangle stays disabled as long as the
                            // contact lasts, so it isn't reported again and again.
                            auto* label = new CTriangleLabel(scene, record->triangle);
                            m_vTouchingObjects.push_back(label);
                            CollObjDisableTriangle(self, scene, record->triangle,
                                                   reinterpret_cast<std::uintptr_t>(label));
                            sceneContact = true;
                        });
                    group->edges.ForEach(
                        [&](CollSys::CCollEdgeDesc* record)
                        {
                            P3 a, b;
                            const CollSys::CVertex3d* va = scene->Vertex(record->edge->lower);
                            const CollSys::CVertex3d* vb = scene->Vertex(record->edge->higher);
                            // An edge with a vertex index outside the scene is skipped before its
                            // points are read.
                            if (record->edge->lower < 0 || record->edge->lower >= scene->m_vertexCount ||
                                record->edge->higher < 0 || record->edge->higher >= scene->m_vertexCount)
                                return;
                            a = P3(va->x, va->y, va->z);
                            b = P3(vb->x, vb->y, vb->z);
                            // Edges are compared by their end points, so separate edge records at
                            // the same place share one label. The probe lives on the stack and is
                            // copied to the heap if it turns out to be new.
                            CEdgeLabel probe(scene, a, b);
                            auto found = FindTouchingEdge(probe);
                            CEdgeLabel* label = nullptr;
                            if (found == m_vTouchingObjects.end())
                            {
                                label = new CEdgeLabel(probe);
                                m_vTouchingObjects.push_back(label);
                                CollObjDisableEdge(self, scene, record->edge, reinterpret_cast<std::uintptr_t>(label));
                                sceneContact = true;
                            }
                            else
                            {
                                label = static_cast<CEdgeLabel*>(*found);
                                // The edge must be disabled too, but the label already belongs to
                                // the first one. With user value 0 its later re-enabling leaves
                                // the label alone.
                                CollObjDisableEdge(self, scene, record->edge, 0);
                            }
                            // Known labels also receive the triangles of this record, so the foot
                            // and ground tests see all surfaces that meet here.
                            label->AppendTriangles(record->triangles.indices, record->triangles.count);
                        });
                    group->vertices.ForEach(
                        [&](CollSys::CCollVertexDesc* record)
                        {
                            const P3 p(record->vertex->x, record->vertex->y, record->vertex->z);
                            CVertexLabel probe(scene, p);
                            auto found = FindTouchingVertex(probe);
                            CVertexLabel* label = nullptr;
                            if (found == m_vTouchingObjects.end())
                            {
                                label = new CVertexLabel(probe);
                                m_vTouchingObjects.push_back(label);
                                CollObjDisableVertex(self, scene, record->vertex,
                                                     reinterpret_cast<std::uintptr_t>(label));
                                sceneContact = true;
                            }
                            else
                            {
                                label = static_cast<CVertexLabel*>(*found);
                                // As with edges, a further vertex at the same point is disabled
                                // with user value 0 and adds its triangles to the existing label.
                                CollObjDisableVertex(self, scene, record->vertex, 0);
                            }
                            label->AppendTriangles(record->triangles.indices, record->triangles.count);
                        });
                });
            entry->partners.ForEach(
                [&](CollSys::CCollPartnerDesc* record)
                {
                    CollSys::CCollObj* other = record->object;
                    for (CTouchingObject* known : m_vTouchingObjects)
                        if (known->GetType() == CTouchingObject::ObjectType &&
                            static_cast<CObjectLabel*>(known)->m_pOtherCollObj == other)
                            return;
                    Massoria* o = GetPhysicalObjectFromCollID(other ? other->m_collisionId : -1);
                    tagSCO partner{};
                    if (o)
                        partner = o->GetHandle().ToSCO();
                    // Called before the new label joins the list, so the script and the heir's
                    // handler run while this partner is not yet a contact. A partner without a
                    // physical object is reported with an empty handle.
                    CallCollisionCallback(true, partner, desc->time);
                    auto* label = new CObjectLabel(scene, other);
                    m_vTouchingObjects.push_back(label);
                    CollObjDisableCollObj(self, scene, other, reinterpret_cast<std::uintptr_t>(label));
                });
        });
    // One call covers all new scene contacts of the report, however many there are. The empty
    // handle marks the scene as the partner.
    if (sceneContact)
        CallCollisionCallback(true, tagSCO{}, desc->time);
}

void Massoria::OnCollision(CollSys::CCollObjCollDesc* desc)
{
    if (!desc)
    {
        RtsMessage(2, "Massoria::OnCollision", "'%s': Illegal collision description.", ObjectName());
        return;
    }
    // Time code times frame length in milliseconds, in seconds: 0.5 of a 40 ms frame is 0.02 s
    // already used.
    const float timeSec = desc->time * static_cast<float>(GetFrameTime()) * 0.001f;
    const P3 p = m_Pos.m_Translation;
    // RefineCollDesc appends new labels at the end, so those from nOld on are the ones to answer.
    // Older contacts are already part of the current motion.
    const std::size_t nOld = m_vTouchingObjects.size();
    RefineCollDesc(desc);
    m_p3ContactVelocity = P3();
    P3 sum;
    int nImmovable = 0;
    int nContacts = 0;
    const float m = m_fCollisionMass;
    const float e = m_fSqrtElasticity;
    for (std::size_t i = nOld; i < m_vTouchingObjects.size(); ++i)
    {
        CTouchingObject* label = m_vTouchingObjects[i];
        const P3 v = m_p3Velocity;
        // Scene contacts keep these defaults: mass 0 stands for immovable.
        float mO = 0.0f, eO = 1.0f;
        P3 imposed;
        int records = 0;
        if (label->GetType() == CTouchingObject::ObjectType)
        {
            mO = label->GetCollisionMass();
            eO = label->GetSqrtElasticity();
            // Looks for pushes this partner has already given through TakeMomentum in this step.
            // If there are any, their mean is the answer to the collision, and working it out
            // again would count it twice.
            for (const CCollisionVelocity& record : m_vCollisionVelocities)
                if (record.m_pSenderCollObj == static_cast<CObjectLabel*>(label)->m_pOtherCollObj)
                {
                    imposed += record.m_p3VelocityChange;
                    ++records;
                }
        }
        if (records > 0)
        {
            m_p3UntakenCollisionVelocity -= imposed;
            sum += imposed / static_cast<float>(records);
            ++nContacts;
            continue;
        }
        // An object without mass is not moved by one that has mass; the contact is skipped and
        // doesn't enter the mean.
        if (m <= 0.0f && mO > 0.0f)
            continue;
        P3 n, vO, wO;
        label->GetNVAV(p, &n, &vO, &wO);
        vO += n * m_fWantedNormalSpeed;
        P3 d;
        if (m > 0.0f && mO > 0.0f)
            d = n * (-(1.0f + e * eO) * mO / (m + mO) * (v - vO).Dot(n));
        else if (m > 0.0f)
        {
            // An immovable contact gives no impulse. It replaces the speed along the normal with
            // its own, through the contact velocity that SetVelocityAndEndPos adds.
            m_p3ContactVelocity += vO - n * v.Dot(n);
            ++nImmovable;
        }
        else
            d = n * -(v - vO).Dot(n);
        if (m > 0.0f)
            sum += label->TakeMomentum(this, -d * m, 0) / m;
        else
            sum += d; // a massless object takes the stop as it stands
        ++nContacts;
    }
    if (nImmovable > 0)
        m_p3ContactVelocity /= static_cast<float>(nImmovable);
    // Nothing new to answer, so the path planned before stays valid.
    if (nContacts == 0)
        return;
    // The mean of the impulses, so a hit on two triangles at once isn't answered twice. The path
    // is then planned anew for the rest of the frame.
    SetVelocityAndEndPos(m_p3Velocity + sum / static_cast<float>(nContacts), m_p3PendingVelocityChange,
                         m_p3AngularVelocity, timeSec);
    const P3 before = m_p3Velocity;
    const bool ok = CallCollisionCallback(false, tagSCO{}, desc->time);
    // The script may have set another velocity in OnAfterCollision. If so, the end pose is
    // computed again from it, without the pending change.
    if (ok && !SamePoint(before, m_p3Velocity))
        SetVelocityAndEndPos(m_p3Velocity, P3(), m_p3AngularVelocity, timeSec);
}

bool Massoria::CallCollisionCallback(bool before, tagSCO other, float timeCode)
{
    bool result = false;
    const bool hasOther = !Handle(static_cast<const _GUID&>(other)).IsNull();
    if (!m_hCollisionScript.IsNull())
    {
        // A script that isn't loaded yet is activated, and this collision passes without a script
        // call. A later one can reach it.
        if (!m_pCollisionScript)
        {
            if (g_pRTS)
                g_pRTS->Activate(m_hSelf, m_hCollisionScript, true, true);
        }
        else
        {
            const DWORD now = g_pRTS ? g_pRTS->GetTime() : 0;
            // The time of the collision in milliseconds, rounded to the nearest: 1000 + 40 * 0.25
            // + 0.5 = 1010.5 is cut to 1010.
            DWORD tMs =
                static_cast<DWORD>(static_cast<double>(now) + static_cast<double>(GetFrameTime()) * timeCode + 0.5);
            bool failed = !m_pCollisionScript->StackReset();
            if (!failed && before && m_dwOnBeforeCollisionFunc)
            {
                // The partner is pushed before the time, and the function runs only if both pushes
                // succeed. Any failure also counts as a failed callback below.
                result = m_pCollisionScript->StackPushParameter(DT_SCO, 1, &other, true) &&
                         m_pCollisionScript->StackPushParameter(DT_DWORD, 1, &tMs, true) &&
                         m_pCollisionScript->RunRezitation("OnBeforeCollision", m_dwOnBeforeCollisionFunc, m_hSelf);
                failed = !result;
            }
            else if (!failed && !before && m_dwOnAfterCollisionFunc)
            {
                result = m_pCollisionScript->StackPushParameter(DT_DWORD, 1, &tMs, true) &&
                         m_pCollisionScript->RunRezitation("OnAfterCollision", m_dwOnAfterCollisionFunc, m_hSelf);
                failed = !result;
            }
            // A single failure removes the script for good, so a broken one doesn't repeat its
            // message at each contact. A script without the matching function is no failure.
            if (failed)
            {
                const char* scriptName = "<unknown>";
                void* part = nullptr;
                if (m_hCollisionScript.QueryInterface(ID_ISCO_RtsObject, &part) && part)
                {
                    auto* script = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
                    if (script->GetName())
                        scriptName = script->GetName();
                    script->ReleaseInterface();
                }
                RtsMessage(2, "Massoria::RefineCollDesc",
                           "%s: Can't call collision callback function from object %s. Removing handle.", ObjectName(),
                           scriptName);
                // Cleared after the name has been read, since the query above needs the handle.
                // Script and function pointers go together with it, so no stale function can be
                // run.
                m_hCollisionScript = Handle();
                ReleaseCollisionScript();
                m_dwOnBeforeCollisionFunc = m_dwOnAfterCollisionFunc = nullptr;
            }
        }
    }
    // The object's own handler runs whatever the script did, and just for the call before the
    // collision is resolved.
    if (before)
    {
        if (hasOther)
            CollisionWithObject(Handle(static_cast<const _GUID&>(other)));
        else
            CollisionWithScene();
    }
    return result;
}
