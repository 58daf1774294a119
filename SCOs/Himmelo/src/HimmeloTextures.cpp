// The sky's textures: layer textures opened through the file manager, the horizon cut into 32
// overlapping tiles from one strip image, the universe from six numbered files, and the report of
// the files the sky uses.
#include "Himmelo.h"

#include <IAktenhof.h>
#include <IRTS.h>
#include <IRenderEngineUtility.h>
#include <Pixelwerk.h>
#include <REImage.h>
#include <REPixelFormat.h>
#include <RenderEngine.h>
#include <RtsMessage.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Loads and releases the sky's textures and lists their files. Each Create method first calls its
// Release method, so it can be called again after a name changes. Presence flags are set as soon
// as a name is given, while a handle of -1 marks a texture that failed, and Render tests the two
// separately. Layers and universe faces go through OpenTextureFile; the horizon decodes its strip
// itself because it makes many textures from one image. GetAssetInfo derives the universe names
// with the same UniverseName that loading uses, so both agree.
constexpr std::int32_t LayerFormat = 6, HorizonFormat = 10, UniverseFormat = 6;

// Compares the last three characters, case-sensitively and without the dot. The length check keeps
// the pointer from starting before a shorter name.
bool IsTgaName(const char* name)
{
    const std::size_t n = std::strlen(name);
    return n >= 3 && std::strcmp(name + n - 3, "tga") == 0;
}

// The file's whole image and its length; false when the file manager gives no memory block.
bool MappedImage(IMFile* file, const char** data, DWORD* length)
{
    *data = nullptr;
    *length = 0;
    return SUCCEEDED(file->GetBaseMemPointer(data)) && *data && SUCCEEDED(file->GetLength(length));
}
} // namespace

// Returns the texture handle, or -1 on failure. An empty name fails silently, since it means that
// no texture is wanted; the other failures send a message.
int Himmelo::OpenTextureFile(const char* name, bool mipmaps, const CREPixelFormat& format)
{
    static const char* const source = "Himmelo::OpenTextureFile()";
    if (!name || !name[0])
        return -1;
    IAktenhof* files = g_pRTS->GetFileManager();
    if (!files)
    {
        RtsMessage(2, source, "FileManager not avaiable");
        return -1;
    }
    IMFile* file = nullptr;
    files->Open(name, 0, 0, &file);
    if (!file)
    {
        RtsMessage(1, source, "Texture '%s' not found", name);
        return -1;
    }
    const char* data = nullptr;
    DWORD length = 0;
    int handle = -1;
    // The block comes from the open file, so the file is closed only after the loader has run. A
    // missing block or a null REU leaves the handle at -1 and ends in the same message as a failed
    // load.
    if (MappedImage(file, &data, &length) && REU)
        handle = REU->LoadTextureFromBuffer(name, data, length, mipmaps, &format);
    if (handle == -1)
        RtsMessage(1, source, "Can't create texture '%s'", name);
    file->Close();
    return handle;
}

// Returns the member buffer itself, not a copy. The array order has to match the layer numbering,
// in which each dome's second layer follows its first.
char* Himmelo::LayerName(int layer)
{
    char* names[LayerCount] = {m_szCloudTex0, m_szCloudTex1, m_szHellTex0, m_szHellTex1};
    return names[layer];
}

void Himmelo::ReleaseLayerTexture(int layer)
{
    // Without a render engine there is nothing to give the handle back to, but the flag and the
    // handle are still reset, so a second call does no harm.
    if (RE && m_iLayerTexture[layer] != -1)
        RE->ReleaseTexture(m_iLayerTexture[layer]);
    m_bLayer[layer] = false;
    m_iLayerTexture[layer] = -1;
}

void Himmelo::CreateLayerTexture(int layer)
{
    ReleaseLayerTexture(layer);
    const char* name = LayerName(layer);
    if (!name[0])
        return;
    // The layer counts as present even when its texture fails: it is then drawn untextured.
    m_bLayer[layer] = true;
    m_iLayerTexture[layer] = OpenTextureFile(name, true, CREPixelFormat(LayerFormat));
}

