/*
 * Steps one shared 32-bit state, wrapping on overflow; seed 1 first gives 2745024 >> 16 = 41.
 */
#include "SparkfallRandom.h"

namespace sparkfall
{
namespace
{
std::uint32_t s_state = 1;
}

int Rand()
{
    s_state = s_state * 214013u + 2531011u;
    return int((s_state >> 16) & 0x7FFFu);
}

void Srand(std::uint32_t seed)
{
    s_state = seed;
}

float RandomSigned()
{
    return float(Rand() % 2048) / 1024.0f - 1.0f;
}
} // namespace sparkfall
