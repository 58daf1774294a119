/*
 * Posts noise and user events from a source object and checks which characters receive them, what
 * the level was asked for and what was logged. The event functions look up the source's level, ask
 * it for characters within a range and hand each one the event; the level and characters here
 * record those steps. Both kinds of event run through the same cases, with a table supplying their
 * differing messages. The tests also check that interface counts return to zero, on success and on
 * failure. A last test covers the game-over call, which logs a sentence and changes the world's
 * flags.
 */
#include "WorldObjects.h"

#include <ISCO_Character2.h>

#include <algorithm>
#include <memory>

namespace
{
// A character that only remembers the events handed to it.
class ListeningCharacter : public PlacedTestObject, public ISCO_Character2
{
public:
    struct UserEvent
    {
        tagSCO trigger;
        int value;
        tagSCO object;
    };
    std::vector<tagSCO> noises;
    std::vector<UserEvent> userEvents;

    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Character2)
            return OfferInterface(static_cast<ISCO_Character2*>(this), out);
        return PlacedTestObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return PlacedTestObject::GetAttributeInfo(index, out, className, withBases);
    }
    // Forwarding gives the class one version of this method for both bases, so a release ends in
    // the count that GetRefCount reports.
    void ReleaseInterface() override { PlacedTestObject::ReleaseInterface(); }

    tagSCO GetLeftHand() override { return tagSCO{}; }
    tagSCO GetRightHand() override { return tagSCO{}; }
    bool SetLeftHand(tagSCO) override { return false; }
    bool SetRightHand(tagSCO, bool) override { return false; }
    bool SetRightHand(tagSCO) override { return false; }
    bool Throw(const tagVector&) override { return false; }
    bool IsObjectVisible(tagSCO) override { return false; }
    bool IsObjectVisibleInCone(tagSCO, bool) override { return false; }
    bool DropItem(tagSCO) override { return false; }
    bool TakeItem(tagSCO, bool) override { return false; }
    bool GiveItemToTarget(tagSCO, tagSCO, bool) override { return false; }
    void OnNoiseEvent(tagSCO source) override { noises.push_back(source); }
    void OnUserEvent(tagSCO trigger, int value, tagSCO object) override
    {
        userEvents.push_back({trigger, value, object});
    }

    // Sums both lists, so a character that got the wrong kind of event still counts as told. Tests
    // that care about the kind look into the matching list afterwards.
    size_t Told() const { return noises.size() + userEvents.size(); }
};

// Compares the raw bytes, so the reference handed to a character has to be an exact copy of the
// one posted.
bool Same(const tagSCO& a, const tagSCO& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Which of the two event functions a case calls, with the texts it logs.
struct EventKind
{
    const char* name;
    const char* nullText;
    const char* noObject;
    const char* noLevel; // empty: nothing is logged
    const char* noLevelInterface;
    const char* tooMany;
};

const EventKind Noise = {"noise",
                         "gsfPostNoiseEvent: in_scoSource is a NULLSCO",
                         "ISCO_RtsObject-Interface-Failure in gsfPostNoiseEvent",
                         "LevelGfx not found in gsfPostNoiseEvent",
                         "ISCO_LevelGfx-Interface-Failure in gsfPostNoiseEvent",
                         "Maximum for Objects reached in gsfPostNoiseEvent"};
// Differs from the noise table in more than the function name: a source without a level is passed
// over silently here, which the empty text stands for.
const EventKind User = {"user",
                        "gsfPostUserEvent: in_scoTrigger is a NULLSCO",
                        "ISCO_RtsObject-Interface-Failure in gsfPostUserEvent",
                        "",
                        "ISCO_LevelGfx-Interface-Failure in gsfPostUserEvent",
                        "Maximum for Objects reached in gsfPostUserEvent"};
} // namespace

