// A motion slave for the motion master's tests: it takes only masters that answer the motion
// callback, records every motion call as one line ("Walk(1)", "Turn(1.5708,2000)", ...), and can
// play each motion for a number of its own Run calls before it reports the stop to its master.
#pragma once

#include "CSlave.h"

#include <IClassStorage.h>
#include <ISCO_Motion.h>
#include <ISCO_MotionCallback.h>
#include <RtsObject.h>
#include <SCOInterfacePtr.h>

#include <cstdio>
#include <string>
#include <vector>

// Stands in for a character between a master and its motions. Lock puts an accepted master on the
// stack of CSlave, and a motion call from that master ends in Record, which appends a line to
// calls and starts a countdown in m_iLeft. Run(DWORD) counts it down and at zero calls
// OnMotionStopped on the current master, whose answer may be the next motion call, which starts
// the countdown again. A test steers this through the public fields and can also call ReportStop
// or ReportLoop itself.
class MotionSlave : public RtsObject, public CSlave, public ISCO_Motion
{
public:
    MotionSlave() : RtsObject(CGUID::Create(), CGUID::Create(), nullptr) {}
    MotionSlave(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor)
        : RtsObject(object, classGUID, descriptor)
    {
    }

    int Serialize(IClassStorage* storage) override
    {
        // Loading must read in the order of saving: master stack, countdown, then the base object.
        // The public fields and calls are not stored.
        if (!SerializeMasterStack(storage))
            return 0;
        const HRESULT hr = storage->IsLoading() ? storage->Read(&m_iLeft, 4) : storage->Write(&m_iLeft, 4);
        return SUCCEEDED(hr) ? RtsObject::Serialize(storage) : 0;
    }

    // In the running world each motion lasts framesPerMotion runs, then the master hears of it.
    DWORD Run(DWORD) override
    {
        // The check for a value above zero keeps an idle slave silent. The count reaches 0 before
        // the report, so a motion sent from within the callback can set it anew. With
        // framesPerMotion 3 the stop is reported on the third run.
        if (m_iLeft > 0 && --m_iLeft == 0)
            ReportStop();
        return 0;
    }

    bool Lock(const tagSCO& master) override
    {
        // Checked before CSlave::Lock, so a refused master is not handed on to it.
        if (refuseLock || !Handle(master).QueryInterface(ID_ISCO_MotionCallback, nullptr))
            return false;
        return CSlave::Lock(master);
    }

