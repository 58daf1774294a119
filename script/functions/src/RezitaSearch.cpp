// Positions are the translations of the objects' frames, in world units (32 to the metre).
// Distances stay squared: only their order matters.
#include "RezitaSearch.h"

#include "RezitaFrame.h"

#include <ISCO_RtsObject.h>
#include <SCOInterfacePtr.h>

#include <cfloat>
#include <cmath>

namespace
{
constexpr int CandidateCount = 5;
constexpr float UnitsPerMetre = 32.0f;

// One object reference and, when it resolves, where it stands; missing ones are skipped.
struct Placed
{
    bool present = false;
    _Point3<float> pos;
    Handle handle;
};

Placed Place(const tagSCO& object)
{
    Placed placed;
    CSCOInterfacePtr<ISCO_RtsObject> rtsObject{Handle(object)};
    if (rtsObject)
    {
        placed.present = true;
        placed.pos = rtsObject->GetPos()->m_Translation;
        placed.handle = rtsObject->GetHandle();
    }
    return placed;
}

struct Candidates
{
    Placed at[CandidateCount];
};

Candidates PlaceAll(const tagSCO& a, const tagSCO& b, const tagSCO& c, const tagSCO& d, const tagSCO& e)
{
    return Candidates{{Place(a), Place(b), Place(c), Place(d), Place(e)}};
}

float SquaredDistance(const _Point3<float>& p, const _Point3<float>& q)
{
    const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    return dx * dx + dy * dy + dz * dz;
}

// Strict comparisons: of equal candidates the earlier one wins.
Handle Nearest(const Placed& reference, const Candidates& candidates)
{
    if (!reference.present)
        return Handle();
    Handle best;
    float bestValue = FLT_MAX;
    for (const Placed& candidate : candidates.at)
    {
        if (!candidate.present)
            continue;
        const float d = SquaredDistance(candidate.pos, reference.pos);
        if (d < bestValue)
        {
            best = candidate.handle;
            bestValue = d;
        }
    }
    return best;
}

// A candidate at the reference's own position is never the farthest.
Handle Farthest(const Placed& reference, const Candidates& candidates)
{
    if (!reference.present)
        return Handle();
    Handle best;
    float bestValue = 0;
    for (const Placed& candidate : candidates.at)
    {
        if (!candidate.present)
            continue;
        const float d = SquaredDistance(candidate.pos, reference.pos);
        if (d > bestValue)
        {
            best = candidate.handle;
            bestValue = d;
        }
    }
    return best;
}

// Away from the threat on the ground plane: the candidate beyond the radius whose direction is
// most nearly opposite the threat's, preferring those at least as far as the threat.
Handle FleePoint(const Placed& fleeing, const Placed& threat, float radius, const Candidates& candidates)
{
    if (!fleeing.present || !threat.present)
        return Handle();
    const float reach = UnitsPerMetre * radius;
    const float r2 = reach * reach;
    const float tx = threat.pos.x - fleeing.pos.x, ty = threat.pos.y - fleeing.pos.y;
    const float dAB = tx * tx + ty * ty;
    if (dAB <= r2)
        return Farthest(fleeing, candidates);
    const float threatLength = std::sqrt(dAB);
    const float ux = tx / threatLength, uy = ty / threatLength;

    Handle best, fallback;
    float bestDot = 2.0f, fallbackDot = 2.0f;
    for (const Placed& candidate : candidates.at)
    {
        if (!candidate.present)
            continue;
        const float vx = candidate.pos.x - fleeing.pos.x, vy = candidate.pos.y - fleeing.pos.y;
        const float dP = SquaredDistance(candidate.pos, fleeing.pos);
        if (dP <= r2)
            continue;
        // A point straight above or below gives no direction on the ground.
        const float across = std::sqrt(vx * vx + vy * vy);
        if (!(across > 0))
            continue;
        const float dot = ux * (vx / across) + uy * (vy / across);
        // The full distance to the point is measured against the ground distance to the threat.
        if (dP >= dAB && dot < bestDot)
        {
            best = candidate.handle;
            bestDot = dot;
        }
        if (dot < fallbackDot)
        {
            fallback = candidate.handle;
            fallbackDot = dot;
        }
    }
    if (!best.IsNull())
        return best;
    if (!fallback.IsNull())
        return fallback;
    return Farthest(fleeing, candidates);
}

tagSCO* Give(tagSCO* result, const Handle& chosen)
{
    *result = chosen.ToSCO();
    return result;
}
} // namespace

extern "C"
{
    tagSCO* rz_FindNearest(tagSCO* result, tagSCO reference, tagSCO a, tagSCO b, tagSCO c, tagSCO d, tagSCO e)
    {
        return Give(result, GuardedCall(Handle(), [&] { return Nearest(Place(reference), PlaceAll(a, b, c, d, e)); }));
    }

    tagSCO* rz_FindFarthest(tagSCO* result, tagSCO reference, tagSCO a, tagSCO b, tagSCO c, tagSCO d, tagSCO e)
    {
        return Give(result, GuardedCall(Handle(), [&] { return Farthest(Place(reference), PlaceAll(a, b, c, d, e)); }));
    }

    tagSCO* rz_FindBestFleePoint(tagSCO* result, tagSCO fleeing, tagSCO threat, float radius, tagSCO a, tagSCO b,
                                 tagSCO c, tagSCO d, tagSCO e)
    {
        return Give(result,
                    GuardedCall(Handle(), [&]
                                { return FleePoint(Place(fleeing), Place(threat), radius, PlaceAll(a, b, c, d, e)); }));
    }
}

#define REZITA_FUNCTION(name, body, result, params) REZITA_ALIAS(name, body)
#include "SearchExports.def"
