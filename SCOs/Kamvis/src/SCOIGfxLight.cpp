/*
 * Keeps one entry of a scene's light colour table in step with a base colour and a set of
 * waveforms. Setting the colour, binding a scene and loading a record each put the plain base
 * colour into the slot; while the object is active, Run replaces it with the base colour scaled by
 * the waveforms and deactivates the object when none of them is running. Both places that write
 * the slot ask Bound first, so a light can be edited or loaded before it has a scene. Animation
 * leaves the base colour itself alone.
 */
#include "SCOIGfxLight.h"

#include <Attribute.h>
#include <IClassStorage.h>
#include <IRTS.h>
#include <ISZ_DrawSelfParameter.h>
#include <Pixelwerk.h>
#include <RtsMessage.h>
#include <SCOVersion.h>
#include <ScriptTypes.h>
#include <StoredField.h>

#include <iterator>
#include <new>

namespace
{
constexpr float MarkerRadius = 8.0f;

Waveform Constant(float value)
{
    Waveform w;
    Waveform::Reset(&w);
    w.offset = value;
    return w;
}

// A channel scaled by its factor. Factors outside 0 .. 1 are clamped, so that a channel never
// spills into its neighbours of the packed colour.
std::uint32_t Scaled(std::uint32_t channel, float factor)
{
    // The product is limited rather than the factor: channel 100 with factor 1.5 gives 150, while
    // 200 gives 300 and is held at 255. Fractions are cut off, so 255 at 0.5 becomes 127.
    const float value = float(channel) * factor;
    return value <= 0 ? 0u : value >= 255 ? 255u : std::uint32_t(value);
}

} // namespace

SCOIGfxLight::SCOIGfxLight(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor)
{
    // All four waveforms start at the constant 1, so switching perChannel on later does not change
    // the colour until a waveform is edited.
    m_ColorModifier.all = m_ColorModifier.red = m_ColorModifier.green = m_ColorModifier.blue = Constant(1.0f);
    m_ColorModifier.perChannel = false;
}

SCOIGfxLight::~SCOIGfxLight() = default;

// ---- attributes ------------------------------------------------------------------------------

bool SCOIGfxLight::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // Both setters repeat the attribute's name as a template argument; a renamed attribute has to
    // be changed in both places.
    static const Attribute rows[] = {
        {DT_DWORD, 1, "Color", true, true, true, GetRow<&SCOIGfxLight::GetColor>,
         NotifyRow<&SCOIGfxLight::SetColor, "Color">},
        {static_cast<DATATYPEID>(DT_COLORMODIFIER), 1, "ColorModifier", true, true, true,
         GetRow<&SCOIGfxLight::GetColorModifier>, NotifyRow<&SCOIGfxLight::SetColorModifier, "ColorModifier">},
    };
    return WalkAttributes(rows, std::size(rows), "SCOIGfxLight", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool SCOIGfxLight::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool SCOIGfxLight::GetColor(void* v)
{
    return CopyAttributeOut(v, &m_dwColor, sizeof m_dwColor);
}

bool SCOIGfxLight::SetColor(void* v)
{
    if (!CopyAttributeIn(&m_dwColor, v, sizeof m_dwColor))
        return false;
    // Shows the new colour at once, even on an inactive light. On an active one the next Run
    // scales it again.
    WriteColor(m_dwColor);
    return true;
}

bool SCOIGfxLight::GetColorModifier(void* v)
{
    return CopyAttributeOut(v, &m_ColorModifier, sizeof m_ColorModifier);
}

bool SCOIGfxLight::SetColorModifier(void* v)
{
    // The table is not written here: new waveforms show up at the next Run, and an inactive light
    // keeps its present slot value.
    return CopyAttributeIn(&m_ColorModifier, v, sizeof m_ColorModifier);
}

// ---- interfaces ------------------------------------------------------------------------------

bool SCOIGfxLight::QueryInterface(DWORD interfaceId, void** out)
{
    // The cast has to happen before the pointer becomes a void*, because the draw interface is a
    // second base class and may lie at another address than the object.
    if (interfaceId == ID_ISCO_SZDrawSelf)
        return OfferInterface(static_cast<ISCO_SZDrawSelf*>(this), out);
    return RtsObject::QueryInterface(interfaceId, out);
}

void SCOIGfxLight::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

void SCOIGfxLight::Draw3D(ISZ_DrawSelfParameter* parameter)
{
    CRECamera* camera = parameter ? parameter->GetCamera() : nullptr;
    if (!camera || !RE || !REU)
        return;
    const DWORD c = parameter->GetColor();
    const float colour[4] = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                             float(c & 0xFF) / 255.0f, parameter->GetAlpha()};
    RE->SetCameraTransform(*camera);
    REU->DrawEllipsoid(m_Pos.m_Translation, _Point3<float>(MarkerRadius, MarkerRadius, MarkerRadius), colour, 1);
}

void SCOIGfxLight::Draw2D(ISZ_DrawSelfParameter*) {}

// ---- binding and animation -------------------------------------------------------------------

bool SCOIGfxLight::Bound() const
{
    // The size is compared on each call, so a table that has shrunk since the binding makes the
    // light unbound instead of writing past its end.
    return m_pScene && m_uiIndex < m_pScene->lightColors.size();
}

void SCOIGfxLight::WriteColor(std::uint32_t colour)
{
    if (Bound())
        m_pScene->lightColors[m_uiIndex] = colour;
}

void SCOIGfxLight::SetIndoorScene(CIndoorScene* scene, std::uint32_t index)
{
    // The scene is borrowed, not owned: it has to outlive the binding or be replaced by null
    // first, since Bound reads through the pointer. An index beyond the table is stored as it is
    // and leaves the light unbound.
    m_pScene = scene;
    m_uiIndex = scene ? index : 0;
    WriteColor(m_dwColor);
}

