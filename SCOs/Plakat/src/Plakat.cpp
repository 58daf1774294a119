// The billboard object: its fields, the attribute table with its accessors, the vertex and
// coordinate arrays, the shape presets, the stored form and the factory.
#include "Plakat.h"

#include <IDatatypeManager.h>
#include <IRTS.h>
#include <ISCOFeedback.h>
#include <RtsMessage.h>
#include <SCOVersion.h>
#include <StoredField.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <strings.h>
#include <type_traits>
#include <vector>

namespace
{
// The names of the rows, shared by the table and the setters' reports.
constexpr char kVisible[] = "Visible";
constexpr char kWriteZBuffer[] = "WriteZBuffer";
constexpr char kDisableFog[] = "DisableFog";
constexpr char kShapePreset[] = "ShapePreset";
constexpr char kScale[] = "Scale";
constexpr char kShapeFile[] = "ShapeFile";
constexpr char kTexture[] = "Texture";
constexpr char kTexture2[] = "Texture2";
constexpr char kTextureBlend[] = "TextureBlend";
constexpr char kTextureBlend2[] = "TextureBlend2";
constexpr char kVertexArraySize[] = "VertexArraySize";
constexpr char kVertexArray[] = "VertexArray";
constexpr char kTextureCoordSize[] = "TextureCoordSize";
constexpr char kTextureCoord[] = "TextureCoord";
constexpr char kTextureCoord2Size[] = "TextureCoord2Size";
constexpr char kTextureCoord2[] = "TextureCoord2";
constexpr char kBlendMode[] = "BlendMode";
constexpr char kColor[] = "Color";
constexpr char kOrientationMode[] = "OrientationMode";
constexpr char kUpVector[] = "UpVector";
constexpr char kOutdoorGfx[] = "OutdoorGfx";
constexpr char kTextureSpeed[] = "TextureSpeed";
constexpr char kTextureSpeed2[] = "TextureSpeed2";
constexpr char kFramesX[] = "TextureAnimationFramesX";
constexpr char kFramesY[] = "TextureAnimationFramesY";
constexpr char kFramesPerSec[] = "TextureAnimationFramesPerSec";
constexpr char kCurFrame[] = "TextureAnimationCurFrame";
constexpr char kFramesX2[] = "TextureAnimationFramesX2";
constexpr char kFramesY2[] = "TextureAnimationFramesY2";
constexpr char kFramesPerSec2[] = "TextureAnimationFramesPerSec2";
constexpr char kCurFrame2[] = "TextureAnimationCurFrame2";

constexpr char kOutputNull[] = "Pointer to output buffer is NULL";
constexpr char kInputNull[] = "Pointer to input data is NULL";
constexpr char kInputBufferNull[] = "Pointer to input buffer is NULL";

// A name buffer holds 254 characters and the terminating zero.
constexpr std::size_t kNameLimit = 255;

// Builds one table row. The ordinary argument sets both flag1 and copy, so a row is either
// ordinary in both respects or in neither; convert is set for all rows.
Attribute Row(DATATYPEID type, DWORD count, const char* name, bool ordinary, AttributeAccessor get,
              AttributeAccessor set)
{
    Attribute row{};
    row.type = type;
    row.count = count;
    // The row was zeroed above and the copy stops one short of the buffer, so the name is
    // terminated even if it had to be cut.
    std::strncpy(row.name, name, sizeof(row.name) - 1);
    row.flag1 = ordinary;
    row.copy = ordinary;
    row.convert = true;
    row.get = get;
    row.set = set;
    return row;
}

// Texture stage operations of the device and the attribute's values, one to one.
constexpr std::uint32_t kStageOps[4] = {0, 2, 3, 5};

// The null entry closes the list that GetSCOGroup passes to GroupAt.
const char* const s_Groups[] = {"Effects", nullptr};
} // namespace

// ---- construction ----------------------------------------------------------------------------

Plakat::Plakat(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor), m_UpVector(0, 0, 1), m_Vertices(1), m_Scale(1, 1, 1), m_Layers(2)
{
    // One vertex at the origin and one pair per layer, so that a billboard drawn or handed over
    // before it has a shape reads only coordinates that exist.
    m_Vertices[0] = _Point3<float>(0, 0, 0);
    m_Layers[0].Resize(1);
    m_Layers[1].Resize(1);
}

Plakat::~Plakat() = default;

// The allocation does not throw: when memory runs out the caller gets a null pointer and has to
// check for it.
RtsObject* Plakat::Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return new (std::nothrow) Plakat(objectGUID, classGUID, descriptor);
}

// ---- reports ---------------------------------------------------------------------------------

const char* Plakat::Name()
{
    const char* name = GetName();
    // An unnamed object yields an empty string, so the result can go straight into a %s or to the
    // feedback.
    return name ? name : "";
}

// Formats a message and hands it to the runtime. Without a runtime it does nothing, so the setters
// can call it at any time.
void Plakat::Report(int level, const char* source, const char* format, ...) const
{
    if (!g_pRTS)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    // Text beyond 511 characters is cut off.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The finished text goes through "%s", because a percent sign inside it, for instance from an
    // object name, would otherwise be read as a format again.
    RtsMessage(level, source, "%s", text);
}

void Plakat::ObjectChanged()
{
    // Both the runtime and its feedback may be absent; then the change simply goes unannounced.
    ISCOFeedback* feedback = g_pRTS ? g_pRTS->GetFeedback() : nullptr;
    if (feedback)
        feedback->OnObjectChanged(Name());
}

// Tells the feedback that one attribute changed. The setters use it for values they altered as a
// side effect, such as the preset that turns custom when a vertex is written.
void Plakat::AttributeChanged(const char* attribute)
{
    ISCOFeedback* feedback = g_pRTS ? g_pRTS->GetFeedback() : nullptr;
    if (feedback)
        feedback->OnAttributeChanged(Name(), attribute);
}

// ---- interfaces ------------------------------------------------------------------------------

