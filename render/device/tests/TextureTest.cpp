/*
 * Follows textures and bitmaps through the device: made from encoded files, from memory or from
 * the screen, then shared by name, sampled, drawn, released or refused. Contents are checked
 * either by reading texels back directly, which leaves filtering and drawing out of the result, or
 * by drawing and reading screen pixels. Names matter throughout, because creating under a name
 * already in use returns the existing handle and ignores the new image. Several tests end by
 * requiring an empty device log, so a call that works but complains still fails.
 */
#include "DeviceFixture.h"

#include "PixelwerkCore.h"

namespace
{
// A file of the codec's own format, written by its encoder, with pixels from a function of (x, y).
template <typename F>
std::vector<std::uint8_t> ImageFile(bool tga, std::uint32_t w, std::uint32_t h, std::int32_t code, F colour)
{
    CREImage image;
    image.uiWidth = w;
    image.uiHeight = h;
    image.bTopDown = false;
    image.format.SetCode(code);
    // The file size follows from width, height and format, so these are set first.
    std::vector<std::uint8_t> file(tga ? pw::GetTGAFileSize(image) : pw::GetBMPFileSize(image));
    // The encoder also points the image at the pixel area inside the file buffer. The loop below
    // writes through image.Row, so it can only run after this call.
    const bool ok = tga ? pw::EncodeTGAHeader(file.data(), image) : pw::EncodeBMPHeader(file.data(), image);
    EXPECT_TRUE(ok);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
        {
            const std::uint32_t argb = colour(x, y);
            std::uint8_t* p = image.Row(y) + x * image.format.bytesPerPixel;
            // Lowest byte first, which gives blue, green, red; a 3-byte format drops the alpha.
            // Red 0xFFFF0000 is stored as 00 00 FF.
            for (std::uint32_t i = 0; i < image.format.bytesPerPixel; ++i)
                p[i] = std::uint8_t(argb >> (8 * i));
        }
    return file;
}

class TextureFixture : public DeviceFixture
{
protected:
    // Reads a single texel of one mip level by passing a 1 x 1 image laid over a local integer.
    // That integer starts at 0, so a read that writes nothing reports black. Alpha is dropped.
    Rgb Texel(int handle, std::uint32_t level, std::int32_t x, std::int32_t y)
    {
        std::uint32_t argb = 0;
        CREImage one;
        one.uiWidth = one.uiHeight = 1;
        one.format.SetCode(PF_A8R8G8B8);
        one.iPitch = 4;
        one.pPixels = &argb;
        const tagREPoint at{x, y};
        dev->ReadTexture(handle, one, level, &at);
        return {int((argb >> 16) & 255), int((argb >> 8) & 255), int(argb & 255)};
    }
    void Prepare()
    {
        Frame(0, 0, 0);
        dev->SetZBufferState(false, false, 7);
    }
};
} // namespace

TEST_F(TextureFixture, BmpAndTgaFilesBecomeTexturesWithTheirMipLevels)
{
    const CREPixelFormat hint(PF_X8R8G8B8);
    // Left half red, right half blue: the last level is their average.
    const auto halves = [](std::uint32_t x, std::uint32_t) { return x < 4 ? 0xFFFF0000u : 0xFF0000FFu; };
    for (bool tga : {false, true})
    {
        const std::vector<std::uint8_t> file = ImageFile(tga, 8, 8, PF_R8G8B8, halves);
        // The two names differ so that the second pass loads its own file instead of sharing the
        // first texture.
        const char* name = tga ? "halves.tga" : "halves.bmp";
        const int tex = pw::LoadTextureFromMemory(dev, name, file.data(), file.size(), true, &hint);
        ASSERT_GE(tex, 0) << name;
        // 8, 4, 2 and 1 texels wide: four levels.
        EXPECT_EQ(dev->Record(tex)->uiMipLevels, 4u);
        EXPECT_TRUE(Near(Texel(tex, 0, 0, 7), {255, 0, 0}));
        EXPECT_TRUE(Near(Texel(tex, 0, 7, 0), {0, 0, 255}));
        // Texel 1 of level 1 averages columns 2 and 3, both red, so no blue may have leaked in.
        // Level 3 averages all 64 texels, half of them red: 255 / 2 = 127.
        EXPECT_TRUE(Near(Texel(tex, 1, 1, 1), {255, 0, 0}));
        EXPECT_TRUE(Near(Texel(tex, 3, 0, 0), {127, 0, 127}));
    }
}

