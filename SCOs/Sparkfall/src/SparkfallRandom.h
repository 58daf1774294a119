// The particles' random numbers: one generator for the whole library, 0..32767 with a seed, as
// the effects were tuned for. The host's C library gives a wider range, which would change the
// look of every random size, colour and stored particle.
#pragma once

#include <cstdint>

namespace sparkfall
{
int Rand();
void Srand(std::uint32_t seed);
// (Rand() mod 2048) / 1024 - 1: a value in [-1, 1) in steps of 1/1024.
float RandomSigned();
} // namespace sparkfall
