#include "DemoAssets.h"

#include "WaveWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace demoassets
{
namespace
{
struct Rgba
{
    float r, g, b, a;
};

Rgba Mix(const Rgba& x, const Rgba& y, float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

std::uint8_t Byte(float v)
{
    return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

void Put16(std::string& out, unsigned v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Images are given top row first; pixel(x, y) gives the colour.
template <typename F> std::string Bmp24(int w, int h, F pixel)
{
    const int stride = (w * 3 + 3) & ~3;
    std::string out = "BM";
    Put32(out, std::uint32_t(54 + stride * h));
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, std::uint32_t(w));
    Put32(out, std::uint32_t(h));
    Put16(out, 1);
    Put16(out, 24);
    for (int i = 0; i < 6; ++i)
        Put32(out, 0);
    for (int y = h - 1; y >= 0; --y)
    {
        for (int x = 0; x < w; ++x)
        {
            const Rgba c = pixel(x, y);
            out += char(Byte(c.b));
            out += char(Byte(c.g));
            out += char(Byte(c.r));
        }
        out.append(std::size_t(stride - w * 3), '\0');
    }
    return out;
}

// Uncompressed true-colour with alpha, stored top row first (descriptor bit 5).
template <typename F> std::string Tga32(int w, int h, F pixel)
{
    std::string out;
    out += char(0);
    out += char(0);
    out += char(2);
    out.append(5, '\0');
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, unsigned(w));
    Put16(out, unsigned(h));
    out += char(32);
    out += char(0x28);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const Rgba c = pixel(x, y);
            out += char(Byte(c.b));
            out += char(Byte(c.g));
            out += char(Byte(c.r));
            out += char(Byte(c.a));
        }
    return out;
}

// Smooth value noise that tiles with the given period (in lattice cells).
float Hash(int x, int y)
{
    std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

float Noise(float x, float y, int period)
{
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = x - float(x0), fy = y - float(y0);
    const auto at = [period](int i, int j)
    { return Hash(((i % period) + period) % period, ((j % period) + period) % period); };
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return a + (b - a) * sy;
}

float Clouds(float u, float v)
{
    float sum = 0, weight = 0.5f;
    for (int octave = 0, period = 4; octave < 4; ++octave, period *= 2, weight *= 0.5f)
        sum += weight * Noise(u * float(period), v * float(period), period);
    return sum / 0.9375f;
}

const Rgba kZenith{0.10f, 0.25f, 0.62f, 1}, kHaze{0.55f, 0.72f, 0.92f, 1}, kGround{0.20f, 0.26f, 0.16f, 1};

// One second of sound, made of the given function of the time in seconds; every tone in it has
// whole cycles in the second, so that the loop is seamless.
template <class Sound> std::string Wave(Sound sound)
{
    wavwriter::WaveSpec wave;
    const std::uint32_t rate = wave.rate;
    wave.samples.resize(rate);
    for (std::uint32_t i = 0; i < rate; ++i)
        wave.samples[i] = std::int16_t(std::lround(sound(double(i) / rate) * 32767));
    const std::vector<std::uint8_t> bytes = wavwriter::WaveFile(wave);
    return std::string(bytes.begin(), bytes.end());
}

// A soft fifth over a low hum (110 Hz its lowest tone), pulsing twice a second.
double Hum(double t)
{
    const double pulse = 0.75 + 0.25 * std::sin(2 * M_PI * 2 * t);
    return pulse * (0.22 * std::sin(2 * M_PI * 110 * t) + 0.12 * std::sin(2 * M_PI * 165 * t) +
                    0.06 * std::sin(2 * M_PI * 220 * t));
}

// The water behind the arch: a chord like the hum's on other tones (147 Hz its lowest, which no
// other sound of the demo holds), rippling three times a second, so that it can be told apart
// from the hum wherever both are heard.
double Water(double t)
{
    const double ripple = 0.75 + 0.25 * std::sin(2 * M_PI * 3 * t);
    return ripple * (0.22 * std::sin(2 * M_PI * 147 * t) + 0.12 * std::sin(2 * M_PI * 196 * t) +
                     0.06 * std::sin(2 * M_PI * 294 * t));
}
} // namespace

std::vector<std::pair<std::string, std::string>> Generate()
{
    std::vector<std::pair<std::string, std::string>> out;
    // The universe cube: face 0 above, face 1 below, then the four sides, which fade from the
    // zenith's blue through the haze at the horizon into the ground colour.
    for (int face = 0; face < 6; ++face)
    {
        const std::string name = "Sky\\Universe0" + std::to_string(face) + ".bmp";
        out.emplace_back(name, Bmp24(32, 32,
                                     [face](int, int y)
                                     {
                                         const float t = float(y) / 31.0f;
                                         if (face == 0)
                                             return kZenith;
                                         if (face == 1)
                                             return kGround;
                                         return t < 0.5f ? Mix(kZenith, kHaze, t * 2)
                                                         : Mix(kHaze, kGround, (t - 0.5f) * 8);
                                     }));
    }
    // A tiling cloud layer, drawn opaque: white clouds in a blue sky, the cover also in alpha.
    out.emplace_back("Sky\\Clouds.tga", Tga32(64, 64,
                                              [](int x, int y)
                                              {
                                                  const float c = Clouds(float(x) / 64.0f, float(y) / 64.0f);
                                                  const float cover = std::clamp((c - 0.45f) * 2.5f, 0.0f, 1.0f);
                                                  Rgba sky = Mix(kZenith, kHaze, 0.45f);
                                                  sky = Mix(sky, Rgba{0.96f, 0.97f, 1.0f, 1}, cover);
                                                  sky.a = cover;
                                                  return sky;
                                              }));
    // The horizon band: a strip of 30 tiles of 16 x 16 sharing their edge columns, rolling hills
    // below a clear sky.
    constexpr int h = 16, w = 32 * h - 62;
    out.emplace_back("Sky\\Horizon.tga",
                     Tga32(w, h,
                           [](int x, int y)
                           {
                               const float u = float(x) / float(w);
                               const float ridge = 0.45f + 0.25f * std::sin(u * 2 * float(M_PI) * 5) +
                                                   0.12f * std::sin(u * 2 * float(M_PI) * 13 + 1.3f);
                               const float height = 1.0f - float(y) / float(h - 1);
                               if (height > ridge)
                                   return Rgba{0, 0, 0, 0};
                               return Mix(Rgba{0.24f, 0.36f, 0.22f, 1}, kGround, (ridge - height) * 2);
                           }));
    // The billboard: a framed sign with a diagonal stripe.
    out.emplace_back("Textures\\Sign.tga",
                     Tga32(32, 32,
                           [](int x, int y)
                           {
                               const bool frame = x < 2 || y < 2 || x > 29 || y > 29;
                               const bool stripe = std::abs(x - y) < 4;
                               if (frame)
                                   return Rgba{0.15f, 0.10f, 0.05f, 1};
                               return stripe ? Rgba{0.95f, 0.75f, 0.10f, 1} : Rgba{0.85f, 0.20f, 0.15f, 1};
                           }));
    // A spark: a soft round glow.
    out.emplace_back("Textures\\Spark.tga",
                     Tga32(16, 16,
                           [](int x, int y)
                           {
                               const float dx = (float(x) - 7.5f) / 7.5f, dy = (float(y) - 7.5f) / 7.5f;
                               const float glow = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
                               // Colour and alpha both fade out, for additive and for alpha blending.
                               const float a = glow * glow;
                               return Rgba{a, 0.8f * a, 0.3f * a, a};
                           }));
    out.emplace_back("Sounds\\Hum.wav", Wave(Hum));
    out.emplace_back("Sounds\\Water.wav", Wave(Water));
    return out;
}
} // namespace demoassets