TEST_F(TextureFixture, FiltersAndWrapModesSampleAsAsked)
{
    // Two texels: black left, white right.
    std::vector<std::uint32_t> store = {0xFF000000, 0xFFFFFFFF};
    CREImage image;
    image.uiWidth = 2;
    image.uiHeight = 1;
    image.format.SetCode(PF_A8R8G8B8);
    image.iPitch = 8;
    image.pPixels = store.data();
    const CREPixelFormat hint(PF_X8R8G8B8);
    const int tex = dev->CreateTexture("pair", image, false, &hint);
    ASSERT_GE(tex, 0);
    auto draw = [&](float uMax)
    {
        Prepare();
        // Unbinding clears the stage's operation, so it has to be set again after the texture is
        // bound.
        dev->SetTexture(0, -1);
        dev->SetTexture(0, tex);
        dev->SetStageOperation(0, 2);
        // Only u varies across the quad; v stays at 0.5, the middle of the single row of texels.
        const ScreenVertex v[4] = {{0, 0, 0.5f, 1, ~0u, 0, 0, 0.5f, 0, 0},
                                   {64, 0, 0.5f, 1, ~0u, 0, uMax, 0.5f, 0, 0},
                                   {64, 8, 0.5f, 1, ~0u, 0, uMax, 0.5f, 0, 0},
                                   {0, 8, 0.5f, 1, ~0u, 0, 0, 0.5f, 0, 0}};
        dev->DrawPrimitive(1, 0x2C4, v, 4);
    };
    dev->SetTextureFilter(tex, 0); // point
    draw(1);
    // With 64 pixels over two texels the seam at u 0.5 falls between pixels 31 and 32, so point
    // sampling changes from black to white there.
    EXPECT_TRUE(Near(Pixel(31, 4), {0, 0, 0}));
    EXPECT_TRUE(Near(Pixel(32, 4), {255, 255, 255}));
    dev->SetTextureFilter(tex, 1); // the device's bilinear
    draw(1);
    // Close to the seam both texels weigh about half. The pixel lies slightly to one side of it,
    // hence the tolerance of 8.
    EXPECT_TRUE(Near(Pixel(32, 4), {128, 128, 128}, 8));
    // u 1.25 wraps to the black texel and clamps to the white one.
    dev->SetTextureFilter(tex, 0);
    draw(2);
    EXPECT_TRUE(Near(Pixel(40, 4), {0, 0, 0}));
    // True means clamp; a texture repeats until this is called, as the draw above relies on.
    dev->SetTextureWrap(tex, true, true);
    draw(2);
    EXPECT_TRUE(Near(Pixel(40, 4), {255, 255, 255}));
}

