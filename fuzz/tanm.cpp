// The animation model reads the input as a TANM file through the file manager, as Tessaro does,
// binds its textures on the recording device and walks every mesh the file declared: a file the
// loader accepts must hold every vertex and corner it counts.
#include "AnimObject3D.h"
#include "DeviceTidy.h"
#include "FuzzRts.h"

#include <Pixelwerk.h>
#include <RecordingDevice.h>

namespace
{
fuzz::FuzzRts* g_rts = nullptr;
CRecordingDevice* g_device = nullptr;
volatile float g_sink = 0;

void Walk(const CTopology& t, const CObject3D* mesh)
{
    for (DWORD i = 0; i < t.cornerCount; ++i)
    {
        const CCorner c = t.Corner(i);
        g_sink = g_sink + c.u + c.v;
        if (mesh && c.vertex < mesh->vertexCount)
            g_sink = g_sink + mesh->Vertex(c.vertex).x;
    }
}

void Walk(const CObject3D* cell)
{
    if (!cell)
        return;
    for (DWORD i = 0; i < cell->vertexCount; ++i)
        g_sink = g_sink + cell->Vertex(i).y;
    Walk(cell->Topology(), cell);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_rts = new fuzz::FuzzRts;
    g_rts->SetAsRuntime();
    g_device = new CRecordingDevice;
    g_device->OpenForTest(16, 16);
    ::RE = g_device;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    struct AfterInput
    {
        ~AfterInput() { fuzz::Tidy(*g_device); }
    } tidy;
    static const char* const kName = "Data\\Anim\\Fuzz.anp";
    g_rts->Hold(kName, data, size);
    {
        CAnimObject3D model;
        if (model.Load(kName) == 0)
        {
            model.BindTextures();
            for (const auto& category : model.m_Categories)
            {
                Walk(category->baseMesh.get());
                for (const auto& lod : category->lods)
                    Walk(lod->topology, category->baseMesh.get());
                for (const auto& phase : category->phases)
                    for (const auto& cell : phase->cells)
                        Walk(cell.get());
            }
            for (DWORD i = 0; i < model.NumPhases() && i < 64; ++i)
                model.SelectPhase(i);
        }
    }
    return 0;
}
