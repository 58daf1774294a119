// What the character offers an editor: script templates for its five script attributes, the
// files it uses, and debug shapes of its senses (also drawn at run time inside the editor when
// DebugMode is set).
#include "Figurant.h"

#include <IRTS.h>
#include <IRenderEngineUtility.h>
#include <ISCO_AssetInfo.h>
#include <ISZ_DrawSelfParameter.h>
#include <Pixelwerk.h>
#include <RenderEngine.h>
#include <RtsGlobals.h>
#include <SCOInterfacePtr.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
struct CTemplate
{
    const char* attribute;
    const char* name;
    const char* code;
};

const CTemplate s_Templates[] = {
    {"SightScript", "Character: OnSightContact",
     "rem Called by Figurant if an object gets into his viewcone\n"
     "function void OnSightContact(SCO inOwner,SCO inSource,bool inGetInto)\n"
     "begin\n"
     "   Dump(inSource)\n"
     "   if inGetInto then\n"
     "      Dump(\"Objekt tritt ein\")\n"
     "   else\n"
     "      Dump(\"Objekt tritt aus\")\n"
     "end\n"},
    {"RangeScript", "Character: OnRangeContact",
     "rem Figurant-Script Range-Contact-Test\n"
     "function void OnRangeContact(SCO inOwner,SCO inSource,bool inGetInto)\n"
     "begin\n"
     "   Dump(inSource)\n"
     "   if inGetInto then\n"
     "      Dump(\"Objekt tritt ein\")\n"
     "   else\n"
     "      Dump(\"Objekt tritt aus\")\n"
     "end\n"},
    {"NoiseScript", "Character: OnNoise",
     "rem Figurant-Script for Noise-Events\n"
     "function void OnNoise(SCO inOwner,SCO inSource)\n"
     "begin\n"
     "   Dump(\"Noise-Source:\",inSource)\n"
     "end\n"},
    {"EventScript", "Character: OnEvent",
     "rem Figurant-Script for User-Events from type Character\n"
     "function void OnEvent(SCO inOwner,SCO inTrigger,int inUserInt,SCO inUserSCO)\n"
     "begin\n"
     "   Dump(\"Objekt, dass das Event ausgeloest hat: \",inTrigger)\n"
     "   Dump(\"Bel. Zahlenwert: \",inUserInt)\n"
     "   Dump(\"Bel. SCO, das mituebergeben werden kann: \",inUserSCO)\n"
     "end\n"},
    {"CollisionScript", "Character: OnCollision",
     "rem Figurant-Script for Collision-Events\n"
     "function void OnCollision(SCO inOwner,SCO inTarget)\n"
     "begin\n"
     "   Dump(\"Kollision_fand_mit_folgendem_Objekt_statt\")\n"
     "   if IsNull(inTarget) then\n"
     "      Dump(\"Kollision_mit_Levelgeometrie\")\n"
     "   else\n"
     "      Dump(inTarget)\n"
     "end\n"},
};

const CTemplate* FindTemplate(int index, const char* attribute)
{
    if (index != 0 || !attribute)
        return nullptr;
    for (const CTemplate& t : s_Templates)
        if (std::strcmp(t.attribute, attribute) == 0)
            return &t;
    return nullptr;
}

constexpr double kPi = 3.14159265358979323846;
} // namespace

const char* Figurant::GetDefaultScriptName(int index, char* attribute)
{
    if (const CTemplate* t = FindTemplate(index, attribute))
        return t->name;
    return Kinetra::GetDefaultScriptName(index, attribute);
}

const char* Figurant::GetDefaultScriptCode(int index, char* attribute)
{
    if (const CTemplate* t = FindTemplate(index, attribute))
        return t->code;
    return Kinetra::GetDefaultScriptCode(index, attribute);
}

bool Figurant::GetAssetInfo(AssetInfoCallback callback)
{
    if (m_szCollisionSound[0] && callback)
    {
        tagASSETINFO info{};
        info.dwKind = ASSETKIND_FILE;
        info.dwFlag = 0;
        std::snprintf(info.szName, sizeof(info.szName), "%s", m_szCollisionSound);
        callback(info);
    }
    const Handle* references[] = {&m_hLeftHand,    &m_hRightHand,       &m_hRangeScript, &m_hSightScript,
                                  &m_hNoiseScript, &m_hCollisionScript, &m_hEventScript, &m_hCollisionAlwayser,
                                  &m_hSoundConfig, &m_hOnClickObject};
    for (const Handle* h : references)
    {
        if (h->IsNull())
            continue;
        CSCOInterfacePtr<ISCO_AssetInfo> assets(*h);
        if (assets)
            assets->GetAssetInfo(callback);
    }
    return Kinetra::GetAssetInfo(callback);
}

