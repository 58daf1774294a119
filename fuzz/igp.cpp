// The indoor level's scene reads the input as an IGP level file through the file manager, as
// Kamvis does when a level is loaded (which sets up its shaders and traces the portal paths
// between its sections), and then loads and releases its first textures.
#include "DeviceTidy.h"
#include "FuzzRts.h"
#include "IndoorScene.h"

#include <Pixelwerk.h>
#include <RecordingDevice.h>

namespace
{
fuzz::DrawingWorld* g_world = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_world = fuzz::MakeDrawingWorld(16);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::TidyAfterInput tidy(g_world->device);
    fuzz::FuzzRts* rts = &g_world->rts;
    static const char* const kName = "Levels\\Fuzz.igp";
    rts->Hold(kName, data, size);
    CIndoorScene scene;
    if (!scene.Create(kName))
        return 0;
    for (std::uint32_t i = 0; i < scene.textureCount && i < 16; ++i)
    {
        scene.LoadTexture(i);
        scene.ReleaseTexture(i);
    }
    scene.Destroy();
    return 0;
}