void Himmelo::ReleaseHorizonTextures()
{
    for (int& handle : m_iHorizonTexture)
    {
        if (RE && handle != -1)
            RE->ReleaseTexture(handle);
        handle = -1;
    }
    m_bHorizon = false;
}

void Himmelo::CreateHorizonTextures()
{
    static const char* const source = "Himmelo::CreateHorizonTextures()";
    ReleaseHorizonTextures();
    if (!m_szHorizonTex[0])
        return;
    // Set before the file is opened, so it says that a horizon is named, not that its tiles exist.
    // The early returns below leave every tile at -1, and Render skips those.
    m_bHorizon = true;
    IAktenhof* files = g_pRTS->GetFileManager();
    if (!files)
    {
        RtsMessage(2, source, "FileManager not avaiable");
        return;
    }
    IMFile* file = nullptr;
    files->Open(m_szHorizonTex, 0, 0, &file);
    if (!file)
    {
        RtsMessage(1, source, "File '%s' not found", m_szHorizonTex);
        return;
    }
    const char* data = nullptr;
    DWORD length = 0;
    CREImage strip;
    const bool decoded = MappedImage(file, &data, &length) && REU &&
                         (IsTgaName(m_szHorizonTex) ? REU->DecodeTGABuffer(data, length, strip)
                                                    : REU->DecodeBMPBuffer(data, length, strip));
    // Tiles start at whole bytes only for images of at least one byte a pixel.
    const std::uint32_t bits = strip.IsPalettised() ? strip.uiPaletteBits : strip.format.bytesPerPixel * 8;
    if (!decoded || bits == 0 || bits % 8 != 0)
    {
        RtsMessage(1, source, "File '%s': Unknown format", m_szHorizonTex);
        file->Close();
        return;
    }
    const std::uint32_t W = strip.uiWidth, H = strip.uiHeight;
    // 32 tiles of H columns with 31 overlaps of two columns need 32H - 62 columns: H = 64 gives
    // 1986. The 64-bit product cannot wrap for a large H, and H < 2 is ruled out first because the
    // unsigned subtraction would go below zero.
    if (H < 2 || std::uint64_t(W) != 32ull * H - 62)
    {
        RtsMessage(1, source, "File '%s': Invalid size", m_szHorizonTex);
        file->Close();
        return;
    }
    m_iTileSize = int(H);
    const CREPixelFormat format(HorizonFormat);
    for (int i = 0; i < HorizonTiles; ++i)
    {
        const std::string tileName = std::string(m_szHorizonTex) + (i < 10 ? ".0" : ".") + std::to_string(i);
        // Only the width and the start pointer differ from the strip, so each tile is a window
        // onto the strip's own rows and no pixels are moved here.
        CREImage tile = strip;
        tile.uiWidth = H;
        // Tiles start H - 2 columns apart. Tile 7 of a 24-bit strip with H = 64 starts 62 × 7 × 3
        // = 1302 bytes into the row.
        tile.pPixels = static_cast<std::uint8_t*>(strip.pPixels) + std::size_t(H - 2) * i * (bits / 8);
        // A tile that fails leaves -1 in its own slot and the loop goes on, so one failure costs
        // one gap in the band. Tiles that succeed are clamped vertically only.
        const int handle = RE ? RE->CreateTexture(tileName.c_str(), tile, false, &format) : -1;
        if (handle == -1)
            RtsMessage(1, source, "Can't create texture '%s'", tileName.c_str());
        else
            RE->SetTextureWrap(handle, false, true);
        m_iHorizonTexture[i] = handle;
    }
    file->Close();
}

