/*
 * Checks the script functions that throw an item at a target and those that handle an inventory,
 * using fake objects that record what reaches them. The fixture adds eight named objects to a fake
 * world. Tests name them by text: Ref turns a name into the reference a script function takes, and
 * NameOf turns a received reference back into text. The inventory functions work on the inventory
 * last accepted by gIHCBSetInventory_SCO, so it has to be set before the other handler calls
 * unless its absence is the subject. Afterwards the tests compare recorded calls, log messages,
 * levels and reference counts.
 */
#include "WorldObjects.h"

#include <ISCO_Inventory.h>
#include <ISCO_PhysicalObject.h>
#include <ISCO_Player.h>

#include <functional>
#include <map>

namespace
{
// A thrown object: it answers the flight question with a fixed velocity and keeps what it was
// asked and given.
class FlyingItem : public PlacedTestObject, public ISCO_PhysicalObject
{
public:
    float mass = 1;
    // Only the return value of the flight question depends on this; the velocity is written either
    // way.
    bool reachable = true;
    _Point3<float> flightAnswer{1, 2, 3};
    // The last flight question.
    mutable _Point3<float> askedStart, askedEnd;
    // Mutable, like the two points above, because the flight question is a const method and still
    // has to note its arguments.
    mutable float askedSpeed = -1;
    // Starts at a value that differs from flightAnswer, so a velocity that was not set cannot pass
    // for one that was.
    _Point3<float> velocity{-9, -9, -9};
    // Counts calls, which reveals a SetVelocity even if it passes the value that is already there.
    int velocitiesSet = 0;

    bool QueryInterface(DWORD id, void** out) override
    {
        // Adds the physical interface to what PlacedTestObject offers. The cast fixes which base
        // part the untyped pointer refers to.
        if (id == ID_ISCO_PhysicalObject)
            return OfferInterface(static_cast<ISCO_PhysicalObject*>(this), out);
        return PlacedTestObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return PlacedTestObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { PlacedTestObject::ReleaseInterface(); }

    const _Point3<float>& GetVelocity() const override { return velocity; }
    void SetVelocity(const _Point3<float>& v) override
    {
        velocity = v;
        ++velocitiesSet;
    }
    const _Point3<float>& GetAngularVelocity() const override { return m_zero; }
    void SetAngularVelocity(const _Point3<float>&) override {}
    void SetPhysicVelocity(const _Point3<float>&, const _Point3<float>&) override {}
    _Point3<float> SetWantedEndPos(const _Point3<float>& end, const _Point3<float>&) override { return end; }
    _Point3<float> SetWantedEndSphere(const _Point3<float>& centre, float, float, const _Point3<float>&) override
    {
        return centre;
    }
    // The mass that counts for the throw. GetGravityMass stays at 1, so with a mass of 2 and a
    // strength of 10 the expected speed 5 can come only from this one.
    float GetCollisionMass() override { return mass; }
    void SetCollisionMass(float m) override { mass = m; }
    float GetGravityMass() override { return 1; }
    void SetGravityMass(float) override {}
    _Point3<float> GetGravity() override { return _Point3<float>(0, 0, -9.81f); }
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
    bool GetFlyVelocityFromEndPosition(const _Point3<float>& start, const _Point3<float>& end, float speed,
                                       _Point3<float>* out) const override
    {
        askedStart = start;
        askedEnd = end;
        askedSpeed = speed;
        *out = flightAnswer;
        // False reports a target out of reach, yet out has been filled by then, which the throwing
        // test depends on.
        return reachable;
    }
    DWORD GetActiveCollisionMask() override { return 0; }
    void SetActiveCollisionMask(DWORD) override {}
    DWORD GetPassiveCollisionMask() override { return 0; }
    void SetPassiveCollisionMask(DWORD) override {}
    bool IsCollisionOn() override { return true; }
    void SetCollision(bool) override {}
    bool IsObjectCollisionOn(tagSCO) override { return true; }

private:
    // A member because GetAngularVelocity returns a reference, which needs an object that outlives
    // the call.
    _Point3<float> m_zero;
};

// A player that remembers each throw and the level the item was in when it was thrown.
class ThrowingPlayer : public PlacedTestObject, public ISCO_Player
{
public:
    // The level is copied at the moment of the throw, so a move made after it would not change the
    // entry.
    struct Thrown
    {
        Handle item;
        float power;
        Handle itemLevel;
    };
    std::vector<Thrown> throws;
    // Borrowed from the fixture and required before the first throw: ThrowItem goes through the
    // map without testing the pointer.
    std::map<std::string, RtsObject*>* objects = nullptr;

    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Player)
            return OfferInterface(static_cast<ISCO_Player*>(this), out);
        return PlacedTestObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return PlacedTestObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { PlacedTestObject::ReleaseInterface(); }

