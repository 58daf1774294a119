// Objects of a small game world for the library's functions that act on it: a runtime that
// records activations and can refuse moves, objects placed at a point of a level, a level that
// answers range queries from its registered objects, and the fixture that binds the library to
// that runtime.
#pragma once

#include "RezitaFixture.h"
#include "TestObjects.h"

#include <string>
#include <vector>

// A runtime that also records what is activated and can be told to refuse moves.
class WorldRts : public FakeRts
{
public:
    struct Activation
    {
        Handle activator, target;
        bool callActivate, wake;
    };
    std::vector<Activation> activations;
    bool refuseMoves = false;

    bool MoveObject(Handle newParent, Handle object) override
    {
        return !refuseMoves && FakeRts::MoveObject(newParent, object);
    }
    void Activate(Handle activator, Handle target, bool callActivate, bool wake) override
    {
        activations.push_back({activator, target, callActivate, wake});
    }
};

// An object with a place in the world.
class PlacedTestObject : public PlainTestObject
{
public:
    // In metres, as the level's designer thinks; stored in world units (32 to the metre).
    void PlaceAtMetres(float x, float y, float z) { m_Pos.m_Translation = _Point3<float>(32 * x, 32 * y, 32 * z); }
    void PlaceAt(float x, float y, float z) { m_Pos.m_Translation = _Point3<float>(x, y, z); }
    const _Point3<float>& Where() const { return m_Pos.m_Translation; }
};

// A level whose registry is the list of objects put into it. Range queries look at each object's
// position and ask it for the interface, as the engine's level does; a level can be told to
// report every object found even beyond the capacity it was given.
class RangeLevel : public RecordingLevel
{
public:
    std::vector<RtsObject*> registered;
    bool reportBeyondCapacity = false;
    // The last query.
    mutable tagVector askedCentre{};
    mutable float askedRange = -1;
    mutable int askedId = -1;
    mutable int askedCapacity = -1;

    void GetInterfacesInRange(const tagVector& centre, float range, Interfaces interfaceId, int* count,
                              tagSCO* out) const override
    {
        askedCentre = centre;
        askedRange = range;
        askedId = interfaceId;
        askedCapacity = *count;
        const int capacity = *count;
        int found = 0;
        if (range != 0)
            for (RtsObject* object : registered)
            {
                const _Point3<float> d = object->GetPos()->m_Translation - ToPoint(centre);
                if (d.x * d.x + d.y * d.y + d.z * d.z > range * range || !object->QueryInterface(interfaceId, nullptr))
                    continue;
                if (found < capacity)
                    out[found] = object->GetHandle().ToSCO();
                ++found;
            }
        *count = reportBeyondCapacity || found < capacity ? found : capacity;
    }
};

class RezitaWorldTest : public RezitaTest
{
protected:
    WorldRts m_world;

    void SetUp() override
    {
        RezitaTest::SetUp();
        m_world.SetDatatypeManager(&m_types);
        m_world.SetAsRuntime();
        reinterpret_cast<InitFn>(Symbol("InitRezita"))(&m_world, 0, &m_feedback);
    }

    void Add(RtsObject* object, const char* name = nullptr) { m_world.Add(object, name); }

    static tagSCO Sco(RtsObject* object) { return object->GetHandle().ToSCO(); }
    static tagSCO Unknown()
    {
        static const tagSCO unknown = Handle(CGUID::Create()).ToSCO();
        return unknown;
    }

    std::vector<std::string> Logged() const { return m_world.messages; }
    // A script error as the log receives it while no script object is current.
    static std::string ScriptError(const std::string& text) { return "2 Rezita: SCO 'unknown': " + text; }
};
