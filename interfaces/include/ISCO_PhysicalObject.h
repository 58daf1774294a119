// ISCO_PhysicalObject (interface id 18): velocities, masses, gravity, contact angles and collision
// masks of a physical object. Velocities are in metres per second, angles in radians; glue and
// foot angles below 0 switch the feature off and read back as that same negative value.
#pragma once

#include "Handle.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "Point3.h"
#include "tagSCO.h"

#include <plat/WinTypes.h>

class ISCO_PhysicalObject : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_PhysicalObject;

    // The stored linear velocity, as left by the last collision processing.
    virtual const _Point3<float>& GetVelocity() const = 0;
    // Stores the velocity as corrected for sliding along the touched planes.
    virtual void SetVelocity(const _Point3<float>& velocity) = 0;
    virtual const _Point3<float>& GetAngularVelocity() const = 0;
    virtual void SetAngularVelocity(const _Point3<float>& angular) = 0;
    // The velocities wanted for this frame; the base adds gravity, sliding and contact reactions.
    virtual void SetPhysicVelocity(const _Point3<float>& linear, const _Point3<float>& angular) = 0;
    // One motion step toward a position; the current translation when the frame time is 0.
    virtual _Point3<float> SetWantedEndPos(const _Point3<float>& end, const _Point3<float>& angular) = 0;
    // As SetWantedEndPos, with a collision sphere whose radius changes during the frame.
    virtual _Point3<float> SetWantedEndSphere(const _Point3<float>& centre, float startRadius, float endRadius,
                                              const _Point3<float>& angular) = 0;
    virtual float GetCollisionMass() = 0;
    virtual void SetCollisionMass(float mass) = 0;
    virtual float GetGravityMass() = 0;
    virtual void SetGravityMass(float mass) = 0;
    virtual _Point3<float> GetGravity() = 0;
    virtual void SetGravity(const _Point3<float>& gravity) = 0;
    virtual float GetElasticity() const = 0;
    // A negative value is refused and leaves the elasticity unchanged.
    virtual void SetElasticity(float elasticity) = 0;
    virtual float GetGlueAngle() = 0;
    virtual void SetGlueAngle(float angle) = 0;
    virtual float GetAdhesionAngle() = 0;
    virtual void SetAdhesionAngle(float angle) = 0;
    virtual float GetSlideAngle() = 0;
    virtual void SetSlideAngle(float angle) = 0;
    virtual bool GetOrientedAtGravitation() = 0;
    virtual void SetOrientedAtGravitation(bool oriented) = 0;
    virtual bool GetRolling() = 0;
    virtual void SetRolling(bool rolling) = 0;
    virtual float GetFootAngle() = 0;
    virtual void SetFootAngle(float angle) = 0;
    virtual float GetCosSlideAngle() = 0;
    // The largest cosine between the up direction and a touched plane's normal; -2 for none.
    virtual float GetCosGroundAngle() = 0;
    // Material index of the ground triangle, -1 when there is none.
    virtual int GetGroundMaterial() = 0;
    virtual int GetNumberTouchingObjects() = 0;
    virtual int GetTouchingObjectMaterial(int index) = 0;
    // Asked when no admissible sliding velocity exists.
    virtual bool Squished() = 0;
    // Hooks for heirs, called by the collision response.
    virtual void CollisionWithObject(Handle other) = 0;
    virtual void CollisionWithScene() = 0;
    // Always writes a velocity; false when the end cannot be reached at that speed (metres per
    // second), the velocity then being a fallback.
    virtual bool GetFlyVelocityFromEndPosition(const _Point3<float>& start, const _Point3<float>& end, float speed,
                                               _Point3<float>* velocity) const = 0;
    virtual DWORD GetActiveCollisionMask() = 0;
    virtual void SetActiveCollisionMask(DWORD mask) = 0;
    virtual DWORD GetPassiveCollisionMask() = 0;
    // Bit 0 is cleared before storing.
    virtual void SetPassiveCollisionMask(DWORD mask) = 0;
    virtual bool IsCollisionOn() = 0;
    // Switches the collision object's mask and group; the stored masks stay.
    virtual void SetCollision(bool on) = 0;
    virtual bool IsObjectCollisionOn(tagSCO other) = 0;

protected:
    ~ISCO_PhysicalObject() = default;
};
