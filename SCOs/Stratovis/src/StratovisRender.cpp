// Drawing the level's objects and scheduling their data: the opaque pass in registry order with
// blob shadows, the transparent pass far to near, and the per-frame and class-wide loading steps.
#include "Stratovis.h"

#include <IRTS.h>
#include <ISCO_BoundingBox.h>
#include <ISCO_DrawSelf3D.h>
#include <ISCO_DynamicShadow.h>
#include <ISCO_PrecacheData.h>
#include <ISCO_PrepareFiles.h>
#include <Pixelwerk.h>
#include <RECamera.h>
#include <RenderEngine.h>
#include <RtsMessage.h>

#include <algorithm>
#include <cmath>

namespace
{
// Asks for ISCO_RtsObject first, and only an object that has it is looked up by name. The
// reference is returned at once because just its existence matters. The fallback also replaces a
// null name, so the result can go straight into a %s.
const char* ObjectName(const Handle& object, const char* none)
{
    void* part = nullptr;
    if (!object.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return none;
    static_cast<ISCO_RtsObject*>(part)->ReleaseInterface();
    const char* name = g_pRTS->GetName(object);
    return name ? name : none;
}

bool EditingWithoutRunning()
{
    DWORD flags = 0;
    g_pRTS->GetFlags(&flags);
    // Flags of 1 give true; 0 and 3 give false. This is the same condition under which
    // SetObjectArrayInitialized rebuilds the registry.
    return (flags & 1) && !(flags & 2);
}
} // namespace

// ---- drawing ---------------------------------------------------------------------------------

void Stratovis::Render(CRECamera& camera)
{
    if (!IsLevelInitialized())
        return;
    // Fog is set here only; the two later passes draw with whatever fog state is then in force.
    SetFogRenderState(camera);
    RenderLevelObjects(camera);
}

// Needs no level check of its own, because RenderLevelObjects makes it.
void Stratovis::RenderAfterIndoor(CRECamera& camera, const _CCoordSystem<float>&)
{
    RenderLevelObjects(camera);
}

void Stratovis::RenderAfterLevel(CRECamera& camera)
{
    RenderLevelObjects(camera);
}

void Stratovis::SetFogRenderState(CRECamera& camera)
{
    if (!RE)
        return;
    // Unpacks bytes from the order alpha, red, green, blue into red, green, blue, alpha from 0 to
    // 1. For 0xFF804020 this gives about 0.50, 0.25, 0.13 and 1.0.
    const float colour[4] = {float((m_dwFogColor >> 16) & 0xFF) / 255.0f, float((m_dwFogColor >> 8) & 0xFF) / 255.0f,
                             float(m_dwFogColor & 0xFF) / 255.0f, float((m_dwFogColor >> 24) & 0xFF) / 255.0f};
    // The fog distances are fractions of the far plane: 0.5 with fFar at 1000 starts the fog at
    // 500.
    RE->SetFog(m_bFogEnabled, colour, m_fFogNearDist * camera.fFar, m_fFogFarDist * camera.fFar);
}

// Besides drawing, this pass gives each record the distance that PrecacheData at its end uses for
// waking, loading and releasing. Opaque drawing, the transparent list and scheduling must stay in
// this order.
void Stratovis::RenderLevelObjects(CRECamera& camera)
{
    if (!IsLevelInitialized())
        return;
    // The camera sits at the origin of its own space, so the inverse transform of that origin is
    // the eye in world space.
    const _Point3<float> eye = camera.modelView.inverse.TransformPoint(_Point3<float>(0, 0, 0));
    for (auto& entry : m_Registry)
    {
        // A named reference, not a structured binding: the guarded body below captures it.
        auto& record = entry.second;
        _Point3<float> centre;
        float radius = 0;
        // A record without a box is not drawn and keeps the distance it had before.
        if (!record->GetBoundingSphere(&centre, &radius))
            continue;
        // Measures from the sphere's surface and subtracts a share of the view range, clamped at
        // 0. With a factor of 0.25, fFar 1000 and radius 20, an object 500 away gets 230 and one
        // 200 away gets 0.
        record->SetDistance(
            std::max(0.0f, (centre - eye).Length() - radius - m_fZFarFactorForVisibleObjects * camera.fFar));
        Guarded(
            [&]
            {
                if (camera.TestSphere(centre, radius) != RESIDE_BEHIND)
                {
                    // May load an object that was unloaded, since the sphere test above works with
                    // the stored sphere alone.
                    ISCO_BoundingBox* box = record->GetBoundingBox();
                    if (box)
                    {
                        ISCO_DrawSelf3D* draw = record->GetDrawSelf3D();
                        ISCO_DynamicShadow* shadow = record->GetDynamicShadow();
                        // Zero marks the object as in view, which puts its data into the group
                        // that PrecacheAllDataStatic loads before any budgeting.
                        record->SetDistance(0);
                        box->PotentiallyVisible();
                        if (draw)
                        {
                            if (shadow)
                                shadow->SetObjectColor(GetObjectColor(box));
                            const CRECamera copy = camera;
                            draw->Render(copy);
                            if (draw->IsTransparent())
                            {
                                // Only the order matters for sorting, so the squared length serves
                                // and no root is needed.
                                const _Point3<float> inCamera = camera.modelView.matrix.TransformPoint(centre);
                                sm_TransparentList.emplace_back(record, inCamera.LengthSquared());
                            }
                        }
                    }
                }
                // Tested apart from the object itself with a sphere grown by ShadowReach, because
                // a shadow can fall into view while its caster is outside. Such a caster also gets
                // distance 0, so its data is treated as needed now.
                if (camera.TestSphere(centre, radius + ShadowReach) != RESIDE_BEHIND)
                {
                    ISCO_DynamicShadow* shadow = record->GetDynamicShadow();
                    record->SetDistance(0);
                    if (shadow)
                    {
                        const unsigned int texture = shadow->GetShadowTexture();
                        if (texture != ISCO_DynamicShadow::NoShadowTexture)
                            RenderBommelShadow(camera, centre, radius, texture);
                    }
                }
            },
            [&]
            {
                RtsMessage(2, "Stratovis::RenderLevelObjects",
                           "Exception during rendering from object '%s' in level '%s'.",
                           ObjectName(record->GetHandle(), "<no RtsObject>"), LevelName());
            });
    }
    if (!sm_TransparentList.empty())
    {
        // Sorts far to near so that nearer transparent parts blend over farther ones: distances 3
        // and 5 are stored as 9 and 25, and 25 is drawn first. Equal distances keep their registry
        // order.
        std::stable_sort(sm_TransparentList.begin(), sm_TransparentList.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        for (const auto& entry : sm_TransparentList)
        {
            const auto& record = entry.first;
            Guarded(
                [&]
                {
                    if (ISCO_DrawSelf3D* draw = record->GetDrawSelf3D())
                        draw->RenderTransparent(camera);
                },
                [&]
                {
                    RtsMessage(2, "Stratovis::RenderLevelObjects",
                               "Exception during rendering transparent parts of object '%s' in level '%s'.",
                               ObjectName(record->GetHandle(), "<no RtsObject>"), LevelName());
                });
        }
        // The list holds record pointers for this pass only; left filled, it would draw them again
        // in the next pass or point at records deleted since.
        sm_TransparentList.clear();
    }
    // Runs last because it depends on the distances set in the loop above.
    PrecacheData();
}

// ---- scheduling ------------------------------------------------------------------------------

void Stratovis::PrecacheData()
{
    if (EditingWithoutRunning())
        return;
    g_pRTS->AddToRunList(m_hSelf);
    const DWORD now = g_pRTS->GetTime();
    // Decided once before the loop, so all records in this pass get the same answer. The stamp
    // then moves to the current time rather than by one step, so a long gap leads to one round of
    // file preparation, not several.
    const bool prepareDue = now - sm_iLastTimePrepareFilesCalled >= static_cast<DWORD>(m_iTimeStepToCallPrepareFiles);
    if (prepareDue)
        sm_iLastTimePrepareFilesCalled = now;
    const float wake = m_fDistanceToWakeUp;
    for (auto& entry : m_Registry)
    {
        // A named reference, not a structured binding: the guarded body captures it.
        auto& record = entry.second;
        Guarded(
            [&]
            {
                const float d = record->GetDistance();
                // A negative distance leaves the record out of scheduling altogether.
                if (d < 0)
                    return;
                if (d < wake)
                    g_pRTS->AddToRunList(record->GetHandle());
                if (prepareDue)
                {
                    // Both bounds together guarantee that m_fMaxPriorityToPrepareFiles is greater
                    // than wake, so the division below never has a zero divisor.
                    if (d >= wake && d < m_fMaxPriorityToPrepareFiles)
                    {
                        if (ISCO_PrepareFiles* files = record->GetPrepareFiles())
                            files->PrepareFiles(static_cast<int>(m_fScaleFileManagerPriority * (d - wake) /
                                                                     (m_fMaxPriorityToPrepareFiles - wake) +
                                                                 m_fOffsetFileManagerPriority));
                    }
                    else if (d >= m_fPriorityToReleaseFiles && record->TestPrepareFiles())
                    {
                        // ReleaseFiles must come first, because the next call gives up the pointer
                        // it is made through.
                        record->TestPrepareFiles()->ReleaseFiles();
                        record->ReleasePrepareFiles();
                    }
                }
                // Only queues the record; the loading itself happens in PrecacheAllDataStatic.
                // Data that reports no needed time is not queued.
                if (d <= wake)
                {
                    ISCO_PrecacheData* data = record->GetPrecacheData();
                    if (data && data->NeededTime() > 0)
                    {
                        sm_contPrecacheObjects.push_back(record);
                        return;
                    }
                }
                // The gap between the two limits prevents repeated loading and unloading at the
                // border. With wake 100, data is requested up to 100 and dropped beyond 110; in
                // between it stays as it is.
                if (d > 1.1f * wake && record->TestPrecacheData())
                {
                    record->TestPrecacheData()->UnloadData();
                    record->ReleasePrecacheData();
                }
            },
            [&]
            {
                RtsMessage(2, "Stratovis::PrecacheData", "Exception during precaching of object '%s'",
                           ObjectName(record->GetHandle(), "unknown"));
            });
    }
}

// Spreads loading over frames in three steps: data for objects in view is loaded in full, a time
// budget is worked out for the rest, and that budget is spent on the nearest objects first.
void Stratovis::PrecacheAllDataStatic(float frameTime)
{
    const float U = m_fUsedFramesForPrecacheAverage;
    // Rounds to the nearest whole number for positive values, so 9.6 becomes 10.
    const int N = static_cast<int>(U + 0.5f);
    // A negative average means none has been taken yet. Afterwards each frame moves it by 1/U of
    // the difference: with U 10, an average of 20 and a frame of 30 give 21. This comes before the
    // empty check so the average also follows frames with nothing to load.
    if (sm_fAverageNoLoadFrameTime < 0)
        sm_fAverageNoLoadFrameTime = frameTime + 1.0f;
    else
        sm_fAverageNoLoadFrameTime = sm_fAverageNoLoadFrameTime * (1 - 1 / U) + frameTime / U;
    if (sm_contPrecacheObjects.empty())
        return;
    std::vector<CObjectData*> queue;
    // Taking the whole queue leaves the shared one empty for the requests of the next passes.
    queue.swap(sm_contPrecacheObjects);
    // Nearest first, which puts the records at distance 0 at the front for the loop below and lets
    // the last loop serve the most urgent ones before the budget runs out.
    std::stable_sort(queue.begin(), queue.end(),
                     [](const CObjectData* a, const CObjectData* b) { return a->GetDistance() < b->GetDistance(); });
    const auto name = [](CObjectData* record) { return ObjectName(record->GetHandle(), "unknown"); };

    std::size_t first = 0;
    bool loadedInView = false;
    // Loads these completely whatever the time cost; first ends up at the start of the records
    // that can wait.
    for (; first < queue.size() && queue[first]->GetDistance() <= 0; ++first)
    {
        loadedInView = true;
        Guarded(
            [&]
            {
                if (ISCO_PrecacheData* data = queue[first]->GetPrecacheData())
                    data->LoadData(1.0f);
            },
            [&] {
                RtsMessage(2, "Stratovis::PrecacheAllData", "Exception during LoadData of object '%s'",
                           name(queue[first]));
            });
    }

    float budget = 0;
    // Applies when something in view had to be loaded and more than N frames have hit the frame
    // time limit. Frames below the limit do not reset the count, so they need not be consecutive.
    // The computed budget is then replaced by a fixed 60000 and the count starts again.
    if (loadedInView && sm_iNumFramesWithMaxLoad > N)
    {
        RtsMessage(0, "Stratovis::PrecacheAllData", "Not enough time to precache data, loading as much as I can.");
        sm_iNumFramesWithMaxLoad = 0;
        budget = 60000.0f;
    }
    else
    {
        float sum = 0;
        int counted = 0;
        for (std::size_t i = first; i < queue.size(); ++i)
        {
            // Counted before the guarded work, so a record that throws adds nothing to the sum but
            // still lowers the mean.
            ++counted;
            Guarded(
                [&]
                {
                    // Estimates the frames left before the object is reached. Factor 10, distance
                    // 40 and averages of 5 and 15 give 400 / 20 = 20 frames, so a needed time of
                    // 60 adds 3 per frame. The distance is above 0 here because the first loop
                    // consumed all others.
                    const float framesLeft = m_fDistanceToTimeFactor * queue[i]->GetDistance() /
                                             (sm_fAverageLoadTime + sm_fAverageNoLoadFrameTime);
                    if (ISCO_PrecacheData* data = queue[i]->GetPrecacheData())
                        sum += data->NeededTime() / framesLeft;
                },
                [&]
                {
                    RtsMessage(2, "Stratovis::PrecacheAllData",
                               "Exception during calculatating the remaining of object '%s'", name(queue[i]));
                });
        }
        // With nothing left to wait for, the wanted time is 0, which avoids dividing by zero and
        // lets the load average decay.
        const float wanted = counted ? sum / float(counted) : 0.0f;
        sm_fAverageLoadTime = sm_fAverageLoadTime * (1 - 1 / U) + wanted / U;
        if (sm_fAverageLoadTime + sm_fAverageNoLoadFrameTime > m_fMaximumFrameTime)
        {
            ++sm_iNumFramesWithMaxLoad;
            // Trims loading to what the frame limit leaves: a limit of 40 with a base of 30 allows
            // 10, while a base of 45 allows 0.
            sm_fAverageLoadTime = std::max(0.0f, m_fMaximumFrameTime - sm_fAverageNoLoadFrameTime);
        }
        // What the expected frame length leaves after the time already used: 5 + 20 - 22 gives 3.
        // A slow frame makes this zero or negative, and the loop below then loads nothing.
        budget = sm_fAverageLoadTime + sm_fAverageNoLoadFrameTime - frameTime;
    }

    for (std::size_t i = first; i < queue.size() && budget > 0; ++i)
    {
        Guarded(
            [&]
            {
                ISCO_PrecacheData* data = queue[i]->GetPrecacheData();
                if (!data)
                    return;
                const float need = data->NeededTime();
                // A budget of 10 against needs of 4 and 12 loads the first fully and half of the
                // second with the remaining 6. The loop runs only with a positive budget, so a
                // need of 0 takes this branch and never becomes the divisor below.
                if (budget > need)
                {
                    data->LoadData(1.0f);
                    budget -= need;
                }
                else
                {
                    data->LoadData(budget / need);
                    budget = 0;
                }
            },
            [&]
            {
                RtsMessage(2, "Stratovis::PrecacheAllData",
                           "Exception during loading of object '%s' in remaining buffer time.", name(queue[i]));
            });
    }
}
