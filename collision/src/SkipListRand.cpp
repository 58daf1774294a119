/*
 * Pseudo-random integers from 0 to 32767, drawn from one shared, reseedable state word.
 */
#include "SkipList.h"

namespace DataTypes
{

namespace
{
unsigned g_state = 1;
}

int SkipListRand()
{
    g_state = g_state * 214013u + 2531011u;
    return static_cast<int>(g_state >> 16 & 0x7FFFu);
}

void SkipListSeed(unsigned seed)
{
    g_state = seed;
}

} // namespace DataTypes
