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

// Where an image comes from: the file at a path (no file image), or a file image in memory under
// a name.
struct ImageSource
{
    const char* name;
    const void* file;
    std::size_t size;
};

// The image of a source; the pixels of a file read from its path stay in data.
bool Decode(const ImageSource& source, std::vector<std::uint8_t>& data, CREImage& image)
{
    if (source.file)
        return DecodeByName(source.name, source.file, source.size, image);
    return ReadWholeFile(source.name, data) && DecodeByName(source.name, data.data(), data.size(), image);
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

// create(image) makes the texture or bitmap of the source's name. It is asked first with an image
// without pixels, which only shares one that is live; the file is decoded only when none is.
template <typename Create> int CreateShared(const ImageSource& source, Create create)
{
    const int shared = create(CREImage());
    if (shared != -1)
        return shared;
    std::vector<std::uint8_t> data;
    CREImage image;
    return Decode(source, data, image) ? create(image) : -1;
}

int LoadTextureFrom(CRenderEngine* device, const ImageSource& source, bool mipmaps, const CREPixelFormat* hint)
{
    hint = HintOrOpaque(hint);
    return CreateShared(source, [&](const CREImage& image)
                        { return device->CreateTexture(source.name, image, mipmaps, hint); });
}

void ReloadTextureFrom(CRenderEngine* device, int handle, const ImageSource& source, std::uint32_t level,
                       const tagREPoint* at)
{
    std::vector<std::uint8_t> data;
    CREImage image;
    if (Decode(source, data, image))
        device->UpdateTexture(handle, image, level, at);
}

int LoadBitmapFrom(CRenderEngine* device, const ImageSource& source, bool colourKey, const float* keyColour)
{
    return CreateShared(source, [&](const CREImage& image)
                        { return device->CreateBitmap(source.name, image, colourKey, keyColour); });
}

void ReloadBitmapFrom(CRenderEngine* device, int handle, const ImageSource& source, const tagREPoint* at)
{
    std::vector<std::uint8_t> data;
    CREImage image;
    if (Decode(source, data, image))
        device->UpdateBitmap(handle, image, at);
}
} // namespace

int LoadTexture(CRenderEngine* device, const char* path, bool mipmaps, const CREPixelFormat* hint)
{
    return device && path ? LoadTextureFrom(device, {path, nullptr, 0}, mipmaps, hint) : -1;
}

int LoadTextureFromMemory(CRenderEngine* device, const char* name, const void* file, std::size_t size, bool mipmaps,
                          const CREPixelFormat* hint)
{
    return device && name && file ? LoadTextureFrom(device, {name, file, size}, mipmaps, hint) : -1;
}

void ReloadTexture(CRenderEngine* device, int handle, const char* path, std::uint32_t level, const tagREPoint* at)
{
    if (device && path)
        ReloadTextureFrom(device, handle, {path, nullptr, 0}, level, at);
}

void ReloadTextureFromMemory(CRenderEngine* device, int handle, const char* name, const void* file, std::size_t size,
                             std::uint32_t level, const tagREPoint* at)
{
    if (device && name && file)
        ReloadTextureFrom(device, handle, {name, file, size}, level, at);
}

int LoadBitmap(CRenderEngine* device, const char* path, bool colourKey, const float* keyColour)
{
    return device && path ? LoadBitmapFrom(device, {path, nullptr, 0}, colourKey, keyColour) : -1;
}

int LoadBitmapFromMemory(CRenderEngine* device, const char* name, const void* file, std::size_t size, bool colourKey,
                         const float* keyColour)
{
    return device && name && file ? LoadBitmapFrom(device, {name, file, size}, colourKey, keyColour) : -1;
}

void ReloadBitmap(CRenderEngine* device, int handle, const char* path, const tagREPoint* at)
{
    if (device && path)
        ReloadBitmapFrom(device, handle, {path, nullptr, 0}, at);
}

void ReloadBitmapFromMemory(CRenderEngine* device, int handle, const char* name, const void* file, std::size_t size,
                            const tagREPoint* at)
{
    if (device && name && file)
        ReloadBitmapFrom(device, handle, {name, file, size}, at);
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
