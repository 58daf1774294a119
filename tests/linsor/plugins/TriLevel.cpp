// The camera tests' plug-in: "TriLevel", a level whose drawing is one red triangle 100 units
// along world +y, seen through the camera record it is handed.
#include "LevelStub.h"

#include <Pixelwerk.h>
#include <PlugIn.h>
#include <REVertex.h>
#include <RtsObjectFactory.h>

#include <new>

namespace
{
// Draws a fixed shape whenever Render is called, and offers the class to the runtime through a
// null-ended factory list. Render first takes the view from the camera, then sets the drawing
// states, then submits the vertices, since a draw uses the state in force when it is issued.
constexpr _GUID CLSID_TriLevel = {0x7E570101, 0x3333, 0x4444, {0x85, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x51}};

class TriLevel : public LevelStub
{
public:
    using LevelStub::LevelStub;
    void Render(CRECamera& camera) override
    {
        // Without a render engine the frame is skipped.
        if (!RE)
            return;
        RE->SetViewport(camera);
        RE->SetCameraProjection(camera, 0);
        RE->SetCameraTransform(camera);
        // With lighting off, the vertices' own red is not shaded by lights.
        RE->EnableLighting(false);
        RE->SetCullMode(0);
        RE->SetZBufferState(true, true, 3);
        RE->SetAlphaBlend(false, 1, 0);
        RE->SetTexture(0, -1);
        RE->SetStageOperation(0, 0);
        const float red[4] = {1, 0, 0, 1};
        // The corners are world coordinates. At z = 0 the triangle spans x from -15 to 15, so a
        // view from the origin along +y meets it at (0, 100, 0).
        const CLVertex v[3] = {CLVertex({-30, 100, -30}, red, 0, 0), CLVertex({30, 100, -30}, red, 0, 0),
                               CLVertex({0, 100, 30}, red, 0, 0)};
        RE->DrawPrimitive(REPT_TRIANGLELIST, CLVertex::FVF, v, 3);
    }
};

class TriLevelFactory : public RtsObjectFactory
{
public:
    TriLevelFactory() : RtsObjectFactory("TriLevel") {}
    RtsObject* New(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor) override
    {
        return new (std::nothrow) TriLevel(object, classGUID, descriptor);
    }
    _GUID GetClassGUID() override { return CLSID_TriLevel; }
};

TriLevelFactory s_Level;
RtsObjectFactory* s_Factories[] = {&s_Level, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
