// ISCO_LevelGfx (interface id 7): the level graphics object that owns the objects placed in it.
// Objects register with their level (AddSCO, RemSCO, UnloadSCO); cameras, scripts and
// characters ask it for drawing, picking, range, sight and collision answers. Slot order after
// the ISCO_Unknown operations is the binary interface between plug-ins.
#pragma once

#include "CoordSystem.h"
#include "Handle.h"
#include "IQueueForAfterLoad.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "Point2.h"
#include "Point3.h"
#include "tagSCO.h"

struct CRECamera;
class ISCO_PassiveContact;

// The room-acoustics value of the room that holds the camera; 0 when there is none.
enum eSOUNDENVIRONMENT : int;

class ISCO_LevelGfx : public ISCO_Unknown, public IQueueForAfterLoad
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_LevelGfx;

    virtual const char* GetSCOPrefix() const = 0;
    virtual void Render(CRECamera& camera) = 0;
    virtual void RenderBeforeIndoor(CRECamera& camera, const _CCoordSystem<float>& pos) = 0;
    virtual void RenderAfterIndoor(CRECamera& camera, const _CCoordSystem<float>& pos) = 0;
    virtual void RenderBeforeLevel(CRECamera& camera) = 0;
    virtual void RenderAfterLevel(CRECamera& camera) = 0;
    // Enters the object into the registry; objects added before the level is initialised are
    // queued and entered later.
    virtual bool AddSCO(Handle object) = 0;
    virtual bool RemSCO(Handle object) = 0;
    // Drops the level's data kept for a registered object.
    virtual bool UnloadSCO(Handle object) = 0;
    virtual Handle GetObjectOnLine(int index) = 0;
    virtual float GetDistanceOfObjectOnLine(int index) = 0;
    virtual int GetNumObjectsOnLine(CRECamera& camera, const _Point2<float>& screenPoint, float reach,
                                    bool stopAtLevel) = 0;
    virtual void GetObjectsInRange(const _Point3<float>& centre, float radius, DWORD kindMask, int* count,
                                   ISCO_PassiveContact** out) const = 0;
    virtual void GetObjectsInSight(const _CCoordSystem<float>& eye, float tanH, float tanV, float width, float range,
                                   DWORD kindMask, bool testVisibility, int* count,
                                   ISCO_PassiveContact** out) const = 0;
    virtual bool IsObjectInConeAndVisible(const _CCoordSystem<float>& eye, float tanH, float tanV, float width,
                                          float range, bool testVisibility, tagSCO object) const = 0;
    virtual bool IsObjectVisible(const _Point3<float>& from, tagSCO object) const = 0;
    virtual bool TestMovingSphereCollision(const _Point3<float>& start, const _Point3<float>& end, float radius,
                                           bool backFaces, bool withObjects, float* time, tagSCO* object) const = 0;
    virtual bool TestSphereCollision(const _Point3<float>& centre, float radius, bool withObjects,
                                     unsigned int* objectCount, tagSCO* objects, unsigned int* elementCount,
                                     unsigned int* elements) const = 0;
    virtual bool TestEdgeCollision(const _Point3<float>& start, const _Point3<float>& end, bool backFaces,
                                   bool withObjects, float* time, tagSCO* object) const = 0;
    virtual Handle GetPfadnet() const = 0;
    virtual bool IsLevelInitialized() const = 0;
    virtual void PrecacheAllData(float frameTime) = 0;
    virtual eSOUNDENVIRONMENT GetSoundEnvironment() = 0;
    // On entry *count is the capacity of out; on return the number written (0 for a range of 0).
    virtual void GetInterfacesInRange(const tagVector& centre, float range, Interfaces interfaceId, int* count,
                                      tagSCO* out) const = 0;
    virtual int GetCollTriangleMaterial(int brush, int triangle) const = 0;
    virtual int GetMaterialIndex(const char* name) const = 0;
    virtual void UnloadLevelData() = 0;

protected:
    ~ISCO_LevelGfx() = default;
};