// Sets up one level with a source at (100, 200, 10) and lets tests add characters around it. The
// level keeps plain pointers to what is registered, while the fixture owns the characters.
class RezitaEventTest : public RezitaWorldTest
{
protected:
    RangeLevel m_level;
    PlacedTestObject m_source;
    PlacedTestObject m_object;
    // Held through pointers so that a character's address stays valid when the vector grows; the
    // level and the tests keep those addresses.
    std::vector<std::unique_ptr<ListeningCharacter>> m_characters;
    // Negative, so that a value losing its sign on the way to a character would be noticed.
    const std::int32_t m_value = -7;

    void SetUp() override
    {
        RezitaWorldTest::SetUp();
        Add(&m_level, "Level");
        Add(&m_source, "Bell");
        Add(&m_object, "Key");
        m_source.SetLevel(m_level.GetHandle());
        m_source.PlaceAt(100, 200, 10);
        m_level.registered.push_back(&m_source);
    }

    // Takes offsets from the source, not world positions: AddCharacter(60, 60, 0) places a
    // character at (160, 260, 10). The name is left out, the level handle is set and the character
    // is entered in the level's list. The returned pointer remains owned by m_characters.
    ListeningCharacter* AddCharacter(float dx, float dy, float dz)
    {
        m_characters.push_back(std::make_unique<ListeningCharacter>());
        ListeningCharacter* character = m_characters.back().get();
        Add(character);
        character->PlaceAt(100 + dx, 200 + dy, 10 + dz);
        character->SetLevel(m_level.GetHandle());
        m_level.registered.push_back(character);
        return character;
    }

    void Post(const EventKind& kind, const tagSCO& origin, float radius)
    {
        const tagSCO object = Sco(&m_object);
        // Chooses by address, not by content. Callers must pass Noise or User itself; a copy of
        // Noise would be posted as a user event.
        if (&kind == &Noise)
            Call("gsfPostNoiseEvent_SCO_float", {V(&origin), F(radius)});
        else
            Call("gsfPostUserEvent_SCO_int_SCO_float", {V(&origin), I(m_value), V(&object), F(radius)});
    }

    // Every interface the functions took was given back.
    void ExpectNothingHeld()
    {
        EXPECT_EQ(m_level.GetRefCount(), 0u);
        EXPECT_EQ(m_source.GetRefCount(), 0u);
        // Walks the characters that were out of range too, so an interface taken for one that was
        // then skipped would also show up.
        for (const auto& character : m_characters)
            EXPECT_EQ(character->GetRefCount(), 0u);
    }
};

