// Texture and bitmap files read whole and handed to the device; screenshots of the back buffer.
//
// The loaders ask the device first whether the name is live (an image without pixels only
// shares), so a shared texture never touches its file. Failures are reported by results only.
#include "PixelwerkCore.h"

#include "plat/Path.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace pw
{
namespace
{
// The whole file, or false when it cannot be opened, sized or read completely.
bool ReadWholeFile(const char* path, std::vector<std::uint8_t>& data)
{
    const std::string native = plat::Path::Native(path);
    std::FILE* f = std::fopen(native.c_str(), "rb");
    if (!f)
        return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok)
    {
        try
        {
            data.resize(std::size_t(size));
        }
        catch (const std::bad_alloc&)
        {
            ok = false;
        }
    }
    ok = ok && std::fread(data.data(), 1, data.size(), f) == data.size();
    std::fclose(f);
    return ok;
}

// Written to a temporary name and moved into place, so that a failed write never leaves a partial
// file nor destroys an older file of that name.
bool WriteWholeFile(const char* path, const std::vector<std::uint8_t>& data)
{
    const std::string native = plat::Path::Native(path);
    const std::string temporary = native + ".part";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = (std::fclose(f) == 0) && ok;
    ok = ok && std::rename(temporary.c_str(), native.c_str()) == 0;
    if (!ok)
        std::remove(temporary.c_str());
    return ok;
}

bool LoadAndDecode(const char* path, std::vector<std::uint8_t>& data, CREImage& image)
{
    return ReadWholeFile(path, data) && DecodeByName(path, data.data(), data.size(), image);
}

// The texture creation reads the hint's alpha bits; a caller without one means no alpha.
const CREPixelFormat* HintOrOpaque(const CREPixelFormat* hint)
{
    static const CREPixelFormat opaque(PF_R5G6B5);
    return hint ? hint : &opaque;
}

// A name no file can have, so that the screenshot's bitmap never shares a live texture or bitmap.
std::string ScreenshotBitmapName(const char* path)
{
    return std::string("\x01screenshot:") + path;
}
} // namespace

int LoadTexture(CRenderEngine* device, const char* path, bool mipmaps, const CREPixelFormat* hint)
{
    if (!device || !path)
        return -1;
    hint = HintOrOpaque(hint);
    const int shared = device->CreateTexture(path, CREImage(), mipmaps, hint);
    if (shared != -1)
        return shared;
    std::vector<std::uint8_t> data;
    CREImage image;
    if (!LoadAndDecode(path, data, image))
        return -1;
    return device->CreateTexture(path, image, mipmaps, hint);
}

int LoadTextureFromMemory(CRenderEngine* device, const char* name, const void* file, std::size_t size, bool mipmaps,
                          const CREPixelFormat* hint)
{
    if (!device || !name || !file)
        return -1;
    hint = HintOrOpaque(hint);
    const int shared = device->CreateTexture(name, CREImage(), mipmaps, hint);
    if (shared != -1)
        return shared;
    CREImage image;
    if (!DecodeByName(name, file, size, image))
        return -1;
    return device->CreateTexture(name, image, mipmaps, hint);
}

void ReloadTexture(CRenderEngine* device, int handle, const char* path, std::uint32_t level, const tagREPoint* at)
{
    if (!device || !path)
        return;
    std::vector<std::uint8_t> data;
    CREImage image;
    if (LoadAndDecode(path, data, image))
        device->UpdateTexture(handle, image, level, at);
}

void ReloadTextureFromMemory(CRenderEngine* device, int handle, const char* name, const void* file, std::size_t size,
                             std::uint32_t level, const tagREPoint* at)
{
    if (!device || !name || !file)
        return;
    CREImage image;
    if (DecodeByName(name, file, size, image))
        device->UpdateTexture(handle, image, level, at);
}

int LoadBitmap(CRenderEngine* device, const char* path, bool colourKey, const float* keyColour)
{
    if (!device || !path)
        return -1;
    const int shared = device->CreateBitmap(path, CREImage(), colourKey, keyColour);
    if (shared != -1)
        return shared;
    std::vector<std::uint8_t> data;
    CREImage image;
    if (!LoadAndDecode(path, data, image))
        return -1;
    return device->CreateBitmap(path, image, colourKey, keyColour);
}

int LoadBitmapFromMemory(CRenderEngine* device, const char* name, const void* file, std::size_t size, bool colourKey,
                         const float* keyColour)
{
    if (!device || !name || !file)
        return -1;
    const int shared = device->CreateBitmap(name, CREImage(), colourKey, keyColour);
    if (shared != -1)
        return shared;
    CREImage image;
    if (!DecodeByName(name, file, size, image))
        return -1;
    return device->CreateBitmap(name, image, colourKey, keyColour);
}

void ReloadBitmap(CRenderEngine* device, int handle, const char* path, const tagREPoint* at)
{
    if (!device || !path)
        return;
    std::vector<std::uint8_t> data;
    CREImage image;
    if (LoadAndDecode(path, data, image))
        device->UpdateBitmap(handle, image, at);
}

void ReloadBitmapFromMemory(CRenderEngine* device, int handle, const char* name, const void* file, std::size_t size,
                            const tagREPoint* at)
{
    if (!device || !name || !file)
        return;
    CREImage image;
    if (DecodeByName(name, file, size, image))
        device->UpdateBitmap(handle, image, at);
}

bool SaveScreenshot(CRenderEngine* device, const char* path)
{
    if (!device || !path)
        return false;
    CREImage image;
    device->GetTargetSize(&image.uiWidth, &image.uiHeight);
    image.bTopDown = false;
    image.format.SetCode(PF_R8G8B8);
    const bool tga = IsTGAName(path);
    const std::uint32_t fileSize = tga ? GetTGAFileSize(image) : GetBMPFileSize(image);
    if (image.uiWidth == 0 || image.uiHeight == 0 || fileSize == 0)
        return false;

    // The header goes first so that the image has pixels when the temporary bitmap is made.
    std::vector<std::uint8_t> file;
    try
    {
        file.assign(fileSize, 0);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    if (!(tga ? EncodeTGAHeader(file.data(), image) : EncodeBMPHeader(file.data(), image)))
        return false;
    const std::string bitmapName = ScreenshotBitmapName(path);
    const int bitmap = device->CreateBitmap(bitmapName.c_str(), image, false, nullptr);
    if (bitmap == -1)
        return false;
    bool ok = device->GetBitmapWidth(bitmap) == image.uiWidth && device->GetBitmapHeight(bitmap) == image.uiHeight;
    if (ok)
    {
        const tagRERect all = {0, 0, std::int32_t(image.uiWidth), std::int32_t(image.uiHeight)};
        const tagREPoint origin = {0, 0};
        device->CopyScreenToBitmap(bitmap, all, &origin);
        device->ReadBitmap(bitmap, image);
        ok = WriteWholeFile(path, file);
    }
    device->ReleaseBitmap(bitmap);
    return ok;
}
} // namespace pw
