/*
 * Keeps the editable and animated settings of one shader pass of an indoor level and writes them
 * into the CTexAnimShader it is bound to. Setters store a value in a field and, while a pass is
 * bound, bring the pass up to date; SetIndoorScene finds the pass and pushes the stored state into
 * it, so values may be set before a level exists. Activate fixes the start time of the waveforms,
 * and Run evaluates them again until none is running, then switches the object off. Colours, alpha
 * and texture matrices in the pass are derived from the fields at the current time. Saving and
 * loading work on the fields alone, and texture handles belong to the bound scene, so they must be
 * released before it is let go.
 */
#include "SCOIGfxShader.h"

#include "Shader.h"

#include <Attribute.h>
#include <IClassStorage.h>
#include <IRTS.h>
#include <ISCOFeedback.h>
#include <RtsMessage.h>
#include <SCOVersion.h>
#include <ScriptTypes.h>
#include <StoredField.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

namespace
{
constexpr DATATYPEID DT_WAVEFORM = DT_ANIMATIONFUNCTION;

// Copies the raw bytes of the field, so the caller's buffer needs room for sizeof(T).
template <typename T> bool Out(void* v, const T& field)
{
    return CopyAttributeOut(v, &field, sizeof(T));
}
// The setters stop on a false result before they touch the pass, so a failed copy never reaches
// it.
template <typename T> bool In(T& field, void* v)
{
    return CopyAttributeIn(&field, v, sizeof(T));
}

// Starts from the reset state and sets only the offset.
Waveform Constant(float value)
{
    Waveform w;
    Waveform::Reset(&w);
    w.offset = value;
    return w;
}

// Channels are clamped, so that a factor above 1 or below 0 never spills into the neighbours.
std::uint32_t Channel(float value)
{
    // The cast drops the fraction: 255 * 0.5 = 127.5 becomes 127.
    return value <= 0 ? 0u : value >= 255 ? 255u : std::uint32_t(value);
}

// Replaces t by the product t * m, both 3x3 and stored row by row.
void Multiply(float* t, const float* m)
{
    // The product is built aside because a row of t is still read for its later columns after the
    // first has been computed.
    float r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i * 3 + j] = t[i * 3] * m[j] + t[i * 3 + 1] * m[3 + j] + t[i * 3 + 2] * m[6 + j];
    std::memcpy(t, r, sizeof r);
}

// The matrix of one texture-coordinate modifier; false for kinds that do nothing.
bool KindMatrix(std::uint32_t kind, float w, float* m)
{
    // Each kind changes the identity in one place, except the rotation, which sets four elements.
    // The identity is written even when the result is false.
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(m, identity, sizeof identity);
    switch (kind)
    {
    // Kinds 1 and 2 put w in the third column, a shift of the first or second coordinate of a
    // column vector (u, v, 1). Kinds 3 and 4 scale these coordinates, and 6 and 7 shear one by the
    // other.
    case 1:
        m[2] = w;
        return true;
    case 2:
        m[5] = w;
        return true;
    case 3:
        m[0] = w;
        return true;
    case 4:
        m[4] = w;
        return true;
    case 5:
    {
        // w counts full turns: 0.25 gives a quarter turn, with m[0] and m[4] about 0, m[1] = -1
        // and m[3] = 1.
        const float a = float(2.0 * M_PI * double(w));
        m[0] = std::cos(a), m[1] = -std::sin(a), m[3] = std::sin(a), m[4] = std::cos(a);
        return true;
    }
    case 6:
        m[1] = w;
        return true;
    case 7:
        m[3] = w;
        return true;
    default:
        return false;
    }
}

// These must match the array names in the attribute table, because SetModifierCount reports a
// changed array under them.
constexpr char kTexCoordModifiers[] = "TexCoordModifiers", kSecondaryTexCoordModifiers[] = "SecondaryTexCoordModifiers";
} // namespace

SCOIGfxShader::SCOIGfxShader(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor)
{
    // A factor of 1 leaves the stored colour and alpha unchanged until a modifier is set.
    m_ColorModifier.all = m_ColorModifier.red = m_ColorModifier.green = m_ColorModifier.blue = Constant(1.0f);
    m_ColorModifier.perChannel = false;
    m_AlphaModifier = Constant(1.0f);
    m_SecondaryAlphaModifier = Constant(1.0f);
}

SCOIGfxShader::~SCOIGfxShader() = default;

