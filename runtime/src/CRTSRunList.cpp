// The run list, activation and the frame.
#include "CRTS.h"
#include "CSCODescriptor.h"
#include "ObjectAccess.h"
#include "RuntimeText.h"

#include "IAktenhof.h"
#include "IEingabor.h"
#include "ISCOFeedback.h"
#include "ISCO_Pause.h"
#include "Interfaces.h"

#include <CollSys.h>
#include <plat/Clock.h>

#include <vector>

namespace
{
constexpr DWORD FlagEditorMode = 0x1;
constexpr DWORD FlagRunInEditor = 0x2;
constexpr DWORD FlagPaused = 0x8;

// Milliseconds: 20 allows at most 50 frames a second.
constexpr DWORD MinFrameTime = 20;
// Limits how far one clock-driven frame moves the game on: after a stall of 3000 ms the game time
// advances by 500.
constexpr DWORD MaxFrameDelta = 500;
// An object whose Run throws is left alone for 100 hours of game time.
constexpr DWORD ParkingTime = 360000000;

// Game times wrap; "due" is compared unsigned, as the times are.
bool IsDue(DWORD when, DWORD now)
{
    return when <= now;
}
} // namespace

// A sleeping object is asked through OnWakeUp whether it wants to be awake; one already in the run
// list just gets its stay extended. A null descriptor is ignored.
void CRTS::WakeUp(CSCODescriptor* d)
{
    if (!d)
        return;
    if (!d->IsInRunList())
    {
        RtsObject* object = QueryObject(d);
        if (!object)
            return;
        const DWORD delay = object->OnWakeUp();
        // 0 means the object declines and stays out of the list. Otherwise the value is the time
        // until it is first asked to fall asleep, while its run time is due at once.
        if (delay != 0)
        {
            d->SetCheckTime(m_dwGameTime + delay);
            d->SetRunTime(m_dwGameTime);
            InsertIntoRunList(d);
            m_pFeedback->OnAddedToRunList(d->GetName());
        }
        // Gives back this method's own reference. The list keeps the separate one taken in
        // InsertIntoRunList, so a listed object stays loaded.
        ReleaseInterface(object);
        return;
    }
    if (RtsObject* object = d->GetInstance())
        d->SetCheckTime(m_dwGameTime + object->GetStayAwakeTime() + 1);
}

void CRTS::InsertIntoRunList(CSCODescriptor* d)
{
    if (d->IsListed())
        return;
    // This reference is deliberately not released here: it belongs to the list entry and is given
    // back in RemoveRunListEntry.
    RtsObject* object = QueryObject(d);
    if (!object)
        return;
    const int priority = static_cast<int>(object->GetRunPriority());
    // The list is kept in ascending priority, so the place after the last entry of equal or
    // lower priority is found from the back; a newcomer goes after its equals.
    auto it = m_RunList.end();
    // With priorities 1, 3, 3, 5 and a newcomer of 3, the walk steps over 5, stops at the second 3
    // and inserts between them.
    while (it != m_RunList.begin())
    {
        auto before = std::prev(it);
        if ((*before)->GetListedPriority() <= priority)
            break;
        it = before;
    }
    // The descriptor keeps its place and the priority it was listed with. Later comparisons use
    // that stored priority, so the order holds even if the object's own priority changes. The
    // stored place requires a container whose iterators survive other insertions and removals.
    d->SetListed(m_RunList.insert(it, d), priority);
}

// Returns the entry after the removed one, or the end of the list when the object was not listed.
CRunList::iterator CRTS::RemoveFromRunList(CSCODescriptor* d)
{
    if (!d->IsListed())
        return m_RunList.end();
    return RemoveRunListEntry(d->GetRunListEntry());
}

CRunList::iterator CRTS::RemoveRunListEntry(CRunList::iterator entry)
{
    CSCODescriptor* d = *entry;
    // The entry goes and the name is taken before the list's reference is given back: giving it
    // back may unload a deleted object and destroy its descriptor.
    const auto next = m_RunList.erase(entry);
    d->SetUnlisted();
    d->SetRunTime(CSCODescriptor::NotInRunList);
    m_pFeedback->OnRemovedFromRunList(d->GetName());
    if (RtsObject* object = d->GetInstance())
        ReleaseInterface(object);
    return next;
}

