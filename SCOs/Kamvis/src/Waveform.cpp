/*
 * Turns a time into an animated value and stores the records that describe it. Evaluate maps the
 * time to a position x within one period, shapes x into a level from 0 to 1 and returns level
 * times amplitude plus offset; letter types get their level from SampleLetters, one character per
 * step. Serialize writes and reads one waveform, and the colour and texture coordinate modifiers
 * store theirs through it, adding a field of their own. Writer and reader must keep the same field
 * order, since the stream carries no field names.
 */
#include "Waveform.h"

#include <IClassStorage.h>
#include <RtsMessage.h>
#include <StoredField.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
constexpr float LetterStep = 0.03846154f; // one 26th

float Level(char c)
{
    // 'a' gives 0, 'n' gives 13/26 = 0.5 and 'z' gives 25/26, so no letter reaches 1. Other
    // characters count as 0.
    return c >= 'a' && c <= 'z' ? float(c - 'a') * LetterStep : 0.0f;
}

// A stored text: u32 length counting the terminating zero, then the bytes. At most 255
// characters are kept; a longer text is read whole and cut.
bool ReadText(IClassStorage* s, char (&out)[256])
{
    std::uint32_t length = 0;
    if (!Transfer(s, true, &length, 4))
        return false;
    out[0] = 0;
    char chunk[256];
    std::uint32_t kept = 0;
    for (std::uint32_t left = length; left;)
    {
        // A stored length of 300 is read as 256 and then 44 bytes. The bytes beyond the kept 255
        // must still be consumed, or the next field would be read from the middle of this text.
        const std::uint32_t n = left < sizeof chunk ? left : std::uint32_t(sizeof chunk);
        if (!Transfer(s, true, chunk, n))
            return false;
        for (std::uint32_t i = 0; i < n && kept < 255; ++i)
            out[kept++] = chunk[i];
        left -= n;
    }
    out[kept < 255 ? kept : 255] = 0;
    out[255] = 0;
    return true;
}

bool WriteText(IClassStorage* s, const char* text)
{
    // The cap of 255 keeps length within copy even when the text has no terminating zero. An empty
    // text is stored as length 1 and a single zero byte.
    const std::uint32_t length = std::uint32_t(strnlen(text, 255)) + 1;
    char copy[256];
    std::memcpy(copy, text, length - 1);
    copy[length - 1] = 0;
    return Transfer(s, false, const_cast<std::uint32_t*>(&length), 4) && Transfer(s, false, copy, length);
}
} // namespace

void Waveform::Reset(Waveform* w)
{
    std::memset(w, 0, sizeof *w);
    w->period = 1.0f;
    w->amplitude = 1.0f;
    w->loop = true;
}

float Waveform::SampleLetters(const char* letters, float x, bool interpolate)
{
    const std::size_t n = strnlen(letters, 255);
    if (n == 0)
        return 0.0f;
    // x must not be negative. At x = 1, where a finished waveform that does not loop stays, i
    // equals n and the first letter is used.
    const std::size_t i = static_cast<std::size_t>(x * float(n));
    if (i >= n)
        return Level(letters[0]);
    if (!interpolate)
        return Level(letters[i]);
    // The last letter blends back into the first, so a loop has no jump. For "az" at x = 0.25,
    // halfway between the two, the result is 0.5 * 25/26, about 0.48.
    const std::size_t j = i + 1 == n ? 0 : i + 1;
    const float a = Level(letters[i]);
    return a + (Level(letters[j]) - a) * (x - float(i) / float(n)) * float(n);
}