    void SetInputData(tagCInputElement*, DWORD) override {}
    bool ThrowItem(Handle item, float power) override
    {
        Handle level;
        // The call delivers just a handle, so the object is searched for by comparing handles. If
        // none matches, the recorded level stays a default Handle.
        for (const auto& [name, object] : *objects)
            if (object->GetHandle() == item)
                level = object->GetLevel();
        throws.push_back({item, power, level});
        return true;
    }
    Handle GetCharacter2() override { return Handle(); }
    bool LookAt(tagSCO) override { return false; }
    float GetClickRange() override { return 0; }
    float GetRollOverRange() override { return 0; }
    void SetFirstPersonCamera(bool) override {}
    bool GetFirstPersonCamera() override { return false; }
    float GetMaxSpeed() override { return 0; }
};

// An inventory that writes down each call with the item's name and answers as it is told.
class ListInventory : public PlainTestObject, public ISCO_Inventory
{
public:
    std::vector<std::string> calls;
    // The keys are the words that the methods below pass to Note, such as "Put" or
    // "ChangeSelected".
    std::map<std::string, bool> answers; // by operation; true unless told
    // Has to be set before the first call, because calling an empty std::function throws
    // std::bad_function_call.
    std::function<std::string(const tagSCO&)> nameOf;

    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Inventory)
            return OfferInterface(static_cast<ISCO_Inventory*>(this), out);
        return PlainTestObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return PlainTestObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { PlainTestObject::ReleaseInterface(); }

    bool PutItemIntoInventory(tagSCO item) override { return Note("Put", item); }
    bool RemoveItemFromInventory(tagSCO item) override { return Note("Remove", item); }
    tagSCO GetSelectedItem() override { return tagSCO{}; }
    // Set and Change are recorded under different words, since gIHCBSetSelectedItem_SCO is
    // expected to end here and gIHSetSelectedItem_SCO in ChangeSelectedItem. The prepared item
    // follows the same pattern.
    bool SetSelectedItem(tagSCO item) override { return Note("SetSelected", item); }
    bool ChangeSelectedItem(tagSCO item) override { return Note("ChangeSelected", item); }
    tagSCO GetPreparedItem() override { return tagSCO{}; }
    bool SetPreparedItem(tagSCO item) override { return Note("SetPrepared", item); }
    bool ChangePreparedItem(tagSCO item) override { return Note("ChangePrepared", item); }
    bool IsItemInInventory(tagSCO item) override { return Note("IsIn", item); }

private:
    bool Note(const std::string& operation, const tagSCO& item)
    {
        // Written down before the answer is looked up, so a refused operation appears in the list
        // too.
        calls.push_back(operation + " " + nameOf(item));
        const auto it = answers.find(operation);
        return it == answers.end() || it->second;
    }
};
} // namespace

class RezitaItemTest : public RezitaWorldTest
{
protected:
    RecordingLevel m_level;
    // The player's level, distinct from the target's, so a test can tell which of the two an item
    // was moved into.
    RecordingLevel m_otherLevel;
    FlyingItem m_stone;
    PlacedTestObject m_target;
    // Exists in the world but serves as the wrong kind of object: it is refused as a thrown item,
    // as a player and as an inventory.
    PlacedTestObject m_plain;
    ThrowingPlayer m_player;
    ListInventory m_inventory;
    ListInventory m_otherInventory;
    // Holds the same names as the world. NameOf, Ref, ExpectNothingHeld and the player's search
    // all depend on it.
    std::map<std::string, RtsObject*> m_byName;

