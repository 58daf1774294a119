// A slave for the way graph's tests: a placed object that masters lock, with physics angles and
// a motion control whose heading and phase the test's own frame loop turns into steps.
#pragma once

#include "CSlave.h"
#include <IClassStorage.h>

#include <ISCO_MotionControl.h>
#include <ISCO_PhysicalObject.h>
#include <RtsObject.h>

#include <cmath>
#include <string>
#include <vector>

// A physics interface made of fixed answers: velocities and gravity read as zero, masses as one,
// and nothing is ever touched or squished. Most setters drop their argument; the glue and foot
// angles are the two values that are kept, so a test can see what was set on them.
class PhysicsStub : public ISCO_PhysicalObject
{
public:
    const _Point3<float>& GetVelocity() const override { return m_Zero; }
    void SetVelocity(const _Point3<float>&) override {}
    const _Point3<float>& GetAngularVelocity() const override { return m_Zero; }
    void SetAngularVelocity(const _Point3<float>&) override {}
    void SetPhysicVelocity(const _Point3<float>&, const _Point3<float>&) override {}
    // The wanted end comes back unchanged, as if no obstacle had shortened the move; the sphere
    // variant below does the same with its centre.
    _Point3<float> SetWantedEndPos(const _Point3<float>& end, const _Point3<float>&) override { return end; }
    _Point3<float> SetWantedEndSphere(const _Point3<float>& c, float, float, const _Point3<float>&) override
    {
        return c;
    }
    float GetCollisionMass() override { return 1; }
    void SetCollisionMass(float) override {}
    float GetGravityMass() override { return 1; }
    void SetGravityMass(float) override {}
    _Point3<float> GetGravity() override { return m_Zero; }
    void SetGravity(const _Point3<float>&) override {}
    float GetElasticity() const override { return 0; }
    void SetElasticity(float) override {}
    // Reads back what SetGlueAngle stored, 0.1 until then; the foot angle works the same way and
    // starts at 0.2.
    float GetGlueAngle() override { return glue; }
    void SetGlueAngle(float a) override { glue = a; }
    float GetAdhesionAngle() override { return 0; }
    void SetAdhesionAngle(float) override {}
    float GetSlideAngle() override { return 0; }
    void SetSlideAngle(float) override {}
    bool GetOrientedAtGravitation() override { return false; }
    void SetOrientedAtGravitation(bool) override {}
    bool GetRolling() override { return false; }
    void SetRolling(bool) override {}
    float GetFootAngle() override { return foot; }
    void SetFootAngle(float a) override { foot = a; }
    float GetCosSlideAngle() override { return 0; }
    float GetCosGroundAngle() override { return 1; }
    int GetGroundMaterial() override { return -1; }
    int GetNumberTouchingObjects() override { return 0; }
    int GetTouchingObjectMaterial(int) override { return -1; }
    bool Squished() override { return false; }
    void CollisionWithObject(Handle) override {}
    void CollisionWithScene() override {}
    bool GetFlyVelocityFromEndPosition(const _Point3<float>&, const _Point3<float>&, float,
                                       _Point3<float>*) const override
    {
        return false;
    }
    DWORD GetActiveCollisionMask() override { return 0; }
    void SetActiveCollisionMask(DWORD) override {}
    DWORD GetPassiveCollisionMask() override { return 0; }
    void SetPassiveCollisionMask(DWORD) override {}
    bool IsCollisionOn() override { return true; }
    void SetCollision(bool) override {}
    bool IsObjectCollisionOn(tagSCO) override { return true; }

    float glue = 0.1f;
    float foot = 0.2f;

private:
    _Point3<float> m_Zero;
};

// The slave under test. SetStdPhase and Turn merely record what they are told, and Step later
// turns the recorded phase and heading into a change of position, so a test decides when and how
// far the slave moves.
class WalkingSlave : public RtsObject, public CSlave, public ISCO_MotionControl, public PhysicsStub
{
public:
    // For slaves a test places by hand: fresh GUIDs, no descriptor, standing at height 0.
    WalkingSlave(float x, float y) : RtsObject(CGUID::Create(), CGUID::Create(), nullptr)
    {
        m_Pos.m_Translation = _Point3<float>(x, y, 0);
    }
    // For slaves created under given GUIDs; phase and heading keep their defaults until Serialize
    // reads them.
    WalkingSlave(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor)
        : RtsObject(object, classGUID, descriptor)
    {
    }

    // The slave part is stored first, as a motion object stores it, then the phase and heading
    // the slave walks with.
    int Serialize(IClassStorage* storage) override
    {
        // Reading and writing share one order: master stack, phase, heading, base object. The
        // hasControl flag, the step length, the phase log and the turn count are not stored and
        // have their defaults in a newly created slave.
        if (!SerializeMasterStack(storage))
            return 0;
        const bool loading = storage->IsLoading() != 0;
        HRESULT hr = loading ? storage->Read(&phase, 4) : storage->Write(&phase, 4);
        // The heading is skipped once the phase has failed, so hr still holds that failure for the
        // return below.
        if (SUCCEEDED(hr))
            hr = loading ? storage->Read(&heading, 4) : storage->Write(&heading, 4);
        return SUCCEEDED(hr) ? RtsObject::Serialize(storage) : 0;
    }
    // In the running world it walks itself once per frame.
    DWORD Run(DWORD) override
    {
        // The step has the same length whatever time the frame took.
        Step(stepLength);
        return 0;
    }

    bool QueryInterface(DWORD id, void** out) override
    {
        // The casts matter because the class has several bases: each interface lies at its own
        // offset inside the object.
        if (id == ID_ISCO_Slave2)
            return OfferInterface(static_cast<ISCO_Slave2*>(this), out);
        // With hasControl off the request falls through to the base class, which lets a test
        // present a slave without its own motion control.
        if (id == ID_ISCO_MotionControl && hasControl)
            return OfferInterface(static_cast<ISCO_MotionControl*>(this), out);
        if (id == ID_ISCO_PhysicalObject)
            return OfferInterface(static_cast<ISCO_PhysicalObject*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    Handle GetSlaveHandle() override { return m_hSelf; }

    bool SetStdPhase(ePHASETYPE p, float, float) override
    {
        // Repeated phases are logged too, so the log shows the calls in order and not just the
        // changes.
        phases.push_back(p);
        phase = p;
        return true;
    }
    void Turn(float h) override
    {
        // The heading is absolute and in radians, not an amount added to the old one; turns counts
        // calls even when the heading stays the same.
        heading = h;
        ++turns;
    }

    // One frame of walking: distance units along the heading while a walking phase is set.
    void Step(float distance)
    {
        // The default phase means standing still; any other phase walks.
        if (phase == ePT_DEFAULT)
            return;
        // With distance 6, heading 0 adds 6 to x, and a heading of half pi adds 6 to y. The height
        // is left alone.
        m_Pos.m_Translation.x += distance * std::cos(heading);
        m_Pos.m_Translation.y += distance * std::sin(heading);
    }
    _Point3<float> Position() const { return m_Pos.m_Translation; }
    // Puts the slave elsewhere at height 0 without touching its phase or heading.
    void MoveTo(float x, float y) { m_Pos.m_Translation = _Point3<float>(x, y, 0); }

    bool hasControl = true;
    float stepLength = 6.0f;
    std::vector<ePHASETYPE> phases;
    ePHASETYPE phase = ePT_DEFAULT;
    float heading = 0;
    int turns = 0;
};
