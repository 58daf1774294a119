// The dialog object reads the input as a conversation through the file manager, as Palaver does
// when its "DialogFile" attribute is set: the node graph file (DGIV), the text file of the same
// name and the speaker table "DialogSpeakers.ini" of the dialog folder.
#include "DeviceTidy.h"
#include "FuzzRts.h"
#include "Palaver.h"
#include "Parts.h"

#include <Pixelwerk.h>
#include <RecordingDevice.h>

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
    // The node graph, the UTF-16 texts, then the speaker table.
    const auto parts = fuzz::Parts(data, size, 3);
    rts->Hold("Data\\Dialog\\Fuzz.dlg", parts[0].data(), parts[0].size());
    rts->Hold("Data\\Dialog\\Fuzz.txt", parts[1].data(), parts[1].size());
    rts->Hold("Data\\Dialog\\DialogSpeakers.ini", parts[2].data(), parts[2].size());
    Palaver dialog(CGUID::Create(), CLSID_Palaver, nullptr);
    dialog.AfterLoad();
    char name[256] = "Data\\Dialog\\Fuzz.dlg";
    if (dialog.SetDialogFile(name) && dialog.IsLoaded())
        dialog.Manager().InitSpeakersByINI();
    return 0;
}