    void SetUp() override
    {
        RezitaWorldTest::SetUp();
        const std::pair<const char*, RtsObject*> objects[] = {
            {"Level", &m_level},         {"OtherLevel", &m_otherLevel},
            {"Stone", &m_stone},         {"Target", &m_target},
            {"Plain", &m_plain},         {"Player", &m_player},
            {"Inventory", &m_inventory}, {"OtherInventory", &m_otherInventory}};
        for (const auto& [name, object] : objects)
        {
            Add(object, name);
            m_byName[name] = object;
        }
        m_player.objects = &m_byName;
        // Both inventories share one naming function. It captures the fixture, so it is valid only
        // while the fixture lives.
        m_inventory.nameOf = m_otherInventory.nameOf = [this](const tagSCO& item) { return NameOf(item); };
        // The throwing test expects these coordinates as start and end of the flight question. The
        // stone is given no level, so any level found on it later comes from the function under
        // test.
        m_stone.PlaceAt(10, 20, 30);
        m_target.PlaceAt(-100, 50, 0);
        m_target.SetLevel(m_level.GetHandle());
        m_player.SetLevel(m_otherLevel.GetHandle());
    }

    std::string NameOf(const tagSCO& item) const
    {
        if (Handle(item).IsNull())
            return "null";
        // The reverse of Ref, comparing handles since a reference carries no name from this map.
        // An object outside the map becomes "?".
        for (const auto& [name, object] : m_byName)
            if (object->GetHandle() == Handle(item))
                return name;
        return "?";
    }

    tagSCO Ref(const std::string& name) const
    {
        if (name == "null")
            return tagSCO{};
        if (name == "?")
            return Unknown();
        // at throws std::out_of_range for a name that is not in the map, so a typing error in a
        // test table does not go unnoticed.
        return Sco(m_byName.at(name));
    }

    // Script functions have to give back each interface they take. A count above 0 after a call
    // means that one was kept.
    void ExpectNothingHeld()
    {
        for (const auto& [name, object] : m_byName)
            EXPECT_EQ(object->GetRefCount(), 0u) << name << " is still held";
    }

    DWORD SetInventory(const std::string& name)
    {
        // Needs a variable of its own because the argument is passed by address and has to live
        // until Call returns.
        const tagSCO object = Ref(name);
        return Call("gIHCBSetInventory_SCO", {V(&object)});
    }

    // One item-handler function on named objects; a float argument comes last.
    DWORD Handler(const char* function, const std::vector<std::string>& objects, float strength = -1)
    {
        std::vector<tagSCO> refs;
        for (const std::string& name : objects)
            refs.push_back(Ref(name));
        std::vector<TestArg> args;
        // Runs only after refs is complete: a push_back can move the vector's elements, and
        // addresses taken earlier would then dangle.
        for (const tagSCO& ref : refs)
            args.push_back(V(&ref));
        // A negative strength means the function has no float argument; 0 would still be passed
        // on.
        if (strength >= 0)
            args.push_back(F(strength));
        return Call(function, args);
    }
};

