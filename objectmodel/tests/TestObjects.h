// Small SCO classes for the tests: a level that records registrations, a placed object that
// answers ISCO_BoundingBox, and a plain object whose protected state the tests may reach.
#pragma once

#include "RtsObject.h"

#include <ISCO_BoundingBox.h>
#include <ISCO_LevelGfx.h>

#include <vector>

// The classes below call this twice per object, so class identity is generated along with object
// identity and no test may expect a known GUID.
inline CGUID NewGuid()
{
    return CGUID::Create();
}

// Adds no behaviour to RtsObject. SetMaySleep writes the protected member directly, so nothing
// else in the object reacts to the change.
class PlainObject : public RtsObject
{
public:
    explicit PlainObject(ISCODescriptor* descriptor = nullptr) : RtsObject(NewGuid(), NewGuid(), descriptor) {}
    void SetMaySleep(int value) { m_iMaySleep = value; }
};

// Stands for an object with a position and a bound. The forwarding overrides name RtsObject
// explicitly, because an unqualified call would recurse.
class PlacedObject : public RtsObject, public ISCO_BoundingBox
{
public:
    explicit PlacedObject(ISCODescriptor* descriptor = nullptr) : RtsObject(NewGuid(), NewGuid(), descriptor) {}

    bool QueryInterface(DWORD id, void** out) override
    {
        // The cast selects the ISCO_BoundingBox base before the pointer becomes a void*. With two
        // bases their addresses differ, and a caller given plain this would use the wrong vtable.
        if (id == ID_ISCO_BoundingBox)
            return OfferInterface(static_cast<ISCO_BoundingBox*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    // Leaves both corners untouched, so callers must not read them afterwards.
    void GetBBox(_Point3<float>*, _Point3<float>*) override {}
    // A sphere of radius 1 around the current position, so moving the object moves its bound. Both
    // pointers must be valid.
    void GetBSphere(_Point3<float>* centre, float* radius) override
    {
        *centre = GetPos()->m_Translation;
        *radius = 1;
    }
    void PotentiallyVisible() override {}
};

// Keeps a log instead of a world: registrations are noted and succeed, while the spatial queries
// find nothing.
class RecordingLevel : public RtsObject, public ISCO_LevelGfx
{
public:
    // Handles stand in call order, duplicates included. The lists are independent: removing an
    // object does not take it out of added.
    std::vector<Handle> added, removed, unloaded;

    RecordingLevel() : RtsObject(NewGuid(), NewGuid(), nullptr) {}

    bool QueryInterface(DWORD id, void** out) override
    {
        // As in PlacedObject, the cast hands out the address of the interface's own base; other
        // ids go to RtsObject.
        if (id == ID_ISCO_LevelGfx)
            return OfferInterface(static_cast<ISCO_LevelGfx*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    // The comma operator runs push_back, which returns nothing, and then yields true, so
    // registration cannot be refused.
    bool AddSCO(Handle object) override { return added.push_back(object), true; }
    bool RemSCO(Handle object) override { return removed.push_back(object), true; }
    bool UnloadSCO(Handle object) override { return unloaded.push_back(object), true; }

    void QueueForAfterLoad(Handle) override {}
    const char* GetSCOPrefix() const override { return ""; }
    void Render(CRECamera&) override {}
    void RenderBeforeIndoor(CRECamera&, const _CCoordSystem<float>&) override {}
    void RenderAfterIndoor(CRECamera&, const _CCoordSystem<float>&) override {}
    void RenderBeforeLevel(CRECamera&) override {}
    void RenderAfterLevel(CRECamera&) override {}
    Handle GetObjectOnLine(int) override { return Handle(); }
    float GetDistanceOfObjectOnLine(int) override { return 0; }
    int GetNumObjectsOnLine(CRECamera&, const _Point2<float>&, float, bool) override { return 0; }
    // The count must be written, since a caller would loop up to it; the contact array is left
    // untouched.
    void GetObjectsInRange(const _Point3<float>&, float, DWORD, int* count, ISCO_PassiveContact**) const override
    {
        *count = 0;
    }
    void GetObjectsInSight(const _CCoordSystem<float>&, float, float, float, float, DWORD, bool, int* count,
                           ISCO_PassiveContact**) const override
    {
        *count = 0;
    }
    bool IsObjectInConeAndVisible(const _CCoordSystem<float>&, float, float, float, float, bool, tagSCO) const override
    {
        return false;
    }
    bool IsObjectVisible(const _Point3<float>&, tagSCO) const override { return false; }
    // A miss leaves the distance and object outputs unset, so they mean something only after a
    // true result.
    bool TestMovingSphereCollision(const _Point3<float>&, const _Point3<float>&, float, bool, bool, float*,
                                   tagSCO*) const override
    {
        return false;
    }
    bool TestSphereCollision(const _Point3<float>&, float, bool, unsigned int*, tagSCO*, unsigned int*,
                             unsigned int*) const override
    {
        return false;
    }
    bool TestEdgeCollision(const _Point3<float>&, const _Point3<float>&, bool, bool, float*, tagSCO*) const override
    {
        return false;
    }
    Handle GetPfadnet() const override { return Handle(); }
    // Constant, so tests can use the level at once without a loading phase.
    bool IsLevelInitialized() const override { return true; }
    void PrecacheAllData(float) override {}
    eSOUNDENVIRONMENT GetSoundEnvironment() override { return eSOUNDENVIRONMENT(0); }
    void GetInterfacesInRange(const tagVector&, float, Interfaces, int* count, tagSCO*) const override { *count = 0; }
    int GetCollTriangleMaterial(int, int) const override { return -1; }
    int GetMaterialIndex(const char*) const override { return -1; }
    void UnloadLevelData() override {}
};