TEST_F(TextureFixture, TextureSizesAndSharing)
{
    std::vector<std::uint32_t> store;
    const CREPixelFormat hint(PF_X8R8G8B8);
    // A width of 100 is not a power of two. An empty image and a missing hint are refused as well,
    // each with -1.
    EXPECT_EQ(dev->CreateTexture("odd", Image(store, 100, 64, 0xFF000000), false, &hint), -1);
    EXPECT_EQ(dev->CreateTexture("none", CREImage{}, false, &hint), -1);
    EXPECT_EQ(dev->CreateTexture("nohint", Image(store, 4, 4, 0), false, nullptr), -1);
    const int a = dev->CreateTexture("shared", Image(store, 4, 4, 0xFFFF0000), false, &hint);
    EXPECT_EQ(dev->CreateTexture("shared", Image(store, 8, 8, 0xFF00FF00), false, &hint), a);
    // The name is looked up before the image is examined, so even an empty image gets the existing
    // handle. The width stays 4, not the 8 of the second image.
    EXPECT_EQ(dev->CreateTexture("shared", CREImage{}, false, &hint), a);
    EXPECT_EQ(dev->GetTextureWidth(a), 4u);
    // Each of the three successful creations counted as one use, so it takes three releases to
    // destroy the texture.
    for (int i = 0; i < 3; ++i)
        dev->ReleaseTexture(a);
    EXPECT_EQ(dev->GetTextureWidth(a), 0u);
    EXPECT_EQ(dev->GetTextureWidth(999), 0u);
    // The freed slot is handed out again, so a handle kept after its last release can come to mean
    // another texture.
    EXPECT_EQ(dev->CreateTexture("again", Image(store, 8, 8, 0xFF00FF00), false, &hint), a);

    // A texture of detail 1 is halved; its mip chain runs down to 1 x 1.
    dev->Close();
    CREDisplayMode mode{};
    CRERenderQuality quality{};
    quality.uiTexDepth = 1;
    quality.uiTexDetail = 1;
    // Quality settings are given when the device is opened, hence the close and reopen.
    ASSERT_TRUE(dev->Open(m_window->Handle(), &mode, &quality));
    const int big = dev->CreateTexture("big", Image(store, 256, 256, 0xFF204060), true, &hint);
    ASSERT_GE(big, 0);
    EXPECT_EQ(dev->GetTextureWidth(big), 128u);
    // From 128 down to 1 by halves makes 8 levels, numbered 0 to 7. The image has one colour, so
    // averaging must leave it unchanged in the last.
    EXPECT_EQ(dev->Record(big)->uiMipLevels, 8u);
    EXPECT_TRUE(Near(Texel(big, 7, 0, 0), {0x20, 0x40, 0x60}));
    EXPECT_TRUE(Lines().empty()) << Lines().front();
}

TEST_F(TextureFixture, BitmapsKeepKeyedPixelsUntouched)
{
    // Magenta is the key; the bitmap is magenta left and yellow right.
    std::vector<std::uint32_t> store(8 * 4);
    for (std::size_t i = 0; i < store.size(); ++i)
        store[i] = i % 8 < 4 ? 0xFFFF00FF : 0xFFFFFF00;
    CREImage image;
    image.uiWidth = 8;
    image.uiHeight = 4;
    image.format.SetCode(PF_A8R8G8B8);
    image.iPitch = 32;
    image.pPixels = store.data();
    // Red, green and blue as 0..1, matching 0xFF00FF. The plain bitmap gets the same key with the
    // flag off, so it must draw its magenta.
    const float key[3] = {1, 0, 1};
    const int keyed = dev->CreateBitmap("keyed", image, true, key);
    const int plain = dev->CreateBitmap("plain", image, false, key);
    ASSERT_GE(keyed, 0);
    Frame(0, 1, 0);
    dev->DrawBitmap(keyed, 10, 10);
    dev->DrawBitmap(plain, 10, 20);
    // Pixel 11 is column 1 of the bitmap, keyed out, so the green background remains; pixel 15 is
    // column 5, yellow.
    EXPECT_TRUE(Near(Pixel(11, 11), {0, 255, 0}));
    EXPECT_TRUE(Near(Pixel(15, 11), {255, 255, 0}));
    EXPECT_TRUE(Near(Pixel(11, 21), {255, 0, 255}));
    // Cut at the right edge; nothing left of x 0.
    dev->DrawBitmapRect(plain, std::uint32_t(m_width - 2), 40, 8, 4, 4, 0);
    // Yellow shows that the copy starts at column 4 of the bitmap; from column 0 this pixel would
    // be magenta.
    EXPECT_TRUE(Near(Pixel(m_width - 1, 41), {255, 255, 0}));
    dev->DrawBitmap(plain, std::uint32_t(m_width), 50);
    // As a signed number this x is -1. Neither this draw nor the one just past the right edge may
    // log anything.
    dev->DrawBitmap(plain, ~0u, 50);
    EXPECT_TRUE(Lines().empty()) << Lines().front();
}