float Waveform::Evaluate(const Waveform* w, float startTime, float time, bool* running)
{
    // This also keeps zero and negative periods out of the division below; *running is left
    // untouched because the value is constant.
    if (w->type == None || w->period <= FLT_EPSILON)
        return w->offset;
    const float t = w->absoluteTime ? time : time - startTime;
    float x = (t + w->phase) / w->period;
    if (w->loop)
    {
        // floor rounds down, so times before the start wrap as well: -0.25 becomes 0.75.
        x -= std::floor(x);
        *running = true;
    }
    else
    {
        if (x < 0)
        {
            x = 0;
            *running = true;
        }
        if (x > 1)
            x = 1;
        // At the end of a single run the flag is left alone, so one flag can gather the state of
        // several waveforms.
        if (x < 1)
            *running = true;
    }
    float s = 0.0f;
    switch (w->type)
    {
    case Ramp:
        s = x;
        break;
    case Triangle:
        s = x < 0.5f ? 2 * x : 2 * (1 - x);
        break;
    case Cosine:
        s = float((1.0 - std::cos(2.0 * M_PI * double(x))) * 0.5);
        break;
    case TwoSteps:
        // The step shapes hold k/n for n steps, so their highest level stays below 1: 0.5 here,
        // 2/3 and 0.75 in the next two.
        s = x < 0.5f ? 0.0f : 0.5f;
        break;
    case ThreeSteps:
        s = x < 1.0f / 3 ? 0.0f : x < 2.0f / 3 ? 1.0f / 3 : 2.0f / 3;
        break;
    case FourSteps:
        s = x < 0.25f ? 0.0f : x < 0.5f ? 0.25f : x < 0.75f ? 0.5f : 0.75f;
        break;
    case Letters:
        s = SampleLetters(w->letters, x, false);
        break;
    case LettersInterpolated:
        s = SampleLetters(w->letters, x, true);
        break;
    default:
        break;
    }
    return s * w->amplitude + w->offset;
}

bool Waveform::Serialize(Waveform* w, IClassStorage* storage)
{
    const bool loading = storage->IsLoading() != 0;
    return Guarded(
        [&]() -> bool
        {
            if (!loading)
            {
                std::uint32_t version = StoredVersion;
                std::uint8_t flags[2] = {std::uint8_t(w->loop ? 1 : 0), std::uint8_t(w->absoluteTime ? 1 : 0)};
                return Transfer(storage, false, &version, 4) && Transfer(storage, false, &w->type, 4) &&
                       Transfer(storage, false, &w->period, 4) && Transfer(storage, false, &w->phase, 4) &&
                       Transfer(storage, false, &w->amplitude, 4) && Transfer(storage, false, &w->offset, 4) &&
                       Transfer(storage, false, &flags[0], 1) && Transfer(storage, false, &flags[1], 1) &&
                       WriteText(storage, w->letters);
            }
            // Everything is read aside: a failed read leaves the waveform as it was.
            Waveform in;
            Reset(&in);
            std::uint32_t first = 0;
            if (!Transfer(storage, true, &first, 4) || first > StoredVersion)
                return false;
            // The first word is either the version, 10, or, in the older layout without a version,
            // the type itself. That works only while type values stay below StoredVersion.
            if (first == StoredVersion)
            {
                std::uint8_t flags[2] = {0, 0};
                if (!Transfer(storage, true, &in.type, 4) || !Transfer(storage, true, &in.period, 4) ||
                    !Transfer(storage, true, &in.phase, 4) || !Transfer(storage, true, &in.amplitude, 4) ||
                    !Transfer(storage, true, &in.offset, 4) || !Transfer(storage, true, &flags[0], 1) ||
                    !Transfer(storage, true, &flags[1], 1) || !ReadText(storage, in.letters))
                    return false;
                in.loop = flags[0] != 0;
                in.absoluteTime = flags[1] != 0;
            }
            else
            {
                in.type = first;
                if (!Transfer(storage, true, &in.period, 4) || !Transfer(storage, true, &in.phase, 4) ||
                    !Transfer(storage, true, &in.amplitude, 4) || !Transfer(storage, true, &in.offset, 4) ||
                    !ReadText(storage, in.letters))
                    return false;
                // The older layout has no flag bytes, so both flags take fixed values.
                in.loop = true;
                in.absoluteTime = true;
            }
            *w = in;
            return true;
        },
        [&]() -> bool { return false; });
}

bool tagColorModifier::Serialize(tagColorModifier* m, IClassStorage* storage)
{
    const bool loading = storage->IsLoading() != 0;
    std::uint8_t per = m->perChannel ? 1 : 0;
    // The flag travels as one byte between the common waveform and the three channel waveforms.
    // When loading, per is overwritten, and any value but zero means true.
    if (!Waveform::Serialize(&m->all, storage) || !Transfer(storage, loading, &per, 1))
        return false;
    m->perChannel = per != 0;
    return Waveform::Serialize(&m->red, storage) && Waveform::Serialize(&m->green, storage) &&
           Waveform::Serialize(&m->blue, storage);
}

bool tagTexCoordModifier::Serialize(tagTexCoordModifier* m, IClassStorage* storage)
{
    const bool loading = storage->IsLoading() != 0;
    return Transfer(storage, loading, &m->kind, 4) && Waveform::Serialize(&m->wave, storage);
}