// ---- debug drawing ---------------------------------------------------------------------------

namespace
{
bool EditorRunning()
{
    DWORD flags = 0;
    if (g_pRTS)
        g_pRTS->GetFlags(&flags);
    return (flags & 3) == 3;
}
} // namespace

bool Figurant::IsTransparent()
{
    if (m_bDebugMode && EditorRunning())
        return true;
    return Kinetra::IsTransparent();
}

void Figurant::RenderTransparent(const CRECamera& camera)
{
    if (m_bDebugMode && EditorRunning())
        DrawMe(camera);
}

void Figurant::Draw3D(ISZ_DrawSelfParameter* parameter)
{
    if (parameter && parameter->GetCamera())
        DrawMe(*parameter->GetCamera());
}

void Figurant::DrawMe(const CRECamera& camera)
{
    CRenderEngine* device = ::RE;
    IRenderEngineUtility* utility = ::REU;
    if (!device || !utility)
        return;
    device->SetCullMode(0);
    device->SetZBufferState(true, false, 1);
    device->SetStageOperation(0, 0);
    device->SetStageOperation(1, 0);
    device->SetAlphaBlend(true, 4, 5);
    device->SetAlphaTest(false, 0, 7);
    device->SetCameraTransform(camera);

    _Point3<float> centre;
    float r = 0.0f;
    Kinetra::GetBSphere(&centre, &r);
    const float red[4] = {0.5f, 0.0f, 0.0f, 0.5f};
    utility->DrawEllipsoid(centre, _Point3<float>(r, r, r), red, 2);
    if (m_eObjectsForSightTest != 0)
        DrawMyViewCone();
    const _Point3<float> at = m_Pos.m_Translation;
    if (m_eObjectsForRangeTest != 0)
    {
        const float green[4] = {0.0f, 0.5f, 0.0f, 0.5f};
        const float range = m_fContactRange * MetresToUnits;
        utility->DrawEllipsoid(at, _Point3<float>(range, range, range), green, 2);
    }
    if (!m_hNoiseScript.IsNull())
    {
        const float yellow[4] = {0.6f, 0.6f, 0.0f, 0.5f};
        const float range = m_fHearRange * MetresToUnits;
        utility->DrawEllipsoid(at, _Point3<float>(range, range, range), yellow, 2);
    }
}

void Figurant::DrawMyViewCone()
{
    IRenderEngineUtility* utility = ::REU;
    if (!utility)
        return;
    float colour[4] = {0.2f, 0.0f, 1.0f, 0.2f};
    bool warn = false;
    float depth = m_fSightRange;
    if (depth > 30.0f)
    {
        depth = 30.0f;
        warn = true;
    }
    else if (!(depth > 0.01f))
    {
        depth = 0.01f;
        warn = true;
    }
    const float width = m_fViewWidth;
    if (width > 5.0f || !(width > 0.01f))
        warn = true;
    float hDegrees = m_fHViewAngle;
    float vDegrees = m_fVViewAngle;
    for (float* a : {&hDegrees, &vDegrees})
    {
        if (*a < 1.0f)
        {
            *a = 1.0f;
            warn = true;
        }
        else if (*a > 179.0f)
        {
            *a = 179.0f;
            warn = true;
        }
    }
    if (warn)
        colour[0] = 1.0f;
    const float h = static_cast<float>(hDegrees * kPi / 360.0);
    const float v = static_cast<float>(vDegrees * kPi / 360.0);
    const float w = width * MetresToUnits;
    const float back = w / std::tan(h);
    _CCoordSystem<float> frame = EyeFrame();
    frame.m_Translation -= frame.m_Rotation * _Point3<float>(0.0f, back, 0.0f);
    utility->DrawViewFrustum(frame, back, depth * MetresToUnits + back, h, v, colour);
}