TEST_F(RezitaEventTest, CharactersWithinTheRadiusInMetresAreTold)
{
    // Along each axis, just inside and just outside 2.5 metres (80 units).
    ListeningCharacter* inside[] = {AddCharacter(79.5f, 0, 0), AddCharacter(0, -79.5f, 0), AddCharacter(0, 0, 79.5f),
                                    AddCharacter(0, 0, 0)};
    // The last one is within 80 units on each axis but about 84.9 units away in a straight line,
    // the square root of 60 * 60 + 60 * 60. It shows that distance decides, not a box around the
    // source.
    ListeningCharacter* outside[] = {AddCharacter(80.5f, 0, 0), AddCharacter(0, 0, -80.5f), AddCharacter(60, 60, 0)};
    // An object in range that is no character is not asked for.
    PlacedTestObject bystander;
    Add(&bystander);
    bystander.PlaceAt(101, 200, 10);
    m_level.registered.push_back(&bystander);

    for (const EventKind* kind : {&Noise, &User})
    {
        // Starts each kind with empty lists, so that a count of one below means one event from
        // this post.
        for (const auto& character : m_characters)
        {
            character->noises.clear();
            character->userEvents.clear();
        }
        Post(*kind, Sco(&m_source), 2.5f);
        // The radius is given in metres and the level is asked in units, 32 to the metre: 2.5 * 32
        // = 80.
        EXPECT_FLOAT_EQ(m_level.askedRange, 80.0f) << kind->name;
        EXPECT_EQ(m_level.askedId, 44) << kind->name;
        // The room offered to the level, which is also the limit on how many characters one post
        // can reach.
        EXPECT_EQ(m_level.askedCapacity, 20) << kind->name;
        EXPECT_FLOAT_EQ(m_level.askedCentre.x, 100) << kind->name;
        EXPECT_FLOAT_EQ(m_level.askedCentre.y, 200) << kind->name;
        EXPECT_FLOAT_EQ(m_level.askedCentre.z, 10) << kind->name;
        for (ListeningCharacter* character : inside)
        {
            // Has to stop the test on failure, because the lines below read element 0 of a list
            // that would be empty.
            ASSERT_EQ(character->Told(), 1u) << kind->name;
            if (kind == &Noise)
            {
                EXPECT_TRUE(Same(character->noises[0], Sco(&m_source)));
            }
            else
            {
                EXPECT_TRUE(Same(character->userEvents[0].trigger, Sco(&m_source)));
                EXPECT_EQ(character->userEvents[0].value, m_value);
                EXPECT_TRUE(Same(character->userEvents[0].object, Sco(&m_object)));
            }
        }
        for (ListeningCharacter* character : outside)
            EXPECT_EQ(character->Told(), 0u) << kind->name;
        EXPECT_TRUE(Logged().empty()) << kind->name;
        ExpectNothingHeld();
    }

    // A radius of 0 reaches nobody, not even a character at the source's own place.
    for (const EventKind* kind : {&Noise, &User})
    {
        for (const auto& character : m_characters)
            character->noises.clear(), character->userEvents.clear();
        // The character added with zero offsets has distance 0, so the radius itself is excluded
        // from the reach: 0 is not less than 0.
        Post(*kind, Sco(&m_source), 0);
        for (const auto& character : m_characters)
            EXPECT_EQ(character->Told(), 0u) << kind->name;
    }
    EXPECT_TRUE(Logged().empty());
}

TEST_F(RezitaEventTest, AtMostTwentyCharactersAreTold)
{
    // Places 25 characters 0 to 24 units from the source. The posts below reach 10 metres, or 320
    // units, so all 25 are in range and the limit of 20 is the one thing that can leave any out.
    for (int n = 0; n < 25; ++n)
        AddCharacter(static_cast<float>(n), 0, 0);
    struct Case
    {
        const EventKind* kind;
        bool levelReportsAll;
    };
    const Case cases[] = {{&Noise, false}, {&User, false}, {&Noise, true}, {&User, true}};
    for (const Case& c : cases)
    {
        m_world.messages.clear();
        for (const auto& character : m_characters)
            character->noises.clear(), character->userEvents.clear();
        // Switches the level between keeping to the capacity it was given and reporting more than
        // that. Both must end with 20 characters told; the log is where they differ.
        m_level.reportBeyondCapacity = c.levelReportsAll;
        Post(*c.kind, Sco(&m_source), 10);
        size_t told = 0;
        for (const auto& character : m_characters)
        {
            // With no character told twice, a sum of 20 means 20 different characters.
            EXPECT_LE(character->Told(), 1u);
            told += character->Told();
        }
        EXPECT_EQ(told, 20u) << c.kind->name;
        // Only a level that reports more than it was given room for is logged.
        if (c.levelReportsAll)
        {
            EXPECT_EQ(Logged(), std::vector<std::string>{std::string("1 Rezita.dll: ") + c.kind->tooMany});
        }
        else
        {
            EXPECT_TRUE(Logged().empty()) << c.kind->name;
        }
        ExpectNothingHeld();
    }
}

