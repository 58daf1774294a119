// A level object that answers ISCO_LevelGfx with nothing to offer but what a camera uses:
// Render, GetSoundEnvironment and PrecacheAllData are left to the test classes built on it.
#pragma once

#include <ISCO_LevelGfx.h>
#include <RtsObject.h>

// Stands in for a level by giving neutral answers: searches find nothing, collision tests miss,
// and notifications are ignored. It defines no Render, so a derived test class supplies that,
// while GetSoundEnvironment and PrecacheAllData have harmless bodies that can be overridden.
class LevelStub : public RtsObject, public ISCO_LevelGfx
{
public:
    using RtsObject::RtsObject;

    bool QueryInterface(DWORD id, void** out) override
    {
        // This answer lets a camera's QueryLevel find the stub; other ids go to the base class.
        if (id == ID_ISCO_LevelGfx)
            return OfferInterface(static_cast<ISCO_LevelGfx*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    void QueueForAfterLoad(Handle) override {}
    const char* GetSCOPrefix() const override { return ""; }
    void RenderBeforeIndoor(CRECamera&, const _CCoordSystem<float>&) override {}
    void RenderAfterIndoor(CRECamera&, const _CCoordSystem<float>&) override {}
    void RenderBeforeLevel(CRECamera&) override {}
    void RenderAfterLevel(CRECamera&) override {}
    // Reports success without keeping the handle, so later queries still find nothing.
    bool AddSCO(Handle) override { return true; }
    bool RemSCO(Handle) override { return true; }
    bool UnloadSCO(Handle) override { return true; }
    Handle GetObjectOnLine(int) override { return Handle(); }
    float GetDistanceOfObjectOnLine(int) override { return 0; }
    int GetNumObjectsOnLine(CRECamera&, const _Point2<float>&, float, bool) override { return 0; }
    void GetObjectsInRange(const _Point3<float>&, float, DWORD, int* count, ISCO_PassiveContact**) const override
    {
        // Only the count is written; the result array is left untouched, so callers must go by the
        // count. A null count is accepted.
        if (count)
            *count = 0;
    }
    void GetObjectsInSight(const _CCoordSystem<float>&, float, float, float, float, DWORD, bool, int* count,
                           ISCO_PassiveContact**) const override
    {
        if (count)
            *count = 0;
    }
    bool IsObjectInConeAndVisible(const _CCoordSystem<float>&, float, float, float, float, bool, tagSCO) const override
    {
        return false;
    }
    bool IsObjectVisible(const _Point3<float>&, tagSCO) const override { return false; }
    bool TestMovingSphereCollision(const _Point3<float>&, const _Point3<float>&, float, bool, bool, float*,
                                   tagSCO*) const override
    {
        // A miss leaves the distance and object outputs as they were, so they mean nothing after
        // false.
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
    // Reports ready from the start, as there is nothing to load.
    bool IsLevelInitialized() const override { return true; }
    void PrecacheAllData(float) override {}
    // Zero is also the room type Linsor::Render uses without a level, so a test that must tell the
    // two apart has to override this.
    eSOUNDENVIRONMENT GetSoundEnvironment() override { return eSOUNDENVIRONMENT(0); }
    void GetInterfacesInRange(const tagVector&, float, Interfaces, int* count, tagSCO*) const override
    {
        if (count)
            *count = 0;
    }
    // Index 0 could be a real material, so -1 marks that there is none.
    int GetCollTriangleMaterial(int, int) const override { return -1; }
    int GetMaterialIndex(const char*) const override { return -1; }
    void UnloadLevelData() override {}
};
