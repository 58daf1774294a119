// The three sound lists (2D samples, 3D samples, streams), walked in insertion order. Every
// access takes the sound list lock, which is recursive, so a walk may delete the sound it visits.
#pragma once

#include <functional>
#include <vector>

class CSound;

namespace tonwart
{
enum class SoundList
{
    Samples2D,
    Samples3D,
    Streams,
};

// True when appended (false when the sound is already in the list).
bool AddSound(SoundList list, CSound* sound);
// False when the sound was not in the list.
bool RemoveSound(SoundList list, CSound* sound);
// Removes the sound from its list and deletes it, under the lock.
void DeleteSound(CSound* sound);
// Calls f for every sound of the three lists under the lock; f may delete the sound it gets.
// True when every call answered true.
bool ForEachSound(const std::function<bool(CSound*)>& f);
// The same for one list.
bool ForEachSound(SoundList list, const std::function<bool(CSound*)>& f);
std::size_t SoundCount();
// Gives back the lists and the lock when the library unloads; the library must be closed and
// no sound left.
void FreeSoundLists();
} // namespace tonwart
