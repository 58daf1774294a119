/*
 * Tests the searches for the nearest, the farthest and the best flee point among five candidates.
 * Objects are placed by name, and Find turns names into references, calls the export and turns the
 * result back into a name, so the tables can be written in names alone. Find also checks after
 * every call that no placed object is still held. Missing references are part of the tables and
 * must pass without a report.
 */
#include "WorldObjects.h"

#include <map>
#include <memory>

namespace
{
// Positions in metres; "-" stands for a null candidate, "?" for a reference to no object.
struct Spot
{
    const char* name;
    float x, y, z;
};
} // namespace

class RezitaSearchTest : public RezitaWorldTest
{
protected:
    // Owns the placed objects. Each sits behind its own pointer, so its address stays the same
    // while the map grows.
    std::map<std::string, std::unique_ptr<PlacedTestObject>> m_objects;

    void Place(const std::vector<Spot>& spots)
    {
        for (const Spot& spot : spots)
        {
            // Creates an empty entry for a new name. The object is made and added to the world
            // once; placing the same name again just moves it.
            auto& object = m_objects[spot.name];
            if (!object)
            {
                object = std::make_unique<PlacedTestObject>();
                Add(object.get(), spot.name);
            }
            object->PlaceAtMetres(spot.x, spot.y, spot.z);
        }
    }

    tagSCO Ref(const std::string& name)
    {
        if (name == "-")
            return tagSCO{};
        if (name == "?")
            return Unknown();
        // A name that was never placed throws here, so a typing error in a table cannot pass as a
        // missing object.
        return Sco(m_objects.at(name).get());
    }

    // The reverse of Ref. It compares handles, not positions, so "me" and "same" stay distinct
    // although they share a place.
    std::string NameOf(const tagSCO& result)
    {
        if (Handle(result).IsNull())
            return "-";
        for (const auto& [name, object] : m_objects)
            if (Handle(result) == object->GetHandle())
                return name;
        return "?";
    }

    // Runs a search on reference names; the candidates are five names.
    std::string Find(const char* function, const std::vector<std::string>& leading, float radius,
                     const std::vector<std::string>& candidates)
    {
        // Filled completely before any argument points into it, since growing the vector would
        // invalidate those addresses.
        std::vector<tagSCO> refs;
        for (const std::string& name : leading)
            refs.push_back(Ref(name));
        for (const std::string& name : candidates)
            refs.push_back(Ref(name));
        tagSCO result;
        // A search without an answer must overwrite this filler with a null reference; otherwise
        // the name comes out as "?".
        std::memset(&result, 0xAB, sizeof result);
        std::vector<TestArg> args{P(&result)};
        for (size_t n = 0; n < refs.size(); ++n)
        {
            // The radius goes between the leading references and the candidates. A negative value
            // means that the export has no such parameter, as with Nearest and Farthest.
            if (n == leading.size() && radius >= 0)
                args.push_back(F(radius));
            args.push_back(V(&refs[n]));
        }
        Call(function, args);
        // A search may hold objects while it runs but must release them all, including candidates
        // it passed over.
        for (const auto& [name, object] : m_objects)
            EXPECT_EQ(object->GetRefCount(), 0u) << name << " is still held after " << function;
        return NameOf(result);
    }

    std::string Nearest(const std::string& reference, const std::vector<std::string>& candidates)
    {
        // The single leading reference is the point to measure from; -1 leaves the radius out.
        return Find("FindNearestSCO_SCO_SCO_SCO_SCO_SCO_SCO", {reference}, -1, candidates);
    }
    std::string Farthest(const std::string& reference, const std::vector<std::string>& candidates)
    {
        return Find("FindFarthestSCO_SCO_SCO_SCO_SCO_SCO_SCO", {reference}, -1, candidates);
    }
    std::string Flee(const std::string& fleeing, const std::string& threat, float radius,
                     const std::vector<std::string>& candidates)
    {
        // The order matters: first the fleeing object, then the threat, then the radius and the
        // five candidates.
        return Find("FindBestFleePoint_SCO_SCO_float_SCO_SCO_SCO_SCO_SCO", {fleeing, threat}, radius, candidates);
    }
};

// Distances are measured in three dimensions. From "me", d lies at the square root of 3, about
// 1.73, and so beats b at 2, while "far" is about 17.3 away.
TEST_F(RezitaSearchTest, NearestAndFarthestOfFiveCandidates)
{
    Place({{"me", 0, 0, 0},
           {"a", 3, 0, 0},
           {"b", 0, 2, 0},
           {"c", 0, 0, -2},
           {"d", 1, 1, 1},
           {"e", 0, -3, 0},
           {"far", 10, 10, 10},
           {"same", 0, 0, 0}});
    struct Case
    {
        const char* reference;
        std::vector<std::string> candidates;
        const char* nearest;
        const char* farthest;
    };
    // In the last row, d is about 15.6 from "far" and c about 18.5, because c lies below the
    // ground plane. When all candidates share the reference's place, the nearest is the first of
    // them and the farthest is none.
    const Case cases[] = {
        {"me", {"a", "b", "d", "far", "e"}, "d", "far"},
        // The vertical axis counts; of equal distances the earlier candidate wins.
        {"me", {"c", "b", "-", "-", "-"}, "c", "c"},
        {"me", {"b", "c", "-", "-", "-"}, "b", "b"},
        {"me", {"a", "e", "-", "-", "-"}, "a", "a"},
        // Missing candidates are skipped wherever they stand.
        {"me", {"-", "?", "a", "?", "-"}, "a", "a"},
        // A candidate at the reference's own place is the nearest and never the farthest.
        {"me", {"a", "me", "-", "-", "-"}, "me", "a"},
        {"me", {"same", "me", "-", "-", "-"}, "same", "-"},
        {"me", {"-", "-", "-", "-", "-"}, "-", "-"},
        {"me", {"?", "?", "?", "?", "?"}, "-", "-"},
        // Without a reference there is no answer.
        {"-", {"a", "b", "c", "d", "e"}, "-", "-"},
        {"?", {"a", "b", "c", "d", "e"}, "-", "-"},
        {"far", {"me", "a", "b", "c", "d"}, "d", "c"},
    };
    for (const Case& c : cases)
    {
        // Joins the names so that a failure shows which row it came from.
        const std::string label = std::string(c.reference) + " among " + c.candidates[0] + c.candidates[1] +
                                  c.candidates[2] + c.candidates[3] + c.candidates[4];
        EXPECT_EQ(Nearest(c.reference, c.candidates), c.nearest) << label;
        EXPECT_EQ(Farthest(c.reference, c.candidates), c.farthest) << label;
    }
    // Null and unknown references are ordinary input to these searches, so nothing may be logged
    // for them.
    EXPECT_TRUE(Logged().empty());
}

