// What the character senses: the periodic range and sight tests against its level, the contact
// lists that turn the answers into "came in" and "went out" reports, and the visibility queries.
#include "Figurant.h"

#include <IRTS.h>
#include <ISCO_LevelGfx.h>
#include <ISCO_RtsObject.h>
#include <ISCO_Script.h>
#include <RtsMessage.h>

// Asks the level what is near or in view and turns changing answers into one report per entry and
// exit. ContactTests makes the query, UpdateSRObjects merges the finds into a slot list kept
// between tests and marks the changes, and the reporting loop clears the marks while calling the
// script or activating the target. A slot whose object has left stays until the next test, so its
// handle is still there for the exit report. The visibility queries bypass these lists and ask the
// level directly. Without a level interface the tests do nothing and the queries return false.
void Figurant::UpdateSRObjects(int& count, CSRInfo* list, int found, ISCO_PassiveContact** contacts,
                               ISCO_PassiveContact* self, const char* ownerName)
{
    // A mark means "found, but not yet in a slot". The array has ContactSlots entries, so the
    // caller must cut found to that number first.
    bool marks[ContactSlots] = {};
    for (int i = 0; i < found; ++i)
        marks[i] = true;

    for (int slot = 0; slot < count;)
    {
        CSRInfo& info = list[slot];
        int hit = -1;
        for (int i = 0; i < found && hit < 0; ++i)
            if (contacts[i] == info.contact)
                hit = i;
        if (hit >= 0)
        {
            marks[hit] = false;
            if (!info.inside)
            {
                info.inside = true;
                info.changed = true;
            }
            ++slot;
        }
        else if (info.inside)
        {
            // First miss: with slots ABC and finds BC, A is marked as gone but keeps its slot. The
            // next test without A removes it.
            info.inside = false;
            info.changed = true;
            ++slot;
        }
        else
        {
            // Gone for a second test: the slots behind move up and the same place is looked at again.
            for (int k = slot; k + 1 < count; ++k)
                list[k] = list[k + 1];
            list[count - 1] = CSRInfo();
            --count;
        }
    }

    // Finds beyond the free slots are left out and can enter at a later test.
    for (int i = 0; i < found && count < ContactSlots; ++i)
    {
        if (!marks[i] || !contacts[i] || contacts[i] == self)
            continue;
        CSRInfo& info = list[count];
        info.contact = contacts[i];
        info.inside = true;
        info.changed = true;
        void* part = nullptr;
        // A successful query adds a reference, given back once the handle is read. On failure the
        // slot is still used, with an empty handle.
        if (contacts[i]->QueryInterface(ID_ISCO_RtsObject, &part) && part)
        {
            auto* object = static_cast<ISCO_RtsObject*>(part);
            info.handle = object->GetHandle();
            object->ReleaseInterface();
        }
        else
            RtsMessage(2, "Figurant::UpdateRangeObject", "%s - RtsObject-Interface failure", ownerName);
        marks[i] = false;
        ++count;
    }
}

void Figurant::ContactTests()
{
    if (!m_pLevelGfx)
        return;
    // One row per test; count is a reference, so changes reach the member that lasts between
    // tests.
    struct Test
    {
        bool run;
        int& count;
        CSRInfo* list;
        ISCO_Script* script;
        const Handle& target;
        const char* tooMany;
        const char* in;
        const char* out;
        const char* hook;
    };
    // The order matters: the query below takes row 0 as range and the other as sight.
    Test tests[] = {
        {m_eObjectsForRangeTest != 0 && !m_hRangeScript.IsNull(), m_iRangeCount, m_aRangeInfo, m_pRangeScript,
         m_hRangeScript, "%s: Only %d Objects for Range-Test allowed, current count is %d", "RT: Objekt tritt ein",
         "RT: Objekt tritt aus", "OnRangeContact"},
        {m_eObjectsForSightTest != 0 && !m_hSightScript.IsNull(), m_iSightCount, m_aSightInfo, m_pSightScript,
         m_hSightScript, "%s: Only %d Objects for Sight-Test allowed, current count is %d", "ST: Objekt tritt ein",
         "ST: Objekt tritt aus", "OnSightContact"},
    };
    for (int t = 0; t < 2; ++t)
    {
        Test& test = tests[t];
        if (!test.run)
            continue;
        ISCO_PassiveContact* found[ContactSlots] = {};
        // Goes in as the capacity of found and comes back as the number of finds, which may be
        // larger.
        int count = ContactSlots;
        if (t == 0)
            m_pLevelGfx->GetObjectsInRange(m_Pos.m_Translation, m_fContactRange * MetresToUnits, m_eObjectsForRangeTest,
                                           &count, found);
        else
            m_pLevelGfx->GetObjectsInSight(EyeFrame(), m_fTanHalfHViewAngle, m_fTanHalfVViewAngle,
                                           m_fViewWidth * MetresToUnits, m_fSightRange * MetresToUnits,
                                           m_eObjectsForSightTest, m_bLineTest, &count, found);
        if (count > ContactSlots)
        {
            RtsMessage(1, "Figurant::Run", test.tooMany, ObjectName(), ContactSlots, count);
            count = ContactSlots;
        }
        if (count < 0)
            count = 0;
        // Also runs with no finds while slots are in use; otherwise the exit of the last object
        // would go unnoticed.
        if (test.count > 0 || count != 0)
            UpdateSRObjects(test.count, test.list, count, found, static_cast<ISCO_PassiveContact*>(this), ObjectName());
        for (int i = 0; i < test.count; ++i)
        {
            CSRInfo& info = test.list[i];
            if (!info.changed)
                continue;
            // Cleared before the call, so a change is reported once even if the script fails.
            info.changed = false;
            FeedbackLine(info.inside ? test.in : test.out);
            // A script hears entries and exits; a target without script interface is activated on
            // entry alone.
            if (test.script)
                CallSRHook(test.script, test.hook, info.handle, info.inside);
            else if (info.inside && g_pRTS)
                g_pRTS->Activate(GetHandle(), test.target, true, true);
        }
    }
}

bool Figurant::IsObjectVisible(tagSCO object)
{
    if (!m_pLevelGfx)
    {
        RtsMessage(2, "Figurant::IsObjectVisible", "%s: LevelGfx-Interface failure.", ObjectName());
        return false;
    }
    // Measured from the body's position, without eye offset or view angles.
    return m_pLevelGfx->IsObjectVisible(m_Pos.m_Translation, object);
}

bool Figurant::IsObjectVisibleInCone(tagSCO object, bool lineTest)
{
    if (!m_pLevelGfx)
    {
        RtsMessage(2, "Figurant::IsObjectVisibleInCone", "%s: LevelGfx-Interface failure.", ObjectName());
        return false;
    }
    // Uses the same tangents and metre scaling as the sight test, so both describe one view
    // volume.
    return m_pLevelGfx->IsObjectInConeAndVisible(EyeFrame(), m_fTanHalfHViewAngle, m_fTanHalfVViewAngle,
                                                 m_fViewWidth * MetresToUnits, m_fSightRange * MetresToUnits, lineTest,
                                                 object);
}
