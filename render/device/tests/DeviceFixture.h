// A device opened windowed on a hidden window of its own, and pixel access for the checks.
#pragma once

#include "CDXDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A pre-transformed vertex with two texture sets (FVF 0x2C4).
struct ScreenVertex
{
    float x, y, z, rhw;
    std::uint32_t diffuse, specular;
    float u0, v0, u1, v1;
};

struct Rgb
{
    int r, g, b;
};

class DeviceFixture : public ::testing::Test
{
public:
    // The debug lines the device wrote during the test.
    static std::vector<std::string>& Lines();

protected:
    void SetUp() override;
    void TearDown() override;

    // Reads the back buffer through the device's lock; (x, y) from the top left.
    Rgb Pixel(int x, int y);
    // The whole back buffer, row by row from the top.
    std::vector<Rgb> Snapshot();
    void Frame(float r, float g, float b);
    // A square opaque A8R8G8B8 image of one colour per pixel from a generator.
    CREImage Image(std::vector<std::uint32_t>& store, std::uint32_t w, std::uint32_t h, std::uint32_t argb);
    // Draws a screen-space quad over (x, y, w, h) with texture coordinates 0..1 and colour.
    void Quad(float x, float y, float w, float h, std::uint32_t diffuse, float z = 0.5f);

    std::unique_ptr<plat::Window> m_window;
    std::unique_ptr<CDXDevice> m_device;
    CDXDevice* dev = nullptr;
    int m_width = 160, m_height = 120;
};

// Channels within one 8-bit step.
::testing::AssertionResult Near(const Rgb& got, const Rgb& want, int tolerance = 1);
