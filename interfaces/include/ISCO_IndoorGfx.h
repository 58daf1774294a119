// ISCO_IndoorGfx (interface id 34): an indoor level of rooms and portals, loaded from one level
// file.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "Point3.h"

struct CRECamera;
class CAnimationInfo;
class CIndoorScene;

class ISCO_IndoorGfx : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_IndoorGfx;

    virtual bool LoadLevel(const char* path) = 0;
    virtual const char* GetLevelPath() = 0;
    virtual void ReleaseAnimation(const CAnimationInfo* animation) = 0;
    // The loaded scene; it stays the level's.
    virtual const CIndoorScene* GetIndoorScene() = 0;
    // portalIndex below 0 starts from the sections that hold the camera.
    virtual void Render(CRECamera& camera, int portalIndex) = 0;
    virtual void GetBoundingBox(_Point3<float>* min, _Point3<float>* max) = 0;

protected:
    ~ISCO_IndoorGfx() = default;
};