TEST_F(TextureFixture, AnImageTheCopyRefusesMakesNeitherTextureNorBitmap)
{
    // 1- and 4-bit palettes are not copied: both creators answer -1 and keep nothing.
    const std::uint8_t palette[] = {0x56, 0x34, 0x12, 0xCC, 0xBB, 0xAA};
    std::uint8_t indices[16] = {};
    const CREPixelFormat hint(PF_X8R8G8B8);
    for (const std::uint32_t bits : {1u, 4u})
    {
        CREImage image;
        image.uiWidth = 4;
        image.uiHeight = 4;
        image.format.SetCode(PF_R8G8B8);
        image.uiPaletteBits = bits;
        image.pPalette = palette;
        image.uiPaletteCount = 2;
        // One byte per index, more than 1 or 4 bits need, so the buffer is large enough and the
        // palette depth is what gets refused.
        image.iPitch = 4;
        image.pPixels = indices;
        const std::string name = "palettised" + std::to_string(bits);
        EXPECT_EQ(dev->CreateTexture((name + "t").c_str(), image, false, &hint), -1) << bits;
        EXPECT_EQ(dev->CreateBitmap((name + "b").c_str(), image, false, nullptr), -1) << bits;
    }
    // Nothing was kept under the refused names: they make new pictures of their own.
    std::vector<std::uint32_t> store;
    // Had a refused image left a record, its name would return that record and ignore the green
    // image given here.
    const int texture = dev->CreateTexture("palettised1t", Image(store, 4, 4, 0xFF00FF00), false, &hint);
    const int bitmap = dev->CreateBitmap("palettised1b", Image(store, 4, 4, 0xFF00FF00), false, nullptr);
    ASSERT_GE(texture, 0);
    ASSERT_GE(bitmap, 0);
    EXPECT_TRUE(Near(Texel(texture, 0, 1, 1), {0, 255, 0}));
    // Texel goes through ReadTexture, which accepts a bitmap's handle too.
    EXPECT_TRUE(Near(Texel(bitmap, 0, 1, 1), {0, 255, 0})) << "not the black bitmap of the refused image";
}

TEST_F(TextureFixture, ScreenCopiesReachTexturesAndBitmaps)
{
    Prepare();
    Quad(0, 0, 8, 8, 0xFFC08040);
    Quad(8, 0, 8, 8, 0xFF4080C0);
    // The rectangle is x, y, width, height and spans both quads, so texel x equals screen x.
    const int tex = dev->CreateTextureFromScreen("screen", {0, 0, 16, 8}, false, 0);
    ASSERT_GE(tex, 0);
    EXPECT_TRUE(Near(Texel(tex, 0, 2, 2), {0xC0, 0x80, 0x40}));
    EXPECT_TRUE(Near(Texel(tex, 0, 12, 6), {0x40, 0x80, 0xC0}));

    std::vector<std::uint32_t> store;
    const CREPixelFormat hint(PF_X8R8G8B8);
    const int target = dev->CreateTexture("target", Image(store, 4, 4, 0xFF000000), false, &hint);
    dev->CopyScreenToTexture(target, {8, 0, 8, 8}, 0, 0); // stretched onto 4 x 4
    EXPECT_TRUE(Near(Texel(target, 0, 1, 1), {0x40, 0x80, 0xC0}));

    const int bitmap = dev->CreateBitmap("grab", Image(store, 16, 16, 0xFF000000), false, nullptr);
    const tagREPoint at{4, 4};
    // Screen columns 6 to 9 land in bitmap columns 4 to 7, and the quads meet at screen column 8.
    // Column 5 therefore comes from the first quad and column 7 from the second, while pixel 0
    // lies outside the copy and stays black.
    dev->CopyScreenToBitmap(bitmap, {6, 2, 4, 4}, &at);
    std::vector<std::uint32_t> back(16 * 16);
    CREImage out;
    out.uiWidth = out.uiHeight = 16;
    out.format.SetCode(PF_A8R8G8B8);
    out.iPitch = 64;
    out.pPixels = back.data();
    dev->ReadBitmap(bitmap, out);
    EXPECT_EQ(back[5 * 16 + 5] & 0xFFFFFF, 0xC08040u);
    EXPECT_EQ(back[5 * 16 + 7] & 0xFFFFFF, 0x4080C0u);
    EXPECT_EQ(back[0] & 0xFFFFFF, 0u);
    // A rectangle beyond the back buffer is refused.
    std::uint32_t w = 0, h = 0;
    dev->GetDisplaySize(&w, &h);
    // Starts two pixels before the right edge and ends two beyond it. The log then holds exactly
    // one line, so the copies before it must have logged nothing.
    dev->CopyScreenToBitmap(bitmap, {std::int32_t(w) - 2, 0, 4, 4}, &at);
    EXPECT_EQ(Lines().size(), 1u);
}
