// Constants, angles, colours, distances and the frame queries and changes of the scripts.
#pragma once

#include "RezitaComposite.h"

// Gives scripts arithmetic, packed colours and geometry on coordinate frames, through C linkage.
// Frame queries unpack the script's twelve floats into a double frame, ask it, and narrow the
// answer to float; the setters also write the changed frame back into the same structure. The
// functions keep no state of their own, so they can be called in any order. Pointers are used
// unchecked and must not be null.
extern "C"
{
    float rz_GetPI();
    float rz_GetOneMeter();
    float rz_DegToRadFloat(float degrees);
    float rz_DegToRadInt(rzInt degrees);
    float rz_Sinus(float radians);
    float rz_Cosinus(float radians);
    rzInt rz_MaxInt(rzInt a, rzInt b);
    rzInt rz_MinInt(rzInt a, rzInt b);
    DWORD rz_MaxDword(DWORD a, DWORD b);
    DWORD rz_MinDword(DWORD a, DWORD b);
    float rz_MaxFloat(float a, float b);
    float rz_MinFloat(float a, float b);
    rzInt rz_ModSigned(rzInt a, rzInt b);
    DWORD rz_PowerOfTwo(DWORD n);

    rzInt rz_GetRGB(rzInt r, rzInt g, rzInt b);
    rzInt rz_GetR(rzInt colour);
    rzInt rz_GetG(rzInt colour);
    rzInt rz_GetB(rzInt colour);
    rzInt rz_GetA(rzInt colour);

    // Metres here, but plain units for rz_LengthVector: a vector of length 32 measures 1 and 32
    // respectively.
    float rz_DistanceVector(const ScriptVector* a, const ScriptVector* b);
    float rz_LengthVector(const ScriptVector* v);

    // The caller supplies the storage for result and gets the same pointer back; nothing is
    // allocated.
    ScriptVector* rz_GetFront(ScriptVector* result, const ScriptCoordSystem* cs);
    ScriptVector* rz_GetRight(ScriptVector* result, const ScriptCoordSystem* cs);
    ScriptVector* rz_GetUp(ScriptVector* result, const ScriptCoordSystem* cs);
    float rz_GetHeading(const ScriptCoordSystem* cs);
    float rz_GetPitch(const ScriptCoordSystem* cs);
    float rz_GetYaw(const ScriptCoordSystem* cs);
    void rz_SetHeading(ScriptCoordSystem* cs, float a);
    void rz_SetPitch(ScriptCoordSystem* cs, float a);
    void rz_SetYaw(ScriptCoordSystem* cs, float a);
    ScriptVector* rz_GetRelativePos(ScriptVector* result, const ScriptCoordSystem* cs, const ScriptVector* p);
    ScriptCoordSystem* rz_GetDistantPos(ScriptCoordSystem* result, const ScriptCoordSystem* cs, const ScriptVector* v);
    rzInt rz_IsAhead(const ScriptCoordSystem* cs, const ScriptVector* p);
    rzInt rz_IsRight(const ScriptCoordSystem* cs, const ScriptVector* p);
    rzInt rz_IsAbove(const ScriptCoordSystem* cs, const ScriptVector* p);
}
