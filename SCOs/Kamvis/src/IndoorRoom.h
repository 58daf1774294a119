// IIndoorRoom: what the indoor level's visibility and render passes ask of the room object behind
// one section (class SCOIGfxRoom). The level reaches a room through its RtsObject with a cast to
// this interface (Kamvis::RoomOf), so the room class only derives from it; a room object that
// does not is simply not driven.
#pragma once

#include <CoordSystem.h>

#include <cstdint>

struct CRECamera;
class CIndoorScene;
class ISCO_LevelGfx;

class IIndoorRoom
{
public:
    // Binds the room to its section of the level's scene.
    virtual void SetIndoorScene(ISCO_LevelGfx* level, CIndoorScene* scene, std::uint32_t section) = 0;
    // Claims the section's polygons not yet drawn this frame; the first form is used when an
    // outward portal is in view, the second tests the section's polygon groups against the view.
    virtual void UpdateVisibility(const CRECamera& camera) = 0;
    virtual void UpdateVisibility_NoPortal(const CRECamera& camera) = 0;
    // The hooks of a connected level, before and after the indoor level draws.
    virtual void RenderBeforeIndoor(const CRECamera& camera) = 0;
    virtual void RenderAfterIndoor(const CRECamera& camera, const _CCoordSystem<float>& frame) = 0;
    // Draws the claimed opaque polygons pass by pass.
    virtual void Render(const CRECamera& camera, bool useMesh) = 0;

protected:
    ~IIndoorRoom() = default;
};