// Candidates at least as far from the fleeing object as the threat come first, and among them the
// one most nearly opposite the threat wins. With the threat 10 east, n15 is at a right angle, e20
// lies towards it and sw30 is about 135 degrees off, so sw30 is chosen. Nearer points serve as a
// fallback: w5 loses to n15 but wins when it stands alone.
TEST_F(RezitaSearchTest, FleePointsLieAwayFromTheThreat)
{
    // East is +x, north +y, up +z.
    Place({{"me", 0, 0, 0},
           {"threat10E", 10, 0, 0},
           {"threat1E", 1, 0, 0},
           {"threatAbove", 0.5f, 0, 30},
           {"w5", -5, 0, 0},
           {"w20", -20, 0, 0},
           {"e20", 20, 0, 0},
           {"n15", 0, 15, 0},
           {"w20b", -20, 0, 0},
           {"w10", -10, 0, 0},
           {"sw30", -21.2f, -21.2f, 0},
           {"near", -0.5f, 0, 0},
           {"above", 0, 0, 12},
           {"highW", -1, 0, 12}});
    // One search per row; the label is what a failure prints.
    struct Case
    {
        const char* label;
        const char* fleeing;
        const char* threat;
        // In metres, and it applies twice: to candidates too close to the fleeing object and to a
        // threat that is already close.
        float radius;
        std::vector<std::string> candidates;
        const char* expected;
    };
    // With threatAbove the ground distance is 0.5, inside the radius of 1 despite the height of
    // 30, so the farthest candidate, e20, wins although it lies on the threat's side. A candidate
    // inside the radius, such as "near" at 0.5, or straight overhead is passed over unless nothing
    // else remains.
    const Case cases[] = {
        {"at least as far as the threat", "me", "threat10E", 1, {"w5", "w20", "-", "-", "-"}, "w20"},
        {"exactly as far as the threat", "me", "threat10E", 1, {"w5", "w10", "-", "-", "-"}, "w10"},
        {"only a nearer point: the fallback", "me", "threat10E", 1, {"w5", "-", "-", "-", "-"}, "w5"},
        {"most nearly opposite of the far ones", "me", "threat10E", 1, {"n15", "sw30", "e20", "-", "-"}, "sw30"},
        {"far ones first, however sideways", "me", "threat10E", 1, {"w5", "n15", "-", "-", "-"}, "n15"},
        {"ties go to the earlier", "me", "threat10E", 1, {"w20b", "w20", "-", "-", "-"}, "w20b"},
        {"ties go to the earlier, turned round", "me", "threat10E", 1, {"w20", "w20b", "-", "-", "-"}, "w20"},
        {"inside the radius of the fleeing: skipped", "me", "threat10E", 1, {"near", "w5", "-", "-", "-"}, "w5"},
        {"all inside the radius: the farthest", "me", "threat10E", 1, {"near", "-", "-", "-", "-"}, "near"},
        // The threat within the radius: the farthest candidate, wherever the threat is.
        {"threat within the radius", "me", "threat1E", 2, {"w5", "e20", "n15", "-", "-"}, "e20"},
        // Only the ground distance to the threat counts for the radius.
        {"threat straight up", "me", "threatAbove", 1, {"w5", "e20", "-", "-", "-"}, "e20"},
        // A point above the fleeing one has no direction on the ground and is passed over.
        {"straight above", "me", "threat10E", 1, {"above", "highW", "-", "-", "-"}, "highW"},
        {"only straight above", "me", "threat10E", 1, {"above", "-", "-", "-", "-"}, "above"},
        {"five null candidates", "me", "threat10E", 1, {"-", "-", "-", "-", "-"}, "-"},
        {"unknown candidates", "me", "threat10E", 1, {"?", "?", "?", "?", "?"}, "-"},
        {"no fleeing object", "-", "threat10E", 1, {"w5", "w20", "-", "-", "-"}, "-"},
        {"no threat", "me", "?", 1, {"w5", "w20", "-", "-", "-"}, "-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Flee(c.fleeing, c.threat, c.radius, c.candidates), c.expected) << c.label;
    // Holds for the rows without a fleeing object or a threat too: they return null silently.
    EXPECT_TRUE(Logged().empty());
}