bool Plakat::QueryInterface(DWORD interfaceId, void** out)
{
    // One interface pointer answers both ids, the drawing and the bounding box. The cast selects
    // the right base inside the object, as the class has more than one.
    if (interfaceId == ID_ISCO_DrawSelf3D || interfaceId == ID_ISCO_BoundingBox)
        return OfferInterface(static_cast<ISCO_DrawSelf3D*>(this), out);
    if (interfaceId == ID_ISCO_AssetInfo)
        return OfferInterface(static_cast<ISCO_AssetInfo*>(this), out);
    return RtsObject::QueryInterface(interfaceId, out);
}

void Plakat::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

bool Plakat::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

// Starts the walk at the base class, so the billboard's own rows are left out.
bool Plakat::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

// Builds the attribute table for one object and lets WalkAttributes find the row for the index.
// The table is rebuilt on each call because the array lengths and the ordinary flags depend on the
// object's present state. A null object is allowed: the rows then carry no vertices or
// coordinates, and the shape does not count as custom.
bool Plakat::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    auto* self = static_cast<Plakat*>(object);
    // The vertex and coordinate rows are ordinary rows only while the shape is custom.
    const bool custom = self && self->m_iShapePreset == BB_SHAPE_CUSTOM;
    const DWORD vertices = self ? self->m_Vertices.GetSize() : 0;
    const DWORD coords0 = self ? self->m_Layers[0].GetCount() : 0;
    const DWORD coords1 = self ? self->m_Layers[1].GetCount() : 0;
    using P = Plakat;
    // The order of the rows is a rule as well: OnCopyObject sets them from top to bottom, so the
    // array size must come before the arrays whose setters rely on it.
    const Attribute rows[] = {
        Row(DT_BOOL, 1, kVisible, true, GetRow<P, &P::GetVisible>, NotifyRow<P, &P::SetVisible, "Visible">),
        Row(DT_BOOL, 1, kWriteZBuffer, true, GetRow<P, &P::GetWriteZBuffer>,
            NotifyRow<P, &P::SetWriteZBuffer, "WriteZBuffer">),
        Row(DT_BOOL, 1, kDisableFog, true, GetRow<P, &P::GetDisableFog>, NotifyRow<P, &P::SetDisableFog, "DisableFog">),
        Row(DT_BB_SHAPEPRESET, 1, kShapePreset, true, GetRow<P, &P::GetShapePreset>,
            NotifyRow<P, &P::SetShapePreset, "ShapePreset">),
        Row(DT_VECTOR, 1, kScale, true, GetRow<P, &P::GetScale>, NotifyRow<P, &P::SetScale, "Scale">),
        Row(DT_FILENAME, 1, kShapeFile, false, GetRow<P, &P::GetShapeFile>,
            NotifyRow<P, &P::SetShapeFile, "ShapeFile">),
        Row(DT_FILENAME, 1, kTexture, true, GetRow<P, &P::GetTexture>, NotifyRow<P, &P::SetTexture, "Texture">),
        Row(DT_FILENAME, 1, kTexture2, true, GetRow<P, &P::GetTexture2>, NotifyRow<P, &P::SetTexture2, "Texture2">),
        Row(DT_BB_TEXBLEND, 1, kTextureBlend, true, GetRow<P, &P::GetTextureBlend>,
            NotifyRow<P, &P::SetTextureBlend, "TextureBlend">),
        Row(DT_BB_TEXBLEND, 1, kTextureBlend2, true, GetRow<P, &P::GetTextureBlend2>,
            NotifyRow<P, &P::SetTextureBlend2, "TextureBlend2">),
        Row(DT_INT, 1, kVertexArraySize, custom, GetRow<P, &P::GetVertexArraySize>,
            NotifyRow<P, &P::SetVertexArraySize, "VertexArraySize">),
        Row(DT_VECTOR, vertices, kVertexArray, custom, GetRow<P, &P::GetVertexArray>,
            NotifyRow<P, &P::SetVertexArray, "VertexArray">),
        Row(DT_INT, 1, kTextureCoordSize, false, GetRow<P, &P::GetTextureCoordSize>,
            NotifyRow<P, &P::SetTextureCoordSize, "TextureCoordSize">),
        Row(DT_VECTOR, coords0, kTextureCoord, custom, GetRow<P, &P::GetTextureCoord>,
            NotifyRow<P, &P::SetTextureCoord, "TextureCoord">),
        Row(DT_INT, 1, kTextureCoord2Size, false, GetRow<P, &P::GetTextureCoord2Size>,
            NotifyRow<P, &P::SetTextureCoordSize, "TextureCoord2Size">),
        Row(DT_VECTOR, coords1, kTextureCoord2, custom, GetRow<P, &P::GetTextureCoord2>,
            NotifyRow<P, &P::SetTextureCoord2, "TextureCoord2">),
        Row(DT_BB_BLENDMODE, 1, kBlendMode, true, GetRow<P, &P::GetBlendMode>,
            NotifyRow<P, &P::SetBlendMode, "BlendMode">),
        Row(DT_DWORD, 1, kColor, true, GetRow<P, &P::GetColor>, NotifyRow<P, &P::SetColor, "Color">),
        Row(DT_BB_ORIENTATION, 1, kOrientationMode, true, GetRow<P, &P::GetOrientationMode>,
            NotifyRow<P, &P::SetOrientationMode, "OrientationMode">),
        Row(DT_VECTOR, 1, kUpVector, true, GetRow<P, &P::GetUpVector>, NotifyRow<P, &P::SetUpVector, "UpVector">),
        Row(DT_SCO, 1, kOutdoorGfx, true, GetRow<P, &P::GetOutdoorGfx>, NotifyRow<P, &P::SetOutdoorGfx, "OutdoorGfx">),
        Row(DT_VECTOR, 1, kTextureSpeed, true, GetRow<P, &P::GetTextureSpeed>,
            NotifyRow<P, &P::SetTextureSpeed, "TextureSpeed">),
        Row(DT_VECTOR, 1, kTextureSpeed2, true, GetRow<P, &P::GetTextureSpeed2>,
            NotifyRow<P, &P::SetTextureSpeed2, "TextureSpeed2">),
        Row(DT_INT, 1, kFramesX, true, GetRow<P, &P::GetTextureAnimationFramesX>,
            NotifyRow<P, &P::SetTextureAnimationFramesX, "TextureAnimationFramesX">),
        Row(DT_INT, 1, kFramesY, true, GetRow<P, &P::GetTextureAnimationFramesY>,
            NotifyRow<P, &P::SetTextureAnimationFramesY, "TextureAnimationFramesY">),
        Row(DT_INT, 1, kFramesPerSec, true, GetRow<P, &P::GetTextureAnimationFramesPerSec>,
            NotifyRow<P, &P::SetTextureAnimationFramesPerSec, "TextureAnimationFramesPerSec">),
        Row(DT_INT, 1, kCurFrame, false, GetRow<P, &P::GetTextureAnimationCurFrame>,
            NotifyRow<P, &P::SetTextureAnimationCurFrame, "TextureAnimationCurFrame">),
        Row(DT_INT, 1, kFramesX2, true, GetRow<P, &P::GetTextureAnimationFramesX2>,
            NotifyRow<P, &P::SetTextureAnimationFramesX2, "TextureAnimationFramesX2">),
        Row(DT_INT, 1, kFramesY2, true, GetRow<P, &P::GetTextureAnimationFramesY2>,
            NotifyRow<P, &P::SetTextureAnimationFramesY2, "TextureAnimationFramesY2">),
        Row(DT_INT, 1, kFramesPerSec2, true, GetRow<P, &P::GetTextureAnimationFramesPerSec2>,
            NotifyRow<P, &P::SetTextureAnimationFramesPerSec2, "TextureAnimationFramesPerSec2">),
        Row(DT_INT, 1, kCurFrame2, false, GetRow<P, &P::GetTextureAnimationCurFrame2>,
            NotifyRow<P, &P::SetTextureAnimationCurFrame2, "TextureAnimationCurFrame2">),
    };
    // A row added or removed without adjusting RowCount stops the build here.
    static_assert(std::size(rows) == RowCount);
    // The base class's table is passed along for the case that withBases asks for its rows too.
    return WalkAttributes(rows, RowCount, "Plakat", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

// ---- accessors: flags and vectors ------------------------------------------------------------

bool Plakat::GetVisible(void* value)
{
    return CopyAttributeOut(value, &m_bVisible, 1);
}

bool Plakat::SetVisible(void* value)
{
    // One byte is copied and nothing is rebuilt, unlike for the flags that are part of the mesh
    // surface.
    return CopyAttributeIn(&m_bVisible, value, 1);
}

bool Plakat::GetDisableFog(void* value)
{
    return CopyAttributeOut(value, &m_bDisableFog, 1);
}

bool Plakat::SetDisableFog(void* value)
{
    return CopyAttributeIn(&m_bDisableFog, value, 1);
}

bool Plakat::GetUpVector(void* value)
{
    const float v[3] = {m_UpVector.x, m_UpVector.y, m_UpVector.z};
    return CopyAttributeOut(value, v, sizeof(v));
}

bool Plakat::SetUpVector(void* value)
{
    // The value is read into a local array first, so a failed copy leaves the old vector in place.
    float v[3];
    if (!CopyAttributeIn(v, value, sizeof(v)))
        return false;
    m_UpVector = _Point3<float>(v[0], v[1], v[2]);
    return true;
}

bool Plakat::GetScale(void* value)
{
    if (!value)
    {
        Report(2, "Plakat::GetScale", kOutputNull);
        return false;
    }
    const float v[3] = {m_Scale.x, m_Scale.y, m_Scale.z};
    std::memcpy(value, v, sizeof(v));
    return true;
}

bool Plakat::SetScale(void* value)
{
    if (!value)
    {
        Report(2, "Plakat::SetScale", kInputBufferNull);
        return false;
    }
    float v[3];
    // Copied bytewise, so the caller's buffer needs no particular alignment.
    std::memcpy(v, value, sizeof(v));
    m_Scale = _Point3<float>(v[0], v[1], v[2]);
    // The bounds are marked stale even before initialisation, since the scale alters the size. The
    // mesh is rebuilt only once there is one.
    m_bBoundsValid = false;
    if (m_bInitialised)
    {
        InitMesh();
        ObjectChanged();
    }
    return true;
}

// ---- accessors: names ------------------------------------------------------------------------

namespace
{
// Copies a name into the caller's buffer, which must have room for the name and its terminating
// zero, up to 255 bytes. A name that is too long gives an empty string and false rather than a cut
// one, because a shortened file name would point to another file.
bool NameOut(void* value, const CDynString& name)
{
    if (!value)
        return false;
    char* out = static_cast<char*>(value);
    if (name.GetLength() >= kNameLimit)
    {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, name.GetString(), name.GetLength() + 1);
    return true;
}

// Stores the name; true in changed when it differs from the old one without regard to case.
bool NameIn(CDynString& name, const void* value, bool& changed)
{
    changed = false;
    if (!value)
        return false;
    const char* text = static_cast<const char*>(value);
    // The search for the end stops after 255 bytes, so text without a terminating zero is not
    // followed any further.
    const std::size_t length = strnlen(text, kNameLimit);
    if (length >= kNameLimit)
    {
        // A name of 255 characters or more is refused and also clears the old one. The callers
        // check the result before changed, so this case triggers no new Init.
        changed = !name.IsEmpty();
        name.Set("");
        return false;
    }
    // The comparison must come before Set, which overwrites the old name. Going from tree.tga to
    // TREE.TGA stores the new spelling but counts as unchanged, so nothing is loaded again.
    changed = strcasecmp(name.GetString(), text) != 0;
    name.Set(text);
    return true;
}
} // namespace

bool Plakat::GetShapeFile(void* value)
{
    return NameOut(value, m_ShapeFile);
}

bool Plakat::SetShapeFile(void* value)
{
    bool changed = false;
    const bool ok = NameIn(m_ShapeFile, value, changed);
    // Before initialisation the name is just stored. Later on a really different file needs the
    // full Init and not just a new mesh.
    if (ok && changed && m_bInitialised)
        Init();
    return ok;
}

bool Plakat::GetLayerTexture(int layer, void* value)
{
    return NameOut(value, m_Layers[DWORD(layer)].m_TextureName);
}

// Shared by both texture attributes; layer is 0 or 1. It follows the same rule as the shape file:
// Init runs again only for a valid name that differs by more than case.
bool Plakat::SetLayerTexture(int layer, void* value)
{
    bool changed = false;
    const bool ok = NameIn(m_Layers[DWORD(layer)].m_TextureName, value, changed);
    if (ok && changed && m_bInitialised)
        Init();
    return ok;
}

bool Plakat::GetTexture(void* value)
{
    return GetLayerTexture(0, value);
}

bool Plakat::SetTexture(void* value)
{
    return SetLayerTexture(0, value);
}

bool Plakat::GetTexture2(void* value)
{
    return GetLayerTexture(1, value);
}

bool Plakat::SetTexture2(void* value)
{
    return SetLayerTexture(1, value);
}

// ---- accessors: texture blend ----------------------------------------------------------------

bool Plakat::GetLayerBlend(int layer, void* value, const char* source)
{
    if (!value)
    {
        Report(2, source, kOutputNull);
        return false;
    }
    const std::uint32_t op = m_Layers[DWORD(layer)].m_dwStageOp;
    std::int32_t blend = BB_TEX_OFF;
    bool known = false;
    // Searches the table backwards from operation to attribute value: operation 3, the default of
    // a layer, is found at index 2.
    for (std::int32_t i = 0; i < 4; ++i)
        if (kStageOps[i] == op)
        {
            blend = i;
            known = true;
        }
    // An operation outside the table is reported but still answered, with BB_TEX_OFF and true.
    if (!known)
        Report(2, "Plakat::GetBBTextureBlend", "invalid render engine texture blend mode %d", int(op));
    std::memcpy(value, &blend, sizeof(blend));
    return true;
}

// Translates the attribute's value into a stage operation and stores that, so the layer never
// holds the attribute's value itself. Value 3 is stored as operation 5.
bool Plakat::SetLayerBlend(int layer, void* value, const char* source)
{
    if (!value)
    {
        Report(2, source, kInputNull);
        return false;
    }
    std::int32_t blend = 0;
    std::memcpy(&blend, value, sizeof(blend));
    // A value outside 0 to 3 is reported and stored as operation 0, the first table entry; the
    // call still succeeds.
    std::uint32_t op = 0;
    if (blend >= 0 && blend <= 3)
        op = kStageOps[blend];
    else
        Report(2, "Plakat::SetTextureBlend", "unsupported texture blend mode %d", int(blend));
    m_Layers[DWORD(layer)].m_dwStageOp = op;
    // The blend affects just the surface, so the vertices need no rebuilding.
    if (m_bInitialised)
        InitMeshSurface(true);
    return true;
}

bool Plakat::GetTextureBlend(void* value)
{
    return GetLayerBlend(0, value, "Plakat::GetTextureBlend");
}

bool Plakat::SetTextureBlend(void* value)
{
    return SetLayerBlend(0, value, "Plakat::SetTextureBlend");
}

bool Plakat::GetTextureBlend2(void* value)
{
    return GetLayerBlend(1, value, "Plakat::GetTextureBlend2");
}

bool Plakat::SetTextureBlend2(void* value)
{
    return SetLayerBlend(1, value, "Plakat::SetTextureBlend2");
}

// ---- accessors: vertices and coordinates -----------------------------------------------------

bool Plakat::SetVertexCount(DWORD count, bool notify)
{
    // Checked before anything is altered, so a refused count leaves the vertices and both layers
    // as they were.
    if (count > MaxVertices)
    {
        Report(2, "Plakat::SetVertexCount", "Requested vertex count exceeds the limit of %d vertices",
               int(MaxVertices));
        return false;
    }
    bool changed = count != m_Vertices.GetSize();
    if (changed)
    {
        // The old vertices are kept aside and copied back, so the result does not depend on what
        // SetSize does with the contents. Going from 4 to 6 keeps vertices 0 to 3 and puts 4 and 5
        // at the origin.
        const CVarClassArray<CPosition> old = m_Vertices;
        m_Vertices.SetSize(count);
        for (DWORD i = 0; i < count; ++i)
            m_Vertices[i] = i < old.GetSize() ? _Point3<float>(old[i]) : _Point3<float>(0, 0, 0);
    }
    // The layers always follow the vertices, because drawing reads one pair per vertex. Resize
    // stands on the left of the || on purpose: on the right it would be skipped as soon as changed
    // is true, and the layer would keep its old count.
    for (DWORD j = 0; j < m_Layers.GetSize(); ++j)
        changed = m_Layers[j].Resize(count) || changed;
    m_bBoundsValid = false;
    // InitShape and Serialize pass notify as false, because they set the preset themselves and a
    // switch to custom here would undo it.
    if (notify && m_bInitialised && changed)
    {
        // A count changed by hand no longer matches any preset, so the shape becomes custom. This
        // happens before the announcements, so whoever reads the attributes in response already
        // sees the new state.
        m_iShapePreset = BB_SHAPE_CUSTOM;
        InitMesh();
        AttributeChanged(kVertexArray);
        AttributeChanged(kShapePreset);
        ObjectChanged();
    }
    return true;
}

// Common to the size attributes of the vertices and of both layers. Setting any one of them
// resizes all three arrays, which is why they can share one setter.
bool Plakat::SetCoordCount(void* value, const char* source)
{
    if (!value)
    {
        Report(2, source, kInputNull);
        return false;
    }
    // The attribute is a signed number but is read as unsigned: -1 becomes 4294967295 and fails
    // the limit in SetVertexCount.
    DWORD count = 0;
    std::memcpy(&count, value, sizeof(count));
    return SetVertexCount(count, true);
}

bool Plakat::GetVertexArraySize(void* value)
{
    if (!value)
    {
        Report(2, "Plakat::GetVertexArraySize", kOutputNull);
        return false;
    }
    const DWORD count = m_Vertices.GetSize();
    std::memcpy(value, &count, sizeof(count));
    return true;
}

bool Plakat::SetVertexArraySize(void* value)
{
    return SetCoordCount(value, "Plakat::SetVertexArraySize");
}

bool Plakat::GetTextureCoordSize(void* value)
{
    if (!value)
    {
        Report(2, "Plakat::GetTextureCoordSize", kOutputNull);
        return false;
    }
    // The second layer has the same count, as the arrays are resized together.
    const DWORD count = m_Layers[0].GetCount();
    std::memcpy(value, &count, sizeof(count));
    return true;
}

bool Plakat::SetTextureCoordSize(void* value)
{
    return SetCoordCount(value, "Plakat::SetTextureCoordSize");
}

bool Plakat::GetTextureCoord2Size(void* value)
{
    if (!value)
    {
        Report(2, "Plakat::GetTextureCoord2Size", kOutputNull);
        return false;
    }
    const DWORD count = m_Layers[1].GetCount();
    std::memcpy(value, &count, sizeof(count));
    return true;
}

bool Plakat::GetVertexArray(void* value)
{
    if (!value)
    {
        Report(2, "Plakat::GetVertexArray", kOutputNull);
        return false;
    }
    // The vertices are written packed, three floats or 12 bytes each, so the buffer needs 12 bytes
    // times the vertex count: 48 for a square.
    auto* out = static_cast<BYTE*>(value);
    for (DWORD i = 0; i < m_Vertices.GetSize(); ++i)
    {
        const float v[3] = {m_Vertices[i].x, m_Vertices[i].y, m_Vertices[i].z};
        std::memcpy(out + 12 * i, v, 12);
    }
    return true;
}

bool Plakat::SetVertexArray(void* value)
{
    if (!value)
    {
        Report(2, "Plakat::SetVertexArray", kInputNull);
        return false;
    }
    // An empty array has nothing to take over, and the preset is not switched to custom.
    if (m_Vertices.GetSize() == 0)
        return true;
    const auto* in = static_cast<const BYTE*>(value);
    // The number of vertices comes from the object and not from the caller, so the size has to be
    // set before the array.
    for (DWORD i = 0; i < m_Vertices.GetSize(); ++i)
    {
        float v[3];
        std::memcpy(v, in + 12 * i, 12);
        m_Vertices[i] = _Point3<float>(v[0], v[1], v[2]);
    }
    m_bBoundsValid = false;
    if (m_bInitialised)
    {
        // Vertices written by hand make the shape custom, so a later load reads them back instead
        // of building the preset again. Before initialisation the preset is left as it is.
        m_iShapePreset = BB_SHAPE_CUSTOM;
        InitMesh();
        ObjectChanged();
        AttributeChanged(kShapePreset);
    }
    return true;
}

bool Plakat::GetTextureCoord(int layer, void* buffer)
{
    if (!buffer)
    {
        Report(2, "Plakat::GetTextureCoord", "Layer %d: Pointer to output buffer is NULL", layer);
        return false;
    }
    const CTextureLayer& l = m_Layers[DWORD(layer)];
    auto* out = static_cast<BYTE*>(buffer);
    for (DWORD i = 0; i < l.GetCount(); ++i)
    {
        // A pair travels as a vector, because the attribute's type has three components; the third
        // is always 0. The stride is therefore 12 bytes although a pair has 8.
        const float v[3] = {l.Coords()[i].u, l.Coords()[i].v, 0.0f};
        std::memcpy(out + 12 * i, v, 12);
    }
    return true;
}

// Counterpart of the getter above for layer 0 or 1. The buffer must hold 12 bytes for each of the
// layer's pairs.
bool Plakat::SetTextureCoord(int layer, void* buffer)
{
    if (!buffer)
    {
        Report(2, "Plakat::SetTextureCoord", "Layer %d: Pointer to input data is NULL", layer);
        return false;
    }
    CTextureLayer& l = m_Layers[DWORD(layer)];
    if (l.GetCount() == 0)
        return true;
    const auto* in = static_cast<const BYTE*>(buffer);
    for (DWORD i = 0; i < l.GetCount(); ++i)
    {
        float v[2];
        // Takes the first two floats of each vector and skips the third.
        std::memcpy(v, in + 12 * i, 8);
        l.Coords()[i].u = v[0];
        l.Coords()[i].v = v[1];
    }
    // The bounds stay valid here, unlike in SetVertexArray, because texture coordinates do not
    // move any vertex.
    if (m_bInitialised)
    {
        m_iShapePreset = BB_SHAPE_CUSTOM;
        InitMesh();
        AttributeChanged(kShapePreset);
    }
    return true;
}

bool Plakat::GetTextureCoord(void* value)
{
    return GetTextureCoord(0, value);
}

bool Plakat::SetTextureCoord(void* value)
{
    return SetTextureCoord(0, value);
}

bool Plakat::GetTextureCoord2(void* value)
{
    return GetTextureCoord(1, value);
}

bool Plakat::SetTextureCoord2(void* value)
{
    return SetTextureCoord(1, value);
}

// ---- accessors: modes and colour -------------------------------------------------------------

namespace
{
// Copies a field out to the caller as raw bytes. The number of bytes follows from the field's
// type, so changing a member's type also changes what callers must provide.
template <typename T> bool Checked(Plakat* self, void* value, const T& field, const char* source)
{
    (void)self;
    if (!value)
    {
        RtsMessage(2, source, "%s", kOutputNull);
        return false;
    }
    std::memcpy(value, &field, sizeof(T));
    return true;
}

// The way in for such fields. On a null pointer the field keeps its value and the setter returns
// before it rebuilds anything.
template <typename T> bool CheckedIn(T& field, const void* value, const char* source)
{
    if (!value)
    {
        RtsMessage(2, source, "%s", kInputNull);
        return false;
    }
    std::memcpy(&field, value, sizeof(T));
    return true;
}
} // namespace

bool Plakat::GetOrientationMode(void* value)
{
    return Checked(this, value, m_iOrientationMode, "Plakat::GetOrientationMode");
}

bool Plakat::SetOrientationMode(void* value)
{
    if (!CheckedIn(m_iOrientationMode, value, "Plakat::SetOrientationMode"))
        return false;
    // The orientation changes the space the billboard takes up, so the bounds go stale along with
    // the mesh.
    m_bBoundsValid = false;
    if (m_bInitialised)
    {
        InitMesh();
        ObjectChanged();
    }
    return true;
}

bool Plakat::GetWriteZBuffer(void* value)
{
    return Checked(this, value, m_bWriteZBuffer, "Plakat::GetWriteZBuffer");
}

bool Plakat::SetWriteZBuffer(void* value)
{
    if (!CheckedIn(m_bWriteZBuffer, value, "Plakat::SetWriteZBuffer"))
        return false;
    // A render state of the surface: the vertices stay, so InitMesh is not needed.
    if (m_bInitialised)
        InitMeshSurface(false);
    return true;
}

bool Plakat::GetBlendMode(void* value)
{
    return Checked(this, value, m_iBlendMode, "Plakat::GetBlendMode");
}

bool Plakat::SetBlendMode(void* value)
{
    if (!CheckedIn(m_iBlendMode, value, "Plakat::SetBlendMode"))
        return false;
    // The texture pixel format depends on the blending.
    if (m_bInitialised)
        Init();
    return true;
}

bool Plakat::GetColor(void* value)
{
    return Checked(this, value, m_dwColor, "Plakat::GetColor");
}

bool Plakat::SetColor(void* value)
{
    if (!CheckedIn(m_dwColor, value, "Plakat::SetColor"))
        return false;
    if (m_bInitialised)
        InitMeshSurface(false);
    return true;
}

bool Plakat::GetOutdoorGfx(void* value)
{
    // A local copy gives Checked a plain 16-byte GUID to copy from instead of the handle object.
    const _GUID g = m_hOutdoorGfx.Get();
    return Checked(this, value, g, "Plakat::GetOutdoorGfx");
}

bool Plakat::SetOutdoorGfx(void* value)
{
    _GUID g{};
    if (!CheckedIn(g, value, "Plakat::SetOutdoorGfx"))
        return false;
    // Another outdoor object calls for a complete Init, even when the same GUID is set again, as
    // no comparison is made.
    m_hOutdoorGfx = Handle(g);
    if (m_bInitialised)
        Init();
    return true;
}

bool Plakat::GetShapePreset(void* value)
{
    return Checked(this, value, m_iShapePreset, "Plakat::GetShapePreset");
}

bool Plakat::SetShapePreset(void* value)
{
    if (!value)
    {
        Report(2, "Plakat::SetShapePreset", kInputBufferNull);
        return false;
    }
    // Stored before the check for initialisation, so a preset set early is kept; its vertices are
    // not built by this call.
    std::memcpy(&m_iShapePreset, value, sizeof(m_iShapePreset));
    m_bBoundsValid = false;
    if (!m_bInitialised)
        return true;
    // The screen preset brings further settings with it. They are remembered in a local so that
    // the same case can be announced further down.
    const bool screen = m_iShapePreset == BB_SHAPE_SCREEN;
    if (screen)
    {
        // These members are written directly and not through their setters, which would each
        // rebuild the mesh or its surface; the InitMesh below follows all of them.
        m_iOrientationMode = BB_ORIENT_SCREEN;
        m_bWriteZBuffer = false;
        m_bDisableFog = true;
    }
    // InitShape has to come first, since it fills the vertices and pairs from which the mesh is
    // built.
    InitShape();
    InitMesh();
    ISCOFeedback* feedback = g_pRTS ? g_pRTS->GetFeedback() : nullptr;
    if (feedback)
        feedback->OnShapeChanged(Name());
    // The arrays were replaced without any call to their own setters, so their change is announced
    // here, after the mesh is ready.
    AttributeChanged(kVertexArray);
    AttributeChanged(kTextureCoord);
    AttributeChanged(kTextureCoord2);
    if (screen)
    {
        AttributeChanged(kOrientationMode);
        AttributeChanged(kWriteZBuffer);
        AttributeChanged(kDisableFog);
    }
    ObjectChanged();
    return true;
}

// Fills the vertices and both layers with the square of the current preset. It builds no mesh and
// announces nothing; that is left to the caller.
void Plakat::InitShape()
{
    // A custom shape keeps the vertices it has.
    if (m_iShapePreset == BB_SHAPE_CUSTOM)
        return;
    static const float kShapes[4][4][3] = {
        {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}},
        {{0, -0.5f, -0.5f}, {0, 0.5f, -0.5f}, {0, 0.5f, 0.5f}, {0, -0.5f, 0.5f}},
        {{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}},
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
    };
    // Notification is off, because it would turn the preset just chosen into a custom shape. The
    // call also gives both layers the four pairs that are written below.
    SetVertexCount(4, false);
    // The table has no entry for the custom shape, so the first preset is at index 0. The first
    // three squares are centred on the origin, one for each pair of axes, and the screen square
    // runs from 0 to 1.
    int shape = m_iShapePreset - 1;
    if (m_iShapePreset < BB_SHAPE_XY || m_iShapePreset > BB_SHAPE_SCREEN)
    {
        Report(2, "Plakat::InitShape", "Unsupported shape type: %d", int(m_iShapePreset));
        // An unknown preset is drawn as the first square, while the attribute keeps the unknown
        // value.
        shape = 0;
    }
    for (DWORD i = 0; i < 4; ++i)
        m_Vertices[i] = _Point3<float>(kShapes[shape][i][0], kShapes[shape][i][1], kShapes[shape][i][2]);
    static const float kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Both layers get the same corners, in the order of the vertices: vertex 2 at the far corner
    // gets (1, 1).
    for (DWORD j = 0; j < 2; ++j)
        for (DWORD i = 0; i < 4; ++i)
        {
            m_Layers[j].Coords()[i].u = kCorners[i][0];
            m_Layers[j].Coords()[i].v = kCorners[i][1];
        }
}