TEST_F(RezitaItemTest, ThrowingFliesTheItemIntoTheTargetsLevel)
{
    struct Case
    {
        float mass;
        bool reachable;
        float strength;
        // Strength divided by mass: 10 / 2 = 5 and 1 / 0.5 = 2. With mass 0 or -3 the divisor is
        // 1, so the strengths 7 and 4 stay as they are.
        float speed;
    };
    // A mass not above 0 counts as 1; the flight velocity is used even when the target is out of reach.
    const Case cases[] = {{2, true, 10, 5}, {0, true, 7, 7}, {-3, false, 4, 4}, {0.5f, false, 1, 2}};
    for (const Case& c : cases)
    {
        m_world.activations.clear();
        // The previous case left the stone in the target's level. Level and parent are both reset,
        // or a move that fails to happen would go unnoticed.
        m_stone.SetLevel(Handle());
        m_world.SetParent(m_stone.GetHandle(), Handle());
        m_stone.mass = c.mass;
        m_stone.reachable = c.reachable;
        // Differs from case to case, so the velocity left by the previous throw cannot satisfy the
        // comparison below.
        m_stone.flightAnswer = _Point3<float>(c.strength, -c.mass, 0.25f);
        const tagSCO stone = Sco(&m_stone), target = Sco(&m_target);
        Call("ThrowItem", {V(&stone), V(&target), F(c.strength)});

        EXPECT_FLOAT_EQ(m_stone.askedSpeed, c.speed) << c.mass;
        EXPECT_EQ(m_stone.askedStart, _Point3<float>(10, 20, 30));
        EXPECT_EQ(m_stone.askedEnd, _Point3<float>(-100, 50, 0));
        EXPECT_EQ(m_stone.velocity, m_stone.flightAnswer);
        // The move has two effects that are checked separately: the level stored in the object
        // here, and its parent in the world below.
        EXPECT_EQ(m_stone.GetLevel(), m_level.GetHandle());
        Handle parent;
        m_world.GetParent(&parent, m_stone.GetHandle());
        EXPECT_EQ(parent, m_level.GetHandle()) << "moved into the level's child list";
        ASSERT_EQ(m_world.activations.size(), 1u);
        const WorldRts::Activation& a = m_world.activations[0];
        // The stone is both activator and target: it wakes itself and has its activation called,
        // once per throw.
        EXPECT_TRUE(a.activator == m_stone.GetHandle() && a.target == m_stone.GetHandle() && a.callActivate && a.wake);
        ExpectNothingHeld();
    }

    // A refused move leaves the item asleep.
    m_world.activations.clear();
    // The stone is still in the target's level from the last case, so the refusal shows in the
    // missing activation and not in the level.
    m_world.refuseMoves = true;
    const tagSCO stone = Sco(&m_stone), target = Sco(&m_target);
    Call("ThrowItem", {V(&stone), V(&target), F(3)});
    EXPECT_EQ(m_stone.GetLevel(), m_level.GetHandle());
    EXPECT_TRUE(m_world.activations.empty());
    EXPECT_TRUE(Logged().empty());
}

TEST_F(RezitaItemTest, ThrowingNeedsAStrengthAPhysicalItemAndATarget)
{
    struct Case
    {
        const char* item;
        const char* target;
        float strength;
    };
    // Besides a strength of 0 or below, the table covers a null item and target, an unknown item
    // and target, and an item without the physical interface.
    const Case cases[] = {
        {"Stone", "Target", 0}, {"Stone", "Target", -2}, {"null", "Target", 5},  {"Stone", "null", 5},
        {"?", "Target", 5},     {"Stone", "?", 5},       {"Plain", "Target", 5},
    };
    for (const Case& c : cases)
    {
        const tagSCO item = Ref(c.item), target = Ref(c.target);
        Call("ThrowItem", {V(&item), V(&target), F(c.strength)});
        // The counter is not reset between cases: it has to stay at 0 through the whole table.
        EXPECT_EQ(m_stone.velocitiesSet, 0) << c.item << " at " << c.target << " with " << c.strength;
        EXPECT_TRUE(m_stone.GetLevel().IsNull());
        EXPECT_TRUE(m_plain.GetLevel().IsNull());
        EXPECT_TRUE(m_world.activations.empty());
        ExpectNothingHeld();
    }
    EXPECT_TRUE(Logged().empty());
}