// Acts only on the change from inactive to active, so repeated calls have no effect.
void CRTS::ActivateDescriptor(const Handle& activator, CSCODescriptor* d, bool callActivate, bool wake)
{
    if (!d || d->IsActive())
        return;
    // Set before any call into the object, so that an activation coming back from OnWakeUp or
    // Activate ends at the check above.
    d->SetActive(true);
    // Flags 0x1 alone suppress waking; 0x3 allows it. Activate is still called in either case.
    const bool editorOnly = (m_dwFlags & FlagEditorMode) && !(m_dwFlags & FlagRunInEditor);
    if (wake && !d->IsInRunList() && !editorOnly)
        WakeUp(d);
    m_pFeedback->OnActivate(d->GetName());
    if (RtsObject* object = callActivate ? QueryObject(d) : nullptr)
    {
        object->Activate(activator, m_dwGameTime);
        ReleaseInterface(object);
    }
}

// The object is not taken off the run list. WalkRunList merely stops calling its Run, and it
// leaves the list once OnFallAsleep returns 0.
void CRTS::DeactivateDescriptor(const Handle& deactivator, CSCODescriptor* d, bool callDeactivate)
{
    if (!d || !d->IsActive())
        return;
    d->SetActive(false);
    m_pFeedback->OnDeactivate(d->GetName());
    if (RtsObject* object = callDeactivate ? QueryObject(d) : nullptr)
    {
        object->Deactivate(deactivator, m_dwGameTime);
        ReleaseInterface(object);
    }
}

// The query may load the object, which is why Activate and Deactivate ask for names only when
// there is a debug module.
const char* CRTS::ObjectNameForLog(const Handle& object)
{
    RtsObject* instance = QueryObject(FindDescriptor(object.Get()));
    if (!instance)
        return "unknown";
    const char* name = instance->GetName();
    ReleaseInterface(instance);
    return name ? name : "unknown";
}

// For an object already awake this renews its stay; an unknown handle does nothing.
void CRTS::AddToRunList(Handle object)
{
    WakeUp(FindDescriptor(object.Get()));
}

void CRTS::Activate(Handle activator, Handle target, bool callActivate, bool wake)
{
    if (HasDebug() && callActivate)
        Message(0, "RTS Activate", "'%s' activated '%s'", ObjectNameForLog(activator), ObjectNameForLog(target));
    ActivateDescriptor(activator, FindDescriptor(target.Get()), callActivate, wake);
}

void CRTS::Deactivate(Handle deactivator, Handle target, bool callDeactivate)
{
    if (HasDebug() && callDeactivate)
        Message(0, "RTS DeActivate", "'%s' deactivated '%s'", ObjectNameForLog(deactivator), ObjectNameForLog(target));
    DeactivateDescriptor(deactivator, FindDescriptor(target.Get()), callDeactivate);
}

// --- the frame --------------------------------------------------------------------------------