// ---- accessors: layer speeds and atlas -------------------------------------------------------

namespace
{
// The speed has two components but is handed out as a vector, with 0 as the third.
bool SpeedOut(void* value, const CTextureLayer& layer)
{
    const float v[3] = {layer.m_Speed.u, layer.m_Speed.v, 0.0f};
    return CopyAttributeOut(value, v, sizeof(v));
}

// Reads the first 8 bytes of the vector and ignores the third component. The layer is untouched if
// the copy fails. Nothing is rebuilt, as the layer's next Update picks up the new speed.
bool SpeedIn(CTextureLayer& layer, const void* value)
{
    float v[2];
    if (!CopyAttributeIn(v, value, sizeof(v)))
        return false;
    layer.m_Speed.u = v[0];
    layer.m_Speed.v = v[1];
    return true;
}
} // namespace

bool Plakat::GetTextureSpeed(void* value)
{
    return SpeedOut(value, m_Layers[0]);
}

bool Plakat::SetTextureSpeed(void* value)
{
    return SpeedIn(m_Layers[0], value);
}

bool Plakat::GetTextureSpeed2(void* value)
{
    return SpeedOut(value, m_Layers[1]);
}

bool Plakat::SetTextureSpeed2(void* value)
{
    return SpeedIn(m_Layers[1], value);
}

