// The particle records shared by the particle systems and their modifiers: what is known of a
// particle at its birth, and its state for the frame being drawn.
#pragma once

#include <cstdint>

// A stored particle. Its position at time t is position + velocity * (t - birth), the age taken
// as an unsigned 32-bit difference; it lives while birth + life >= the current game time.
struct CParticleSingle
{
    float position[3];
    float velocity[3];    // world units per millisecond
    std::uint16_t life;   // milliseconds
    std::uint16_t random; // the particle's own random number, 0..32767
    std::uint32_t birth;  // game time in milliseconds
};
static_assert(sizeof(CParticleSingle) == 32, "a stored particle is 32 bytes");

// A particle as the frame draws it.
struct CParticleSingleProcessed
{
    float position[3];    // world
    float size;           // half the edge of the particle's square, world units
    std::uint32_t colour; // A R G B from the high byte down
    std::uint8_t phase;   // texture cell of an atlas texture
};
