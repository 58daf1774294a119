// The game-world interfaces as their two sides meet them: objects shaped like the classes that
// offer them, and callers that ask for them by number and call through the pointer they get.

#include "GUIMessage.h"
#include "IGUI_Anim.h"
#include "IGUI_Bitmap.h"
#include "IGUI_Button.h"
#include "IGUI_CheckBox.h"
#include "IGUI_Container.h"
#include "IGUI_Cursor.h"
#include "IGUI_Object.h"
#include "IGUI_Slider.h"
#include "IGUI_Text.h"
#include "ISCO_3DObject.h"
#include "ISCO_ATT.h"
#include "ISCO_BoundingBox.h"
#include "ISCO_CSPath.h"
#include "ISCO_CSWayPoint.h"
#include "ISCO_Camera.h"
#include "ISCO_Character2.h"
#include "ISCO_CollObj.h"
#include "ISCO_Config.h"
#include "ISCO_Dialog.h"
#include "ISCO_DrawSelf3D.h"
#include "ISCO_DynamicShadow.h"
#include "ISCO_GUI.h"
#include "ISCO_GUIMsgCallBack.h"
#include "ISCO_GfxPortal.h"
#include "ISCO_HasEye.h"
#include "ISCO_IGfxCtrlAnim.h"
#include "ISCO_IGfxPlayAnim.h"
#include "ISCO_IndoorGfx.h"
#include "ISCO_Inventory.h"
#include "ISCO_Item.h"
#include "ISCO_ItemHandler.h"
#include "ISCO_LevelConnection.h"
#include "ISCO_LevelGfx.h"
#include "ISCO_Master.h"
#include "ISCO_Motion.h"
#include "ISCO_MotionCallback.h"
#include "ISCO_MotionControl.h"
#include "ISCO_PassiveContact.h"
#include "ISCO_Pause.h"
#include "ISCO_PhysForceModifier.h"
#include "ISCO_PhysicalObject.h"
#include "ISCO_Player.h"
#include "ISCO_PrecacheData.h"
#include "ISCO_PrepareFiles.h"
#include "ISCO_RollOver.h"
#include "ISCO_Sound.h"
#include "ISCO_SparkfallModifier.h"
#include "ISCO_SparkfallSystem.h"
#include "ISCO_SparkfallSystem_Recycler.h"
#include "ISCO_UserMotion.h"
#include "ISCO_WayGraph.h"
#include "ISCO_Weckbox.h"
#include "PhaseType.h"
#include "tagCInputElement.h"
#include "tagDialogNodeInfo.h"
#include "tagMouseState.h"
#include "tagString32.h"
#include "tagString64.h"
#include "tagWaygraphCommand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <type_traits>

namespace
{

// The numbers are stored in databases and cross modules: each interface must carry exactly
// the number its callers ask for.
static_assert(ISCO_Sound::InterfaceId == 1);
// The list runs in ascending order, so an interface that claims a number already taken shows up
// next to its rival. ISCO_Pause has no line here because its id comes from a separate constant,
// see IdOf below.
static_assert(ISCO_Camera::InterfaceId == 3);
static_assert(ISCO_DrawSelf3D::InterfaceId == 4);
static_assert(ISCO_BoundingBox::InterfaceId == 5);
static_assert(ISCO_LevelGfx::InterfaceId == 7);
static_assert(ISCO_SparkfallSystem::InterfaceId == 9);
static_assert(ISCO_SparkfallSystem_Recycler::InterfaceId == 10);
static_assert(ISCO_SparkfallModifier::InterfaceId == 11);
static_assert(ISCO_ATT::InterfaceId == 15);
static_assert(ISCO_CollObj::InterfaceId == 17);
static_assert(ISCO_PhysicalObject::InterfaceId == 18);
static_assert(ISCO_GUI::InterfaceId == 19);
static_assert(ISCO_Config::InterfaceId == 23);
static_assert(ISCO_CSPath::InterfaceId == 24);
static_assert(ISCO_CSWayPoint::InterfaceId == 26);
static_assert(ISCO_PhysForceModifier::InterfaceId == 27);
static_assert(ISCO_Dialog::InterfaceId == 29);
static_assert(ISCO_Motion::InterfaceId == 30);
static_assert(ISCO_MotionCallback::InterfaceId == 31);
static_assert(ISCO_Master::InterfaceId == 33);
static_assert(ISCO_IndoorGfx::InterfaceId == 34);
static_assert(ISCO_3DObject::InterfaceId == 35);
static_assert(ISCO_Item::InterfaceId == 36);
static_assert(ISCO_Player::InterfaceId == 42);
static_assert(ISCO_RollOver::InterfaceId == 43);
static_assert(ISCO_Character2::InterfaceId == 44);
static_assert(ISCO_GfxPortal::InterfaceId == 46);
static_assert(ISCO_DynamicShadow::InterfaceId == 47);
static_assert(ISCO_HasEye::InterfaceId == 48);
static_assert(ISCO_PassiveContact::InterfaceId == 49);
static_assert(ISCO_IGfxCtrlAnim::InterfaceId == 51);
static_assert(ISCO_IGfxPlayAnim::InterfaceId == 52);
static_assert(ISCO_ItemHandler::InterfaceId == 53);
static_assert(ISCO_GUIMsgCallBack::InterfaceId == 54);
static_assert(ISCO_WayGraph::InterfaceId == 56);
static_assert(ISCO_PrecacheData::InterfaceId == 60);
static_assert(ISCO_PrepareFiles::InterfaceId == 61);
static_assert(ISCO_LevelConnection::InterfaceId == 63);
static_assert(ISCO_UserMotion::InterfaceId == 66);
static_assert(ISCO_MotionControl::InterfaceId == 69);
static_assert(ISCO_Inventory::InterfaceId == 71);
static_assert(ISCO_Weckbox::InterfaceId == 72);

// Values that scripts, stored attributes and the GUI's message masks carry.
static_assert(ePT_COMBAT == -2 && ePT_DEFAULT == 0 && ePT_JUMPUP == 10 && ePT_PICKUPLOW == 13 && ePT_TURNRIGHT == 17);
// FakeCharacter::PickUp uses these two ends as its accepted range, so 0 to 2 pass and 3 is
// refused.
static_assert(ePUM_LOW == 0 && ePUM_HIGH == 2);
static_assert(eUM_GIVE == 0 && eUM_COMBINE_OBJECT == 1 && eUM_COMBINE_SLOT == 2 && eUM_RIGHTHAND == 3);
// Each kind has its own bit (1, 2, 4), so several kinds can be joined in one value with a bitwise
// or.
static_assert(eSR_PLAYER == 1 && eSR_CHARACTER == 2 && eSR_ITEM == 4);
static_assert(eGUIOT_HOTKEY == 1 && eGUIOT_CONTAINER == 2 && eGUIOT_BITMAP == 3 && eGUIOT_ANIM == 4 &&
              eGUIOT_CURSOR == 5 && eGUIOT_TEXT == 6 && eGUIOT_BUTTON == 7 && eGUIOT_CHECKBOX == 8 &&
              eGUIOT_SLIDER == 9);
// Each value is a single bit, so a receiver can ask for several messages in one DWORD mask. A new
// message needs a free bit, not the next number.
static_assert(eGUIMSG_ENTER == 0x10 && eGUIMSG_FOCUSCHANGED == 0x400 && eGUIMSG_USE == 0x1000 &&
              eGUIMSG_CANCEL == 0x20000);
// These are single bits as well. The last one is bit 31, which does not fit a signed 32-bit int,
// hence the u suffix. One record can carry both an action and the end mark: ePA_FORWARD |
// ePA_LAST_RECORD is 0x80000002.
static_assert(ePA_FORWARD == 2 && ePA_FLIGHT_TOGGLE == 0x4000 && ePA_LAST_RECORD == 0x80000000u);

// Interfaces are never deleted through: the runtime owns the objects.
static_assert(!std::is_destructible_v<ISCO_Camera> && !std::is_destructible_v<IGUI_Object>);

// Turns an interface type into the number asked for at run time, so Answers and Query take the id
// from the type itself and the two sides cannot drift apart.
template <class Interface> constexpr DWORD IdOf = Interface::InterfaceId;
// ISCO_Pause is matched through the constant instead of a member of the interface. The
// specialisation has to stand before the first use of IdOf<ISCO_Pause>, otherwise the general form
// would already have been chosen.
template <> constexpr DWORD IdOf<ISCO_Pause> = ID_ISCO_Pause;

// Answers the ids of the interfaces it derives from, counting references the way the runtime
// does. One definition of the three operations serves every base.
template <class... Interface> class Answers : public Interface...
{
public:
    // Compares the id with each listed interface in order and stops at the first match, because
    // the fold over || short-circuits. The static_cast moves the pointer to the part of the object
    // that belongs to that interface. An object with several bases has a different address for
    // many of them, so storing plain this would make callers use the wrong function table.
    bool QueryInterface(DWORD interfaceId, void** out) override
    {
        // Stays null when no id matches, which is how a refusal is told from a match after the
        // fold has run.
        void* part = nullptr;
        ((interfaceId == IdOf<Interface> ? (part = static_cast<Interface*>(this), true) : false) || ...);
        if (part == nullptr)
            return Refuse(out);
        // A null out is a probe: the caller learns whether the interface is offered, gets no
        // pointer and so owes no release. For that reason the count goes up only together with a
        // stored pointer.
        if (out != nullptr)
        {
            *out = part;
            // There is one count for the whole object, whichever interface was asked for. A
            // pointer to one part and a pointer to another part both add to it.
            ++m_References;
        }
        return true;
    }
    // The fakes offer no attributes, so each index is refused and the output record and name
    // buffer stay as the caller left them.
    bool GetAttributeInfo(DWORD, Attribute*, char*, bool) override { return false; }
    // Only lowers the count and destroys nothing at zero. The tests can therefore keep these
    // objects on the stack and still read the count after the last release.
    void ReleaseInterface() override { --m_References; }

    // Public so that tests can compare it with the number of pointers they hold. It starts at 0,
    // not 1: creating the object is not counted as a reference.
    int m_References = 0;

protected:
    // Common exit for an unknown id. It clears the caller's pointer, so a caller that ignores the
    // result finds null and not whatever the variable held before.
    static bool Refuse(void** out)
    {
        if (out != nullptr)
            *out = nullptr;
        return false;
    }
};

// Typed front end to QueryInterface, used the way a caller in another module would do it. It
// returns null on refusal. On success the object has counted one reference, which the caller gives
// back with ReleaseInterface when the count matters to the test.
template <class Interface> Interface* Query(ISCO_Unknown& object)
{
    void* part = nullptr;
    // The cast back from void* must name the same type that Answers cast to before storing the
    // pointer. Both sides use the same Interface parameter, which guarantees this; casting to a
    // sibling interface here would give a wrong address.
    return object.QueryInterface(IdOf<Interface>, &part) ? static_cast<Interface*>(part) : nullptr;
}

// Builds an object id that differs from others in Data1 alone, with the remaining bytes zero.
// Tests then follow an object through a call by comparing one small number, for example
// Sco(5).Data1 == 5.
tagSCO Sco(unsigned char tag)
{
    tagSCO sco{};
    sco.Data1 = tag;
    return sco;
}

// Offers two unrelated interfaces, which makes it the smallest case where a query has to choose
// between two parts of one object.
class FakeCamera final : public Answers<ISCO_Camera, ISCO_Pause>
{
public:
    void Render() override { ++m_Frames; }
    void SetFov(float fov) override { m_Fov = fov; }
    float GetFov() const override { return m_Fov; }
    // The planes are ignored: the near and far getters below answer 1 and 1000 whatever was set
    // here. The field of view, in contrast, is stored and read back.
    void SetClippingPlanes(float, float) override {}
    float GetNearPlane() const override { return 1.0f; }
    float GetFarPlane() const override { return 1000.0f; }
    _Point3<float> GetDirectionFromScreen(int, int) const override { return _Point3<float>(0, 1, 0); }
    CRECamera GetRECamera() const override { return CRECamera(); }
    _CCoordSystem<float> GetLastRenderPos() override { return _CCoordSystem<float>(); }
    void LookAt(tagVector) override {}
    // Raises the same counter as Render, so m_Frames is the sum of both kinds of call and cannot
    // tell them apart.
    void Pause(DWORD, DWORD) override { ++m_Frames; }

