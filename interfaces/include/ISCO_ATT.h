// ISCO_ATT (interface id 15): an animated textured object, its phases and cells. Phases are
// named by category and phase name or by their 32-bit id.
#pragma once

#include "CoordSystem.h"
#include "Handle.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"

#include <plat/WinTypes.h>

struct CRECamera;

class ISCO_ATT : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_ATT;

    // Plays the phase, with the phase to follow it; its length in ms goes to length.
    virtual bool SetPhase(DWORD phaseId, DWORD nextPhaseId, DWORD& length) = 0;
    virtual DWORD GetPhaseLength(const char* category, const char* phase) = 0;
    virtual DWORD GetPhaseLength(DWORD phaseId) = 0;
    virtual float GetPhaseMovement(const char* category, const char* phase) = 0;
    virtual float GetPhaseMovement(DWORD phaseId) = 0;
    virtual DWORD GetPhaseID(const char* category, const char* phase) = 0;
    virtual void SetHeading(float heading, int turnTimeMs) = 0;
    virtual DWORD SetCategoryAndPhase(const char* category, const char* phaseOrFile) = 0;
    // The parent whose phase this object follows.
    virtual void SetParent(const Handle& parent) = 0;
    virtual DWORD GetActCell() = 0;
    virtual bool GetData(_CCoordSystem<float>& pos, int& cell, int& nextCell, float& fraction) = 0;
    virtual const char* GetActPhaseName() = 0;
    virtual const char* GetNextPhaseName() = 0;
    // The name of phase index (null past the last), its id into phaseId.
    virtual const char* EnumeratePhasenames(int index, DWORD& phaseId) = 0;
    virtual float GetRadius() const = 0;
    virtual DWORD GetNumPhases() = 0;
    virtual void GetRenderPos(CRECamera& camera) = 0;
    virtual void SetMovementToUseFactor(float factor) = 0;

protected:
    ~ISCO_ATT() = default;
};