bool SCOIGfxShader::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // The setters are wrapped in NotifyRow with the attribute's own name. The two modifier arrays
    // have count 0 here, as their length varies; the Size row stands before its array, so that
    // writing in table order sizes the list before it is filled.
    static const Attribute rows[] = {
        {DT_BOOL, 1, "BackfaceCulling", true, true, true, GetRow<&SCOIGfxShader::GetBackfaceCulling>,
         NotifyRow<&SCOIGfxShader::SetBackfaceCulling, "BackfaceCulling">},
        {DT_BLENDMODE, 1, "BlendMode", true, true, true, GetRow<&SCOIGfxShader::GetBlendMode>,
         NotifyRow<&SCOIGfxShader::SetBlendMode, "BlendMode">},
        {DT_ALPHATESTMODE, 1, "AlphaTestMode", false, false, true, GetRow<&SCOIGfxShader::GetAlphaTestMode>,
         NotifyRow<&SCOIGfxShader::SetAlphaTestMode, "AlphaTestMode">},
        {DT_DWORD, 1, "Color", true, true, true, GetRow<&SCOIGfxShader::GetColor>,
         NotifyRow<&SCOIGfxShader::SetColor, "Color">},
        {DT_COLORMODIFIER, 1, "ColorModifier", true, true, true, GetRow<&SCOIGfxShader::GetColorModifier>,
         NotifyRow<&SCOIGfxShader::SetColorModifier, "ColorModifier">},
        {DT_WAVEFORM, 1, "AlphaModifier", true, true, true, GetRow<&SCOIGfxShader::GetAlphaModifier>,
         NotifyRow<&SCOIGfxShader::SetAlphaModifier, "AlphaModifier">},
        {DT_FILENAME, 1, "Texture", true, true, true, GetRow<&SCOIGfxShader::GetTexture>,
         NotifyRow<&SCOIGfxShader::SetTexture, "Texture">},
        {DT_TEXATTRIBUTES, 1, "TextureAttributes", true, true, true,
         GetRow<&SCOIGfxShader::GetPrimaryTextureAttributes>,
         NotifyRow<&SCOIGfxShader::SetPrimaryTextureAttributes, "TextureAttributes">},
        {DT_INT, 1, "TexCoordModifiersSize", true, true, true, GetRow<&SCOIGfxShader::GetTexCoordModifiersSize>,
         NotifyRow<&SCOIGfxShader::SetTexCoordModifiersSize, "TexCoordModifiersSize">},
        {DT_TEXCOORDMODIFIER, 0, "TexCoordModifiers", true, true, true, GetRow<&SCOIGfxShader::GetTexCoordModifiers>,
         NotifyRow<&SCOIGfxShader::SetTexCoordModifiers, "TexCoordModifiers">},
        {DT_BLENDMODE, 1, "TextureOperation", true, true, true, GetRow<&SCOIGfxShader::GetTextureOperation>,
         NotifyRow<&SCOIGfxShader::SetTextureOperation, "TextureOperation">},
        {DT_FILENAME, 1, "SecondaryTexture", true, true, true, GetRow<&SCOIGfxShader::GetSecondaryTexture>,
         NotifyRow<&SCOIGfxShader::SetSecondaryTexture, "SecondaryTexture">},
        {DT_TEXATTRIBUTES, 1, "SecondaryTexAttributes", true, true, true,
         GetRow<&SCOIGfxShader::GetSecondaryTextureAttributes>,
         NotifyRow<&SCOIGfxShader::SetSecondaryTextureAttributes, "SecondaryTexAttributes">},
        {DT_DWORD, 1, "SecondaryAlpha", true, true, true, GetRow<&SCOIGfxShader::GetSecondaryAlpha>,
         NotifyRow<&SCOIGfxShader::SetSecondaryAlpha, "SecondaryAlpha">},
        {DT_WAVEFORM, 1, "SecondaryAlphaModifier", true, true, true, GetRow<&SCOIGfxShader::GetSecondaryAlphaModifier>,
         NotifyRow<&SCOIGfxShader::SetSecondaryAlphaModifier, "SecondaryAlphaModifier">},
        {DT_INT, 1, "SecondaryTexCoordModifiersSize", true, true, true,
         GetRow<&SCOIGfxShader::GetSecondaryTexCoordModifiersSize>,
         NotifyRow<&SCOIGfxShader::SetSecondaryTexCoordModifiersSize, "SecondaryTexCoordModifiersSize">},
        {DT_TEXCOORDMODIFIER, 0, "SecondaryTexCoordModifiers", true, true, true,
         GetRow<&SCOIGfxShader::GetSecondaryTexCoordModifiers>,
         NotifyRow<&SCOIGfxShader::SetSecondaryTexCoordModifiers, "SecondaryTexCoordModifiers">},
    };
    return WalkAttributes(rows, std::size(rows), "SCOIGfxShader", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool SCOIGfxShader::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool SCOIGfxShader::QueryInterface(DWORD interfaceId, void** out)
{
    // The cast picks the ISCO_AssetInfo part of the object, whose address may differ from that of
    // the object itself.
    if (interfaceId == ID_ISCO_AssetInfo)
        return OfferInterface(static_cast<ISCO_AssetInfo*>(this), out);
    return RtsObject::QueryInterface(interfaceId, out);
}

void SCOIGfxShader::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

// ---- accessors -------------------------------------------------------------------------------

bool SCOIGfxShader::GetBackfaceCulling(void* v)
{
    return Out(v, m_bBackfaceCulling);
}
bool SCOIGfxShader::SetBackfaceCulling(void* v)
{
    if (!v)
        return false;
    // Reads one byte and takes a nonzero value as true, so the bool never holds a bit pattern
    // other than 0 or 1.
    m_bBackfaceCulling = *static_cast<const std::uint8_t*>(v) != 0;
    if (m_pPass)
        m_pPass->SetBackfaceCulling(m_bBackfaceCulling);
    return true;
}
bool SCOIGfxShader::GetBlendMode(void* v)
{
    return Out(v, m_uiBlendMode);
}
bool SCOIGfxShader::SetBlendMode(void* v)
{
    if (!In(m_uiBlendMode, v))
        return false;
    // Without a pass the value just waits in the field; SetIndoorScene pushes it when a level is
    // bound.
    if (m_pPass)
        m_pPass->SetBlendMode(m_uiBlendMode);
    return true;
}
bool SCOIGfxShader::GetAlphaTestMode(void* v)
{
    return Out(v, m_uiAlphaTestMode);
}
bool SCOIGfxShader::SetAlphaTestMode(void* v)
{
    if (!In(m_uiAlphaTestMode, v))
        return false;
    if (m_pPass)
        m_pPass->SetAlphaTestMode(m_uiAlphaTestMode);
    return true;
}
bool SCOIGfxShader::GetColor(void* v)
{
    return Out(v, m_dwColor);
}
bool SCOIGfxShader::SetColor(void* v)
{
    if (!In(m_dwColor, v))
        return false;
    // The pass holds the colour multiplied by the modifiers, so a new base colour means computing
    // the product again, at the time of the last evaluation.
    ApplyColorModifiers();
    return true;
}
bool SCOIGfxShader::GetColorModifier(void* v)
{
    return Out(v, m_ColorModifier);
}
bool SCOIGfxShader::SetColorModifier(void* v)
{
    if (!In(m_ColorModifier, v))
        return false;
    ApplyColorModifiers();
    return true;
}
bool SCOIGfxShader::GetAlphaModifier(void* v)
{
    return Out(v, m_AlphaModifier);
}
bool SCOIGfxShader::SetAlphaModifier(void* v)
{
    if (!In(m_AlphaModifier, v))
        return false;
    ApplyColorModifiers();
    return true;
}
bool SCOIGfxShader::GetTexture(void* v)
{
    if (!v)
        return false;
    // The buffer must have 256 bytes; a longer name would be cut to 255 characters and the closing
    // zero.
    std::snprintf(static_cast<char*>(v), 256, "%s", m_Texture.GetString());
    return true;
}
bool SCOIGfxShader::SetTexture(void* v)
{
    if (!v)
        return false;
    // The limit of 255 fits the 256-byte buffer that GetTexture fills.
    m_Texture.Assign(static_cast<const char*>(v), 255);
    // Releases the former texture first. With an empty name or no scene the handle becomes -1, and
    // a bound pass is given that -1 as well.
    CreateShaderTexture(m_Texture.GetString(), &m_TextureInfo);
    if (m_pPass)
        m_pPass->texture = m_TextureInfo.handle;
    return true;
}
bool SCOIGfxShader::GetSecondaryTexture(void* v)
{
    if (!v)
        return false;
    std::snprintf(static_cast<char*>(v), 256, "%s", m_SecondaryTexture.GetString());
    return true;
}
bool SCOIGfxShader::SetSecondaryTexture(void* v)
{
    if (!v)
        return false;
    m_SecondaryTexture.Assign(static_cast<const char*>(v), 255);
    CreateShaderTexture(m_SecondaryTexture.GetString(), &m_SecondaryTextureInfo);
    if (m_pPass)
        m_pPass->secondaryTexture = m_SecondaryTextureInfo.handle;
    return true;
}

namespace
{
// Packs the two clamp flags into one number, U as 1 and V as 2, so clamping in both directions
// gives 3.
tagTexAttributes ReadAttributes(const CTextureInfoExt& info)
{
    return tagTexAttributes{std::uint32_t(info.clampU) + 2u * std::uint32_t(info.clampV), info.oneBitAlpha, info.filter,
                            info.mipmaps};
}
// The reverse of ReadAttributes. A clamp value outside 1 to 3 clamps in neither direction. The
// handle is left alone, so a loaded texture keeps its old attributes until ReloadLayer runs.
void WriteAttributes(CTextureInfoExt& info, const tagTexAttributes& a)
{
    info.clampU = a.clamp == 1 || a.clamp == 3;
    info.clampV = a.clamp == 2 || a.clamp == 3;
    info.oneBitAlpha = a.oneBitAlpha;
    info.filter = a.filter;
    info.mipmaps = a.mipmaps;
}
// The buffer form has 7 bytes: the clamp value in bytes 0 to 3, then one byte per flag. memcpy
// avoids an alignment demand on the buffer, and a nonzero flag byte counts as true.
tagTexAttributes FromBuffer(const void* v)
{
    const auto* b = static_cast<const std::uint8_t*>(v);
    tagTexAttributes a{};
    std::memcpy(&a.clamp, b, 4);
    a.oneBitAlpha = b[4] != 0;
    a.filter = b[5] != 0;
    a.mipmaps = b[6] != 0;
    return a;
}
} // namespace

void SCOIGfxShader::ReloadLayer(bool secondary)
{
    // The attributes take effect when a texture is created, so a loaded one has to be created
    // again. With no scene or a handle of -1 there is nothing to reload, and the new attributes
    // wait in the info for the next creation.
    CTextureInfoExt& info = secondary ? m_SecondaryTextureInfo : m_TextureInfo;
    if (!m_pScene || info.handle == -1)
        return;
    CreateShaderTexture((secondary ? m_SecondaryTexture : m_Texture).GetString(), &info);
    if (m_pPass)
        (secondary ? m_pPass->secondaryTexture : m_pPass->texture) = info.handle;
}

bool SCOIGfxShader::GetPrimaryTextureAttributes(void* v)
{
    return Out(v, ReadAttributes(m_TextureInfo));
}
bool SCOIGfxShader::SetPrimaryTextureAttributes(void* v)
{
    if (!v)
        return false;
    // The attributes must be stored before the reload, which creates the texture from this same
    // info.
    WriteAttributes(m_TextureInfo, FromBuffer(v));
    ReloadLayer(false);
    return true;
}
bool SCOIGfxShader::GetSecondaryTextureAttributes(void* v)
{
    return Out(v, ReadAttributes(m_SecondaryTextureInfo));
}
bool SCOIGfxShader::SetSecondaryTextureAttributes(void* v)
{
    if (!v)
        return false;
    WriteAttributes(m_SecondaryTextureInfo, FromBuffer(v));
    ReloadLayer(true);
    return true;
}

// Resizes a modifier list, keeping the entries that still fit. The caller must apply the list
// afterwards, since the matrix in the pass is not touched here.
bool SCOIGfxShader::SetModifierCount(std::vector<tagTexCoordModifier>& list, std::uint32_t count, const char* arrayName)
{
    if (count > MaxModifiers)
        count = MaxModifiers;
    const std::size_t before = list.size();
    // New entries have kind 0, which ApplyModifierList skips, so growing the list does not change
    // the picture until they are filled in.
    tagTexCoordModifier fresh{};
    Waveform::Reset(&fresh.wave);
    list.resize(count, fresh);
    // A new size changes the array attribute too, so it is reported under its own name. An
    // unchanged size reports nothing, nor does a change during loading.
    if (before != count && IsFeedbackEnabled() && !IsLoading())
        g_pRTS->GetFeedback()->OnAttributeChanged(GetName(), arrayName);
    return true;
}

bool SCOIGfxShader::GetTexCoordModifiersSize(void* v)
{
    return Out(v, std::int32_t(m_TexCoordModifiers.size()));
}
bool SCOIGfxShader::SetTexCoordModifiersSize(void* v)
{
    std::int32_t n = 0;
    if (!In(n, v))
        return false;
    // A negative count, such as -3, becomes 0; converted directly to unsigned it would turn into a
    // huge number and end up at MaxModifiers.
    SetModifierCount(m_TexCoordModifiers, n < 0 ? 0u : std::uint32_t(n), kTexCoordModifiers);
    ApplyTexCoordModifiers();
    return true;
}
bool SCOIGfxShader::GetTexCoordModifiers(void* v)
{
    if (!v)
        return false;
    // Writes as many entries as the list holds, so the caller must read the size first and provide
    // that much room.
    std::memcpy(v, m_TexCoordModifiers.data(), m_TexCoordModifiers.size() * sizeof(tagTexCoordModifier));
    return true;
}
bool SCOIGfxShader::SetTexCoordModifiers(void* v)
{
    if (!v)
        return false;
    // Reads exactly the current number of entries from v and does not change the count, which has
    // to be set beforehand.
    std::memcpy(m_TexCoordModifiers.data(), v, m_TexCoordModifiers.size() * sizeof(tagTexCoordModifier));
    ApplyTexCoordModifiers();
    return true;
}
bool SCOIGfxShader::GetTextureOperation(void* v)
{
    return Out(v, m_uiTextureOperation);
}
bool SCOIGfxShader::SetTextureOperation(void* v)
{
    if (!In(m_uiTextureOperation, v))
        return false;
    // The texture operation is the blend mode of the second layer in the pass.
    if (m_pPass)
        m_pPass->SetSecondaryBlendMode(m_uiTextureOperation);
    return true;
}
bool SCOIGfxShader::GetSecondaryAlpha(void* v)
{
    return Out(v, m_dwSecondaryAlpha);
}
bool SCOIGfxShader::SetSecondaryAlpha(void* v)
{
    if (!In(m_dwSecondaryAlpha, v))
        return false;
    ApplySecondaryAlphaModifier();
    return true;
}
bool SCOIGfxShader::GetSecondaryAlphaModifier(void* v)
{
    return Out(v, m_SecondaryAlphaModifier);
}
bool SCOIGfxShader::SetSecondaryAlphaModifier(void* v)
{
    if (!In(m_SecondaryAlphaModifier, v))
        return false;
    ApplySecondaryAlphaModifier();
    return true;
}
bool SCOIGfxShader::GetSecondaryTexCoordModifiersSize(void* v)
{
    return Out(v, std::int32_t(m_SecondaryTexCoordModifiers.size()));
}
bool SCOIGfxShader::SetSecondaryTexCoordModifiersSize(void* v)
{
    std::int32_t n = 0;
    if (!In(n, v))
        return false;
    SetModifierCount(m_SecondaryTexCoordModifiers, n < 0 ? 0u : std::uint32_t(n), kSecondaryTexCoordModifiers);
    ApplySecondaryTexCoordModifiers();
    return true;
}
bool SCOIGfxShader::GetSecondaryTexCoordModifiers(void* v)
{
    if (!v)
        return false;
    std::memcpy(v, m_SecondaryTexCoordModifiers.data(),
                m_SecondaryTexCoordModifiers.size() * sizeof(tagTexCoordModifier));
    return true;
}
bool SCOIGfxShader::SetSecondaryTexCoordModifiers(void* v)
{
    if (!v)
        return false;
    std::memcpy(m_SecondaryTexCoordModifiers.data(), v,
                m_SecondaryTexCoordModifiers.size() * sizeof(tagTexCoordModifier));
    ApplySecondaryTexCoordModifiers();
    return true;
}

// ---- binding and animation -------------------------------------------------------------------

void SCOIGfxShader::SetIndoorScene(CIndoorScene* scene, std::uint32_t shaderIndex)
{
    if (!scene)
    {
        // The level is going away: its passes and device textures with it.
        if (m_pScene)
        {
            // Both textures are released while m_pScene is still set, because DestroyShaderTexture
            // gives a handle back only through it.
            DestroyShaderTexture(&m_TextureInfo);
            DestroyShaderTexture(&m_SecondaryTextureInfo);
        }
        m_pScene = nullptr;
        m_pPass = nullptr;
        return;
    }
    m_pScene = scene;
    // An index past the end, or a shader of another type, leaves no pass. The setters then only
    // store values, and Run switches the object off.
    m_pPass = shaderIndex < scene->shaders.size() ? dynamic_cast<CTexAnimShader*>(scene->shaders[shaderIndex].get())
                                                  : nullptr;
    if (m_pPass)
    {
        m_pPass->SetBackfaceCulling(m_bBackfaceCulling);
        m_pPass->SetBlendMode(m_uiBlendMode);
        m_pPass->SetAlphaTestMode(m_uiAlphaTestMode);
        m_pPass->SetSecondaryBlendMode(m_uiTextureOperation);
    }
    // The textures are created even when no pass was found, since they depend on the scene alone.
    CreateShaderTexture(m_Texture.GetString(), &m_TextureInfo);
    CreateShaderTexture(m_SecondaryTexture.GetString(), &m_SecondaryTextureInfo);
    if (m_pPass)
    {
        m_pPass->texture = m_TextureInfo.handle;
        m_pPass->secondaryTexture = m_SecondaryTextureInfo.handle;
    }
    // Computes colours and matrices now, from the stored start and current time, so the pass has
    // valid values before the first Run.
    ApplyColorModifiers();
    ApplyTexCoordModifiers();
    ApplySecondaryAlphaModifier();
    ApplySecondaryTexCoordModifiers();
}

void SCOIGfxShader::CreateShaderTexture(const char* name, CTextureInfoExt* info)
{
    // The old texture goes back to the scene before its handle is overwritten; otherwise it could
    // no longer be released.
    if (m_pScene)
        m_pScene->ReleaseTextureInfo(*info);
    info->handle = -1;
    if (!name || !*name || !m_pScene)
        return;
    const std::size_t n = std::strlen(name);
    // Alpha is decided by the last three characters, with case respected: "wall.tga" has it,
    // "wall.TGA" does not. The length test keeps the pointer from moving before the start of a
    // short name.
    info->alpha = n >= 3 && std::strcmp(name + n - 3, "tga") == 0;
    m_pScene->CreateTexture(name, *info);
}

void SCOIGfxShader::DestroyShaderTexture(CTextureInfoExt* info)
{
    // Without a scene only the handle is reset. A second call is harmless to the fields, as the
    // handle is already -1.
    if (m_pScene)
        m_pScene->ReleaseTextureInfo(*info);
    info->handle = -1;
}

bool SCOIGfxShader::ApplyAllModifiers()
{
    // With no pass there is nothing to animate, so the object reports this and deactivates itself.
    // The result false also tells Run that no waveform is going on.
    if (!m_pPass)
    {
        RtsMessage(1, "SCOIGfxShader::Run", "'%s': Run for SCOIGfxShader without level", GetName());
        g_pRTS->Deactivate(m_hSelf, m_hSelf, true);
        return false;
    }
    // The engine's milliseconds become seconds, as in Activate: 1500 gives 1.5.
    m_fTime = float(g_pRTS->GetTime()) * 0.001f;
    bool running = ApplyColorModifiers();
    // The call stands to the left of || so that it is made even when running is already true; the
    // other way round a running colour would freeze the texture matrix.
    running = ApplyTexCoordModifiers() || running;
    // With operation 0 the second layer is not evaluated, and its waveforms cannot keep the object
    // active. The secondary alpha counts only for operation 5.
    if (m_uiTextureOperation != 0)
    {
        if (m_uiTextureOperation == 5)
            running = ApplySecondaryAlphaModifier() || running;
        running = ApplySecondaryTexCoordModifiers() || running;
    }
    return running;
}

bool SCOIGfxShader::ApplyColorModifiers()
{
    if (!m_pPass)
        return false;
    bool running = false;
    const tagColorModifier& m = m_ColorModifier;
    // Either the common wave or the three channel waves are evaluated, so the unused ones cannot
    // set running. Alpha has its own wave in both cases.
    const float all = m.perChannel ? 0.0f : Waveform::Evaluate(&m.all, m_fStartTime, m_fTime, &running);
    const float r = m.perChannel ? Waveform::Evaluate(&m.red, m_fStartTime, m_fTime, &running) : all;
    const float g = m.perChannel ? Waveform::Evaluate(&m.green, m_fStartTime, m_fTime, &running) : all;
    const float b = m.perChannel ? Waveform::Evaluate(&m.blue, m_fStartTime, m_fTime, &running) : all;
    const float a = Waveform::Evaluate(&m_AlphaModifier, m_fStartTime, m_fTime, &running);
    const std::uint32_t c = m_dwColor;
    // Alpha sits in the top byte, then red, green and blue. With colour 0xFF804020, colour factors
    // of 0.5 and an alpha factor of 1, the pass gets 0xFF402010.
    m_pPass->color = Channel(float(c >> 24) * a) << 24 | Channel(float((c >> 16) & 255) * r) << 16 |
                     Channel(float((c >> 8) & 255) * g) << 8 | Channel(float(c & 255) * b);
    return running;
}

bool SCOIGfxShader::ApplySecondaryAlphaModifier()
{
    if (!m_pPass)
        return false;
    bool running = false;
    const float a = Waveform::Evaluate(&m_SecondaryAlphaModifier, m_fStartTime, m_fTime, &running);
    // Only the low byte of the stored value is used; it moves to the top byte over white. A value
    // of 0x80 with a factor of 0.5 gives 0x40FFFFFF.
    m_pPass->secondaryColor = Channel(float(m_dwSecondaryAlpha & 255) * a) << 24 | 0x00FFFFFFu;
    return running;
}

bool SCOIGfxShader::ApplyModifierList(const std::vector<tagTexCoordModifier>& list, float* matrix, bool* running)
{
    // Multiplying from the last entry to the first makes the first entry act first on a column
    // vector. A scale of 2 (kind 3) followed by a shift of 0.5 (kind 1) gives the first row 2, 0,
    // 0.5, so u becomes 2u + 0.5.
    float t[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (std::size_t i = list.size(); i-- > 0;)
    {
        const std::uint32_t kind = list[i].kind;
        if (kind == 0)
            continue;
        const Waveform wave = list[i].wave;
        float m[9];
        // The wave is evaluated before the kind is judged, so an entry above 7 can still set
        // running, although it leaves the matrix alone.
        if (KindMatrix(kind, Waveform::Evaluate(&wave, m_fStartTime, m_fTime, running), m))
            Multiply(t, m);
    }
    // The target is overwritten even for an empty list, which resets it to the identity.
    std::memcpy(matrix, t, sizeof t);
    return *running;
}

bool SCOIGfxShader::ApplyTexCoordModifiers()
{
    if (!m_pPass)
        return false;
    bool running = false;
    return ApplyModifierList(m_TexCoordModifiers, m_pPass->texMatrix, &running);
}

bool SCOIGfxShader::ApplySecondaryTexCoordModifiers()
{
    if (!m_pPass)
        return false;
    bool running = false;
    return ApplyModifierList(m_SecondaryTexCoordModifiers, m_pPass->secondaryTexMatrix, &running);
}

void SCOIGfxShader::Activate(Handle activator, DWORD time)
{
    // The waveforms are measured from this moment; m_fStartTime is also saved, so a loaded shader
    // keeps its phase.
    m_fStartTime = float(time) * 0.001f;
    // Shows the first state at once instead of waiting for Run. The pass is tested here because
    // ApplyAllModifiers would otherwise deactivate the object in the middle of its activation.
    if (m_pPass)
        ApplyAllModifiers();
    RtsObject::Activate(activator, time);
}

// Evaluates the waveforms for the current time and deactivates the object once none of them is
// running; the pass keeps the last values written.
DWORD SCOIGfxShader::Run(DWORD)
{
    // Without a pass the modifiers have already switched the object off.
    if (!ApplyAllModifiers() && m_pPass)
        g_pRTS->Deactivate(m_hSelf, m_hSelf, true);
    return 0;
}

void SCOIGfxShader::AfterLoad()
{
    RtsObject::AfterLoad();
    // Loading fills only the field, so a pass that is already bound is told here when culling is
    // off.
    if (!m_bBackfaceCulling && m_pPass)
        m_pPass->SetBackfaceCulling(false);
    // The current time is not stored; it stays 0 until ApplyAllModifiers reads the clock.
    m_fTime = 0;
}

void SCOIGfxShader::OnBeforeDelete()
{
    // Releases what this object still holds before the base class cleans up. After an unbinding
    // the handles are already -1 and no scene is left to call.
    DestroyShaderTexture(&m_TextureInfo);
    DestroyShaderTexture(&m_SecondaryTextureInfo);
    RtsObject::OnBeforeDelete();
}

bool SCOIGfxShader::GetAssetInfo(AssetInfoCallback callback)
{
    // Reports each texture name that is not empty, the first layer before the second. The result
    // is false whether or not something was reported.
    for (const CDynString* name : {&m_Texture, &m_SecondaryTexture})
        if (callback && !name->IsEmpty())
        {
            tagASSETINFO info{};
            info.dwKind = 6;
            std::snprintf(info.szName, sizeof info.szName, "%s", name->GetString());
            callback(info);
        }
    return false;
}

// ---- stored form -----------------------------------------------------------------------------

int SCOIGfxShader::Serialize(IClassStorage* storage)
{
    // Both directions return 0 on failure, the same value that the second function supplies.
    return Guarded([&]() -> int { return storage->IsLoading() ? LoadStored(storage) : SaveStored(storage); },
                   [&]() -> int { return 0; });
}

namespace
{
// Writes the count before the entries, because ReadModifiers must size its list before reading
// them.
bool TransferModifiers(IClassStorage* s, std::vector<tagTexCoordModifier>& list)
{
    std::uint32_t count = std::uint32_t(list.size());
    if (!Transfer(s, false, &count, 4))
        return false;
    for (tagTexCoordModifier& m : list)
        if (!tagTexCoordModifier::Serialize(&m, s))
            return false;
    return true;
}
// On failure the list may be partly filled, so LoadStored passes local lists and swaps them in
// only at the end.
bool ReadModifiers(IClassStorage* s, std::vector<tagTexCoordModifier>& list)
{
    std::uint32_t count = 0;
    // This system never stores more than the limit; a larger count is a damaged record.
    if (!Transfer(s, true, &count, 4) || count > SCOIGfxShader::MaxModifiers)
        return false;
    list.assign(count, tagTexCoordModifier{});
    for (tagTexCoordModifier& m : list)
    {
        Waveform::Reset(&m.wave);
        if (!tagTexCoordModifier::Serialize(&m, s))
            return false;
    }
    return true;
}
} // namespace

int SCOIGfxShader::SaveStored(IClassStorage* s)
{
    // The order of these writes is the file format, and LoadStored must read in the same order. A
    // new field belongs before the base class data and needs a higher Version, so that older
    // records can still be told apart.
    CSCOVersion version(Version);
    tagTexAttributes primary = ReadAttributes(m_TextureInfo), secondary = ReadAttributes(m_SecondaryTextureInfo);
    std::uint8_t culling = m_bBackfaceCulling ? 1 : 0;
    if (!version.Serialize(s) || !Transfer(s, false, &m_uiBlendMode, 4) || !Transfer(s, false, &m_uiAlphaTestMode, 4) ||
        !Transfer(s, false, &m_dwColor, 4) || !tagColorModifier::Serialize(&m_ColorModifier, s) ||
        !Waveform::Serialize(&m_AlphaModifier, s) || !m_Texture.Serialize(s) ||
        !Transfer(s, false, &m_uiTextureOperation, 4) || !m_SecondaryTexture.Serialize(s) ||
        !Transfer(s, false, &m_dwSecondaryAlpha, 4) || !Waveform::Serialize(&m_SecondaryAlphaModifier, s) ||
        !TransferModifiers(s, m_TexCoordModifiers) || !TransferModifiers(s, m_SecondaryTexCoordModifiers) ||
        !Transfer(s, false, &primary, 7) || !Transfer(s, false, &secondary, 7) ||
        !Transfer(s, false, &m_fStartTime, 4) || !Transfer(s, false, &culling, 1))
        return 0;
    return RtsObject::Serialize(s);
}

// Everything is read aside first: a damaged record leaves the shader as it was.
int SCOIGfxShader::LoadStored(IClassStorage* s)
{
    CSCOVersion version(Version);
    // A record from a newer version is refused, since its layout is unknown here.
    if (!version.Serialize(s) || version.GetVersion() > Version)
        return 0;
    const int v = version.GetVersion();
    std::uint32_t blend = 0, alphaTest = 0, colour = 0, operation = 0, secondaryAlpha = 0;
    tagColorModifier colourModifier = m_ColorModifier;
    Waveform alphaModifier = m_AlphaModifier, secondaryAlphaModifier = m_SecondaryAlphaModifier;
    CDynString texture, secondaryTexture;
    std::vector<tagTexCoordModifier> modifiers, secondaryModifiers;
    // The starting values serve records that lack a field: version 1 keeps the current texture
    // attributes, versions before 4 start at time 0, and those before 5 have culling on.
    tagTexAttributes primary = ReadAttributes(m_TextureInfo), secondary = ReadAttributes(m_SecondaryTextureInfo);
    float startTime = 0;
    std::uint8_t culling = 1;
    if (!Transfer(s, true, &blend, 4) || !Transfer(s, true, &alphaTest, 4) || !Transfer(s, true, &colour, 4) ||
        !tagColorModifier::Serialize(&colourModifier, s) || !Waveform::Serialize(&alphaModifier, s) ||
        !texture.Serialize(s) || !Transfer(s, true, &operation, 4) || !secondaryTexture.Serialize(s) ||
        !Transfer(s, true, &secondaryAlpha, 4) || !Waveform::Serialize(&secondaryAlphaModifier, s) ||
        !ReadModifiers(s, modifiers) || !ReadModifiers(s, secondaryModifiers))
        return 0;
    if (v >= 2)
    {
        std::uint8_t raw[2][7];
        if (!Transfer(s, true, raw[0], 7) || !Transfer(s, true, raw[1], 7))
            return 0;
        primary = FromBuffer(raw[0]);
        secondary = FromBuffer(raw[1]);
    }
    // Only version 3 has these five bytes. They are read and dropped so that the base class data
    // after them start at the right place.
    if (v == 3)
    {
        std::uint32_t dropped = 0;
        std::uint8_t droppedFlag = 0;
        if (!Transfer(s, true, &dropped, 4) || !Transfer(s, true, &droppedFlag, 1))
            return 0;
    }
    if (v >= 4 && !Transfer(s, true, &startTime, 4))
        return 0;
    if (v >= 5 && !Transfer(s, true, &culling, 1))
        return 0;
    // The base class data come last in the record and are read before the fields below are
    // assigned, so a failure here also leaves those fields unchanged.
    if (!RtsObject::Serialize(s))
        return 0;
    // From here on no read can fail. The fields are assigned directly rather than through the
    // setters, which would create textures and write to the pass during loading.
    m_uiBlendMode = blend;
    m_uiAlphaTestMode = alphaTest;
    m_dwColor = colour;
    m_ColorModifier = colourModifier;
    m_AlphaModifier = alphaModifier;
    m_Texture.Assign(texture.GetString(), 255);
    m_uiTextureOperation = operation;
    m_SecondaryTexture.Assign(secondaryTexture.GetString(), 255);
    m_dwSecondaryAlpha = secondaryAlpha;
    m_SecondaryAlphaModifier = secondaryAlphaModifier;
    m_TexCoordModifiers.swap(modifiers);
    m_SecondaryTexCoordModifiers.swap(secondaryModifiers);
    // Changes only the attributes in the infos; their handles stay as they are.
    WriteAttributes(m_TextureInfo, primary);
    WriteAttributes(m_SecondaryTextureInfo, secondary);
    m_fStartTime = startTime;
    m_bBackfaceCulling = culling != 0;
    return 1;
}

// ---- the factory -----------------------------------------------------------------------------

SCOIGfxShaderFactory::SCOIGfxShaderFactory() : RtsObjectFactory("SCOIGfxShader") {}

int SCOIGfxShaderFactory::Serialize(IClassStorage* storage)
{
    // The factory's own record is just a version number, counted separately from
    // SCOIGfxShader::Version.
    CSCOVersion version(1);
    return version.Serialize(storage) ? 1 : 0;
}

RtsObject* SCOIGfxShaderFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Gives null instead of throwing when memory for the object runs out, so the caller must check
    // the result.
    return new (std::nothrow) SCOIGfxShader(objectGUID, classGUID, descriptor);
}

_GUID SCOIGfxShaderFactory::GetClassGUID()
{
    return CLSID_SCOIGfxShader;
}

CSCOVersion SCOIGfxShaderFactory::GetSCOVersion()
{
    // The same number that SaveStored writes at the head of a shader's record.
    return CSCOVersion(SCOIGfxShader::Version);
}

const char* SCOIGfxShaderFactory::GetSCOGroup(DWORD)
{
    return nullptr;
}