TEST_F(RezitaItemTest, WithoutAnInventoryEveryHandlerCallIsRefusedUnderItsOperation)
{
    // An inventory kept from earlier that no longer exists counts as none, as does none at all.
    ListInventory gone;
    // With a naming function set, a call that did reach this inventory would be recorded, and the
    // last check of this test would report it.
    gone.nameOf = [](const tagSCO&) { return std::string(); };
    m_world.Add(&gone);
    const tagSCO goneSco = Sco(&gone);
    EXPECT_EQ(Call("gIHCBSetInventory_SCO", {V(&goneSco)}), 1u);
    // Takes the inventory out of the world while the C++ object lives on. The reference kept by
    // the script side now leads nowhere, yet the test can still read gone.calls.
    m_world.Remove(gone.GetHandle());

    struct Case
    {
        const char* function;
        std::vector<std::string> objects;
        float strength;
        // The name expected in the log is that of the failing inventory operation, not of the
        // function called: gIHCBTakeItem_SCO reports under gIHPutItemIntoInventory.
        const char* source;
    };
    // The two combine cases differ in the third object. With a result item the first step is
    // putting it in; with a null one it is removing an ingredient, and that changes the name in
    // the log.
    const Case cases[] = {
        {"gIHCBSetSelectedItem_SCO", {"Stone"}, -1, "gIHSetSelectedItem"},
        {"gIHCBSetPreparedItem_SCO", {"Stone"}, -1, "gIHSetPreparedItem"},
        {"gIHIsItemInInventory_SCO", {"Stone"}, -1, "gIHIsItemInInventory"},
        {"gIHSetSelectedItem_SCO", {"Stone"}, -1, "gIHChangeSelectedItem"},
        {"gIHSetPreparedItem_SCO", {"Stone"}, -1, "gIHChangePreparedItem"},
        {"gIHCBTakeItem_SCO", {"Stone"}, -1, "gIHPutItemIntoInventory"},
        {"gIHCBThrowItem_SCO_SCO_float", {"Stone", "Player"}, 2, "gIHRemoveItemFromInventory"},
        {"gIHCBDropItem_SCO_SCO", {"Stone", "Player"}, -1, "gIHRemoveItemFromInventory"},
        {"gIHCBCombineItems_SCO_SCO_SCO", {"Stone", "Plain", "Target"}, -1, "gIHPutItemIntoInventory"},
        {"gIHCBCombineItems_SCO_SCO_SCO", {"Stone", "Plain", "null"}, -1, "gIHRemoveItemFromInventory"},
    };
    for (const Case& c : cases)
    {
        m_world.messages.clear();
        // Items and players in the table are valid, which leaves the absent inventory as the
        // reason for the 0.
        EXPECT_EQ(Handler(c.function, c.objects, c.strength), 0u) << c.function;
        // Exactly one message is expected. A combine that carried on after its first failed step
        // would log more.
        EXPECT_EQ(Logged(), std::vector<std::string>{std::string("2 ") + c.source +
                                                     ": Inventory is not set. Call gIHCBSetInventory before you "
                                                     "do any itemhandling."})
            << c.function;
    }
    // Throwing and dropping must stop before the player is asked to throw and before the item
    // changes its level.
    EXPECT_TRUE(m_player.throws.empty());
    EXPECT_TRUE(m_stone.GetLevel().IsNull());
    EXPECT_TRUE(gone.calls.empty());
}

TEST_F(RezitaItemTest, OnlyAnInventoryIsKept)
{
    EXPECT_EQ(SetInventory("Inventory"), 1u);
    // These are a plain object, a null reference, an unknown one and a level. A rejected candidate
    // must not clear the inventory set before.
    for (const char* notOne : {"Plain", "null", "?", "OtherLevel"})
        EXPECT_EQ(SetInventory(notOne), 0u) << notOne;
    Handler("gIHIsItemInInventory_SCO", {"Stone"});
    EXPECT_EQ(m_inventory.calls, std::vector<std::string>{"IsIn Stone"}) << "the earlier inventory stays";

    EXPECT_EQ(SetInventory("OtherInventory"), 1u);
    Handler("gIHIsItemInInventory_SCO", {"Stone"});
    EXPECT_EQ(m_otherInventory.calls, std::vector<std::string>{"IsIn Stone"});
    // Still the single entry from the first half: the second query went to the new inventory
    // alone.
    EXPECT_EQ(m_inventory.calls.size(), 1u);
    EXPECT_TRUE(Logged().empty());
    ExpectNothingHeld();
}