bool Plakat::GetTextureAnimationFramesX(void* value)
{
    return CopyAttributeOut(value, &m_Layers[0].m_iFramesX, 4);
}

bool Plakat::SetTextureAnimationFramesX(void* value)
{
    // The atlas is on while both its frame counts are above zero, so setting one of them to 0
    // switches the animation off and shows the whole texture again.
    return CopyAttributeIn(&m_Layers[0].m_iFramesX, value, 4);
}

bool Plakat::GetTextureAnimationFramesX2(void* value)
{
    return CopyAttributeOut(value, &m_Layers[1].m_iFramesX, 4);
}

bool Plakat::SetTextureAnimationFramesX2(void* value)
{
    return CopyAttributeIn(&m_Layers[1].m_iFramesX, value, 4);
}

bool Plakat::GetTextureAnimationFramesY(void* value)
{
    return CopyAttributeOut(value, &m_Layers[0].m_iFramesY, 4);
}

bool Plakat::SetTextureAnimationFramesY(void* value)
{
    return CopyAttributeIn(&m_Layers[0].m_iFramesY, value, 4);
}

bool Plakat::GetTextureAnimationFramesY2(void* value)
{
    return CopyAttributeOut(value, &m_Layers[1].m_iFramesY, 4);
}

bool Plakat::SetTextureAnimationFramesY2(void* value)
{
    return CopyAttributeIn(&m_Layers[1].m_iFramesY, value, 4);
}

