// The events only find their receivers and hand them over; each character reacts in its own run.
#include "RezitaEvents.h"

#include "RezitaFrame.h"
#include "RezitaGame.h"

#include <IRTS.h>
#include <ISCO_Character2.h>
#include <ISCO_LevelGfx.h>
#include <ISCO_RtsObject.h>
#include <SCOInterfacePtr.h>

#include <cstring>

namespace
{
const char* const Source = "Rezita.dll";
// The level is asked for at most this many characters at once.
constexpr int MaxReceivers = 20;
// Scripts give a radius in metres while the level is searched in world units: a radius of 10
// becomes 320.
constexpr float UnitsPerMetre = 32.0f;

// The messages for each way TellCharactersAround can stop early, so that both events share one
// search and still name themselves in the reports.
struct EventTexts
{
    const char* nullObject;
    const char* noObject;
    const char* noLevel; // null: an object without a level ends the call silently
    const char* noLevelInterface;
    const char* tooMany;
};

const EventTexts NoiseTexts = {
    "gsfPostNoiseEvent: in_scoSource is a NULLSCO",     "ISCO_RtsObject-Interface-Failure in gsfPostNoiseEvent",
    "LevelGfx not found in gsfPostNoiseEvent",          "ISCO_LevelGfx-Interface-Failure in gsfPostNoiseEvent",
    "Maximum for Objects reached in gsfPostNoiseEvent",
};

// Has no text for a missing level: a user event from an object outside any level ends without a
// word, whereas a noise event logs it.
const EventTexts UserTexts = {
    "gsfPostUserEvent: in_scoTrigger is a NULLSCO",
    "ISCO_RtsObject-Interface-Failure in gsfPostUserEvent",
    nullptr,
    "ISCO_LevelGfx-Interface-Failure in gsfPostUserEvent",
    "Maximum for Objects reached in gsfPostUserEvent",
};

bool IsNull(const tagSCO& object)
{
    static const tagSCO null{};
    return std::memcmp(&object, &null, sizeof object) == 0;
}

// Goes to the runtime's log only, unlike ReportScriptError, which also writes to the feedback
// channel.
void Log(int level, const char* text)
{
    if (IRTS* rts = RezitaRuntime())
        rts->Message(level, Source, "%s", text);
}

// Calls tell(character) for every character within radius metres of the origin object.
template <class F> void TellCharactersAround(const tagSCO& origin, float radius, const EventTexts& texts, F tell)
{
    if (IsNull(origin))
    {
        // A null origin is a mistake in the script and is reported as such; the failures further
        // down are logged only.
        ReportScriptError(texts.nullObject);
        return;
    }
    CSCOInterfacePtr<ISCO_RtsObject> object{Handle(origin)};
    if (!object)
    {
        Log(2, texts.noObject);
        return;
    }
    const Handle levelHandle = object->GetLevel();
    if (levelHandle.IsNull())
    {
        if (texts.noLevel)
            Log(2, texts.noLevel);
        return;
    }
    CSCOInterfacePtr<ISCO_LevelGfx> level{levelHandle};
    if (!level)
    {
        Log(2, texts.noLevelInterface);
        return;
    }
    const tagVector centre = ToVector(object->GetPos()->m_Translation);
    tagSCO found[MaxReceivers] = {};
    // Goes in as the room in found and comes back as the number of hits.
    int count = MaxReceivers;
    level->GetInterfacesInRange(centre, radius * UnitsPerMetre, ID_ISCO_Character2, &count, found);
    // The count can come back larger than the array. It is cut to 20 so the loop stays inside
    // found; exactly 20 hits raise no warning.
    if (count > MaxReceivers)
    {
        Log(1, texts.tooMany);
        count = MaxReceivers;
    }
    for (int n = 0; n < count; ++n)
    {
        CSCOInterfacePtr<ISCO_Character2> character{Handle(found[n])};
        // An object without the character interface is passed over, and the remaining ones are
        // still told.
        if (character)
            tell(character.Get());
    }
}
} // namespace

extern "C"
{
    void rz_PostNoiseEvent(tagSCO source, float radius)
    {
        // The guard encloses the whole round: if one character throws, those after it are not told
        // and the script's call is marked as failed. The 0 only gives GuardedCall a result type
        // and is discarded.
        GuardedCall(0,
                    [&]
                    {
                        TellCharactersAround(source, radius, NoiseTexts,
                                             [&](ISCO_Character2* character) { character->OnNoiseEvent(source); });
                        return 0;
                    });
    }

    void rz_PostUserEvent(tagSCO trigger, rzInt value, tagSCO object, float radius)
    {
        GuardedCall(0,
                    [&]
                    {
                        // Each receiver gets the same trigger, value and object; the radius only
                        // decides who is told.
                        TellCharactersAround(trigger, radius, UserTexts,
                                             [&](ISCO_Character2* character)
                                             { character->OnUserEvent(trigger, value, object); });
                        return 0;
                    });
    }

    // An unnamed object is named by an empty text.
    void rz_GameOver(rzInt kind, rzBool autoCamera, tagSCO involved)
    {
        // Stays in place when involved does not lead to an object with the interface, for example
        // when nobody else took part.
        const char* name = "no one else";
        CSCOInterfacePtr<ISCO_RtsObject> object{Handle(involved)};
        if (object)
        {
            // The cast makes the guard's result type const char*, which a bare nullptr would not.
            // If GetName throws, the call is marked as failed, but the message and the pause below
            // still follow with an empty name.
            const char* own = GuardedCall(static_cast<const char*>(nullptr), [&] { return object->GetName(); });
            name = own ? own : "";
        }
        if (IRTS* rts = RezitaRuntime())
            rts->Message(0, "Rezita.dll::gsfGameOver",
                         "You died with deathtype %d, %s auto camera and %s was involved.", kind,
                         autoCamera ? "with" : "without", name);
        // Comes last and does not depend on the message: with or without a log entry, the game is
        // asked to stand still.
        rz_Pause(1);
    }
}

#define REZITA_FUNCTION(name, body, result, params) REZITA_ALIAS(name, body)
#include "EventExports.def"
