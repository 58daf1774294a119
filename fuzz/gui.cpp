// The GUI object reads the input as its description file and its text file through the file
// manager, as Panelor does when its "DescFile" and "TextFile" attributes are set and it is
// loaded: the widgets of every section are made and their texts looked up by key.
#include "DeviceTidy.h"
#include "FuzzRts.h"
#include "Panelor.h"
#include "Parts.h"

#include <Pixelwerk.h>
#include <RecordingDevice.h>

#include <memory>

namespace
{
fuzz::DrawingWorld* g_world = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_world = fuzz::MakeDrawingWorld(64);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::TidyAfterInput tidy(g_world->device);
    fuzz::FuzzRts* rts = &g_world->rts;
    // The description, then the UTF-16 text file.
    const auto parts = fuzz::Parts(data, size, 2);
    rts->Hold("Gui\\Fuzz.ini", parts[0].data(), parts[0].size());
    rts->Hold("Gui\\Fuzz.txt", parts[1].data(), parts[1].size());
    auto gui = std::make_unique<Panelor>(CGUID::Create(), CLSID_Panelor, nullptr);
    rts->Add(gui.get(), "gloGUI");
    gui->SetLoading(false);
    char desc[] = "Gui\\Fuzz.ini", text[] = "Gui\\Fuzz.txt";
    gui->SetDescFile(desc);
    gui->SetTextFile(text);
    gui->AfterLoad();
    rts->Remove(gui->GetHandle());
    return 0;
}
