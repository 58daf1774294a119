// Test doubles for the player: a runtime that records activations, a camera built on the slave
// library, and a character body on the physics base.
#pragma once

#include "Heldor.h"

#include <CSlave.h>
#include <FakeRts.h>
#include <ISCO_Camera.h>
#include <ISCO_Character2.h>

#include <string>
#include <vector>

// Supplies a player test with a recording runtime, a camera and a character body, each given an
// object id by TestGuid. Activations and deactivations requested through the runtime go into one
// list in call order, and a test reads that list directly or counts entries by object name. Camera
// and body answer interface queries for the roles they add and pass other queries to their base
// class. Their remaining methods return fixed values or do nothing, so a result a test sees does
// not depend on them.
inline CGUID TestGuid(unsigned char n)
{
    // Zeroed first, so ids differ in Data1 alone: equal numbers give equal ids, and 0 gives the
    // all-zero GUID.
    _GUID g{};
    g.Data1 = n;
    return CGUID(g);
}

class PlayerRts : public FakeRts
{
public:
    struct Call
    {
        bool activate;
        Handle by;
        Handle target;
    };
    // Holds both kinds of call in the order made, so a test can check that a deactivation came
    // before an activation.
    std::vector<Call> calls;
    // Stands still until the test writes it, which makes time-dependent steps repeatable.
    DWORD time = 0;

    // Records the request without forwarding it to FakeRts, so the target is not run from here.
    // The two flags are dropped and cannot be checked afterwards.
    void Activate(Handle by, Handle target, bool, bool) override { calls.push_back({true, by, target}); }
    void Deactivate(Handle by, Handle target, bool) override { calls.push_back({false, by, target}); }
    DWORD GetTime() override { return time; }
    // How often the object of that name was activated.
    int Activations(const char* name)
    {
        Handle named;
        GetObjectByName(&named, name);
        int n = 0;
        // A name that yields a null handle counts as 0, even if calls with a null target were
        // recorded. Deactivations are skipped: two activations and one deactivation of the same
        // object give 2.
        for (const Call& c : calls)
            n += c.activate && c.target == named && !named.IsNull();
        return n;
    }
};

class TestCamera : public RtsObject, public ISCO_Camera, public CSlave
{
public:
    explicit TestCamera(unsigned char n) : RtsObject(TestGuid(n), CGUID(), nullptr) {}
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Camera)
            return OfferInterface(static_cast<ISCO_Camera*>(this), out);
        // The slave interface comes from the CSlave base. The cast matters because each base has
        // its own address within the object, and the caller needs the one for the interface it
        // asked for.
        if (id == ID_ISCO_Slave2)
            return OfferInterface(static_cast<ISCO_Slave2*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* o, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, o, c, b);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    // The camera is its own slave object, so the handle returned here is the one the runtime knows
    // it by.
    Handle GetSlaveHandle() override { return GetHandle(); }
    void Render() override {}
    void SetFov(float) override {}
    float GetFov() const override { return 1.0f; }
    void SetClippingPlanes(float, float) override {}
    float GetNearPlane() const override { return 1.0f; }
    float GetFarPlane() const override { return 100.0f; }
    _Point3<float> GetDirectionFromScreen(int, int) const override { return {}; }
    CRECamera GetRECamera() const override { return {}; }
    _CCoordSystem<float> GetLastRenderPos() override { return {}; }
    void LookAt(tagVector) override {}
};

// A character body: the physics base with the character interface.
class PlayerBody : public Massoria, public ISCO_Character2
{
public:
    explicit PlayerBody(unsigned char n) : Massoria(TestGuid(n), CGUID(), nullptr) {}
    bool QueryInterface(DWORD id, void** out) override
    {
        // The character interface is tested before the physics base is asked, since Massoria does
        // not derive from the one added here.
        if (id == ID_ISCO_Character2)
            return OfferInterface(static_cast<ISCO_Character2*>(this), out);
        return Massoria::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* o, char* c, bool b) override
    {
        return Massoria::GetAttributeInfo(i, o, c, b);
    }
    void ReleaseInterface() override { Massoria::ReleaseInterface(); }
    // Both hands report an empty tagSCO, and the item operations below refuse by returning false,
    // so no item state is kept.
    tagSCO GetLeftHand() override { return {}; }
    tagSCO GetRightHand() override { return {}; }
    bool SetLeftHand(tagSCO) override { return false; }
    bool SetRightHand(tagSCO, bool) override { return false; }
    bool SetRightHand(tagSCO) override { return false; }
    bool Throw(const tagVector&) override { return false; }
    bool IsObjectVisible(tagSCO) override { return false; }
    bool IsObjectVisibleInCone(tagSCO, bool) override { return false; }
    bool DropItem(tagSCO) override { return false; }
    bool TakeItem(tagSCO, bool) override { return false; }
    bool GiveItemToTarget(tagSCO, tagSCO, bool) override { return false; }
    void OnNoiseEvent(tagSCO) override {}
    void OnUserEvent(tagSCO, int, tagSCO) override {}
};