TEST_F(RezitaItemTest, SingleCallsPassTheInventorysAnswerOn)
{
    ASSERT_EQ(SetInventory("Inventory"), 1u);
    struct Case
    {
        const char* function;
        const char* operation;
    };
    const Case cases[] = {
        {"gIHCBSetSelectedItem_SCO", "SetSelected"},  {"gIHCBSetPreparedItem_SCO", "SetPrepared"},
        {"gIHIsItemInInventory_SCO", "IsIn"},         {"gIHSetSelectedItem_SCO", "ChangeSelected"},
        {"gIHSetPreparedItem_SCO", "ChangePrepared"},
    };
    // Both answers are tried, because a function that returned a constant would pass with just one
    // of them.
    for (const Case& c : cases)
        for (const bool answer : {true, false})
        {
            m_inventory.calls.clear();
            // Replaces the whole map, so the operation under test has a set answer and the others
            // fall back to true.
            m_inventory.answers = {{c.operation, answer}};
            EXPECT_EQ(Handler(c.function, {"Stone"}), answer ? 1u : 0u) << c.function;
            EXPECT_EQ(m_inventory.calls, std::vector<std::string>{std::string(c.operation) + " Stone"});
            // A null item is passed on as it is.
            m_inventory.calls.clear();
            Handler(c.function, {"null"});
            EXPECT_EQ(m_inventory.calls, std::vector<std::string>{std::string(c.operation) + " null"});
        }
    EXPECT_TRUE(Logged().empty()) << "a refusal is no fault";
    ExpectNothingHeld();
}

TEST_F(RezitaItemTest, InventoryFlows)
{
    ASSERT_EQ(SetInventory("Inventory"), 1u);
    using Calls = std::vector<std::string>;
    struct Case
    {
        const char* label;
        const char* function;
        std::vector<std::string> objects;
        std::map<std::string, bool> answers;
        // Taking returns the answer of the selection, not of the put: with "Put" refused the
        // result is still 1, with "ChangeSelected" refused it is 0. Combining is expected to
        // return 1 in all the cases below, whatever the inventory answers.
        DWORD result;
        // The order matters as well: a combine puts the result in before it removes the two
        // ingredients.
        Calls calls;
    };
    // If the result item of a combine is refused, its selection is skipped but both ingredients
    // are still removed. A null object causes no inventory call, so a combine of three nulls does
    // nothing and returns 1.
    const Case cases[] = {
        {"take", "gIHCBTakeItem_SCO", {"Stone"}, {}, 1, {"Put Stone", "ChangeSelected Stone"}},
        {"take, put refused",
         "gIHCBTakeItem_SCO",
         {"Stone"},
         {{"Put", false}},
         1,
         {"Put Stone", "ChangeSelected Stone"}},
        {"take, selection refused",
         "gIHCBTakeItem_SCO",
         {"Stone"},
         {{"ChangeSelected", false}},
         0,
         {"Put Stone", "ChangeSelected Stone"}},
        {"combine",
         "gIHCBCombineItems_SCO_SCO_SCO",
         {"Stone", "Plain", "Target"},
         {},
         1,
         {"Put Target", "ChangeSelected Target", "Remove Stone", "Remove Plain"}},
        {"combine, result refused",
         "gIHCBCombineItems_SCO_SCO_SCO",
         {"Stone", "Plain", "Target"},
         {{"Put", false}},
         1,
         {"Put Target", "Remove Stone", "Remove Plain"}},
        {"combine, nothing answers",
         "gIHCBCombineItems_SCO_SCO_SCO",
         {"Stone", "Plain", "Target"},
         {{"Put", true}, {"ChangeSelected", false}, {"Remove", false}},
         1,
         {"Put Target", "ChangeSelected Target", "Remove Stone", "Remove Plain"}},
        {"combine without result",
         "gIHCBCombineItems_SCO_SCO_SCO",
         {"Stone", "Plain", "null"},
         {},
         1,
         {"Remove Stone", "Remove Plain"}},
        {"combine, only a result",
         "gIHCBCombineItems_SCO_SCO_SCO",
         {"null", "null", "Target"},
         {},
         1,
         {"Put Target", "ChangeSelected Target"}},
        {"combine nothing", "gIHCBCombineItems_SCO_SCO_SCO", {"null", "null", "null"}, {}, 1, {}},
    };
    for (const Case& c : cases)
    {
        m_inventory.calls.clear();
        m_inventory.answers = c.answers;
        EXPECT_EQ(Handler(c.function, c.objects), c.result) << c.label;
        // Compares the complete list, so an extra call, a missing one or a changed order fails the
        // case.
        EXPECT_EQ(m_inventory.calls, c.calls) << c.label;
    }
    EXPECT_TRUE(Logged().empty());
    ExpectNothingHeld();
}

