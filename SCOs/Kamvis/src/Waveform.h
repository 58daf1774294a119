// Waveforms: the small periodic functions that animate shader and light colours and texture
// coordinates. The records are plain values with the same packed layout in memory, in attribute
// values and inside the records that contain them.
#pragma once

#include <plat/Export.h>

#include <cstdint>

class IClassStorage;

#pragma pack(push, 1)
struct LUDEX_EXPORT Waveform
{
    enum : std::uint32_t
    {
        None = 0,
        Ramp = 1,
        Triangle = 2,
        Cosine = 3,
        TwoSteps = 4,
        ThreeSteps = 5,
        FourSteps = 6,
        Letters = 7,
        LettersInterpolated = 8,
    };
    static constexpr std::uint32_t StoredVersion = 10;

    std::uint32_t type;
    char letters[256];
    float period;
    float phase;
    float amplitude;
    float offset;
    bool loop;
    bool absoluteTime;

    static void Reset(Waveform* w);
    // Times in seconds. Sets *running while the value still changes and never clears it.
    static float Evaluate(const Waveform* w, float startTime, float time, bool* running);
    static float SampleLetters(const char* letters, float x, bool interpolate);
    static bool Serialize(Waveform* w, IClassStorage* storage);
};
static_assert(sizeof(Waveform) == 278);

struct LUDEX_EXPORT tagColorModifier
{
    Waveform all;
    bool perChannel;
    Waveform red, green, blue;

    static bool Serialize(tagColorModifier* m, IClassStorage* storage);
};
static_assert(sizeof(tagColorModifier) == 1113);

struct LUDEX_EXPORT tagTexCoordModifier
{
    std::uint32_t kind;
    Waveform wave;

    static bool Serialize(tagTexCoordModifier* m, IClassStorage* storage);
};
static_assert(sizeof(tagTexCoordModifier) == 282);
#pragma pack(pop)