bool Plakat::GetTextureAnimationFramesPerSec(void* value)
{
    return CopyAttributeOut(value, &m_Layers[0].m_iFramesPerSec, 4);
}

bool Plakat::SetTextureAnimationFramesPerSec(void* value)
{
    // With 0 or less the clock no longer chooses the cell, and the current frame stays where it
    // is.
    return CopyAttributeIn(&m_Layers[0].m_iFramesPerSec, value, 4);
}

bool Plakat::GetTextureAnimationFramesPerSec2(void* value)
{
    return CopyAttributeOut(value, &m_Layers[1].m_iFramesPerSec, 4);
}

bool Plakat::SetTextureAnimationFramesPerSec2(void* value)
{
    return CopyAttributeIn(&m_Layers[1].m_iFramesPerSec, value, 4);
}

bool Plakat::GetTextureAnimationCurFrame(void* value)
{
    return CopyAttributeOut(value, &m_Layers[0].m_iCurFrame, 4);
}

bool Plakat::SetTextureAnimationCurFrame(void* value)
{
    // A frame written here lasts only while the frames per second are 0 or less; otherwise the
    // running animation computes the frame anew from the time. The column and row follow at the
    // layer's next Update.
    return CopyAttributeIn(&m_Layers[0].m_iCurFrame, value, 4);
}

