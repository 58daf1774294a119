// Rectangles and points in pixels, as images, bitmaps and the back buffer are addressed.
#pragma once

#include <cstdint>

// A rectangle in pixels, y counted from the top of the image.
struct tagRERect
{
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
};

struct tagREPoint
{
    std::int32_t x;
    std::int32_t y;
};
