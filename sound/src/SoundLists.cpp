/*
 * Keeps track of live sounds in three vectors of raw pointers, guarded by one lock; lists and lock
 * sit behind slots that are filled again when found empty. AddSound searches the list before it
 * appends, so a pointer enters a list once at most. The locked functions nest: the walk over all
 * lists locks again for each list, and a callback may come back here to remove or delete its
 * sound, so the lock must stay recursive. FreeSoundLists takes no lock itself, since it deletes
 * that lock, and therefore has to run after the last other user.
 */
#include "SoundLists.h"

#include "CSound.h"
#include "SoundState.h"

#include <algorithm>
#include <mutex>

namespace tonwart
{
namespace
{
// Held on the heap so that the unload guard, which runs among the static destructors, still
// finds them; FreeSoundLists gives them back after it closed the library.
std::vector<CSound*>*& ListsSlot()
{
    static std::vector<CSound*>* lists = new std::vector<CSound*>[3];
    return lists;
}

plat::CriticalSection*& LockSlot()
{
    static plat::CriticalSection* lock = new plat::CriticalSection;
    return lock;
}

std::vector<CSound*>& List(SoundList list)
{
    std::vector<CSound*>*& lists = ListsSlot();
    // Null after FreeSoundLists; a later call then starts with three new lists.
    if (!lists)
        lists = new std::vector<CSound*>[3];
    return lists[static_cast<int>(list)];
}
} // namespace

plat::CriticalSection& SoundListLock()
{
    plat::CriticalSection*& lock = LockSlot();
    if (!lock)
        lock = new plat::CriticalSection;
    return *lock;
}

void FreeSoundLists()
{
    delete[] ListsSlot();
    ListsSlot() = nullptr;
    delete LockSlot();
    LockSlot() = nullptr;
}

bool AddSound(SoundList list, CSound* sound)
{
    std::lock_guard<plat::CriticalSection> lock(SoundListLock());
    std::vector<CSound*>& l = List(list);
    if (std::find(l.begin(), l.end(), sound) != l.end())
        return false;
    l.push_back(sound);
    return true;
}

bool RemoveSound(SoundList list, CSound* sound)
{
    std::lock_guard<plat::CriticalSection> lock(SoundListLock());
    std::vector<CSound*>& l = List(list);
    auto it = std::find(l.begin(), l.end(), sound);
    if (it == l.end())
        return false;
    l.erase(it);
    return true;
}

void DeleteSound(CSound* sound)
{
    std::lock_guard<plat::CriticalSection> lock(SoundListLock());
    // Taken out first, so that no later walk meets a pointer to a deleted sound.
    sound->RemoveFromList();
    delete sound;
}

bool ForEachSound(SoundList list, const std::function<bool(CSound*)>& f)
{
    std::lock_guard<plat::CriticalSection> lock(SoundListLock());
    // A copy, since f may take the sound out of the list.
    const std::vector<CSound*> sounds = List(list);
    bool all = true;
    // f stands before all in the &&, so a sound that answered false does not keep the rest from
    // being called.
    for (CSound* s : sounds)
        all = f(s) && all;
    return all;
}

bool ForEachSound(const std::function<bool(CSound*)>& f)
{
    std::lock_guard<plat::CriticalSection> lock(SoundListLock());
    // Held in variables, because a chain of the calls with && would skip the later lists after the
    // first false.
    const bool a = ForEachSound(SoundList::Samples2D, f);
    const bool b = ForEachSound(SoundList::Samples3D, f);
    const bool c = ForEachSound(SoundList::Streams, f);
    return a && b && c;
}

std::size_t SoundCount()
{
    std::lock_guard<plat::CriticalSection> lock(SoundListLock());
    return List(SoundList::Samples2D).size() + List(SoundList::Samples3D).size() + List(SoundList::Streams).size();
}
} // namespace tonwart