    int m_Frames = 0;
    float m_Fov = 1.0f;
};

// Shaped like the physical object: the collision owner, the physics and the drawing with shadow.
class FakeBody final : public Answers<ISCO_CollObj, ISCO_PhysicalObject, ISCO_DynamicShadow>
{
public:
    // The collision system's side.
    void OnCollision(CollSys::CCollObjCollDesc*) override {}
    // An empty body leaves the caller's sphere untouched, so code that calls this on the fake must
    // not expect a position or a radius in it.
    void GetStartSphere(CollSys::CSphere3d*, CollSys::CCollScn*) const override {}
    void GetEndSphere(CollSys::CSphere3d*, CollSys::CCollScn*) const override {}
    void SetSaveTimeCode(float) override {}
    void ReenabledCollObjPending(CollSys::CCollObj*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledTrianglePending(CollSys::CTriangle*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledEdgePending(CollSys::CEdge*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledVertexPending(CollSys::CVertex3d*, CollSys::CCollScn*, std::uintptr_t) override {}
    // The same 32 that GetBSphere reports, so the test can ask through the collision part and
    // through the bounding-box part and expect one answer.
    float GetRadius() override { return 32.0f; }
    CollSys::CCollObj* GetCollObj() const override { return nullptr; }
    void InsertInScene(CollSys::CCollScn*) override {}
    void RemoveFromScene(CollSys::CCollScn*) override {}

    // Returns a reference to the member, not a copy. It shows later changes made by SetVelocity
    // and is valid only as long as the body exists.
    const _Point3<float>& GetVelocity() const override { return m_Velocity; }
    void SetVelocity(const _Point3<float>& velocity) override { m_Velocity = velocity; }
    const _Point3<float>& GetAngularVelocity() const override { return m_Angular; }
    void SetAngularVelocity(const _Point3<float>& angular) override { m_Angular = angular; }
    // Does not touch m_Velocity or m_Angular, so the getters keep reporting what the two separate
    // setters stored.
    void SetPhysicVelocity(const _Point3<float>&, const _Point3<float>&) override {}
    // Grants the wanted position in full, as if nothing stood in the way. SetWantedEndSphere does
    // the same with the centre.
    _Point3<float> SetWantedEndPos(const _Point3<float>& end, const _Point3<float>&) override { return end; }
    _Point3<float> SetWantedEndSphere(const _Point3<float>& centre, float, float, const _Point3<float>&) override
    {
        return centre;
    }
    float GetCollisionMass() override { return m_Mass; }
    // Stores any mass as it is, zero included. The test relies on this: it sets 0 and expects to
    // read 0 back, not the starting value 1.
    void SetCollisionMass(float mass) override { m_Mass = mass; }
    float GetGravityMass() override { return 1.0f; }
    // From here on most setters drop their value and the matching getter answers a constant. A
    // test that needs a value to survive the round trip has to add a member first, as was done for
    // the collision mass.
    void SetGravityMass(float) override {}
    _Point3<float> GetGravity() override { return _Point3<float>(0, 0, -10); }
    void SetGravity(const _Point3<float>&) override {}
    float GetElasticity() const override { return 0.0f; }
    void SetElasticity(float) override {}
    float GetGlueAngle() override { return -1.0f; }
    void SetGlueAngle(float) override {}
    float GetAdhesionAngle() override { return 0.0f; }
    void SetAdhesionAngle(float) override {}
    float GetSlideAngle() override { return 0.0f; }
    void SetSlideAngle(float) override {}
    bool GetOrientedAtGravitation() override { return false; }
    void SetOrientedAtGravitation(bool) override {}
    bool GetRolling() override { return true; }
    void SetRolling(bool) override {}
    float GetFootAngle() override { return -1.0f; }
    void SetFootAngle(float) override {}
    float GetCosSlideAngle() override { return 1.0f; }
    float GetCosGroundAngle() override { return -2.0f; }
    int GetGroundMaterial() override { return -1; }
    int GetNumberTouchingObjects() override { return 0; }
    int GetTouchingObjectMaterial(int) override { return -1; }
    bool Squished() override { return false; }
    void CollisionWithObject(Handle) override {}
    void CollisionWithScene() override {}
    // Writes the plain difference of the two points and still returns false, so output and result
    // can be checked separately. From (0,0,0) to (4,0,0) the velocity is (4,0,0). The time
    // argument plays no part, and velocity must not be null.
    bool GetFlyVelocityFromEndPosition(const _Point3<float>& start, const _Point3<float>& end, float,
                                       _Point3<float>* velocity) const override
    {
        *velocity = end - start;
        return false;
    }
    // The active and passive masks are fixed and differ from each other (0xFFFF and 2), so a call
    // that lands in the wrong one of the two slots gives a visibly different number.
    DWORD GetActiveCollisionMask() override { return 0xFFFF; }
    void SetActiveCollisionMask(DWORD) override {}
    DWORD GetPassiveCollisionMask() override { return 2; }
    void SetPassiveCollisionMask(DWORD) override {}
    bool IsCollisionOn() override { return true; }
    void SetCollision(bool) override {}
    bool IsObjectCollisionOn(tagSCO) override { return true; }

    // The drawing side.
    void GetBBox(_Point3<float>*, _Point3<float>*) override {}
    // Fills both outputs with recognisable values: the three coordinates differ, so a mixed-up
    // axis would be noticed. Both pointers must be valid, as neither is checked.
    void GetBSphere(_Point3<float>* centre, float* radius) override
    {
        *centre = _Point3<float>(1, 2, 3);
        *radius = 32.0f;
    }
    void PotentiallyVisible() override {}
    void Render(const CRECamera&) override {}
    void RenderTransparent(const CRECamera&) override {}
    bool IsTransparent() override { return false; }
    unsigned int GetShadowTexture() const override { return NoShadowTexture; }
    void SetObjectColor(unsigned int) override {}

    _Point3<float> m_Velocity;
    _Point3<float> m_Angular;
    float m_Mass = 1.0f;
};

// The script-facing motion commands, answered from a sub-object as a class with ISCO_Motion must.
class FakeUserMotion final : public ISCO_UserMotion
{
public:
    // Keeps a reference to the owner and makes no call on it. That matters because the owner is
    // still being constructed when its member is set up. The owner must outlive this object, which
    // holds when it is a member of the owner.
    explicit FakeUserMotion(ISCO_Unknown& owner) : m_Owner(owner) {}
    // This and the next two operations go to the owner, so a caller holding this pointer can reach
    // each interface of the character, and its references are counted there. Answering locally
    // would split one object into two with separate counts.
    bool QueryInterface(DWORD id, void** out) override { return m_Owner.QueryInterface(id, out); }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* name, bool bases) override
    {
        return m_Owner.GetAttributeInfo(index, out, name, bases);
    }
    void ReleaseInterface() override { m_Owner.ReleaseInterface(); }
    // Refuses ePT_UNKNOWN and accepts each other phase. Nothing is passed on, so the state
    // reported by the owner's ISCO_Motion does not change.
    bool SetStdPhase(ePHASETYPE phase, bool, tagSCO) override { return phase != ePT_UNKNOWN; }
    bool SupportStdPhase(ePHASETYPE) override { return true; }
    bool LookAt(tagSCO, tagSCO) override { return true; }
    bool SetPhase(char*, bool, tagSCO) override { return true; }
    // Takes no arguments, just like ISCO_Motion::GetCurrentPhase, but returns a string instead of
    // a number. One class cannot override both, since C++ does not tell functions apart by return
    // type. This is why ISCO_UserMotion is answered by an object of its own.
    const char* GetCurrentPhase() override { return "Walk"; }

private:
    ISCO_Unknown& m_Owner;
};

// Shaped like the character: animated, moving, sensing and clickable.
class FakeCharacter final : public Answers<ISCO_ATT, ISCO_Motion, ISCO_MotionControl, ISCO_Character2, ISCO_HasEye,
                                           ISCO_PassiveContact, ISCO_RollOver>
{
public:
    // Adds the one interface that is not a base class and leaves the others to Answers. The
    // override is reached from each base and also from m_UserMotion, so the same ids are answered
    // wherever the caller starts.
    bool QueryInterface(DWORD id, void** out) override
    {
        // The qualified call runs the version in Answers directly. Without the qualifier the call
        // would come back to this override and never end.
        if (id != ISCO_UserMotion::InterfaceId)
            return Answers::QueryInterface(id, out);
        // Follows the same rule as Answers: store and count together, or do neither for a null
        // probe. The pointer leads into the member, but the reference is counted on the character.
        if (out != nullptr)
        {
            *out = static_cast<ISCO_UserMotion*>(&m_UserMotion);
            ++m_References;
        }
        return true;
    }

    // ISCO_ATT
    bool SetPhase(DWORD, DWORD, DWORD& length) override
    {
        // Matches the 500 that both GetPhaseLength overloads return, so a caller gets the same
        // length whether it starts the phase or asks for it beforehand.
        length = 500;
        return true;
    }
    DWORD GetPhaseLength(const char*, const char*) override { return 500; }
    DWORD GetPhaseLength(DWORD) override { return 500; }
    float GetPhaseMovement(const char*, const char*) override { return 0.0f; }
    float GetPhaseMovement(DWORD) override { return 0.0f; }
    DWORD GetPhaseID(const char*, const char*) override { return 1; }
    void SetHeading(float, int) override {}
    DWORD SetCategoryAndPhase(const char*, const char*) override { return 1; }
    void SetParent(const Handle&) override {}
    DWORD GetActCell() override { return 0; }
    bool GetData(_CCoordSystem<float>&, int&, int&, float&) override { return false; }
    const char* GetActPhaseName() override { return "Walk"; }
    const char* GetNextPhaseName() override { return ""; }
    // Null from the first index on means there is no name to list, and the DWORD output is left
    // unwritten.
    const char* EnumeratePhasenames(int, DWORD&) override { return nullptr; }
    float GetRadius() const override { return 16.0f; }
    DWORD GetNumPhases() override { return 1; }
    void GetRenderPos(CRECamera&) override {}
    void SetMovementToUseFactor(float) override {}

    // ISCO_Motion
    bool Sneak(bool) override { return true; }
    bool SneakBack(bool) override { return true; }
    // Returns its own loop argument, so Walk(true) gives true and Walk(false) gives false although
    // both set the state. This shows that the argument arrived, not just that the call did.
    bool Walk(bool loop) override
    {
        // This is the one place that changes m_State. Run, Jump and the other movements report
        // success but leave GetCurrentState as it was.
        m_State = ePT_WALK;
        return loop;
    }
    bool WalkBack(bool) override { return true; }
    bool Run(bool) override { return true; }
    bool Jump(bool, float, float) override { return true; }
    bool JumpTo(const tagVector&, float) override { return true; }
    bool JumpUp(bool) override { return true; }
    bool Turn(float, DWORD) override { return true; }
    bool TurnLeft(bool) override { return true; }
    bool TurnRight(bool) override { return true; }
    bool LookAt(tagSCO) override { return true; }
    // Accepts the closed range 0 to 2. The test passes 3 through a cast, one past ePUM_HIGH, and
    // expects a refusal.
    bool PickUp(ePICKUPMODE mode) override { return mode >= ePUM_LOW && mode <= ePUM_HIGH; }
    bool Default(bool) override { return true; }
    bool StrafeLeft(bool) override { return true; }
    bool StrafeRight(bool) override { return true; }
    bool StepForward(bool) override { return true; }
    bool StepBackward(bool) override { return true; }
    bool Crawl(bool) override { return true; }
    void StopLoop() override {}
    bool CombatAction(int) override { return false; }
    ePLAYMODE SetPlayMode(ePLAYMODE mode) override
    {
        // The old mode has to be saved before the assignment, as the caller receives the mode that
        // was replaced. The first change on a new object therefore returns ePM_FIRST.
        const ePLAYMODE previous = m_PlayMode;
        m_PlayMode = mode;
        return previous;
    }
    bool SetPhase(char*, bool) override { return true; }
    bool SetPhaseAct(char*, bool, tagSCO) override { return true; }
    bool SetPhaseCat(char*, char*, bool) override { return true; }
    void SetPause(bool) override {}
    ePHASETYPE GetCurrentState() override { return m_State; }
    // A number, where ISCO_UserMotion answers the text "Walk" under the same function name.
    // Getting 7 proves that the call went through the ISCO_Motion part.
    DWORD GetCurrentPhase() override { return 7; }
    bool SupportState(ePHASETYPE) override { return true; }
    bool GoToPoint(int, const tagVector&, tagSCO) override { return true; }
    bool GoToLocation(int, char*, tagSCO) override { return true; }
    // The name is passed by value as a fixed 32-byte record. Checking its first character tells
    // whether the content survived the call: an empty name is refused, any other is accepted.
    bool GoToLocation32(int, tagString32 placeName, tagSCO) override { return placeName.text[0] != '\0'; }
    bool Follow(int, tagSCO, float, bool, tagSCO) override { return true; }
    bool Flee(int, tagSCO, float, bool, tagSCO) override { return true; }
    bool FreeFromWGMaster() override { return true; }
    // Hands back the last order stored by SetCurrentWaygraphCommand, copied as a whole. Before the
    // first store it is the zeroed record and the result is still true.
    bool GetCurrentWaygraphCommand(tagWaygraphCommand& out) override
    {
        out = m_Order;
        return true;
    }
    bool SetCurrentWaygraphCommand(const tagWaygraphCommand& order) override
    {
        m_Order = order;
        return true;
    }

    // ISCO_MotionControl
    bool SetStdPhase(ePHASETYPE, float, float) override { return true; }
    // An overload beside Turn(float, DWORD) from ISCO_Motion. Each belongs to a different base,
    // and the number of arguments decides which one is meant.
    void Turn(float) override {}

    // ISCO_Character2
    tagSCO GetLeftHand() override { return tagSCO{}; }
    tagSCO GetRightHand() override { return m_RightHand; }
    bool SetLeftHand(tagSCO) override { return true; }
    bool SetRightHand(tagSCO item, bool) override
    {
        m_RightHand = item;
        return true;
    }
    // Forwards to the two-argument form with true, so both overloads end in m_RightHand and a
    // later GetRightHand sees the item whichever one was called.
    bool SetRightHand(tagSCO item) override { return SetRightHand(item, true); }
    bool Throw(const tagVector&) override { return true; }
    bool IsObjectVisible(tagSCO) override { return true; }
    bool IsObjectVisibleInCone(tagSCO, bool) override { return true; }
    bool DropItem(tagSCO) override { return true; }
    bool TakeItem(tagSCO, bool) override { return true; }
    bool GiveItemToTarget(tagSCO, tagSCO, bool) override { return true; }
    void OnNoiseEvent(tagSCO source) override { m_Noise = source; }
    // Keeps the middle argument and drops both object ids. The test passes 6, 42 and 7, so a
    // shifted argument would show up as a wrong value.
    void OnUserEvent(tagSCO, int value, tagSCO) override { m_UserValue = value; }

    // ISCO_HasEye
    _CCoordSystem<float> GetEyeCoordSystem(DWORD, float& fieldOfView) override
    {
        // Fills the reference output as well as returning a value. FakePlayer answers 1.2 here,
        // which lets the two implementations be told apart.
        fieldOfView = 1.0f;
        return _CCoordSystem<float>();
    }
    int GetEyeCount() override { return 1; }

    // ISCO_PassiveContact
    eSR_OBJECT_TYPE GetSROType() override { return eSR_CHARACTER; }
    bool IsBlockingLine(const _Point3<float>&, const _Point3<float>&) const override { return true; }
    unsigned int GetNumSightSamplePoints() const override { return 1; }
    _Point3<float> GetSightSamplePoint(unsigned int) override { return _Point3<float>(); }

    // ISCO_RollOver
    const char* GetKeyName() override { return ""; }
    bool SetKeyName(const char*) override { return false; }
    Handle GetObjectToActivate() override { return Handle(); }
    bool ReactOnRollover() override { return false; }
    bool IsClickable() override { return true; }

    // The cast picks ISCO_Character2 as the base through which the character is seen as an
    // ISCO_Unknown. Which base is named makes no difference to the result, because the calls are
    // virtual and end in the overrides of this class. The reference is bound to this very object,
    // so the character must not be copied.
    FakeUserMotion m_UserMotion{static_cast<ISCO_Character2&>(*this)};
    ePHASETYPE m_State = ePT_DEFAULT;
    ePLAYMODE m_PlayMode = ePM_FIRST;
    tagWaygraphCommand m_Order{};
    tagSCO m_RightHand{};
    tagSCO m_Noise{};
    int m_UserValue = 0;
};

// Shaped like the item: usable, an inventory item and sensed by characters.
class FakeItem final : public Answers<ISCO_3DObject, ISCO_Item, ISCO_PassiveContact>
{
public:
    // Succeeds for eUM_COMBINE_SLOT alone and only then writes newItem. In each other mode the
    // caller's handle keeps its old content, so the result has to be checked before the handle is
    // used.
    bool UseWith(Handle, Handle, eUSEMODE mode, Handle* newItem) override
    {
        if (mode != eUM_COMBINE_SLOT)
            return false;
        *newItem = Handle(Sco(9));
        return true;
    }
    const char* GetSlotBitmap() override { return "gui\\slot.tga"; }
    const char* GetIdentifyBitmap() override { return ""; }
    char GetSlotBitmapIndex() override { return 0; }
    int GetSlotItemWidth() override { return 1; }
    int GetSlotItemHeight() override { return 1; }
    int GetSlotBitmapWidth() override { return 64; }
    int GetSlotBitmapHeight() override { return 64; }
    float GetUseRange() override { return 64.0f; }
    bool IsWeapon() override { return false; }
    bool TooBigForInventory() override { return false; }
    bool UseParent() override { return false; }
    bool OnTake() override { return true; }
    bool OnDrop() override { return true; }
    // Answers Sco(8), whereas UseWith produces Sco(9). The different numbers show which of the two
    // interfaces a test really reached.
    bool OnCombine(tagSCO* other) override
    {
        *other = Sco(8);
        return true;
    }
    // The same question gets eSR_CHARACTER from FakeCharacter. The kind lets code that holds just
    // an ISCO_PassiveContact pointer tell the two objects apart.
    eSR_OBJECT_TYPE GetSROType() override { return eSR_ITEM; }
    bool IsBlockingLine(const _Point3<float>&, const _Point3<float>&) const override { return true; }
    unsigned int GetNumSightSamplePoints() const override { return 1; }
    _Point3<float> GetSightSamplePoint(unsigned int) override { return _Point3<float>(); }
};

// Shares ISCO_HasEye with the character and ISCO_Master with the way graph, so one interface is
// answered by quite different combinations of bases.
class FakePlayer final : public Answers<ISCO_Player, ISCO_HasEye, ISCO_Master>
{
public:
    void SetInputData(tagCInputElement* records, DWORD count) override
    {
        // Keeps the pointer and does not copy the records. The caller's array must therefore stay
        // alive as long as m_Records may be read, and the count must match its length.
        m_Records = records;
        m_Count = count;
    }
    bool ThrowItem(Handle item, float power) override
    {
        m_Thrown = item;
        m_Power = power;
        return true;
    }
    Handle GetCharacter2() override { return Handle(Sco(2)); }
    bool LookAt(tagSCO) override { return true; }
    float GetClickRange() override { return 100.0f; }
    float GetRollOverRange() override { return 200.0f; }
    void SetFirstPersonCamera(bool firstPerson) override { m_FirstPerson = firstPerson; }
    bool GetFirstPersonCamera() override { return m_FirstPerson; }
    float GetMaxSpeed() override { return 3.0f; }
    _CCoordSystem<float> GetEyeCoordSystem(DWORD, float& fieldOfView) override
    {
        fieldOfView = 1.2f;
        return _CCoordSystem<float>();
    }
    int GetEyeCount() override { return 1; }
    bool AquireControl(Handle, Handle) override { return true; }

    tagCInputElement* m_Records = nullptr;
    DWORD m_Count = 0;
    Handle m_Thrown;
    // Starts at a value that the test does not pass. It throws with power 0 and reads 0 back,
    // which would prove nothing if the member began at 0.
    float m_Power = -1.0f;
    // Starts as true for the same reason: the test switches it to false, and that change can be
    // seen.
    bool m_FirstPerson = true;
};

// Plays both ends of a movement order: it hands out the orders as the graph and receives the
// notices about stopping and looping through ISCO_MotionCallback.
class FakeWayGraph final : public Answers<ISCO_WayGraph, ISCO_Master, ISCO_MotionCallback>
{
public:
    bool LoadWayGraph(const char*) override { return true; }
    bool GoTo(Handle, int, tagVector, Handle) override { return true; }
    bool Follow(Handle, int, Handle, float, bool, Handle) override { return true; }
    bool Flee(Handle, int, Handle, float, bool, Handle) override { return true; }
    bool FindFreePosition(const char*, float, tagVector& out) override
    {
        // The position is fixed and does not depend on the name or the radius. The result is true
        // even for a name that does not exist.
        out = tagVector{1, 2, 3};
        return true;
    }
    bool FreeSlave(Handle) override { return true; }
    // The object id is ignored: there is one m_Order for all, so an order set for one object is
    // also read back for another.
    bool GetCurrentWaygraphCommand(tagSCO, tagWaygraphCommand& out) override
    {
        out = m_Order;
        return true;
    }
    void SetCurrentWaygraphCommand(tagSCO, const tagWaygraphCommand& order) override { m_Order = order; }
    bool AquireControl(Handle, Handle) override { return true; }
    void OnMotionStopped(Handle) override { ++m_Stops; }
    bool OnMotionLooped(Handle) override { return true; }
    void OnMotionCollision(Handle, Handle) override {}
    void OnMotionError(Handle, int) override {}

    tagWaygraphCommand m_Order{};
    int m_Stops = 0;
};

// One widget that offers every kind interface; every kind's SetBitmapFile is the same one.
class FakeWidget final : public IGUI_Object,
                         public IGUI_Bitmap,
                         public IGUI_Anim,
                         public IGUI_Button,
                         public IGUI_Cursor,
                         public IGUI_CheckBox,
                         public IGUI_Slider,
                         public IGUI_Text,
                         public IGUI_Container
{
public:
    // Accepts any name except null but does not store it. GetName keeps answering "Slot1", the
    // name that FakeGui::Named looks for.
    bool SetName(char* name) override { return name != nullptr; }
    const char* GetName() override { return "Slot1"; }
    eGUIOBJECTTYPE GetType() override { return eGUIOT_BITMAP; }
    void SetScript(Handle script) override { m_Script = script; }
    Handle GetScript() override { return m_Script; }
    void SetVisible(bool visible) override { m_Visible = visible; }
    bool IsVisible() override { return m_Visible; }
    void SetEnabled(bool) override {}
    bool IsEnabled() override { return true; }
    void SetPosZ(int) override {}
    int GetPosZ() override { return 0; }
    void SetObjectGroup(DWORD) override {}
    DWORD GetObjectGroup() override { return 0; }
    void SetObjectID(DWORD) override {}
    DWORD GetObjectID() override { return 0; }
    void SetRect(int, int, int, int) override {}
    void GetRect(int*, int*, int*, int*) override {}
    void SetTexRect(int, int, int, int) override {}
    void GetTexRect(int*, int*, int*, int*) override {}
    void SetPos(int x, int y) override
    {
        // Position, opacity, visibility, script and colour are stored as given, without clamping
        // or rounding, so tests can compare them for exact equality.
        m_X = x;
        m_Y = y;
    }
    void GetPos(int* x, int* y) override
    {
        *x = m_X;
        *y = m_Y;
    }
    void SetSize(int, int) override {}
    void GetSize(int*, int*) override {}
    void SetOpacity(float opacity) override { m_Opacity = opacity; }
    float GetOpacity() override { return m_Opacity; }
    void SetFreeLookOnly(bool) override {}
    bool GetFreeLookOnly() override { return false; }

    bool SetBitmapFile(const char* file) override
    {
        // Building a std::string from a null pointer is undefined, so null is turned into an empty
        // name first. SetText below guards its text in the same way.
        m_Bitmap = file != nullptr ? file : "";
        return true;
    }
    void SetSound(const char*) override {}
    void Start() override {}
    void Stop() override {}
    void SetImageCount(DWORD) override {}
    void SetFrameTime(DWORD) override {}
    void SetBounce(bool) override {}
    void SetLoop(bool) override {}
    void SetDeactivate(bool) override {}
    void SetMouseAnim(bool) override {}
    void SetNoAnimStart(bool) override {}
    void SetSounds(const char*, const char*, const char*) override {}
    void SetHotSpot(int, int) override {}
    void GetHotSpot(int*, int*) override {}
    void SetCursorRect(int, int, int, int, bool) override {}
    void GetCursorRect(int*, int*, int*, int*, bool*) override {}
    void SetCheckTexRect(int, int, int, int) override {}
    void SetChecked(bool) override {}
    bool IsChecked() override { return false; }
    void SetHotRect(int, int, int, int) override {}
    void SetSliderTexRect(int, int, int, int) override {}
    void SetRange(int, int) override {}
    void SetMin(int) override {}
    void SetMax(int) override {}
    // The range is fixed at 1 to 100 and the value at 1. SetMin, SetMax, SetRange and SetValue
    // have no effect on what the getters return.
    int GetMin() override { return 1; }
    int GetMax() override { return 100; }
    void SetStep(int) override {}
    int GetStep() override { return 1; }
    void SetValue(int) override {}
    int GetValue() override { return 1; }
    void SetText(const char* text) override { m_Text = text != nullptr ? text : ""; }
    void SetTextW(const char16_t*) override {}
    void SetTextByKey(const char*) override {}
    void SetFont(const char*, int) override {}
    void SetColor(COLORREF color) override { m_Color = color; }
    void SetCenter(bool) override {}
    void SetClickable(bool) override {}
    // Depends on the text stored by SetText. It is true for a new widget and again after
    // SetText(nullptr); SetTextByKey and SetTextW do not change it.
    bool IsEmpty() override { return m_Text.empty(); }
    const char* GetTextKey() override { return ""; }
    IGUI_Object* GetFirstByGroup(DWORD) override { return nullptr; }
    IGUI_Object* GetNextByGroup(IGUI_Object*) override { return nullptr; }
    IGUI_Object* GetFirstByType(eGUIOBJECTTYPE) override { return nullptr; }
    IGUI_Object* GetNextByType(IGUI_Object*) override { return nullptr; }
    bool SetDragObject(Handle, const char*) override { return true; }
    IGUI_Object* GetDragObject() override { return nullptr; }

    Handle m_Script;
    // Hidden at first, so that SetVisible(true) in the test makes a difference that can be
    // measured.
    bool m_Visible = false;
    int m_X = 0;
    int m_Y = 0;
    float m_Opacity = 1.0f;
    std::string m_Bitmap;
    std::string m_Text;
    COLORREF m_Color = 0;
};

class FakeGui final : public Answers<ISCO_GUI, ISCO_Pause>
{
public:
    // This and the six lookups after it return the same widget, each through a different base. The
    // conversion to the return type adjusts the address, so the pointers from GetText and
    // GetBitmap need not be equal although one object is behind them. An unknown name gives null.
    IGUI_Object* GetObjectA(tagString64* name) override { return Named(name) ? &m_Widget : nullptr; }
    IGUI_Anim* GetAnim(tagString64* name) override { return Named(name) ? &m_Widget : nullptr; }
    IGUI_Bitmap* GetBitmap(tagString64* name) override { return Named(name) ? &m_Widget : nullptr; }
    IGUI_Button* GetButton(tagString64* name) override { return Named(name) ? &m_Widget : nullptr; }
    IGUI_Container* GetContainer(tagString64* name) override { return Named(name) ? &m_Widget : nullptr; }
    IGUI_Cursor* GetCursor(tagString64* name) override { return Named(name) ? &m_Widget : nullptr; }
    IGUI_Text* GetText(tagString64* name) override { return Named(name) ? &m_Widget : nullptr; }
    // Creation is refused with null, so the widget held as a member is the one object this GUI
    // ever hands out.
    IGUI_Object* CreateObject(eGUIOBJECTTYPE, tagString64*, tagString64*, int) override { return nullptr; }
    bool RegisterCallback(DWORD, DWORD, Handle) override { return true; }
    bool UnRegisterCallback(DWORD, DWORD, Handle) override { return true; }
    bool DrawGUI() override { return true; }
    Handle GetPlayer() override { return Handle(); }
    tagMouseState* GetMouseState() override { return &m_Mouse; }
    bool SetDragObject(Handle, const char*) override { return true; }
    IGUI_Object* GetDragObject() override { return nullptr; }
    // Together with GetNextObject this forms a list of one: the first call gives the widget and
    // the next one gives null, so a loop over the objects ends after one round. The group argument
    // is not looked at.
    IGUI_Object* GetFirstObject(DWORD) override { return &m_Widget; }
    IGUI_Object* GetNextObject(IGUI_Object*) override { return nullptr; }
    void SetInvertMouse(bool invert) override { m_Invert = invert; }
    bool GetInvertMouse() override { return m_Invert; }
    void Pause(DWORD, DWORD) override {}

    // Held by value, so each widget pointer is valid just as long as the GUI object. The widget
    // has no reference count of its own and its pointers are not released.
    FakeWidget m_Widget;
    tagMouseState m_Mouse{};
    bool m_Invert = false;

private:
    // Compares the whole text including case, so "slot1" would not be found. The pointer must not
    // be null and the text must be zero-terminated within its 64 bytes.
    static bool Named(const tagString64* name) { return std::strcmp(name->text, "Slot1") == 0; }
};

class FakeDialog final : public Answers<ISCO_Dialog, ISCO_GUIMsgCallBack>
{
public:
    // Takes the name by value, unlike the GUI lookups, which take a pointer to the same record
    // type. "Start" is the one node it accepts.
    bool ActivateNode(tagString64 name) override { return std::strcmp(name.text, "Start") == 0; }
    tagDialogNodeInfo GetActiveNodeInfo() override { return tagDialogNodeInfo{}; }
    tagDialogNodeInfo GetDialogNodeInfo(tagString64 name) override
    {
        tagDialogNodeInfo info{};
        // Copies the full width of the field, terminator and trailing zeros included, so no
        // separate length is needed. The source is a 64-byte record, which the layout test at the
        // end checks along with the fields that follow the name.
        std::memcpy(info.name, name.text, sizeof info.name);
        info.type = 4;
        return info;
    }
    int GetSubNodeCount() override { return 0; }
    tagString64 GetSubNode(int) override { return tagString64{}; }
    // Keeps the message bits and drops the rest. It copies the value rather than the pointer, so
    // the message may live on the caller's stack.
    void OnGuiMsg(tagGUIMsg* message) override { m_Bits = message->bits; }

    DWORD m_Bits = 0;
};

class FakeInventory final : public Answers<ISCO_Inventory, ISCO_GUIMsgCallBack>
{
public:
    bool PutItemIntoInventory(tagSCO item) override
    {
        // Items are keyed by Data1 alone. Putting the same number in twice replaces the entry, so
        // the bag still holds one and a single removal takes it out.
        m_Items[item.Data1] = item;
        return true;
    }
    // std::map::erase returns how many entries went, here 0 or 1. Removing an item that is not in
    // the bag therefore gives false and changes nothing.
    bool RemoveItemFromInventory(tagSCO item) override { return m_Items.erase(item.Data1) == 1; }
    tagSCO GetSelectedItem() override { return m_Selected; }
    tagSCO GetPreparedItem() override { return tagSCO{}; }
    // Selects without asking whether the item is in the bag. ChangeSelectedItem is the checked way
    // to the same member.
    bool SetSelectedItem(tagSCO item) override
    {
        m_Selected = item;
        return true;
    }
    bool SetPreparedItem(tagSCO) override { return true; }
    // The && makes the check come first: for an item that is not held, SetSelectedItem is not
    // called and the old selection stays.
    bool ChangeSelectedItem(tagSCO item) override { return IsItemInInventory(item) && SetSelectedItem(item); }
    // Answers whether the change would be allowed but records nothing, so GetPreparedItem goes on
    // returning the zero id.
    bool ChangePreparedItem(tagSCO item) override { return IsItemInInventory(item); }
    bool IsItemInInventory(tagSCO item) override { return m_Items.count(item.Data1) == 1; }
    void OnGuiMsg(tagGUIMsg*) override {}

    std::map<DWORD, tagSCO> m_Items;
    tagSCO m_Selected{};
};

class FakeItemHandler final : public Answers<ISCO_ItemHandler, ISCO_GUIMsgCallBack>
{
public:
    void InitItemHandler(Handle gui) override { m_Gui = gui; }
    void UpdateInventory() override {}
    bool DropItem(tagSCO) override { return true; }
    bool TakeItem(tagSCO, bool) override { return true; }
    void OnGuiMsg(tagGUIMsg*) override {}

    Handle m_Gui;
};

class FakeWeckbox final : public Answers<ISCO_Weckbox, ISCO_DrawSelf3D>
{
public:
    // The drawing sub-object answers the bounding-box id as well.
    bool QueryInterface(DWORD id, void** out) override
    {
        // ISCO_BoundingBox is not in the list given to Answers, so its id would be refused if it
        // were passed on unchanged. It is exchanged for the drawing id before the lookup, and the
        // caller receives the address of the ISCO_DrawSelf3D part. Other ids go through as they
        // are.
        return Answers::QueryInterface(id == ID_ISCO_BoundingBox ? ID_ISCO_DrawSelf3D : id, out);
    }
    void ReInit() override { ++m_ReInits; }
    void GetBBox(_Point3<float>*, _Point3<float>*) override {}
    void GetBSphere(_Point3<float>*, float*) override {}
    void PotentiallyVisible() override {}
    void Render(const CRECamera&) override {}
    void RenderTransparent(const CRECamera&) override {}
    bool IsTransparent() override { return false; }

    int m_ReInits = 0;
};

// Models data that is loaded in portions: LoadData lowers the time still needed, and UnloadData
// puts it back to the start.
class FakeLevelData final : public Answers<ISCO_PrecacheData, ISCO_PrepareFiles, ISCO_Sound>
{
public:
    bool IsPlaying() override { return false; }
    bool Is3D() override { return false; }
    bool Is2D() override { return true; }
    float NeededTime() override { return m_Left; }
    // Takes a share of what is left, not of the original amount. From 10, LoadData(0.5) leaves 5
    // and a second one leaves 2.5; LoadData(1) brings it to 0 at once.
    void LoadData(float part) override { m_Left -= part * m_Left; }
    void UnloadData() override { m_Left = 10.0f; }
    void PrepareFiles(int priority) override { m_Priority = priority; }
    // Returns to the starting value -1, so after a release the object looks as if PrepareFiles had
    // not been called.
    void ReleaseFiles() override { m_Priority = -1; }

    float m_Left = 10.0f;
    int m_Priority = -1;
};

class FakeCameraPath final : public Answers<ISCO_CSPath>
{
public:
    void RefreshCubicData() override { ++m_Rebuilds; }
    COrientation CalcOrientationAtDistanceSum(float distance) override
    {
        COrientation pose{};
        // Puts the distance it was asked for into an otherwise zero pose, so a caller can see that
        // its argument arrived. CalcPosAtTimeSum returns the zero pose without such a mark.
        pose.distance = distance;
        return pose;
    }
    COrientation CalcPosAtTimeSum(float) override { return COrientation{}; }

    int m_Rebuilds = 0;
};

class FakeWayPoint final : public Answers<ISCO_CSWayPoint>
{
public:
    DWORD GetTime2Next() override { return 1000; }
    float GetDistanceSum() override { return 0.0f; }
    float GetDistance2Next() override { return m_Distance; }
    void SetDistance2Next(float distance) override { m_Distance = distance; }
    DWORD GetPauseTime() override { return 0; }
    bool IsOn() override { return true; }
    void GetEaseInOut(bool& easeIn, bool& easeOut) override { easeIn = easeOut = false; }
    // Evaluates a straight line instead of a full curve: it starts from the constant part and adds
    // u times the linear part. This is done for roll alone; the other fields are those of m_D
    // whatever u is.
    void CalcOrientationAtDistance(float u, COrientation& out) override
    {
        out = m_D;
        out.roll += u * m_C.roll;
    }
    // The same line for the distance. With 10 in c and 5 in d, u = 0 gives 5, u = 0.5 gives 10 and
    // u = 1 gives 15.
    float CalcDistanceAtTime(float u) override { return u * m_C.distance + m_D.distance; }
    // Receives four coefficients, of which the last two are kept. Their order matters: swapping c
    // and d would give 0.5 * 5 + 10 = 12.5 in the test instead of 10.
    void SetData(COrientation, COrientation, COrientation c, COrientation d) override
    {
        m_C = c;
        m_D = d;
    }
    float GetPara(int) override { return 0.0f; }
    void Refresh() override {}

    float m_Distance = 0.0f;
    COrientation m_C{};
    COrientation m_D{};
};

class FakeParticles final : public Answers<ISCO_SparkfallSystem, ISCO_SparkfallSystem_Recycler, ISCO_SparkfallModifier>
{
public:
    // Keeps the birth value, the last of three arguments. Reading it back shows that the two
    // vectors passed by value before it did not shift it.
    bool EmitParticle(tagVector, tagVector, DWORD birth) override
    {
        m_Birth = birth;
        return true;
    }
    void RefreshData(CParticleSingleProcessed*, DWORD, CParticleSingle*, DWORD, DWORD) override {}
    bool EmitParticleAllowed(_Point3<float>) override { return true; }

    DWORD m_Birth = 0;
};

class FakeIndoorLevel final : public Answers<ISCO_IndoorGfx, ISCO_GfxPortal, ISCO_LevelConnection>
{
public:
    bool LoadLevel(const char*) override { return false; }
    const char* GetLevelPath() override { return ""; }
    void ReleaseAnimation(const CAnimationInfo*) override {}
    const CIndoorScene* GetIndoorScene() override { return nullptr; }
    void Render(CRECamera&, int portalIndex) override { m_Portal = portalIndex; }
    void GetBoundingBox(_Point3<float>*, _Point3<float>*) override {}
    _CCoordSystem<float> GetPosition() const override { return _CCoordSystem<float>(); }
    void RenderDestination(CRECamera&) override {}
    // Goes through this object's own Render with the fixed index 3, so a call made on the
    // ISCO_GfxPortal part leaves a trace that the test reads from m_Portal.
    void RenderYourself(CRECamera& camera) override { Render(camera, 3); }
    void SetPortalData(ISCO_LevelGfx*, int, const _Point3<float>*, int) override {}
    void GetOwnLevelBoundingBox(_Point3<float>*, _Point3<float>*) override {}
    void RenderOwnLevelBeforeIndoor(CRECamera&, const _CCoordSystem<float>&) override {}
    void RenderOwnLevel(CRECamera&) override {}
    void RenderOwnLevelAfterIndoor(CRECamera&, const _CCoordSystem<float>&) override {}
    void ExchangeHandles(tagSCO) override {}

    // Starts at a value that RenderYourself does not write, so the 3 in the test can only come
    // from the call.
    int m_Portal = -2;
};

// The control object: one interface pointer also serves the collision system and the level.
class FakeIndoorAnimation final : public Answers<ISCO_IGfxCtrlAnim, ISCO_IGfxPlayAnim, ISCO_PhysForceModifier>
{
public:
    const char* GetAnimationName() const override { return ""; }
    unsigned int GetNumKeyframes() const override { return 0; }
    void SetCurrentPosition(float position) override { m_Position = position; }
    float GetCurrentPosition() const override { return m_Position; }
    // All three pose getters return a reference to the one member m_Pose, so on this fake the
    // next, the last and the collision pose are the same object.
    const _CCoordSystem<float>& GetNextUsedCoordsystem() const override { return m_Pose; }
    const _CCoordSystem<float>& GetLastUsedCoordsystem() const override { return m_Pose; }
    const _CCoordSystem<float>& GetLastCollCoordsystem() const override { return m_Pose; }
    void GetVelocity(const _Point3<float>&, _Point3<float>*, _Point3<float>*) const override {}
    void GetInternalPointers(const Handle&, const CAnimationInfo** record, const CIndoorScene** scene) override
    {
        *record = nullptr;
        *scene = nullptr;
    }
    void SetAnimationIndex(int) override {}
    void UpdatePosition() override {}
    void TransformWorldSpaceSphereToScnSpace(CollSys::CSphere3d*) override {}
    void TransformWorldSpaceEdgeToScnSpace(CollSys::CVertex3d*, CollSys::CVertex3d*) override {}
    void QueueForAfterLoad(Handle) override { ++m_Queued; }
    void OnCollision(CollSys::CCollObjCollDesc*) override {}
    void GetStartSphere(CollSys::CSphere3d*, CollSys::CCollScn*) const override {}
    void GetEndSphere(CollSys::CSphere3d*, CollSys::CCollScn*) const override {}
    // Recorded here, whereas FakeBody ignores it. This lets the test check that a call through the
    // CollSys::IQueryCollObj base reaches this object.
    void SetSaveTimeCode(float t) override { m_SaveTime = t; }
    void ReenabledCollObjPending(CollSys::CCollObj*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledTrianglePending(CollSys::CTriangle*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledEdgePending(CollSys::CEdge*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledVertexPending(CollSys::CVertex3d*, CollSys::CCollScn*, std::uintptr_t) override {}

    void SetCtrlAnim(tagSCO) override {}
    tagSCO GetCtrlAnim() const override { return tagSCO{}; }
    // Jumps to the end position at once. No time passes, so GetCurrentPosition returns endPos
    // straight after the call.
    void Play(float endPos, bool) override { m_Position = endPos; }
    _Point3<float> GetExternalForce(Handle) override { return _Point3<float>(0, 0, 1); }

    _CCoordSystem<float> m_Pose;
    float m_Position = 0.0f;
    float m_SaveTime = 0.0f;
    int m_Queued = 0;
};

// A configuration object as a game would add one: the interface leaves the storage to it.
class FakeConfig final : public Answers<ISCO_Config>
{
public:
    // Adds the key or overwrites its value, and reports success either way. AddKey differs from it
    // in that it leaves an existing value alone.
    bool WriteString(const char* key, const char* value) override
    {
        m_Values[key] = value;
        return true;
    }
    // emplace inserts nothing when the key is already there, and its second result is then false.
    // A false from AddKey thus means that the old value is still in place.
    bool AddKey(const char* key, const char* value) override { return m_Values.emplace(key, value).second; }
    // The caller must supply at least ValueBufferSize bytes, as no size is passed. For a missing
    // key the buffer is not touched at all, not even with a terminator.
    bool ReadString(const char* key, char* buffer) override
    {
        const auto found = m_Values.find(key);
        if (found == m_Values.end())
            return false;
        // Leaves one byte for the terminator. A value of 300 characters is cut to 255 in a buffer
        // of 256, and a short one is copied in full. The cast gives both arguments of std::min the
        // same type, which the template demands.
        const std::size_t length = std::min(found->second.size(), std::size_t(ValueBufferSize - 1));
        std::memcpy(buffer, found->second.data(), length);
        // memcpy brings no terminator along, so it is added here. At the greatest length this is
        // the last byte of the buffer, index 255.
        buffer[length] = '\0';
        return true;
    }
    bool RemoveKey(const char* key) override { return m_Values.erase(key) == 1; }

    std::map<std::string, std::string> m_Values;
};

// Runs one table over all the fakes. Each row names the object, the base it is entered through,
// the id and whether that id has to be answered.
TEST(InterfaceQuery, EachObjectAnswersTheIdsOfItsInterfacesAndRefusesOthers)
{
    FakeCamera camera;
    FakeBody body;
    FakeCharacter character;
    FakeItem item;
    FakePlayer player;
    FakeWayGraph wayGraph;
    FakeGui gui;
    FakeDialog dialog;
    FakeInventory inventory;
    FakeItemHandler handler;
    FakeWeckbox weckbox;
    FakeLevelData levelData;
    FakeConfig config;
    FakeCameraPath path;
    FakeWayPoint wayPoint;
    FakeParticles particles;
    FakeIndoorLevel indoor;
    FakeIndoorAnimation animation;
    struct Case
    {
        const char* what;
        // A reference to the common base, so one loop can drive every fake. The casts in the table
        // choose which of several bases supplies it; the answer has to be the same regardless of
        // that choice.
        ISCO_Unknown& object;
        DWORD id;
        bool answered;
    };
    const Case cases[] = {
        {"camera", static_cast<ISCO_Camera&>(camera), ID_ISCO_Camera, true},
        {"camera", static_cast<ISCO_Camera&>(camera), ID_ISCO_Pause, true},
        {"camera", static_cast<ISCO_Camera&>(camera), ID_ISCO_GUI, false},
        {"body", static_cast<ISCO_PhysicalObject&>(body), ID_ISCO_CollObj, true},
        {"body", static_cast<ISCO_PhysicalObject&>(body), ID_ISCO_DynamicShadow, true},
        {"body", static_cast<ISCO_PhysicalObject&>(body), ID_ISCO_Character2, false},
        {"character", static_cast<ISCO_Character2&>(character), ID_ISCO_ATT, true},
        {"character", static_cast<ISCO_Character2&>(character), ID_ISCO_Motion, true},
        {"character", static_cast<ISCO_Character2&>(character), ID_ISCO_UserMotion, true},
        {"character", static_cast<ISCO_Character2&>(character), ID_ISCO_MotionControl, true},
        {"character", static_cast<ISCO_Character2&>(character), ID_ISCO_HasEye, true},
        {"character", static_cast<ISCO_Character2&>(character), ID_ISCO_RollOver, true},
        {"character", static_cast<ISCO_Character2&>(character), ID_ISCO_Item, false},
        {"item", static_cast<ISCO_Item&>(item), ID_ISCO_3DObject, true},
        {"item", static_cast<ISCO_Item&>(item), ID_ISCO_PassiveContact, true},
        {"item", static_cast<ISCO_Item&>(item), ID_ISCO_Player, false},
        {"player", static_cast<ISCO_Player&>(player), ID_ISCO_Master, true},
        {"way graph", static_cast<ISCO_WayGraph&>(wayGraph), ID_ISCO_MotionCallback, true},
        {"gui", static_cast<ISCO_GUI&>(gui), ID_ISCO_GUI, true},
        {"dialog", static_cast<ISCO_Dialog&>(dialog), ID_ISCO_GUIMsgCallBack, true},
        {"inventory", static_cast<ISCO_Inventory&>(inventory), ID_ISCO_Inventory, true},
        {"inventory", static_cast<ISCO_Inventory&>(inventory), ID_ISCO_ItemHandler, false},
        {"item handler", static_cast<ISCO_ItemHandler&>(handler), ID_ISCO_ItemHandler, true},
        {"weckbox", static_cast<ISCO_Weckbox&>(weckbox), ID_ISCO_DrawSelf3D, true},
        {"weckbox", static_cast<ISCO_Weckbox&>(weckbox), ID_ISCO_BoundingBox, true},
        {"level data", static_cast<ISCO_PrecacheData&>(levelData), ID_ISCO_PrepareFiles, true},
        {"level data", static_cast<ISCO_PrecacheData&>(levelData), ID_ISCO_Sound, true},
        {"config", static_cast<ISCO_Config&>(config), ID_ISCO_Config, true},
        {"config", static_cast<ISCO_Config&>(config), ID_ISCO_LevelGfx, false},
        {"camera path", static_cast<ISCO_CSPath&>(path), ID_ISCO_CSPath, true},
        {"camera path", static_cast<ISCO_CSPath&>(path), ID_ISCO_CSWayPoint, false},
        {"waypoint", static_cast<ISCO_CSWayPoint&>(wayPoint), ID_ISCO_CSWayPoint, true},
        {"particles", static_cast<ISCO_SparkfallSystem&>(particles), ID_ISCO_SparkfallSystem, true},
        {"particles", static_cast<ISCO_SparkfallSystem&>(particles), ID_ISCO_SparkfallSystem_Recycler, true},
        {"particles", static_cast<ISCO_SparkfallSystem&>(particles), ID_ISCO_SparkfallModifier, true},
        {"indoor", static_cast<ISCO_IndoorGfx&>(indoor), ID_ISCO_IndoorGfx, true},
        {"indoor", static_cast<ISCO_IndoorGfx&>(indoor), ID_ISCO_GfxPortal, true},
        {"indoor", static_cast<ISCO_IndoorGfx&>(indoor), ID_ISCO_LevelConnection, true},
        {"animation", static_cast<ISCO_IGfxCtrlAnim&>(animation), ID_ISCO_IGfxCtrlAnim, true},
        {"animation", static_cast<ISCO_IGfxCtrlAnim&>(animation), ID_ISCO_IGfxPlayAnim, true},
        {"animation", static_cast<ISCO_IGfxCtrlAnim&>(animation), ID_ISCO_PhysForceModifier, true},
        {"animation", static_cast<ISCO_IGfxCtrlAnim&>(animation), ID_ISCO_DoAfterLoad, false},
    };
    // The references gained here are not given back. Nothing depends on the count in this test,
    // and the objects are destroyed at the end of the scope anyway.
    for (const Case& c : cases)
    {
        // A non-null starting value makes the second check meaningful: after a refusal part must
        // be null, and it gets there only if the object writes it. Starting from null would hide a
        // refusal that forgets to. The value itself is not dereferenced.
        void* part = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.object.QueryInterface(c.id, &part), c.answered) << c.what << " id " << c.id;
        EXPECT_EQ(part != nullptr, c.answered) << c.what << " id " << c.id;
        // Asks again with a null output: the answer has to be the same, and nothing may be written
        // through the pointer.
        EXPECT_EQ(c.object.QueryInterface(c.id, nullptr), c.answered) << c.what << " probe of id " << c.id;
    }
}

TEST(InterfaceQuery, PointersFromQueryReachTheirOwnSlotsInEveryBase)
{
    FakeBody body;
    // Enters through the collision part and then asks for the others, so the queries below have to
    // cross from one base to another.
    ISCO_Unknown& unknown = static_cast<ISCO_CollObj&>(body);

    ISCO_PhysicalObject* physics = Query<ISCO_PhysicalObject>(unknown);
    ASSERT_NE(physics, nullptr);
    physics->SetVelocity(_Point3<float>(1, 2, 3));
    EXPECT_EQ(physics->GetVelocity().z, 3.0f);
    // Zero is a deliberate choice: a getter that treated it as unset and returned the starting
    // value 1 would fail here.
    physics->SetCollisionMass(0.0f);
    EXPECT_EQ(physics->GetCollisionMass(), 0.0f);
    _Point3<float> velocity;
    EXPECT_FALSE(
        physics->GetFlyVelocityFromEndPosition(_Point3<float>(0, 0, 0), _Point3<float>(4, 0, 0), 1.0f, &velocity));
    EXPECT_EQ(velocity.x, 4.0f);

    // The shadow interface also serves as the bounding box the script library reads.
    ISCO_BoundingBox* box = Query<ISCO_DynamicShadow>(unknown);
    // ASSERT rather than EXPECT, because the calls after it go through the pointer. EXPECT would
    // carry on and dereference null.
    ASSERT_NE(box, nullptr);
    _Point3<float> centre;
    float radius = 0.0f;
    box->GetBSphere(&centre, &radius);
    EXPECT_EQ(radius, 32.0f);
    EXPECT_EQ(centre.y, 2.0f);

    ISCO_CollObj* collision = Query<ISCO_CollObj>(unknown);
    ASSERT_NE(collision, nullptr);
    EXPECT_EQ(collision->GetRadius(), 32.0f);
    // Plain conversion to a base of ISCO_CollObj. It asks no query and so adds no reference, which
    // is why the count below is 3 and not 4.
    CollSys::IQueryCollObj* owner = collision;
    owner->SetSaveTimeCode(0.5f);

    // Three successful queries, three references. The count belongs to the body, so releasing
    // through three different interface pointers brings it down to 0.
    EXPECT_EQ(body.m_References, 3);
    physics->ReleaseInterface();
    box->ReleaseInterface();
    collision->ReleaseInterface();
    EXPECT_EQ(body.m_References, 0);
}

TEST(InterfaceQuery, OneIndoorAnimationPointerReachesItsCollisionAndQueueBases)
{
    FakeIndoorAnimation animation;
    ISCO_IGfxCtrlAnim* control = Query<ISCO_IGfxCtrlAnim>(static_cast<ISCO_IGfxCtrlAnim&>(animation));
    ASSERT_NE(control, nullptr);
    // Both conversions start from the same control pointer without another query. The compiler
    // finds the two bases, and the calls below have to land in the overrides of the one animation
    // object.
    CollSys::IQueryCollObj* owner = control;
    IQueueForAfterLoad* queue = control;
    // 0.25, like the 1.5 further down, can be represented exactly as a float, so a comparison with
    // EXPECT_EQ is sound.
    owner->SetSaveTimeCode(0.25f);
    queue->QueueForAfterLoad(Handle());
    control->SetCurrentPosition(1.5f);
    EXPECT_EQ(animation.m_SaveTime, 0.25f);
    EXPECT_EQ(animation.m_Queued, 1);
    EXPECT_EQ(Query<ISCO_IGfxPlayAnim>(static_cast<ISCO_IGfxCtrlAnim&>(animation))->GetCtrlAnim().Data1, 0u);
    EXPECT_EQ(control->GetCurrentPosition(), 1.5f);

    FakeIndoorLevel indoor;
    CRECamera camera;
    // Enters through ISCO_IndoorGfx, crosses to ISCO_GfxPortal and ends in the Render of the same
    // object, which stores index 3.
    Query<ISCO_GfxPortal>(static_cast<ISCO_IndoorGfx&>(indoor))->RenderYourself(camera);
    EXPECT_EQ(indoor.m_Portal, 3);

    FakeWayPoint wayPoint;
    ISCO_CSWayPoint* point = Query<ISCO_CSWayPoint>(static_cast<ISCO_CSWayPoint&>(wayPoint));
    COrientation c{};
    c.distance = 10.0f;
    COrientation d{};
    d.distance = 5.0f;
    // The first two coefficients are zero, so the result rests on c and d: 0.5 * 10 + 5 = 10.
    point->SetData(COrientation{}, COrientation{}, c, d);
    EXPECT_EQ(point->CalcDistanceAtTime(0.5f), 10.0f);
}

TEST(InterfaceQuery, MotionAndUserMotionKeepTheirOwnGetCurrentPhase)
{
    FakeCharacter character;
    ISCO_Unknown& unknown = static_cast<ISCO_Character2&>(character);
    ISCO_Motion* motion = Query<ISCO_Motion>(unknown);
    ISCO_UserMotion* user = Query<ISCO_UserMotion>(unknown);
    ASSERT_NE(motion, nullptr);
    ASSERT_NE(user, nullptr);
    // The two functions have the same name and take no arguments, and yet each pointer gives its
    // own answer: the number 7 here, the text "Walk" on the next line.
    EXPECT_EQ(motion->GetCurrentPhase(), 7u);
    EXPECT_STREQ(user->GetCurrentPhase(), "Walk");
    EXPECT_TRUE(motion->Walk(true));
    EXPECT_EQ(motion->GetCurrentState(), ePT_WALK);
    // Returns the mode that was in force before, and for a new character that is ePM_FIRST.
    EXPECT_EQ(motion->SetPlayMode(ePM_RANDOM), ePM_FIRST);
    EXPECT_FALSE(motion->PickUp(static_cast<ePICKUPMODE>(3)));
    // The sub-object counts its references on the object.
    EXPECT_EQ(character.m_References, 2);
    // This release goes from the sub-object to the character. Without that forwarding the count
    // would stay at 1 after both releases.
    user->ReleaseInterface();
    motion->ReleaseInterface();
    EXPECT_EQ(character.m_References, 0);

    // Asked for after the count was checked at 0, so it does not disturb that check. Its own
    // reference is returned at the end of the test.
    ISCO_Character2* npc = Query<ISCO_Character2>(unknown);
    ASSERT_NE(npc, nullptr);
    npc->OnNoiseEvent(Sco(5));
    npc->OnUserEvent(Sco(6), 42, Sco(7));
    EXPECT_EQ(character.m_Noise.Data1, 5u);
    EXPECT_EQ(character.m_UserValue, 42);
    EXPECT_TRUE(npc->SetRightHand(Sco(3)));
    EXPECT_EQ(npc->GetRightHand().Data1, 3u);
    npc->ReleaseInterface();
}

TEST(InterfaceQuery, ScriptStyleCallsOnPlayerItemsAndInventory)
{
    FakePlayer player;
    ISCO_Player* asPlayer = Query<ISCO_Player>(static_cast<ISCO_Player&>(player));
    ASSERT_NE(asPlayer, nullptr);
    EXPECT_TRUE(asPlayer->ThrowItem(Handle(Sco(4)), 0.0f));
    EXPECT_EQ(player.m_Power, 0.0f);
    EXPECT_EQ(player.m_Thrown.ToSCO().Data1, 4u);
    // The second record carries the end mark along with an action, so the mark has to be tested as
    // a bit and not by comparing the whole value. The array lives to the end of the test, which
    // the stored pointer in the fake requires.
    tagCInputElement records[2] = {{1, 2, ePA_FORWARD, 100}, {0, 0, ePA_FORWARD | ePA_LAST_RECORD, 104}};
    asPlayer->SetInputData(records, 2);
    EXPECT_EQ(player.m_Count, 2u);
    asPlayer->SetFirstPersonCamera(false);
    EXPECT_FALSE(asPlayer->GetFirstPersonCamera());
    asPlayer->ReleaseInterface();

    FakeItem item;
    ISCO_3DObject* usable = Query<ISCO_3DObject>(static_cast<ISCO_Item&>(item));
    ASSERT_NE(usable, nullptr);
    Handle made;
    // The refused mode comes first, while made is still an empty handle. The successful call after
    // it then supplies Sco(9).
    EXPECT_FALSE(usable->UseWith(Handle(), Handle(), eUM_GIVE, &made));
    EXPECT_TRUE(usable->UseWith(Handle(), Handle(), eUM_COMBINE_SLOT, &made));
    EXPECT_EQ(made.ToSCO().Data1, 9u);
    tagSCO result{};
    EXPECT_TRUE(Query<ISCO_Item>(static_cast<ISCO_Item&>(item))->OnCombine(&result));
    EXPECT_EQ(result.Data1, 8u);

    FakeInventory inventory;
    ISCO_Inventory* bag = Query<ISCO_Inventory>(static_cast<ISCO_Inventory&>(inventory));
    ASSERT_NE(bag, nullptr);
    EXPECT_TRUE(bag->PutItemIntoInventory(Sco(1)));
    EXPECT_TRUE(bag->IsItemInInventory(Sco(1)));
    // Item 2 was not put in, so the change has to fail. Item 1 is then accepted, and the selection
    // must be 1.
    EXPECT_FALSE(bag->ChangeSelectedItem(Sco(2)));
    EXPECT_TRUE(bag->ChangeSelectedItem(Sco(1)));
    EXPECT_EQ(bag->GetSelectedItem().Data1, 1u);
    EXPECT_TRUE(bag->RemoveItemFromInventory(Sco(1)));
    // The second removal of the same item must fail, which shows that the first one really took it
    // out.
    EXPECT_FALSE(bag->RemoveItemFromInventory(Sco(1)));
}

TEST(InterfaceQuery, GuiLookupsGiveWidgetsThroughEachKindInterface)
{
    FakeGui gui;
    ISCO_GUI* asGui = Query<ISCO_GUI>(static_cast<ISCO_GUI&>(gui));
    ASSERT_NE(asGui, nullptr);
    // Zeroed first, so the bytes behind the copied text are zero and not left over from the stack.
    tagString64 name{};
    std::strcpy(name.text, "Slot1");
    tagString64 missing{};
    std::strcpy(missing.text, "Nothing");

    ASSERT_NE(asGui->GetObjectA(&name), nullptr);
    EXPECT_EQ(asGui->GetObjectA(&missing), nullptr);
    // Each lookup returns the same widget, so settings made through separate calls add up on one
    // object. They are read back from its members, past the interface, to show where they landed.
    asGui->GetObjectA(&name)->SetVisible(true);
    asGui->GetObjectA(&name)->SetPos(10, 20);
    asGui->GetObjectA(&name)->SetOpacity(0.5f);
    asGui->GetBitmap(&name)->SetBitmapFile("gui\\a.tga");
    asGui->GetText(&name)->SetText("Hallo");
    asGui->GetText(&name)->SetColor(RGB(255, 0, 0));
    EXPECT_TRUE(gui.m_Widget.m_Visible);
    EXPECT_EQ(gui.m_Widget.m_Y, 20);
    EXPECT_EQ(gui.m_Widget.m_Opacity, 0.5f);
    EXPECT_EQ(gui.m_Widget.m_Bitmap, "gui\\a.tga");
    EXPECT_EQ(gui.m_Widget.m_Text, "Hallo");
    // RGB places red in the lowest byte, so pure red is 0x0000FF and not 0xFF0000.
    EXPECT_EQ(gui.m_Widget.m_Color, 0x0000FFu);
    // Every kind's SetBitmapFile lands in the one bitmap loader.
    asGui->GetButton(&name)->SetBitmapFile("gui\\b.tga");
    EXPECT_EQ(gui.m_Widget.m_Bitmap, "gui\\b.tga");
    asGui->SetInvertMouse(true);
    EXPECT_TRUE(asGui->GetInvertMouse());

    FakeDialog dialog;
    ISCO_GUIMsgCallBack* receiver = Query<ISCO_GUIMsgCallBack>(static_cast<ISCO_Dialog&>(dialog));
    ASSERT_NE(receiver, nullptr);
    // The last field packs two 16-bit numbers, 20 in the upper half and 10 in the lower: (20 <<
    // 16) | 10 is 0x0014000A. The u suffixes keep the shift unsigned.
    tagGUIMsg message{eGUIMSG_LBUTTONDOWN, 3, 1, nullptr, tagSCO{}, (20u << 16) | 10u};
    receiver->OnGuiMsg(&message);
    EXPECT_EQ(dialog.m_Bits, static_cast<DWORD>(eGUIMSG_LBUTTONDOWN));
    tagString64 start{};
    std::strcpy(start.text, "Start");
    EXPECT_TRUE(Query<ISCO_Dialog>(static_cast<ISCO_Dialog&>(dialog))->ActivateNode(start));
    // The info record is a temporary that lives until the end of this statement. The comparison
    // may read its name here, but the pointer must not be kept for later.
    EXPECT_STREQ(Query<ISCO_Dialog>(static_cast<ISCO_Dialog&>(dialog))->GetDialogNodeInfo(start).name, "Start");
}

TEST(InterfaceQuery, ConfigurationValuesStayWithinTheReadBuffer)
{
    FakeConfig config;
    ISCO_Config* asConfig = Query<ISCO_Config>(static_cast<ISCO_Config&>(config));
    ASSERT_NE(asConfig, nullptr);
    // Eight bytes more than a reader may use. They act as a guard zone that shows whether
    // ReadString writes past its limit.
    char buffer[ISCO_Config::ValueBufferSize + 8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(asConfig->ReadString("Phases", buffer));
    // 300 characters are well over the limit, so the read has to cut the value. The temporary
    // string lives until the call returns, and the fake stores its own copy.
    EXPECT_TRUE(asConfig->WriteString("Phases", std::string(300, '7').c_str()));
    EXPECT_TRUE(asConfig->ReadString("Phases", buffer));
    EXPECT_EQ(std::strlen(buffer), 255u);
    // The first byte after the permitted buffer still holds the fill character. An off-by-one in
    // the terminator would have set exactly this byte to zero.
    EXPECT_EQ(buffer[ISCO_Config::ValueBufferSize], 'x');
    EXPECT_FALSE(asConfig->AddKey("Phases", "1"));
    EXPECT_TRUE(asConfig->RemoveKey("Phases"));
    EXPECT_FALSE(asConfig->RemoveKey("Phases"));
}

// Fills two records with distinct marks, copies them to plain bytes and checks the marks at fixed
// offsets. This catches padding or reordering that a test of the fields by name would not notice.
TEST(InterfaceRecords, PackedRecordsKeepTheirByteLayout)
{
    tagWaygraphCommand order{};
    order.command = eWGC_FOLLOW;
    order.gait = 2;
    // 1.0f is 0x3F800000 and little-endian storage puts the 0x3F last. The x value fills bytes 8
    // to 11, so the mark is expected at byte 11. In the same way 1.5f, 0x3FC00000, has its 0x3F at
    // byte 39.
    order.destination = tagVector{1.0f, 0.0f, 0.0f};
    order.target.Data1 = 0xA1;
    order.distance = 1.5f;
    order.releaseWhenReached = true;
    order.activator.Data1 = 0xB2;
    unsigned char bytes[sizeof order];
    // memcpy is the permitted way to look at the bytes of a record. The array takes its size from
    // the record, so nothing is cut off or left over.
    std::memcpy(bytes, &order, sizeof order);
    struct Expect
    {
        std::size_t offset;
        unsigned char value;
    };
    // Byte 41 is the telling one: the bool takes byte 40 alone and the next id follows at once.
    // With ordinary alignment there would be padding in between and 0xB2 would sit further on.
    const Expect wayGraph[] = {{0, 2}, {4, 2}, {11, 0x3F}, {20, 0xA1}, {39, 0x3F}, {40, 1}, {41, 0xB2}};
    for (const Expect& e : wayGraph)
        EXPECT_EQ(bytes[e.offset], e.value) << "tagWaygraphCommand byte " << e.offset;

    tagDialogNodeInfo info{};
    info.type = 7;
    info.randomText = 1;
    info.speaker.Data1 = 0xC3;
    info.listener.Data1 = 0xD4;
    unsigned char nodeBytes[sizeof info];
    std::memcpy(nodeBytes, &info, sizeof info);
    // The type follows the 64-byte name directly. The one-byte mark at 80 pushes the first id to
    // the odd offset 81, and its 16 bytes put the second one at 97.
    const Expect dialog[] = {{64, 7}, {80, 1}, {81, 0xC3}, {97, 0xD4}};
    for (const Expect& e : dialog)
        EXPECT_EQ(nodeBytes[e.offset], e.value) << "tagDialogNodeInfo byte " << e.offset;

    // These sizes matter because such records are passed by value or as arrays: a different size
    // would shift the arguments after a name, or each input record after the first.
    static_assert(sizeof(tagString32) == 32 && sizeof(tagString64) == 64 && sizeof(tagCInputElement) == 16);
}

} // namespace