void CRTS::Run(DWORD fixedDelta)
{
    if (!m_bDBLoaded)
        return;
    // At most one frame per MinFrameTime: the wait sleeps for most of it instead of spinning.
    plat::Clock::WaitUntilElapsed(m_dwLastFrameClock, MinFrameTime);
    DWORD delta = fixedDelta;
    // 0 means the frame length comes from the clock, limited to 1 to MaxFrameDelta. Any other
    // value is used as given, without the limit.
    if (fixedDelta == 0)
    {
        m_dwPrevFrameClock = m_dwLastFrameClock;
        m_dwLastFrameClock = plat::Clock::Milliseconds();
        delta = m_dwLastFrameClock - m_dwPrevFrameClock;
        if (delta > MaxFrameDelta)
            delta = MaxFrameDelta;
        if (delta == 0)
            delta = 1;
    }
    else
    {
        m_dwLastFrameClock = plat::Clock::Milliseconds();
    }
    // Keeps the two clocks exactly delta apart, also for a limited or fixed frame: with the last
    // clock at 90000 and a delta of 500, the previous one becomes 89500.
    m_dwPrevFrameClock = m_dwLastFrameClock - delta;
    // The pointer is null when there is no such system value; RemoveSystemValue clears it when the
    // value behind it goes.
    if (m_pdwFrameDelta)
        *m_pdwFrameDelta = delta;
    // A paused frame keeps the game time, so the input device learns of each frame here.
    if (m_pInputDevice)
        m_pInputDevice->BeginFrame();

    // A paused frame ends here: no run list walk, no collisions and no file clean-up.
    if (m_dwFlags & FlagPaused)
    {
        RunPaused();
        return;
    }
    m_dwGameTime += delta;
    const DWORD walkStart = plat::Clock::Milliseconds();
    // With nothing awake, collisions and file clean-up are skipped as well, and both measured
    // times keep their last values.
    if (m_RunList.empty())
        return;
    WalkRunList();
    m_dwObjectRunTime = plat::Clock::Milliseconds() - walkStart;

    const DWORD collisionStart = plat::Clock::Milliseconds();
    // An exception from the collision system ends only its own step; the clean-up and the time
    // measurement below still happen.
    try
    {
        CollSysProcessCollisions(m_pCollSys);
    }
    catch (...)
    {
    }
    if (m_pFileManager)
        m_pFileManager->CollectGarbage(FALSE);
    m_dwCollisionTime = plat::Clock::Milliseconds() - collisionStart;
}

void CRTS::RunPaused()
{
    // Pause may load objects and so add descriptors; the active ones are collected first.
    std::vector<CSCODescriptor*> active;
    for (const auto& entry : m_Descriptors)
    {
        if (entry.second->IsActive())
            active.push_back(entry.second);
    }
    for (CSCODescriptor* d : active)
    {
        ISCO_Pause* pause = nullptr;
        if (QueryDescriptor(d, ID_ISCO_Pause, reinterpret_cast<void**>(&pause)) && pause)
        {
            // The clock goes on while the game time stands still, so an object can use the first
            // to keep moving during a pause.
            pause->Pause(m_dwLastFrameClock, m_dwGameTime);
            pause->ReleaseInterface();
        }
    }
}

void CRTS::WalkRunList()
{
    // Taken once, so that each object in this walk sees the same time.
    const DWORD now = m_dwGameTime;
    for (auto it = m_RunList.begin(); it != m_RunList.end();)
    {
        CSCODescriptor* d = *it;
        RtsObject* object = d->GetInstance();
        if (!object)
        {
            Message(2, "RTS", "Object '%s' is in RunList, but there is no more refernce to it",
                    Printable(d->GetName()));
            ++it;
            continue;
        }
        // Asked of inactive objects too, and before Run. An answer of 0 takes the object off the
        // list without a run in this frame; 300 at time 5000 means it is asked again from 5300 on.
        if (IsDue(d->GetCheckTime(), now))
        {
            DWORD again = 0;
            try
            {
                again = object->OnFallAsleep();
            }
            catch (...)
            {
                // Like a failing Run: reported, and the object is not asked again for 100 hours.
                Message(2, "RTS",
                        "Exception in '%s' during OnFallAsleep of object '%s'. Object paralyzed for 100 hours.",
                        GetContext(), Printable(object->GetName()));
                again = ParkingTime;
            }
            if (again == 0)
            {
                // The removed entry's iterator is dead, so the walk goes on from the one returned,
                // without the step at the end of the loop.
                it = RemoveRunListEntry(it);
                continue;
            }
            d->SetCheckTime(now + again);
        }
        if (d->IsActive() && IsDue(d->GetRunTime(), now))
        {
            DWORD next = 0;
            try
            {
                next = object->Run(now);
            }
            catch (...)
            {
                const char* context = GetContext();
                Message(2, "RTS", "Exception in '%s' during Run of object '%s'. Object paralyzed for 100 hours.",
                        context, Printable(object->GetName()));
                // The object stays listed and is still asked to fall asleep. If it leaves the list
                // and is woken again, WakeUp makes its run time due at once and so ends the
                // parking.
                next = ParkingTime;
            }
            // Run returns the time until its next call: 0 makes the object due again in the next
            // frame, 100 at time 5000 in the first frame from 5100 on.
            d->SetRunTime(now + next);
        }
        ++it;
    }
}