TEST_F(RezitaEventTest, MissingSourcesLevelsAndInterfacesAreReportedByName)
{
    // Stands one unit from the usual source, well within the radius posted below, so it would show
    // an event sent out despite a faulty origin.
    ListeningCharacter* near = AddCharacter(1, 0, 0);
    PlacedTestObject nowhere; // no level
    Add(&nowhere, "Nowhere");
    PlacedTestObject falseLevel; // a level handle that names no level
    Add(&falseLevel, "NoLevel");
    PlacedTestObject misplaced;
    Add(&misplaced, "Misplaced");
    // The handle leads to an existing object, so the lookup succeeds and the failure comes later,
    // when that object is asked for the level interface.
    misplaced.SetLevel(falseLevel.GetHandle());

    struct Case
    {
        const char* what;
        tagSCO origin;
        // Maps a case to its log line for the given kind. An empty result means that nothing may
        // be logged, which happens for a user event whose source has no level.
        std::string Expected(const EventKind& kind) const
        {
            const std::string w = what;
            if (w == "null")
                return ScriptError(kind.nullText);
            if (w == "unknown")
                return std::string("2 Rezita.dll: ") + kind.noObject;
            if (w == "no level")
                return kind.noLevel[0] ? std::string("2 Rezita.dll: ") + kind.noLevel : std::string();
            return std::string("2 Rezita.dll: ") + kind.noLevelInterface;
        }
    };
    const Case cases[] = {
        {"null", tagSCO{}},
        {"unknown", Unknown()},
        {"no level", Sco(&nowhere)},
        {"no level interface", Sco(&misplaced)},
    };
    for (const EventKind* kind : {&Noise, &User})
        for (const Case& c : cases)
        {
            // Clears the log but not the feedback calls. The check after the loops relies on that,
            // since it searches the calls gathered over all the cases.
            m_world.messages.clear();
            Post(*kind, c.origin, 100);
            const std::string expected = c.Expected(*kind);
            EXPECT_EQ(Logged(), expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected})
                << kind->name << ", " << c.what;
            EXPECT_EQ(near->Told(), 0u) << kind->name << ", " << c.what;
            // Checks that failing halfway gives back what was already taken, for instance the
            // misplaced source after its level turned out to lack the interface.
            EXPECT_EQ(nowhere.GetRefCount() + misplaced.GetRefCount() + falseLevel.GetRefCount(), 0u);
        }
    // The null script object error also went to the feedback channel.
    EXPECT_NE(
        std::find(m_feedback.calls.begin(), m_feedback.calls.end(), std::string("PrintLine unknown: ") + User.nullText),
        m_feedback.calls.end());
}

TEST_F(RezitaEventTest, GameOverLogsTheDeathAndPausesTheGame)
{
    PlacedTestObject unnamed;
    Add(&unnamed);
    struct Case
    {
        std::int32_t kind;
        int autoCamera;
        tagSCO involved;
        const char* text;
    };
    // A null reference and one that leads to no object give the same ending, no one else involved.
    // An object that exists without a name still counts as involved, which leaves two spaces where
    // the name would be. Unusual type numbers such as -1 are printed as they are.
    const Case cases[] = {
        {3, 1, Sco(&m_object), "You died with deathtype 3, with auto camera and Key was involved."},
        {0, 0, Sco(&m_object), "You died with deathtype 0, without auto camera and Key was involved."},
        {-1, 1, tagSCO{}, "You died with deathtype -1, with auto camera and no one else was involved."},
        {7, 0, Unknown(), "You died with deathtype 7, without auto camera and no one else was involved."},
        {2, 1, Sco(&unnamed), "You died with deathtype 2, with auto camera and  was involved."},
    };
    for (const Case& c : cases)
    {
        m_world.messages.clear();
        // Reset for each case, because the call changes the flags. The expected 0x18 is 0x10 with
        // 0x08 added, so the call must set its own bit and keep those already there.
        m_world.SetFlags(0x10);
        Call("gsfGameOver_eGAMEOVERTYPE_bool_SCO", {I(c.kind), B(c.autoCamera), V(&c.involved)});
        EXPECT_EQ(Logged(), std::vector<std::string>{std::string("0 Rezita.dll::gsfGameOver: ") + c.text});
        DWORD flags = 0;
        m_world.GetFlags(&flags);
        EXPECT_EQ(flags, 0x18u) << "the game stands still: " << c.text;
    }
    EXPECT_EQ(m_object.GetRefCount(), 0u);
}