    // The current master's callback, as a motion object calls it.
    void ReportStop()
    {
        CSCOInterfacePtr<ISCO_MotionCallback> master{Handle(GetCurrentMaster())};
        if (master)
            master->OnMotionStopped(m_hSelf);
    }
    bool ReportLoop()
    {
        CSCOInterfacePtr<ISCO_MotionCallback> master{Handle(GetCurrentMaster())};
        // False without a master that has the callback; otherwise the master's own answer, which
        // for Takter is false while it is inactive.
        return master && master->OnMotionLooped(m_hSelf);
    }

    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Slave2)
            return OfferInterface(static_cast<ISCO_Slave2*>(this), out);
        // With hasMotion off the request falls through to the base class, which lets a test reach
        // Takter's "Slave has no MotionInterface" paths.
        if (id == ID_ISCO_Motion && hasMotion)
            return OfferInterface(static_cast<ISCO_Motion*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    Handle GetSlaveHandle() override { return m_hSelf; }

    // A heading is the angle of the local y axis from the x axis, and unrotated that axis already
    // points at pi/2. So Face(0) rotates by -pi/2, and SlaveHeading in Takter reads 0.
    void Face(float heading) { m_Pos.m_Rotation = _CMatrix3<float>::RotationZ(heading - 1.5707963267948966); }

    bool Sneak(bool l) override { return Call("Sneak", l); }
    bool SneakBack(bool l) override { return Call("SneakBack", l); }
    bool Walk(bool l) override { return Call("Walk", l); }
    bool WalkBack(bool l) override { return Call("WalkBack", l); }
    // Overloads the per-frame Run(DWORD); the argument must be a real bool, since a plain int
    // would be ambiguous between the two.
    bool Run(bool l) override { return Call("Run", l); }
    bool Jump(bool l, float angle, float impulse) override
    {
        char text[64];
        std::snprintf(text, sizeof(text), "Jump(%d,%.4f,%.1f)", l ? 1 : 0, angle, impulse);
        return Record(text);
    }
    bool JumpTo(const tagVector&, float) override { return Record("JumpTo"); }
    bool JumpUp(bool l) override { return Call("JumpUp", l); }
    bool Turn(float heading, DWORD timeMs) override
    {
        char text[64];
        // Four decimals hide float noise when texts are compared. From heading 0, "TURNA(90,45)"
        // arrives as 1.5708 radians and 90 * 1000 / 45 = 2000 ms.
        std::snprintf(text, sizeof(text), "Turn(%.4f,%u)", heading, static_cast<unsigned>(timeMs));
        return Record(text);
    }
    bool TurnLeft(bool l) override { return Call("TurnLeft", l); }
    bool TurnRight(bool l) override { return Call("TurnRight", l); }
    bool LookAt(tagSCO) override { return Record("LookAt"); }
    bool PickUp(ePICKUPMODE mode) override { return Record("PickUp(" + std::to_string(static_cast<int>(mode)) + ")"); }
    bool Default(bool l) override { return Call("Default", l); }
    bool StrafeLeft(bool l) override { return Call("StrafeLeft", l); }
    bool StrafeRight(bool l) override { return Call("StrafeRight", l); }
    bool StepForward(bool l) override { return Call("StepForward", l); }
    bool StepBackward(bool l) override { return Call("StepBackward", l); }
    bool Crawl(bool l) override { return Call("Crawl", l); }
    void StopLoop() override { Record("StopLoop"); }
    bool CombatAction(int) override { return Record("CombatAction"); }
    ePLAYMODE SetPlayMode(ePLAYMODE mode) override { return mode; }
    bool SetPhase(char* name, bool l) override
    {
        return Record(std::string("SetPhase(") + name + "," + (l ? "1" : "0") + ")");
    }
    bool SetPhaseAct(char*, bool, tagSCO) override { return Record("SetPhaseAct"); }
    bool SetPhaseCat(char*, char*, bool) override { return Record("SetPhaseCat"); }
    void SetPause(bool pause) override { Record(pause ? "SetPause(1)" : "SetPause(0)"); }
    ePHASETYPE GetCurrentState() override { return ePT_DEFAULT; }
    DWORD GetCurrentPhase() override { return 0; }
    bool SupportState(ePHASETYPE) override { return true; }
    // From here to SetCurrentWaygraphCommand the calls just answer false: they bypass Record, so
    // they leave no line and start no countdown.
    bool GoToPoint(int, const tagVector&, tagSCO) override { return false; }
    bool GoToLocation(int, char*, tagSCO) override { return false; }
    bool GoToLocation32(int, tagString32, tagSCO) override { return false; }
    bool Follow(int, tagSCO, float, bool, tagSCO) override { return false; }
    bool Flee(int, tagSCO, float, bool, tagSCO) override { return false; }
    bool FreeFromWGMaster() override { return false; }
    bool GetCurrentWaygraphCommand(tagWaygraphCommand&) override { return false; }
    bool SetCurrentWaygraphCommand(const tagWaygraphCommand&) override { return false; }

    // What every motion call answers (the looping flag the master sees).
    bool answer = true;
    bool hasMotion = true;
    bool refuseLock = false;
    // Reports the stop from inside the motion call, as a motion object that ends the previous
    // motion at once may do.
    bool stopsAtOnce = false;
    // With 0 the countdown never starts, and Run reports no stop.
    int framesPerMotion = 3;
    // In call order; nothing in this class empties it.
    std::vector<std::string> calls;

private:
    bool Call(const char* name, bool loop) { return Record(std::string(name) + "(" + (loop ? "1" : "0") + ")"); }
    bool Record(const std::string& call)
    {
        calls.push_back(call);
        // Pausing is logged but is no motion: it must not restart the countdown, or a pause set at
        // the end of a recording would bring another stop report.
        if (call.rfind("SetPause", 0) == 0)
            return true;
        m_iLeft = framesPerMotion;
        // The master hears of the stop before this call has returned its answer. Takter's replay
        // loop only notes such a callback and sends the next command once the present one is out.
        if (stopsAtOnce)
            ReportStop();
        return answer;
    }

    // Runs left until the stop is reported; 0 while nothing plays.
    std::int32_t m_iLeft = 0;
};
