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
fuzz::FuzzRts* g_rts = nullptr;
CRecordingDevice* g_device = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_rts = new fuzz::FuzzRts;
    g_rts->SetAsRuntime();
    g_device = new CRecordingDevice;
    g_device->OpenForTest(64, 64);
    ::RE = g_device;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    struct AfterInput
    {
        ~AfterInput() { fuzz::Tidy(*g_device); }
    } tidy;
    // The description, then the UTF-16 text file.
    const auto parts = fuzz::Parts(data, size, 2);
    g_rts->Hold("Gui\\Fuzz.ini", parts[0].data(), parts[0].size());
    g_rts->Hold("Gui\\Fuzz.txt", parts[1].data(), parts[1].size());
    auto gui = std::make_unique<Panelor>(CGUID::Create(), CLSID_Panelor, nullptr);
    g_rts->Add(gui.get(), "gloGUI");
    gui->SetLoading(false);
    char desc[] = "Gui\\Fuzz.ini", text[] = "Gui\\Fuzz.txt";
    gui->SetDescFile(desc);
    gui->SetTextFile(text);
    gui->AfterLoad();
    g_rts->Remove(gui->GetHandle());
    return 0;
}
