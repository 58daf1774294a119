// The render engine's texture and bitmap loaders read the input as a BMP or TGA file held in
// memory, as a level does with the textures of its packed data, and hand the picture to the
// device (the recording device, which keeps its pixels). The first byte picks the name's
// extension, texture or bitmap, mipmaps or colour key, and whether the file is loaded a second
// time into the first handle.
#include "DeviceTidy.h"
#include "FuzzRts.h"

#include <PixelwerkCore.h>
#include <RecordingDevice.h>

namespace
{
CRecordingDevice* g_device = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_device = new CRecordingDevice;
    g_device->OpenForTest(16, 16);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    struct AfterInput
    {
        ~AfterInput() { fuzz::Tidy(*g_device); }
    } tidy;
    if (size < 1)
        return 0;
    const std::uint8_t how = data[0];
    const char* name = (how & 1) ? "Textures\\Fuzz.tga" : "Textures\\Fuzz.bmp";
    const void* file = data + 1;
    const std::size_t length = size - 1;
    if (how & 2)
    {
        const float key[3] = {1, 0, 1};
        const int handle = pw::LoadBitmapFromMemory(g_device, name, file, length, (how & 4) != 0, key);
        if (handle >= 0)
        {
            if (how & 8)
            {
                const tagREPoint at{1, 1};
                pw::ReloadBitmapFromMemory(g_device, handle, name, file, length, &at);
            }
            g_device->ReleaseBitmap(handle);
        }
    }
    else
    {
        const int handle = pw::LoadTextureFromMemory(g_device, name, file, length, (how & 4) != 0, nullptr);
        if (handle >= 0)
        {
            if (how & 8)
                pw::ReloadTextureFromMemory(g_device, handle, name, file, length, 0, nullptr);
            g_device->ReleaseTexture(handle);
        }
    }
    return 0;
}