void SCOIGfxLight::Activate(Handle activator, DWORD time)
{
    // Milliseconds to seconds, as in Run, so that both times share one scale: 2500 becomes 2.5.
    m_fStartTime = float(time) * 0.001f;
    RtsObject::Activate(activator, time);
}

DWORD SCOIGfxLight::Run(DWORD now)
{
    // A light whose level is gone (or whose slot it no longer has) has nothing to animate.
    if (!Bound())
    {
        RtsMessage(1, "SCOIGfxLight::Run", "'%s': Run for SCO for lightsource without level lightsource.",
                   GetName() ? GetName() : "unknown");
        g_pRTS->Deactivate(m_hSelf, m_hSelf, true);
        return 0;
    }
    const float t = float(now) * 0.001f;
    // One flag serves all evaluations of this run. It relies on Evaluate raising it and not
    // clearing it, so that one running channel keeps the light active.
    bool running = false;
    const tagColorModifier& m = m_ColorModifier;
    // The channels come from the base colour, not from the slot, otherwise the factors of
    // successive runs would multiply up.
    const std::uint32_t red = (m_dwColor >> 16) & 0xFF, green = (m_dwColor >> 8) & 0xFF, blue = m_dwColor & 0xFF;
    std::uint32_t r, g, b;
    if (!m.perChannel)
    {
        // One factor for all channels keeps the hue: 0xC86432 at 0.5 becomes 0x643219.
        const float f = Waveform::Evaluate(&m.all, m_fStartTime, t, &running);
        r = Scaled(red, f), g = Scaled(green, f), b = Scaled(blue, f);
    }
    else
    {
        r = Scaled(red, Waveform::Evaluate(&m.red, m_fStartTime, t, &running));
        g = Scaled(green, Waveform::Evaluate(&m.green, m_fStartTime, t, &running));
        b = Scaled(blue, Waveform::Evaluate(&m.blue, m_fStartTime, t, &running));
    }
    // Written before the deactivation below, so the light rests at the colour of its last
    // evaluation.
    m_pScene->lightColors[m_uiIndex] = r << 16 | g << 8 | b;
    if (!running)
        g_pRTS->Deactivate(m_hSelf, m_hSelf, true);
    return 0;
}

// ---- stored form -----------------------------------------------------------------------------

int SCOIGfxLight::Serialize(IClassStorage* storage)
{
    const bool loading = storage->IsLoading() != 0;
    const int result = Guarded([&] { return loading ? LoadStored(storage) : SaveStored(storage); }, [] { return 0; });
    if (loading && !result)
        RtsMessage(0, "SCOIGfxLight::Serialize", "'%s': the stored record is damaged or of a newer version.",
                   GetName() ? GetName() : "unknown");
    return result;
}

int SCOIGfxLight::SaveStored(IClassStorage* s)
{
    // The order of the fields is the file format; LoadStored has to read them in the same order,
    // with the base class's data last.
    CSCOVersion version(Version);
    if (!version.Serialize(s) || !Transfer(s, false, &m_dwColor, 4) ||
        !tagColorModifier::Serialize(&m_ColorModifier, s) || !Transfer(s, false, &m_fStartTime, 4))
        return 0;
    return RtsObject::Serialize(s);
}

// Everything is read aside first: a damaged record leaves the light as it was.
int SCOIGfxLight::LoadStored(IClassStorage* s)
{
    CSCOVersion version(Version);
    if (!version.Serialize(s) || version.GetVersion() > Version)
        return 0;
    const int v = version.GetVersion();
    std::uint32_t colour = 0;
    tagColorModifier modifier = m_ColorModifier;
    float startTime = m_fStartTime;
    if (!Transfer(s, true, &colour, 4) || !tagColorModifier::Serialize(&modifier, s))
        return 0;
    // Records of other versions hold no start time, and the light then keeps its present one.
    if (v == 3 && !Transfer(s, true, &startTime, 4))
        return 0;
    if (v == 2)
    {
        // Two values older records carried here; nothing reads them any more.
        std::uint32_t word = 0;
        std::uint8_t flag = 0;
        // These five bytes must be consumed although unused, or the base class would start reading
        // in the wrong place.
        if (!Transfer(s, true, &word, 4) || !Transfer(s, true, &flag, 1))
            return 0;
    }
    if (!RtsObject::Serialize(s))
        return 0;
    m_dwColor = colour;
    m_ColorModifier = modifier;
    m_fStartTime = startTime;
    // A light that is already bound shows the loaded colour without waiting for a new binding.
    WriteColor(m_dwColor);
    return 1;
}

// ---- the factory -----------------------------------------------------------------------------

SCOIGfxLightFactory::SCOIGfxLightFactory() : RtsObjectFactory("SCOIGfxLight") {}

int SCOIGfxLightFactory::Serialize(IClassStorage* storage)
{
    // The factory's own record is just this number, which is independent of the version of the
    // lights it makes.
    CSCOVersion version(1);
    return version.Serialize(storage) ? 1 : 0;
}

RtsObject* SCOIGfxLightFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return new (std::nothrow) SCOIGfxLight(objectGUID, classGUID, descriptor);
}

_GUID SCOIGfxLightFactory::GetClassGUID()
{
    return CLSID_SCOIGfxLight;
}

CSCOVersion SCOIGfxLightFactory::GetSCOVersion()
{
    return CSCOVersion(SCOIGfxLight::Version);
}

const char* SCOIGfxLightFactory::GetSCOGroup(DWORD)
{
    return nullptr;
}