bool Plakat::GetTextureAnimationCurFrame2(void* value)
{
    return CopyAttributeOut(value, &m_Layers[1].m_iCurFrame, 4);
}

bool Plakat::SetTextureAnimationCurFrame2(void* value)
{
    return CopyAttributeIn(&m_Layers[1].m_iCurFrame, value, 4);
}

// ---- lifecycle -------------------------------------------------------------------------------

void Plakat::AfterLoad()
{
    RtsObject::AfterLoad();
    // An object that is already initialised, for example by an earlier call, is not built a second
    // time.
    if (!m_bInitialised)
        Init();
}

void Plakat::SetPos(const _CCoordSystem<float>& pos)
{
    // The base takes over the position first, so that the mesh and the listeners below meet the
    // new one.
    RtsObject::SetPos(pos);
    if (m_bInitialised)
    {
        m_bBoundsValid = false;
        InitMesh();
        ObjectChanged();
    }
}

bool Plakat::SetObjectPos(void* value)
{
    // A position the base refuses leaves bounds and mesh as they are.
    if (!RtsObject::SetObjectPos(value))
        return false;
    if (m_bInitialised)
    {
        m_bBoundsValid = false;
        InitMesh();
        ObjectChanged();
    }
    return true;
}

// Copies the billboard's own attributes to the target by reading each row here and setting it
// there, then lets the base class copy its part. Going through the setters means that an
// initialised target also rebuilds itself.
bool Plakat::OnCopyObject(Handle& target)
{
    void* part = nullptr;
    if (!target.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return false;
    // Two casts are needed: the untyped pointer must first become the interface it was handed out
    // as, and only then can it be adjusted to the object.
    auto* other = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    IDatatypeManager* types = g_pRTS ? g_pRTS->GetDatatypeManager() : nullptr;
    Attribute row{};
    std::vector<BYTE> buffer;
    // The last argument leaves out the base class's rows. Without a datatype manager no row is
    // copied, because the sizes of the values are unknown.
    for (DWORD i = 0; types && ClassAttributes(this, i, &row, nullptr, false); ++i)
    {
        DWORD size = 0;
        if (!types->GetTypeInfo(row.type, nullptr, &size, nullptr, nullptr) || !row.get || !row.set)
            continue;
        // The row's count comes from this object: four vertices of 12 bytes make 48. By the time
        // an array is set, the size row above it in the table has given the target the same count.
        const std::size_t bytes = std::size_t(size) * row.count;
        if (bytes == 0)
            continue;
        // Zeroed for every row, so no bytes of the previous value can reach the next setter.
        buffer.assign(bytes, 0);
        // A value that could not be read is not set, so the target keeps its own.
        if (row.get(this, buffer.data()))
            row.set(other, buffer.data());
    }
    // Returns the interface obtained above, after its last use.
    other->ReleaseInterface();
    return RtsObject::OnCopyObject(target);
}

// Reports the files the billboard needs, both textures and the shape file, one callback for each
// name that is set.
bool Plakat::GetAssetInfo(AssetInfoCallback callback)
{
    if (!callback)
        return false;
    auto report = [&](const CDynString& name)
    {
        if (name.IsEmpty())
            return;
        tagASSETINFO info{};
        info.dwKind = ASSETKIND_FILE;
        // The structure starts out zeroed and the last byte is never written, so a cut name is
        // still terminated.
        std::strncpy(info.szName, name.GetString(), sizeof(info.szName) - 1);
        callback(info);
    };
    report(m_Layers[0].m_TextureName);
    report(m_Layers[1].m_TextureName);
    report(m_ShapeFile);
    return false;
}

// ---- stored form -----------------------------------------------------------------------------

namespace
{
} // namespace

// Reads or writes the record in one fixed order: version, plain fields, the two layers, then for a
// custom shape the vertices and pairs, and last the base object. Other presets store no geometry;
// loading builds it again from the preset. Any step that fails ends the call with 0.
int Plakat::Serialize(IClassStorage* storage)
{
    const bool loading = storage->IsLoading() != 0;
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    if (loading && version.GetVersion() != Version)
    {
        Report(0, "Plakat::Serialize", "%s: stored record of version %d refused", Name(), version.GetVersion());
        return 0;
    }
    // The preset is among these fields because the decision further down, whether geometry follows
    // in the record, depends on it.
    if (!Transfer(storage, m_bVisible) || !Transfer(storage, m_bWriteZBuffer) || !Transfer(storage, m_bDisableFog) ||
        !Transfer(storage, m_iShapePreset) || !m_Scale.Serialize(storage) || !m_ShapeFile.Serialize(storage) ||
        !Transfer(storage, m_iBlendMode) || !Transfer(storage, m_iOrientationMode) || !Transfer(storage, m_dwColor) ||
        !m_UpVector.Serialize(storage) || !m_hOutdoorGfx.Serialize(storage))
        return 0;
    if (!loading)
    {
        if (!m_Layers.Serialize(storage))
            return 0;
    }
    else
    {
        // Exactly two layers: the drawing and every accessor index both.
        CVarClassArray<CTextureLayer> layers;
        if (!layers.Serialize(storage))
            return 0;
        if (layers.GetSize() != 2)
        {
            Report(0, "Plakat::Serialize", "%s: stored record with %u texture layers refused", Name(),
                   unsigned(layers.GetSize()));
            return 0;
        }
        for (DWORD j = 0; j < 2; ++j)
        {
            // A layer's stored form has no coordinate pairs, so the assignment would leave it
            // empty. The old count is restored with pairs of (0, 0), which the code below then
            // fills.
            const DWORD count = m_Layers[j].GetCount();
            m_Layers[j] = layers[j];
            m_Layers[j].Resize(count);
        }
    }
    if (m_iShapePreset == BB_SHAPE_CUSTOM)
    {
        DWORD count = m_Vertices.GetSize();
        if (!loading)
        {
            // The count is written a second time after the array, and loading compares the two.
            if (!m_Vertices.Serialize(storage) || !Transfer(storage, count))
                return 0;
        }
        else
        {
            // Read into a local array, so that a refused record does not replace the vertices.
            CVarClassArray<CPosition> vertices;
            if (!vertices.Serialize(storage) || !Transfer(storage, count))
                return 0;
            // The drawing keeps at most 100 vertices on the stack and reads one pair per vertex.
            if (count > MaxVertices || count != vertices.GetSize())
            {
                Report(0, "Plakat::Serialize", "%s: stored record with %u vertices (array of %u) refused", Name(),
                       unsigned(count), unsigned(vertices.GetSize()));
                return 0;
            }
            m_Vertices = vertices;
            // Brings both layers to the loaded count before their pairs are read, since that count
            // decides how many bytes are taken from the storage. Notification stays off because
            // loading is not an edit.
            SetVertexCount(count, false);
        }
        for (DWORD j = 0; j < 2; ++j)
        {
            // Two floats for each pair: four vertices give 32 bytes per layer. The pairs have no
            // length of their own in the record, so the count must already be right.
            const DWORD bytes = m_Layers[j].GetCount() * DWORD(sizeof(CTextureLayer::CUV));
            if (bytes == 0)
                continue;
            const HRESULT hr =
                loading ? storage->Read(m_Layers[j].Coords(), bytes) : storage->Write(m_Layers[j].Coords(), bytes);
            if (FAILED(hr))
                return 0;
        }
    }
    else if (loading)
        InitShape();
    // The loaded scale, orientation and vertices make any earlier bounds stale.
    m_bBoundsValid = false;
    return RtsObject::Serialize(storage);
}

// ---- factory ---------------------------------------------------------------------------------

PlakatFactory::PlakatFactory() : RtsObjectFactory("Plakat") {}

int PlakatFactory::Serialize(IClassStorage* storage)
{
    // Any stored version is accepted: the factory keeps no class-wide values.
    CSCOVersion version(1);
    return version.Serialize(storage) ? 1 : 0;
}

// Passes on the null pointer from Make when the allocation fails.
RtsObject* PlakatFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return Plakat::Make(objectGUID, classGUID, descriptor);
}

_GUID PlakatFactory::GetClassGUID()
{
    return CLSID_Plakat;
}

CSCOVersion PlakatFactory::GetSCOVersion()
{
    // The same number that Serialize above writes into the record.
    return CSCOVersion(1);
}

const char* PlakatFactory::GetSCOGroup(DWORD i)
{
    return GroupAt(s_Groups, i);
}
