/*
 * Watches a list of objects against a sphere or an oriented box, and switches its child objects or
 * calls their scripts when a watched object crosses the border. Run drives this: it tests the
 * listed objects with IsObjectInRange, compares the answers with the stored watch states, tells
 * the scripts at once and switches the children after the loop. The handle list, watch states and
 * last positions are parallel, index i meaning one object in all three, so they are resized and
 * loaded together. ReInit makes the states unknown, and the next pass then treats every object as
 * newly seen. The attribute table also drives OnCopyObject, while Serialize keeps its own record
 * order.
 */
#include "Weckbox.h"

#include <CClassStorageException.h>
#include <CollSys.h>
#include <IClassStorage.h>
#include <IRTS.h>
#include <IRenderEngineUtility.h>
#include <ISCOFeedback.h>
#include <ISCO_Script.h>
#include <ISCO_Trigger.h>
#include <ISZ_DrawSelfParameter.h>
#include <Pixelwerk.h>
#include <RECamera.h>
#include <RETransform.h>
#include <RenderEngine.h>
#include <RtsMessage.h>
#include <SCOVersion.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

namespace
{
// The null entry ends the list.
const char* const s_Groups[] = {"Logical", nullptr};
const char* const kSerialize = "Weckbox::Serialize";
// The function a child script is looked up by. Having it also decides that the child is told
// through the function instead of being switched.
const char* const kEnterOrLeave = "OnEnterOrLeave";

// Valid only for objects of this class, as the cast is unchecked; the attribute table is the place
// that uses it.
Weckbox* Self(RtsObject* object)
{
    return static_cast<Weckbox*>(object);
}

// Null when there is no runtime, so callers have to test the result before they report anything.
ISCOFeedback* Feedback()
{
    return g_pRTS ? g_pRTS->GetFeedback() : nullptr;
}

// The attribute size comes from the member's own type, so a getter cannot copy more than the
// member holds.
template <typename T> bool CopyOut(void* value, CVar<T>& member)
{
    return CopyAttributeOut(value, member.GetAddress(), sizeof(T));
}

template <typename T> bool CopyIn(CVar<T>& member, const void* value)
{
    return CopyAttributeIn(member.GetAddress(), value, sizeof(T));
}

// Handles cross the attribute border as tagSCO, so the member is converted first and its own
// layout is never copied out.
bool CopyOut(void* value, const Handle& member)
{
    const tagSCO sco = member.ToSCO();
    return CopyAttributeOut(value, &sco, sizeof(sco));
}

bool CopyIn(Handle& member, const void* value)
{
    // Read into a local first, so that a failed copy leaves the member unchanged.
    tagSCO sco{};
    if (!CopyAttributeIn(&sco, value, sizeof(sco)))
        return false;
    member = Handle(static_cast<const _GUID&>(sco));
    return true;
}

// An absolute tolerance, used to decide whether an object has moved at all between two
// evaluations.
bool Near(float a, float b)
{
    return std::fabs(a - b) <= 1e-6f;
}

// Inclusive on every face, as the box test wants.
bool InsideBox(const _Point3<float>& p, float width, float depth, float height)
{
    // The three sizes are half extents measured from the centre: a width of 10 covers x from -10
    // to 10.
    return std::fabs(p.x) <= width && std::fabs(p.y) <= depth && std::fabs(p.z) <= height;
}

// Lets the face test in IsObjectInRange loop over the axes as 0, 1 and 2.
float Component(const _Point3<float>& p, int axis)
{
    return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

// The pointer was handed out as an ISCO_RtsObject, so it must be turned back into exactly that
// before the downcast. Casting the void pointer straight to RtsObject could give a wrong address
// under multiple inheritance.
RtsObject* ObjectOf(void* part)
{
    return static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
}

// The script interface of an object, or null; one reference when found.
ISCO_Script* ScriptOf(const Handle& object)
{
    // A caller that gets a script has to call ReleaseInterface on it when done.
    void* part = nullptr;
    if (!object.QueryInterface(ID_ISCO_Script, &part) || !part)
        return nullptr;
    return static_cast<ISCO_Script*>(part);
}

// Calls one function with one parameter of the given type; a script without it is left alone.
void RunWithParameter(ISCO_Script* script, const char* function, DATATYPEID type, void* value, const Handle& caller)
{
    // The function is looked up before the stack is touched, so a script without it keeps its
    // stack as it was.
    void* found = script->FindRezitation(function);
    if (!found)
        return;
    script->StackReset();
    script->StackPushParameter(type, 1, value, true);
    script->RunRezitation(function, found, caller);
}
} // namespace

// By default a sphere of radius 10, evaluated on every Run, that activates its children on
// entering, does nothing to them on leaving and may fire again and again. The box sizes are set
// too, so switching the shape gives a usable volume at once.
Weckbox::Weckbox(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor), m_dwLastEvaluation(0), m_bIsSphere(true), m_bRecurseActivate(false),
      m_bOnlyObjEnteredCanDeact(false), m_bActivateOnEnter(true), m_bAutoDeactivate(false), m_bDebugOn(false),
      m_dwLastFrameRun(0), m_dwRunEveryFrames(0), m_fRange(10.0f), m_fWidth(10.0f), m_fHeight(10.0f), m_fDepth(10.0f),
      m_bTriggerAlways(true), m_bAlreadyTriggered(false)
{
}

// Turns a missing name into an empty string, because the result goes into text formatting and to
// the feedback as it is.
const char* Weckbox::ObjectName()
{
    const char* name = GetName();
    return name ? name : "";
}

void Weckbox::PrintLine(const char* text)
{
    if (ISCOFeedback* feedback = Feedback())
        feedback->PrintLine(ObjectName(), text);
}

// The lowest flag bit of the runtime marks the editor. Without a runtime the answer is false, so
// nothing is drawn.
bool Weckbox::InEditor() const
{
    DWORD flags = 0;
    return g_pRTS && (*g_pRTS->GetFlags(&flags) & 1) != 0;
}

// ---- the evaluation --------------------------------------------------------------------------

void Weckbox::ReInit()
{
    // The last positions are left alone, because Run does not read them while a state is unknown.
    for (DWORD i = 0; i < m_WatchStates.GetSize(); ++i)
        *m_WatchStates[i] = eWS_UNKNOWN;
}

// Forgets the states when the last evaluation is not later than the runtime's time stamp, or lies
// in the future. With a stamp of 600 and now at 1000, a last evaluation at 900 keeps the states
// and one at 500 drops them; at 900 with now at 800 the clock has gone back, so they are dropped
// too. A new object starts with 0 and therefore always counts as stale.
void Weckbox::ResetStaleStates(DWORD now)
{
    const DWORD stamp = g_pRTS ? g_pRTS->GetTimeStamp() : 0;
    if (m_dwLastEvaluation <= stamp || m_dwLastEvaluation > now)
        ReInit();
}

void Weckbox::Activate(Handle, DWORD time)
{
    // Run compares this time with the clock, so it is set on activation and not only by an
    // evaluation.
    m_dwLastEvaluation = time;
    ReInit();
}

void Weckbox::Deactivate(Handle, DWORD)
{
    // Puts the children into the state that leaving would give them, since no evaluation follows
    // to do it. A volume that has used up its single firing leaves them as they are.
    if (!m_bAlreadyTriggered && m_bAutoDeactivate)
        RecursivelyActivateDeactivate(m_hSelf, !m_bActivateOnEnter, false);
    ReInit();
}

// Called repeatedly with the current time. The frame counter restarts at 0 on an evaluation and is
// raised at the end of every call, so with RunEveryFrames at 3 it reads 1, 2, 3 on the following
// calls and every third call evaluates. Both 0 and 1 evaluate on every call.
DWORD Weckbox::Run(DWORD now)
{
    ResetStaleStates(now);
    if (m_dwLastFrameRun >= m_dwRunEveryFrames && !m_bAlreadyTriggered)
    {
        m_dwLastEvaluation = now;
        m_dwLastFrameRun = 0;
        // What the whole pass means for the children: 1 for entering, -1 for leaving, 0 for
        // nothing. The first change that counts decides, and later ones in the same pass still
        // reach the scripts but do not alter it.
        int outcome = 0;
        char line[320];
        // The list may not change under us: a script run from here can set HandleList.
        for (DWORD i = 0; i < m_HandleList.GetSize(); ++i)
        {
            // A null handle or an object that cannot be reached is skipped, and its state stays as
            // it was.
            const Handle object(static_cast<const _GUID&>(*m_HandleList[i]));
            void* part = nullptr;
            if (object.IsNull() || !object.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
                continue;
            RtsObject* watched = ObjectOf(part);
            // Copied before any script runs, so the test and the stored position agree even if a
            // script moves the object.
            const _CCoordSystem<float> current = *watched->GetPos();
            const _Point3<float> translation = current.m_Translation;
            // An unknown state has no usable last position, so the present one stands in for it.
            // The object then counts as standing still and no path is tested.
            const bool first = *m_WatchStates[i] == eWS_UNKNOWN;
            const _Point3<float> previous = first ? translation : ToPoint(*m_LastPositions[i]);
            // The last position is replaced only after the test has used it, as the path between
            // the two is what is tested.
            const bool inside = IsObjectInRange(current, previous);
            *m_LastPositions[i] = tagVector{translation.x, translation.y, translation.z};
            const char* name = g_pRTS ? g_pRTS->GetName(object) : nullptr;
            if (!name)
                name = "";
            if (first)
            {
                *m_WatchStates[i] = inside ? eWS_INSIDE : eWS_OUTSIDE;
                // An object that is already inside when first seen counts as entering; one that is
                // outside is recorded without any call.
                if (inside)
                {
                    if (m_bOnlyObjEnteredCanDeact && m_hObjectEnteredFirst.IsNull())
                        m_hObjectEnteredFirst = object;
                    if (outcome == 0)
                        outcome = 1;
                    std::snprintf(line, sizeof(line), "SCO enters %s", name);
                    PrintLine(line);
                    CallEnterLeaveScript(object, 1);
                    RecursivelyCallEnterLeaveScript(m_hSelf, true);
                }
            }
            else
            {
                const int now_state = inside ? eWS_INSIDE : eWS_OUTSIDE;
                // Only a change of state is reported, so an object that stays inside does not call
                // the scripts on every pass.
                if (now_state != *m_WatchStates[i])
                {
                    *m_WatchStates[i] = now_state;
                    std::snprintf(line, sizeof(line), "SCO %s %s", inside ? "enters" : "leaves", name);
                    PrintLine(line);
                    CallEnterLeaveScript(object, now_state);
                    RecursivelyCallEnterLeaveScript(m_hSelf, inside);
                    if (outcome == 0)
                    {
                        // Without the restriction, any change counts and the new state serves as
                        // the outcome. With it, only the object that entered first matters: if A
                        // enters and then B, B's entering and leaving change nothing for the
                        // children, and they hear of it only when A leaves.
                        if (!m_bOnlyObjEnteredCanDeact)
                            outcome = now_state;
                        else if (m_hObjectEnteredFirst == object && !inside)
                        {
                            outcome = -1;
                            // Freed so that the next object to enter can take the place. One that
                            // is already inside does not take it over, as no change of state
                            // happens for it.
                            m_hObjectEnteredFirst = Handle();
                        }
                        else if (inside && m_hObjectEnteredFirst.IsNull())
                        {
                            // Remembered before the children are switched after the loop, because
                            // a trigger child is given this handle.
                            m_hObjectEnteredFirst = object;
                            outcome = 1;
                        }
                    }
                }
            }
            // Pairs with the query at the top of the loop; the object is held until its scripts
            // have run.
            watched->ReleaseInterface();
        }
        // Switching waits until the whole list has been walked, so the children are switched at
        // most once per pass. With ActivateOnEnter off the meaning is reversed: entering
        // deactivates them, and leaving activates them if AutoDeactivate is on.
        if (outcome == 1)
            RecursivelyActivateDeactivate(m_hSelf, m_bActivateOnEnter, true);
        else if (outcome == -1 && m_bAutoDeactivate)
            RecursivelyActivateDeactivate(m_hSelf, !m_bActivateOnEnter, false);
        // Leaving uses up the single firing as well as entering does. From then on no pass
        // evaluates anything until the flag is cleared through its attribute or by loading.
        if (outcome != 0 && !m_bTriggerAlways)
            m_bAlreadyTriggered = true;
    }
    // Counted on every call, also when nothing was evaluated, since this is what brings the next
    // evaluation nearer.
    m_dwLastFrameRun = m_dwLastFrameRun + 1;
    return 0;
}

// Tells the one script named by EnterLeaveScript, apart from the scripts among the children. A
// value of 1 selects OnEnter and any other OnLeave; a script that lacks the function is passed
// over.
void Weckbox::CallEnterLeaveScript(const Handle& object, int entered)
{
    if (m_hEnterLeaveScript.IsNull())
        return;
    ISCO_Script* script = ScriptOf(m_hEnterLeaveScript);
    if (!script)
        return;
    const char* function = entered == 1 ? "OnEnter" : "OnLeave";
    if (void* found = script->FindRezitation(function))
    {
        script->StackReset();
        // The script receives the object that crossed the border as its argument, while the volume
        // itself is named as the caller in the run below.
        tagSCO reference = object.ToSCO();
        script->StackPushParameter(DT_SCO, 1, &reference, true);
        // The line is only for information: an object without a name still gets its function run.
        if (const char* objectName = g_pRTS->GetName(object))
        {
            const char* scriptName = g_pRTS->GetName(m_hEnterLeaveScript);
            char line[320];
            std::snprintf(line, sizeof(line), "Running script function %s( %s ) of SCO %s", function, objectName,
                          scriptName ? scriptName : "");
            PrintLine(line);
        }
        script->RunRezitation(function, found, m_hSelf);
    }
    script->ReleaseInterface();
}

// Offers the enter or leave news to the scripts among the direct children, and deeper only with
// RecurseActivate. Run calls it on every change of state, even where OnlyObjEnteredCanDeact or the
// first outcome keeps the children from being switched.
void Weckbox::RecursivelyCallEnterLeaveScript(const Handle& container, bool entered)
{
    void* part = nullptr;
    if (container.IsNull() || !container.QueryInterface(ID_ISCO_SCOContainer, &part) || !part)
        return;
    auto* children = static_cast<ISCO_SCOContainer*>(part);
    SCOPOSITION pos = children->GetHeadPosition();
    while (pos)
    {
        // GetNext moves the position on before the child's script runs, so the loop does not need
        // the child afterwards.
        const Handle child = children->GetNext(pos);
        if (ISCO_Script* script = ScriptOf(child))
        {
            void* self = nullptr;
            if (child.QueryInterface(ID_ISCO_RtsObject, &self) && self)
            {
                // A fresh copy for each child, because the parameter is passed by address and must
                // not carry over what a script did to it.
                bool value = entered;
                RunWithParameter(script, kEnterOrLeave, DT_BOOL, &value, m_hSelf);
                ObjectOf(self)->ReleaseInterface();
            }
            script->ReleaseInterface();
        }
        // Deeper levels are visited whether or not this child has a script, so a plain group in
        // between does not cut off the scripts below it.
        if (m_bRecurseActivate)
            RecursivelyCallEnterLeaveScript(child, entered);
    }
    children->ReleaseInterface();
}

// The volume names itself as the one that causes the switch.
void Weckbox::SwitchChild(const Handle& child, bool activate)
{
    if (activate)
        g_pRTS->Activate(m_hSelf, child, true, true);
    else
        g_pRTS->Deactivate(m_hSelf, child, true);
}

// Acts on each child by kind: a script that has OnEnterOrLeave is skipped, another script is
// switched, a trigger is fired, and anything else is switched. The two flags are separate because
// they can differ: with ActivateOnEnter off, entering gives activate false and entering true.
void Weckbox::RecursivelyActivateDeactivate(const Handle& container, bool activate, bool entering)
{
    void* part = nullptr;
    if (!g_pRTS || container.IsNull() || !container.QueryInterface(ID_ISCO_SCOContainer, &part) || !part)
        return;
    auto* children = static_cast<ISCO_SCOContainer*>(part);
    SCOPOSITION pos = children->GetHeadPosition();
    while (pos)
    {
        const Handle child = children->GetNext(pos);
        void* self = nullptr;
        // The position has already moved on, so skipping an unreachable child cannot loop forever.
        if (!child.QueryInterface(ID_ISCO_RtsObject, &self) || !self)
            continue;
        // The query only proves that the child can be reached, so its reference is given back at
        // once.
        ObjectOf(self)->ReleaseInterface();
        void* trigger = nullptr;
        if (ISCO_Script* script = ScriptOf(child))
        {
            // A script that answers the enter-or-leave function was told through it.
            if (!script->FindRezitation(kEnterOrLeave))
            {
                // The stack is emptied before the switch, so the script does not start with
                // parameters left over from an earlier call.
                script->StackReset();
                SwitchChild(child, activate);
            }
            script->ReleaseInterface();
        }
        else if (child.QueryInterface(ID_ISCO_Trigger, &trigger) && trigger)
        {
            // The trigger only points to the data until it fires: both live until DoTrigger.
            char function[256] = {};
            // A trigger is told the direction by name, so it depends on entering and not on
            // whether the children are being activated.
            std::strcpy(function, entering ? "OnEnter" : "OnLeave");
            tagSCO first = m_hObjectEnteredFirst.ToSCO();
            auto* target = static_cast<ISCO_Trigger*>(trigger);
            // The function name goes in before the handle, and both before DoTrigger.
            target->PushTriggerData(DT_STRING256, function);
            target->PushTriggerData(DT_SCO, &first);
            target->DoTrigger();
            target->ReleaseInterface();
        }
        else
            SwitchChild(child, activate);
        // Runs for every kind of child, including triggers and scripts that were not switched
        // themselves.
        if (m_bRecurseActivate)
            RecursivelyActivateDeactivate(child, activate, entering);
    }
    children->ReleaseInterface();
}

// ---- the volume ------------------------------------------------------------------------------

bool Weckbox::IsObjectInRange(const _CCoordSystem<float>& current, const _Point3<float>& previous)
{
    // Tests the path since the last evaluation and not just the present place, so a fast object
    // cannot jump through the volume unseen. For the box this also means that a step from inside
    // to outside still counts as inside, and the leaving shows on the next evaluation.
    const _Point3<float>& b = current.m_Translation;
    const _Point3<float>& c = m_Pos.m_Translation;
    const float range = m_fRange, width = m_fWidth, depth = m_fDepth, height = m_fHeight;
    // Compared in world space, before the shape matters, as both shapes treat an object at rest as
    // a single point.
    const bool still = Near(previous.x, b.x) && Near(previous.y, b.y) && Near(previous.z, b.z);
    if (m_bIsSphere)
    {
        // Strictly less, so a resting object exactly on the surface is outside, while the box
        // counts its faces as inside.
        if (still)
            return (b - c).Length() < range;
        // The sphere takes its radius and the square of it, and both have to come from the same
        // range.
        CollSys::CSphere3d sphere{{c.x, c.y, c.z}, range, range * range};
        CollSys::CVertex3d from{b.x, b.y, b.z};
        CollSys::CVertex3d to{previous.x, previous.y, previous.z};
        return DoesEdgeIntersectSphere(&sphere, &from, &to);
    }
    // Brought into the volume's own space, where the box is aligned with the axes even when the
    // volume is turned.
    const _Point3<float> p = m_Pos.InverseTransform(b);
    if (InsideBox(p, width, depth, height))
        return true;
    // Without movement there is no path left to cut a face, and the point itself has just been
    // found outside.
    if (still)
        return false;
    const _Point3<float> s = m_Pos.InverseTransform(previous);
    if (InsideBox(s, width, depth, height))
        return true;
    // From here both ends are outside, and only a path that passes right through can still count.
    // It runs from the present place p, at t = 0, to the previous one s, at t = 1.
    const _Point3<float> d = s - p;
    // Faces in the order y, x, z, the positive face of each first.
    const int axes[3] = {1, 0, 2};
    // Indexed by axis, so the order is x, y, z: depth belongs to y and height to z.
    const float extents[3] = {width, depth, height};
    for (int axis : axes)
    {
        const float dc = Component(d, axis);
        // A path parallel to this pair of faces never crosses them, and the division below would
        // be by zero.
        if (dc == 0.0f)
            continue;
        const float extent = extents[axis];
        for (float face : {extent, -extent})
        {
            // With a width of 10, p.x at 15 and s.x at -15, dc is -30 and the face at 10 gives t =
            // -5 / -30, about 0.17. That lies between 0 and 1, so the path does reach the plane of
            // this face.
            const float t = (face - Component(p, axis)) / dc;
            if (t < 0.0f || t > 1.0f)
                continue;
            const _Point3<float> q = p + d * t;
            bool within = true;
            // Reaching the plane is not enough: the point must also lie within the face, so the
            // two other coordinates are checked. The face's own axis is left out, where rounding
            // could put the point just beyond the extent.
            for (int other = 0; other < 3; ++other)
                if (other != axis && std::fabs(Component(q, other)) > extents[other])
                    within = false;
            if (within)
                return true;
        }
    }
    return false;
}

// Either pointer may be null when the caller wants only one corner.
void Weckbox::GetBBox(_Point3<float>* min, _Point3<float>* max)
{
    const _Point3<float>& c = m_Pos.m_Translation;
    const _Point3<float> half =
        m_bIsSphere ? _Point3<float>(m_fRange, m_fRange, m_fRange) : _Point3<float>(m_fWidth, m_fDepth, m_fHeight);
    if (min)
        *min = c - half;
    if (max)
        *max = c + half;
}

void Weckbox::GetBSphere(_Point3<float>* centre, float* radius)
{
    if (centre)
        *centre = m_Pos.m_Translation;
    if (radius)
    {
        // The radius of the box reaches from the centre to a corner: half extents of 10, 10 and 10
        // give the root of 300, about 17.3.
        const float w = m_fWidth, h = m_fHeight, d = m_fDepth;
        *radius = m_bIsSphere ? m_fRange.Get() : std::sqrt(w * w + h * h + d * d);
    }
}

void Weckbox::PotentiallyVisible() {}

void Weckbox::Render(const CRECamera&) {}

// The volume is drawn half see-through, and its drawing sits in RenderTransparent while Render is
// empty.
bool Weckbox::IsTransparent()
{
    return true;
}

void Weckbox::RenderTransparent(const CRECamera& camera)
{
    // In the editor exactly one of two ways draws the volume: this one with DebugOn set, Draw3D
    // without it. The opposite tests keep it from being drawn twice.
    if (InEditor() && m_bDebugOn)
        DrawSelf3d(camera);
}

void Weckbox::Draw3D(ISZ_DrawSelfParameter* parameter)
{
    if (!parameter || !InEditor() || m_bDebugOn)
        return;
    if (CRECamera* camera = parameter->GetCamera())
        DrawSelf3d(*camera);
}

void Weckbox::Draw2D(ISZ_DrawSelfParameter*) {}

// Draws the volume as a red, see-through shape, and does nothing outside the editor or without a
// render device.
void Weckbox::DrawSelf3d(const CRECamera& camera)
{
    if (!InEditor())
        return;
    CRenderEngine* device = RE;
    IRenderEngineUtility* utility = REU;
    if (!device || !utility)
        return;
    device->SetShadeMode(1);
    device->SetCullMode(2);
    device->SetZBufferState(true, false, 1);
    device->SetStageOperation(0, 0);
    device->SetStageOperation(1, 0);
    device->SetAlphaBlend(true, 4, 5);
    // The transform goes into a copy, as the caller's camera is const and still needed. With the
    // volume's position applied, the shape can be drawn around the origin with its plain extents.
    CRECamera local = camera;
    local.ApplyTransform(CRETransform(m_Pos));
    device->SetCameraTransform(local);
    const float colour[4] = {1.0f, 0.0f, 0.0f, 0.25f};
    const _Point3<float> origin(0.0f, 0.0f, 0.0f);
    if (m_bIsSphere)
    {
        const _Point3<float> radii(m_fRange, m_fRange, m_fRange);
        utility->DrawEllipsoid(origin, radii, colour, 1);
        device->SetCullMode(1);
        utility->DrawEllipsoid(origin, radii, colour, 1);
        return;
    }
    // Width, depth, height in the order x, y, z, the same as in the range test, so the picture
    // matches the volume that is tested.
    const _Point3<float> half(m_fWidth, m_fDepth, m_fHeight);
    utility->DrawBox(origin, half, colour);
    device->SetCullMode(1);
    utility->DrawBox(origin, half, colour);
    device->SetCameraTransform(camera);
}

// ---- lifecycle -------------------------------------------------------------------------------

void Weckbox::AfterLoad()
{
    RtsObject::AfterLoad();
}

void Weckbox::BeforeSave() {}

void Weckbox::AfterSave() {}

void Weckbox::OnBeforeDelete()
{
    RtsObject::OnBeforeDelete();
}

bool Weckbox::OnBeforeRemove(Handle child)
{
    return RtsObject::OnBeforeRemove(child);
}

void Weckbox::LoadDetailData() {}

void Weckbox::UnloadDetailData() {}

// Copies attribute by attribute through the table, so a new row is copied without a change here.
// HandleListSize has to stand before HandleList in the table: setting the size makes room in the
// target, and setting the list then fills just as many entries as the target has. The rows of the
// base class are left to RtsObject::OnCopyObject.
bool Weckbox::OnCopyObject(Handle& other)
{
    void* part = nullptr;
    if (!other.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return false;
    RtsObject* target = ObjectOf(part);
    IDatatypeManager* types = g_pRTS ? g_pRTS->GetDatatypeManager() : nullptr;
    Attribute row{};
    // Without a datatype manager no row can be measured, so the loop is skipped and only the base
    // class copies.
    for (DWORD i = 0; types && ClassAttributes(this, i, &row, nullptr, false); ++i)
    {
        DWORD size = 0;
        // A row whose type is unknown or that lacks a getter or setter is passed over and does not
        // stop the copy.
        if (!types->GetTypeInfo(row.type, nullptr, &size, nullptr, nullptr) || !row.get || !row.set)
            continue;
        const std::size_t bytes = static_cast<std::size_t>(size) * row.count;
        // An empty handle list gives a count of 0 and so no bytes; the size row has already
        // emptied the target's list.
        if (!bytes)
            continue;
        // The handle list row is as long as the list, so the buffer is sized per row.
        BYTE* buffer = new (std::nothrow) BYTE[bytes]();
        if (!buffer)
            continue;
        // The target is set only from a buffer that the getter filled.
        if (row.get(this, buffer))
            row.set(target, buffer);
        delete[] buffer;
    }
    target->ReleaseInterface();
    return RtsObject::OnCopyObject(other);
}

// ---- persistence -----------------------------------------------------------------------------

namespace
{
// A transfer failure without an exception: reported like one, so a corrupt record is never
// refused silently.
struct CRecordFault
{
    // Not owned: the pointer has to outlive the throw, which the string literals passed here do.
    const char* text;
};

// One call serves both directions, so reading and writing cannot drift apart in order or size.
void Transfer(IClassStorage* storage, bool loading, void* data, DWORD size, const char* what)
{
    const HRESULT hr = loading ? storage->Read(data, size) : storage->Write(data, size);
    if (FAILED(hr))
        throw CRecordFault{what};
}

// The same for members that serialize themselves; these find the direction from the storage.
void Transfer(ISerialize& member, IClassStorage* storage, const char* what)
{
    if (!member.Serialize(storage))
        throw CRecordFault{what};
}
} // namespace

// Returns 1 or 0 style success and lets no exception out. The order of the transfers is the layout
// of the record, so a line moved or added here changes the format and needs a new version number.
int Weckbox::Serialize(IClassStorage* storage)
{
    if (!storage)
        return 0;
    const bool loading = storage->IsLoading() != 0;
    try
    {
        CSCOVersion version(Version);
        Transfer(version, storage, "Can't read the version");
        // Any other version is refused before more is read, since the fields after it could not be
        // told apart.
        if (loading && version.GetVersion() != Version)
        {
            RtsMessage(2, kSerialize, "Unsupported version %d (expected %d)", version.GetVersion(), Version);
            return 0;
        }
        // States that have gone stale are forgotten before they are copied below, so the record
        // does not keep them.
        if (!loading)
            ResetStaleStates(g_pRTS ? g_pRTS->GetTime() : 0);

        // A record is read into copies and taken over only when it is complete, so a corrupt
        // one leaves the object as it was.
        float extents[4] = {m_fRange, m_fWidth, m_fHeight, m_fDepth};
        Handle script = m_hEnterLeaveScript, first = m_hObjectEnteredFirst;
        CVar<DWORD> every = m_dwRunEveryFrames, frames = m_dwLastFrameRun;
        CVar<bool> flags[] = {m_bActivateOnEnter, m_bAutoDeactivate, m_bRecurseActivate, m_bOnlyObjEnteredCanDeact,
                              m_bIsSphere,        m_bDebugOn,        m_bTriggerAlways,   m_bAlreadyTriggered};
        CVarStructArray<tagSCO> handles = m_HandleList;
        CVarStructArray<tagVector> positions = m_LastPositions;
        CVarStructArray<int> states = m_WatchStates;

        // Written as one block in the order range, width, height, depth, which the assignments
        // after loading have to repeat.
        Transfer(storage, loading, extents, sizeof(extents), "Can't read the extents");
        Transfer(script, storage, "Can't read EnterLeaveScript");
        Transfer(first, storage, "Can't read ObjectEnteredFirst");
        Transfer(every, storage, "Can't read RunEveryFrames");
        Transfer(frames, storage, "Can't read LastFrameRun");
        // The flags go by position: entry i here must be the same member as entry i of the targets
        // used when the record is taken over.
        for (CVar<bool>& flag : flags)
            Transfer(flag, storage, "Can't read the flags");
        Transfer(handles, storage, "Can't read HandleList");
        Transfer(positions, storage, "Can't read the last positions");
        Transfer(states, storage, "Can't read the watch states");
        if (loading)
        {
            // Entry i of each list belongs to the same watched object.
            const DWORD n = handles.GetSize();
            // Run uses one index for all three lists, so a record with 3 handles but only 2 states
            // would make it read past the end.
            if (positions.GetSize() != n || states.GetSize() != n)
                throw CRecordFault{"The lists of the record differ in length"};
            m_fRange = extents[0];
            m_fWidth = extents[1];
            m_fHeight = extents[2];
            m_fDepth = extents[3];
            m_hEnterLeaveScript = script;
            m_hObjectEnteredFirst = first;
            m_dwRunEveryFrames = every;
            m_dwLastFrameRun = frames;
            CVar<bool>* targets[] = {&m_bActivateOnEnter,        &m_bAutoDeactivate,  &m_bRecurseActivate,
                                     &m_bOnlyObjEnteredCanDeact, &m_bIsSphere,        &m_bDebugOn,
                                     &m_bTriggerAlways,          &m_bAlreadyTriggered};
            for (std::size_t i = 0; i < std::size(targets); ++i)
                *targets[i] = flags[i];
            m_HandleList = handles;
            m_LastPositions = positions;
            m_WatchStates = states;
        }
    }
    catch (const CRecordFault& fault)
    {
        RtsMessage(2, kSerialize, "%s", fault.text);
        return 0;
    }
    catch (const CClassStorageException& exception)
    {
        RtsMessage(2, kSerialize, "%s", exception.GetText());
        return 0;
    }
    catch (...)
    {
        RtsMessage(2, kSerialize, "Unknown Exception");
        return 0;
    }
    // The base class part stands last in the record, and its result decides the outcome.
    return RtsObject::Serialize(storage);
}

// ---- attributes ------------------------------------------------------------------------------

bool Weckbox::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // Only the shape's own extents are offered for editing.
    const bool sphere = object ? Self(object)->m_bIsSphere.Get() : true;
    const bool box = !sphere;
    // The HandleList row covers the whole list, so its count follows the object: with 3 handles a
    // caller needs room for 3 entries. Without an object the table describes the class, as a
    // sphere with one entry.
    const DWORD listLength = object ? Self(object)->m_HandleList.GetSize() : 1;
    // Built anew on each call, because the shape flags and the list length depend on the object
    // asked.
    const Attribute rows[] = {
        {DT_BOOL, 1, "ActivateOnEnter", true, true, true, GetRow<&Weckbox::GetActivateOnEnter>,
         SetRow<&Weckbox::SetActivateOnEnter>},
        {DT_BOOL, 1, "AutoDeactivate", true, true, true, GetRow<&Weckbox::GetAutoDeactivate>,
         SetRow<&Weckbox::SetAutoDeactivate>},
        {DT_BOOL, 1, "RecurseActivate", true, true, true, GetRow<&Weckbox::GetRecurseActivate>,
         SetRow<&Weckbox::SetRecurseActivate>},
        {DT_BOOL, 1, "OnlyObjEnteredCanDeact", true, true, true, GetRow<&Weckbox::GetOnlyObjEnteredCanDeact>,
         SetRow<&Weckbox::SetOnlyObjEnteredCanDeact>},
        {DT_BOOL, 1, "IsSphere", true, true, true, GetRow<&Weckbox::GetIsSphere>,
         NotifyRow<&Weckbox::SetIsSphere, "IsSphere">},
        {DT_BOOL, 1, "DebugOn", false, false, true, GetRow<&Weckbox::GetDebugOn>, SetRow<&Weckbox::SetDebugOn>},
        {DT_BOOL, 1, "TriggerAlways", true, true, true, GetRow<&Weckbox::GetTriggerAlways>,
         SetRow<&Weckbox::SetTriggerAlways>},
        {DT_BOOL, 1, "AlreadyTriggered", true, true, true, GetRow<&Weckbox::GetAlreadyTriggered>,
         SetRow<&Weckbox::SetAlreadyTriggered>},
        {DT_DWORD, 1, "RunEveryFrames", true, true, true, GetRow<&Weckbox::GetRunEveryFrames>,
         SetRow<&Weckbox::SetRunEveryFrames>},
        {DT_DWORD, 1, "LastFrameRun", false, false, true, GetRow<&Weckbox::GetLastFrameRun>,
         SetRow<&Weckbox::SetLastFrameRun>},
        {DT_SCO, 1, "EnterLeaveScript", true, true, true, GetRow<&Weckbox::GetEnterLeaveScript>,
         SetRow<&Weckbox::SetEnterLeaveScript>},
        {DT_SCO, 1, "ObjectEnteredFirst", false, false, true, GetRow<&Weckbox::GetObjectEnteredFirst>,
         SetRow<&Weckbox::SetObjectEnteredFirst>},
        {DT_FLOAT, 1, "Range", sphere, sphere, true, GetRow<&Weckbox::GetRange>, SetRow<&Weckbox::SetRange>},
        {DT_FLOAT, 1, "Width", box, box, true, GetRow<&Weckbox::GetWidth>, SetRow<&Weckbox::SetWidth>},
        {DT_FLOAT, 1, "Height", box, box, true, GetRow<&Weckbox::GetHeight>, SetRow<&Weckbox::SetHeight>},
        {DT_FLOAT, 1, "Depth", box, box, true, GetRow<&Weckbox::GetDepth>, SetRow<&Weckbox::SetDepth>},
        {DT_INT, 1, "HandleListSize", true, true, true, GetRow<&Weckbox::GetHandleListSize>,
         NotifyRow<&Weckbox::SetHandleListSize, "HandleListSize">},
        {DT_SCO, listLength, "HandleList", true, true, true, GetRow<&Weckbox::GetHandleList>,
         NotifyRow<&Weckbox::SetHandleList, "HandleList">},
    };
    // Picks the row for the index and, with withBases, can go on into the table of the base class.
    return WalkAttributes(rows, std::size(rows), "Weckbox", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool Weckbox::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

// Starts at the base class table, so the rows of this class are left out.
bool Weckbox::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

// The getters and setters from here on are the targets of the table's rows. They take a raw buffer
// that holds the type named in the row, and return whether the copy was done.
bool Weckbox::GetRecurseActivate(void* v)
{
    return CopyOut(v, m_bRecurseActivate);
}
bool Weckbox::SetRecurseActivate(void* v)
{
    return CopyIn(m_bRecurseActivate, v);
}
bool Weckbox::GetOnlyObjEnteredCanDeact(void* v)
{
    return CopyOut(v, m_bOnlyObjEnteredCanDeact);
}
bool Weckbox::SetOnlyObjEnteredCanDeact(void* v)
{
    return CopyIn(m_bOnlyObjEnteredCanDeact, v);
}
bool Weckbox::GetActivateOnEnter(void* v)
{
    return CopyOut(v, m_bActivateOnEnter);
}
// Turning this off reverses both directions, as the leaving side uses its negation.
bool Weckbox::SetActivateOnEnter(void* v)
{
    return CopyIn(m_bActivateOnEnter, v);
}
bool Weckbox::GetAutoDeactivate(void* v)
{
    return CopyOut(v, m_bAutoDeactivate);
}
bool Weckbox::SetAutoDeactivate(void* v)
{
    return CopyIn(m_bAutoDeactivate, v);
}
bool Weckbox::GetDebugOn(void* v)
{
    return CopyOut(v, m_bDebugOn);
}
bool Weckbox::SetDebugOn(void* v)
{
    return CopyIn(m_bDebugOn, v);
}
bool Weckbox::GetObjectEnteredFirst(void* v)
{
    return CopyOut(v, m_hObjectEnteredFirst);
}
// An empty handle frees the place, so the next object to enter becomes the one that counts.
bool Weckbox::SetObjectEnteredFirst(void* v)
{
    return CopyIn(m_hObjectEnteredFirst, v);
}
bool Weckbox::GetEnterLeaveScript(void* v)
{
    return CopyOut(v, m_hEnterLeaveScript);
}
bool Weckbox::SetEnterLeaveScript(void* v)
{
    return CopyIn(m_hEnterLeaveScript, v);
}
bool Weckbox::GetLastFrameRun(void* v)
{
    return CopyOut(v, m_dwLastFrameRun);
}
bool Weckbox::SetLastFrameRun(void* v)
{
    return CopyIn(m_dwLastFrameRun, v);
}
bool Weckbox::GetRunEveryFrames(void* v)
{
    return CopyOut(v, m_dwRunEveryFrames);
}
// The new interval is compared with the running counter on the next Run, so a shorter one can take
// effect at once.
bool Weckbox::SetRunEveryFrames(void* v)
{
    return CopyIn(m_dwRunEveryFrames, v);
}
bool Weckbox::GetRange(void* v)
{
    return CopyOut(v, m_fRange);
}
// Used by the sphere only; the box keeps its own three sizes.
bool Weckbox::SetRange(void* v)
{
    return CopyIn(m_fRange, v);
}
bool Weckbox::GetWidth(void* v)
{
    return CopyOut(v, m_fWidth);
}
// A half extent: 10 makes the box 20 wide.
bool Weckbox::SetWidth(void* v)
{
    return CopyIn(m_fWidth, v);
}
bool Weckbox::GetHeight(void* v)
{
    return CopyOut(v, m_fHeight);
}
bool Weckbox::SetHeight(void* v)
{
    return CopyIn(m_fHeight, v);
}
bool Weckbox::GetDepth(void* v)
{
    return CopyOut(v, m_fDepth);
}
bool Weckbox::SetDepth(void* v)
{
    return CopyIn(m_fDepth, v);
}
bool Weckbox::GetTriggerAlways(void* v)
{
    return CopyOut(v, m_bTriggerAlways);
}
bool Weckbox::SetTriggerAlways(void* v)
{
    return CopyIn(m_bTriggerAlways, v);
}
bool Weckbox::GetAlreadyTriggered(void* v)
{
    return CopyOut(v, m_bAlreadyTriggered);
}
// Setting it to false lets a volume that fires only once fire again.
bool Weckbox::SetAlreadyTriggered(void* v)
{
    return CopyIn(m_bAlreadyTriggered, v);
}

bool Weckbox::GetIsSphere(void* v)
{
    return CopyOut(v, m_bIsSphere);
}

bool Weckbox::SetIsSphere(void* v)
{
    // The feedback hears of the new shape only after the value is in place, because the extents
    // offered for editing depend on it.
    if (!CopyIn(m_bIsSphere, v))
        return false;
    if (ISCOFeedback* feedback = Feedback())
        feedback->OnShapeChanged(ObjectName());
    return true;
}

bool Weckbox::GetHandleListSize(void* v)
{
    // The length is taken from the list itself, so there is no separate counter to keep in step.
    const int n = static_cast<int>(m_HandleList.GetSize());
    return CopyAttributeOut(v, &n, sizeof(n));
}

bool Weckbox::SetHandleListSize(void* v)
{
    int n = 0;
    if (!CopyAttributeIn(&n, v, sizeof(n)))
        return false;
    // A negative size would be a count of four billion; it empties the list instead.
    return SetHandleListSizeInternal(n > 0 ? static_cast<DWORD>(n) : 0);
}

bool Weckbox::SetHandleListSizeInternal(DWORD n)
{
    // Growing can fail for any of the lists, so the work is done on copies. Run and Serialize rely
    // on equal lengths.
    CVarStructArray<tagSCO> handles = m_HandleList;
    CVarStructArray<int> states = m_WatchStates;
    CVarStructArray<tagVector> positions = m_LastPositions;
    // The three lists change together or not at all.
    if (handles.SetSize(n) && states.SetSize(n) && positions.SetSize(n))
    {
        m_HandleList = handles;
        m_WatchStates = states;
        m_LastPositions = positions;
    }
    // The number of entries in the HandleList row has changed, so whoever shows it has to ask for
    // it again.
    if (ISCOFeedback* feedback = Feedback())
        feedback->OnAttributeChanged(ObjectName(), "HandleList");
    return true;
}

bool Weckbox::GetHandleList(void* v)
{
    if (!v)
        return false;
    // The buffer must have room for the whole list. An empty list writes nothing and is still a
    // success.
    if (m_HandleList.GetSize())
        std::memcpy(v, m_HandleList.GetData(), std::size_t(m_HandleList.GetSize()) * sizeof(tagSCO));
    return true;
}

bool Weckbox::SetHandleList(void* v)
{
    if (!v)
        return false;
    // Reads as many entries as the list has now and never resizes it, so a caller with a different
    // number has to set HandleListSize first.
    if (m_HandleList.GetSize())
        std::memcpy(m_HandleList.GetData(), v, std::size_t(m_HandleList.GetSize()) * sizeof(tagSCO));
    return true;
}

// ---- interfaces ------------------------------------------------------------------------------

bool Weckbox::QueryInterface(DWORD interfaceId, void** out)
{
    // Each case casts to the interface it answers before the pointer becomes void, because the
    // base parts of the object lie at different addresses. Ids not listed here go to the base
    // class.
    switch (interfaceId)
    {
    case ID_ISCO_DrawSelf3D:
    // Shares the drawing interface's pointer, so the bounding methods are reached through that
    // part.
    case ID_ISCO_BoundingBox:
        return OfferInterface(static_cast<ISCO_DrawSelf3D*>(this), out);
    case ID_ISCO_SZDrawSelf:
        return OfferInterface(static_cast<ISCO_SZDrawSelf*>(this), out);
    case ID_ISCO_SzenarixFeedback:
        return OfferInterface(static_cast<ISCO_SzenarixFeedback*>(this), out);
    case ID_ISCO_Weckbox:
        return OfferInterface(static_cast<ISCO_Weckbox*>(this), out);
    default:
        return RtsObject::QueryInterface(interfaceId, out);
    }
}

void Weckbox::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

void Weckbox::OnOpen() {}
void Weckbox::OnClose() {}
void Weckbox::OnConsoleChar(char, int, int) {}
void Weckbox::OnConsoleLButton(int, int) {}
void Weckbox::OnAttributChanged(char*) {}
void Weckbox::OnPositionChanged() {}

const char* Weckbox::GetDefaultScriptName(int index, char*)
{
    // Shared by all volumes and overwritten by the next call, so a caller that keeps the name has
    // to copy it.
    static char s_szName[320];
    s_szName[0] = '\0';
    // A volume named Gate gets "GateSC0". Any other index leaves the string empty.
    if (index == 0)
        std::snprintf(s_szName, sizeof(s_szName), "%s%s%d", ObjectName(), "SC", 0);
    return s_szName;
}

const char* Weckbox::GetDefaultScriptCode(int index, char* attribute)
{
    if (index != 0)
        return "";
    // Both templates must use the names that are looked up at run time: OnEnter and OnLeave for
    // the script in EnterLeaveScript, OnEnterOrLeave for scripts among the children. A null
    // attribute gets the second one.
    if (attribute && std::strcmp(attribute, "EnterLeaveScript") == 0)
        return "function void OnEnter( SCO in_SCO )\n"
               "   begin\n"
               "   rem Hier Code einfuegen der etwas tut wenn ein SCO den Weckbox betritt\n"
               "   end\n"
               "\n"
               "function void OnLeave( SCO in_SCO )\n"
               "   begin\n"
               "   rem Hier Code einfuegen der etwas tut wenn ein SCO den Weckbox verlaesst\n"
               "   end\n";
    return "function void OnEnterOrLeave( bool in_bEntered )\n"
           "   begin\n"
           "   if in_bEntered == true then\n"
           "      begin\n"
           "      rem Hier Code einfuegen der aufgerufen wenn ein Objekt den Weckbox betritt\n"
           "      end\n"
           "   else\n"
           "      begin\n"
           "      rem Hier Code einfuegen der aufgerufen wenn ein Objekt den Weckbox verlaesst\n"
           "      end\n"
           "   end\n"
           "\n";
}

// ---- the factory -----------------------------------------------------------------------------

WeckboxFactory::WeckboxFactory() : RtsObjectFactory("Weckbox") {}

int WeckboxFactory::Serialize(IClassStorage* storage)
{
    // The stored version is read and not checked: every earlier factory record loads.
    CSCOVersion version(Version);
    return version.Serialize(storage) ? 1 : 0;
}

RtsObject* WeckboxFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Gives null when memory runs out and does not throw, so the caller has to test the result.
    return new (std::nothrow) Weckbox(objectGUID, classGUID, descriptor);
}

_GUID WeckboxFactory::GetClassGUID()
{
    return CLSID_Weckbox;
}

CSCOVersion WeckboxFactory::GetSCOVersion()
{
    return CSCOVersion(Version);
}

const char* WeckboxFactory::GetSCOGroup(DWORD i)
{
    // The index runs over the null-ended list at the top.
    return GroupAt(s_Groups, i);
}
