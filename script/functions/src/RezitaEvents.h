// Game events handed to the characters around an object, and the end of the game.
#pragma once

#include "RezitaBodies.h"

extern "C"
{
    void rz_PostNoiseEvent(tagSCO source, float radius);
    void rz_PostUserEvent(tagSCO trigger, rzInt value, tagSCO object, float radius);
    void rz_GameOver(rzInt kind, rzBool autoCamera, tagSCO involved);
}