// Replaces the two characters before the extension with k as two digits: "space\starXY.bmp" with k
// = 3 gives "space\star03.bmp". On failure out is left untouched; on success NameSize bytes are
// written, so out must have that room.
bool Himmelo::UniverseName(int k, char* out) const
{
    char name[NameSize];
    const std::size_t n = strnlen(m_szUniverseTex, NameSize - 1);
    std::memcpy(name, m_szUniverseTex, n);
    name[n] = '\0';
    const char* dot = std::strrchr(name, '.');
    // Either separator ends a folder name, so a '.' in a folder is never taken for the extension.
    const char* slash = std::strrchr(name, '\\');
    if (const char* s = std::strrchr(name, '/'); s && (!slash || s > slash))
        slash = s;
    // The distance is counted from the separator itself, so a name in a folder needs two
    // characters before the dot and a bare name needs three: "x\ab.bmp" passes, "ab.bmp" does not.
    // A dot inside a folder name gives a negative distance and fails as well.
    if (!dot || dot - (slash ? slash : name) < 3)
        return false;
    char* digits = name + (dot - name) - 2;
    digits[0] = char('0' + k / 10);
    digits[1] = char('0' + k % 10);
    std::memcpy(out, name, NameSize);
    return true;
}

void Himmelo::ReleaseUniverseTextures()
{
    for (int& handle : m_iUniverseTexture)
    {
        if (RE && handle != -1)
            RE->ReleaseTexture(handle);
        handle = -1;
    }
    m_bUniverse = false;
}

void Himmelo::CreateUniverseTextures()
{
    ReleaseUniverseTextures();
    if (!m_szUniverseTex[0])
        return;
    m_bUniverse = true;
    char name[NameSize];
    // Tried once before the loop so that a bad name gives one message instead of one per face.
    // Success does not depend on k, which is why the loop ignores the result.
    if (!UniverseName(0, name))
    {
        RtsMessage(1, "Himmelo::CreateUniverseTextures()", "Can't construct texture filename sequence from '%s'",
                   m_szUniverseTex);
        return;
    }
    const CREPixelFormat format(UniverseFormat);
    for (int k = 0; k < UniverseFaces; ++k)
    {
        UniverseName(k, name);
        m_iUniverseTexture[k] = OpenTextureFile(name, false, format);
        if (RE && m_iUniverseTexture[k] != -1)
            RE->SetTextureWrap(m_iUniverseTexture[k], true, true);
    }
}

void Himmelo::ReleaseAllTextures()
{
    for (int layer = 0; layer < LayerCount; ++layer)
        ReleaseLayerTexture(layer);
    ReleaseHorizonTextures();
    ReleaseUniverseTextures();
}

// Reports the sky's files and then its children's between a group begin and a group end. A child
// that answers false turns the result to false but does not stop the others, and the group is
// still closed.
bool Himmelo::GetAssetInfo(AssetInfoCallback callback)
{
    if (!callback)
        return false;
    auto report = [callback](DWORD kind, const char* name)
    {
        tagASSETINFO info{};
        info.dwKind = kind;
        std::snprintf(info.szName, sizeof(info.szName), "%s", name);
        callback(info);
    };
    report(ASSETKIND_GROUPBEGIN, GetSCOPrefix());
    for (const char* name : {m_szCloudTex0, m_szCloudTex1, m_szHellTex0, m_szHellTex1, m_szHorizonTex})
        if (name[0])
            report(ASSETKIND_FILE, name);
    char universe[NameSize];
    // The names are listed as derived, without opening the files; a name that cannot be numbered
    // adds nothing.
    if (m_szUniverseTex[0] && UniverseName(0, universe))
        for (int k = 0; k < UniverseFaces; ++k)
        {
            UniverseName(k, universe);
            report(ASSETKIND_FILE, universe);
        }
    bool result = true;
    const int count = m_hSelf.GetChildCount();
    if (count > 0)
    {
        std::vector<CGUID> children(static_cast<std::size_t>(count));
        // The returned number, not the earlier count, bounds the loop, so unfilled entries are not
        // read.
        const int got = m_hSelf.GetChildren(children.data(), count);
        for (int i = 0; i < got; ++i)
        {
            const Handle child(children[std::size_t(i)]);
            void* part = nullptr;
            if (!child.QueryInterface(ID_ISCO_AssetInfo, &part) || !part)
                continue;
            auto* info = static_cast<ISCO_AssetInfo*>(part);
            if (!info->GetAssetInfo(callback))
                result = false;
            // Gives back the interface obtained from QueryInterface; children without that
            // interface are skipped before this point.
            info->ReleaseInterface();
        }
    }
    report(ASSETKIND_GROUPEND, GetSCOPrefix());
    return result;
}