TEST_F(RezitaItemTest, ThrowingAndDroppingOutOfTheInventory)
{
    ASSERT_EQ(SetInventory("Inventory"), 1u);
    struct Case
    {
        const char* label;
        const char* item;
        const char* player;
        float strength; // below 0: dropped
        // The inventory's answer to the removal. False stops the throw with result 0 and without a
        // log message.
        bool removeAnswer;
        DWORD result;
        // Empty for a bad item or player: both are checked before the removal, so a failed call
        // does not take the item out of the inventory.
        std::vector<std::string> calls;
        // Dropping logs under gIHThrowItem as well, as the null item and null player cases show.
        // Null and unknown references both appear as 'unknown', while a real object that is no
        // player appears under its name.
        std::string logged;
    };
    const Case cases[] = {
        {"thrown", "Stone", "Player", 2.5f, true, 1, {"Remove Stone"}, ""},
        {"dropped", "Stone", "Player", -1, true, 1, {"Remove Stone"}, ""},
        {"not in the inventory", "Stone", "Player", 2.5f, false, 0, {"Remove Stone"}, ""},
        {"no item", "?", "Player", 2.5f, true, 0, {}, "2 gIHThrowItem: No item SCO: 'unknown'"},
        {"null item", "null", "Player", -1, true, 0, {}, "2 gIHThrowItem: No item SCO: 'unknown'"},
        {"no player", "Stone", "Plain", 2.5f, true, 0, {}, "2 gIHThrowItem: No player SCO: 'Plain'"},
        {"null player", "Stone", "null", -1, true, 0, {}, "2 gIHThrowItem: No player SCO: 'unknown'"},
    };
    for (const Case& c : cases)
    {
        m_world.messages.clear();
        m_inventory.calls.clear();
        m_inventory.answers = {{"Remove", c.removeAnswer}};
        m_player.throws.clear();
        // A successful case leaves the stone in the player's level; without the reset the next
        // failing case would find it there.
        m_stone.SetLevel(Handle());
        const bool dropped = c.strength < 0;
        const DWORD result = dropped ? Handler("gIHCBDropItem_SCO_SCO", {c.item, c.player})
                                     : Handler("gIHCBThrowItem_SCO_SCO_float", {c.item, c.player}, c.strength);
        EXPECT_EQ(result, c.result) << c.label;
        EXPECT_EQ(m_inventory.calls, c.calls) << c.label;
        // An empty text in the table stands for an empty log, not for a message without words.
        EXPECT_EQ(Logged(), c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged})
            << c.label;
        if (c.result)
        {
            ASSERT_EQ(m_player.throws.size(), 1u) << c.label;
            EXPECT_EQ(m_player.throws[0].item, m_stone.GetHandle());
            // A drop is a throw with power 0, while a real throw hands the strength on unchanged,
            // such as 2.5.
            EXPECT_FLOAT_EQ(m_player.throws[0].power, dropped ? 0.0f : c.strength) << c.label;
            // The player recorded this level inside ThrowItem, so the item has to be moved before
            // the throw and not after it.
            EXPECT_EQ(m_player.throws[0].itemLevel, m_otherLevel.GetHandle()) << "in the player's level when thrown";
        }
        else
        {
            EXPECT_TRUE(m_player.throws.empty()) << c.label;
            // A refused throw must leave the item where it was, which here means in no level.
            EXPECT_TRUE(m_stone.GetLevel().IsNull()) << c.label;
        }
        ExpectNothingHeld();
    }
}
